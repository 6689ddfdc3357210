// Linked into every fuzz program, libFuzzer's and the plain driver's.
// - A fatal end of the program outside fuzzCatching aborts, so that libFuzzer
//   keeps the input; a plain exit would end the run and lose it.
// - Under the address sanitizer the blocks allocated inside fuzzCatching are
//   noted, so that those a fatal end leaves behind (the ended program would
//   have left them too) are not reported as leaks; every other leak is.
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "fuzzcatch.h"
#include "platform/vsltrap.h"

#if defined(__SANITIZE_ADDRESS__)
#define VSL_FUZZ_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VSL_FUZZ_ASAN 1
#endif
#endif

#ifdef VSL_FUZZ_ASAN
extern "C" int  __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                          void (*free_hook)(const volatile void*));
extern "C" void __lsan_ignore_object(const void* p);
#endif

namespace {
[[noreturn]] void fatalOutsideCatching()
{
    std::fputs("fuzz: a fatal end outside fuzzCatching\n", stderr);
    std::abort();
}

thread_local int tDepth;

#ifdef VSL_FUZZ_ASAN
// Filled from the allocator's hook, which must not allocate: a fixed array.
constexpr size_t     kNotedMax = size_t(1) << 20;
const volatile void* gNoted[kNotedMax];
size_t               gNotedCount;

void noteMalloc(const volatile void* p, size_t)
{
    if (tDepth > 0 && gNotedCount < kNotedMax)
        gNoted[gNotedCount++] = p;
}
void noteFree(const volatile void*) {}
#endif
}  // namespace

size_t fuzzNoteBegin()
{
    ++tDepth;
#ifdef VSL_FUZZ_ASAN
    return gNotedCount;
#else
    return 0;
#endif
}

void fuzzNoteForgive(size_t from)
{
#ifdef VSL_FUZZ_ASAN
    // a block freed since is no object any more, and the call does nothing for it
    for (size_t i = from; i < gNotedCount; i++)
        __lsan_ignore_object(const_cast<const void*>(gNoted[i]));
#else
    (void)from;
#endif
}

void fuzzNoteEnd()
{
    --tDepth;
#ifdef VSL_FUZZ_ASAN
    if (tDepth == 0)
        gNotedCount = 0;
#endif
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    gVslFatalCatch = fatalOutsideCatching;
#ifdef VSL_FUZZ_ASAN
    __sanitizer_install_malloc_and_free_hooks(noteMalloc, noteFree);
#endif
    return 0;
}
