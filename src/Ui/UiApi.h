// Small services that many windows share: the code tables of the value preferences whose
// settings the interface owns (the tournament party sort, the skill list's filter, sort
// and view, the last login method), through one dispatcher the client start-up registers
// with the preferences; the preferred district for a map; interface sounds; territory
// names; skill icons; percent conversions of option sliders; the account unlocks the store sells.
#pragma once

#include "Pref/PrConst.h"

#include <cstdint>
#include <string>

// The (value, code) pairs of pref, the default first; null and 0 for any other id.
void UiPrefGetMapping(uint32_t pref, const PrefCodePair** table, uint32_t* tableSize);

// The territory and language to travel to a map in; the map must be one (not MISSIONS).
void UiGetPreferredDistrict(uint32_t mapId, int32_t* territory, uint32_t* language);
// Outside text (a server's name) as a literal parameter of a coded text: the units a coded
// text cannot carry (below STRING_CHAR_FIRST) are dropped, since building one is fatal.
std::u16string UiCarriedText(const char16_t* text);
// Plays an interface sound without a handle (positional when asked).
void UiPlaySound(const char16_t* soundFile, bool positional);
// Plays the sound file of an archive file id with sound flags, keeping no handle.
void UiPlaySoundId(uint32_t fileId, uint32_t flags);
// The interface's standard click sound (file id).
inline constexpr uint32_t UI_SOUND_CLICK = 175328;
// The icon file of a skill: its alternative icon in the alternative territories, its
// high-resolution icon (first) when the feature and the "HdUi" preference are on; each only
// where the skill has one, else the normal icon.
uint32_t UiGetSkillIcon(uint32_t skillId);
// The coded text id of a territory's name (100298 for none).
uint32_t UiGetTerritoryText(int32_t territory);
// A percent preference stores its value + 1, so that 0 means "not set".
float UiPercentToScale(uint32_t value);
uint32_t UiScaleToPercent(float scale);
// Speed 1 of the gamepad settings.
float UiGetGamepadDefaultCursorSpeed();

// The account unlocks of the store, 0-4 (UI_UNLOCKS: none).
inline constexpr uint32_t UI_UNLOCKS = 5;
// The account feature that names an unlock; its remaining count; the unlock of a feature.
uint32_t UiAccountFeatureGetName(uint32_t unlock);
uint32_t UiAccountFeatureGetCount(uint32_t unlock);
uint32_t UiAccountFeatureToUnlock(uint32_t feature);
