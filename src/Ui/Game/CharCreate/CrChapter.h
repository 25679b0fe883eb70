// The first three pages of character creation, choices among cards on a card carousel: the
// campaign chapter, the profession (those the chapter offers, with the chosen one's name and
// description), and the sex. A card activated with a confirmation raises 7, which advances
// one step. Create parameter: the creation context.
// Policies: the pages keep their cards' materials while the carousel shows them (the carousel
// does not own them). The sex page keeps a figure per sex in the current look and the
// chapter's starter outfit and draws each, lit by the character lights, into one of two
// render targets that every sex page shares, made again after a device reset; without
// render-to-texture (or when a target cannot be bound) the cards show still pictures.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

inline constexpr uint32_t CR_CHAPTERS = 3;
inline constexpr uint32_t CR_CHOOSABLE_PROFESSIONS = 10;  // 1..10
enum : int32_t {
    CR_PAGE_CHILD_CAROUSEL = 0,
    CR_PROFESSION_CHILD_DESCRIPTION = 1,
    CR_PROFESSION_CHILD_NAME = 2,
};
inline constexpr uint32_t CR_PAGE_NOTIFY_CONFIRMED = 7;
inline constexpr uint32_t CR_SEX_STILL_ART[2] = {164467, 164465};
inline constexpr uint32_t CR_SEX_TARGET_WIDTH = 256, CR_SEX_TARGET_HEIGHT = 512;

uintptr_t CrChapterProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t CrProfessionProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t CrSexProc(const FrameMsgHdr* hdr, void* data, void* result);

// Whether the profession's name line shows in a text language.
bool CrProfessionNameShown(uint32_t language);
