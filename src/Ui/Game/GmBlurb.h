// The notice blurb: a boxed list of the short notice lines the server keeps on the player's
// character, one entry of the game view's notice queue. It fades in with a sound, stays a
// while, fades out, and comes back whenever new lines arrive. A heading line stands out and
// never has a bullet; other lines have one once the list holds two or more lines.
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>

// Line flags: a heading line; a line that replaces the list.
inline constexpr uint32_t GM_BLURB_LINE_HEADING = 0x1;
inline constexpr uint32_t GM_BLURB_LINE_REPLACES = 0x2;

inline constexpr int32_t GM_BLURB_CHILD_LIST = 0;
inline constexpr int32_t GM_BLURB_LINE_CHILD_TEXT = 0;
inline constexpr int32_t GM_BLURB_LINE_CHILD_BULLET = 1;

// Seconds an entry stays, its widest width and the sound of a fresh list.
inline constexpr float GM_BLURB_SHOW_SECONDS = 21;
inline constexpr float GM_BLURB_MAX_WIDTH = 500;
inline constexpr uint32_t GM_BLURB_SOUND = 144773;

// Control message of a line: data, the bullet shown (1) or not (0).
inline constexpr uint32_t GM_BLURB_LINE_MSG_SHOW_BULLET = 84;

// The queue entry (create parameter: none); its lines come from the character's store.
uintptr_t GmBlurbProc(const FrameMsgHdr* hdr, void* data, void* result);
// One line (create parameter: a CharUiTaskLine, its value the line flags).
uintptr_t GmBlurbLineProc(const FrameMsgHdr* hdr, void* data, void* result);
