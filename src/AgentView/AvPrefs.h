// The agent views' preference switch: pref 0 is the shadow quality; any other is fatal.
#pragma once

#include <cstdint>

uint32_t AvPrefsGet(uint32_t pref);
void AvPrefsSet(uint32_t pref, uint32_t value);
