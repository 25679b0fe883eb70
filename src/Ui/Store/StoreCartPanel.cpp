/*
 * Draws the cart part of the store's bottom bar through three nested frame controls: a bar with
 * three buttons, a list that slides open above it, and a row for each cart line. None of them
 * keeps the cart; each asks for it by broadcast when it needs it, and the rows remember only an
 * item id. User input in a row goes to the StoreCart functions, whose broadcasts come back to the
 * list, which adds, fades or updates rows. An editable list then tells the bar whether the cart
 * holds lines, and the bar sets a slide target that the per-frame prepare message works towards.
 */
#include "Ui/Store/StoreCartPanel.h"

#include <algorithm>
#include <map>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/UiCtlEditBox.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Store/StoreCart.h"
#include "Ui/Store/StoreCatalog.h"
#include "Ui/Store/StoreShowcase.h"
#include "Ui/Store/StoreStart.h"

namespace {

constexpr float FADE_SECONDS = 0.25f;
constexpr uint32_t FADE_FLAG_CREATE = 4;
constexpr uint32_t FADE_FLAG_CLOSE = 1;
constexpr float SLIDE_SECONDS = 0.25f;
// A share of the slide's way from 0 to 1, not a time like the constants above it.
constexpr float SLIDE_FADE_AT = 0.15f;
constexpr float BAR_HEIGHT = 32;
constexpr uint32_t ICON_ART = 0x0103136E;
// Three digits are enough for STORE_CART_MAX_UNITS (128). Buffers and limits add one for the
// terminator.
constexpr uint32_t QUANTITY_CHARS = 3;

// The result stays null when nothing answers the broadcast, so every caller has to test it before
// use.
StoreCart* Cart() {
    StoreCart* cart = nullptr;
    FrameBroadcast(STORE_MSG_GET_CART, nullptr, &cart);
    return cart;
}

// Null data gives 0xFFFFFFFF, which lies above STORE_ITEMS and so fails the range test on
// additions.
uint32_t Id(const void* data) {
    return data ? *static_cast<const uint32_t*>(data) : 0xFFFFFFFF;
}

FrameId Button(FrameId parent, uint32_t styles, int32_t code, uint32_t textId) {
    return FrameCreate(parent, styles, code, UiCtlBtnProc, const_cast<char16_t*>(TextEncodeId(textId)), nullptr);
}

// A missing frame measures 0 by 0, so layout sums can include optional children without testing
// for them.
Coord2f Preferred(FrameId frameId) {
    Coord2f size{};
    if (frameId)
        FrameGetPreferredSize(&size, frameId);
    return size;
}

void SetColor(FrameId text, uint32_t color) {
    FrameSendMsg(text, CTL_TEXT_MSG_SET_COLOR, &color, nullptr);
}

// ---- Panel --------------------------------------------------------------------------------

class CPanel;
// Live panels by frame id, for the free functions at the end, which are given only a frame.
// OnCreate enters a panel and OnDestroy takes it out, so a pointer found here belongs to a panel
// that still exists.
std::map<FrameId, CPanel*>& Panels() {
    static std::map<FrameId, CPanel*> panels;
    return panels;
}

// The bar: it turns notifications from its buttons and its list into slide targets, or passes them
// to its own parent as checkout and leave requests.
class CPanel : public CUiCtlInstance {
public:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    // The buttons come before the list for a reason: an editable list that finds lines in the cart
    // notifies this panel while it is still being created, and the handler then addresses the cart
    // and checkout buttons. The checkout button starts disabled and waits for such a notification.
    void OnCreate(void* data) override {
        Panels()[m_frameId] = this;
        const char16_t* param = data ? *static_cast<char16_t* const*>(data) : nullptr;
        FrameCreate(m_frameId, 0x4300, STORE_NAV_CHILD_CART, StoreBannerButtonProc,
                    const_cast<char16_t*>(TextEncodeId(32947)), nullptr);
        FrameCreate(m_frameId, 0x8300 | FRAME_STYLE_DISABLED, STORE_NAV_CHILD_CHECKOUT, StoreBannerButtonProc,
                    const_cast<char16_t*>(TextEncodeId(38536)), nullptr);
        FrameCreate(m_frameId, 0x2300, STORE_NAV_CHILD_LEAVE, StoreBannerButtonProc,
                    const_cast<char16_t*>(TextEncodeId(38551)), nullptr);
        const FrameId list =
            FrameCreate(m_frameId, 0x300, STORE_NAV_CHILD_LIST, StoreCartListProc, const_cast<char16_t*>(param), nullptr);
        // Starts the list fully transparent, which agrees with m_shown being false; the first
        // opening fades it in.
        FrameFadeOpacity(list, 0, 0, FADE_SECONDS, FADE_FLAG_CREATE);
        FrameSetDepth(list, 2);
        FrameSetMouseFlags(m_frameId, 0, 0xFFFFFFFF);
        // The prepare broadcast drives the slide. Without it SetTarget would change a number and
        // nothing would move.
        FrameRegisterBroadcast(m_frameId, FRAME_MSG_PREPARE);
        FrameRegisterBroadcast(m_frameId, STORE_MSG_SHOWCASE_RESET);
    }
    // A leftover entry would let StoreCartPanelProc or StoreCartPanelSlide follow a pointer to a
    // destroyed panel.
    void OnDestroy() override { Panels().erase(m_frameId); }

