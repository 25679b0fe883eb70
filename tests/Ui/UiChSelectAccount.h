// An account's character list as the selection's list code reads it, for its tests, fuzz
// target and benchmark: the entries by index.
#pragma once

#include <cstdint>
#include <vector>

#include "Net/Cli/GcApi.h"

inline std::vector<GcCharacterEntry>& UiChSelectTestAccount() {
    static std::vector<GcCharacterEntry> s_account;
    return s_account;
}

inline bool UiChSelectTestGetCharacter(uint32_t index, GcCharacterEntry* entry) {
    if (index >= UiChSelectTestAccount().size())
        return false;
    *entry = UiChSelectTestAccount()[index];
    return true;
}
