/*
 * Builds the store's category page with its sliding list of item tiles, and the tiles, header and
 * banners it is made of. Each frame class here is a CUiCtlInstance behind a message procedure at
 * the end of the code; the procedure answers the store's own messages and passes the rest to the
 * class's On... methods. A category change only starts a slide, and the per-frame prepare step
 * refills the list once the slide has reached its far end. Tiles are destroyed and rebuilt by a
 * refill, so the page itself remembers which item is selected and tells the new tiles. Item and
 * banner ids travel either as the message value itself or behind a pointer, and each procedure
 * must read the form its message uses.
 */
#include "Ui/Store/StoreTiles.h"

#include <algorithm>
#include <iterator>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/UiCtlAnimSelection.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Services/UiConstRows.h"
#include "Ui/Store/StoreCart.h"
#include "Ui/Store/StoreCatalog.h"
#include "Ui/Store/StoreStart.h"

namespace {

// A mission-client update: the offers may have changed.
constexpr uint32_t STORE_TILES_UI_MSG_MISSION_UPDATE = FRAME_UI_MSG + 0x06;

// Indexed by item id; a lower key comes earlier in the list. Item 18 has key 0 and goes before
// item 0 with key 2, while items 8 and 19 share key 10 and leave their order to the frame list. A
// new item needs its key at its own index, or the keys of the items after it shift.
constexpr uint8_t kSortKeys[STORE_ITEMS] = {
    2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 0,  10, 99, 99, 99, 99, 99,
    99, 99, 38, 39, 40, 41, 2,  3,  4,  5,  6,  7,  50, 50, 50, 50, 50, 50, 48, 49, 50, 51, 52, 53, 54,
    55, 56, 57, 58, 59, 60, 29, 50, 20, 21, 22, 11, 61, 1,  2,  3,  4,  1,  30, 31, 0,  36, 37, 0,  45,
    46, 0,  32, 33, 0,  40, 41, 42, 0,  43, 44, 0,  23, 24, 25, 38, 39, 0,  47, 48, 0,  34, 35, 0,  0,
};
static_assert(std::size(kSortKeys) == STORE_ITEMS);

// Text ids indexed by category, so an index must stay below STORE_CATEGORY_NONE (2); SetCategory
// returns early for anything else.
constexpr uint32_t kCategoryTitles[2] = {32943, 32944};
constexpr uint32_t ORANGE = 0xFFFFB900, WHITE = 0xFFFFFFFF;

// Our own banner pictures: one file per banner id (banner 3 has none), the side art and the
// link button's two faces.
constexpr uint32_t BANNER_ART_FIRST = 0x01031380;
constexpr uint32_t BANNER_SIDE_ART = 0x0103137A;
constexpr uint32_t LINK_ART = 0x0103137B;
constexpr uint32_t LINK_HOVER_ART = 0x0103137C;

// Asks for the cart by broadcast: a receiver writes it through the result pointer. With no answer
// the pointer stays null, which Refresh checks for.
StoreCart* Cart() {
    StoreCart* cart = nullptr;
    FrameBroadcast(STORE_MSG_GET_CART, nullptr, &cart);
    return cart;
}

// For messages whose data points at a 32-bit value. Null data gives 0xFFFFFFFF, which is no item
// id.
uint32_t Word(const void* data) {
    return data ? *static_cast<const uint32_t*>(data) : 0xFFFFFFFF;
}

// For create messages: data points at a pointer-sized slot whose bits are the id itself, not an
// address to follow. Null data gives id 0.
uint32_t Param(const void* data) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data ? *static_cast<void* const*>(data) : nullptr));
}

// A missing child measures as {0, 0}, so layout sums work without testing for it. A 0 in within
// stands for a side with no limit, the way the OnMeasure methods here read a size that is not
// positive.
Coord2f Measured(FrameId frameId, Coord2f within = {0, 0}) {
    Coord2f size{};
    if (frameId)
        FrameMeasure(&size, frameId, within);
    return size;
}

Coord2f SizeOf(FrameId frameId) {
    Coord2f size{};
    FrameGetPlacement(frameId, nullptr, &size, nullptr, nullptr);
    return size;
}

// Leaves the image as it is when the file yields no material. The handle opened here is closed
// here once the image has been given it, so callers have nothing to release.
void SetImage(FrameId image, uint32_t fileId, Coord2f dims, Coord2f texSize) {
    if (HGrMaterial material = StoreMaterialFromFile(fileId)) {
        CtlImgSetImage(image, material, dims, texSize, {0, 0});
        HandleClose(material);
    }
}

// ---- Category page ---------------------------------------------------------------------

