/*
 * Chooses the items a store list shows and builds their tiles, next to small helpers that store
 * frames share. A fill asks the frames for the cart, picks an id table by mode, filters it by
 * range, region and offer, and adds one tile for each id left. The border and glow procs add their
 * art while a frame paints and then pass the message on to the base proc. Nothing here keeps state
 * between calls; the tables are constant.
 */
#include "Ui/Store/StoreStart.h"

#include <iterator>

#include "Base/Os/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/RtlMathRoutines.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTexFile.h"
#include "Base/Rtl/Handle.h"
#include "Ui/UiApi.h"
#include "Ui/UiArt.h"

namespace {

// items must hold six ids: StoreStartListItems walks six from the returned pointer and has no
// length to check.
struct Featured {
    uint32_t flag;
    uint32_t items[6];
};
// Row order is priority. With flags 0x800 and 0x4000 both set, the scan stops at the 0x800 row and
// the 0x4000 list is not used.
constexpr Featured kFeatured[] = {
    {0x800, {87, 49, 50, 51, 52, 53}},  {0x1000, {70, 79, 98, 100, 100, 100}},
    {0x2000, {19, 61, 87, 89, 58, 49}}, {0x4000, {59, 58, 87, 89, 61, 19}},
    {0x10000, {19, 87, 88, 89, 61, 58}},
};
constexpr uint32_t kFeaturedDefault[6] = {61, 58, 49, 87, 89, 19};
constexpr uint32_t kFull[] = {67, 63, 64, 0, 1, 2, 3, 4, 5, 31, 32, 33, 34, 35, 36, 65, 7, 8, 9, 10, 11, 12,
                              66, 14, 16, 17, 18};
static_assert(std::size(kFull) == 27);

constexpr uint32_t FEATURED_STYLES = 0x2300;
constexpr uint32_t FULL_STYLES = 0x6300;

// Our own arts of the decorations.
constexpr uint32_t BORDER_ART[2] = {0x01031374, 0x01031375};
constexpr uint32_t GLOW_ART = 0x01031376;

// The text lives inside the object, so a Path must stay in scope until the call that takes it
// returns.
struct Path {
    explicit Path(uint32_t fileId) { FileMakeIdPath(fileId, text); }
    char16_t text[FILE_ID_PATH_CHARS];
};

// Margins are signed offsets, one for each edge: negative ones on x0 and y0 and positive ones on
// x1 and y1 push the rectangle outwards.
FrameRect Grow(const FrameRect& rect, const Rect2f& margin) {
    Rect2f r = {rect.x0, rect.y0, rect.x1, rect.y1};
    MathRectAdd(&r, r, margin);
    return {r.left, r.top, r.right, r.bottom};
}

}  // namespace

const uint32_t* StoreStartFeatured(const StoreCart* cart) {
    for (const Featured& f : kFeatured)
        if (StoreCartTestFlags(cart, f.flag))
            return f.items;
    return kFeaturedDefault;
}

// The range test comes before the callback, so m_offers is asked only about ids below STORE_ITEMS.
// A null cart, or one without the callback, offers nothing.
bool StoreCartOffers(const StoreCart* cart, uint32_t itemId) {
    return cart && cart->m_offers && itemId < STORE_ITEMS && cart->m_offers(itemId);
}

std::vector<uint32_t> StoreStartListItems(const StoreCart* cart, uint32_t mode) {
    const uint32_t* item = nullptr;
    const uint32_t* term = nullptr;
    if (mode == STORE_LIST_FEATURED) {
        item = StoreStartFeatured(cart);
        term = item + 6;
    } else if (mode == STORE_LIST_FULL) {
        item = kFull;
        term = kFull + std::size(kFull);
    }
    ASSERTMSG(item && term, "itemCurrent && itemTerm");
    const uint32_t region = StorePlayerRegion();
    std::vector<uint32_t> ids;
    for (; item != term; ++item) {
        // Has to precede StoreItemGet, so that table slots outside the item range are dropped
        // before a lookup.
        if (*item >= STORE_ITEMS)
            continue;
        const uint32_t itemRegion = StoreItemRegion(StoreItemGet(*item));
        // An item of region 0 passes for players of any region; other items need the player's own.
        if (itemRegion != region && itemRegion != 0)
            continue;
        if (!StoreCartOffers(cart, *item))
            continue;
        ids.push_back(*item);
    }
    return ids;
}

