// The hint frame: see UiCtlHint.h.
#include "Ui/Controls/UiCtlHint.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Frame/FrNonclient.h"
#include "Ui/Controls/UiCtlStdInt.h"
#include "Ui/UiArt.h"

namespace {

constexpr uint32_t ART_PLAIN = 151817, ART_WARNING = 151819, ART_ALT = 344369;
constexpr uint32_t ART_CLOSE_STANDARD = 151818, ART_CLOSE_WARNING = 151820;
// Offsets from the right and top edges, shared by painting and hit testing so that the picture and
// the clickable area coincide. In a box 200 wide and 100 high the button spans x 182 to 198 and y
// 74 to 90, with y growing upwards.
constexpr float CLOSE_RIGHT = 2, CLOSE_SIZE = 16, CLOSE_TOP = 10;

// Close images (normal, lit): the plain look's, the third look's and the warning look's.
HFrameImageList s_closeStandardImgList;
HFrameImageList s_closeAltImgList;
HFrameImageList s_closeWarningImgList;

// A 32 by 16 picture cut into 16 by 16 cells gives two images: index 0 is normal and index 1 is
// lit, matching what UiCtlHintCloseImage returns.
HFrameImageList MakeCloseList(uint32_t art) {
    return FrameImageListCreateFromArt(0, 7, 18, Coord2u{16, 16}, Coord2u{32, 16}, UiArtName(art), 2);
}

HFrameImageList CloseList(uint32_t classFlags) {
    // Warning is tested first and wins when both look flags are set. UiCtlHintArt uses the same
    // order, which keeps frame and close button in one look.
    if (classFlags & UI_HINT_FLAG_WARNING)
        return s_closeWarningImgList;
    if (classFlags & UI_HINT_FLAG_ALT)
        return s_closeAltImgList;
    return s_closeStandardImgList;
}

void Paint(const FrameMsgHdr* hdr, const FramePaintMsg& paint) {
    const FrameRect& r = paint.outer;
    if (paint.layerMask & 0x2)
        FrameAddContentNineGridThirds(hdr->frameId, r, UiArtName(UiCtlHintArt(hdr->classFlags)), Coord2f{32, 32}, 7,
                                      0, 1, nullptr);
    // The close image has its own layer bit, so it can be redrawn without the frame. An empty list
    // handle skips the image.
    if ((paint.layerMask & 0x4) && (hdr->classFlags & UI_HINT_FLAG_CLOSE))
        if (const HFrameImageList list = CloseList(hdr->classFlags))
            FrameAddContentImage(hdr->frameId,
                                 FrameRect{r.x1 - CLOSE_RIGHT - CLOSE_SIZE, r.y1 - CLOSE_TOP - CLOSE_SIZE,
                                           r.x1 - CLOSE_RIGHT, r.y1 - CLOSE_TOP},
                                 list, UiCtlHintCloseImage(paint), 2, nullptr);
}

}  // namespace

uint32_t UiCtlHintArt(uint32_t classFlags) {
    if (classFlags & UI_HINT_FLAG_WARNING)
        return ART_WARNING;
    return (classFlags & UI_HINT_FLAG_ALT) ? ART_ALT : ART_PLAIN;
}

uint32_t UiCtlHintCloseImage(const FramePaintMsg& paint) {
    // Either state is enough, so the button stays lit while it is held, even if the pointer has
    // moved off it.
    return (paint.trackElement == FRAME_NC_CLOSE || paint.clickElement == FRAME_NC_CLOSE) ? 1 : 0;
}

uintptr_t UiCtlHintProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_INIT:
            // The lists belong to the class and are shared by all hint frames. The asserts catch a
            // second initialisation without a shutdown in between.
            ASSERTMSG(!s_closeStandardImgList, "!s_closeStandardImgList");
            ASSERTMSG(!s_closeWarningImgList, "!s_closeWarningImgList");
            s_closeStandardImgList = MakeCloseList(ART_CLOSE_STANDARD);
            // The third look uses the same art as the warning look but has its own list, so each
            // handle is closed exactly once.
            s_closeAltImgList = MakeCloseList(ART_CLOSE_WARNING);
            s_closeWarningImgList = MakeCloseList(ART_CLOSE_WARNING);
            break;
        case FRAME_MSG_CLASS_SHUTDOWN:
            // Clearing each handle after closing it lets a later class initialisation pass its
            // asserts.
            for (HFrameImageList* list : {&s_closeStandardImgList, &s_closeAltImgList, &s_closeWarningImgList}) {
                HandleCloseSafe(*list);
                *list = nullptr;
            }
            break;
        case FRAME_MSG_PAINT: Paint(hdr, *static_cast<const FramePaintMsg*>(data)); break;
        case FRAME_MSG_GET_INSETS:
            // With a close button the last inset grows from 12 to 26, which is the button's top
            // offset of 10 plus its size of 16, so content starts below it.
            UiCtlSetInsets(result, 10, 12, 10, (hdr->classFlags & UI_HINT_FLAG_CLOSE) ? 26 : 12);
            return 0;
        case FRAME_MSG_HIT_TEST: {
            const auto& hit = *static_cast<const FrameHitTestMsg*>(data);
            // The near edges are included and the far ones excluded: at width 200, x 182 hits and
            // x 198 does not. Elsewhere the result is left as the caller set it.
            if ((hdr->classFlags & UI_HINT_FLAG_CLOSE) && hit.width - CLOSE_RIGHT - CLOSE_SIZE <= hit.x &&
                hit.x < hit.width - CLOSE_RIGHT && hit.height - CLOSE_TOP - CLOSE_SIZE <= hit.y &&
                hit.y < hit.height - CLOSE_TOP)
                *hit.result = FRAME_NC_CLOSE;
            return 0;
        }
        case FRAME_MSG_NONCLIENT_STATE:
            // Only the close image depends on this state, so only its layer is invalidated and the
            // nine-part frame is kept.
            if (static_cast<const FrameNonclientStateMsg*>(data)->changed & 0x4)
                FrameInvalidateLayers(hdr->frameId, 0x4);
            break;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
