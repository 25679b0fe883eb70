// The background and titled panels, the framed check box and the triangular button: see UiCtlStd.h.
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Gr/GrModel.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Controls/UiCtlStdInt.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/UiArt.h"

namespace {

constexpr uint32_t ART_OVERLAY = 144524;
constexpr uint32_t kTintColor = 0x80ffffff;

}  // namespace

// Tests the flags in a fixed priority, and the first match wins: overlay together with wide gives
// art 144524 on layer 9. The returned fields are the art, its operation and its layer.
UiCtlPanelArtChoice UiCtlPanelArt(uint32_t classFlags) {
    if (classFlags & UI_PANEL_FLAG_OVERLAY)
        return {ART_OVERLAY, 7, 9};
    if (classFlags & UI_PANEL_FLAG_WIDE)
        return {156340, 4, 0};
    if (classFlags & UI_PANEL_FLAG_2)
        return {134696, 7, 0};
    if (classFlags & UI_PANEL_FLAG_4)
        return {134697, 7, 0};
    if (classFlags & UI_PANEL_FLAG_10)
        return {191395, 7, 0};
    return {134698, 7, 0};
}

uintptr_t UiCtlPanelProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const uint32_t flags = hdr->classFlags;
    switch (hdr->msgId) {
        case FRAME_MSG_PAINT: {
            const auto& paint = *static_cast<const FramePaintMsg*>(data);
            const UiCtlPanelArtChoice art = UiCtlPanelArt(flags);
            // The overlay panel draws on its own layer, the others on the background layer.
            if (!(paint.layerMask & (1u << art.layer)))
                break;
            // The model is asked for so that the tint can be set once the art has been added. This
            // handle is closed here whether or not a tint was applied.
            HGrModel model = nullptr;
            FrameAddContentNineGridThirds(hdr->frameId, paint.outer, UiArtName(art.art), Coord2f{32, 32},
                                          art.operation, 0, art.layer, &model);
            if (model && (flags & UI_PANEL_FLAG_TINT))
                GrModelSetColor(model, kTintColor);
            HandleCloseSafe(model);
            break;
        }
        case FRAME_MSG_GET_INSETS:
            if (flags & UI_PANEL_FLAG_OVERLAY)
                break;
            if (flags & UI_PANEL_FLAG_WIDE)
                UiCtlSetInsets(result, 4, 9, 4, 10);
            else
                UiCtlSetInsets(result, 6, 4, 6, 4);
            return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// Wraps a button, child 0, so that the frame can stand in for it: measure, layout, enabling and
// control messages go down to the child, and the child's notifications go up in the frame's name.
// The tip class is the base and gets what is not answered here.
uintptr_t UiCtlCheckFrameProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        UiCtlSetBase(data, UiCtlTipProc);
        return 0;
    }
    // Class messages come without a frame.
    const FrameId box = self ? FrameGetChild(self, 0) : 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            void* param = *static_cast<void**>(data);
            // Keeps the frame's own styles above the low 12 bits and replaces the low part by
            // 0x280: 0x12345 becomes 0x12280.
            const uint32_t styles = (FrameTestStyles(self, 0xFFFFFFFF) & ~0xfffu) | 0x280;
            const FrameId child = FrameCreate(self, styles, 0, UiCtlBtnProc, param, nullptr);
            FrameSetClassFlags(child, UiCtlBtnProc, UI_BTN_CLASS_CHECK_SKIN, 0);
            break;
        }
        case FRAME_MSG_ENABLE: {
            const bool on = reinterpret_cast<uintptr_t>(data) != 0;
            if (box)
                FrameEnable(box, on);
            // A disabled box takes no mouse hits at all, so tips of the window behind show.
            for (FrameId id : {self, box}) {
                if (!id)
                    continue;
                if (on)
                    FrameSetMouseFlags(id, FRAME_MOUSE_LEFT | FRAME_MOUSE_HOVER, 0);
                else
                    FrameSetMouseFlags(id, 0, 0xFFFFFFFF);
            }
            break;
        }
        case FRAME_MSG_GET_INSETS: {
            // The base has to fill the insets first, because the loop then takes 2 off each side
            // of its answer.
            const uintptr_t answer = FrameCallBaseProc(hdr, data, result);
            auto* insets = static_cast<float*>(result);
            for (int i = 0; i < 4; ++i)
                insets[i] -= 2;
            return answer;
        }
        case FRAME_MSG_LAYOUT:
            if (box) {
                const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
                FrameSetRect(box, Coord2f{0, 0}, Coord2f{layout.width, layout.height});
            }
            break;
        case FRAME_MSG_MEASURE:
            if (box) {
                const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
                FrameMeasure(measure.size, box, Coord2f{measure.width, measure.height});
                return 0;
            }
            break;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& n = *static_cast<const FrameNotifyMsg*>(data);
            // Lower ids, and notifications from other children, go to the base instead of the
            // parent.
            if (n.frameId == box && n.notifyId >= FRAME_NOTIFY_EX) {
                FrameNotifyParent(self, n.notifyId, n.data, n.result);
                return 0;
            }
            break;
        }
        default:
            // Callers may address the frame as if it were the button, for ids from FRAME_MSG_EX up
            // to but not including FRAME_UI_MSG. Until CREATE has made the box, they go to the
            // base.
            if (hdr->msgId >= FRAME_MSG_EX && hdr->msgId < FRAME_UI_MSG && box)
                return FrameSendMsg(box, hdr->msgId, data, result);
            break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// Compares the point with a 45 degree line: a and b place the line for each direction, c says
// which side counts, and a fraction above 0.5 shifts the line to enlarge that side. For direction
// 0, fraction 0.5 and a 20 by 10 button, the point 4,6 gives edge 0.4 against 0.6 and hits; 6,4
// gives 0.6 against 0.4 and does not. Height and width must not be 0.
bool UiCtlTriangleHit(uint32_t direction, float fraction, float x, float y, float width, float height) {
    static constexpr float kA[4] = {0, 1, 1, 0}, kB[4] = {1, -1, -1, 1}, kC[4] = {1, 1, -1, -1};
    const uint32_t d = direction & 3;
    const float a = kA[d], b = kB[d], c = kC[d];
    const float edge = b * width / height * (x / width) + a - (fraction - 0.5f) * 2 * c;
    return (y / height - edge > 0) == (c > 0);
}

uintptr_t UiCtlTriangleBtnProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: UiCtlSetBase(data, CtlBtnProc); return 0;
        case FRAME_MSG_HIT_TEST_DETAIL: {
            const auto& hit = *static_cast<const FrameHitTestMsg*>(data);
            // Direction 0 and an even split hold when the shape message goes unanswered.
            UiCtlTriangleShape shape{0, 0.5f};
            FrameSendMsg(hdr->frameId, UI_TRIANGLE_MSG_GET_SHAPE, nullptr, &shape);
            // The size test comes first because the triangle test divides by both. A hit is only
            // withdrawn here; inside the triangle the result stays as it was.
            if (hit.width > 0 && hit.height > 0 &&
                !UiCtlTriangleHit(shape.direction, shape.fraction, hit.x, hit.y, hit.width, hit.height))
                *hit.result = 0;
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
