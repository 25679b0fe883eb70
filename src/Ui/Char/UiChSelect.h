// The character selection screen, child 1 of the pre-game scene. For now a minimal body:
// it announces every character of the account list to the scene (which dresses and shows
// them) and shows their names, one line each; the cards, buttons and play come later.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

struct GcCharacterEntry;
class UiChModel;

// Notifications to the scene.
enum : uint32_t {
    CHSELECT_NOTIFY_EDIT_ACCOUNT = 7,
    CHSELECT_NOTIFY_PREPARE_MODEL = 8,  // data: UiChSelectPrepare
    CHSELECT_NOTIFY_CREATE = 9,         // data: the slot index itself
    CHSELECT_NOTIFY_LIST_CLEARED = 10,
    CHSELECT_NOTIFY_DELETED = 11,       // data: the name
    CHSELECT_NOTIFY_LOGOUT = 12,
    CHSELECT_NOTIFY_STORE = 13,
    CHSELECT_NOTIFY_NAME_CHANGED = 14,  // data: UiChSelectRename
    CHSELECT_NOTIFY_PLAY = 15,          // data: the play record
    CHSELECT_NOTIFY_SELECTED = 16,      // data: the name, or null
    CHSELECT_NOTIFY_17 = 17,
};
// Messages it answers.
enum : uint32_t {
    CHSELECT_MSG_GET_SLOT = 84,  // result word: the selected slot, -1 none
    CHSELECT_MSG_REFRESH = 87,
};

// CHSELECT_NOTIFY_PREPARE_MODEL: the slot's account-list entry and a character model (both
// null for an empty slot); the receiver takes its own reference.
struct UiChSelectPrepare {
    const GcCharacterEntry* entry;
    UiChModel* model;
};
inline constexpr uint32_t UI_CH_NAME_CHARS = 20;
struct UiChSelectRename {
    char16_t oldName[UI_CH_NAME_CHARS];
    char16_t newName[UI_CH_NAME_CHARS];
};

uintptr_t UiChSelectProc(const FrameMsgHdr* hdr, void* data, void* result);