class CCategoryPage : public CUiCtlInstance {
public:
    // View and list are looked up by child code on each use instead of being cached; List gives 0
    // while there is no view, and its callers test for that.
    FrameId View() const { return FrameGetChild(m_frameId, STORE_CATEGORY_CHILD_VIEW); }
    FrameId List() const { return View() ? CtlViewGetPage(View()) : 0; }
    void SetHeader(uint32_t category) {
        if (const FrameId header = View() ? CtlViewGetHeader(View()) : 0)
            FrameSendMsg(header, STORE_HEADER_MSG_SET_CATEGORY, reinterpret_cast<void*>(uintptr_t{category}),
                         nullptr);
    }

    void OnCreate(void*) override {
        // The descriptor lives on the stack, so its address is good only until this method
        // returns; the view has to take what it needs while it is being created.
        const CtlViewPageDesc page{0, CtlFrameListProc, nullptr};
        const FrameId view = FrameCreate(m_frameId, 0x20300, STORE_CATEGORY_CHILD_VIEW, UiCtlViewProc,
                                         const_cast<CtlViewPageDesc*>(&page), nullptr);
        CtlViewSetHeader(view, 0, StoreCategoryHeaderProc, nullptr);
        // Installed while the list is still empty; the tiles arrive later, through Refresh.
        FrameSendMsg(CtlViewGetPage(view), CTL_FRAMELIST_MSG_SET_SORT_HANDLER,
                     reinterpret_cast<void*>(&StoreTileSortAfter), nullptr);
        // The page receives these broadcasts only because it registers for them. A new case for a
        // broadcast in StoreCategoryPageProc needs its message added here too.
        for (uint32_t msg : {static_cast<uint32_t>(FRAME_MSG_PREPARE), STORE_TILES_UI_MSG_MISSION_UPDATE,
                             static_cast<uint32_t>(STORE_MSG_ADD_TO_CART),
                             static_cast<uint32_t>(STORE_MSG_CATEGORY_CHANGED),
                             static_cast<uint32_t>(STORE_MSG_ITEM_SHOW_DETAILS),
                             static_cast<uint32_t>(STORE_MSG_REMOVE_TO_CART),
                             static_cast<uint32_t>(STORE_MSG_UPDATE_TO_CART),
                             static_cast<uint32_t>(STORE_MSG_ITEMS_REMAPPED)})
            FrameRegisterBroadcast(m_frameId, msg);
    }

    // Rebuilds the list from the constant rows of the category, keeping the items the cart offers.
    // Without a category or a list it returns before touching anything.
    void Refresh() {
        if (m_category >= STORE_CATEGORY_NONE)
            return;
        const FrameId list = List();
        if (!list)
            return;
        CtlSendMsg84(list);
        // A refill starts at the top; RefreshInPlace has to put the old position back afterwards.
        CtlViewSetScrollPosV(View(), 0);
        const StoreCart* cart = Cart();
        const ConstStoreCategory* category = UiConstRowsGet()->storeCategory(m_category);
        if (cart && category && category->first) {
            // last points at the final record, not one past it, hence <=. A category with a null
            // first has no records and is skipped by the test above.
            for (const ConstStoreRec* const* it = category->first; it <= category->last; ++it) {
                const uint32_t id = StoreItemId(*it);
                // The item id is used twice: as the tile's child code, by which OnFramePrepare
                // finds the tile again, and as the create parameter that CItemTile::OnCreate reads
                // with Param.
                if (StoreCartOffers(cart, id))
                    CtlFrameListAddItem(list, 0, static_cast<int32_t>(id), StoreItemTileProc,
                                        reinterpret_cast<void*>(uintptr_t{id}));
            }
        }
        SetHeader(m_category);
    }

    // Refill for cart, mission and remapping messages, without a slide. The scroll position must
    // be read before Refresh, which sets it to 0.
    void RefreshInPlace() {
        CtlScrollData scroll{};
        if (View())
            CtlViewGetScrollV(View(), &scroll);
        Refresh();
        if (View())
            CtlViewSetScrollPosV(View(), scroll.position);
    }

    // Records the new category and sends the list out, leaving the old tiles in place until
    // OnFramePrepare sees the slide end. A repeat of the current category does nothing. If another
    // change comes while the list is already on its way out, only m_category changes, so the last
    // category wins and the slide and the title's fade are not restarted.
    void OnCategoryChanged(uint32_t category) {
        if (category == m_category)
            return;
        m_category = category;
        if (m_slide.target != 0) {
            m_slide.target = 0;
            SetHeader(STORE_CATEGORY_NONE);
        }
    }

