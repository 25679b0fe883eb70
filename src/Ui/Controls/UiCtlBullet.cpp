// The bullet, page and small skins: see UiCtlBullet.h.
#include "Ui/Controls/UiCtlBullet.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlEditAutoComplete.h"
#include "Engine/Controls/CtlImageList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlLayout.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrText.h"
#include "Ui/Controls/UiCtlEditBox.h"
#include "Ui/Controls/UiCtlImeCand.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Controls/UiCtlStdInt.h"
#include "Ui/UiArt.h"

#include <utility>

namespace {

// Gives standard controls the game's art, insets and text colours. Most procedures name a base at
// class create, answer the few messages that concern them and let FrameCallBaseProc take the rest;
// the tab button, page body and hover panel name none and are meant to be added over a frame. The
// auto-complete field and the page control hand their bases the procedures for their parts. The
// bullets share one image list from class init to shutdown, and only the hover panel keeps an
// object per frame.
constexpr uint32_t ART_BULLET = 108147, ART_AUTO_LIST = 142998;
constexpr uint32_t ART_TAB_CHECKED = 134721, ART_TAB = 134722, ART_PAGE_BODY = 134720;
constexpr uint32_t TEXT_WHITE = 0xffffffff, TEXT_GREY = 0xffa0a0a0;

HFrameImageList s_bulletImageList;

}  // namespace

// ---- The bullet --------------------------------------------------------------------------

uintptr_t UiCtlBulletProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: UiCtlSetBase(data, CtlImageListProc); return 0;
        case FRAME_MSG_CLASS_INIT:
            ASSERTMSG(!s_bulletImageList, "!s_bulletImageList");
            s_bulletImageList = FrameImageListCreateFromArt(2, 7, 18, Coord2u{13, 13}, Coord2u{32, 16},
                                                            UiArtName(ART_BULLET), 2);
            break;
        case FRAME_MSG_CLASS_SHUTDOWN:
            HandleCloseSafe(s_bulletImageList);
            s_bulletImageList = nullptr;
            break;
        case FRAME_MSG_CREATE: {
            // A new bullet starts on image 0, the picture for a set flag, until
            // UI_BULLET_MSG_SET_STATE says otherwise.
            CtlImageListImage image{s_bulletImageList, 0};
            FrameSendMsg(self, CTL_IMAGELIST_MSG_SET_IMAGE, &image, nullptr);
            break;
        }
        case FRAME_MSG_GET_INSETS: UiCtlSetInsets(result, 0, 0, 2, 0); break;
        // Answered without the base, so the size of the list's images does not enter.
        case FRAME_MSG_MEASURE: *static_cast<const FrameMeasureMsg*>(data)->size = Coord2f{10, 10}; return 0;
        // data is the flag and not a pointer to one, so it is only tested and must not be read
        // through.
        case UI_BULLET_MSG_SET_STATE: CtlSendMsgArg(self, CTL_IMAGELIST_MSG_SET_INDEX, data ? 0 : 1); break;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// ---- The auto-complete field and list --------------------------------------------------------

uintptr_t UiCtlAutoCompleteEditProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: UiCtlSetBase(data, CtlEditAutoCompleteProc); return 0;
        // The one base is already CtlEditAutoCompleteProc, so the edit box look is added to each
        // frame as a further class when it is created.
        case FRAME_MSG_CREATE: FrameAddClass(hdr->frameId, UiCtlEditBoxProc, 0); break;
        case CTL_EDIT_AUTO_MSG_GET_LIST_SETTINGS:
            *static_cast<CtlEditAutoListSettings*>(result) =
                CtlEditAutoListSettings{UiCtlSelectTextProc, UiCtlAutoCompleteListProc, 1, -1, 0, 0, 100};
            return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

