#pragma once
#include <cstddef>
#include <cstdint>

// String sets ("STRS" blocks loaded by their users): u16 first id, u16 count,
// u16 offsets from the block's start, then the texts. The top four bits of an
// id pick one of 16 set slots.
int         qstringInit();
int         qstringShutdown();
int         qstringRegister(const void* block);
int         qstringUnregister(const void* block);
const char* qstringGet(uint32_t id);

// Case-insensitive name hash: sum of (i + 1) * upper(c_i) over signed chars,
// plus upper(c_last) * 65536; 0 for an empty name.
uint32_t qstrHash(const char* name);

char*    qstrcpy(char* d, const char* s);
char*    qstrncpy(char* d, const char* s, size_t n);
char*    qstrcat(char* d, const char* s);
size_t   qstrlen(const char* s);
char*    qstrchr(const char* s, int c);
int      qstrncmp(const char* a, const char* b, size_t n);
int      qstrcmp(const char* a, const char* b);   // unsigned bytes; -1, 0 or 1
int      qstrcmpi(const char* a, const char* b);  // ASCII case folding
char*    qstrupr(char* s);
uint32_t qstrtoul(const char* s, int base);
// Formatting with the old runtime's rules, bounded by size (which counts the
// terminator); returns the length of the whole output.
int         qstrFormat(char* dst, size_t size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
// Into one static buffer, overwritten by the next call.
const char* qstrFormatTemp(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
char*       qstrpbrk(const char* s, const char* set);
void*       qmemCopy(void* dst, const void* src, size_t n);  // 4-, 2- or 1-byte units forward
void*       qmemFill(void* p, int value, size_t n);

// Name registries: 0 effect descriptors, 1 particle modifiers, 2 effect-creation
// callbacks. Names are kept to 63 characters; lookups are case-sensitive and
// compare those 63.
int   qstrNameTablesInit();
int   qstrNameTablesShutdown();
int   qstrNameTable0Add(void* descriptor, const char* name);
int   qstrNameTable1Add(void* modifier, const char* name);
int   qstrNameTable2Add(void* (*function)(void* a, void* b), const char* name);
void* qstrNameTable0Find(const char* name);
void* qstrNameTable1Find(const char* name);
void* qstrNameTable2Call(const char* name, void* a, void* b);