    // Only records where the slide should go; OnFramePrepare moves the value. Without a list the
    // request is dropped.
    void SetTarget(float target) {
        if (Child(STORE_NAV_CHILD_LIST))
            m_slide.target = target;
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        switch (n.childCode) {
            case STORE_NAV_CHILD_CART:
                // The toggle tests the target, not the current value, so a second notification in
                // mid slide turns the list round at once: target 1 with the value at 0.4 goes back
                // to 0.
                if (n.notifyId == 7)
                    SetTarget(m_slide.target == 0 ? 1.0f : 0.0f);
                break;
            case STORE_NAV_CHILD_CHECKOUT:
                if (n.notifyId == 7)
                    FrameNotifyParent(m_frameId, STORE_NAV_NOTIFY_CHECKOUT, nullptr, nullptr);
                break;
            case STORE_NAV_CHILD_LEAVE:
                if (n.notifyId == 7)
                    FrameNotifyParent(m_frameId, STORE_NAV_NOTIFY_LEAVE, nullptr, nullptr);
                break;
            case STORE_NAV_CHILD_LIST:
                if (n.notifyId == STORE_CART_LIST_NOTIFY_CHECKOUT) {
                    FrameNotifyParent(m_frameId, STORE_NAV_NOTIFY_CHECKOUT, nullptr, nullptr);
                } else if (n.notifyId == STORE_CART_LIST_NOTIFY_CLOSE) {
                    SetTarget(0);
                    FrameInvalidate(Child(STORE_NAV_CHILD_CART));
                } else if (n.notifyId == STORE_CART_LIST_NOTIFY_CHANGED) {
                    // The data pointer is not an address here but the 0 or 1 that
                    // CList::NotifyChanged packed into it, so it must not be dereferenced.
                    const uintptr_t filled = reinterpret_cast<uintptr_t>(n.data);
                    FrameSendMsg(Child(STORE_NAV_CHILD_CART), 85, FrameWord(filled), nullptr);
                    if (filled)
                        FrameEnable(Child(STORE_NAV_CHILD_CHECKOUT), 1);
                    FrameInvalidate(Child(STORE_NAV_CHILD_CHECKOUT));
                    // This runs for every added or removed line, so adding an item reopens a list
                    // the player had closed, and removing one of two lines leaves it open. Only an
                    // empty cart closes it.
                    SetTarget(filled ? 1.0f : 0.0f);
                }
                break;
            default: break;
        }
    }

