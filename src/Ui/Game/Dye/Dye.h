// The dye window: recolours one item with up to four dyes. The player drops the item on a
// character doll that previews it and the dyes on four dye slots; the window mixes their
// colours, shows the item in the mix and explains in one warning line why a mix cannot be
// applied. Applying sends one dye request and closes the window.
// Policies: a colour word is a sequence of 4-bit colour indices, lowest nibble first. A
// mix of more than four colours (mixed dyes put together) cannot be previewed or applied
// and is refused with the mixing warning; colour indices past the colour table are shown as
// no colour. A stack of q dyes fills at most q slots, the newest placement winning. Dyes and
// items that leave the inventory leave the window at once.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

// The floating dialog's procedure; create parameter: a GmViewDyeRequest {first dye, item}
// (either may be 0) or null.
uintptr_t DyeProc(const FrameMsgHdr* hdr, void* data, void* result);
// A dye slot: an item image holding one dye. Create parameter: the dye item as the word.
uintptr_t GmDyeSlotProc(const FrameMsgHdr* hdr, void* data, void* result);
// The preview: a character doll with a backdrop dressed as the player, showing the item to
// dye in the mix.
uintptr_t GmDyePreviewProc(const FrameMsgHdr* hdr, void* data, void* result);

enum : int32_t {
    GMDYE_CHILD_APPLY = 0,
    GMDYE_CHILD_CANCEL = 1,
    GMDYE_CHILD_DYE1 = 2,  // to GMDYE_CHILD_DYE1 + 3
    GMDYE_CHILD_PREVIEW = 6,
    GMDYE_CHILD_WARNING = 8,
};
inline constexpr uint32_t GMDYE_SLOTS = 4;
inline constexpr uint32_t GMDYE_MIX_COLOURS = 4;  // the most colours a mix may have
inline constexpr uint32_t DRAG_TYPE_DYE = 2;      // a dye taken out of a dye slot
inline constexpr uint32_t GMDYE_APPLY_SOUND = 91632;

// Preview messages: frame message 0 clears the item to dye; the mix word as the data.
inline constexpr uint32_t GMDYE_MSG_SET_MIX = 98;
// Dye slot message: empties the slot.
inline constexpr uint32_t GMDYE_SLOT_MSG_CLEAR = 91;
// Notifications to the window: a slot's dye changed (data: the dye or 0); the preview's
// item to dye changed (data: the item or 0).
inline constexpr uint32_t GMDYE_NOTIFY_DYE = 7, GMDYE_NOTIFY_ITEM = 9;

// Warnings (text ids); GMDYE_OK when the mix can be applied.
enum : uint32_t {
    GMDYE_OK = 1,
    GMDYE_WARN_NO_ITEM = 56451,
    GMDYE_WARN_NO_DYE = 56450,
    GMDYE_WARN_CANNOT_MIX = 56400,
    GMDYE_WARN_ONE_COLOUR = 56453,
    GMDYE_WARN_SAME_COLOURS = 56452,
};

// The mix of the dyes' colour words in slot order (0 for empty slots): each word's nibbles
// appended lowest first. colours receives the number of nibbles (it may pass 8, when the
// word keeps only the last eight).
uint32_t GmDyeMix(const uint32_t words[GMDYE_SLOTS], uint32_t* colours);
// Two bits per colour index counting its nibbles in the word (a fourth one wraps to 0), so
// that words of the same colours in any order agree.
uint32_t GmDyeColorHistogram(uint32_t word);
// What the mixing rules say of a mix: the dyes' colour words by slot, whether there is an
// item to dye, and the item's own colour when it carries one (null: none).
uint32_t GmDyeCheckMix(const uint32_t words[GMDYE_SLOTS], bool hasItem, const uint32_t* itemColour);
// The doll's zoom preset for an equipment slot; false for a slot that has none.
bool GmDyeZoomPreset(uint32_t equipSlot, uint32_t* preset);

// What a window shows (for its owner's checks): the mix, the dyes, the item, the warning.
struct GmDyeState {
    uint32_t mix, dyes[GMDYE_SLOTS], item, warning;
};
bool GmDyeGetState(FrameId window, GmDyeState* out);
// The zoom preset a preview last gave its doll (DOLL_VIEWS before any).
uint32_t GmDyePreviewGetPreset(FrameId preview);