    // Advances the slide by the elapsed time passed in data. At the far end it turns the target
    // back to 1 and refills the list, so the change of tiles happens out of place. The state
    // starts with target and value 0, so the first prepare already takes this branch.
    void OnFramePrepare(void* data) override {
        MathSmoothDamp(&m_slide, data ? *static_cast<const float*>(data) : 0.0f);
        // The damped value closes in on 0 gradually, so a small threshold ends the outward slide
        // instead of a test for exactly 0.
        if (m_slide.target == 0 && m_slide.value < 0.01f) {
            m_slide.target = 1;
            Refresh();
            if (const FrameId list = List()) {
                // The new tiles did not exist when the selection was broadcast, so each one is
                // told now. Child codes are item ids, and those the category lacks find no frame.
                // An m_item of 0xFFFFFFFF matches no tile and marks nothing.
                for (int32_t code = 0; code < static_cast<int32_t>(STORE_ITEMS); ++code)
                    if (const FrameId tile = FrameGetChild(list, code))
                        FrameSendMsg(tile, STORE_ITEM_MSG_SET_SELECTED, &m_item, nullptr);
            }
        }
        // The view is placed again on each prepare because its offset follows m_slide.value;
        // OnLayout alone would leave it standing still between layouts.
        FrameRect inner{};
        FrameGetInnerRect(m_frameId, &inner);
        Place({inner.x1 - inner.x0, inner.y1 - inner.y0});
    }

    // The list lies a root height below its place when the slide is 0.
    void Place(Coord2f size) {
        if (const FrameId view = View()) {
            const float rootHeight = SizeOf(FRAME_ID_ROOT).y;
            // The offset runs from minus the root height at value 0 up to 0 at value 1: with a
            // root height of 800, a value of 0.25 gives 200 - 800 = -600.
            FrameSetRect(view, {10, rootHeight * m_slide.value - rootHeight}, size);
        }
    }

    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        Place({layout.width, layout.height});
    }

    // Target 1 means in place and 0 means out; OnCategoryChanged sets 0 and OnFramePrepare sets 1.
    MathSmoothState m_slide{STORE_CATEGORY_SLIDE_SECONDS, 0, 0, 0};
    // Changes as soon as the message arrives, so during an outward slide it is already ahead of
    // the tiles on show.
    uint32_t m_category = STORE_CATEGORY_NONE;
    // The item whose details were last opened, kept on the page because a refill makes new tiles
    // that know nothing of it.
    uint32_t m_item = 0xFFFFFFFF;
};

// ---- Category header -------------------------------------------------------------------

class CCategoryHeader : public CUiCtlInstance {
public:
    // The title starts fully transparent and without text; SetCategory supplies both when the
    // first category is shown.
    void OnCreate(void*) override {
        StoreBulletCreate(m_frameId, STORE_HEADER_CHILD_ICON);
        const FrameId title = FrameCreate(m_frameId, 0x300, STORE_HEADER_CHILD_TITLE, CtlTextProc, nullptr, nullptr);
        FrameSetTextStyle(title, 8);
        FrameFadeOpacity(title, 0, 0, 0, 4);
    }

    // Fades out for no category and in for a real one. When fading out the text is left alone, so
    // the old title stays readable until it is gone; the new text is set only with the fade in.
    void SetCategory(uint32_t category) {
        const FrameId title = FrameGetChild(m_frameId, STORE_HEADER_CHILD_TITLE);
        if (category >= STORE_CATEGORY_NONE) {
            FrameFadeOpacity(title, 1, 0, STORE_CATEGORY_SLIDE_SECONDS, 0);
            return;
        }
        FrameFadeOpacity(title, 0, 1, STORE_CATEGORY_SLIDE_SECONDS, 0);
        CtlTextSetCodedText(title, TextEncodeId(kCategoryTitles[category]));
    }

    // One routine for both passes, so measuring and placing cannot drift apart: with occupied it
    // adds up the space needed, without it the children are really placed. margins carries over
    // from step to step, so the icon gets what the title has left.
    void Arrange(FrameRect margins, Coord2f* occupied) {
        const float h = FrameGetFontHeight(m_frameId) / 2;
        auto step = [&](float amount, uint32_t edges, int32_t code, uint32_t flags) {
            if (occupied)
                FrameMarginsReserve(amount, edges, &margins, occupied);
            else
                FrameMarginsShrink(amount, edges, &margins);
            const FrameId child = FrameGetChild(m_frameId, code);
            if (!child)
                return;
            if (occupied)
                FrameMeasureInMargins(child, flags, &margins, occupied, nullptr);
            else
                FramePlaceInMargins(child, flags, &margins, nullptr);
        };
        step(h, FRAME_MARGINS_LEFT, STORE_HEADER_CHILD_TITLE, 0x114);
        step(h, FRAME_MARGINS_RIGHT, STORE_HEADER_CHILD_ICON, 0x130);
    }
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        Arrange({0, 0, layout.width, layout.height}, nullptr);
    }
    void OnMeasure(void* data) override {
        const auto& m = *static_cast<const FrameMeasureMsg*>(data);
        Coord2f occupied{};
        // An open height is replaced by a very large one, so the margins do not run out while
        // measuring.
        Arrange({0, 0, m.width, m.height > 0 ? m.height : 1e6f}, &occupied);
        if (m.size)
            *m.size = occupied;
    }
};

