/*
 * Shows one store item with its description, price, add button and, for skill packs, a picture and
 * a pop-up skill list. SetItem is the centre: it stores the item id and rebuilds the texts, price
 * and visible children from the catalogue and the cart. Cart messages lead back to it through
 * Reshow, and region changes through an item replacement or SwapRegion. Layout and measuring
 * branch on the item's kind and must agree on the same gaps. Add sends a purchase to the cart
 * after checking again that it is allowed. Two free functions hold the tables of refusal texts and
 * description links.
 */
#include "Ui/Store/StoreDetails.h"

#include <algorithm>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTexFile.h"
#include "Engine/Text/TextApi.h"
#include "Net/Cli/GcApi.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Services/UiConstRows.h"
#include "Ui/Store/StoreCart.h"
#include "Ui/Store/StoreCatalog.h"
#include "Ui/Store/StoreSkillList.h"
#include "Ui/Store/StoreStart.h"
#include "Ui/UiUrl.h"

namespace {

// Lies outside the catalogue, so Item() yields null and Kind() yields STORE_KIND_NONE until an
// item is set.
constexpr uint32_t ITEM_NONE = 0xFFFFFFFF;
constexpr float PICTURE = 128;

// Asks for the cart anew each time; the result is null when nobody answers, so callers have to
// check it.
StoreCart* Cart() {
    StoreCart* cart = nullptr;
    FrameBroadcast(STORE_MSG_GET_CART, nullptr, &cart);
    return cart;
}

// A missing frame measures as zero. The skills button is measured with width 0 to learn its own
// width.
Coord2f Measured(FrameId frameId, float width) {
    Coord2f size{};
    if (frameId)
        FrameMeasure(&size, frameId, {width, 0});
    return size;
}

// The page's state is little more than the item id: record, kind, price and button state are
// worked out from it whenever they are needed.
class CDetails : public CUiCtlInstance {
public:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    const ConstStoreRec* Item() const { return m_item < STORE_ITEMS ? StoreItemGet(m_item) : nullptr; }
    uint32_t Kind() const { return Item() ? StoreItemKind(Item()) : STORE_KIND_NONE; }

