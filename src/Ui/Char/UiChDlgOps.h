// What the character dialogs take from the connection layer: the rename requests (their
// results come back as message events 37 and 203) and the account's paid renames. The
// default table calls the game client layer; tests swap in one that records.
#pragma once

#include <cstdint>

struct UiChDlgOps {
    void (*rename)(const char16_t* oldName, const char16_t* newName);
    void (*renamePaid)(const char16_t* oldName, const char16_t* newName);
    uint32_t (*featureCount)(uint32_t featureId);
    uint32_t (*paidRenamesUsed)();
    void (*countPaidRenameUsed)();
};

const UiChDlgOps* UiChDlgGetOps();
// Replaces the table (null restores the default).
void UiChDlgSetOps(const UiChDlgOps* ops);
