# The browser build's outputs in the build folder: solarsystem.js, solarsystem.wasm, the packed
# asset root solarsystem.data (mounted at /assets) and our page, index.html.
add_executable(solarsystem app/WebMain.cpp)
target_compile_options(solarsystem PRIVATE ${SOLAR_WARNINGS})
target_link_libraries(solarsystem PRIVATE game)
set(solar_web_link
  -sALLOW_MEMORY_GROWTH=1
  -sINITIAL_MEMORY=64MB
  -sFETCH=1
  -sFORCE_FILESYSTEM=1
  -lidbfs.js
  -sEXPORTED_FUNCTIONS=_main,_solar_web_back,_solar_web_store_ready,_solar_web_dump
  -sEXPORTED_RUNTIME_METHODS=FS,ccall,UTF8ToString
  -sENVIRONMENT=web
  # SDL2 calls these from its own JavaScript; Emscripten 3.1.6 links them only when asked (a
  # file, because their names start with "$").
  "-sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=@${CMAKE_SOURCE_DIR}/web/js-library-functions.json"
  -sMIN_WEBGL_VERSION=1
  --preload-file "${CMAKE_BINARY_DIR}/assets@/assets"
  --exclude-file "*.generated")
target_link_options(solarsystem PRIVATE ${solar_web_link})
set_target_properties(solarsystem PROPERTIES SUFFIX ".js")
if(SOLAR_ASSETS)
  # (The assets target is defined later, in tools/; a dependency may name it before.)
  add_dependencies(solarsystem assets)
  # Relink when the assets change: the pack is made by the link.
  set_property(TARGET solarsystem APPEND PROPERTY LINK_DEPENDS "${CMAKE_BINARY_DIR}/assets/.generated")
endif()

configure_file("${CMAKE_SOURCE_DIR}/web/index.html" "${CMAKE_BINARY_DIR}/index.html" COPYONLY)

# The HTTP client on fetch, checked in the browser by web/test/webtest.js (not part of the game).
add_executable(http_fetch_check tests/web/http_fetch_check.cpp)
target_compile_options(http_fetch_check PRIVATE ${SOLAR_WARNINGS})
target_link_libraries(http_fetch_check PRIVATE engine_net)
target_link_options(http_fetch_check PRIVATE -sFETCH=1 -sENVIRONMENT=web -sALLOW_MEMORY_GROWTH=1
  -sEXPORTED_RUNTIME_METHODS=UTF8ToString)
set_target_properties(http_fetch_check PROPERTIES SUFFIX ".js")
