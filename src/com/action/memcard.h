#pragma once
// The console game's memory-card calls: the save is a file, so they all succeed.
#include <cstdint>

int32_t memcardFormat();  // 0

// The card side of the PC channel module, called around the file operations.
void    winchanStart();
void    winchanBegin();
void    winchanEnd();
int32_t winchanSetCallback(void* callback);  // 0
int32_t winchanQuery();                      // 0
int32_t winchanCardStub6e0();
int32_t winchanCardStub700();
int32_t winchanCardStub740();
int32_t winchanCardStub760();
int32_t winchanCardStub780();
int32_t winchanCardStub7c0();
int32_t winchanCardStub7e0();
int32_t winchanCardStub800();
int32_t winchanCardStub820();
int32_t winchanCardStub840();
int32_t winchanCardStub860();
int32_t winchanCardStub880();
int32_t winchanCardStub900();
int32_t winchanCardStub920();
