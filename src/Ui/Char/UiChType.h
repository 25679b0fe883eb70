// The character type choice, child 2 of the pre-game scene: a role-playing (card 0) or a
// player-versus-player character (card 1), shown as two cards on a card carousel with a
// title and Back and Next buttons.
// Policies: the dialog keeps the cards' materials for as long as the carousel shows them
// (the carousel does not own them). Back disables the dialog before it tells the scene, so a
// second click cannot raise a second notification.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

enum : uint32_t {
    CHTYPE_NOTIFY_BACK = 7,
    CHTYPE_NOTIFY_CHOSEN = 8,  // data: the chosen type
};
enum : int32_t {
    CHTYPE_CHILD_TITLE = 1,
    CHTYPE_CHILD_CAROUSEL = 2,
    CHTYPE_CHILD_BACK = 3,
    CHTYPE_CHILD_NEXT = 4,
};
inline constexpr uint32_t CHTYPE_CARDS = 2;
// The cards' pictures and labels, by card.
inline constexpr uint32_t CHTYPE_CARD_ART[CHTYPE_CARDS] = {164471, 164473};
inline constexpr uint32_t CHTYPE_CARD_TEXT[CHTYPE_CARDS] = {380, 382};

uintptr_t UiChTypeProc(const FrameMsgHdr* hdr, void* data, void* result);
