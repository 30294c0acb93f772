# The browser build's outputs in the build folder: solarsystem.js, solarsystem.wasm, the packed
# asset root without its pictures solarsystem.data (mounted at /assets), and the pictures in one
# package per density, solarsystem-1x.data, solarsystem-2x.data and solarsystem-3x.data (the few
# pictures of the partial 3x set), each with its loader (.js), of which the page fetches those its
# screen needs (docs/picture-sets.md); then the deployable site
# made of them in site/ (web/site.py: the served files alone, content-hashed, precompressed).
add_executable(solarsystem app/WebMain.cpp)
target_compile_options(solarsystem PRIVATE ${SOLAR_WARNINGS})
target_link_libraries(solarsystem PRIVATE game)
# The pictures, by what their names end in: they travel in the packages of their density.
# (SHELL: keeps each option with its value: CMake drops repeated options otherwise.)
set(solar_picture_files "SHELL:--exclude-file '*.qtex'" "SHELL:--exclude-file '*.qjpg'" "SHELL:--exclude-file '*.png'")
set(solar_web_link
  -sALLOW_MEMORY_GROWTH=1
  -sINITIAL_MEMORY=64MB
  -sFETCH=1
  -sFORCE_FILESYSTEM=1
  -lidbfs.js
  -sEXPORTED_FUNCTIONS=_main,_malloc,_free,_solar_web_back,_solar_web_store_ready,_solar_web_dump,_solar_web_home,_solar_web_music_back
  -sEXPORTED_RUNTIME_METHODS=FS,ccall,UTF8ToString
  -sENVIRONMENT=web
  # SDL2 calls these from its own JavaScript; Emscripten 3.1.6 links them only when asked (a
  # file, because their names start with "$").
  "-sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=@${CMAKE_SOURCE_DIR}/web/js-library-functions.json"
  -sMIN_WEBGL_VERSION=1
  --preload-file "${CMAKE_BINARY_DIR}/assets@/assets"
  "SHELL:--exclude-file '*.generated'"
  "SHELL:--exclude-file '${CMAKE_BINARY_DIR}/assets/2x'"
  "SHELL:--exclude-file '${CMAKE_BINARY_DIR}/assets/3x'"
  ${solar_picture_files})
target_link_options(solarsystem PRIVATE ${solar_web_link})
set_target_properties(solarsystem PROPERTIES SUFFIX ".js")
if(SOLAR_ASSETS)
  # (The assets target is defined later, in tools/; a dependency may name it before.)
  add_dependencies(solarsystem assets)
  # Relink when the assets change: the pack is made by the link.
  set_property(TARGET solarsystem APPEND PROPERTY LINK_DEPENDS "${CMAKE_BINARY_DIR}/assets/.generated")
endif()

# The picture packages: the 1x pictures (everything the main package leaves out), the 2x set and
# the 3x set.
find_program(SOLAR_FILE_PACKAGER file_packager HINTS "${EMSCRIPTEN_ROOT_PATH}/tools" /usr/share/emscripten/tools)
set(solar_pictures_1x "${CMAKE_BINARY_DIR}/solarsystem-1x.data" "${CMAKE_BINARY_DIR}/solarsystem-1x.js")
set(solar_pictures_2x "${CMAKE_BINARY_DIR}/solarsystem-2x.data" "${CMAKE_BINARY_DIR}/solarsystem-2x.js")
set(solar_pictures_3x "${CMAKE_BINARY_DIR}/solarsystem-3x.data" "${CMAKE_BINARY_DIR}/solarsystem-3x.js")
add_custom_command(
  OUTPUT ${solar_pictures_1x}
  COMMAND ${SOLAR_FILE_PACKAGER} solarsystem-1x.data --preload "${CMAKE_BINARY_DIR}/assets@/assets"
          --exclude "*.generated" "${CMAKE_BINARY_DIR}/assets/2x" "${CMAKE_BINARY_DIR}/assets/3x" "*.json" "*.ExportJson" "*.plist" "*.fnt"
          "*.mp3" "*.ogg" "*.wav" --js-output=solarsystem-1x.js
  DEPENDS "${CMAKE_BINARY_DIR}/assets/.generated"
  WORKING_DIRECTORY "${CMAKE_BINARY_DIR}"
  COMMENT "Packing the 1x pictures"
  VERBATIM)
