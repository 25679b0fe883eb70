/*
 * Runs the store's showcase: a sliding category list, two details pages that take turns, the
 * category tabs, banner buttons, the promotion page and the picture that flies off when an item is
 * added. A new category opens the list and shows the first item of its table that the cart offers;
 * showing an item swaps the pages, sends the id to the incoming one and broadcasts it. Motion
 * comes from the prepare broadcast, whose handlers damp a value towards its target and place or
 * tint frames from it. The frame procedures at the end route some messages straight to an instance
 * and pass the rest on.
 */
#include "Ui/Store/StoreShowcase.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/RtlMathRoutines.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Store/Store.h"
#include "Ui/Store/StoreCart.h"
#include "Ui/Store/StoreDetails.h"
#include "Ui/Store/StoreStart.h"
#include "Ui/Store/StoreTiles.h"

namespace {

// The order is a priority: CShowcase::SetCategory walks the table from the front and shows the
// first id the cart offers, here 17, then 66, and so on.
constexpr uint32_t kOffers0[] = {17, 66, 14, 65, 7, 8, 9, 10, 11, 12, 64, 31, 32, 33, 34, 35, 36, 0, 1, 2, 3, 4, 5, 67, 63};
constexpr uint32_t kOffers1[] = {90, 91, 92, 87, 88, 89, 83, 86, 84, 80, 85, 81, 82, 76, 74, 75, 79, 77, 78, 73, 71,
                                 72, 70, 68, 69, 61, 58, 59, 60, 62, 56, 49, 54, 55, 37, 38, 39, 40, 41, 42, 19};
static_assert(std::size(kOffers0) == 25 && std::size(kOffers1) == 41);

// Indexed by tab, so tab 0 selects category 1 and tab 1 selects category 0.
constexpr uint32_t kTabCategories[2] = {1, 0};

// One text line of the promotion page: creation flags (joined with 0x300), a text style where 0
// keeps the frame's default, and one text id per currency.
struct PromoLine {
    uint32_t flags, style, text[4];
};
constexpr PromoLine kPromoLines[STORE_PROMO_LINES] = {
    {0x24000, 8, {63737, 63737, 63737, 63737}}, {0x4000, 9, {75236, 75236, 75236, 75236}},
    {0x4000, 7, {75240, 75240, 75241, 75242}},  {0, 0, {63494, 63494, 63494, 63494}},
    {0, 0, {63611, 63611, 63611, 63611}},       {0, 0, {63728, 63728, 63728, 63728}},
    {0, 0, {63729, 63729, 63729, 63729}},       {0, 7, {63438, 63438, 63438, 63438}},
    {0, 0, {63731, 63731, 63732, 63733}},       {0, 7, {63730, 63730, 63730, 63730}},
    {0, 0, {63736, 63736, 63736, 63736}},       {0, 7, {63735, 63735, 63735, 63735}},
};

// Shared by the tabs' background and by StoreLineHighlightProc.
constexpr uint32_t TABS_ART = 0x01031363;
constexpr uint32_t PROMO_PICTURE_ART = 0x01050418;
constexpr uint32_t PROMO_ICON_ART = 0x01050416;
constexpr uint32_t PROMO_BANNER_ART = 0x01053B33;
constexpr uint32_t PROMO_STRIP_ART = 0x01048D12;
constexpr uint32_t PROMO_TOP_ART = 0x01050414;
// Our own icon arts of the banner buttons, one per icon style: four 64 x 64 faces each
// (normal, hovered, selected, pulse glow).
constexpr uint32_t kButtonArts[5] = {0x01031390, 0x01031391, 0x01031392, 0x01031393, 0x01031394};

// Asks for the cart by broadcast; the result stays null when no frame answers.
StoreCart* Cart() {
    StoreCart* cart = nullptr;
    FrameBroadcast(STORE_MSG_GET_CART, nullptr, &cart);
    return cart;
}

uint32_t Word(const void* data) {
    return data ? *static_cast<const uint32_t*>(data) : STORE_SHOWCASE_NONE;
}

Coord2f SizeOf(FrameId frameId) {
    Coord2f size{};
    FrameGetPlacement(frameId, nullptr, &size, nullptr, nullptr);
    return size;
}

// A missing frame measures 0 x 0, so layout sums can include a child without testing for it.
Coord2f Measured(FrameId frameId, Coord2f within = {0, 0}) {
    Coord2f size{};
    if (frameId)
        FrameMeasure(&size, frameId, within);
    return size;
}

// Holds the path text by value. A temporary lasts until the end of the full expression, which is
// long enough for the drawing calls that take its text inline.
struct Path {
    explicit Path(uint32_t fileId) { FileMakeIdPath(fileId, text); }
    char16_t text[FILE_ID_PATH_CHARS];
};

// ---- Showcase ----------------------------------------------------------------------------

class CShowcase : public CUiCtlInstance {
public:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    // Any number other than 1 means the second page.
    FrameId Page(uint32_t page) const { return Child(page == 1 ? STORE_SHOWCASE_CHILD_PAGE1 : STORE_SHOWCASE_CHILD_PAGE2); }

