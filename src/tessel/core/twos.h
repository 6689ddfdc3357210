/*
 * Declares three tables of function pointers, for memory, strings and files, the calls that fill
 * them and the getters that expose two of them. The signatures mirror the C library's style, so
 * plain functions can be stored directly. The defaults are assigned by position, which makes slot
 * order as binding as slot count.
 */
#pragma once
// The memory, string and file function tables through which Tessel reaches
// the C runtime.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct TwMemoryFunctions {
    void* (*twmalloc)(size_t size);
    void (*twfree)(void* block);
    void* (*twrealloc)(void* block, size_t size);
    void* (*twcalloc)(size_t count, size_t size);
};
// Pins the table to four pointer-sized slots; a new slot needs this count and the positional
// defaults changed together.
static_assert(sizeof(TwMemoryFunctions) == 4 * sizeof(void*));

struct TwStringFunctions {
    int (*twsprintf)(char* buffer, const char* format, ...);
    int (*twvsprintf)(char* buffer, const char* format, va_list args);
    char* (*twstrcpy)(char* dst, const char* src);
    char* (*twstrncpy)(char* dst, const char* src, size_t n);
    char* (*twstrcat)(char* dst, const char* src);
    char* (*twstrncat)(char* dst, const char* src, size_t n);
    char* (*twstrrchr)(const char* s, int c);
    char* (*twstrchr)(const char* s, int c);
    char* (*twstrstr)(const char* s, const char* find);
    int (*twstrcmp)(const char* a, const char* b);
    int (*twstricmp)(const char* a, const char* b);
    size_t (*twstrlen)(const char* s);
    char* (*twstrupr)(char* s);
    char* (*twstrlwr)(char* s);
    char* (*twstrtok)(char* s, const char* delimiters);
    int (*twsscanf)(const char* s, const char* format, ...);
};
static_assert(sizeof(TwStringFunctions) == 16 * sizeof(void*));

struct TwFileFunctions {
    int (*twfexist)(const char* name);
    FILE* (*twfopen)(const char* name, const char* mode);
    int (*twfclose)(FILE* file);
    size_t (*twfread)(void* buffer, size_t size, size_t count, FILE* file);
    size_t (*twfwrite)(const void* buffer, size_t size, size_t count, FILE* file);
    char* (*twfgets)(char* buffer, int size, FILE* file);
    int (*twfputs)(const char* s, FILE* file);
    int (*twfeof)(FILE* file);
    int (*twfseek)(FILE* file, long offset, int origin);
    int (*twfflush)(FILE* file);
};
static_assert(sizeof(TwFileFunctions) == 10 * sizeof(void*));

// Both getters return the live table rather than a copy, so writing through the pointer changes
// which functions later calls reach.
TwMemoryFunctions* TwOsGetMemoryInterface();
TwFileFunctions*   TwOSGetFileInterface();

// The open calls overwrite their whole table, so replacements made earlier through a getter are
// lost on reopening.
int32_t _twStringOpen();
int32_t _twStringClose();
int32_t _twMemoryOpen(const TwMemoryFunctions* functions);  // null: the C-runtime defaults
int32_t _twMemoryClose();
int32_t _twFSOpen();
int32_t _twFSClose();

// count x size zero-filled bytes through the table's malloc; null on overflow.
void* twDefaultCalloc(size_t count, size_t size);