// ---- Item tile -------------------------------------------------------------------------

class CItemTile : public CUiCtlInstance {
public:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    bool Plain() const { return FrameTestStyles(m_frameId, STORE_TILE_STYLE_PLAIN) != 0; }
    const ConstStoreRec* Item() const { return StoreItemGet(m_item); }

    void OnCreate(void* data) override {
        // An id out of range becomes item 0, so m_item can be used for item lookups and the sort
        // key from here on without another check.
        m_item = Param(data);
        if (m_item >= STORE_ITEMS)
            m_item = 0;
        const FrameId text = FrameCreate(m_frameId, 0x4300, STORE_TILE_CHILD_TEXT, CtlTextProc,
                                         const_cast<char16_t*>(TextEncodeId(StoreItemTileText(Item()))), nullptr);
        FrameSetTextStyle(text, 1);
        if (!Plain())
            StoreBulletCreate(m_frameId, STORE_TILE_CHILD_BULLET);
        const FrameId picture = FrameCreate(m_frameId, 0x300, STORE_TILE_CHILD_PICTURE, CtlImgProc, nullptr, u"ImgItem");
        FrameAddClass(picture, StoreHoverGlowProc, 0);
        FrameSetMouseFlags(picture, 0x10, 0);
        // If the request reports the file as ready, the picture is shown at once. Otherwise it
        // stays empty until STORE_MSG_FILE_LOADED names the same file and StoreItemTileProc calls
        // ShowPicture.
        const uint32_t file = StoreItemFileId(Item(), 0);
        if (file && StoreFileRequestAndClose(file))
            ShowPicture();
        FrameRegisterBroadcast(m_frameId, STORE_MSG_FILE_LOADED);
        FrameRegisterBroadcast(m_frameId, STORE_MSG_ITEM_SHOW_DETAILS);
        FrameSetMouseFlags(m_frameId, 1, 0);
    }

    // Shows one corner part of the file at its own scale: a size of {185, 256} takes 185 / 256 =
    // 0.7227 of the texture's width and its full height.
    void ShowPicture() {
        const Coord2f size = StoreTilePictureSize(m_item);
        SetImage(Child(STORE_TILE_CHILD_PICTURE), StoreItemFileId(Item(), 0), size, {size.x / 256, size.y / 256});
    }

    // Called for each selection message, whether or not it concerns this tile. Creating the mark
    // only when it is missing and destroying it only when present makes repeated messages
    // harmless.
    void Select(uint32_t item) {
        if (Plain())
            return;
        const FrameId mark = Child(STORE_TILE_CHILD_MARK);
        if (item == m_item) {
            if (!mark) {
                const FrameId made =
                    FrameCreate(m_frameId, 0x1380, STORE_TILE_CHILD_MARK, UiCtlAnimSelectionProc, nullptr, nullptr);
                FrameSetDepth(made, 1);
            }
        } else if (mark) {
            FrameDestroy(mark);
        }
        FrameInvalidate(m_frameId);
    }

    // Announces the category first and the item second. The page keeps the item and marks its tile
    // again after the slide, if the category change causes one. Both messages point at locals, so
    // receivers must copy the value during the call, as Word does.
    void OnMouseDown(void* data) override {
        if (!data || static_cast<const FrameMouseMsg*>(data)->button != 0)
            return;
        uint32_t category = StoreItemCategory(Item());
        uint32_t item = m_item;
        FrameBroadcast(STORE_MSG_SET_CATEGORY, &category, nullptr);
        FrameBroadcast(STORE_MSG_ITEM_SHOW_DETAILS, &item, nullptr);
        StorePlayClickSound();
    }