    // The children must exist before SetCategory runs, because it may at once send an item to a
    // page.
    void OnCreate(void*) override {
        const FrameId list = FrameCreate(m_frameId, 0x300, STORE_SHOWCASE_CHILD_LIST, StoreCategoryPageProc, nullptr,
                                         nullptr);
        FrameAddClass(list, StoreFrameBorderProc, 0);
        const CtlViewPageDesc details{0, StoreDetailsProc, nullptr};
        // Both pages start fully transparent; Show fades one in when the first item arrives.
        for (int32_t code : {STORE_SHOWCASE_CHILD_PAGE1, STORE_SHOWCASE_CHILD_PAGE2}) {
            const FrameId view = FrameCreate(m_frameId, 0x20300, code, UiCtlViewProc,
                                             const_cast<CtlViewPageDesc*>(&details), nullptr);
            FrameAddClass(view, StoreFrameBorderProc, 0);
            FrameFadeOpacity(view, 0, 0, STORE_SHOWCASE_PAGE_SECONDS, 4);
        }
        // The current category is fetched here because the change message reports only later
        // changes.
        uint32_t category = STORE_CATEGORY_NONE;
        FrameBroadcast(STORE_MSG_GET_CATEGORY, nullptr, &category);
        SetCategory(category);
        FrameRegisterBroadcast(m_frameId, STORE_MSG_CATEGORY_CHANGED);
        FrameRegisterBroadcast(m_frameId, STORE_MSG_ITEM_SHOW_DETAILS);
        FrameRegisterBroadcast(m_frameId, FRAME_MSG_PREPARE);
    }

    // Opens the list only if the cart offers at least one item of the category, and then shows the
    // first such item. With no category, or nothing on offer, the list slides out while the
    // current details page stays as it is.
    void SetCategory(uint32_t category) {
        if (category == m_category)
            return;
        m_category = category;
        if (category >= STORE_CATEGORY_NONE) {
            m_list.target = 0;
            return;
        }
        uint32_t count = 0;
        const uint32_t* offers = StoreShowcaseOffers(category, &count);
        const StoreCart* cart = Cart();
        for (uint32_t i = 0; i < count; ++i) {
            if (StoreCartOffers(cart, offers[i])) {
                m_list.target = 1;
                Show(offers[i]);
                return;
            }
        }
        m_list.target = 0;
    }

    // Swaps the two pages so that the old item can fade and slide out while the new one comes in.
    // Showing the same item again does nothing.
    void Show(uint32_t item) {
        if (item == m_shown)
            return;
        // Must be set before the broadcast below. This frame is registered for that same message,
        // so it can come back into Show with the same id, and the test above then ends the round
        // trip instead of swapping pages again.
        m_shown = item;
        const uint32_t leaving = m_active;
        m_active = m_active == 2 ? 1 : 2;
        (m_active == 1 ? m_page1 : m_page2).target = 1;
        (m_active == 1 ? m_page2 : m_page1).target = 0;
        FrameFadeOpacity(Page(leaving), 1, 0, STORE_SHOWCASE_PAGE_SECONDS, 0);
        FrameFadeOpacity(Page(m_active), 0, 1, STORE_SHOWCASE_PAGE_SECONDS, 0);
        if (item == STORE_SHOWCASE_NONE)
            return;
        // The page message carries the id in the data pointer itself, while the broadcast passes
        // the address of the id. StoreShowcaseProc reads the latter through Word, so the two forms
        // must not be mixed.
        FrameSendMsg(Page(m_active), STORE_DETAILS_MSG_SET_ITEM, reinterpret_cast<void*>(uintptr_t{item}), nullptr);
        FrameBroadcast(STORE_MSG_ITEM_SHOW_DETAILS, &item, nullptr);
    }

    // Forgetting the category lets the next SetCategory act even if it names the category that was
    // open before.
    void StartOver() {
        m_category = STORE_CATEGORY_NONE;
        m_list.target = 0;
        FrameBroadcast(STORE_MSG_SHOWCASE_RESET, nullptr, nullptr);
    }

    // The data is the elapsed time as a float; null counts as 0. Positions are worked out again on
    // every prepare message, so a resized frame is followed without a layout step here.
    void OnFramePrepare(void* data) override {
        const float dt = data ? *static_cast<const float*>(data) : 0.0f;
        MathSmoothDamp(&m_list, dt);
        MathSmoothDamp(&m_page1, dt);
        MathSmoothDamp(&m_page2, dt);
        FrameRect inner{};
        FrameGetInnerRect(m_frameId, &inner);
        const Coord2f size{inner.x1 - inner.x0, inner.y1 - inner.y0};
        // At value 0 the list spans x from -340 to -50, outside the left edge; at 1 it spans -10
        // to 280.
        if (const FrameId list = Child(STORE_SHOWCASE_CHILD_LIST))
            FrameSetRect(list, {330 * m_list.value - 340, 66}, {290, size.y - 66});
        for (uint32_t page = 1; page <= 2; ++page) {
            const FrameId view = Page(page);
            if (!view)
                continue;
            // At value 1 the page sits at x 315; at 0 it is one full frame width further right and
            // so out of view. The limits leave room for the 290 wide list and 25 on both sides. In
            // a frame 1000 x 800 a page gets at most 660 x 615, which puts it at x 315 to 975 and
            // y 160 to 775.
            const float v = (page == 1 ? m_page1 : m_page2).value;
            const Coord2f measured = Measured(view, {size.x - 290 - 50, size.y - 75 - 110});
            FrameSetRect(view, {(1 - v) * size.x + 290 + 25, size.y - measured.y - 25}, measured);
        }
    }

