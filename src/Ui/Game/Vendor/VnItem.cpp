#include "Ui/Game/Vendor/VnItem.h"

#include <algorithm>
#include <string>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Item/Cli/ItCliApi.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/Controls/GmCtlItemImage.h"
#include "Ui/Game/Controls/GmCtlSelection.h"
#include "Ui/Game/GmTipItem.h"
#include "Ui/UiArt.h"

namespace {

constexpr uint32_t CHILD_STYLES = 0x300, DESC_STYLES = 0x20000, DESC_PAGE_STYLES = 0x40000;
constexpr uint32_t NAME_STYLE_WORD = 16, NAME_DETAIL_STYLE = 7;
constexpr uint32_t GAMEPAD_FLAGS = 48;
constexpr uint32_t TIP_TEXT_FLAGS = 255;
constexpr uint32_t TEXT_EMPTY = 1;
// Tip placements: to the right of a widget on the left half of the screen, else to its left.
constexpr uint32_t TIP_RIGHT_ANCHOR = 5, TIP_RIGHT_ALIGN = 10, TIP_LEFT_ANCHOR = 3, TIP_LEFT_ALIGN = 12;
constexpr float ROW_HEIGHT = 40, DETAIL_IMAGE = 64, GAP = 4;

}  // namespace

bool CVnItem::IsDetail() const {
    return FrameTestStyles(m_frameId, VN_ITEM_STYLE_DETAIL);
}

void CVnItem::AdjustShowFlags(uint32_t* flags) {
    ASSERTMSG(flags, "itemShowFlags");
}

void CVnItem::CreateBase(void* createData) {
    const GmCtlItemImageParam image{2, 0, 0, 0};
    FrameCreate(m_frameId, CHILD_STYLES, VN_ITEM_CHILD_IMAGE, GmCtlItemImageProc,
                const_cast<GmCtlItemImageParam*>(&image), u"ImgItem");
    const FrameId name = FrameCreate(m_frameId, CHILD_STYLES, VN_ITEM_CHILD_NAME, CtlTextMlProc, nullptr, u"TxtName");
    FrameSetMouseFlags(name, 0, 0xFFFFFFFF);
    FrameSendMsg(name, CTL_TEXTML_MSG_SET_TEXT_FLAGS, FrameWord(IsDetail() ? NAME_DETAIL_STYLE : NAME_STYLE_WORD), nullptr);
    const FrameId selection =
        FrameCreate(m_frameId, CHILD_STYLES, VN_ITEM_CHILD_SELECTION, GmCtlSelectionProc, nullptr, u"Selection");
    FrameSetDepth(selection, -1);
    if (IsDetail()) {
        CtlViewPageDesc page{DESC_PAGE_STYLES, CtlTextMlProc, nullptr};
        FrameCreate(m_frameId, DESC_STYLES, VN_ITEM_CHILD_DESC, UiCtlViewProc, &page, u"TxtDesc");
    }
    if (FrameTestStyles(m_frameId, VN_ITEM_STYLE_FORM))
        FrameApplyForm(m_frameId, IsDetail() ? u"VnItem-Detail" : u"VnItem");
    FrameRegisterBroadcast(m_frameId, UI_MSG_ITEM_CHANGED);
    FrameRegisterBroadcast(m_frameId, UI_MSG_ITEM_ICON_CHANGED);
    if (const auto* item = *static_cast<const uint32_t* const*>(createData); item && *item)
        SetItem(*item);
}

void CVnItem::SetItem(uint32_t itemId) {
    m_itemId = itemId;
    const GmCtlItemSet set{0, itemId, 0};
    FrameSendMsg(Child(VN_ITEM_CHILD_IMAGE), GM_CTL_ITEM_MSG_SET_ITEM, const_cast<GmCtlItemSet*>(&set), nullptr);
    if (!IsDetail()) {
        SetTip();
        FrameSetGamepadFlags(m_frameId, GAMEPAD_FLAGS, 0);
    }
    Refresh(true);
}

void CVnItem::Clear() {
    m_itemId = 0;
    FrameSetGamepadFlags(m_frameId, 0, GAMEPAD_FLAGS);
    const GmCtlItemSet set{0, 0, 0};
    FrameSendMsg(Child(VN_ITEM_CHILD_IMAGE), GM_CTL_ITEM_MSG_SET_ITEM, const_cast<GmCtlItemSet*>(&set), nullptr);
    CtlTextMlSetCodedText(Child(VN_ITEM_CHILD_NAME), TextEncodeId(TEXT_EMPTY));
}

