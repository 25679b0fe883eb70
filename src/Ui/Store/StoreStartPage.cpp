/*
 * Builds the start page as nested frames and turns clicks on them into store broadcasts. The page
 * body makes a title, a text panel, a banner and a view; the view's list holds one row, which
 * makes a category tile and a list of item tiles. Each class has a single Arrange that serves both
 * layout and measuring, so a change to it affects size and placement together. The cart is not
 * stored: it is asked for by broadcast whenever a choice needs it.
 */
#include "Ui/Store/StoreStartPage.h"

#include <algorithm>

#include "Base/Os/Assert.h"
#include "Base/Rtl/File.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Store/StoreStart.h"
#include "Ui/Store/StoreTiles.h"

namespace {

constexpr uint32_t TILE_ART = 0x01048D12;

// One row of a priority table. With needsRightsClear the row counts only while the account lacks
// STORE_START_RIGHTS_BIT.
struct FlagChoice {
    uint32_t flag;
    bool needsRightsClear;
    uint32_t value;
};
// 0x100 appears twice. With 0x100 and 0x80 set and the rights bit clear, the early row gives 10;
// with the bit set that row is skipped and 0x80 gives 9. The later 0x100 row still gives 10 when
// no row before it matches.
constexpr FlagChoice kBanners[] = {
    {4, false, 1},        {8, false, 4},      {0x20, false, 7},     {0x40, false, 8},
    {0x40000, false, 20}, {0x100, true, 10},  {0x80, false, 9},     {0x80000, false, 21},
    {0x100, false, 10},   {0x200, false, 11}, {0x400, false, 12},   {0x4000, false, 16},
    {0x8000, false, 17},  {0x10000, false, 18}, {0x20000, false, 19},
};
// Also the value of the 0x400 row, so the fallback and that flag show the same banner number.
constexpr uint32_t BANNER_NONE = 12;
// Flags without a row here, such as 4 or 0x4000, have a banner but no item to open. 0x100 has only
// its rights-clear row, so with the bit set it selects nothing by itself.
constexpr FlagChoice kBannerItems[] = {
    {0x20, false, 73},   {8, false, 61},     {0x40, false, 76},  {0x40000, false, 95}, {0x100, true, 17},
    {0x80, false, 79},   {0x80000, false, 98}, {0x200, false, 83}, {0x400, false, 87},  {0x20000, false, 92},
};

// Returns the value of the first row whose flag is set and whose rights condition holds, or none
// when no row fits. Moving a row therefore changes the result for carts with several flags.
template <size_t N>
uint32_t Choose(const FlagChoice (&table)[N], const StoreCart* cart, uint64_t rightsEx, uint32_t none) {
    const bool rightsClear = !(rightsEx & STORE_START_RIGHTS_BIT);
    for (const FlagChoice& c : table)
        if (StoreCartTestFlags(cart, c.flag) && (!c.needsRightsClear || rightsClear))
            return c.value;
    return none;
}

// The pointer stays null when no frame answers, so callers must test it.
StoreCart* Cart() {
    StoreCart* cart = nullptr;
    FrameBroadcast(STORE_MSG_GET_CART, nullptr, &cart);
    return cart;
}

// Without account operations the mask is 0, which makes the rights bit count as clear and lets the
// needsRightsClear rows apply.
uint64_t RightsEx() {
    const StoreAccountOps* ops = StoreAccountGetOps();
    return ops && ops->rightsEx ? ops->rightsEx() : 0;
}

void* Param(uintptr_t value) {
    return reinterpret_cast<void*>(value);
}

// The create data points at a slot that holds the parameter, so it is read through one level of
// pointer. Null data gives 0, which means STORE_LIST_FULL to a row and category 0 to a category
// tile.
uint32_t CreateParam(const void* data) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data ? *static_cast<void* const*>(data) : nullptr));
}

FrameId MarkUp(FrameId parent, uint32_t styles, int32_t code, uint32_t textId, uint32_t style) {
    const FrameId text = FrameCreate(parent, styles, code, CtlTextMlProc, nullptr, nullptr);
    CtlTextMlSetCodedText(text, TextEncodeId(textId));
    FrameSetTextStyle(text, style);
    CtlSendMsgArg(text, CTL_TEXTML_MSG_SET_TEXT_FLAGS, 0x40);
    return text;
}

// The message carries the address of a local, so the receiver has to copy the colour before the
// send returns.
void White(FrameId text) {
    const uint32_t white = 0xFFFFFFFF;
    FrameSendMsg(text, CTL_TEXTML_MSG_SET_TEXT_COLOR, const_cast<uint32_t*>(&white), nullptr);
}