bool UiCtlAutoCompleteOpensUp(FrameId list) {
    Coord2f offset{}, size{}, parentOffset{}, parentSize{}, mapped{};
    FrameGetPlacement(list, &offset, &size, nullptr, nullptr);
    // The field is taken to be the list's parent; under another parent the list would be compared
    // with that frame.
    const FrameId parent = FrameGetParent(list);
    FrameGetPlacement(parent, &parentOffset, &parentSize, nullptr, nullptr);
    FrameMapPoint(&mapped, parent, parentOffset, list);
    // Compares the vertical middles, with y growing upward. A field at 100 with height 20 has its
    // middle at 110, a list at 120 with height 80 at 160, so the list opens up. Equal middles
    // count as opening down.
    return mapped.y + parentSize.y / 2 < offset.y + size.y / 2;
}

uintptr_t UiCtlAutoCompleteListProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: UiCtlSetBase(data, UiCtlViewProc); return 0;
        case FRAME_MSG_ADD_ELEMENT: {
            const auto& add = *static_cast<const FrameAddElementMsg*>(data);
            if (add.kind != 0)
                break;
            // The message is const, so the flip is made in a copy: y0 and y1 of 0 and 80 become 80
            // and 0, which turns the nine-grid upside down.
            FrameRect rect = add.rect;
            if (UiCtlAutoCompleteOpensUp(self))  // the art turned over
                std::swap(rect.y0, rect.y1);
            UiCtlAddNineGrid(self, rect, ART_AUTO_LIST, Coord2f{32, 32}, add.layer, add.outModel);
            return 0;
        }
        case FRAME_MSG_GET_INSETS:
            // The inset of 2 lies on the side that faces the field: the bottom (y0) when the list
            // opens up, the top (y1) when it opens down. It has to follow the same test as the
            // art.
            if (UiCtlAutoCompleteOpensUp(self))
                UiCtlSetInsets(result, 4, 2, 4, 4);
            else
                UiCtlSetInsets(result, 4, 4, 4, 2);
            return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// ---- The tabbed page ----------------------------------------------------------------------------

uintptr_t UiCtlPageProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: UiCtlSetBase(data, CtlPageProc); return 0;
        case FRAME_MSG_GET_INSETS: UiCtlSetInsets(result, 0, 0, 0, 0); return 0;
        // Here data is only a flag: non-null gives empty metrics, null names the page body and tab
        // button procedures.
        case CTL_PAGE_MSG_GET_METRICS:
            // A page control without a tab strip asks for nothing at all.
            *static_cast<CtlPageMetrics*>(result) = data ? CtlPageMetrics{}
                                                         : CtlPageMetrics{UiCtlPageBodyProc, UiCtlTabBtnProc, 8, 0,
                                                                          -2, 26, 0};
            return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// Painting goes on to FrameCallBaseProc after the art is added, so the button beneath can still