void CVnItem::Refresh(bool) {
    // The widget may outlive what the item module knows of its item.
    if (!m_itemId || !ItemCliHasDetail(m_itemId))
        return;
    // An item worn or kept in a weapon set is in use even while it lies in a bag.
    const bool inUse = ItemCliGetSetMask(m_itemId) != 0 || ItemCliGetEquippedSlot(m_itemId) != ITEM_EQUIP_SLOTS;
    const uint32_t state = ItemCliIsInInventory(m_itemId) && inUse ? VN_ITEM_IMAGE_IN_USE : VN_ITEM_IMAGE_NORMAL;
    FrameSendMsg(Child(VN_ITEM_CHILD_IMAGE), GM_CTL_ITEM_MSG_SET_STYLE, FrameWord(state), nullptr);
    const uint32_t standard = m_extra ? VN_ITEM_SHOW_BATCH : VN_ITEM_SHOW;
    uint32_t flags = standard;
    AdjustShowFlags(&flags);
    std::u16string name, description;
    ItemCliBuildText(m_itemId, flags, m_extra, 0, &name, IsDetail() && flags == standard ? &description : nullptr);
    CtlTextMlSetCodedText(Child(VN_ITEM_CHILD_NAME), name.empty() ? TextEncodeId(TEXT_EMPTY) : name.c_str());
    if (!IsDetail())
        return;
    if (flags != standard)
        ItemCliBuildText(m_itemId, standard, m_extra, 0, nullptr, &description);
    CtlTextMlSetCodedText(CtlViewGetPage(Child(VN_ITEM_CHILD_DESC)),
                          description.empty() ? TextEncodeId(TEXT_EMPTY) : description.c_str());
}

void CVnItem::SetTip() {
    const GmTipItemParam tip{m_itemId, TIP_TEXT_FLAGS};
    FrameSetTip(m_frameId, 0, GmTipItemProc, const_cast<GmTipItemParam*>(&tip), sizeof(tip));
}

bool CVnItem::OnMessage(uint32_t msgId, void* data, void* result) {
    switch (msgId) {
        case VN_ITEM_MSG_UNSELECT:
        case VN_ITEM_MSG_SELECT:
            FrameSendMsg(Child(VN_ITEM_CHILD_SELECTION), GM_CTL_SELECTION_MSG_SELECT,
                         FrameWord(msgId == VN_ITEM_MSG_SELECT), nullptr);
            return true;
        case VN_ITEM_MSG_CLEAR: Clear(); return true;
        case VN_ITEM_MSG_GET_INFO:
            ASSERTMSG(result, "itemInfo");
            static_cast<VnItemInfo*>(result)->itemId = m_itemId;
            return true;
        case VN_ITEM_MSG_GET_ITEM:
            ASSERTMSG(result, "itemId");
            *static_cast<uint32_t*>(result) = m_itemId;
            return true;
        case VN_ITEM_MSG_SET_ITEM:
            ASSERTMSG(data, "itemInfo");
            SetItem(static_cast<const VnItemInfo*>(data)->itemId);
            return true;
        case VN_ITEM_MSG_SET_EXTRA: {
            const auto extra = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
            if (extra != m_extra) {
                m_extra = extra;
                Refresh(false);
            }
            return true;
        }
        case UI_MSG_ITEM_CHANGED:
            if (m_itemId && data && static_cast<const UiMsgItemChanged*>(data)->itemId == m_itemId)
                Refresh(false);
            return true;
        case UI_MSG_ITEM_ICON_CHANGED:
            // The image control takes the new icon itself; the state goes with it.
            if (m_itemId && static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)) == m_itemId) {
                Refresh(false);
                FrameInvalidate(Child(VN_ITEM_CHILD_IMAGE));
            }
            return true;
        default: return false;
    }
}

void CVnItem::OnMouseDown(void* data) {
    const auto& mouse = *static_cast<const FrameMouseMsg*>(data);
    if (mouse.button != 0 || !mouse.direct)
        return;
    FrameNotifyParent(m_frameId, (mouse.flags & 1) ? VN_ITEM_NOTIFY_ACTIVATE : VN_ITEM_NOTIFY_SELECT, data, nullptr);
}

void CVnItem::OnMouseHover(void* data) {
    if (!IsDetail())
        FrameSendMsg(Child(VN_ITEM_CHILD_SELECTION), GM_CTL_SELECTION_MSG_HOVER, data, nullptr);
}

void CVnItem::OnPosition(void*) {
    FrameRect rect{}, root{};
    FrameGetOuterRect(m_frameId, &rect);
    FrameGetOuterRect(FRAME_ID_ROOT, &root);
    const bool left = (rect.x0 + rect.x1) / 2 <= (root.x0 + root.x1) / 2;
    FrameSetTipPlacement(m_frameId, left ? TIP_RIGHT_ANCHOR : TIP_LEFT_ANCHOR, left ? TIP_RIGHT_ALIGN : TIP_LEFT_ALIGN,
                         Coord2f{0, 0});
}

void CVnItem::LayoutExtras(FrameRect*) {}