    // Shared by OnLayout and OnMeasure, which must agree on the picture's height.
    float PictureSide() const { return FrameTestStyles(m_frameId, STORE_TILE_STYLE_LARGE) ? 200.0f : 128.0f; }

    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        if (layout.width <= 0 || layout.height <= 0)
            return;
        // Half a line of the frame's font is the unit for all gaps in the tile; OnMeasure uses the
        // same.
        const float h = FrameGetFontHeight(m_frameId) / 2;
        FrameRect margins{0, 0, layout.width, layout.height};
        // The order of the calls below is the layout: each placement works within the margins the
        // earlier ones have left, so moving one moves the children after it.
        FrameMarginsShrink(h, FRAME_MARGINS_LEFT | FRAME_MARGINS_RIGHT | FRAME_MARGINS_TOP, &margins);
        FrameMarginsParams side{FrameMarginsParams::INPUT_FIXED_HEIGHT, 0, PictureSide(), 0, 0, 0, 0};
        if (Plain()) {
            FramePlaceInMargins(Child(STORE_TILE_CHILD_PICTURE), 0x112, &margins, &side);
            FrameMarginsShrink(h, FRAME_MARGINS_TOP, &margins);
            FramePlaceInMargins(Child(STORE_TILE_CHILD_TEXT), 0x12, &margins, nullptr);
        } else {
            FramePlaceInMargins(Child(STORE_TILE_CHILD_BULLET), 0x121, &margins, nullptr);
            FrameMarginsShrink(h, FRAME_MARGINS_LEFT | FRAME_MARGINS_TOP, &margins);
            FramePlaceInMargins(Child(STORE_TILE_CHILD_PICTURE), 0x94, &margins, &side);
            FrameMarginsShrink(h, FRAME_MARGINS_LEFT, &margins);
            FramePlaceInMargins(Child(STORE_TILE_CHILD_TEXT), 6, &margins, nullptr);
        }
        // The mark covers the whole tile, not just the margins; this is the one place where it
        // gets its rectangle.
        if (const FrameId mark = Child(STORE_TILE_CHILD_MARK))
            FrameSetRect(mark, {0, 0}, {layout.width, layout.height});
    }

    void OnMeasure(void* data) override {
        const auto& m = *static_cast<const FrameMeasureMsg*>(data);
        const float h = FrameGetFontHeight(m_frameId) / 2;
        const float side = PictureSide();
        if (!m.size)
            return;
        // Three gaps in height (top, between picture and text, bottom) and two in width. With a
        // half line of 8, a 128 x 128 picture and a 100 x 20 text, the tile is 128 + 16 = 144 wide
        // and 20 + 128 + 24 = 172 high.
        if (Plain()) {
            const Coord2f picture = Measured(Child(STORE_TILE_CHILD_PICTURE), {0, side});
            const Coord2f text = Measured(Child(STORE_TILE_CHILD_TEXT), {m.width, 0});
            *m.size = {std::max(picture.x, text.x) + 2 * h, text.y + picture.y + 3 * h};
            return;
        }
        FrameRect margins{0, 0, m.width > 0 ? m.width : 1e6f, m.height > 0 ? m.height : 1e6f};
        Coord2f occupied{};
        FrameMarginsReserve(h, FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_RIGHT, &margins, &occupied);
        FrameMeasureInMargins(Child(STORE_TILE_CHILD_BULLET), 0x130, &margins, &occupied, nullptr);
        FrameMarginsParams fixed{FrameMarginsParams::INPUT_FIXED_HEIGHT, 0, side, 0, 0, 0, 0};
        // The totals are built in a chain: picture starts from the bullet's total and text from
        // the picture's. The larger of the last two is taken on each axis, so a short text cannot
        // make the tile smaller than its picture.
        Coord2f picture = occupied;
        FrameMeasureInMargins(Child(STORE_TILE_CHILD_PICTURE), 0x94, &margins, &picture, &fixed);
        Coord2f text = picture;
        FrameMarginsReserve(h, FRAME_MARGINS_LEFT, &margins, &text);
        FrameMeasureInMargins(Child(STORE_TILE_CHILD_TEXT), 6, &margins, &text, nullptr);
        *m.size = {std::max(picture.x, text.x), std::max(picture.y, text.y)};
    }

    uint32_t m_item = 0;
};

// ---- Banner tile -----------------------------------------------------------------------

class CBannerTile : public CUiCtlInstance {
public:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    // Clears all mouse flags of the image, so that a press on the art goes to the banner, which
    // handles the click.
    FrameId Image(int32_t code, int32_t depth) {
        const FrameId image = FrameCreate(m_frameId, 0x300, code, CtlImgProc, nullptr, nullptr);
        FrameSetMouseFlags(image, 0, 0xFFFFFFFF);
        if (depth)
            FrameSetDepth(image, depth);
        return image;
    }
    // A textId of 0 still creates the child, just without text, so OnLayout can measure and place
    // both texts for any banner.
    FrameId Text(int32_t code, uint32_t textId, uint32_t style, uint32_t color) {
        const FrameId text = FrameCreate(m_frameId, 0x4300, code, CtlTextProc,
                                         textId ? const_cast<char16_t*>(TextEncodeId(textId)) : nullptr, nullptr);
        FrameSetDepth(text, 1);
        FrameSetMouseFlags(text, 0, 0xFFFFFFFF);
        if (style)
            FrameSetTextStyle(text, style);
        FrameSendMsg(text, CTL_TEXT_MSG_SET_COLOR, &color, nullptr);
        CtlSendMsg89Arg(text, 0x10);
        return text;
    }

