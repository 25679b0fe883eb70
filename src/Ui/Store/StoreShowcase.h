// The store's shopping pages around the item details: the showcase (the category's item
// list sliding in from the left, two details pages taking turns to slide in from the right,
// and the tile that flies an added item to the cart), the category tabs, the promotion
// poster with its highlighted lines, and the banner buttons the tabs are made of.
// Policies:
// - Pages swap only when a different item is shown; showing the same item again does nothing.
// - The showcase asks the store where the cart panel is at each add, so the flying tile ends
//   over the panel wherever it is laid out.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

enum : int32_t {
    STORE_SHOWCASE_CHILD_LIST = 0,
    STORE_SHOWCASE_CHILD_PAGE1 = 1,
    STORE_SHOWCASE_CHILD_PAGE2 = 2,
    STORE_SHOWCASE_CHILD_FLY = 3,
    STORE_PROMO_CHILD_PICTURE = 0,
    STORE_PROMO_CHILD_ICON1 = 1,
    STORE_PROMO_CHILD_LINE0 = 5,
    STORE_PROMO_LINES = 12,
};
inline constexpr uint32_t STORE_SHOWCASE_NONE = 0xFFFFFFFF;
inline constexpr float STORE_SHOWCASE_PAGE_SECONDS = 0.25f;

// Banner button messages.
enum : uint32_t {
    STORE_BANNER_MSG_CLICK = 84,
    STORE_BANNER_MSG_SET_PULSE = 85,     // data: non-zero starts the glow
    STORE_BANNER_MSG_SET_SELECTED = 86,  // data: the flag
};

// Create parameter of the flying tile.
struct StoreFlyRecord {
    uint32_t fileId;
    Coord2f startPos, startSize, endPos;
    uint32_t unused;
    float endSize;
};

// The showcase's offers of a category (0 or 1), in order; count into *count.
const uint32_t* StoreShowcaseOffers(uint32_t category, uint32_t* count);
// The category a tab shows.
uint32_t StoreTabCategory(uint32_t tab);
// The text of a promotion line (0..11) in a currency (0..3).
uint32_t StorePromoLineText(uint32_t line, uint32_t currency);
// The image list (0..4) a banner button's styles choose.
uint32_t StoreBannerButtonList(uint32_t styles);

// Where the flying tile is after the smooth step reached v.
void StoreFlyTilePlace(const StoreFlyRecord& record, float v, Coord2f* position, Coord2f* size);

uintptr_t StoreShowcaseProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t StoreCategoryTabsProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t StorePromoProc(const FrameMsgHdr* hdr, void* data, void* result);
// Added to a promotion line: a mirrored highlight behind it.
uintptr_t StoreLineHighlightProc(const FrameMsgHdr* hdr, void* data, void* result);
// Create parameter: a StoreFlyRecord.
uintptr_t StoreFlyTileProc(const FrameMsgHdr* hdr, void* data, void* result);
// Create parameter: the coded text of its label.
uintptr_t StoreBannerButtonProc(const FrameMsgHdr* hdr, void* data, void* result);
