# SQLite for the store, compiled from the amalgamation tools/sqlite-source.sh makes out of Debian's
# sqlite3 source package, with its recover extension (which reads pages through sqlite_dbpage), on
# every platform alike. Target SQLite::SQLite3.
#
# SOLAR_SQLITE_DIR holds the made files. When it has none, configuring makes them, fetching the
# source package into SOLAR_SQLITE_CACHE (both default to deps/ inside the build tree; ./dev points
# every tree of a checkout at one).
set(SOLAR_SQLITE_CACHE "${CMAKE_BINARY_DIR}/deps" CACHE PATH "Cache of Debian source packages (tools/debian-source.sh)")
set(SOLAR_SQLITE_DIR "${SOLAR_SQLITE_CACHE}/sqlite" CACHE PATH "The SQLite amalgamation and recover extension (tools/sqlite-source.sh)")
if(NOT EXISTS "${SOLAR_SQLITE_DIR}/.made")
  message(STATUS "Making the SQLite amalgamation in ${SOLAR_SQLITE_DIR}")
  execute_process(COMMAND "${CMAKE_CURRENT_LIST_DIR}/../tools/sqlite-source.sh" "${SOLAR_SQLITE_CACHE}" "${SOLAR_SQLITE_DIR}"
    RESULT_VARIABLE solar_sqlite_rc)
  if(NOT solar_sqlite_rc EQUAL 0)
    message(FATAL_ERROR "tools/sqlite-source.sh failed (${solar_sqlite_rc}): no SQLite for the store")
  endif()
endif()

add_library(solar_sqlite STATIC "${SOLAR_SQLITE_DIR}/sqlite3.c" "${SOLAR_SQLITE_DIR}/sqlite3recover.c"
  "${SOLAR_SQLITE_DIR}/dbdata.c")
target_include_directories(solar_sqlite SYSTEM PUBLIC "${SOLAR_SQLITE_DIR}")
# sqlite_dbpage for the recover extension; the extension's files are part of the library itself
# (SQLITE_CORE), nothing is ever loaded at run time.
target_compile_definitions(solar_sqlite PRIVATE SQLITE_CORE SQLITE_ENABLE_DBPAGE_VTAB SQLITE_OMIT_LOAD_EXTENSION
  SQLITE_DEFAULT_MEMSTATUS=0 SQLITE_DQS=0)
if(EMSCRIPTEN)
  # One thread in the browser.
  target_compile_definitions(solar_sqlite PRIVATE SQLITE_THREADSAFE=0)
else()
  target_link_libraries(solar_sqlite PRIVATE Threads::Threads ${CMAKE_DL_LIBS})
  # Release code even in a Debug tree: the store's tests open many files. Under the sanitizers
  # (not the fuzz tree, whose runs are measured in executions) -O1: every check stays, and the
  # amalgamation compiles in well under half the time it takes at -O2.
  if(SOLAR_SANITIZE AND NOT SOLAR_FUZZ)
    target_compile_options(solar_sqlite PRIVATE -O1)
  else()
    target_compile_options(solar_sqlite PRIVATE -O2)
  endif()
endif()
add_library(SQLite::SQLite3 ALIAS solar_sqlite)