    void OnCreate(void* data) override {
        m_banner = Param(data);
        // The side pieces lie one depth behind the art and the texts one in front of it.
        SetImage(Image(STORE_BANNER_CHILD_ART, 0), StoreBannerArt(m_banner), {1024, 256}, {1, 1});
        SetImage(Image(STORE_BANNER_CHILD_LEFT, -1), BANNER_SIDE_ART, {64, 64}, {1, 1});
        SetImage(Image(STORE_BANNER_CHILD_RIGHT, -1), BANNER_SIDE_ART, {64, 64}, {1, 1});
        const StoreBannerTexts texts = StoreBannerGetTexts(m_banner);
        Text(STORE_BANNER_CHILD_TITLE, texts.title, 0, WHITE);
        Text(STORE_BANNER_CHILD_SUBTITLE, texts.subtitle, texts.subtitleStyle, texts.subtitleColor);
        if (m_banner == 2 || m_banner == 3 || m_banner > STORE_BANNERS) {
            const FrameId link = FrameCreate(m_frameId, 0x300, STORE_BANNER_CHILD_LINK, StoreBannerLinkProc, nullptr,
                                             nullptr);
            FrameSetDepth(link, 1);
            // The link gives up mouse flag 1, the one the banner sets on itself below. It has no
            // press handler of its own: the banner's OnMouseDown reports the click.
            FrameSetMouseFlags(link, 0, 1);
        }
        FrameSetMouseFlags(m_frameId, 1, 0);
    }

    void OnMouseDown(void* data) override {
        if (!data || static_cast<const FrameMouseMsg*>(data)->button != 0)
            return;
        // The id is sent as the value of the data pointer, not behind it, so a parent must not
        // dereference it.
        FrameNotifyParent(m_frameId, STORE_BANNER_NOTIFY_CLICK, reinterpret_cast<void*>(uintptr_t{m_banner}), nullptr);
        StorePlayClickSound();
    }

    // Centres the art and fills the strip on either side with the side pieces. For a width of 1200
    // and art 1000 wide, s is 100 and the right piece starts at 1100. Text positions are fractions
    // of the art, offset by s, so they stay on the same spot of the picture at any width.
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        const Coord2f art = Measured(Child(STORE_BANNER_CHILD_ART), {layout.width, 0});
        const float s = (layout.width - art.x) / 2;
        FrameSetRect(Child(STORE_BANNER_CHILD_ART), {s, 0}, art);
        FrameSetRect(Child(STORE_BANNER_CHILD_LEFT), {0, 0}, {s, art.y});
        FrameSetRect(Child(STORE_BANNER_CHILD_RIGHT), {s + art.x, 0}, {s, art.y});
        if (m_banner == 0)
            return;
        const StoreBannerPlacement p = StoreBannerGetPlacement(m_banner, art.x);
        const float line = FrameGetFontHeight(m_frameId);
        // The text column ends p.e before the art's right edge. Banner 2 with art 1000 wide and s
        // = 100 has g = 283.33 and e = 50, so the column runs from 766.67 to 1050.
        const float x = s + art.x - p.g - p.e;
        const Coord2f subtitle = Measured(Child(STORE_BANNER_CHILD_SUBTITLE), {p.g, 0});
        const Coord2f title = Measured(Child(STORE_BANNER_CHILD_TITLE), {p.g, 0});
        // Worked out from the subtitle back: it ends at fraction f of the art's height, the
        // title's position follows from the subtitle's, and the link's from the title's. A taller
        // subtitle therefore shifts all three.
        const float subtitleY = p.f * art.y - subtitle.y;
        const float titleY = subtitleY - title.y - line + 10;
        FrameSetRect(Child(STORE_BANNER_CHILD_SUBTITLE), {x, subtitleY}, {p.g, subtitle.y});
        FrameSetRect(Child(STORE_BANNER_CHILD_TITLE), {x, titleY}, {p.g, title.y});
        if (const FrameId link = Child(STORE_BANNER_CHILD_LINK)) {
            const Coord2f size = Measured(link);
            // Centres the link on the text column: with the column from 766.67 to 1050 and a link
            // 140 wide, x is 1050 - (140 + 283.33) / 2 = 838.33, and the middle of both is 908.33.
            FrameSetRect(link, {s + art.x - p.e - (size.x + p.g) / 2, titleY - 2 * line}, size);
        }
    }

    // Asks for the full root width whatever is offered; the offered width only decides how high
    // the art becomes.
    void OnMeasure(void* data) override {
        const auto& m = *static_cast<const FrameMeasureMsg*>(data);
        const float width = SizeOf(FRAME_ID_ROOT).x;
        if (m.size)
            *m.size = {width, Measured(Child(STORE_BANNER_CHILD_ART), {m.width > 0 ? m.width : width, 0}).y};
    }

    uint32_t m_banner = 0;
};

// ---- Banner link button ----------------------------------------------------------------

