// What the chat client's sources share: the operations in use and the texts built from
// outside input.
#pragma once

#include <cstdint>

#include "Mission/Chat/CtApi.h"

// The table in use.
const CtOps& CtOpsGet();
// Copies at most chars - 1 units of a text from outside, dropping the units a coded text
// cannot carry, and stops at the first zero or after limit units; always terminated.
void CtCopyLiteral(char16_t* out, uint32_t chars, const char16_t* text, uint32_t limit);
// The coded text id of a chat result code.
uint32_t CtResultText(uint32_t code);
// The completion set is built again (edit state).
void CtChatEditClear();