    void OnCreate(void*) override {
        FrameCreate(m_frameId, 0x40302, STORE_DETAILS_CHILD_ADD, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(32948)), nullptr);
        // Stays hidden until SetItem meets a skill pack, the one kind that calls ShowPicture.
        FrameCreate(m_frameId, 0x300 | FRAME_STYLE_HIDDEN, STORE_DETAILS_CHILD_PICTURE, CtlImgProc, nullptr, nullptr);
        const FrameId reason = FrameCreate(m_frameId, 0x301, STORE_DETAILS_CHILD_REASON, CtlTextProc,
                                           const_cast<char16_t*>(TextEncodeId(54242)), nullptr);
        FrameSetTextStyle(reason, 7);
        const uint32_t red = STORE_DETAILS_REASON_COLOR;
        FrameSendMsg(reason, CTL_TEXT_MSG_SET_COLOR, const_cast<uint32_t*>(&red), nullptr);
        // Zero prices in the cart's currency give the price control a valid text before the first
        // item arrives.
        StorePriceRecord zero{};
        if (const StoreCart* cart = Cart())
            zero.currency = cart->m_currency;
        const FrameId price =
            FrameCreate(m_frameId, 0x300, STORE_DETAILS_CHILD_PRICE, StorePriceTextProc, &zero, nullptr);
        FrameSetTextStyle(price, 7);
        FrameCreate(m_frameId, 0x300, STORE_DETAILS_CHILD_DESCRIPTION, CtlTextMlProc,
                    nullptr, nullptr);
        FrameCreate(m_frameId, 0x10301, STORE_DETAILS_CHILD_SKILLS_BUTTON, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(54218)), nullptr);
        // The skill list starts hidden and is opened by the skills button; OnLayout gives it a
        // rectangle of its own instead of a place among the other children.
        const FrameId skills =
            FrameCreate(m_frameId, 0x300 | FRAME_STYLE_HIDDEN, STORE_DETAILS_CHILD_SKILLS, StoreSkillListProc, nullptr,
                        nullptr);
        FrameAddClass(skills, UiCtlDlgProc, 1);
        FrameSetDepth(skills, 1);
        // These are the broadcasts that StoreDetailsProc turns into Reshow, SetItem or SwapRegion.
        for (uint32_t msg : {STORE_MSG_ADD_TO_CART, STORE_MSG_REMOVE_TO_CART, STORE_MSG_UPDATE_TO_CART,
                             STORE_MSG_ITEM_REPLACED, STORE_MSG_ITEMS_REMAPPED})
            FrameRegisterBroadcast(m_frameId, msg);
    }

    // Brings the add button, price and reason into line with the cart. The price shows only when
    // the item can be added and the reason only when it cannot, so the two are not visible
    // together.
    void UpdateBuyState() {
        StoreCart* cart = Cart();
        if (!cart || !Item())
            return;
        const uint32_t answer = StoreCartCanAdd(cart, m_item);
        FrameEnable(Child(STORE_DETAILS_CHILD_ADD), answer == STORE_CAN_ADD);
        FrameShow(Child(STORE_DETAILS_CHILD_PRICE), answer == STORE_CAN_ADD);
        const FrameId reason = Child(STORE_DETAILS_CHILD_REASON);
        // An item already in the cart needs no explanation: the button is disabled and the price
        // hidden, but no reason appears.
        if (answer == STORE_CAN_ADD || StoreCartFind(cart, m_item) != 0xFFFFFFFF) {
            FrameShow(reason, 0);
            return;
        }
        // Some reasons contain a second text, such as the name of what is needed; a nested id of 0
        // means the text stands alone.
        uint32_t nested = 0;
        const uint32_t text = StoreDetailsReasonText(answer, m_item, &nested);
        CtlTextSetCodedText(reason, nested ? TextEncode(text, TEXT_PARAM_CODED1, TextEncodeId(nested), TEXT_PARAM_END)
                                           : TextEncodeId(text));
        FrameShow(reason, 1);
    }

    // Shows an item, and is also the way to refresh the present one. An id out of range is ignored
    // and leaves the page as it is.
    void SetItem(uint32_t item) {
        if (item >= STORE_ITEMS)
            return;
        // Has to come first, because UpdateBuyState and Item() read m_item.
        m_item = item;
        UpdateBuyState();
        const StoreCart* cart = Cart();
        const ConstStoreRec* rec = Item();
        if (cart) {
            StorePriceRecord record{};
            StorePriceGet(item, record.price);
            record.currency = cart->m_currency;
            // Used only to pick the amount for the list price; the record keeps the cart's own
            // currency value.
            const uint32_t k = cart->m_currency < STORE_CURRENCIES ? cart->m_currency : 0;
            if (StoreCartIsDiscounted(cart, item, false)) {
                // For items other than 63 the table price is shown as it is and the struck price
                // is looked up from it. Item 63 is halved here, and only if the second check
                // agrees: a table price of 10.00 becomes the struck price beside 5.00.
                if (item != 63) {
                    record.listPrice = StoreGetListPrice(cart, record.price[k]);
                } else if (StoreCartIsDiscounted(cart, item, true)) {
                    // Must be read before the next call overwrites the prices with their halves.
                    record.listPrice = record.price[k];
                    StorePriceGetHalf(item, record.price);
                }
            }
            FrameSendMsg(Child(STORE_DETAILS_CHILD_PRICE), STORE_PRICE_MSG_SET, &record, nullptr);
        }
        uint32_t files[4];
        for (uint32_t i = 0; i < 4; ++i) {
            files[i] = StoreItemFileId(rec, i);
            // A file id of 0 means no picture and counts as not loaded. Files that have not
            // arrived are asked about again at the next SetItem.
            m_loaded[i] = files[i] && StoreFileRequestAndClose(files[i]);
        }
        const char16_t* name = TextEncodeId(StoreItemNameText(rec));
        const uint32_t description = StoreItemDescriptionText(rec);
        switch (StoreItemKind(rec)) {
            case STORE_KIND_TEXT:
            case STORE_KIND_BANNER:
                // The description text takes the picture file ids as numbers, so the pictures
                // appear where the text places them.
                CtlTextMlSetCodedText(Child(STORE_DETAILS_CHILD_DESCRIPTION),
                                      TextEncode(description, TEXT_PARAM_NUM1, files[0], TEXT_PARAM_NUM2, files[1],
                                                 TEXT_PARAM_NUM3, files[2], TEXT_PARAM_CODED1, name, TEXT_PARAM_END));
                FrameShow(Child(STORE_DETAILS_CHILD_SKILLS_BUTTON), 0);
                FrameShow(Child(STORE_DETAILS_CHILD_PICTURE), 0);
                break;
            case STORE_KIND_SKILL_PACK: {
                StoreSkillCounts counts{};
                // Filling the list also returns the skill counts, so it must happen before the
                // description is encoded. The item id travels in the data pointer itself.
                FrameSendMsg(Child(STORE_DETAILS_CHILD_SKILLS), STORE_SKILLS_MSG_FILL,
                             reinterpret_cast<void*>(uintptr_t{item}), &counts);
                CtlTextMlSetCodedText(
                    Child(STORE_DETAILS_CHILD_DESCRIPTION),
                    TextEncode(description, TEXT_PARAM_NUM1, files[0], TEXT_PARAM_NUM2, files[1], TEXT_PARAM_NUM3,
                               counts.core + counts.pack, TEXT_PARAM_NUM4, counts.core, TEXT_PARAM_NUM5, counts.pack,
                               TEXT_PARAM_NUM6, files[2], TEXT_PARAM_CODED1, name, TEXT_PARAM_END));
                const FrameId button = Child(STORE_DETAILS_CHILD_SKILLS_BUTTON);
                FrameShow(button, 1);
                // The same call is made when the list closes itself, so button and list stay in
                // step.
                CtlSendMsg85Arg(button, 0);
                ShowPicture(files[3]);
                break;
            }
            default: break;  // nothing of the page changes for such an item
        }
        // Every refresh closes the skill list, including one caused by a cart change.
        FrameShow(Child(STORE_DETAILS_CHILD_SKILLS), 0);
        FrameInvalidate(m_frameId);
        // The new texts and hidden children change the sizes, so the layout has to be worked out
        // again.
        FrameInvalidateLayout(m_frameId);
    }

    void ShowPicture(uint32_t fileId) {
        const FrameId picture = Child(STORE_DETAILS_CHILD_PICTURE);
        char16_t path[FILE_ID_PATH_CHARS] = {};
        if (fileId)
            FileMakeIdPath(fileId, path);
        // With no file id, or if the texture cannot be made, the control keeps the image it had
        // and is shown all the same.
        HGrTexture texture = fileId ? GrTextureCreateFromFile(path, 0x30) : nullptr;
        if (texture) {
            const uint32_t op = 7, flags = 402;
            HGrMaterial material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, 0x20003E0, 0);
            // Both handles belong to this method: the texture is released once the material has
            // been made from it, the material once the control has received it.
            HandleClose(texture);
            CtlImgSetImage(picture, material, {PICTURE, PICTURE}, {1, 1}, {0, 0});
            HandleCloseSafe(material);
        }
        FrameShow(picture, 1);
    }

    // Rebuilds the page after a cart change; before the first item there is nothing to rebuild.
    void Reshow() {
        if (m_item != ITEM_NONE)
            SetItem(m_item);
    }

    // The player's region variant of the shown item, after a region change.
    void SwapRegion() {
        const ConstStoreRec* rec = Item();
        if (!rec)
            return;
        const uint32_t region = StorePlayerRegion();
        // If the shown item was also in the cart, its replacement message came before this one,
        // and the item may already have the right region.
        if (StoreItemRegion(rec) == region)
            return;
        const ConstStoreCategory* category = UiConstRowsGet()->storeCategory(StoreItemCategory(rec));
        if (!category || !category->first)
            return;
        const uint32_t code = StoreCatalogCode(m_item);
        // Returns the first record in category order that passes the test, or null; the last
        // pointer is inclusive.
        auto find = [&](auto fits) -> const ConstStoreRec* {
            for (const ConstStoreRec* const* it = category->first; it <= category->last; ++it)
                if (fits(*it))
                    return *it;
            return nullptr;
        };
        // The same product is recognised by its code. A record of region 0 is accepted too, so an
        // item sold everywhere can find itself.
        const ConstStoreRec* variant = find([&](const ConstStoreRec* r) {
            return StoreCatalogCode(StoreItemId(r)) == code && (StoreItemRegion(r) == region || StoreItemRegion(r) == 0);
        });
        if (!variant) {
            const uint32_t own = StoreItemRegion(rec);
            variant = find([&](const ConstStoreRec* r) { return StoreItemRegion(r) == own || StoreItemRegion(r) == 0; });
        }
        // SetItem rebuilds the page in full; without a variant the present item stays.
        if (variant)
            SetItem(StoreItemId(variant));
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        switch (n.childCode) {
            case STORE_DETAILS_CHILD_ADD:
                if (n.notifyId == 7 && Item())
                    Add();
                break;
            case STORE_DETAILS_CHILD_SKILLS_BUTTON:
                if (n.notifyId == 7) {
                    const FrameId skills = Child(STORE_DETAILS_CHILD_SKILLS);
                    // The button toggles the list. The layout must be redone because OnLayout
                    // places the list only while it is shown.
                    FrameShow(skills, !FrameIsShown(skills));
                    FrameInvalidateLayout(m_frameId);
                    StorePlayClickSound();
                }
                break;
            case STORE_DETAILS_CHILD_SKILLS:
                // The list asks to be closed: the page hides it, resets the button and reports 1
                // to a sender that wants an answer.
                if (n.notifyId == 8 && reinterpret_cast<uintptr_t>(n.data) == 1) {
                    FrameShow(Child(STORE_DETAILS_CHILD_SKILLS), 0);
                    CtlSendMsg85Arg(Child(STORE_DETAILS_CHILD_SKILLS_BUTTON), 0);
                    if (n.result)
                        *static_cast<uintptr_t*>(n.result) = 1;
                }
                break;
            default: break;
        }
    }

    // Puts the shown item in the cart. Permission is checked again here, as the cart decides and
    // not the state of the button.
    void Add() {
        StoreCart* cart = Cart();
        if (!cart || StoreCartCanAdd(cart, m_item) != STORE_CAN_ADD)
            return;
        StoreDetailsAdded added{StoreItemFileId(Item(), 0), 0, 0, 0, 0};
        Coord2f offset{}, size{};
        // The placement of the description is taken before the cart changes, since
        // STORE_MSG_ADD_TO_CART leads to Reshow, which sets the text anew. The parent therefore
        // hears of the addition before the cart holds it.
        FrameGetPlacement(Child(STORE_DETAILS_CHILD_DESCRIPTION), &offset, &size, nullptr, nullptr);
        added.x = offset.x, added.y = offset.y, added.width = size.x, added.height = size.y;
        FrameNotifyParent(m_frameId, STORE_DETAILS_NOTIFY_ADDED, &added, nullptr);
        StoreCartAdd(cart, m_item);
        UpdateBuyState();
        StorePlayClickSound();
    }

    // Frame units run upward: "shrinking the top" moves the top edge down.
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        const float h = FrameGetFontHeight(m_frameId) / 2;
        FrameRect m{0, 0, layout.width, layout.height};
        // Hidden children must not take up room, so optional ones are tested with this before a
        // gap is cut for them.
        auto shown = [&](int32_t code) {
            const FrameId child = Child(code);
            return child && FrameIsShown(child);
        };
        auto description = [&] {
            // The description is kept 30 units narrower on the right, as OnMeasure assumes. Only
            // the x edges are put back afterwards; the y edges stay as the placement left them, so
            // the next child continues from there.
            const float x0 = m.x0, x1 = m.x1;
            FrameMarginsShrink(30, FRAME_MARGINS_RIGHT, &m);
            FramePlaceInMargins(Child(STORE_DETAILS_CHILD_DESCRIPTION), 0x130, &m, nullptr);
            m.x0 = x0, m.x1 = x1;
        };
        switch (Kind()) {
            case STORE_KIND_TEXT:
            case STORE_KIND_BANNER: {
                const bool banner = Kind() == STORE_KIND_BANNER;
                FrameMarginsShrink(h, banner ? FRAME_MARGINS_TOP : FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT, &m);
                description();
                const uint32_t flags = banner ? 0x105 : 0x109;
                if (banner) {
                    FramePlaceInMargins(Child(STORE_DETAILS_CHILD_PICTURE), 0x121, &m, nullptr);
                    FrameMarginsShrink(h, FRAME_MARGINS_LEFT | FRAME_MARGINS_BOTTOM | FRAME_MARGINS_RIGHT, &m);
                } else {
                    FrameMarginsShrink(h, FRAME_MARGINS_TOP | FRAME_MARGINS_BOTTOM | FRAME_MARGINS_RIGHT, &m);
                }
                FramePlaceInMargins(Child(STORE_DETAILS_CHILD_ADD), flags, &m, nullptr);
                // At most one of these is visible, because UpdateBuyState shows the price and the
                // reason under opposite conditions.
                for (int32_t code : {STORE_DETAILS_CHILD_REASON, STORE_DETAILS_CHILD_PRICE}) {
                    if (!shown(code))
                        continue;
                    FrameMarginsShrink(h, FRAME_MARGINS_BOTTOM, &m);
                    FramePlaceInMargins(Child(code), flags, &m, nullptr);
                }
                break;
            }
            case STORE_KIND_SKILL_PACK: {
                FrameMarginsShrink(h, FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT, &m);
                description();
                // The 25 units between the description and the columns return as the 25 in
                // OnMeasure.
                FrameMarginsShrink(25, FRAME_MARGINS_TOP, &m);
                FrameMarginsShrink(h, FRAME_MARGINS_BOTTOM | FRAME_MARGINS_RIGHT, &m);
                // Both columns start from a copy of the same margins, so what is placed in the
                // left one does not push the right one down.
                FrameRect left = m;
                FramePlaceInMargins(Child(STORE_DETAILS_CHILD_SKILLS_BUTTON), 0x105, &left, nullptr);
                FrameMarginsShrink(h, FRAME_MARGINS_BOTTOM, &left);
                // The picture gets a fixed 128 by 128 square, whatever the control would measure.
                FrameMarginsParams fixed{FrameMarginsParams::INPUT_FIXED_WIDTH | FrameMarginsParams::INPUT_FIXED_HEIGHT,
                                         PICTURE, PICTURE, 0, 0, 0, 0};
                FramePlaceInMargins(Child(STORE_DETAILS_CHILD_PICTURE), 5, &left, &fixed);
                // The left column is as wide as the wider of button and picture, plus a gap: a 150
                // wide button with h 8 gives 158, a 100 wide one gives 136.
                const float column = std::max(Measured(Child(STORE_DETAILS_CHILD_SKILLS_BUTTON), 0).x, PICTURE) + h;
                FrameRect right = m;
                // The min keeps the right column from starting beyond its own right edge on a
                // narrow page.
                right.x0 = std::min(right.x1, right.x0 + column);
                FramePlaceInMargins(Child(STORE_DETAILS_CHILD_ADD), 0x109, &right, nullptr);
                if (shown(STORE_DETAILS_CHILD_PRICE)) {
                    FrameMarginsShrink(h, FRAME_MARGINS_BOTTOM, &right);
                    FramePlaceInMargins(Child(STORE_DETAILS_CHILD_PRICE), 0x109, &right, nullptr);
                }
                if (shown(STORE_DETAILS_CHILD_REASON))
                    FramePlaceInMargins(Child(STORE_DETAILS_CHILD_REASON), 3, &right, nullptr);
                // The open list covers the middle of the page with a tenth free on each side: on a
                // 500 by 400 page it starts at (50, 40) and measures 400 by 320.
                if (shown(STORE_DETAILS_CHILD_SKILLS))
                    FrameSetRect(Child(STORE_DETAILS_CHILD_SKILLS), {layout.width * 0.1f, layout.height * 0.1f},
                                 {layout.width * 0.8f, layout.height * 0.8f});
                break;
            }
            default: break;
        }
    }

    // Works out the height that OnLayout will use for the given width; a gap changed in one has to
    // be changed in the other.
    void OnMeasure(void* data) override {
        const auto& m = *static_cast<const FrameMeasureMsg*>(data);
        if (!m.size)
            return;
        const float h = FrameGetFontHeight(m_frameId) / 2;
        const float description = Measured(Child(STORE_DETAILS_CHILD_DESCRIPTION), m.width - 30).y;
        // A hidden or missing child has height 0, and the callers then leave it out.
        auto height = [&](int32_t code, float width) {
            const FrameId child = Child(code);
            return child && FrameIsShown(child) ? Measured(child, width).y : 0.0f;
        };
        switch (Kind()) {
            case STORE_KIND_TEXT:
            case STORE_KIND_BANNER: {
                // With h 8, a description of 200 and a button of 24 the total is 240; a visible
                // price of 20 adds itself and a gap, which makes 268.
                float total = h + description + Measured(Child(STORE_DETAILS_CHILD_ADD), m.width).y + h;
                if (Kind() == STORE_KIND_BANNER)
                    total += Measured(Child(STORE_DETAILS_CHILD_PICTURE), m.width).y + h;
                for (int32_t code : {STORE_DETAILS_CHILD_REASON, STORE_DETAILS_CHILD_PRICE})
                    if (const float child = height(code, m.width))
                        total += child + h;
                *m.size = {m.width, total};
                break;
            }
            case STORE_KIND_SKILL_PACK: {
                const float left = std::max(Measured(Child(STORE_DETAILS_CHILD_SKILLS_BUTTON), 0).x, PICTURE);
                // The reason wraps in what the left column, two gaps and 30 units leave over: 204
                // of a width of 400 with a 150 wide left column and h 8. The lower limit of 1
                // keeps the width positive.
                const float reasonWidth = std::max(1.0f, m.width - left - 2 * h - 30);
                // The add button and the reason count as one row, as high as the taller of the
                // two.
                const float add = Measured(Child(STORE_DETAILS_CHILD_ADD), m.width).y;
                *m.size = {m.width, 4 * h + 25 + description + std::max(add, height(STORE_DETAILS_CHILD_REASON, reasonWidth)) +
                                        height(STORE_DETAILS_CHILD_PRICE, m.width)};
                break;
            }
            default: break;  // the base's height
        }
    }

    // Either ITEM_NONE or a valid catalogue id, since SetItem is the only place that changes it
    // and rejects other values.
    uint32_t m_item = ITEM_NONE;
    // Whether each picture file was in at the last SetItem.
    bool m_loaded[4] = {};
};

}  // namespace

