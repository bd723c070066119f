# Cross build for 32-bit Windows with Debian's mingw-w64. The build machines
# run no 32-bit programs, so nothing built here runs during the build
# (build-time tools are built for the build machine instead) and the
# programs are checked statically; their tests run under 32-bit Wine in the
# QEMU guest (scripts/windows/x86_wine_tests.sh). The emulator the common
# file sets, the Wine launcher, serves ctest only where a 32-bit Wine is.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TAVRIX_MINGW_PREFIX i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-w64-common.cmake)

# The .def files of the ordinal-only DLLs name the stdcall functions
# undecorated (countDevices for _countDevices@4): let the linker match them
# without a warning for each.
string(APPEND CMAKE_SHARED_LINKER_FLAGS_INIT " -Wl,--enable-stdcall-fixup")