    // Turns a page's notice of an added item into a flying picture. Other children, other
    // notifications and a notice without data are ignored.
    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        if ((n.childCode != STORE_SHOWCASE_CHILD_PAGE1 && n.childCode != STORE_SHOWCASE_CHILD_PAGE2) ||
            n.notifyId != STORE_DETAILS_NOTIFY_ADDED || !n.data)
            return;
        const auto& added = *static_cast<const StoreDetailsAdded*>(n.data);
        StoreFlyRecord record{};
        record.fileId = added.fileId;
        // The notice comes from the view, but its coordinates are mapped from the page inside it;
        // the view itself serves when it has no page.
        const FrameId page = CtlViewGetPage(n.frameId);
        FrameMapPoint(&record.startPos, page ? page : n.frameId, {added.x, added.y}, m_frameId);
        record.startSize = {added.width, added.height};
        // The parent fills in the target rectangle through the result pointer. If it does not, the
        // zeros make the picture shrink to nothing at the origin.
        float rect[4] = {};
        FrameNotifyParent(m_frameId, 7, nullptr, rect);
        const float width = rect[2] - rect[0], height = rect[3] - rect[1];
        // The target is the middle of the rectangle's width at its y0 edge, and the end size is
        // its height, used for both sides. A rectangle {100, 20, 200, 60} gives position {150, 20}
        // and size 40.
        record.endPos = {rect[2] - width / 2, rect[1]};
        record.endSize = height;
        // One tile flies at a time: a new add replaces the last one.
        if (const FrameId old = Child(STORE_SHOWCASE_CHILD_FLY))
            FrameDestroy(old);
        const FrameId fly = FrameCreate(m_frameId, 0x20, STORE_SHOWCASE_CHILD_FLY, StoreFlyTileProc, &record, nullptr);
        FrameSetDepth(fly, 3);
    }

    // Either 1 or 2. Starting at 2 makes the first Show use page 1.
    uint32_t m_active = 2;
    // Matches neither category 0 nor 1, so the first real category is not taken for a repeat.
    uint32_t m_category = 0xFFFFFFFF;
    MathSmoothState m_page1{STORE_SHOWCASE_PAGE_SECONDS, 0, 0, 0};
    MathSmoothState m_page2{STORE_SHOWCASE_PAGE_SECONDS, 0, 0, 0};
    uint32_t m_shown = STORE_SHOWCASE_NONE;
    MathSmoothState m_list{STORE_CATEGORY_SLIDE_SECONDS, 0, 0, 0};
};

// ---- Fly tile ------------------------------------------------------------------------------

class CFlyTile : public CUiCtlInstance {
public:
    // The data points to the creation parameter, which is itself a pointer to the record. The
    // record is copied because OnChildNotify keeps it on its stack. Without one, the zeroed
    // default is used.
    void OnCreate(void* data) override {
        if (const auto* record = data ? *static_cast<const StoreFlyRecord* const*>(data) : nullptr)
            m_record = *record;
        FileMakeIdPath(m_record.fileId, m_path);
        FrameSetMouseFlags(m_frameId, 0, 0xFFFFFFFF);
        FrameRegisterBroadcast(m_frameId, FRAME_MSG_PREPARE);
    }
    // Moves the picture along its path until the damped value passes 0.98. A damped value only
    // creeps towards its target, so waiting for exactly 1 could take very long. Leaving the
    // broadcast at that point also keeps the fade from being started again on later frames.
    void OnFramePrepare(void* data) override {
        MathSmoothDamp(&m_step, data ? *static_cast<const float*>(data) : 0.0f);
        Coord2f position{}, size{};
        StoreFlyTilePlace(m_record, m_step.value, &position, &size);
        FrameSetRect(m_frameId, position, size);
        if (m_step.value > 0.98f) {
            FrameFadeOpacity(m_frameId, 1, 0, 0.25f, 1);
            FrameUnregisterBroadcast(m_frameId, FRAME_MSG_PREPARE);
        }
    }
    void OnPaint(void* data) override {
        const auto& paint = *static_cast<const FramePaintMsg*>(data);
        if (paint.layerMask & 1)
            FrameAddContentArt(m_frameId, paint.inner, m_path, {256, 256}, {0, 0}, {256, 256}, 7, 0x12, 1, nullptr);
    }

    StoreFlyRecord m_record{};
    char16_t m_path[FILE_ID_PATH_CHARS] = {};
    MathSmoothState m_step{0.25f, 0, 1, 0};
};

// ---- Banner button ---------------------------------------------------------------------------