// Translates the cart's refusal into a text id. nestedText is always written, and 0 means that the
// text takes no inner text; an answer with no entry here gives 0.
uint32_t StoreDetailsReasonText(uint32_t answer, uint32_t itemId, uint32_t* nestedText) {
    *nestedText = 0;
    switch (answer) {
        case STORE_NEEDS_BASE: return 78980;
        case STORE_NEEDS_BASE_1: return 57695;
        // The inner text depends on the item: 51, 52 and 53 have their own, any other id gets the
        // last one.
        case STORE_NEEDS_MATCHING_BASE:
            *nestedText = itemId == 51 ? 32950 : itemId == 52 ? 51655 : itemId == 53 ? 71951 : 82763;
            return 78935;
        case STORE_CANNOT_ADD:
        case STORE_CART_FULL: return 54242;
        default: return 0;
    }
}

// Returns the id of the link behind an anchor of the description, or 0 for none. Anchor 1 is the
// same for every item and depends on the district alone: 49 in region 2, otherwise 48.
uint32_t StoreDetailsAnchorUrl(uint32_t itemId, uint32_t anchor, int32_t districtRegion) {
    if (anchor == 1)
        return 48 + (districtRegion == 2 ? 1 : 0);
    struct Links {
        uint32_t anchor2, anchor3;
    };
    Links links{0, 0};
    // For example, item 58 leads to 41 from anchor 2 and to 46 from anchor 3, while item 61 has no
    // link at anchor 3.
    switch (itemId) {
        case 58: links = {41, 46}; break;
        case 59: links = {42, 46}; break;
        case 60: links = {43, 45}; break;
        case 61: links = {40, 0}; break;
        case 62: links = {44, 47}; break;
        case 87:
        case 88:
        case 89: links = {51, 0}; break;
        default:
            // The gap between the two ranges, 87 to 89, is covered by the cases above.
            if ((itemId >= 68 && itemId <= 86) || (itemId >= 90 && itemId <= 99))
                links = {50, 0};
            break;
    }
    return anchor == 2 ? links.anchor2 : anchor == 3 ? links.anchor3 : 0;
}