void CVnItem::OnLayout(void* data) {
    const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
    FrameSetRect(Child(VN_ITEM_CHILD_SELECTION), Coord2f{0, 0}, Coord2f{layout.width, layout.height});
    FrameRect margins{0, 0, layout.width, layout.height};
    const float side = IsDetail() ? DETAIL_IMAGE : layout.height;
    FrameMarginsParams image{FrameMarginsParams::INPUT_FIXED_WIDTH | FrameMarginsParams::INPUT_FIXED_HEIGHT, side,
                             side, 0, 0, 0, 0};
    if (IsDetail()) {
        FrameRect top{0, 0, layout.width, layout.height};
        FramePlaceInMargins(Child(VN_ITEM_CHILD_IMAGE), FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_CONSUME_WIDTH,
                            &top, &image);
        FrameMarginsParams nameBox{FrameMarginsParams::INPUT_FIXED_HEIGHT, 0, DETAIL_IMAGE, 0, 0, 0, 0};
        FrameMarginsShrink(GAP, FRAME_MARGINS_LEFT, &top);
        FramePlaceInMargins(Child(VN_ITEM_CHILD_NAME), FRAME_MARGINS_TOP | FRAME_MARGINS_FULL_WIDTH, &top, &nameBox);
        FrameMarginsShrink(DETAIL_IMAGE + GAP, FRAME_MARGINS_TOP, &margins);
        LayoutExtras(&margins);
        FramePlaceInMargins(Child(VN_ITEM_CHILD_DESC), FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_FULL_HEIGHT, &margins,
                            nullptr);
        return;
    }
    FramePlaceInMargins(Child(VN_ITEM_CHILD_IMAGE), FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_CONSUME_WIDTH,
                        &margins, &image);
    FrameMarginsShrink(GAP, FRAME_MARGINS_LEFT, &margins);
    LayoutExtras(&margins);
    FramePlaceInMargins(Child(VN_ITEM_CHILD_NAME), FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_FULL_HEIGHT, &margins,
                        nullptr);
}

void CVnItem::OnMeasure(void* data) {
    const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
    *measure.size = Coord2f{measure.width, IsDetail() ? std::max(measure.height, 3 * DETAIL_IMAGE) : ROW_HEIGHT};
}

uintptr_t VnItemDispatch(const FrameMsgHdr* hdr, void* data, void* result, CUiCtlInstance* (*make)()) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc;
        return 0;
    }
    if ((hdr->msgId >= VN_ITEM_MSG_UNSELECT && hdr->msgId <= VN_ITEM_MSG_PAGE_OWN) || hdr->msgId >= FRAME_UI_MSG) {
        if (static_cast<CVnItem*>(UiCtlInstanceGet(hdr))->OnMessage(hdr->msgId, data, result))
            return 0;
    }
    return UiCtlInstanceDispatch(hdr, data, result, make);
}

// ---- Arrow-image button ------------------------------------------------------------------

namespace {

// Our own sheet of the five arrows, each plain then pushed.
constexpr uint32_t ARROW_ART = 400600, ARROW_IMAGES = 10;
constexpr uint32_t ARROW_FORMAT = 2, ARROW_TEXTURE_OP = 7, ARROW_LAYER_FLAGS = 18;
constexpr uint32_t ARROW_LAYER = 0;
HFrameImageList s_arrowImages;

}  // namespace

uint32_t VnArrowImageIndex(uint32_t arrow, bool pushed) {
    uint32_t index = 3;
    if (arrow & VN_ARROW_LEFT_LARGE)
        index = 1;
    else if (arrow & VN_ARROW_RIGHT)
        index = 5;
    else if (arrow & VN_ARROW_RIGHT_LARGE)
        index = 7;
    else if (arrow & VN_ARROW_ZOOM)
        index = 9;
    return pushed ? index : index - 1;
}

uintptr_t VnArrowImageBtnProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = UiCtlBtnProc; return 0;
        case FRAME_MSG_CLASS_INIT:
            s_arrowImages = FrameImageListCreateFromArt(ARROW_FORMAT, ARROW_TEXTURE_OP, ARROW_LAYER_FLAGS,
                                                        Coord2u{21, 21}, Coord2u{128, 64}, UiArtName(ARROW_ART),
                                                        ARROW_IMAGES);
            return 0;
        case FRAME_MSG_CLASS_SHUTDOWN:
            HandleCloseSafe(s_arrowImages);
            s_arrowImages = nullptr;
            return 0;
        // The arrow is the whole face: no text or frame of the base.
        case FRAME_MSG_ADD_ELEMENT: return 0;
        case FRAME_MSG_PAINT: {
            const auto& paint = *static_cast<const FramePaintMsg*>(data);
            if ((paint.layerMask & (1u << ARROW_LAYER)) && s_arrowImages) {
                const bool pushed = CtlSendMsgGet(hdr->frameId, CTL_BTN_MSG_GET_PUSHED) != 0;
                FrameAddContentImage(hdr->frameId, paint.outer, s_arrowImages,
                                     VnArrowImageIndex(FrameGetUserData(hdr->frameId), pushed), ARROW_LAYER, nullptr);
            }
            return 0;
        }
        case FRAME_MSG_GET_INSETS: std::fill_n(static_cast<float*>(result), 4, 0.0f); return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
