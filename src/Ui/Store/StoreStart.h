// The store pages' shared pieces: the start page's item lists and the routine that fills
// them, the frame border and hover glow that decorate other frames, the edit filter of the
// store's edit boxes, and the store's click sound.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/Frame/FrApi.h"
#include "Ui/Store/StoreCart.h"

// List modes of a page.
inline constexpr uint32_t STORE_LIST_FULL = 0;
inline constexpr uint32_t STORE_LIST_FEATURED = 1;
inline constexpr int32_t STORE_START_CHILD_LIST = 1;

// The six featured item ids the cart's open flags choose (STORE_ITEM_NONE: an empty slot).
const uint32_t* StoreStartFeatured(const StoreCart* cart);
// Whether the cart offers the item to the start and category pages (the store's own cart
// offers none).
bool StoreCartOffers(const StoreCart* cart, uint32_t itemId);
// The ids a list of the mode shows, in display order (fatal "itemCurrent && itemTerm" for
// another mode).
std::vector<uint32_t> StoreStartListItems(const StoreCart* cart, uint32_t mode);
// Rebuilds the item list (child STORE_START_CHILD_LIST) of a page in the mode.
void StoreStartFillItems(FrameId page, uint32_t mode, FrameProc tileProc);

// Border decoration added with FrameAddClass; the class flag (0 or 1) picks the art.
uintptr_t StoreFrameBorderProc(const FrameMsgHdr* hdr, void* data, void* result);
// Glow round a hovered frame, added with FrameAddClass.
uintptr_t StoreHoverGlowProc(const FrameMsgHdr* hdr, void* data, void* result);
// Added to an edit box: '<' and '>' are never typed (they would open mark-up).
uintptr_t StoreEditFilterProc(const FrameMsgHdr* hdr, void* data, void* result);
void StorePlayClickSound();
// A one-texture material of a whole art file (the caller releases it); null when the art
// cannot be loaded.
HGrMaterial StoreMaterialFromFile(uint32_t fileId);