// Deals with the store's messages itself and leaves frame messages to the instance. The cart and
// item messages return 0 without reaching the base.
uintptr_t StoreDetailsProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case STORE_DETAILS_MSG_SET_ITEM:
            // The item id is the value of the data pointer, not something it points to.
            UiCtlInstanceGet<CDetails>(hdr)->SetItem(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)));
            return 0;
        case STORE_MSG_ADD_TO_CART:
        case STORE_MSG_REMOVE_TO_CART:
        case STORE_MSG_UPDATE_TO_CART:
            UiCtlInstanceGet<CDetails>(hdr)->Reshow();
            return 0;
        case STORE_MSG_ITEM_REPLACED:
            if (data) {
                const auto& msg = *static_cast<const StoreMsgReplaced*>(data);
                CDetails* self = UiCtlInstanceGet<CDetails>(hdr);
                // The message goes out for each swapped cart line, so only the one about the shown
                // item matters here.
                if (self->m_item != ITEM_NONE && msg.oldItem == self->m_item)
                    self->SetItem(msg.newItem);
            }
            return 0;
        case STORE_MSG_ITEMS_REMAPPED: UiCtlInstanceGet<CDetails>(hdr)->SwapRegion(); return 0;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& n = *static_cast<const FrameNotifyMsg*>(data);
            if (n.childCode == STORE_DETAILS_CHILD_DESCRIPTION && n.notifyId == CTL_TEXTML_NOTIFY_ANCHOR_CLICKED) {
                const uint32_t anchor = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(n.data));
                // The district region is asked for only with anchor 1, the one anchor that depends
                // on it.
                const uint32_t url = StoreDetailsAnchorUrl(UiCtlInstanceGet<CDetails>(hdr)->m_item, anchor,
                                                           anchor == 1 ? GcApiGetDistrictRegion() : 0);
                if (url)
                    UiOpenUrlId(url);
            }
            // A clicked anchor does not end the handling: the notification still goes on to the
            // instance like any other.
            break;
        }
        default: break;
    }
    return UiCtlInstanceProc<CDetails>(hdr, data, result);
}
