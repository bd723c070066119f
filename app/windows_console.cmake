# tavrix-update.exe: the console program for Windows, built from the same
# console and station code as on Linux; the Windows pieces are the *_win32
# files beside them. Included from app/CMakeLists.txt.
if(NOT WIN32)
    return()
endif()

# CLI11 and nlohmann-json are header only: the build machine's Debian
# packages serve the Windows build too. Only their two folders are made
# visible, through links, never the rest of /usr/include.
find_path(TAVRIX_CLI11_INCLUDE CLI/CLI.hpp
    PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
find_path(TAVRIX_JSON_INCLUDE nlohmann/json.hpp
    PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT TAVRIX_CLI11_INCLUDE OR NOT TAVRIX_JSON_INCLUDE)
    message(FATAL_ERROR "tavrix-update.exe needs CLI11 and nlohmann-json headers "
        "(Debian: libcli11-dev nlohmann-json3-dev)")
endif()
set(header_only_folder ${CMAKE_BINARY_DIR}/header-only)
file(MAKE_DIRECTORY ${header_only_folder})
file(CREATE_LINK ${TAVRIX_CLI11_INCLUDE}/CLI ${header_only_folder}/CLI SYMBOLIC)
file(CREATE_LINK ${TAVRIX_JSON_INCLUDE}/nlohmann ${header_only_folder}/nlohmann SYMBOLIC)

include(${PROJECT_SOURCE_DIR}/cmake/TavrixDebianSources.cmake)

# The local record, as on Linux: SQLite built from Debian's source package;
# its place, ids, writer and the image's SHA-256 from Windows itself
# (the known folders, BCrypt), which needs no other DLL.
# A line's PostgreSQL database is not in the Windows programs: its address
# is refused.
add_library(tavrix_record STATIC ${tavrix_record_shared_sources} record/record_place_win32.cpp
    record/record_writer_win32.cpp record/record_id_win32.cpp record/image_digest_win32.cpp
    record/line_record_none.cpp)
target_include_directories(tavrix_record PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_definitions(tavrix_record PRIVATE TAVRIX_VERSION="${PROJECT_VERSION}")
# The C runtime names timegm _mkgmtime; gmtime_r comes with the POSIX define.
target_compile_definitions(tavrix_record PRIVATE timegm=_mkgmtime _POSIX_THREAD_SAFE_FUNCTIONS
    WIN32_LEAN_AND_MEAN NOMINMAX)
target_link_libraries(tavrix_record PUBLIC tavrix::run tavrix_value_text
    PRIVATE tavrix_sqlite3 bcrypt shell32 ole32)
tavrix_set_warnings(tavrix_record)
add_library(tavrix::record ALIAS tavrix_record)

# Logging off and shutting down held off while writing, by a hidden window.
add_library(tavrix_session STATIC session/inhibit_while_writing_win32.cpp)
target_include_directories(tavrix_session PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(tavrix_session PUBLIC tavrix::device PRIVATE tavrix::win32_window)
tavrix_set_warnings(tavrix_session)
add_library(tavrix::session ALIAS tavrix_session)

add_library(tavrix_console_win32 STATIC
    console/device_choice.cpp console/console_host.cpp host/device_gate.cpp
    host/stream_writing.cpp host/run_host_state.cpp console/command_line.cpp
    console/option_table.cpp console/option_help_win32.cpp console/lone_console_win32.cpp
    console/commands.cpp
    console/device_listing.cpp host/outcome_line.cpp console/traffic_log.cpp
    console/history_command.cpp
    station/bus_scan.cpp station/live_table.cpp station/table_controls.cpp station/table_controls_win32.cpp station/station.cpp station/station_output.cpp station/station_record.cpp
    station/station_unit.cpp station/unit_row.cpp station/port_watch.cpp
    console/console_output_win32.cpp console/console_signals.cpp console/console_signals_win32.cpp
    host/stop_guard.cpp host/stop_guard_win32.cpp host/stop_names_win32.cpp
    console/platform_library_hostlink.cpp host/terminal_win32.cpp
    station/activity_wait_win32.cpp host/stop_signal_pipe_win32.cpp
    station/unit_process.cpp station/unit_process_win32.cpp
    station/standard_descriptors_win32.cpp station/unit_signals.cpp
    station/shared_image.cpp station/shared_image_win32.cpp station/unit_report_channel_win32.cpp
    station/page_address.cpp station/page_feed.cpp station/page_server_httplib.cpp
    station/page_socket_win32.cpp ${page_assets_source}
    ${PROJECT_SOURCE_DIR}/backends/shared_library/shared_library_loader_win32.cpp)
target_include_directories(tavrix_console_win32 PUBLIC ${PROJECT_SOURCE_DIR})
target_include_directories(tavrix_console_win32 SYSTEM PRIVATE ${header_only_folder})
target_compile_definitions(tavrix_console_win32 PRIVATE TAVRIX_VERSION="${PROJECT_VERSION}"
    WIN32_LEAN_AND_MEAN NOMINMAX _POSIX_THREAD_SAFE_FUNCTIONS)
target_link_libraries(tavrix_console_win32 PUBLIC tavrix::run tavrix::sim tavrix::session
    tavrix::hostlink tavrix::record tavrix_value_text PRIVATE tavrix_httplib)
tavrix_set_warnings(tavrix_console_win32)

# Its version resource has the window's fields under its own name; its
# icon is the window's, its manifest asks for no elevation.
set(VERSION_INTERNAL_NAME tavrix-update)
set(VERSION_FILE_DESCRIPTION "Tavrix Update: firmware updater for Tavrix USB devices, console")
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/win32/version.rc.in
    ${CMAKE_CURRENT_BINARY_DIR}/console_version.rc @ONLY)
add_executable(tavrix-update main.cpp window/window_launch_none.cpp
    console/console_resources_win32.rc ${CMAKE_CURRENT_BINARY_DIR}/console_version.rc)
# The resource script names the icon relative to app/win32, its manifest
# relative to its own folder.
set_property(SOURCE console/console_resources_win32.rc APPEND PROPERTY INCLUDE_DIRECTORIES
    ${CMAKE_CURRENT_SOURCE_DIR}/win32 ${CMAKE_CURRENT_SOURCE_DIR}/console)
set_property(SOURCE console/console_resources_win32.rc APPEND PROPERTY OBJECT_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/console/console_win32.manifest)
target_compile_definitions(tavrix-update PRIVATE TAVRIX_VERSION="${PROJECT_VERSION}")
target_link_libraries(tavrix-update PRIVATE tavrix_console_win32)
# Beside TavrixUpdate.exe, where the installer and the zips take it from.
set_target_properties(tavrix-update PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
if(MINGW)
    # Everything static, as TavrixUpdate.exe; the release carries no symbols.
    target_link_options(tavrix-update PRIVATE -static -static-libgcc -static-libstdc++
        $<$<CONFIG:Release,MinSizeRel>:-s>)
elseif(MSVC)
    # The resource script carries the manifest itself.
    target_link_options(tavrix-update PRIVATE /MANIFEST:NO)
endif()
tavrix_set_warnings(tavrix-update)
install(TARGETS tavrix-update RUNTIME DESTINATION bin)