class CBannerButton : public CUiCtlInstance {
public:
    FrameId Text() const { return FrameGetChild(m_frameId, 0); }
    // The icon is on the right only for styles 0x2000, 0x4000 or 0x8000 without 0x1000 or 0x10000;
    // those two bits, or no style bit at all, put it on the left.
    bool IconLeft() const { return FrameTestStyles(m_frameId, 0x1000 | 0x10000) || !FrameTestStyles(m_frameId, 0xE000); }

    // As with other creation data here, the label arrives through a pointer to a pointer. The text
    // child must exist before Recolor, which sends it the colour.
    void OnCreate(void* data) override {
        const char16_t* label = data ? *static_cast<char16_t* const*>(data) : nullptr;
        const FrameId text =
            FrameCreate(m_frameId, 0x300, 0, CtlTextProc, const_cast<char16_t*>(label), nullptr);
        if (FrameTestStyles(m_frameId, 0x1000 | 0x10000))
            FrameSetTextStyle(text, 7);
        Recolor();
    }
    void OnDestroy() override { DropPulse(); }
    // The button owns this handle between paints. It is closed on destruction, before a new glow
    // is made and when pulsing stops; clearing the pointer makes repeated calls harmless.
    void DropPulse() {
        HandleCloseSafe(m_pulseModel);
        m_pulseModel = nullptr;
    }

    void OnPaint(void* data) override {
        const auto& paint = *static_cast<const FramePaintMsg*>(data);
        if (!(paint.layerMask & 1))
            return;
        const bool enabled = FrameIsEnabled(m_frameId);
        // A disabled button keeps the normal face even when selected. Hover wins over selection,
        // and selection shows only on the two tab styles.
        uint32_t state = 0;
        if (enabled) {
            if (FrameIsHovered(m_frameId))
                state = 1;
            else if (m_selected && FrameTestStyles(m_frameId, 0x1000 | 0x10000))
                state = 2;
        }
        const FrameRect& r = paint.inner;
        // The icon is a square as large as the shorter side allows, set against the y1 edge and
        // the side chosen by IconLeft.
        const float side = std::min(r.x1 - r.x0, r.y1 - r.y0);
        const float x0 = IconLeft() ? r.x0 : r.x1 - side;
        const FrameRect square{x0, r.y1 - side, x0 + side, r.y1};
        const Path art(kButtonArts[StoreBannerButtonList(FrameTestStyles(m_frameId, 0xFFFFFFFF))]);
        // The art is a 2 x 2 sheet of 64 pixel faces: image 1 starts at {64, 0}, image 2 at {0,
        // 64} and image 3 at {64, 64}.
        auto face = [&](uint32_t image, uint32_t layer, HGrModel* model) {
            FrameAddContentArt(m_frameId, square, art.text, {128, 128},
                               {static_cast<float>(image % 2) * 64, static_cast<float>(image / 2) * 64}, {64, 64}, 7,
                               18, layer, model);
        };
        // This handle is needed only to grey the icon, so it is closed at once, unlike the glow's
        // handle below.
        HGrModel model = nullptr;
        face(state, 0, &model);
        if (model) {
            if (!enabled)
                GrModelSetColor(model, 0x8F8F8F8F);
            HandleClose(model);
        }
        // The previous paint's glow handle goes first, or the new one would overwrite and leak it.
        // The new one is kept so that OnFramePrepare can change its alpha without a repaint.
        DropPulse();
        if (m_pulse) {
            face(3, 1, &m_pulseModel);
            if (m_pulseModel)
                GrModelSetAlpha(m_pulseModel, MathTruncSaturate<uint32_t>(m_glow.value * 255));
        }
    }

