# Shared by the mingw-w64 toolchain files, which set TAVRIX_MINGW_PREFIX and
# CMAKE_SYSTEM_PROCESSOR first. Debian's posix-thread compilers, so that
# std::thread and std::mutex exist.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${TAVRIX_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TAVRIX_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TAVRIX_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TAVRIX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything static: the programs need nothing beside Windows and hostlink.dll.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# pkg-config must not offer the build machine's own libraries (libusb,
# umockdev) to the Windows build.
set(ENV{PKG_CONFIG_LIBDIR} /usr/${TAVRIX_MINGW_PREFIX}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# The tests run under Wine through scripts/windows/wine_launch.sh, which keeps
# what Wine says on standard error and shows it when a program ends without
# a line of output (Wine did not start it).
find_program(TAVRIX_WINE wine)
if(TAVRIX_WINE)
    get_filename_component(tavrix_wine_launcher
        ${CMAKE_CURRENT_LIST_DIR}/../scripts/windows/wine_launch.sh ABSOLUTE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${tavrix_wine_launcher} --wine=${TAVRIX_WINE})
endif()
