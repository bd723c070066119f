# Cross build for 64-bit Windows with Debian's mingw-w64. Tests run under Wine.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TAVRIX_MINGW_PREFIX x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-w64-common.cmake)