// draw its own part; insets and text are answered here for good.
uintptr_t UiCtlTabBtnProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_PAINT: {
            const auto& paint = *static_cast<const FramePaintMsg*>(data);
            // The art goes on layer 0, so it is added only when bit 0 of the mask is set.
            if (paint.layerMask & 0x1)
                UiCtlAddNineGrid(self, paint.outer, CtlSendMsg86Get(self) ? ART_TAB_CHECKED : ART_TAB, Coord2f{32, 32},
                                 0);
            break;
        }
        case FRAME_MSG_GET_INSETS: {
            // The shown tab's text sits 2 higher.
            const bool checked = CtlSendMsg86Get(self) != 0;
            // y0 and y1 add up to 16 in both states, so switching tabs moves the text but does not
            // change the room around it.
            UiCtlSetInsets(result, 16, checked ? 4 : 2, 16, checked ? 12 : 14);
            return 0;
        }
        case CTL_BTN_MSG_DRAW_TEXT: {
            const auto& m = *static_cast<const FrameTextMsg*>(data);
            FrameAddContentText(self, m.text, m.length, FrameRect{m.rect[0], m.rect[1], m.rect[2], m.rect[3]},
                                m.layoutFlags | 0x40, m.style, m.effects, FrameIsEnabled(self) ? TEXT_WHITE : TEXT_GREY,
                                static_cast<const FrameTextParams*>(m.params), nullptr, 6);
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t UiCtlPageBodyProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_PAINT: {
            const auto& paint = *static_cast<const FramePaintMsg*>(data);
            if (paint.layerMask & 0x1)
                UiCtlAddNineGrid(hdr->frameId, paint.outer, ART_PAGE_BODY, Coord2f{32, 32}, 0);
            break;
        }
        case FRAME_MSG_GET_INSETS: UiCtlSetInsets(result, 8, 8, 8, 12); return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// ---- The label -----------------------------------------------------------------------------

uintptr_t UiCtlLabelProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: UiCtlSetBase(data, CtlTextProc); return 0;
        case FRAME_MSG_CREATE: FrameSetTextStyle(self, 8); break;
        case FRAME_MSG_GET_INSETS: {
            // The base runs first because its insets are replaced below; only its return value is
            // kept. With a font height of 16 a padded label gets 8 above and below.
            const uintptr_t answer = FrameCallBaseProc(hdr, data, result);
            const float pad = hdr->styles & UI_LABEL_STYLE_PADDED ? FrameGetFontHeight(self) / 2 : 0;
            UiCtlSetInsets(result, 0, pad, 0, pad);
            return answer;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// ---- The hover panel --------------------------------------------------------------------------

namespace {

constexpr float PANEL_DIM = 0.7f, PANEL_LIT = 1.0f, PANEL_FADE_SECONDS = 0.2f;

// One per panel frame, owned through the frame's param slot from create to destroy; layout and
// measure rely on create having run.
struct HoverPanel {
    FrameId frameId;
    Ui::CLayout layout;
};

bool InsidePanel(FrameId panel, FrameId hovered) {
    // No hovered frame, or one that is no longer valid when the message arrives, counts as
    // outside.
    return hovered && FrameIsValid(hovered) && FrameIsAncestor(panel, hovered);
}

}  // namespace

uintptr_t UiCtlHoverPanelProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!*hdr->param, "!*hdr.param");
            auto* panel = new HoverPanel{self, {}};
            panel->layout.SetFrameId(self);
            *hdr->param = panel;
            FrameSetOpacity(self, PANEL_DIM);
            // The mouse may be over a child or a frame elsewhere, so the panel has to hear of
            // hover changes that are not its own.
            FrameRegisterBroadcast(self, FRAME_MSG_HOVER_CHANGED);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            delete CtlInstanceGet<HoverPanel>(hdr);
            *hdr->param = nullptr;
            return 0;
        case FRAME_MSG_HOVER_CHANGED: {
            const auto& changed = *static_cast<const FrameHoverChangedMsg*>(data);
            const bool now = InsidePanel(self, changed.hovered);
            // Only crossing the panel's edge starts a fade. Moving from one child to another is
            // inside both times, so the opacity stays as it is.
            if (now != InsidePanel(self, changed.previous)) {
                if (now)
                    FrameFadeOpacity(self, PANEL_DIM, PANEL_LIT, PANEL_FADE_SECONDS, 0);
                else
                    FrameFadeOpacity(self, PANEL_LIT, PANEL_DIM, PANEL_FADE_SECONDS, 0);
            }
            break;
        }
        case FRAME_MSG_LAYOUT: {
            const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
            CtlInstanceGet<HoverPanel>(hdr)->layout.Apply(FrameRect{0, 0, layout.width, layout.height});
            break;
        }
        case FRAME_MSG_MEASURE: {
            const uintptr_t answer = FrameCallBaseProc(hdr, data, result);
            const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
            const Coord2f size = CtlInstanceGet<HoverPanel>(hdr)->layout.Measure(Coord2f{measure.width, measure.height});
            // A layout that measures 0 x 0 leaves the base's size in place; 120 x 0 already
            // replaces it. The base has to run first, or it could overwrite the layout's size.
            if (size.x != 0 || size.y != 0)
                *measure.size = size;
            return answer;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t UiCtlBulletItemProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        // Naming the base is all this class does; UiCtlSelectTextProc gets the other messages
        // through FrameCallBaseProc.
        UiCtlSetBase(data, UiCtlSelectTextProc);
        return 0;
    }
    return FrameCallBaseProc(hdr, data, result);
}
