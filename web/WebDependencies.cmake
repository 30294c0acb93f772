# Libraries of the browser build, from the prefix web/deps.sh fills (SOLAR_WEB_DEPS), under the
# target names the native build gets from the machine.
set(SOLAR_WEB_DEPS "${CMAKE_BINARY_DIR}/deps/prefix" CACHE PATH "Prefix of the web dependencies (web/deps.sh)")
if(NOT EXISTS "${SOLAR_WEB_DEPS}/lib/libSDL2.a")
  message(FATAL_ERROR "No web dependencies in ${SOLAR_WEB_DEPS}: run web/deps.sh (./dev web does)")
endif()
list(APPEND CMAKE_FIND_ROOT_PATH "${SOLAR_WEB_DEPS}")
list(APPEND CMAKE_PREFIX_PATH "${SOLAR_WEB_DEPS}")

find_package(SDL2 REQUIRED CONFIG PATHS "${SOLAR_WEB_DEPS}/lib/cmake/SDL2" NO_DEFAULT_PATH)
# SDL2_image decodes PNG and JPEG with its built-in stb code, but its package file still asks for
# libpng and libjpeg: empty stand-ins answer that.
foreach(lib JPEG::JPEG PNG::PNG)
  if(NOT TARGET ${lib})
    add_library(${lib} INTERFACE IMPORTED)
  endif()
endforeach()
find_package(SDL2_image REQUIRED CONFIG PATHS "${SOLAR_WEB_DEPS}/lib/cmake/SDL2_image" NO_DEFAULT_PATH)
find_package(SDL2_mixer REQUIRED CONFIG PATHS "${SOLAR_WEB_DEPS}/lib/cmake/SDL2_mixer" NO_DEFAULT_PATH)
# Static-only builds export the "-static" targets; the engine links the plain names.
foreach(lib SDL2::SDL2 SDL2_image::SDL2_image SDL2_mixer::SDL2_mixer)
  if(NOT TARGET ${lib})
    add_library(${lib} INTERFACE IMPORTED)
    set_target_properties(${lib} PROPERTIES INTERFACE_LINK_LIBRARIES ${lib}-static)
  endif()
endforeach()

# SQLite (cmake/SQLite.cmake) from the amalgamation web/deps.sh makes.
set(SOLAR_SQLITE_DIR "${SOLAR_WEB_DEPS}/src/sqlite" CACHE PATH "The SQLite amalgamation and recover extension")
set(SOLAR_SQLITE_CACHE "${SOLAR_WEB_DEPS}/.." CACHE PATH "Cache of Debian source packages")

add_library(solar_web_pugixml STATIC "${SOLAR_WEB_DEPS}/src/pugixml/pugixml.cpp")
target_include_directories(solar_web_pugixml SYSTEM PUBLIC "${SOLAR_WEB_DEPS}/src/pugixml")
add_library(PkgConfig::PUGIXML ALIAS solar_web_pugixml)

add_library(solar_web_json INTERFACE)
target_include_directories(solar_web_json SYSTEM INTERFACE "${SOLAR_WEB_DEPS}/include")
add_library(nlohmann_json::nlohmann_json ALIAS solar_web_json)

# One thread: nothing links pthreads.
add_library(solar_web_threads INTERFACE)
add_library(Threads::Threads ALIAS solar_web_threads)

set(JNI_INCLUDE_DIRS "${SOLAR_WEB_DEPS}/include/jni")
