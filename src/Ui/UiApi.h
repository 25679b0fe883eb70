// The UI shell's services to the modules below it. For now: the code tables of the value
// preferences whose settings the interface owns (the tournament party sort, the skill
// list's filter, sort and view, the last login method), through one dispatcher the
// client start-up registers with the preferences.
#pragma once

#include "Pref/PrConst.h"

#include <cstdint>

// The (value, code) pairs of pref, the default first; null and 0 for any other id.
void UiPrefGetMapping(uint32_t pref, const PrefCodePair** table, uint32_t* tableSize);
