// The tip frame: see UiCtlTip.h.
#include "Ui/Controls/UiCtlTip.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Gr/GrBuild.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlStdInt.h"
#include "Ui/UiArt.h"

namespace {

// The close button's images: the dialog buttons' art, whose first three images are the
// close button normal, hovered and pressed.
HFrameImageList s_closeImgList;

constexpr uint32_t ART_BUTTONS = 134733;
constexpr uint32_t ART_FRAME = 143005;
constexpr uint32_t ART_FRAME_COLORED = 284000;

// The param slot holds the colour itself, not a pointer, so there is nothing to allocate or free.
uint32_t Color(const FrameMsgHdr* hdr) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(*hdr->param));
}

void Paint(const FrameMsgHdr* hdr, const FramePaintMsg& paint) {
    const FrameId self = hdr->frameId;
    const FrameRect& r = paint.outer;
    const uint32_t color = Color(hdr);
    // Only the alpha byte decides: 0x80FF0000 gives 0x80 and is filled, 0x00FFFFFF gives 0 and is
    // not.
    if ((paint.layerMask & 0x1) && (color >> 24)) {
        HGrMaterial fill = GrMaterialCreateSolidEx(color, 0x20003e0, 0);
        // The fill stops 2 short of each side, under the frame art's rim: a rect from 0 to 100 is
        // filled from 2 to 98.
        FrameAddContentMaterial(self, FrameRect{r.x0 + 2, r.y0 + 2, r.x1 - 2, r.y1 - 2}, fill, Coord2f{1, 1},
                                Coord2f{0, 0}, 0, nullptr);
        // The material is made anew in each paint, so its handle is closed here or handles would
        // pile up.
        HandleClose(fill);
    }
    if (paint.layerMask & 0x2)
        FrameAddContentNineGridThirds(self, r, UiArtName(UiCtlTipArt(color)), Coord2f{32, 32}, 7, 0, 1, nullptr);
    // A 16 by 16 square set 4 in from the right and top edges, y running upwards. The hit test
    // repeats these numbers, so change both together.
    if ((paint.layerMask & 0x4) && (hdr->classFlags & UI_TIP_FLAG_CLOSE) && s_closeImgList)
        FrameAddContentImage(self, FrameRect{r.x1 - 20, r.y1 - 20, r.x1 - 4, r.y1 - 4}, s_closeImgList,
                             UiCtlCloseImage(paint), 2, nullptr);
}

}  // namespace

uint32_t UiCtlTipArt(uint32_t color) {
    return (color >> 24) ? ART_FRAME_COLORED : ART_FRAME;
}

uintptr_t UiCtlTipProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_INIT:
            // One image list serves all tips. It lives from class init to class shutdown, and a
            // second init in between trips this assertion.
            ASSERTMSG(!s_closeImgList, "!s_closeImgList");
            s_closeImgList = FrameImageListCreateFromArt(0, 7, 18, Coord2u{16, 16}, Coord2u{128, 16},
                                                         UiArtName(ART_BUTTONS), 3);
            break;
        case FRAME_MSG_CLASS_SHUTDOWN:
            HandleCloseSafe(s_closeImgList);
            // Cleared so that a later class init passes its assertion and Paint skips the image.
            s_closeImgList = nullptr;
            break;
        case FRAME_MSG_PAINT: Paint(hdr, *static_cast<const FramePaintMsg*>(data)); break;
        case FRAME_MSG_GET_INSETS:
            // With the close button the top inset grows from 9 to 20, the button's 16 plus its
            // margin of 4, so the content starts below it.
            UiCtlSetInsets(result, 7, 9, 7, (hdr->classFlags & UI_TIP_FLAG_CLOSE) ? 20 : 9);
            return 0;
        case FRAME_MSG_HIT_TEST: {
            const auto& hit = *static_cast<const FrameHitTestMsg*>(data);
            // The square drawn in Paint, its far edges excluded: at a width of 200, x from 180 up
            // to but not including 196 hits the button.
            if ((hdr->classFlags & UI_TIP_FLAG_CLOSE) && hit.width - 20 <= hit.x && hit.x < hit.width - 4 &&
                hit.height - 20 <= hit.y && hit.y < hit.height - 4)
                *hit.result = FRAME_NC_CLOSE;
            return 0;
        }
        case FRAME_MSG_NONCLIENT_STATE:
            // Layer 0x4 holds just the close image, so the fill and the frame art are not
            // repainted.
            if (static_cast<const FrameNonclientStateMsg*>(data)->changed & 0x4)
                FrameInvalidateLayers(self, 0x4);
            break;
        case UI_DLG_MSG_SET_COLOR: UiCtlSetParamColor(hdr, data); break;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
