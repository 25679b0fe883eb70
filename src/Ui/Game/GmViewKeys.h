// The game view's key actions. The actions the view serves are registered as hot keys at
// the view, so they arrive whatever window has the focus; each key down then goes, in
// order, to free flight, the start-menu bindings, the world map, walking and the view's
// own action table, and each key up ends what a held key began.
// Policies:
// - Held keys (free look, reverse view, the call modifier, the two display keys) change
//   state only between their key down and key up.
// - Interactive thread only.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

// Key actions the view names.
enum : uint32_t {
    GM_VIEW_KEY_ACT_ON_TARGET = 128,
    GM_VIEW_KEY_WEAPON_SET_FIRST = 129,  // 129..132: weapon sets 0..3
    GM_VIEW_KEY_CLOSE_DIALOGS = 133,
    GM_VIEW_KEY_WEAPON_CYCLE = 134,
    GM_VIEW_KEY_CHAT = 136,
    GM_VIEW_KEY_DISPLAY_89 = 137,
    GM_VIEW_KEY_WORLD_MAP = 140,
    GM_VIEW_KEY_REVERSE_VIEW = 144,
    GM_VIEW_KEY_DISPLAY_90 = 148,
    GM_VIEW_KEY_SKILL_FIRST = 164,  // 164..171: the controlled agent's skills 0..7
    CONST_KEY_ACTION_CANCEL = 175,
    GM_VIEW_KEY_FREE_LOOK = 176,
    GM_VIEW_KEY_ZOOM_IN = 206,
    GM_VIEW_KEY_ZOOM_OUT = 207,
    GM_VIEW_KEY_DROP_CARRIED = 205,
    GM_VIEW_KEY_CALL_MODIFIER = 208,
    GM_VIEW_KEY_CLEAR_TARGET = 227,
    GM_VIEW_KEY_LOOK_AT_TARGET = 301,
    GM_VIEW_KEY_ESCAPE = 302,
    GM_VIEW_KEY_START_MENU = 303,
    GM_VIEW_KEY_PARTY_WINDOW = 309,
    GM_VIEW_KEY_WEAPON_NEXT = 315,
    GM_VIEW_KEY_WEAPON_PREVIOUS = 316,
};

// The view's hot keys: the playing keys (walking among them) outside observer mode, the
// keys of every mode, and the free-flight keys while the camera flies freely.
void GmViewRegisterHotkeys(FrameId view);
void GmViewOnKeyDown(FrameId view, const FrameKeyMsg& key);
void GmViewOnKeyUp(FrameId view, const FrameKeyMsg& key);

// The view's timer of the world map's opening fade.
inline constexpr uint32_t GM_VIEW_TIMER_WORLD_MAP = 1;
// Opens the world map (child 145), fading in over 0.3 s, or closes it; a map already
// opening or shown is left alone.
void GmViewWorldMapShow(FrameId view, bool show);
// Closes an opening or shown world map, opens a closed one; a state the map cannot have is
// logged and taken as opening.
void GmViewWorldMapToggle(FrameId view);
// Whether the world map covers the screen.
bool GmViewWorldMapIsFull(FrameId view);
// The opening fade ended (timer 1): the map covers the screen and the HUD hides.
void GmViewWorldMapCovered(FrameId view);
// Arms a hero flag of the compass (henchmen, heroes 1..7, cancel) or clears them all.
void GmViewHeroFlag(FrameId view, uint32_t key);
// A hot key's skill of the hero in a commander slot: called, used, or used on the target.
void GmViewUseHeroSkill(uint32_t commanderSlot, uint32_t hotKey);
// Selects the own party's member at a slot, without interacting.
void GmViewSelectPartySlot(uint32_t slot);
// Selects the next (or previous) party member after the current target.
void GmViewCyclePartySelection(bool forward);
