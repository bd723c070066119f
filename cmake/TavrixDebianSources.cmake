# SQLite and cpp-httplib for the Windows programs, built from Debian's source
# packages: the same versions, with Debian's patches, that the Linux build
# links. scripts/windows/debian_sources.sh fetches them into a cache folder
# (build/debian-sources, shared by the x86-64 and i686 builds); the first
# configure runs it when the folder is not there yet. No source of either
# is kept in the project.
set(TAVRIX_DEBIAN_SOURCES ${PROJECT_SOURCE_DIR}/build/debian-sources CACHE PATH
    "Folder of SQLite's amalgamation and cpp-httplib's header from Debian's source packages")
if(NOT EXISTS ${TAVRIX_DEBIAN_SOURCES}/sqlite3/sqlite3.c
        OR NOT EXISTS ${TAVRIX_DEBIAN_SOURCES}/cpp-httplib/httplib.h)
    message(STATUS "Fetching SQLite and cpp-httplib from Debian's source packages")
    execute_process(COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/windows/debian_sources.sh
        ${TAVRIX_DEBIAN_SOURCES} RESULT_VARIABLE fetched)
    if(NOT fetched EQUAL 0)
        message(FATAL_ERROR "the Windows build needs SQLite and cpp-httplib from Debian's source "
            "packages: scripts/windows/debian_sources.sh ${TAVRIX_DEBIAN_SOURCES} failed (on "
            "Windows, make the folder on a Debian machine and name it with -DTAVRIX_DEBIAN_SOURCES)")
    endif()
endif()

# SQLite's amalgamation as a static library, with the options of Debian's own
# build that matter to a file of records (threads, secure delete); loading
# extensions from a file is left out: the program loads no code but its own.
add_library(tavrix_sqlite3 STATIC ${TAVRIX_DEBIAN_SOURCES}/sqlite3/sqlite3.c)
target_include_directories(tavrix_sqlite3 SYSTEM PUBLIC ${TAVRIX_DEBIAN_SOURCES}/sqlite3)
target_compile_definitions(tavrix_sqlite3 PRIVATE SQLITE_THREADSAFE=1 SQLITE_SECURE_DELETE
    SQLITE_OMIT_LOAD_EXTENSION SQLITE_DEFAULT_FOREIGN_KEYS=0 SQLITE_MAX_SCHEMA_RETRY=25)
# SQLite's own code is not held to our warnings.
target_compile_options(tavrix_sqlite3 PRIVATE $<IF:$<C_COMPILER_ID:MSVC>,/w,-w>)

# cpp-httplib header only, on Winsock; without OpenSSL (the page is plain
# HTTP on loopback by default, as on Linux).
add_library(tavrix_httplib INTERFACE)
target_include_directories(tavrix_httplib SYSTEM INTERFACE ${TAVRIX_DEBIAN_SOURCES}/cpp-httplib)
target_link_libraries(tavrix_httplib INTERFACE ws2_32)
