#pragma once
// Calls a function by address with 32-bit arguments pushed by hand, and
// measures how many bytes of them the function took off the stack on its
// return. A stdcall function takes all of them; a cdecl function takes
// none, and one declared with other arguments takes another number. The
// stack is put back afterwards either way, so a wrong callee is measured,
// not suffered. 32-bit x86 only.
#include <stdint.h>

#if defined(__i386__)

extern "C" uint32_t tavrixCallMeasuringStack(const void* function, const uint32_t* arguments,
                                             uint32_t count, int32_t* bytesTaken);

#endif
