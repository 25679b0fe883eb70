// The game list, slider, scroll bar, scroll view and text box: see UiCtlStd.h.
#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlList.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Frame/FrText.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Controls/UiCtlStdInt.h"
#include "Ui/UiArt.h"

namespace {

// Art numbers resolved through UiArtName at the moment a part is drawn. The _H entries serve
// horizontal scroll bars, the _DISABLED ones a slider that is not enabled in its frame tree.
enum : uint32_t {
    ART_SLIDER_TRACK = 134729,
    ART_SLIDER_TRACK_DISABLED = 205451,
    ART_SLIDER_THUMB = 134730,
    ART_SLIDER_THUMB_DISABLED = 205452,
    ART_SCROLL_ARROWS = 134723,
    ART_SCROLL_ARROWS_H = 134724,
    ART_SCROLL_THUMB = 134725,
    ART_SCROLL_THUMB_H = 134726,
    ART_SCROLL_TRACK = 134727,
    ART_SCROLL_TRACK_H = 134728,
    ART_TEXT_BOX = 164469,
};

// Indexed by the distance of the message id from CTL_LIST_MSG_DRAW_TEXT, so the three text
// messages need consecutive ids and these colours must stand in the same order.
constexpr uint32_t kListColors[3] = {0xfff0f0f0, 0xffa0a0a0, 0xffffeab8};

// One pair of lists serves all scroll bars of UiCtlScrollProc: made at CLASS_INIT, closed and
// nulled at CLASS_SHUTDOWN.
HFrameImageList s_scrollArrows;   // the normal bar's arrows
HFrameImageList s_scrollArrowsH;  // style 0x2000

// Passes the record that came with the message on to the text call, setting just the colour, one
// more layout flag (0x10) and the layer, 6. Call it for the three text messages only, since
// another id would index outside kListColors.
void ListText(FrameId self, uint32_t msgId, const FrameTextRecord& r) {
    FrameAddContentText(self, r.text, r.length, FrameRect{r.rect[0], r.rect[1], r.rect[2], r.rect[3]},
                        r.layoutFlags | 0x10, 0xFFFFFFFF, r.effects, kListColors[msgId - CTL_LIST_MSG_DRAW_TEXT],
                        r.params, r.models, 6);
}

// Draws the scroll bar part named by add.kind; the horizontal style bit alone chooses between the
// two sets of art. UiCtlScrollProc returns after this call without asking the base, so the default
// branch has to take each remaining kind, which it draws as track.
void ScrollElement(const FrameMsgHdr* hdr, const FrameAddElementMsg& add) {
    const FrameId self = hdr->frameId;
    const bool horizontal = hdr->styles & CTL_SCROLL_STYLE_HORIZONTAL;
    switch (add.kind) {
        case CTL_SCROLL_DRAW_LINE_DOWN:
        case CTL_SCROLL_DRAW_LINE_UP: {
            const uint32_t pressed = static_cast<uint32_t>(CtlSendMsg85Get(self));
            const bool down = add.kind == CTL_SCROLL_DRAW_LINE_DOWN;
            const bool isPressed = pressed == (down ? CTL_SCROLL_ELEMENT_LINE_DOWN : CTL_SCROLL_ELEMENT_LINE_UP);
            // Image order in the arrow art: 0 up, 1 down, 2 up pressed, 3 down pressed. While the
            // down arrow is held it uses image 3 and the up arrow stays at 0.
            const uint32_t image = down ? (isPressed ? 3 : 1) : (isPressed ? 2 : 0);
            if (HFrameImageList list = horizontal ? s_scrollArrowsH : s_scrollArrows)
                FrameAddContentImage(self, add.rect, list, image, add.layer, add.outModel);
            break;
        }
        case CTL_SCROLL_DRAW_THUMB:
            FrameAddContentArt(self, add.rect, UiArtName(horizontal ? ART_SCROLL_THUMB_H : ART_SCROLL_THUMB),
                               Coord2f{16, 16}, Coord2f{0, 0}, Coord2f{16, 16}, 7, 0, add.layer, add.outModel);
            break;
        default:
            UiCtlAddNineGrid(self, add.rect, horizontal ? ART_SCROLL_TRACK_H : ART_SCROLL_TRACK, Coord2f{16, 16},
                             add.layer, add.outModel);
            break;
    }
}

}  // namespace