// Shared by the category tile and the text panel, which gives both the same background. Paint
// passes without layer bit 0 add nothing.
void PaintTileArt(FrameId frameId, const void* data) {
    const auto& paint = *static_cast<const FramePaintMsg*>(data);
    if (!(paint.layerMask & 1))
        return;
    char16_t path[FILE_ID_PATH_CHARS];
    FileMakeIdPath(TILE_ART, path);
    FrameAddContentArt(frameId, paint.inner, path, {32, 32}, {0, 0}, {32, 24}, 7, 18, 0, nullptr);
}

// Places (occupied null) or measures a child in the margins.
void Put(FrameId child, uint32_t flags, FrameRect* margins, Coord2f* occupied, FrameMarginsParams* params = nullptr) {
    if (!child)
        return;
    if (occupied)
        FrameMeasureInMargins(child, flags, margins, occupied, params);
    else
        FramePlaceInMargins(child, flags, margins, params);
}
// The counterpart of Put for empty space: it counts towards the occupied size when measuring and
// narrows the margins when placing.
void Edge(float amount, uint32_t edges, FrameRect* margins, Coord2f* occupied) {
    if (occupied)
        FrameMarginsReserve(amount, edges, margins, occupied);
    else
        FrameMarginsShrink(amount, edges, margins);
}
// A width or height of 0 or less means no limit and becomes 1e6. An offer of 300 by 0 gives a room
// of 300 by 1e6.
FrameRect Room(const FrameMeasureMsg& m) {
    return {0, 0, m.width > 0 ? m.width : 1e6f, m.height > 0 ? m.height : 1e6f};
}

// ---- Page body ---------------------------------------------------------------------------

class CStartPage : public CUiCtlInstance {
public:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    void OnCreate(void*) override {
        White(MarkUp(m_frameId, 0x300, STORE_START_CHILD_TITLE, 73491, 9));
        FrameCreate(m_frameId, 0x300, STORE_START_CHILD_PANEL, StoreTextPanelProc, nullptr, nullptr);
        const StoreCart* cart = Cart();
        // Without a cart the page still gets a banner, the fallback one.
        const uint32_t banner = cart ? StoreStartBannerFor(cart, RightsEx()) : BANNER_NONE;
        FrameCreate(m_frameId, 0x300, STORE_START_CHILD_BANNER, StoreBannerTileProc, Param(banner), nullptr);
        // The descriptor is a local, so the view must have finished with it when FrameCreate
        // returns. The view's page must also exist by then, because the next statement adds the
        // row to it.
        const CtlViewPageDesc page{0x300, CtlFrameListProc, nullptr};
        const FrameId view = FrameCreate(m_frameId, 0x20300, STORE_START_CHILD_VIEW, UiCtlViewProc,
                                         const_cast<CtlViewPageDesc*>(&page), nullptr);
        CtlFrameListAddItem(CtlViewGetPage(view), 0x300, STORE_START_ROW_CODE, StoreStartRowProc,
                            Param(STORE_LIST_FEATURED));
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        if (n.childCode != STORE_START_CHILD_BANNER || n.notifyId != STORE_BANNER_NOTIFY_CLICK)
            return;
        const StoreCart* cart = Cart();
        if (!cart)
            return;
        // Uses the cart and rights as they are at the click, not as they were when the banner was
        // made. A result outside the item range, as when no row matches, ends the click without a
        // broadcast.
        uint32_t item = StoreStartBannerItem(cart, RightsEx());
        if (item >= STORE_ITEMS)
            return;
        uint32_t category = StoreItemCategory(StoreItemGet(item));
        // The category goes out first, so it is already set when the frames receive the request
        // for the item's details.
        FrameBroadcast(STORE_MSG_SET_CATEGORY, &category, nullptr);
        FrameBroadcast(STORE_MSG_ITEM_SHOW_DETAILS, &item, nullptr);
    }