class CBannerLink : public CUiCtlInstance {
public:
    FrameId Text() const { return FrameGetChild(m_frameId, 0); }
    void OnCreate(void*) override {
        const FrameId text =
            FrameCreate(m_frameId, 0x300, 0, CtlTextProc, const_cast<char16_t*>(TextEncodeId(80950)), nullptr);
        FrameSetMouseFlags(text, 0, 0xFFFFFFFF);
    }
    void OnPaint(void* data) override {
        const auto& paint = *static_cast<const FramePaintMsg*>(data);
        // Adds the button face only in the paint pass whose layer mask has this bit, so that it is
        // not added again for other layers.
        if (!(paint.layerMask & 0x20))
            return;
        // The face reaches past the inner rectangle on all four sides, by 34 units in each
        // direction overall: an inner area of 140 x 32 gets a face of 174 x 66.
        const FrameRect rect{paint.inner.x0 - 9, paint.inner.y0 - 22, paint.inner.x1 + 25, paint.inner.y1 + 12};
        static constexpr float kBorders[4] = {16.6667f, 12, 34.3333f, 12};
        char16_t path[FILE_ID_PATH_CHARS];
        // The face is chosen at paint time, so a change of hover shows only after a repaint;
        // StoreBannerLinkProc asks for one.
        FileMakeIdPath(FrameIsHovered(m_frameId) ? LINK_HOVER_ART : LINK_ART, path);
        FrameAddContentNineGrid(m_frameId, rect, kBorders, path, {64, 64}, 7, 18, 5, nullptr);
    }
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        FrameRect margins{0, 0, layout.width, layout.height};
        FramePlaceInMargins(Text(), 2, &margins, nullptr);
    }
    void OnMeasure(void* data) override {
        const auto& m = *static_cast<const FrameMeasureMsg*>(data);
        const float line = FrameGetFontHeight(m_frameId);
        const Coord2f text = Measured(Text());
        // The text counts as at least 120 wide before a line height is added: with a line of 16, a
        // text 100 wide gives a button 136 wide.
        if (m.size)
            *m.size = {std::max(text.x, 120.0f) + line, text.y + line};
    }
};

}  // namespace

FrameId StoreBulletCreate(FrameId parent, int32_t code) {
    const FrameId icon = FrameCreate(parent, 0x300, code, CtlImgProc, nullptr, nullptr);
    SetImage(icon, STORE_BULLET_ART, {16, 16}, {1, 1});
    return icon;
}

// An unknown id gets the largest key and so sorts behind all known items.
uint32_t StoreTileSortKey(uint32_t itemId) {
    return itemId < STORE_ITEMS ? kSortKeys[itemId] : 0xFFFFFFFF;
}

// The comparison is strict, so two tiles with equal keys are never "after" each other in either
// order. For a = item 0 (key 2) and b = item 18 (key 0) it returns true.
bool StoreTileSortAfter(FrameId a, FrameId b) {
    const uint32_t itemA = static_cast<uint32_t>(FrameSendMsg(a, STORE_ITEM_MSG_GET_ID, nullptr, nullptr));
    const uint32_t itemB = static_cast<uint32_t>(FrameSendMsg(b, STORE_ITEM_MSG_GET_ID, nullptr, nullptr));
    return StoreTileSortKey(itemB) < StoreTileSortKey(itemA);
}

// The tests run from single ids to the general rule, and the order matters: 54 and 56 keep their
// sizes whatever their kind. The kind is looked up only for an id below STORE_ITEMS; others get
// the whole picture.
Coord2f StoreTilePictureSize(uint32_t itemId) {
    if (itemId == 54)
        return {230, 230};
    if (itemId == 56)
        return {256, 256};
    if (itemId >= 37 && itemId <= 42)
        return {185, 256};
    if (itemId < STORE_ITEMS) {
        const uint32_t kind = StoreItemKind(StoreItemGet(itemId));
        if (kind == 1 || kind == 3)
            return {185, 256};
    }
    return {256, 256};
}

// Ids 16 to 18 have consecutive titles and one common subtitle: 17 gives title 94703 + 1 = 94704
// with subtitle 94699. Id 0 and ids without a case get no texts but still a valid style and
// colour.
StoreBannerTexts StoreBannerGetTexts(uint32_t id) {
    if (id >= 1 && id <= 3) {
        constexpr uint32_t kTitles[3] = {78769, 80948, 78770}, kSubtitles[3] = {78771, 80949, 78772};
        return {kTitles[id - 1], kSubtitles[id - 1], 9, WHITE};
    }
    switch (id) {
        case 4: return {0, 88095, 10, WHITE};
        case 5: return {0, 88928, 9, WHITE};
        case 6: return {0, 89037, 9, WHITE};
        case 7: return {0, 90035, 9, WHITE};
        case 8: return {0, 92286, 9, WHITE};
        case 9: return {0, 92295, 9, WHITE};
        case 10: return {93367, 92304, 10, WHITE};
        case 11: return {0, 93056, 9, WHITE};
        case 12: return {0, 94066, 9, WHITE};
        case 13:
        case 14:
        case 15: return {0, 94706, 9, ORANGE};
        case 16:
        case 17:
        case 18: return {94703 + (id - 16), 94699, 9, ORANGE};
        case 19: return {0, 96305, 9, WHITE};
        case 20: return {0, 97690, 9, WHITE};
        case 21: return {0, 97841, 9, WHITE};
        default: return {0, 0, 9, WHITE};
    }
}

