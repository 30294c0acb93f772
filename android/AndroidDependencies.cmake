# Libraries of the Android build (the NDK's toolchain file, one build per ABI, through Gradle's
# externalNativeBuild), under the target names the native build gets from the machine:
#
# - SDL2 from its pinned release, unpacked by android/fetch-sdl.sh (the same tarball gives SDL's
#   Java side to the app module), built as libSDL2.so: SDL's JNI_OnLoad and natives live there.
# - SDL2_image, SDL2_mixer and pugixml from Debian's source packages (tools/debian-source.sh, the
#   fetcher the web build uses), configured as the web build configures them and linked
#   statically into libsolarsystem.so; SQLite through cmake/SQLite.cmake, nlohmann/json's headers
#   from Debian's source too.
# - jni.h is the NDK's; no libcurl (requests go through Java), no pkg-config, no JDK.
#
# Every shared library is linked for 16 KB pages.
set(SOLAR_ANDROID_SDL "${CMAKE_SOURCE_DIR}/android/third_party/SDL2-2.26.5" CACHE PATH
  "SDL's pinned release (android/fetch-sdl.sh)")
set(SOLAR_SOURCE_CACHE "${CMAKE_SOURCE_DIR}/android/build/deps" CACHE PATH
  "Cache of Debian source packages (tools/debian-source.sh)")
if(NOT SOLAR_SQLITE_CACHE)
  set(SOLAR_SQLITE_CACHE "${SOLAR_SOURCE_CACHE}" CACHE PATH "Cache of Debian source packages" FORCE)
endif()
if(NOT EXISTS "${SOLAR_ANDROID_SDL}/.checked")
  message(FATAL_ERROR "No SDL release in ${SOLAR_ANDROID_SDL}: run android/fetch-sdl.sh")
endif()

add_link_options(-Wl,-z,max-page-size=16384)

# debian_source(<var> <package>): the unpacked source folder of a Debian source package.
function(debian_source var pkg)
  execute_process(COMMAND "${CMAKE_SOURCE_DIR}/tools/debian-source.sh" "${SOLAR_SOURCE_CACHE}" "${pkg}"
    OUTPUT_VARIABLE dir OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT IS_DIRECTORY "${dir}")
    message(FATAL_ERROR "tools/debian-source.sh could not give the ${pkg} source package")
  endif()
  set(${var} "${dir}" PARENT_SCOPE)
endfunction()

set(SDL_SHARED ON CACHE BOOL "" FORCE)
set(SDL_STATIC OFF CACHE BOOL "" FORCE)
set(SDL_TEST OFF CACHE BOOL "" FORCE)
add_subdirectory("${SOLAR_ANDROID_SDL}" sdl2 EXCLUDE_FROM_ALL)

# The satellite libraries, built static, look for SDL2 as SDL2::SDL2-static: here that is the
# shared SDL2 above (the one SDL of the app).
set(BUILD_SHARED_LIBS OFF)
add_library(SDL2::SDL2-static INTERFACE IMPORTED)
set_target_properties(SDL2::SDL2-static PROPERTIES INTERFACE_LINK_LIBRARIES SDL2::SDL2)
foreach(opt SAMPLES TESTS VENDORED DEPS_SHARED INSTALL AVIF JXL TIF WEBP BMP GIF LBM PCX PNM QOI SVG TGA XCF XPM XV)
  set(SDL2IMAGE_${opt} OFF CACHE BOOL "" FORCE)
endforeach()
foreach(opt BACKEND_STB PNG JPG)
  set(SDL2IMAGE_${opt} ON CACHE BOOL "" FORCE)
endforeach()
foreach(opt SAMPLES VENDORED DEPS_SHARED INSTALL CMD MP3_MPG123 FLAC MOD MIDI OPUS VORBIS)
  set(SDL2MIXER_${opt} OFF CACHE BOOL "" FORCE)
endforeach()
foreach(opt WAVE MP3 MP3_DRMP3)
  set(SDL2MIXER_${opt} ON CACHE BOOL "" FORCE)
endforeach()
debian_source(solar_image_src libsdl2-image)
debian_source(solar_mixer_src libsdl2-mixer)
add_subdirectory("${solar_image_src}" sdl2_image EXCLUDE_FROM_ALL)
add_subdirectory("${solar_mixer_src}" sdl2_mixer EXCLUDE_FROM_ALL)
foreach(lib SDL2_image SDL2_mixer)
  if(NOT TARGET ${lib}::${lib})
    add_library(${lib}::${lib} ALIAS ${lib})
  endif()
endforeach()

debian_source(solar_pugixml_src pugixml)
add_library(solar_android_pugixml STATIC "${solar_pugixml_src}/src/pugixml.cpp")
target_include_directories(solar_android_pugixml SYSTEM PUBLIC "${solar_pugixml_src}/src")
add_library(PkgConfig::PUGIXML ALIAS solar_android_pugixml)

debian_source(solar_json_src nlohmann-json3)
add_library(solar_android_json INTERFACE)
target_include_directories(solar_android_json SYSTEM INTERFACE "${solar_json_src}/include")
add_library(nlohmann_json::nlohmann_json ALIAS solar_android_json)

find_package(Threads REQUIRED)
# The NDK's sysroot has jni.h on the compiler's own path.
set(JNI_INCLUDE_DIRS)
