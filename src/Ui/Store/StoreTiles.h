// The store's category page and the tiles it and the start page show: an item tile (the
// item's picture and tile text; a click opens the item in its category), the category
// header that fades the category's title, and the promotion banner tiles with their texts,
// side art and link button.
// Policies:
// - The category page slides its list out and back in on every category change and refills
//   it while it is out; cart changes refill it in place, keeping the scroll position.
// - Tiles are ordered by a fixed key per item; the frame list decides between equal keys.
// - A tile of style STORE_TILE_STYLE_PLAIN never shows the selection mark.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

enum : uint32_t {
    STORE_ITEM_MSG_GET_ID = 84,         // to a tile; returns the item id
    STORE_ITEM_MSG_SET_SELECTED = 85,   // to a tile; data: the item whose details are open
    STORE_HEADER_MSG_SET_CATEGORY = 84, // to the category header; data: the category (2 none)
};
enum : int32_t {
    STORE_CATEGORY_CHILD_VIEW = 0,
    STORE_HEADER_CHILD_TITLE = 0,
    STORE_HEADER_CHILD_ICON = 1,
    STORE_TILE_CHILD_PICTURE = 0,
    STORE_TILE_CHILD_TEXT = 1,
    STORE_TILE_CHILD_MARK = 2,
    STORE_TILE_CHILD_BULLET = 3,
    STORE_BANNER_CHILD_ART = 0,
    STORE_BANNER_CHILD_LINK = 1,
    STORE_BANNER_CHILD_LEFT = 2,
    STORE_BANNER_CHILD_RIGHT = 3,
    STORE_BANNER_CHILD_TITLE = 4,
    STORE_BANNER_CHILD_SUBTITLE = 5,
};
inline constexpr uint32_t STORE_TILE_STYLE_PLAIN = 0x2000;  // no bullet, no mark, text below
inline constexpr uint32_t STORE_TILE_STYLE_LARGE = 0x4000;  // a 200-unit picture
inline constexpr uint32_t STORE_CATEGORY_NONE = 2;
inline constexpr float STORE_CATEGORY_SLIDE_SECONDS = 0.125f;
// The bullet art of the header and the tiles.
inline constexpr uint32_t STORE_BULLET_ART = 0x0103136E;
inline constexpr uint32_t STORE_BANNERS = 21;
inline constexpr uint32_t STORE_BANNER_NOTIFY_CLICK = 7;  // data: the banner id

// A 16 x 16 image child showing the store's bullet.
FrameId StoreBulletCreate(FrameId parent, int32_t code);
// The sort key of an item id (below 100).
uint32_t StoreTileSortKey(uint32_t itemId);
// The frame list's sort handler: whether tile a goes after tile b.
bool StoreTileSortAfter(FrameId a, FrameId b);
// The part of the 256 x 256 picture file a tile of the item shows.
Coord2f StoreTilePictureSize(uint32_t itemId);

struct StoreBannerTexts {
    uint32_t title;     // 0: none
    uint32_t subtitle;  // 0: none
    uint32_t subtitleStyle;
    uint32_t subtitleColor;
};
StoreBannerTexts StoreBannerGetTexts(uint32_t bannerId);
// Text width g, gap e from the right edge and the subtitle's baseline fraction f of a
// banner whose picture is width units wide.
struct StoreBannerPlacement {
    float g, e, f;
};
StoreBannerPlacement StoreBannerGetPlacement(uint32_t bannerId, float width);
// The banner's picture file (0: none).
uint32_t StoreBannerArt(uint32_t bannerId);

uintptr_t StoreCategoryPageProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t StoreCategoryHeaderProc(const FrameMsgHdr* hdr, void* data, void* result);
// Create parameter: the item id.
uintptr_t StoreItemTileProc(const FrameMsgHdr* hdr, void* data, void* result);
// Create parameter: the banner id.
uintptr_t StoreBannerTileProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t StoreBannerLinkProc(const FrameMsgHdr* hdr, void* data, void* result);