    void OnFramePrepare(void* data) override {
        const float dt = data ? *static_cast<const float*>(data) : 0.0f;
        // Missing data counts as a step of zero seconds. The list is placed again on each prepare,
        // even when the slide is at rest, which also keeps it in place when the panel changes
        // size.
        MathSmoothDamp(&m_slide, dt);
        const FrameId list = Child(STORE_NAV_CHILD_LIST);
        if (!list)
            return;
        Coord2f size{};
        FrameGetPlacement(m_frameId, nullptr, &size, nullptr, nullptr);
        const float v = m_slide.value;
        // Position and height change together: y is -61 - height, so y + height is -61 for every
        // slide value. One edge therefore stays fixed while the other travels. Horizontally the
        // list ends 10 units before the panel's right edge.
        FrameSetAnchors(list, {size.x - STORE_NAV_LIST_WIDTH - 10, -61 - STORE_NAV_LIST_HEIGHT * v},
                        {STORE_NAV_LIST_WIDTH, STORE_NAV_LIST_HEIGHT * v}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_TOP);
        // Fade once per crossing of the threshold.
        const bool open = m_slide.target == 1 && v > SLIDE_FADE_AT;
        // Together with m_shown this starts each fade once. On opening, the fade in starts when
        // the value passes 0.15; on closing, the fade out waits until it drops below 0.15, when
        // little of the height is left. A slide turned back before reaching 0.15 starts no fade at
        // all, because m_shown never changed.
        const bool closed = m_slide.target == 0 && v < SLIDE_FADE_AT;
        if (closed && m_shown) {
            m_shown = false;
            FrameFadeOpacity(list, 1, 0, FADE_SECONDS / 2, 0);
        } else if (open && !m_shown) {
            m_shown = true;
            FrameFadeOpacity(list, 0, 1, FADE_SECONDS / 2, 0);
        }
    }

    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        const float h = FrameGetFontHeight(m_frameId) / 2;
        FrameRect margins{0, 0, layout.width, layout.height};
        // The order in which the buttons claim space: each placement works on the margins left by
        // the one before, and a gap is taken from the right between them.
        const int32_t order[] = {STORE_NAV_CHILD_LEAVE, STORE_NAV_CHILD_CART, STORE_NAV_CHILD_CHECKOUT};
        for (uint32_t i = 0; i < 3; ++i) {
            FrameMarginsParams params{FrameMarginsParams::INPUT_FIXED_HEIGHT, 0, BAR_HEIGHT, 0, 0, 0, 0};
            if (const FrameId button = Child(order[i]))
                FramePlaceInMargins(button, 0x98, &margins, &params);
            if (i < 2)
                FrameMarginsShrink(h, FRAME_MARGINS_RIGHT, &margins);
        }
    }

    void OnMeasure(void* data) override {
        const auto& m = *static_cast<const FrameMeasureMsg*>(data);
        // The starting width pays for the gaps. OnLayout leaves two gaps of half a font height, so
        // a font height of 20 gives 10 + 10 = 20, and the three button widths are added to that.
        float width = FrameGetFontHeight(m_frameId);
        for (int32_t code : {STORE_NAV_CHILD_CART, STORE_NAV_CHILD_CHECKOUT, STORE_NAV_CHILD_LEAVE})
            width += Preferred(Child(code)).x;
        if (m.size)
            *m.size = {width, BAR_HEIGHT};
    }

    // The value is the open share of the list's height. The target must be exactly 0 or 1, because
    // OnFramePrepare compares it for equality; anything between would never trigger a fade.
    MathSmoothState m_slide{SLIDE_SECONDS, 0, 0, 0};
    // True from the start of a fade in to the start of the next fade out.
    bool m_shown = false;
};

// ---- List --------------------------------------------------------------------------------

class CList : public CUiCtlInstance {
public:
    // A creation style decides the mode. A read-only list has no checkout or close button and does
    // not notify its parent when rows are added.
    bool ReadOnly() const { return FrameTestStyles(m_frameId, STORE_CART_LIST_STYLE_READ_ONLY) != 0; }
    FrameId View() const { return FrameGetChild(m_frameId, STORE_CART_LIST_CHILD_VIEW); }
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    void OnCreate(void*) override {
        const bool readOnly = ReadOnly();
        const CtlViewPageDesc page{0x300, CtlFrameListProc, nullptr};
        FrameCreate(m_frameId, readOnly ? 0x20300 : 0xA0300, STORE_CART_LIST_CHILD_VIEW, UiCtlViewProc,
                    const_cast<CtlViewPageDesc*>(&page), nullptr);
        StoreCart* cart = Cart();
        const bool empty = !cart || cart->m_lines.empty();
        if (cart) {
            // A copy, because AddRow creates frames and notifies the parent inside the loop. If
            // any of that changed the cart, iterating over its own vector would be undefined.
            const std::vector<StoreCartEntry> lines = cart->m_lines;
            for (const StoreCartEntry& line : lines)
                AddRow(StoreItemId(line.item));
        }
        if (!readOnly) {
            // The button does not exist yet while the loop above adds rows, so EnableCheckout has
            // no effect there and the starting state has to be given here.
            Button(m_frameId, 0x40300 | (empty ? FRAME_STYLE_DISABLED : 0), STORE_CART_LIST_CHILD_CHECKOUT, 38536);
            Button(m_frameId, 0x40300, STORE_CART_LIST_CHILD_CLOSE, 40);
        }
        // Lines already in the cart got their rows from the loop; from here on the broadcasts keep
        // the rows in step.
        for (uint32_t msg : {STORE_MSG_ADD_TO_CART, STORE_MSG_REMOVE_TO_CART, STORE_MSG_UPDATE_TO_CART})
            FrameRegisterBroadcast(m_frameId, msg);
        FrameAddClass(m_frameId, StoreFrameBorderProc, readOnly ? 0 : 1);
    }

