#include "platform/vslcrtsort.h"

void crtQsort(void* base, size_t count, size_t width, int (*compare)(const void*, const void*))
{
    crtsort::sort((char*)base, count, width, compare);
}
