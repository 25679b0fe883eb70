// The merchant page on which a guild leader designs the guild's tabard and buys it (service
// CHAR_TRANSACTION_GUILD_TABARD): the player's own character wears the design while three
// pickers change it (the colours, the emblem, the pattern and its variant). Without a guild
// the page says so and offers only to leave; it switches between the two as the player joins
// or leaves a guild while it is open.
// Create parameter: the service record (word 2 the price).
// Policies:
// - The design is bought only with the gold for it, above rank 4, and when it differs from
//   the guild's current tabard in some word; one request at a time.
// - A guild without a current tabard (below the emblem level) starts from a random design.
// - Done closes the merchant window; a refusal shows why and keeps the design.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

// The tabard record: the guild emblem record, seven words as the server takes them.
enum : uint32_t {
    VN_TABARD_WORD_BACKGROUND = 0,  // packed guild colours
    VN_TABARD_WORD_PATTERN_COLOR = 1,
    VN_TABARD_WORD_EMBLEM_COLOR = 2,
    VN_TABARD_WORD_PATTERN = 3,
    VN_TABARD_WORD_VARIANT = 4,
    VN_TABARD_WORD_EMBLEM = 5,
    VN_TABARD_WORD_FLAGS = 6,  // copied from the guild's current record
    VN_TABARD_WORDS = 7,
};
struct VnTabard {
    uint32_t word[VN_TABARD_WORDS];
};

// The page's children.
enum : int32_t {
    VN_TABARD_CHILD_HELP = 0,
    VN_TABARD_CHILD_DOLL = 1,
    VN_TABARD_CHILD_COLORS = 2,
    VN_TABARD_CHILD_EMBLEMS = 3,
    VN_TABARD_CHILD_PATTERNS = 4,
    VN_TABARD_CHILD_ZOOM = 5,
    VN_TABARD_CHILD_ACCEPT = 6,
    VN_TABARD_CHILD_RANDOM = 7,
    VN_TABARD_CHILD_CANCEL = 8,
    VN_TABARD_CHILD_GOLD = 9,
    VN_TABARD_CHILD_ERROR = 10,
};
enum : uint32_t {
    VN_TABARD_MODE_NONE = 0,
    VN_TABARD_MODE_EMPTY = 1,  // no guild
    VN_TABARD_MODE_FULL = 2,
};
// The page's own queries (after the merchant pages' VN_PAGE_MSG_PAGE_CHANGED).
enum : uint32_t {
    VN_TABARD_MSG_GET_DESIGN = 85,  // result: VnTabard*
    VN_TABARD_MSG_GET_MODE = 86,    // result: uintptr_t
};

// The pickers' messages (create parameter: the guild's current record, or null) and their
// notification to the page.
enum : uint32_t {
    VN_TABARD_PICKER_MSG_RANDOMIZE = 84,
    VN_TABARD_PICKER_MSG_WRITE = 85,  // data: VnTabard* (required): the picker's words written
    VN_TABARD_PICKER_MSG_READ = 86,   // data: const VnTabard*: the picker's words taken
};
inline constexpr uint32_t VN_TABARD_PICKER_NOTIFY_CHANGED = 7;

// The colour picker's children: the three part buttons (one per coloured part) are a radio
// group; the palette shows the 16 colours at the chosen part's brightness.
enum : int32_t {
    VN_TABARD_COLOR_CHILD_BACKGROUND = 0,
    VN_TABARD_COLOR_CHILD_EMBLEM = 1,
    VN_TABARD_COLOR_CHILD_PATTERN = 2,
    VN_TABARD_COLOR_CHILD_BRIGHTNESS = 3,
    VN_TABARD_COLOR_CHILD_PALETTE = 4,
};
// The emblem picker's child (a scroll view whose page holds one item per selectable emblem,
// code = emblem), the items' selection message and their click notification.
inline constexpr int32_t VN_TABARD_EMBLEM_CHILD_VIEW = 0;
inline constexpr uint32_t VN_TABARD_EMBLEM_ITEM_MSG_SELECT = 84;  // data: 0 or 1
inline constexpr uint32_t VN_TABARD_EMBLEM_ITEM_MSG_IS_SELECTED = 85;  // result: uintptr_t
inline constexpr uint32_t VN_TABARD_EMBLEM_ITEM_NOTIFY_CLICKED = 7;
inline constexpr float VN_TABARD_EMBLEM_SIDE = 64;
// The pattern picker's children.
enum : int32_t {
    VN_TABARD_PATTERN_CHILD_TEXT = 1,
    VN_TABARD_PATTERN_CHILD_LEFT_LARGE = 2,  // the previous pattern
    VN_TABARD_PATTERN_CHILD_LEFT = 3,        // the previous variant
    VN_TABARD_PATTERN_CHILD_RIGHT = 4,       // the next variant
    VN_TABARD_PATTERN_CHILD_RIGHT_LARGE = 5, // the next pattern
};

uintptr_t VnGuildTabardProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t VnGuildTabardColorProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t VnGuildTabardEmblemProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t VnGuildTabardEmblemItemProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t VnGuildTabardPatternProc(const FrameMsgHdr* hdr, void* data, void* result);