    // Sets aside a strip as wide as the button is high for the icon. A 200 x 50 button with its
    // icon on the left keeps x 50 to 200 for the text.
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        FrameRect margins{0, 0, layout.width, layout.height};
        FrameMarginsShrink(layout.height, IconLeft() ? FRAME_MARGINS_LEFT : FRAME_MARGINS_RIGHT, &margins);
        FramePlaceInMargins(Text(), IconLeft() ? 6 : 0xA, &margins, nullptr);
    }
    // A width or height of 0 or less means no limit, replaced by a very large number. The icon's
    // share is a square as high as the text; reserving it on the left is enough for both icon
    // sides, because only the total size is reported.
    void OnMeasure(void* data) override {
        const auto& m = *static_cast<const FrameMeasureMsg*>(data);
        FrameRect margins{0, 0, m.width > 0 ? m.width : 1e6f, m.height > 0 ? m.height : 1e6f};
        Coord2f occupied{};
        const Coord2f text = Measured(Text());
        FrameMarginsReserve(text.y, FRAME_MARGINS_LEFT, &margins, &occupied);
        FrameMeasureInMargins(Text(), 0x86, &margins, &occupied, nullptr);
        if (m.size)
            *m.size = {occupied.x, std::max(occupied.y, text.y)};
    }

    // Shared by the mouse handler and STORE_BANNER_MSG_CLICK. The selection is set before the
    // parent hears of it, so a parent that changes the selection in its handler has the last word.
    void Click() {
        m_selected = true;
        FrameNotifyParent(m_frameId, 7, nullptr, nullptr);
        FrameInvalidate(m_frameId);
        StorePlayClickSound();
    }
    void OnMouseDown(void* data) override {
        if (data && static_cast<const FrameMouseMsg*>(data)->button == 0)
            Click();
    }
    // Disabled grey comes before the hover white. This has to run again whenever the enabled or
    // hover state changes, as the text child keeps the last colour it was sent.
    void Recolor() {
        const bool enabled = FrameIsEnabled(m_frameId);
        const uint32_t color = !enabled ? 0xFF808080 : FrameIsHovered(m_frameId) ? 0xFFFFFFFF : 0xFFDCDCDC;
        FrameSendMsg(Text(), CTL_TEXT_MSG_SET_COLOR, const_cast<uint32_t*>(&color), nullptr);
    }
    void OnEnable(void*) override { Recolor(); }

    // Repeating the current state does nothing, so the glow is not restarted and the broadcast is
    // registered once. Only a pulsing button listens for frames. The repaint at the end adds the
    // glow face or leaves it out.
    void SetPulse(bool pulse) {
        if (pulse == m_pulse)
            return;
        m_pulse = pulse;
        if (pulse) {
            m_glow.value = 0;
            m_glow.target = 1;
            FrameRegisterBroadcast(m_frameId, FRAME_MSG_PREPARE);
        } else {
            FrameUnregisterBroadcast(m_frameId, FRAME_MSG_PREPARE);
            DropPulse();
        }
        FrameInvalidate(m_frameId);
    }
    void OnFramePrepare(void* data) override {
        if (!m_pulse)
            return;
        MathSmoothDamp(&m_glow, data ? *static_cast<const float*>(data) : 0.0f);
        // Turns round at 0.9 and 0.1, short of the targets, because damping slows down close to
        // them. The exact comparisons work because this class gives the target only the values 0
        // and 1.
        if (m_glow.value > 0.9f && m_glow.target == 1)
            m_glow.target = 0;
        else if (m_glow.value < 0.1f && m_glow.target == 0)
            m_glow.target = 1;
        // There is no model until the first paint after pulsing starts. A value of 0.5 gives alpha
        // 127, and the saturating conversion holds values outside the range.
        if (m_pulseModel)
            GrModelSetAlpha(m_pulseModel, MathTruncSaturate<uint32_t>(m_glow.value * 255));
    }

    HGrModel m_pulseModel = nullptr;
    MathSmoothState m_glow{0.5f, 0, 1, 0};
    bool m_pulse = false;
    bool m_selected = false;
};

// ---- Category tabs ---------------------------------------------------------------------------

class CTabs : public CUiCtlInstance {
public:
    // The child codes are the tab numbers that OnChildNotify relies on. Style 0x10000 gives tab 0
    // the icon art at index 4, and 0x1000 gives tab 1 the art at index 0.
    void OnCreate(void*) override {
        FrameCreate(m_frameId, 0x10300, 0, StoreBannerButtonProc, const_cast<char16_t*>(TextEncodeId(32944)), nullptr);
        FrameCreate(m_frameId, 0x1300, 1, StoreBannerButtonProc, const_cast<char16_t*>(TextEncodeId(32943)), nullptr);
    }
    // Marks the clicked tab, clears the other one (1 - tab) and broadcasts the category. The
    // showcase does not act on this message; it waits for STORE_MSG_CATEGORY_CHANGED.
    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        if (n.notifyId != 7 || (n.childCode != 0 && n.childCode != 1))
            return;
        StorePlayClickSound();
        const int32_t tab = n.childCode;
        CtlSendMsg86Arg(FrameGetChild(m_frameId, tab), 1);
        CtlSendMsg86Arg(FrameGetChild(m_frameId, 1 - tab), 0);
        uint32_t category = StoreTabCategory(static_cast<uint32_t>(tab));
        FrameBroadcast(STORE_MSG_SET_CATEGORY, &category, nullptr);
    }
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        // One set of margins is carried through the loop, so the order of the tabs decides their
        // places.
        FrameRect margins{0, 0, layout.width, layout.height};
        for (int32_t tab = 0; tab < 2; ++tab) {
            FrameMarginsShrink(50, FRAME_MARGINS_RIGHT, &margins);
            if (const FrameId button = FrameGetChild(m_frameId, tab))
                FramePlaceInMargins(button, 0xC8, &margins, nullptr);
        }
    }
    void OnPaint(void* data) override {
        const auto& paint = *static_cast<const FramePaintMsg*>(data);
        if (!(paint.layerMask & 1))
            return;
        const Path art(TABS_ART);
        FrameAddContentArt(m_frameId, paint.inner, art.text, {256, 64}, {0, 0}, {256, 66}, 4, 18, 1, nullptr);
    }
};

// ---- Promotion page --------------------------------------------------------------------------

class CPromo : public CUiCtlInstance {
public:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    // Lines and icons are found by adding an index to a first child code, so each group's codes
    // must stay consecutive.
    FrameId Line(uint32_t i) const { return Child(STORE_PROMO_CHILD_LINE0 + static_cast<int32_t>(i)); }
    FrameId Icon(uint32_t k) const { return Child(STORE_PROMO_CHILD_ICON1 + static_cast<int32_t>(k)); }