void StoreStartFillItems(FrameId page, uint32_t mode, FrameProc tileProc) {
    StoreCart* cart = nullptr;
    FrameBroadcast(STORE_MSG_GET_CART, nullptr, &cart);
    const FrameId list = FrameGetChild(page, STORE_START_CHILD_LIST);
    // Sent before the cart test, so it reaches the list even when no frame answers the cart
    // broadcast.
    if (list)
        CtlSendMsg84(list);
    if (!cart || !list)
        return;
    const uint32_t styles = mode == STORE_LIST_FEATURED ? FEATURED_STYLES : FULL_STYLES;
    // The id serves twice: as the tile's code in the list and, cast to a pointer, as its create
    // parameter. The tile must read it as a number and not follow it.
    for (uint32_t id : StoreStartListItems(cart, mode))
        CtlFrameListAddItem(list, styles, static_cast<int32_t>(id), tileProc,
                            reinterpret_cast<void*>(static_cast<uintptr_t>(id)));
}

uintptr_t StoreFrameBorderProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_GET_INSETS:
            if (auto* insets = static_cast<float*>(result))
                insets[0] = insets[1] = insets[2] = insets[3] = 5;
            return 0;
        case FRAME_MSG_PAINT: {
            const auto& paint = *static_cast<const FramePaintMsg*>(data);
            // Both low layer bits must be set, or no border is added. An inner rectangle of 0, 0,
            // 100, 50 gives a border from -13, -16 to 111, 76.
            if ((paint.layerMask & 3) == 3) {
                const Path art(BORDER_ART[hdr->classFlags ? 1 : 0]);
                FrameAddContentNineGridThirds(hdr->frameId, Grow(paint.inner, {-13, -16, 11, 26}), art.text,
                                              {128, 128}, 7, 0, 1, nullptr);
            }
            break;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t StoreHoverGlowProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_PAINT: {
            const auto& paint = *static_cast<const FramePaintMsg*>(data);
            if ((paint.layerMask & 0x20) && FrameIsHovered(hdr->frameId)) {
                const Path art(GLOW_ART);
                FrameAddContentNineGridThirds(hdr->frameId, Grow(paint.inner, {-4, -4, 4, 4}), art.text, {32, 32},
                                              14, 26, 5, nullptr);
            }
            break;
        }
        // Invalidates the same layer bit the paint case tests, so the glow is added or dropped
        // when the hover state changes.
        case FRAME_MSG_HOVER_CHANGED: FrameInvalidateLayers(hdr->frameId, 0x20); break;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t StoreEditFilterProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CHAR && data) {
        const char16_t c = static_cast<const FrameCharMsg*>(data)->character;
        // Returning here keeps the character from the base proc, so the edit box does not receive
        // it.
        if (c == u'<' || c == u'>')
            return 0;
    }
    return FrameCallBaseProc(hdr, data, result);
}

void StorePlayClickSound() {
    UiPlaySound(UiArtName(UI_SOUND_CLICK).path, false);
}

HGrMaterial StoreMaterialFromFile(uint32_t fileId) {
    constexpr uint32_t TEXTURE_FLAGS = 48, STAGE_OP = 7, STAGE_FLAGS = 18, MATERIAL_FLAGS = 0x20003E0;
    const Path art(fileId);
    HGrTexture texture = GrTextureCreateFromFile(art.text, TEXTURE_FLAGS);
    if (!texture)
        return nullptr;
    const uint32_t op = STAGE_OP, flags = STAGE_FLAGS;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, MATERIAL_FLAGS, 0);
    // Gives up this routine's own texture handle whether or not the material was made; otherwise
    // each call would leak one.
    HandleClose(texture);
    return material;
}
