// The character card selector, child "Selector" of the selection screen: one card per
// character slot on a card carousel (an empty slot shows the bare frame), each card's
// background chosen by the area of the character's last map.
// Policies: cards keep their positions (a removed character leaves an empty card); a name
// matches the first card that carries it. Portraits need render targets on the device;
// without them the cards keep the frame material.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

struct GcCharacterEntry;
class UiChModel;

enum : uint32_t {
    CHSELECTOR_MSG_ADD_CARD = 84,      // data: UiChSelectPrepare {entry or null, model or null}
    CHSELECTOR_MSG_CLEAR = 85,
    CHSELECTOR_MSG_SELECT = 86,        // data: the name, or null for none
    CHSELECTOR_MSG_GET_SELECTED = 87,  // result word: the current card, -1 none
    CHSELECTOR_MSG_REMOVE = 88,        // data: the name
    CHSELECTOR_MSG_SET_NAME = 89,      // data: UiChSelectRename
};
inline constexpr uint32_t CHSELECTOR_NOTIFY_SELECTED = 8;  // data: UiChSelectorNotify
inline constexpr int32_t CHSELECTOR_CHILD_CAROUSEL = 0;

struct UiChSelectorNotify {
    const char16_t* name;  // null for an empty slot
    uint32_t activated;
    uint32_t index;
};

// Art files of the card backgrounds.
inline constexpr uint32_t CHSELECTOR_ART_DEFAULT = 164404;
inline constexpr uint32_t CHSELECTOR_ART_CARD_FRAME = 164398;
inline constexpr uint32_t CHSELECTOR_ART_STRIP = 200570;
// Portrait render targets, used in turn.
inline constexpr uint32_t CHSELECTOR_PORTRAITS = 8;

uintptr_t UiChSelectorProc(const FrameMsgHdr* hdr, void* data, void* result);
// The background art of a card: by the area of the character's map, or the default when the
// summary does not unpack, the map is beyond the map table or the area beyond the table.
uint32_t UiChSelectorAreaArt(bool summaryValid, uint32_t mapId, uint32_t area);
// The card's background art for an account-list entry.
uint32_t UiChSelectorEntryArt(const GcCharacterEntry& entry);