    // Null occupied places the children; otherwise their sizes are gathered there and no child
    // moves. The margins are a copy, so the caller's rectangle is unchanged.
    void Arrange(FrameRect margins, Coord2f* occupied) {
        const float h = FrameGetFontHeight(m_frameId) / 2;
        Edge(h, FRAME_MARGINS_BOTTOM, &margins, occupied);
        const float left = margins.x0, right = margins.x1;
        Edge(h, FRAME_MARGINS_LEFT, &margins, occupied);
        Put(Child(STORE_START_CHILD_TITLE), 0x114, &margins, occupied);
        // The left indent is for the title only. Restoring both sides gives the panel, banner and
        // view the full width again.
        margins.x0 = left;
        margins.x1 = right;
        Put(Child(STORE_START_CHILD_PANEL), 0x130, &margins, occupied);
        Put(Child(STORE_START_CHILD_BANNER), occupied ? 0x12 : 0x112, &margins, occupied);
        // Moves the y0 edge out by 3, so the view's area reaches 3 units past what the banner
        // left.
        margins.y0 -= 3;
        Put(Child(STORE_START_CHILD_VIEW), occupied ? 0x30 : 0x60, &margins, occupied);
    }
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        Arrange({0, 0, layout.width, layout.height}, nullptr);
    }
    void OnMeasure(void* data) override {
        const auto& m = *static_cast<const FrameMeasureMsg*>(data);
        Coord2f occupied{};
        Arrange(Room(m), &occupied);
        if (m.size)
            *m.size = occupied;
    }
};

// ---- Row -----------------------------------------------------------------------------------

void RowListSize(TArray<FrameId>* items, const FrameMeasureMsg* msg) {
    Coord2f total{};
    for (uint32_t i = 0; i < items->Count(); ++i) {
        Coord2f size{};
        FrameGetPreferredSize(&size, (*items)[i]);
        total.x += size.x;
        total.y = std::max(total.y, size.y);
    }
    if (msg->size)
        *msg->size = total;
}

// Places tiles by the same preferred sizes RowListSize adds up, so they fit the measured width.
// The y offset lines up their far edges: in a height of 90, a tile 80 high goes to y 10 and ends
// at 90.
void RowListLayout(TArray<FrameId>* items, const FrameLayoutMsg* msg) {
    float x = 0;
    for (uint32_t i = 0; i < items->Count(); ++i) {
        Coord2f size{};
        FrameGetPreferredSize(&size, (*items)[i]);
        FrameSetRect((*items)[i], {x, msg->height - size.y}, size);
        x += size.x;
    }
}

class CRow : public CUiCtlInstance {
public:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    void OnCreate(void* data) override {
        m_mode = CreateParam(data);
        // The list mode doubles as the tile's category: a featured row opens category 1, a full
        // one category 0.
        FrameCreate(m_frameId, 0x300, STORE_ROW_CHILD_TILE, StoreCategoryTileProc, Param(m_mode), nullptr);
        // Must exist under this code before the fill, which finds the list by it and adds nothing
        // if it is missing.
        const FrameId list = FrameCreate(m_frameId, 0x300, STORE_START_CHILD_LIST, CtlFrameListProc, nullptr, nullptr);
        // Both handlers go in before the first tile is added, so tiles are sized and placed by
        // them from the start. The casts hide the signatures from the compiler; a change to either
        // function must be matched by hand to what the list calls.
        FrameSendMsg(list, CTL_FRAMELIST_MSG_SET_SIZE_HANDLER, reinterpret_cast<void*>(&RowListSize), nullptr);
        FrameSendMsg(list, CTL_FRAMELIST_MSG_SET_LAYOUT_HANDLER, reinterpret_cast<void*>(&RowListLayout), nullptr);
        StoreStartFillItems(m_frameId, m_mode, StoreItemTileProc);
    }

    void Arrange(FrameRect margins, Coord2f* occupied) {
        Put(Child(STORE_ROW_CHILD_TILE), 0x130, &margins, occupied);
        Put(Child(STORE_START_CHILD_LIST), 0x112, &margins, occupied);
    }
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        Arrange({0, 0, layout.width, layout.height}, nullptr);
    }
    void OnMeasure(void* data) override {
        const auto& m = *static_cast<const FrameMeasureMsg*>(data);
        Coord2f occupied{};
        Arrange(Room(m), &occupied);
        if (m.size)
            *m.size = occupied;
    }

    uint32_t m_mode = STORE_LIST_FEATURED;
};

// ---- Category tile ---------------------------------------------------------------------------

class CCategoryTile : public CUiCtlInstance {
public:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    void OnCreate(void* data) override {
        // Folds the parameter to 0 or 1, so any nonzero value means category 1.
        m_category = CreateParam(data) ? 1 : 0;
        const FrameId title =
            MarkUp(m_frameId, 0x300, STORE_CATEGORY_TILE_CHILD_TITLE, m_category ? 73495 : 73494, 8);
        White(title);
        FrameSetMouseFlags(title, 1, 0);
        const FrameId link = MarkUp(m_frameId, 0x40300, STORE_CATEGORY_TILE_CHILD_LINK, 73492, 1);
        const uint32_t white = 0xFFFFFFFF;
        FrameSendMsg(link, CTL_TEXTML_MSG_SET_ANCHOR_COLOR, const_cast<uint32_t*>(&white), nullptr);
        FrameSetMouseFlags(m_frameId, 1, 0);
    }