    // Does nothing in a read-only list, which has no such button. Otherwise checkout needs a ready
    // cart: lines with quantities 3 and 0 disable it, and so does having no cart.
    void EnableCheckout() {
        if (const FrameId button = Child(STORE_CART_LIST_CHILD_CHECKOUT)) {
            const StoreCart* cart = Cart();
            FrameEnable(button, cart && StoreCartIsReady(cart));
        }
    }
    // Sends 1 when the cart has lines and 0 when it is empty or absent, packed into the data
    // pointer itself.
    void NotifyChanged() {
        const StoreCart* cart = Cart();
        const uintptr_t filled = cart && !cart->m_lines.empty();
        FrameNotifyParent(m_frameId, STORE_CART_LIST_NOTIFY_CHANGED, FrameWord(filled), nullptr);
    }

    void AddRow(uint32_t item) {
        const bool readOnly = ReadOnly();
        // Codes count upwards and are not reused, so a new row for an item cannot collide with an
        // old row of the same item that is still fading out. Only the item id is handed over; the
        // row reads its quantity from the cart.
        const FrameId row = CtlFrameListAddItem(View(), readOnly ? STORE_CART_LIST_STYLE_READ_ONLY : 0, m_nextCode++,
                                                StoreCartRowProc, FrameWord(item));
        if (row)
            FrameFadeOpacity(row, 0, 1, FADE_SECONDS, FADE_FLAG_CREATE);
        if (!readOnly) {
            NotifyChanged();
            EnableCheckout();
        }
    }

    // The first live row showing the item, or 0.
    FrameId FindRow(uint32_t item) const {
        // Goes through every code ever given out. After three additions and the removal of the
        // second, codes 0 to 2 are tried and code 1 is skipped once its frame is gone.
        for (int32_t code = 0; code < m_nextCode; ++code) {
            const FrameId row = CtlFrameListGetItemFrameId(View(), code);
            if (!row || !FrameIsEnabled(row) || FrameIsDestroying(row))
                continue;
            // Starts outside the valid ids, so a row that gives no answer does not match a real
            // item.
            uint32_t shown = 0xFFFFFFFF;
            // The row is asked each time because STORE_MSG_ITEM_REPLACED can change the item it
            // shows; an id remembered by the list would go stale.
            FrameSendMsg(row, STORE_CART_ROW_MSG_GET_ITEM, nullptr, &shown);
            if (shown == item)
                return row;
        }
        return 0;
    }

    void OnRemoved(uint32_t item) {
        if (const FrameId row = FindRow(item)) {
            // A row fading out no longer answers for its item.
            FrameEnable(row, 0);
            FrameFadeOpacity(row, 1, 0, FADE_SECONDS, FADE_FLAG_CLOSE);
        }
        // Sent even if no row was found, since the parent cares about the cart's contents and not
        // about the rows.
        NotifyChanged();
        EnableCheckout();
    }

