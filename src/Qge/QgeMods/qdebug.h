#pragma once
#include <cstdint>

// The debug module: its start hook and the indent level of the debug print.
extern int32_t gQdebugIndentLevel;

int  qdebugCreate();
void qdebugSetIndent(int32_t level);
void qdebugIndent(int32_t delta);
