/*
 * Answers the memory-card calls without doing any work: each body is empty or returns 0 and no
 * state is kept, so call order does not matter, and winchanSetCallback ignores the pointer it
 * gets.
 */
#include "com/action/memcard.h"

int32_t memcardFormat() { return 0; }

void    winchanStart() {}
void    winchanBegin() {}
void    winchanEnd() {}
int32_t winchanSetCallback(void*) { return 0; }
int32_t winchanQuery() { return 0; }
int32_t winchanCardStub6e0() { return 0; }
int32_t winchanCardStub700() { return 0; }
int32_t winchanCardStub740() { return 0; }
int32_t winchanCardStub760() { return 0; }
int32_t winchanCardStub780() { return 0; }
int32_t winchanCardStub7c0() { return 0; }
int32_t winchanCardStub7e0() { return 0; }
int32_t winchanCardStub800() { return 0; }
int32_t winchanCardStub820() { return 0; }
int32_t winchanCardStub840() { return 0; }
int32_t winchanCardStub860() { return 0; }
int32_t winchanCardStub880() { return 0; }
int32_t winchanCardStub900() { return 0; }
int32_t winchanCardStub920() { return 0; }