    // If the material cannot be loaded, the image frame still exists but stays empty. The local
    // handle is closed once the image has been set.
    static void Image(FrameId parent, int32_t code, uint32_t fileId, Coord2f dims) {
        const FrameId image = FrameCreate(parent, 0x300, code, CtlImgProc, nullptr, nullptr);
        if (HGrMaterial material = StoreMaterialFromFile(fileId)) {
            CtlImgSetImage(image, material, dims, {1, 1}, {0, 0});
            HandleClose(material);
        }
    }

    void OnCreate(void*) override {
        Image(m_frameId, STORE_PROMO_CHILD_PICTURE, PROMO_PICTURE_ART, {256, 256});
        for (int32_t k = 0; k < 4; ++k)
            Image(m_frameId, STORE_PROMO_CHILD_ICON1 + k, PROMO_ICON_ART, {32, 32});
        const StoreCart* cart = Cart();
        // Without a cart, or with a currency outside the table, the texts of currency 0 are used.
        // The choice is made once, on creation.
        const uint32_t currency = cart && cart->m_currency < STORE_CURRENCIES ? cart->m_currency : 0;
        for (uint32_t i = 0; i < STORE_PROMO_LINES; ++i) {
            const FrameId line =
                FrameCreate(m_frameId, kPromoLines[i].flags | 0x300, STORE_PROMO_CHILD_LINE0 + static_cast<int32_t>(i),
                            CtlTextProc, const_cast<char16_t*>(TextEncodeId(StorePromoLineText(i, currency))), nullptr);
            if (kPromoLines[i].style)
                FrameSetTextStyle(line, kPromoLines[i].style);
            uint32_t white = 0xFFFFFFFF;
            FrameSendMsg(line, CTL_TEXT_MSG_SET_COLOR, &white, nullptr);
            CtlSendMsg89Arg(line, 0x10);
        }
        FrameAddClass(Line(0), StoreHoverGlowProc, 0);
        FrameSetMouseFlags(Line(0), 0x10, ~0x10u);
        FrameAddClass(Line(9), StoreLineHighlightProc, 0);
        FrameAddClass(Line(11), StoreLineHighlightProc, 0);
        FrameAddClass(m_frameId, StoreFrameBorderProc, 0);
    }

    // Stacks three pieces from the y0 side, sized from the width so that the art keeps its
    // proportions. With a width of 1024 the banner is 256 high and the strip 24; the last piece
    // takes the remaining height and is left out when there is none.
    void OnPaint(void* data) override {
        const auto& paint = *static_cast<const FramePaintMsg*>(data);
        if (!(paint.layerMask & 0x20))
            return;
        const FrameRect& r = paint.inner;
        const float x0 = r.x0 + 5, width = r.x1 - x0;
        const FrameRect banner{x0, r.y0 + 10, r.x1, r.y0 + 10 + width / 4};
        const FrameRect strip{x0, banner.y1, r.x1, banner.y1 + width * 24 / 1024};
        const FrameRect top{x0, strip.y1, r.x1, r.y1 - 5};
        FrameAddContentArt(m_frameId, banner, Path(PROMO_BANNER_ART).text, {1024, 256}, {0, 0}, {1024, 256}, 0, 18, 5,
                           nullptr);
        FrameAddContentArt(m_frameId, strip, Path(PROMO_STRIP_ART).text, {32, 32}, {0, 0}, {32, 24}, 0, 18, 5, nullptr);
        if (top.y1 > top.y0)
            FrameAddContentArt(m_frameId, top, Path(PROMO_TOP_ART).text, {256, 256}, {0, 0}, {256, 256}, 0, 18, 5,
                               nullptr);
    }

    void OnMouseDown(void* data) override {
        const auto* mouse = static_cast<const FrameMouseMsg*>(data);
        if (!mouse || mouse->button != 0)
            return;
        Coord2f offset{}, size{};
        FrameGetPlacement(Line(0), &offset, &size, nullptr, nullptr);
        if (mouse->x >= offset.x && mouse->x < offset.x + size.x && mouse->y >= offset.y &&
            mouse->y < offset.y + size.y)
            FrameNotifyParent(m_frameId, 7, nullptr, nullptr);
        StorePlayClickSound();
    }

    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        const float W = layout.width, H = layout.height, u = W / 1024;
        const float font = FrameGetFontHeight(m_frameId), h = font / 2;
        auto fixed = [&](uint32_t line, float x, float fromTop, float width, bool measured, float height) {
            const float tall = measured ? Measured(Line(line), {width, 0}).y : height;
            FrameSetRect(Line(line), {x, H - fromTop - (measured ? tall : 0)}, {width, tall});
        };
        fixed(1, 28 * u, 150 * u, 364 * u, true, 0);
        fixed(2, 675 * u, 40 * u, 319 * u, true, 0);
        fixed(0, 720 * u, 213 * u, 220 * u, false, 34 * u);

