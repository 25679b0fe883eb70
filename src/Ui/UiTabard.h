// The tabard control: a guild's cape painted from a colour and the guild's emblem, drawn
// upright in a 1:2 frame. Painting is costly, so every control shares one cache: equal
// tabards (colour, emblem and the control's resolution and overlay styles) share one entry
// with one texture and material, counted by reference and named by a small id (0 never;
// a released id is handed out again before a new one).
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"
#include "Engine/Gr/GrMat.h"

inline constexpr uint32_t UI_TABARD_STYLE_OWN_GUILD = 0x1000;  // the player's own guild's emblem
inline constexpr uint32_t UI_TABARD_STYLE_FULL = 0x2000;       // painted at full resolution
inline constexpr uint32_t UI_TABARD_STYLE_OVERLAY = 0x4000;    // with the overlay layer
inline constexpr uint32_t UI_TABARD_MSG_SET = 84;              // data: UiTabardRecord
inline constexpr uint32_t UI_TABARD_MSG_GET_ID = 85;           // returns the tabard id

inline constexpr uint32_t UI_TABARD_FLAG_NO_EMBLEM = 0x1;
inline constexpr uint32_t UI_TABARD_FLAG_FULL = 0x2;
inline constexpr uint32_t UI_TABARD_FLAG_OVERLAY = 0x4;
inline constexpr uint32_t UI_TABARD_EMBLEM_WORDS = 7;

// A tabard's identity, 36 bytes.
struct UiTabardKey {
    uint32_t color;
    uint32_t flags;
    uint32_t emblem[UI_TABARD_EMBLEM_WORDS];  // zero without an emblem
};
static_assert(sizeof(UiTabardKey) == 36);

// What a control is given: a colour and an emblem record (null: none).
struct UiTabardRecord {
    uint32_t color;
    const uint32_t* emblem;
};

uintptr_t UiTabardProc(const FrameMsgHdr* hdr, void* data, void* result);
// The control's tabard id (0: none).
uint32_t UiTabardGetId(FrameId control);

// ---- The shared cache ----
// The id of an equal entry (one more reference) or of a new one.
uint32_t UiTabardAcquire(const UiTabardKey& key);
// One reference less; the entry and its material go with the last.
void UiTabardRelease(uint32_t tabardId);
// The entry's material (built on first use; the caller closes the handle).
HGrMaterial UiTabardGetMaterial(uint32_t tabardId);
uint32_t UiTabardGetRefCount(uint32_t tabardId);
// Entries alive.
uint32_t UiTabardCacheCount();