// Answers the drawing and metrics messages itself and leaves the rest to CtlListProc.
// FrameCallBaseProc reaches that procedure because CLASS_CREATE names it as the base, a pattern
// the other procedures here share.
uintptr_t UiCtlListProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: UiCtlSetBase(data, CtlListProc); return 0;
        case FRAME_MSG_ADD_ELEMENT: {
            const auto& add = *static_cast<const FrameAddElementMsg*>(data);
            if (add.kind != 1)
                break;
            const FrameRect& r = add.rect;
            // The highlight reaches beyond its element by 3 on the left, 5 on the right and 1
            // above and below: an element from 10,20 to 110,36 is highlighted from 7,19 to 115,37.
            UiArtAddHighlight(hdr->frameId, FrameRect{r.x0 - 3, r.y0 - 1, r.x1 + 5, r.y1 + 1}, add.layer, true, false,
                              add.outModel);
            return 0;
        }
        // Naming UiCtlScrollProc here gives the list a scroll bar drawn by ScrollElement.
        case CTL_LIST_MSG_GET_METRICS:
            *static_cast<CtlListMetrics*>(result) = CtlListMetrics{UiCtlScrollProc, 4, 2, 4, 2, 2, 2};
            return 0;
        case CTL_LIST_MSG_DRAW_TEXT:
        case CTL_LIST_MSG_DRAW_TEXT_DISABLED:
        case CTL_LIST_MSG_DRAW_TEXT_SELECTED:
            ListText(hdr->frameId, hdr->msgId, *static_cast<const FrameTextRecord*>(data));
            return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t UiCtlSliderProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: UiCtlSetBase(data, CtlSliderProc); return 0;
        case FRAME_MSG_ADD_ELEMENT: {
            const auto& add = *static_cast<const FrameAddElementMsg*>(data);
            // Asked for the whole tree, so a slider inside a disabled parent is drawn disabled
            // too.
            const bool enabled = FrameIsEnabledInTree(self);
            if (add.kind == CTL_SLIDER_DRAW_TRACK) {
                UiCtlAddNineGrid(self, add.rect, enabled ? ART_SLIDER_TRACK : ART_SLIDER_TRACK_DISABLED,
                                 Coord2f{32, 16}, add.layer, add.outModel);
                return 0;
            }
            if (add.kind == CTL_SLIDER_DRAW_THUMB) {
                FrameAddContentArt(self, add.rect, UiArtName(enabled ? ART_SLIDER_THUMB : ART_SLIDER_THUMB_DISABLED),
                                   Coord2f{32, 32}, Coord2f{0, 0}, Coord2f{32, 32}, 7, 0, add.layer, add.outModel);
                return 0;
            }
            break;
        }
        // Track and thumb art depend on the enabled state, so a change has to repaint them. The
        // break lets the base handle the message as well.
        case FRAME_MSG_ENABLE: FrameInvalidate(self); break;
        case CTL_SLIDER_MSG_GET_METRICS: *static_cast<CtlSliderMetrics*>(data) = CtlSliderMetrics{16, 32, 32}; return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t UiCtlScrollProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: UiCtlSetBase(data, CtlScrollProc); return 0;
        case FRAME_MSG_CLASS_INIT:
            // Each piece of art is 64 by 16 and holds four 16 by 16 images, which are the indexes
            // 0 to 3 that ScrollElement computes.
            s_scrollArrows = FrameImageListCreateFromArt(0, 7, 18, Coord2u{16, 16}, Coord2u{64, 16},
                                                         UiArtName(ART_SCROLL_ARROWS), 4);
            s_scrollArrowsH = FrameImageListCreateFromArt(0, 7, 18, Coord2u{16, 16}, Coord2u{64, 16},
                                                          UiArtName(ART_SCROLL_ARROWS_H), 4);
            return 0;
        case FRAME_MSG_CLASS_SHUTDOWN:
            HandleCloseSafe(s_scrollArrows);
            HandleCloseSafe(s_scrollArrowsH);
            // Nulled so that ScrollElement's test skips the arrows instead of using a closed list.
            s_scrollArrows = s_scrollArrowsH = nullptr;
            return 0;
        case FRAME_MSG_ADD_ELEMENT: ScrollElement(hdr, *static_cast<const FrameAddElementMsg*>(data)); return 0;
        case CTL_SCROLL_MSG_GET_METRICS: *static_cast<CtlScrollMetrics*>(result) = CtlScrollMetrics{16, 16}; return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t UiCtlViewProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: UiCtlSetBase(data, CtlViewProc); return 0;
        case CTL_VIEW_MSG_GET_SCROLL_CLASS: *static_cast<FrameProc*>(result) = UiCtlScrollProc; return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t UiCtlTextBoxProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: UiCtlSetBase(data, CtlTextProc); return 0;
        case FRAME_MSG_CREATE: {
            const uint32_t white = 0xffffffff;
            FrameSendMsg(self, CTL_TEXT_MSG_SET_COLOR, const_cast<uint32_t*>(&white), nullptr);
            CtlSendMsg89Arg(self, 16);
            FrameSetTextStyle(self, 8);
            return 0;
        }
        case FRAME_MSG_PAINT: {
            const auto& paint = *static_cast<const FramePaintMsg*>(data);
            // Bit 2 of the mask stands for layer 2, the layer passed to the call below. The box is
            // added only when that layer is asked for, and the base then gets the same message for
            // its own painting.
            if (paint.layerMask & 0x4)
                FrameAddContentNineGridThirds(self, paint.outer, UiArtName(ART_TEXT_BOX), Coord2f{512, 32}, 7, 0, 2,
                                              nullptr);
            break;
        }
        case FRAME_MSG_GET_INSETS: UiCtlSetInsets(result, 12, 8, 12, 8); return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
