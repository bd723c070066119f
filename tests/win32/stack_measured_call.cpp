#include "stack_measured_call.h"

#if defined(__i386__)

// cdecl on the caller's side: function, arguments, count, bytesTaken.
// The arguments are pushed last first, so that the stack pointer is 16-byte
// aligned at the call, as the compiler would leave it. ebx remembers where
// the stack pointer was right after the pushes; ebp restores everything.
asm(R"(
    .text
    .globl _tavrixCallMeasuringStack
    .def _tavrixCallMeasuringStack; .scl 2; .type 32; .endef
_tavrixCallMeasuringStack:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 12(%ebp), %esi
    movl 16(%ebp), %ecx
    leal 0(,%ecx,4), %eax
    movl %esp, %edx
    subl %eax, %edx
    andl $-16, %edx
    addl %eax, %edx
    movl %edx, %esp
1:  testl %ecx, %ecx
    jz 2f
    decl %ecx
    pushl (%esi,%ecx,4)
    jmp 1b
2:  movl %esp, %ebx
    call *8(%ebp)
    movl %esp, %ecx
    subl %ebx, %ecx
    movl 20(%ebp), %edx
    movl %ecx, (%edx)
    leal -12(%ebp), %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");

#endif