        FrameRect m{0, 0, W, H};
        // Keeps clear the height of banner and strip plus one font height: 256 + 24 + font at W =
        // 1024.
        FrameMarginsShrink(W / 4 + 24 * u + font, FRAME_MARGINS_BOTTOM, &m);
        FrameMarginsShrink(h, FRAME_MARGINS_TOP | FRAME_MARGINS_RIGHT, &m);
        FrameMarginsShrink(font, FRAME_MARGINS_LEFT, &m);
        FramePlaceInMargins(Line(7), 0x114, &m, nullptr);
        FrameMarginsShrink(h, FRAME_MARGINS_BOTTOM | FRAME_MARGINS_TOP, &m);
        FramePlaceInMargins(Line(10), 0x105, &m, nullptr);
        const float side = m.y1 - m.y0;
        FrameMarginsParams square{FrameMarginsParams::INPUT_FIXED_WIDTH | FrameMarginsParams::INPUT_FIXED_HEIGHT,
                                  side, side, 0, 0, 0, 0};
        FramePlaceInMargins(Child(STORE_PROMO_CHILD_PICTURE), 0x98, &m, &square);
        FrameMarginsShrink(h, FRAME_MARGINS_TOP, &m);
        FramePlaceInMargins(Line(11), 0x121, &m, nullptr);
        for (uint32_t k = 0; k < 4; ++k) {
            const Coord2f icon = Measured(Icon(k));
            const float lineHeight = Measured(Line(3 + k), {m.x1 - m.x0 - icon.x, 0}).y;
            // A row is as high as the taller of icon and text, and the smaller one is centred. An
            // icon of 32 beside a text of 20 gives a row of 32 with the text inset by 6.
            const float row = std::max(icon.y, lineHeight);
            // Works on a copy, so that the width taken by this icon does not narrow the rows that
            // follow.
            FrameRect r = m;
            FrameMarginsShrink((row - icon.y) / 2, FRAME_MARGINS_TOP, &r);
            FramePlaceInMargins(Icon(k), 0x94, &r, nullptr);
            // Undoes the icon's inset, so that the text is centred from the start of the row and
            // not from the icon.
            r.y1 = m.y1;
            FrameMarginsShrink((row - lineHeight) / 2, FRAME_MARGINS_TOP, &r);
            FramePlaceInMargins(Line(3 + k), 0x14, &r, nullptr);
            FrameMarginsShrink(row + h, FRAME_MARGINS_TOP, &m);
        }
        FrameMarginsShrink(h, FRAME_MARGINS_BOTTOM, &m);
        const float width = m.x1 - m.x0;
        const float lines = Measured(Line(8), {width, 0}).y + Measured(Line(9), {width, 0}).y + h;
        FrameMarginsShrink(std::max(0.0f, (m.y1 - m.y0 - lines) / 2), FRAME_MARGINS_TOP, &m);
        FramePlaceInMargins(Line(8), 0x105, &m, nullptr);
        FrameMarginsShrink(h, FRAME_MARGINS_TOP, &m);
        FramePlaceInMargins(Line(9), 0x121, &m, nullptr);
    }

    void OnMeasure(void* data) override {
        const auto& msg = *static_cast<const FrameMeasureMsg*>(data);
        // The page is at most 1024 wide and 40 narrower than the root frame: a root of 800 gives
        // 760. A requested width can only make it smaller.
        const float rootWidth = std::min(SizeOf(FRAME_ID_ROOT).x - 40, 1024.0f);
        const float W = msg.width > 0 ? std::min(msg.width, rootWidth) : rootWidth;
        const float h = FrameGetFontHeight(m_frameId) / 2;
        // Three half font heights match the layout's side margins: a whole one on the left and a
        // half on the right.
        const float textWidth = W - 3 * h;
        auto tall = [&](uint32_t line, float width) { return Measured(Line(line), {width, 0}).y; };
        const Coord2f picture = Measured(Child(STORE_PROMO_CHILD_PICTURE));
        const float beside = textWidth - picture.x;
        float rows = h;
        for (uint32_t k = 0; k < 4; ++k) {
            const Coord2f icon = Measured(Icon(k));
            rows += h + std::max(icon.y, tall(3 + k, beside - icon.x));
        }
        rows += h + tall(9, beside) + h + tall(8, beside);
        // Picture and rows stand side by side, so only the higher of the two counts.
        const float height = W / 4 + 24 * W / 1024 + h + tall(7, textWidth) + 2 * h + tall(10, textWidth) + h +
                             tall(11, textWidth) + h + std::max(picture.y, rows);
        if (msg.size)
            *msg.size = {W, height};
    }
};

}  // namespace

// An unknown category yields null with a count of 0, so a caller's loop simply does not run. The
// count is written in every case and must not be null; the tables are static and need no release.
const uint32_t* StoreShowcaseOffers(uint32_t category, uint32_t* count) {
    if (category == 0) {
        *count = std::size(kOffers0);
        return kOffers0;
    }
    if (category == 1) {
        *count = std::size(kOffers1);
        return kOffers1;
    }
    *count = 0;
    return nullptr;
}

// The mask keeps the index inside the two entries, so tab 2 reads as tab 0.
uint32_t StoreTabCategory(uint32_t tab) {
    return kTabCategories[tab & 1];
}

// A line past the end gives 0; a currency out of range falls back to the first column.
uint32_t StorePromoLineText(uint32_t line, uint32_t currency) {
    return line < STORE_PROMO_LINES ? kPromoLines[line].text[currency < STORE_CURRENCIES ? currency : 0] : 0;
}