    // The common end of a press on the tile and a click on its link, so both send the same
    // category and play the same sound.
    void Open() {
        uint32_t category = m_category;
        FrameBroadcast(STORE_MSG_SET_CATEGORY, &category, nullptr);
        StorePlayClickSound();
    }
    void OnMouseDown(void* data) override {
        if (data && static_cast<const FrameMouseMsg*>(data)->button == 0)
            Open();
    }
    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        if (n.childCode == STORE_CATEGORY_TILE_CHILD_LINK && n.notifyId == 8)
            Open();
    }
    void OnPaint(void* data) override { PaintTileArt(m_frameId, data); }

    void Arrange(FrameRect margins, Coord2f* occupied) {
        const float h = FrameGetFontHeight(m_frameId) / 2;
        Edge(h, FRAME_MARGINS_BOTTOM, &margins, occupied);
        FrameMarginsParams placed{};
        Put(Child(STORE_CATEGORY_TILE_CHILD_TITLE), 0x12, &margins, occupied, &placed);
        // Starts the link 50 units after the title, but never past the right margin. A title at x
        // 10 and 120 wide puts it at 180; with a right margin of 150 it starts at 150. This
        // applies only when placing.
        if (!occupied)
            margins.x0 = std::min(placed.x + placed.resultWidth + 50, margins.x1);
        Put(Child(STORE_CATEGORY_TILE_CHILD_LINK), 6, &margins, occupied);
        // Matters when measuring, where it adds the closing half line to the height. When placing,
        // nothing follows that would use the smaller margins.
        Edge(h, FRAME_MARGINS_BOTTOM, &margins, occupied);
    }
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        Arrange({0, 0, layout.width, layout.height}, nullptr);
    }
    void OnMeasure(void* data) override {
        const auto& m = *static_cast<const FrameMeasureMsg*>(data);
        Coord2f occupied{};
        Arrange(Room(m), &occupied);
        if (m.size)
            *m.size = {m.width > 0 ? m.width : occupied.x, occupied.y};
    }

    uint32_t m_category = 1;
};

// ---- Text panel ------------------------------------------------------------------------------

class CTextPanel : public CUiCtlInstance {
public:
    void OnCreate(void*) override {
        // The text is created hidden, under code 0, which Arrange uses to find it.
        White(MarkUp(m_frameId, 0x300 | FRAME_STYLE_HIDDEN, 0, 73493, 9));
    }
    void OnPaint(void* data) override { PaintTileArt(m_frameId, data); }
    void Arrange(FrameRect margins, Coord2f* occupied) {
        Edge(FrameGetFontHeight(m_frameId), FRAME_MARGINS_BOTTOM, &margins, occupied);
        Put(FrameGetChild(m_frameId, 0), 0x112, &margins, occupied);
    }
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        Arrange({0, 0, layout.width, layout.height}, nullptr);
    }
    void OnMeasure(void* data) override {
        const auto& m = *static_cast<const FrameMeasureMsg*>(data);
        Coord2f occupied{};
        Arrange(Room(m), &occupied);
        if (m.size)
            *m.size = occupied;
    }
};

}  // namespace

// With only 0x20 set this gives banner 7; with no listed flag set it gives BANNER_NONE.
uint32_t StoreStartBannerFor(const StoreCart* cart, uint64_t rightsEx) {
    return Choose(kBanners, cart, rightsEx, BANNER_NONE);
}

// Looks in a table of its own, so a banner and its item are tied only by the flags. With only 0x20
// set it gives item 73.
uint32_t StoreStartBannerItem(const StoreCart* cart, uint64_t rightsEx) {
    return Choose(kBannerItems, cart, rightsEx, STORE_ITEM_NONE);
}

uintptr_t StoreStartPageProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return UiCtlInstanceProc<CStartPage>(hdr, data, result);
}

uintptr_t StoreStartRowProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return UiCtlInstanceProc<CRow>(hdr, data, result);
}

uintptr_t StoreCategoryTileProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return UiCtlInstanceProc<CCategoryTile>(hdr, data, result);
}

uintptr_t StoreTextPanelProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return UiCtlInstanceProc<CTextPanel>(hdr, data, result);
}