# A denser set: its own folder of the asset root, packed alone.
foreach(d 2x 3x)
  add_custom_command(
    OUTPUT ${solar_pictures_${d}}
    COMMAND ${SOLAR_FILE_PACKAGER} solarsystem-${d}.data --preload "${CMAKE_BINARY_DIR}/assets/${d}@/assets/${d}"
            --js-output=solarsystem-${d}.js
    DEPENDS "${CMAKE_BINARY_DIR}/assets/.generated"
    WORKING_DIRECTORY "${CMAKE_BINARY_DIR}"
    COMMENT "Packing the ${d} pictures"
    VERBATIM)
endforeach()
add_custom_target(picture_packages ALL DEPENDS ${solar_pictures_1x} ${solar_pictures_2x} ${solar_pictures_3x})
if(SOLAR_ASSETS)
  add_dependencies(picture_packages assets)
endif()

# The page's settings, written into the page. Addresses may be relative (pages of the site) or
# absolute; an empty one makes its button do nothing. The store address is a pattern in which
# "{package}" stands for the app's package identifier.
set(SOLAR_WEB_PRIVACY_URL "privacy.html#privacy" CACHE STRING "Address of the privacy text")
set(SOLAR_WEB_AGREEMENT_URL "privacy.html#agreement" CACHE STRING "Address of the user agreement")
set(SOLAR_WEB_STORE_URL "" CACHE STRING "Store page of an app, {package} standing for its package name")
set(SOLAR_WEB_PUBLISHER_URL "" CACHE STRING "The publisher's page (the promotion button)")
option(SOLAR_WEB_PARENTAL_GATE "The parental gate before the page's links and exit" ON)
set(SOLAR_WEB_STALL_SECONDS 30 CACHE STRING "A download that stops arriving for this long has failed")
if(SOLAR_WEB_PARENTAL_GATE)
  set(solar_web_gate true)
else()
  set(solar_web_gate false)
endif()
set(solar_web_settings "{\"privacyUrl\": \"${SOLAR_WEB_PRIVACY_URL}\", \"agreementUrl\": \"${SOLAR_WEB_AGREEMENT_URL}\", \"storeUrl\": \"${SOLAR_WEB_STORE_URL}\", \"publisherUrl\": \"${SOLAR_WEB_PUBLISHER_URL}\", \"parentalGate\": ${solar_web_gate}, \"stallSeconds\": ${SOLAR_WEB_STALL_SECONDS}}")
if(NOT SOLAR_PYTHON)
  set(SOLAR_PYTHON /usr/bin/python3)
endif()
file(GLOB solar_web_site_sources "${CMAKE_SOURCE_DIR}/web/site.py" "${CMAKE_SOURCE_DIR}/web/index.html"
  "${CMAKE_SOURCE_DIR}/web/sw.js" "${CMAKE_SOURCE_DIR}/web/privacy.html")
add_custom_command(OUTPUT "${CMAKE_BINARY_DIR}/site/index.html"
  COMMAND "${SOLAR_PYTHON}" "${CMAKE_SOURCE_DIR}/web/site.py" "${CMAKE_BINARY_DIR}" "${CMAKE_SOURCE_DIR}/web"
          "${CMAKE_BINARY_DIR}/site" "${solar_web_settings}"
  DEPENDS solarsystem picture_packages ${solar_pictures_1x} ${solar_pictures_2x} ${solar_pictures_3x}
          ${solar_web_site_sources}
  COMMENT "Making the deployable site in site/"
  VERBATIM)
add_custom_target(site ALL DEPENDS "${CMAKE_BINARY_DIR}/site/index.html")

# The HTTP client on fetch, checked in the browser by web/test/webtest.js (not part of the game).
add_executable(http_fetch_check tests/web/http_fetch_check.cpp)
target_compile_options(http_fetch_check PRIVATE ${SOLAR_WARNINGS})
target_link_libraries(http_fetch_check PRIVATE engine_net)
target_link_options(http_fetch_check PRIVATE -sFETCH=1 -sENVIRONMENT=web -sALLOW_MEMORY_GROWTH=1
  -sEXPORTED_RUNTIME_METHODS=UTF8ToString)
set_target_properties(http_fetch_check PROPERTIES SUFFIX ".js")