// Picks the index into kButtonArts. The first matching bit wins, so the order of the tests is a
// priority: 0x1300 gives 0 and 0x10300 gives 4. Without any of the bits the answer is 0.
uint32_t StoreBannerButtonList(uint32_t styles) {
    if (styles & 0x1000)
        return 0;
    if (styles & 0x10000)
        return 4;
    if (styles & 0x4000)
        return 2;
    if (styles & 0x2000)
        return 1;
    if (styles & 0x8000)
        return 3;
    return 0;
}

// Blends size and position from start to end and adds a swing of up to half the start size. The
// swing is zero at v = 0, 0.5 and 1, so both ends of the path are exact. For a start size of 100 x
// 80, v = 0.25 shifts the point by {-50, +40} and v = 0.75 by {+50, -40}.
void StoreFlyTilePlace(const StoreFlyRecord& r, float v, Coord2f* position, Coord2f* size) {
    const Coord2f endSize{r.endSize, r.endSize};
    MathLerp2(size, r.startSize, endSize, v);
    MathLerp2(position, r.startPos, r.endPos, v);
    const float a = v * 2 * 3.1415927f;
    position->x += std::cos(a + 1.5707964f) * r.startSize.x * 0.5f;
    position->y += std::sin(a) * r.startSize.y * 0.5f;
}

uintptr_t StoreShowcaseProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case IUi::Store::STORE_SHOWCASE_MSG_RESET: UiCtlInstanceGet<CShowcase>(hdr)->StartOver(); return 0;
        // Messages without data are dropped here; otherwise Word would turn the null into
        // STORE_SHOWCASE_NONE and Show would swap pages for it.
        case STORE_MSG_CATEGORY_CHANGED:
            if (data)
                UiCtlInstanceGet<CShowcase>(hdr)->SetCategory(Word(data));
            return 0;
        case STORE_MSG_ITEM_SHOW_DETAILS:
            if (data)
                UiCtlInstanceGet<CShowcase>(hdr)->Show(Word(data));
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CShowcase>(hdr, data, result);
}

uintptr_t StoreCategoryTabsProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return UiCtlInstanceProc<CTabs>(hdr, data, result);
}

uintptr_t StorePromoProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return UiCtlInstanceProc<CPromo>(hdr, data, result);
}

// Added as an extra class on a text line. It paints a band that reaches a quarter of the font
// height beyond the line at both y edges (4 for a font of 16), then passes every message on, so
// the line still works as text.
uintptr_t StoreLineHighlightProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_PAINT) {
        const auto& paint = *static_cast<const FramePaintMsg*>(data);
        if (paint.layerMask & 0x20) {
            const float quarter = FrameGetFontHeight(hdr->frameId) / 4;
            const FrameRect rect{paint.inner.x0, paint.inner.y0 - quarter, paint.inner.x1, paint.inner.y1 + quarter};
            HGrModel model = nullptr;
            FrameAddContentArt(hdr->frameId, rect, Path(TABS_ART).text, {256, 64}, {0, 3}, {256, 58}, 7, 0xC12, 5,
                               &model);
            if (model) {
                // Mirrored left to right: u reads -u.
                const float row0[4] = {-1, 0, 0, 0}, row1[4] = {0, 1, 0, 0}, row2[4] = {0, 0, 1, 0};
                // The texture transform is shared drawing state, so it is reset before the mirror
                // is applied; otherwise whatever was set earlier would be mixed in.
                GrTransIdentity(GR_TRANSFORM_TEXTURE);
                GrTransMultiply(GR_TRANSFORM_TEXTURE, row0, row1, row2);
                GrModelSetTextureTransform(model, 0);
                HandleClose(model);
            }
        }
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t StoreFlyTileProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return UiCtlInstanceProc<CFlyTile>(hdr, data, result);
}

uintptr_t StoreBannerButtonProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case STORE_BANNER_MSG_CLICK: UiCtlInstanceGet<CBannerButton>(hdr)->Click(); return 0;
        case STORE_BANNER_MSG_SET_PULSE:
            // The data pointer serves as a flag: any non-null value starts the pulse and null
            // stops it.
            UiCtlInstanceGet<CBannerButton>(hdr)->SetPulse(data != nullptr);
            return 0;
        // Unlike Click, this changes the selection without notifying the parent, so a parent can
        // send it from its own notification handler without causing a loop.
        case STORE_BANNER_MSG_SET_SELECTED: {
            auto* button = UiCtlInstanceGet<CBannerButton>(hdr);
            button->m_selected = data != nullptr;
            FrameInvalidate(hdr->frameId);
            return 0;
        }
        // The instance handles the change first and its result is returned. The label's colour and
        // the icon's face both depend on hover, so one is sent again and the other repainted.
        case FRAME_MSG_HOVER_CHANGED: {
            const uintptr_t r = UiCtlInstanceProc<CBannerButton>(hdr, data, result);
            UiCtlInstanceGet<CBannerButton>(hdr)->Recolor();
            FrameInvalidate(hdr->frameId);
            return r;
        }
        default: break;
    }
    return UiCtlInstanceProc<CBannerButton>(hdr, data, result);
}