StoreBannerPlacement StoreBannerGetPlacement(uint32_t id, float w) {
    // Takes the distance from the picture's right edge to the left edge of the text and turns it
    // into the gap e that the layout expects. Banner 5 at w = 1000 has g = 350 and edge = 375, so
    // e = 25 and the text starts at 625 of the picture.
    auto fromRight = [](float g, float edge, float f) { return StoreBannerPlacement{g, edge - g, f}; };
    switch (id) {
        case 0: return {0, 0, 0};
        case 1: return fromRight(0.375f * w, 0.95f * w, 0.85f);
        case 2:
        case 3: return {0.33333f * w - 0.05f * w, 0.05f * w, 0.6f};
        case 4: return {0.6f * w, 0.4f * w, 0.6f};
        case 5: return fromRight(0.35f * w, 0.375f * w, 0.37f);
        case 6: return fromRight(0.35f * w, 0.375f * w, 0.47f);
        case 10: return fromRight(0.75f * w, 0.59f * w, 0.45f);
        case 13:
        case 14:
        case 15:
        case 16:
        case 17:
        case 18: return fromRight(0.4f * w, 0.425f * w, 0.47f);
        default: return id <= STORE_BANNERS ? fromRight(0.35f * w, 0.375f * w, 0.5f) : StoreBannerPlacement{0, 0, 0};
    }
}

// The id is added to the base directly, so banner 1 uses 0x01031381 and banner 21 uses 0x01031395;
// the base value itself is never returned.
uint32_t StoreBannerArt(uint32_t id) {
    return id >= 1 && id <= STORE_BANNERS && id != 3 ? BANNER_ART_FIRST + id : 0;
}

uintptr_t StoreCategoryPageProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case STORE_MSG_ADD_TO_CART:
        case STORE_MSG_REMOVE_TO_CART:
        case STORE_MSG_UPDATE_TO_CART:
        case STORE_MSG_ITEMS_REMAPPED:
        case STORE_TILES_UI_MSG_MISSION_UPDATE: UiCtlInstanceGet<CCategoryPage>(hdr)->RefreshInPlace(); return 0;
        case STORE_MSG_CATEGORY_CHANGED:
            if (data)
                UiCtlInstanceGet<CCategoryPage>(hdr)->OnCategoryChanged(Word(data));
            return 0;
        // The page only stores the item; the tiles on show are registered for the same broadcast
        // and update their marks themselves.
        case STORE_MSG_ITEM_SHOW_DETAILS:
            if (data)
                UiCtlInstanceGet<CCategoryPage>(hdr)->m_item = Word(data);
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CCategoryPage>(hdr, data, result);
}

uintptr_t StoreCategoryHeaderProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == STORE_HEADER_MSG_SET_CATEGORY) {
        // The data pointer is the category itself. Category 0 arrives as a null pointer, so a null
        // test here would lose it.
        UiCtlInstanceGet<CCategoryHeader>(hdr)->SetCategory(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)));
        return 0;
    }
    return UiCtlInstanceProc<CCategoryHeader>(hdr, data, result);
}

uintptr_t StoreItemTileProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case STORE_ITEM_MSG_GET_ID: return UiCtlInstanceGet<CItemTile>(hdr)->m_item;
        case STORE_ITEM_MSG_SET_SELECTED:
        case STORE_MSG_ITEM_SHOW_DETAILS:
            if (data)
                UiCtlInstanceGet<CItemTile>(hdr)->Select(Word(data));
            return 0;
        // The broadcast reaches every registered tile, so the file id is compared with the tile's
        // own. A file id of 0 means the item has no picture and must not match.
        case STORE_MSG_FILE_LOADED: {
            auto* tile = UiCtlInstanceGet<CItemTile>(hdr);
            const uint32_t file = StoreItemFileId(tile->Item(), 0);
            if (data && file && Word(data) == file)
                tile->ShowPicture();
            return 0;
        }
        default: break;
    }
    return UiCtlInstanceProc<CItemTile>(hdr, data, result);
}

uintptr_t StoreBannerTileProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return UiCtlInstanceProc<CBannerTile>(hdr, data, result);
}

uintptr_t StoreBannerLinkProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // Requests the repaint that swaps the button face, then lets the message continue to the
    // instance as usual.
    if (hdr->msgId == FRAME_MSG_HOVER_CHANGED)
        FrameInvalidate(hdr->frameId);
    return UiCtlInstanceProc<CBannerLink>(hdr, data, result);
}