    // A new quantity leaves the number of lines as it was, so the parent is not notified. Checkout
    // is tested again because a quantity reaching or leaving 0 changes whether the cart is ready.
    void OnUpdated(const StoreMsgUpdate& update) {
        if (const FrameId row = FindRow(StoreItemId(update.item)))
            FrameSendMsg(row, STORE_CART_ROW_MSG_SET_QUANTITY, FrameWord(update.quantity), nullptr);
        EnableCheckout();
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        if (n.notifyId != 7)
            return;
        // Neither button acts on the cart or the slide from here; the request goes to the parent,
        // and CPanel treats this checkout like the one from its own button.
        if (n.childCode == STORE_CART_LIST_CHILD_CHECKOUT || n.childCode == STORE_CART_LIST_CHILD_CLOSE) {
            StorePlayClickSound();
            FrameNotifyParent(m_frameId,
                              n.childCode == STORE_CART_LIST_CHILD_CHECKOUT ? STORE_CART_LIST_NOTIFY_CHECKOUT
                                                                            : STORE_CART_LIST_NOTIFY_CLOSE,
                              nullptr, nullptr);
        }
    }

    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        const float W = layout.width, H = layout.height;
        const FrameId view = View();
        if (ReadOnly()) {
            // Leaves 10 units free on the left and at the top. The lower bound of 1 keeps the size
            // positive when the frame is smaller than its margins.
            FrameSetRect(view, {10, 0}, {std::max(1.0f, W - 10), std::max(1.0f, H - 10)});
            return;
        }
        const Coord2f b1 = Preferred(Child(STORE_CART_LIST_CHILD_CHECKOUT));
        const Coord2f b2 = Preferred(Child(STORE_CART_LIST_CHILD_CLOSE));
        // Frame units run upward: the buttons sit 10 below the top, the rows under them.
        FrameSetRect(Child(STORE_CART_LIST_CHILD_CHECKOUT), {W - b1.x - 10, H - 10 - b1.y}, b1);
        // Placed 10 units left of the checkout button and given that button's height, so the two
        // line up even if their preferred heights differ.
        FrameSetRect(Child(STORE_CART_LIST_CHILD_CLOSE), {W - b1.x - 10 - b2.x - 10, H - 10 - b1.y}, {b2.x, b1.y});
        // With H = 200 and a button height of 24, rows is 146 and the view starts at 200 - 24 - 20
        // - 146 = 10, so it ends at 156. The buttons begin at 166, which leaves 10 units above and
        // below the rows.
        const float rows = std::max(H - b1.y - 30, 1.0f);
        FrameSetRect(view, {10, H - b1.y - 20 - rows}, {std::max(1.0f, W - 20), rows});
    }

    // The code for the next row, and also the upper bound of the search in FindRow.
    int32_t m_nextCode = 0;
};

// ---- Row ---------------------------------------------------------------------------------

bool HalfPriced(uint32_t item) {
    // Both ends of each range count: 12 and 36 are included, 13 and 37 are not.
    return (item >= 7 && item <= 12) || item == 14 || item == 17 || (item >= 31 && item <= 36) || item == 63;
}

// One cart line on screen. Its price is worked out again from the cart on each relevant broadcast,
// while quantity changes reach it through the list.
class CRow : public CUiCtlInstance {
public:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    bool ReadOnly() const { return FrameTestStyles(m_frameId, STORE_CART_LIST_STYLE_READ_ONLY) != 0; }

