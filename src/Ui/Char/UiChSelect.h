// The character selection screen, child 1 of the pre-game scene: the account's characters
// as cards on the card selector, the selected one's info panel, and the buttons to play,
// create, delete or rename a character, edit the account or log out. It hands everything
// that concerns the 3D scene to the scene by notifications; requests go to the game-client
// layer, whose results come back as message events.
// Policies: while a request is pending the screen is disabled with a wait dialog up; a
// result is taken only while the screen waits for it. Play for a name that left the list
// rebuilds the list; a delete result with no character counted is ignored (both logged).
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
    CHSELECT_MSG_GET_SLOT = 84,          // result word: the selected slot
    CHSELECT_MSG_SELECT_AND_PLAY = 85,   // data: the name (null or empty: none)
    CHSELECT_MSG_SELECT = 86,            // data: the name
    CHSELECT_MSG_REFRESH = 87,
};
// Children.
enum : int32_t {
    CHSELECT_CHILD_LOGOUT = 6,
    CHSELECT_CHILD_PLAY = 7,
    CHSELECT_CHILD_PLAY_NO_CHAR = 8,
    CHSELECT_CHILD_LINK = 9,
    CHSELECT_CHILD_CREATE = 10,
    CHSELECT_CHILD_CREATE_NO_CHAR = 11,
    CHSELECT_CHILD_DELETE = 12,
    CHSELECT_CHILD_EDIT_ACCOUNT = 13,
    CHSELECT_CHILD_INFO = 14,
    CHSELECT_CHILD_DELETE_DIALOG = 15,
    CHSELECT_CHILD_RENAME = 16,
    CHSELECT_CHILD_STATUS = 17,
    CHSELECT_CHILD_PAID_RENAME_DIALOG = 19,
    CHSELECT_CHILD_RENAME_DIALOG = 20,
    CHSELECT_CHILD_SELECTOR = 21,
    CHSELECT_CHILD_SLOT_COUNT = 22,
    CHSELECT_CHILD_SORT = 23,
    CHSELECT_CHILD_DELETE_WAIT = 24,
    CHSELECT_CHILD_PLAY_WAIT = 25,
    CHSELECT_CHILD_ERROR = 26,
};
// Texts and values of the screen.
inline constexpr uint32_t CHSELECT_TEXT_SLOT_COUNT = 41843;
inline constexpr uint32_t CHSELECT_FEATURE_SLOTS = 1;
inline constexpr uint32_t CHSELECT_FEATURE_PAID_RENAMES = 89;
inline constexpr uint32_t CHSELECT_PLAY_STATUS_RENAME = 107;
inline constexpr uint32_t CHSELECT_SOUND_CLICK = 175328;
inline constexpr uint32_t CHSELECT_URL_LINK = 48;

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

// CHSELECT_NOTIFY_PLAY: the character to play and the status it enters the game with.
struct UiChSelectPlay {
    uint8_t characterId[16];
    char16_t name[UI_CH_NAME_CHARS];
    uint32_t summaryBytes;
    uint8_t summary[64];
    uint32_t statusOverride;  // 0..3
};

// What the screen takes from the game-client layer's requests and the preferences, as one
// table of operations; tests install their own.
struct UiChSelectOps {
    void (*play)(const char16_t* name);
    void (*remove)(const char16_t* name);
    void (*cancel)(uint32_t kindId);
    void (*requestPromotionBits)();
    const char16_t* (*getSlotOrder)();
    void (*setSlotOrder)(const char16_t* order);
    int32_t (*getSortOrder)();
    void (*setSortOrder)(int32_t mode);
    // The delete, paid rename and rename dialogs (create parameter: the name); null until
    // their owner provides them.
    FrameProc deleteDialog;
    FrameProc paidRenameDialog;
    FrameProc renameDialog;
};
const UiChSelectOps& UiChSelectGetOps();
// Null restores the program's own.
void UiChSelectSetOps(const UiChSelectOps* ops);

uintptr_t UiChSelectProc(const FrameMsgHdr* hdr, void* data, void* result);
