// The skill bar: the eight skill-bar hot keys of one agent (the player's character in the
// game view, a hero in the agent commander, the agent edited in the deck builder), each in
// a slot (GmSkSlot.h) that tells its skill image everything about its hot key. The bar
// lays its slots out in 1, 2, 4 or 8 columns by its shape, draws the mode art of the edge
// of the screen it sits at, and in gamepad mode splits the slots into two groups of four
// with a glyph of the gamepad modifier on each.
// Policies: the bar keeps only its agent and mode; the mode type (locked in game maps,
// unlocked in outposts) is fixed at creation, the edge follows the bar's position.
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>

// Style bits of a bar (0x1000, 0x2000 and 0x4000 are copied onto each slot).
enum : uint32_t {
    SKILL_SLOT_STYLE_ALWAYS_TIP = 0x1000,
    SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON = 0x2000,
    SKILL_SLOT_STYLE_USE = 0x4000,
    SKILL_BAR_STYLE_BACKGROUND = 0x8000,
    SKILL_SLOT_STYLE_NO_KEY_GLYPH = 0x8000,
    SKILL_BAR_STYLE_SINGLE_ROW = 0x10000,
};

enum : uint32_t {
    SKILL_BAR_MODE_EDGE_TOP = 0,
    SKILL_BAR_MODE_EDGE_LEFT = 1,
    SKILL_BAR_MODE_EDGE_RIGHT = 2,
    SKILL_BAR_MODE_EDGE_BOTTOM = 3,
    SKILL_BAR_MODE_EDGES = 4,
    SKILL_BAR_MODE_TYPE_LOCKED = 0,
    SKILL_BAR_MODE_TYPE_UNLOCKED = 1,
    SKILL_BAR_MODE_TYPES = 2,
};

// Control messages of the bar.
enum : uint32_t {
    GM_SKILL_BAR_MSG_GET_ICON_DIMS = 84,  // result: float[2], the size of slot 0
    GM_SKILL_BAR_MSG_SET_AGENT = 85,      // data: the agent id itself
};

// Child codes: slots 0..7, the gamepad glyphs 9 and 10.
enum : int32_t {
    GM_SKILL_BAR_CHILD_GLYPH_1 = 9,
    GM_SKILL_BAR_CHILD_GLYPH_2 = 10,
};

inline constexpr float GM_SKILL_BAR_GAMEPAD_GAP = 6;

struct GmSkBarLayout {
    uint32_t columns, rows;
    float iconSize;
};
// The layout of a bar of w x h with the given styles, with or without the gamepad's gap.
void GmSkBarComputeLayout(float width, float height, uint32_t styles, bool gamepad, GmSkBarLayout* out);
// The edge of the screen a bar at that position is nearest (FRAME_MSG_POSITION's data).
uint32_t GmSkBarEdgeOf(const FramePositionMsg& position);

uintptr_t GmSkBarProc(const FrameMsgHdr* hdr, void* data, void* result);
// The glyph children of gamepad mode (create parameter: group 1 or 2).
uintptr_t GmSkBarGlyphProc(const FrameMsgHdr* hdr, void* data, void* result);