    void OnCreate(void* data) override {
        // AddRow packs the id into the creation parameter, so the pointer value read here is the
        // number itself. Missing data gives 0, and an id out of range is replaced by 0, because
        // StoreItemGet accepts only ids below STORE_ITEMS.
        m_item = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data ? *static_cast<void* const*>(data) : nullptr));
        if (m_item >= STORE_ITEMS)
            m_item = 0;
        Button(m_frameId, 0x40300, STORE_CART_ROW_CHILD_REMOVE, 40824);
        const UiCtlLabelEditParam edit{CTL_EDIT_STYLE_NUMERIC, TextEncodeId(34888)};
        const FrameId quantity = FrameCreate(m_frameId, 0x300, STORE_CART_ROW_CHILD_QUANTITY, UiCtlLabelEditProc,
                                             const_cast<UiCtlLabelEditParam*>(&edit), nullptr);
        if (const FrameId field = FrameGetChild(quantity, UI_LABEL_EDIT_CHILD_FIELD))
            FrameAddClass(field, StoreEditFilterProc, 0);
        // The same count as the buffer OnChildNotify reads the text into: three digits and the
        // terminator.
        FrameSendMsg(quantity, CTL_EDIT_MSG_SET_MAX_CHARS, FrameWord(QUANTITY_CHARS + 1), nullptr);
        FrameCreate(m_frameId, 0x300, STORE_CART_ROW_CHILD_NAME, CtlTextProc,
                    const_cast<char16_t*>(TextEncodeId(StoreItemNameText(StoreItemGet(m_item)))), nullptr);
        const StorePriceRecord zero{};
        FrameCreate(m_frameId, 0x8300, STORE_CART_ROW_CHILD_PRICE, StorePriceTextProc,
                    const_cast<StorePriceRecord*>(&zero), nullptr);
        const FrameId icon = FrameCreate(m_frameId, 0x300, STORE_CART_ROW_CHILD_ICON, CtlImgProc, nullptr, nullptr);
        // The handle obtained here is closed again once the image has been set. If no material
        // comes back, the row simply has no picture.
        if (HGrMaterial material = StoreMaterialFromFile(ICON_ART)) {
            CtlImgSetImage(icon, material, {16, 16}, {1, 1}, {0, 0});
            HandleClose(material);
        }
        const StoreCart* cart = Cart();
        // Must follow the creation of the children, since this call and UpdatePrice send their
        // results to them. Without a cart the quantity shows as 0.
        ShowQuantity(cart ? StoreCartGetQuantity(cart, m_item) : 0);
        UpdatePrice();
        // Additions and removals of other items matter too, as the discount test looks at the
        // whole cart. Quantity updates are not registered, because the list forwards them to the
        // one row concerned.
        for (uint32_t msg : {STORE_MSG_ADD_TO_CART, STORE_MSG_REMOVE_TO_CART, STORE_MSG_ITEM_REPLACED})
            FrameRegisterBroadcast(m_frameId, msg);
    }

    void ShowQuantity(uint32_t quantity) {
        // Does not set the field directly: the number is encoded as text, and the decoded string
        // arrives in OnTextDecoded under the key 1 given here.
        FrameDecodeText(m_frameId, TextEncode(4, TEXT_PARAM_NUM1, quantity, TEXT_PARAM_END), 1);
        SetColor(Child(STORE_CART_ROW_CHILD_NAME), quantity ? STORE_CART_NAME_COLOR : STORE_CART_NAME_COLOR_ZERO);
    }

    void OnTextDecoded(void* data) override {
        const auto& decoded = *static_cast<const FrameTextDecodedMsg*>(data);
        // The key must match the one passed by ShowQuantity.
        if (decoded.key == 1 && decoded.text)
            FrameSendMsg(Child(STORE_CART_ROW_CHILD_QUANTITY), CTL_EDIT_MSG_SET_TEXT, const_cast<char16_t*>(decoded.text),
                         nullptr);
    }

    // Builds a fresh record each time, so a discount that has ended leaves no old list price
    // behind. Without a cart the price already shown stays.
    void UpdatePrice() {
        const StoreCart* cart = Cart();
        if (!cart)
            return;
        StorePriceRecord record{};
        StorePriceGet(m_item, record.price);
        record.currency = cart->m_currency;
        // Keeps the index inside the price array: a currency of 4 or more reads entry 0, while the
        // record still carries the cart's own value.
        const uint32_t k = cart->m_currency < STORE_CURRENCIES ? cart->m_currency : 0;
        if (StoreCartIsDiscounted(cart, m_item, false)) {
            // The order matters for these items: the full price is saved as the list price first,
            // because StorePriceGetHalf then writes over the same array. For other discounted
            // items the price stays as it is and the list price is derived from it.
            if (HalfPriced(m_item)) {
                record.listPrice = record.price[k];
                StorePriceGetHalf(m_item, record.price);
            } else {
                record.listPrice = StoreGetListPrice(cart, record.price[k]);
            }
        }
        FrameSendMsg(Child(STORE_CART_ROW_CHILD_PRICE), STORE_PRICE_MSG_SET, &record, nullptr);
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        if (n.notifyId != 7)
            return;
        StoreCart* cart = Cart();
        // A row can outlive its line, for instance while it fades out. Setting or removing an item
        // without a line is fatal, so both branches below depend on this test.
        const bool held = cart && StoreCartFind(cart, m_item) != 0xFFFFFFFF;
        if (n.childCode == STORE_CART_ROW_CHILD_QUANTITY) {
            char16_t text[QUANTITY_CHARS + 1] = {};
            FrameSendMsg(Child(STORE_CART_ROW_CHILD_QUANTITY), CTL_EDIT_MSG_GET_TEXT, FrameWord(QUANTITY_CHARS + 1), text);
            const uint32_t typed = StrToUnsigned(text, nullptr, 10);
            if (held)
                StoreCartSetQuantity(cart, m_item, typed);
            SetColor(Child(STORE_CART_ROW_CHILD_NAME), typed ? STORE_CART_NAME_COLOR : STORE_CART_NAME_COLOR_ZERO);
        } else if (n.childCode == STORE_CART_ROW_CHILD_REMOVE) {
            // Both controls go dead before the removal, because the row stays on screen during its
            // fade and could otherwise still take input.
            FrameEnable(Child(STORE_CART_ROW_CHILD_REMOVE), 0);
            FrameEnable(Child(STORE_CART_ROW_CHILD_QUANTITY), 0);
            if (held)
                StoreCartRemove(cart, m_item);
            StorePlayClickSound();
        }
    }

    void OnReplaced(const StoreMsgReplaced& msg) {
        // The broadcast reaches every row, so those showing another item ignore it. A new id out
        // of range is refused because its name could not be looked up.
        if (msg.oldItem != m_item || msg.newItem >= STORE_ITEMS)
            return;
        // Set first, since the price and the name below are both read through m_item.
        m_item = msg.newItem;
        UpdatePrice();
        CtlTextSetCodedText(Child(STORE_CART_ROW_CHILD_NAME), TextEncodeId(StoreItemNameText(StoreItemGet(m_item))));
    }

    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        const float h = FrameGetFontHeight(m_frameId) / 2;
        FrameRect margins{0, 0, layout.width, layout.height};
        FrameMarginsShrink(h, FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_RIGHT, &margins);
        FramePlaceInMargins(Child(STORE_CART_ROW_CHILD_ICON), 0x121, &margins, nullptr);
        // A fixed width: the preferred width plus half a font height plus 40 units.
        FrameMarginsParams quantity{FrameMarginsParams::INPUT_FIXED_WIDTH,
                                    h + Preferred(Child(STORE_CART_ROW_CHILD_QUANTITY)).x + 40, 0, 0, 0, 0, 0};
        // Read-only rows put everything below the icon on one line, so price, remove button,
        // quantity and name share one set of margins, narrowed from the right by a gap after each
        // of the first three.
        if (ReadOnly()) {
            FramePlaceInMargins(Child(STORE_CART_ROW_CHILD_PRICE), 0x8A, &margins, nullptr);
            FrameMarginsShrink(h, FRAME_MARGINS_RIGHT, &margins);
            FramePlaceInMargins(Child(STORE_CART_ROW_CHILD_REMOVE), 0x8A, &margins, nullptr);
            FrameMarginsShrink(h, FRAME_MARGINS_RIGHT, &margins);
            FramePlaceInMargins(Child(STORE_CART_ROW_CHILD_QUANTITY), 0x8A, &margins, &quantity);
            FrameMarginsShrink(h, FRAME_MARGINS_RIGHT, &margins);
            FramePlaceInMargins(Child(STORE_CART_ROW_CHILD_NAME), 0x22, &margins, nullptr);
            return;
        }
        // Remembers the horizontal extent before price and name use it up, so that the second line
        // can have the full width again.
        const FrameRect afterIcon = margins;
        FramePlaceInMargins(Child(STORE_CART_ROW_CHILD_PRICE), 0x98, &margins, nullptr);
        FrameMarginsShrink(h, FRAME_MARGINS_RIGHT, &margins);
        FramePlaceInMargins(Child(STORE_CART_ROW_CHILD_NAME), 0x30, &margins, nullptr);
        // Only the horizontal bounds are restored. The top is moved down separately, by the taller
        // of price and name, so the second line clears both.
        margins.x0 = afterIcon.x0;
        margins.x1 = afterIcon.x1;
        const float line = std::max(Preferred(Child(STORE_CART_ROW_CHILD_PRICE)).y,
                                    Preferred(Child(STORE_CART_ROW_CHILD_NAME)).y);
        FrameMarginsShrink(line, FRAME_MARGINS_TOP, &margins);
        FramePlaceInMargins(Child(STORE_CART_ROW_CHILD_QUANTITY), 0x8A, &margins, &quantity);
        FrameMarginsShrink(h, FRAME_MARGINS_RIGHT, &margins);
        FramePlaceInMargins(Child(STORE_CART_ROW_CHILD_REMOVE), 0x12, &margins, nullptr);
    }

    void OnMeasure(void* data) override {
        const auto& m = *static_cast<const FrameMeasureMsg*>(data);
        const float h = FrameGetFontHeight(m_frameId) / 2;
        const float icon = Preferred(Child(STORE_CART_ROW_CHILD_ICON)).y;
        const float price = Preferred(Child(STORE_CART_ROW_CHILD_PRICE)).y;
        const float name = Preferred(Child(STORE_CART_ROW_CHILD_NAME)).y;
        const float remove = Preferred(Child(STORE_CART_ROW_CHILD_REMOVE)).y;
        const float quantity = Preferred(Child(STORE_CART_ROW_CHILD_QUANTITY)).y;
        // With h = 8, icon 32, price 16, name 20, remove 24 and quantity 22, a read-only row is 8
        // + 32 + 24 = 64 high. An editable one has two lines below the icon and needs 8 + 32 + 20
        // + 8 + 24 = 92. A change to the lines in OnLayout has to be matched here.
        const float height = ReadOnly() ? h + icon + std::max({price, name, remove, quantity})
                                        : h + icon + std::max(price, name) + h + std::max(quantity, remove);
        if (m.size)
            *m.size = {m.width, height};
    }

    // Stays below STORE_ITEMS: OnCreate replaces larger ids and OnReplaced refuses them.
    uint32_t m_item = 0;
};

}  // namespace

