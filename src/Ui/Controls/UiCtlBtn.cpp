// The game button: see UiCtlStd.h.
#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Frame/FrImgList.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Controls/UiCtlStdInt.h"
#include "Ui/UiArt.h"

#include <algorithm>

namespace {

// Puts the game's look on the standard button CtlBtnProc, which stays the base and handles what is
// not answered here. An element to draw goes through AddElement, which asks the frame for its
// state and lets UiCtlBtnArt or UiCtlBtnCheckImage turn that state into a picture; insets and text
// colour are worked out from the frame's state too. The check pictures are one image list shared
// by the buttons, loaded at class init and closed at class shutdown.
HFrameImageList s_btnCheckImageList;

enum : uint32_t {
    ART_CHECK_IMAGES = 134699,
};

struct ArtRow {
    uint32_t disabled, lit, unlit;
};
constexpr ArtRow kCheckSkin{134707, 134708, 134709};
constexpr ArtRow kArtA{134703, 195338, 134702};
constexpr ArtRow kArtB{134703, 382137, 382135};
constexpr ArtRow kPush{134703, 134704, 134705};

// Message 86 answers checked and 87 pushed, as AddElement passes them on; either one gives the lit
// look.
bool Lit(FrameId self) {
    return CtlSendMsg86Get(self) || CtlSendMsg87Get(self);
}

void Insets(const FrameMsgHdr* hdr, float* insets) {
    const bool lit = Lit(hdr->frameId);
    // The face moves down while lit.
    static constexpr float kCheck[2][4] = {{6, 5, 8, 6}, {0, -1, 0, 1}};
    // The second row is added only while lit: a push button goes from 10, 11, 10, 9 to 11, 10, 9,
    // 10. Opposite sides change by opposite amounts, so the content moves without changing size.
    static constexpr float kPush[2][4] = {{10, 11, 10, 9}, {1, -1, -1, 1}};
    const auto& rows = (hdr->classFlags & UI_BTN_CLASS_CHECK_SKIN) ? kCheck : kPush;
    for (int i = 0; i < 4; ++i)
        insets[i] = rows[0][i] + (lit ? rows[1][i] : 0);
}

void AddElement(const FrameMsgHdr* hdr, const FrameAddElementMsg& add) {
    const FrameId self = hdr->frameId;
    const bool enabled = FrameIsEnabledInTree(self);
    if (add.kind == 0) {
        UiCtlAddNineGrid(self, add.rect, UiCtlBtnArt(hdr->styles, hdr->classFlags, enabled, Lit(self)),
                         Coord2f{32, 32}, add.layer, add.outModel);
        if (FrameIsHovered(self))
            UiCtlAddHoverGlow(self, add.rect, add.layer);
        return;
    }
    const uint32_t image = UiCtlBtnCheckImage(enabled, CtlSendMsg87Get(self), CtlSendMsg86Get(self));
    if (s_btnCheckImageList)
        FrameAddContentImage(self, add.rect, s_btnCheckImageList, image, add.layer, add.outModel);
}

void DrawText(FrameId self, const FrameTextMsg& m) {
    // Bit 0 of the message's colour field greys the text even on an enabled button; the rest of
    // that field is not used.
    const bool grey = !FrameIsEnabledInTree(self) || (m.color & 1);
    FrameAddContentText(self, m.text, m.length, FrameRect{m.rect[0], m.rect[1], m.rect[2], m.rect[3]},
                        m.layoutFlags | 0x40, m.style, m.effects, grey ? UI_CTL_TEXT_DISABLED : UI_CTL_TEXT_ENABLED,
                        static_cast<const FrameTextParams*>(m.params), nullptr, 6);
}

}  // namespace

uint32_t UiCtlBtnCheckImage(bool enabled, bool pushed, bool checked) {
    // Disabled is tested first, so a disabled box has no pushed look.
    if (!enabled)
        return checked ? UI_BTN_CHECK_ON_DISABLED : UI_BTN_CHECK_OFF_DISABLED;
    if (pushed)
        return checked ? UI_BTN_CHECK_ON_PUSHED : UI_BTN_CHECK_OFF_PUSHED;
    return checked ? UI_BTN_CHECK_ON : UI_BTN_CHECK_OFF;
}

uint32_t UiCtlBtnArt(uint32_t styles, uint32_t classFlags, bool enabled, bool lit) {
    // The first match wins: the check skin class flag beats the styles, and the A styles beat B.
    // Disabled beats lit, so a disabled, pushed plain button gets 134703 and not 134704.
    const ArtRow& row = (classFlags & UI_BTN_CLASS_CHECK_SKIN)                  ? kCheckSkin
                        : (styles & (UI_BTN_STYLE_ART_A | UI_BTN_STYLE_ART_A2)) ? kArtA
                        : (styles & UI_BTN_STYLE_ART_B)                         ? kArtB
                                                                                : kPush;
    return !enabled ? row.disabled : lit ? row.lit : row.unlit;
}

uintptr_t UiCtlBtnProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: UiCtlSetBase(data, CtlBtnProc); return 0;
        case FRAME_MSG_CLASS_INIT:
            ASSERTMSG(!s_btnCheckImageList, "!s_btnCheckImageList");
            s_btnCheckImageList = FrameImageListCreateFromArt(17, 7, 18, Coord2u{21, 21}, Coord2u{128, 32},
                                                              UiArtName(ART_CHECK_IMAGES), 6);
            return 0;
        case FRAME_MSG_CLASS_SHUTDOWN:
            HandleCloseSafe(s_btnCheckImageList);
            // Cleared so that the assertion in a later class init holds.
            s_btnCheckImageList = nullptr;
            return 0;
        case FRAME_MSG_ADD_ELEMENT: {
            const auto& add = *static_cast<const FrameAddElementMsg*>(data);
            // A button without the skinned style leaves its background to the base, but its check
            // box is still drawn here.
            if ((add.kind == 0 && (hdr->styles & UI_BTN_STYLE_SKINNED)) || add.kind == CTL_BTN_DRAW_CHECK_BOX) {
                AddElement(hdr, add);
                return 0;
            }
            break;
        }
        case FRAME_MSG_GET_INSETS:
            if (hdr->styles & UI_BTN_STYLE_SKINNED)
                Insets(hdr, static_cast<float*>(result));
            return 0;
        case FRAME_MSG_MEASURE: {
            // The base measures first, then the class flags raise the width to a floor: 90 becomes
            // 100 or 120, while 130 stays. With both flags the larger floor holds.
            const uintptr_t answer = FrameCallBaseProc(hdr, data, result);
            Coord2f* size = static_cast<const FrameMeasureMsg*>(data)->size;
            if (hdr->classFlags & UI_BTN_CLASS_WIDTH_100)
                size->x = std::max(size->x, 100.0f);
            if (hdr->classFlags & UI_BTN_CLASS_WIDTH_120)
                size->x = std::max(size->x, 120.0f);
            return answer;
        }
        case CTL_BTN_MSG_DRAW_TEXT: DrawText(hdr->frameId, *static_cast<const FrameTextMsg*>(data)); return 0;
        case CTL_BTN_MSG_GET_METRICS: {
            auto* m = static_cast<CtlBtnMetrics*>(result);
            *m = CtlBtnMetrics{18, 18, 4, 0, {0, 0, 0, 0}};
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
