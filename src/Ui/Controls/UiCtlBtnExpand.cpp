// The expand button and the small button: see UiCtlBtnExpand.h.
#include "Ui/Controls/UiCtlBtnExpand.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Frame/FrImgList.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Controls/UiCtlStdInt.h"
#include "Ui/UiArt.h"

namespace {

// Turns the game button UiCtlBtnProc into two smaller ones by answering its draw and inset
// messages and passing what they do not handle down to it. Both ask the frame for its checked,
// pushed or hovered state each time they draw, and keep nothing per button. The expand button
// takes its icons from a shared image list that lives from class init to class shutdown; the small
// button draws its art by id.
constexpr uint32_t ART_EXPAND = 193142;
constexpr uint32_t ART_SMALL_PUSHED = 134698, ART_SMALL_HOVER = 134696;
constexpr uint32_t ART_MARK = 157942;
constexpr uint32_t LAYER_MARK = 4;
constexpr float SMALL_INSET = 10, SMALL_PUSH = 2;

HFrameImageList s_imageList;  // the expand button's four icons

}  // namespace

uint32_t UiCtlBtnExpandImage(bool checked, bool hovered) {
    return (checked ? 2 : 0) + (hovered ? 1 : 0);
}

uintptr_t UiCtlBtnExpandProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: {
            // The styles are or-ed in, so those already set on the class stay.
            auto& create = *static_cast<FrameClassCreateMsg*>(data);
            *create.baseProc = UiCtlBtnProc;
            *create.styles |= CTL_BTN_STYLE_CHECK | CTL_BTN_STYLE_CLICK_ON_DOWN;
            return 0;
        }
        case FRAME_MSG_CLASS_INIT:
            ASSERTMSG(!s_imageList, "!s_imageList");
            s_imageList = FrameImageListCreateFromArt(17, 7, 26, Coord2u{16, 16}, Coord2u{32, 32},
                                                      UiArtName(ART_EXPAND), 4);
            return 0;
        case FRAME_MSG_CLASS_SHUTDOWN:
            ASSERTMSG(s_imageList, "s_imageList");
            HandleClose(s_imageList);
            s_imageList = nullptr;
            return 0;
        case FRAME_MSG_ADD_ELEMENT: {
            const auto& add = *static_cast<const FrameAddElementMsg*>(data);
            // Kind 0 is the one element drawn. The others are answered too, with nothing drawn,
            // which keeps the base from adding its own check box to this check button.
            if (add.kind == 0) {
                const FrameId self = hdr->frameId;
                FrameAddContentImage(self, add.rect, s_imageList,
                                     UiCtlBtnExpandImage(CtlSendMsg86Get(self), FrameIsHovered(self)), add.layer,
                                     add.outModel);
            }
            return 0;  // the icon is the whole button
        }
        case FRAME_MSG_GET_INSETS: UiCtlSetInsets(result, 0, 0, 0, 0); return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

void UiCtlSmallBtnInsets(bool pushed, float insets[4]) {
    // Pushed gives 12, 8, 8, 12 instead of 10 on each side: opposite sides still add up to 20, so
    // the content shifts by 2 and keeps its size.
    const float push = pushed ? SMALL_PUSH : 0;
    UiCtlSetInsets(insets, SMALL_INSET + push, SMALL_INSET - push, SMALL_INSET - push, SMALL_INSET + push);
}

uintptr_t UiCtlSmallBtnProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: UiCtlSetBase(data, UiCtlBtnProc); return 0;
        case FRAME_MSG_ADD_ELEMENT: {
            const auto& add = *static_cast<const FrameAddElementMsg*>(data);
            if (add.kind == 0) {
                // Pushed wins over hovered. At rest nothing is added, yet the element counts as
                // handled, so the base does not draw its background.
                if (CtlSendMsg87Get(self))
                    UiCtlAddNineGrid(self, add.rect, ART_SMALL_PUSHED, Coord2f{32, 32}, 0, add.outModel);
                else if (FrameIsHovered(self))
                    UiCtlAddNineGrid(self, add.rect, ART_SMALL_HOVER, Coord2f{32, 32}, 0, add.outModel);
                return 0;
            }
            if (add.kind == CTL_BTN_DRAW_CHECK_BOX) {
                // An unchecked box is likewise answered with nothing drawn. The mark goes on its
                // own layer, not on the one in the message.
                if (CtlSendMsg86Get(self))
                    FrameAddContentArt(self, add.rect, UiArtName(ART_MARK), Coord2f{64, 64}, Coord2f{32, 0},
                                       Coord2f{32, 32}, 7, 0, LAYER_MARK, add.outModel);
                return 0;
            }
            break;
        }
        // Only the pushed state shifts the content; unlike on the game button, being checked does
        // not.
        case FRAME_MSG_GET_INSETS: UiCtlSmallBtnInsets(CtlSendMsg87Get(self) != 0, static_cast<float*>(result)); return 0;
        case CTL_BTN_MSG_GET_METRICS:
            *static_cast<CtlBtnMetrics*>(result) = CtlBtnMetrics{32, 32, 8, 0, {0, 0, 0, 0}};
            return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