// Answers a few messages itself and leaves the rest to CPanel. The number 85 depends on the
// receiver: sent to this panel it asks for a rectangle, while the panel sends 85 to its cart
// button with the filled flag as data.
uintptr_t StoreCartPanelProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case 85: {  // the cart button's rectangle
            Coord2f offset{}, size{};
            if (const FrameId cart = FrameGetChild(hdr->frameId, STORE_NAV_CHILD_CART))
                FrameGetPlacement(cart, &offset, &size, nullptr, nullptr);
            // Written as two corners, not as position and size: offset (100, 4) and size (80, 32)
            // give 100, 4, 180, 36. Without a cart button all four are 0.
            if (auto* rect = static_cast<float*>(result)) {
                rect[0] = offset.x, rect[1] = offset.y;
                rect[2] = offset.x + size.x, rect[3] = offset.y + size.y;
            }
            return 0;
        }
        case 86:
            CtlSendMsgNone(FrameGetChild(hdr->frameId, STORE_NAV_CHILD_LEAVE), 84);
            return 0;
        case 87:
            FrameSendMsg(FrameGetChild(hdr->frameId, STORE_NAV_CHILD_CART), 85, data, nullptr);
            return 0;
        case STORE_MSG_SHOWCASE_RESET:
            // Closes the list and sends the cart button the same zero word as for an empty cart,
            // without touching the cart's lines. A frame not in the registry is ignored.
            if (auto it = Panels().find(hdr->frameId); it != Panels().end()) {
                it->second->SetTarget(0);
                FrameSendMsg(FrameGetChild(hdr->frameId, STORE_NAV_CHILD_CART), 85, nullptr, nullptr);
            }
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CPanel>(hdr, data, result);
}

