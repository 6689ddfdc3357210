#pragma once
#include <cstdint>

// Enters fn as though it had been called from the address ret (the return
// address it finds at the stack pointer), with up to four integer arguments.
// Never comes back, so fn must end the process.
[[noreturn]] inline void jumpAs(const void* fn, uintptr_t ret, uintptr_t a0 = 0, uintptr_t a1 = 0,
                                uintptr_t a2 = 0, uintptr_t a3 = 0)
{
    asm volatile("and $-16, %%rsp\n\tpush %1\n\tjmp *%0"
                 :
                 : "r"(fn), "r"(ret), "D"(a0), "S"(a1), "d"(a2), "c"(a3)
                 : "memory");
    __builtin_unreachable();
}
