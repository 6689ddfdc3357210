#pragma once
#include <cstdint>

// The token reader of the scene database: separators are space, tab, line
// ends and comma; "..." strings; ";" and "//" line comments; nesting /* */
// blocks; #INCLUDE, #INCLUDE_PATH, #DEFINE; "$" symbols and integer
// arithmetic. Includes nest three deep below the opened file.
constexpr int      kQtokenFrames      = 4;
constexpr uint32_t kQtokenLine        = 256;
constexpr uint32_t kQtokenSymbolSpace = 1024;

int  qtokenOpen(const char* name);            // 0 when the file does not open
void qtokenClose();                           // closes every open frame
int  qtokenNext(char* dst, uint32_t size);    // 1, or 0 at the end of the input or on an error
int  qtokenReadString(char* dst, uint32_t size);
int  qtokenReadInt(int32_t* out);             // 1 when the token is a number
int  qtokenExpect(const char* word);          // compared after upper-casing word
void qtokenPrintTrace();
// The file being read now: the opened one or an include.
const char* qtokenFileName();
// The first included file that held no token since the last open, or null:
// a file emptied by damage reads as one that defines nothing.
const char* qtokenEmptyInclude();

// Symbols are written with their leading "$". Lookup replaces the symbol in
// token with its value: 1 when defined, 0 when not, -1 when the value does
// not fit in size with room to spare.
int qtokenDefine(const char* symbol, const char* value);
int qtokenLookup(char* token, uint32_t size);