// For a frame that is not a live panel the result is 0 and *target is not written, so a caller
// should initialise it. Passing null for target is allowed.
float StoreCartPanelSlide(FrameId panel, float* target) {
    auto it = Panels().find(panel);
    if (it == Panels().end())
        return 0;
    if (target)
        *target = it->second->m_slide.target;
    return it->second->m_slide.value;
}

// Takes the cart broadcasts before the instance sees them. Their data differ: additions and
// removals point to an item id, updates to a StoreMsgUpdate.
uintptr_t StoreCartListProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case STORE_MSG_ADD_TO_CART:
            // The range test keeps a bad id from creating a row, which would otherwise show item 0
            // in its place.
            if (data && Id(data) < STORE_ITEMS)
                UiCtlInstanceGet<CList>(hdr)->AddRow(Id(data));
            return 0;
        case STORE_MSG_REMOVE_TO_CART:
            if (data)
                UiCtlInstanceGet<CList>(hdr)->OnRemoved(Id(data));
            return 0;
        case STORE_MSG_UPDATE_TO_CART:
            // The record is tested as well, because OnUpdated reads the item id through it.
            if (data && static_cast<const StoreMsgUpdate*>(data)->item)
                UiCtlInstanceGet<CList>(hdr)->OnUpdated(*static_cast<const StoreMsgUpdate*>(data));
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CList>(hdr, data, result);
}

uintptr_t StoreCartRowProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        // The answer CList::FindRow relies on to match rows with items.
        case STORE_CART_ROW_MSG_GET_ITEM:
            if (result)
                *static_cast<uint32_t*>(result) = UiCtlInstanceGet<CRow>(hdr)->m_item;
            return 0;
        case STORE_CART_ROW_MSG_SET_QUANTITY:
            // The quantity travels in the pointer value, as packed by CList::OnUpdated, so 0
            // arrives as null and is a valid quantity.
            UiCtlInstanceGet<CRow>(hdr)->ShowQuantity(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)));
            return 0;
        // The data are not looked at: any added or removed line may change this row's discount,
        // whichever item it was.
        case STORE_MSG_ADD_TO_CART:
        case STORE_MSG_REMOVE_TO_CART:
            UiCtlInstanceGet<CRow>(hdr)->UpdatePrice();
            return 0;
        case STORE_MSG_ITEM_REPLACED:
            if (data)
                UiCtlInstanceGet<CRow>(hdr)->OnReplaced(*static_cast<const StoreMsgReplaced*>(data));
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CRow>(hdr, data, result);
}
