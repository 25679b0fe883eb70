// The interface's per-process record that outlives sign-ins: which account it last
// served and when that account's play time started. A sign-in of another account empties
// what belonged to the previous one (district counts, the game view's context); the same
// account keeps them and its play time.
#pragma once

#include <cstdint>

struct UiContext {
    uint8_t accountId[16];   // all zero before the first sign-in
    uint32_t playStart;      // minutes
    uint32_t lastReminder;   // minutes
};

// Creates the record (zero account, both times now), the district counts and the game
// view's context. Twice is fatal.
void UiContextCreate();
// Destroys what UiContextCreate made; nothing when absent.
void UiContextDestroy();
// After a sign-in: another account resets the counts and the game context and restarts the times.
void UiContextSetAccount(const uint8_t accountId[16]);
UiContext* UiContextGet();
