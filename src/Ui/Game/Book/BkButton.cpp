/*
 * Draws the book's buttons as cells of image lists on top of the engine's button class. Each
 * button proc offers a message to Common first, which names CtlBtnProc as the base, fixes the size
 * and asks for a repaint on hover and enable changes; the proc then deals with what Common leaves.
 * The image lists are statics made at class init and closed at class shutdown, so painting checks
 * them for null. The button state is not stored here but read through StateColumn when an image is
 * chosen.
 */
#include "Ui/Game/Book/BkButton.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/FrImgList.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/UiArt.h"

namespace {

// Five rows of three state columns. BK_SLOT_ROW_NONE is 5, so its image is at least 3 * 5 = 15,
// just past the list.
constexpr uint32_t SLOT_IMAGES = 15;
HFrameImageList s_imgListClose = nullptr, s_imgListToc = nullptr, s_imgList = nullptr;

HFrameImageList MakeList(uint32_t art, Coord2u artSize, Coord2u imageSize, uint32_t count) {
    return FrameImageListCreateFromArt(0, 7, 18, imageSize, artSize, UiArtName(art), count);
}

// 2 disabled or pushed, 1 hovered, else 0.
uint32_t StateColumn(FrameId self) {
    uintptr_t pushed = 0;
    FrameSendMsg(self, CTL_BTN_MSG_GET_PUSHED, nullptr, &pushed);
    // Tested before the hover, so a disabled or pushed button under the pointer takes column 2,
    // not 1.
    if (!FrameIsEnabled(self) || pushed)
        return 2;
    return FrameIsHovered(self) ? 1 : 0;
}

// A new slot button follows its state but has a row past the list, so it draws no image until
// BK_SLOT_MSG_ROW names one.
struct SlotButton : CUiCtlInstance {
    uint32_t column = BK_SLOT_COLUMN_STATE;
    uint32_t row = BK_SLOT_ROW_NONE;
};

// What both buttons answer alike; true when handled.
bool Common(const FrameMsgHdr* hdr, void* data, void* result, Coord2f size) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlBtnProc; return true;
        case FRAME_MSG_ADD_ELEMENT:
        case FRAME_MSG_GET_INSETS: return true;
        // Returns false on purpose: the repaint is requested, yet the message still travels on to
        // the base class.
        case FRAME_MSG_ENABLE:
        case FRAME_MSG_MOUSE_HOVER: FrameInvalidate(hdr->frameId); return false;
        case FRAME_MSG_MEASURE: {
            // The base measures first; its size is then overwritten, so the fixed size wins.
            FrameCallBaseProc(hdr, data, result);
            *static_cast<const FrameMeasureMsg*>(data)->size = size;
            return true;
        }
        default: return false;
    }
}

}  // namespace

uintptr_t BkButtonProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (Common(hdr, data, result, Coord2f{64, 36}))
        return 0;
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_INIT:
            ASSERTMSG(!s_imgListClose, "!s_imgListClose");
            ASSERTMSG(!s_imgListToc, "!s_imgListToc");
            s_imgListClose = MakeList(329767, Coord2u{64, 128}, Coord2u{64, 36}, 3);
            s_imgListToc = MakeList(332772, Coord2u{64, 128}, Coord2u{64, 36}, 3);
            return 0;
        case FRAME_MSG_CLASS_SHUTDOWN:
            HandleCloseSafe(s_imgListClose);
            HandleCloseSafe(s_imgListToc);
            // Cleared so that the asserts in CLASS_INIT hold if the class is set up again.
            s_imgListClose = s_imgListToc = nullptr;
            return 0;
        case FRAME_MSG_PAINT: {
            const auto& paint = *static_cast<const FramePaintMsg*>(data);
            FrameCallBaseProc(hdr, data, result);
            HFrameImageList list = FrameTestStyles(self, BK_BUTTON_STYLE_CLOSE) ? s_imgListClose : s_imgListToc;
            if ((paint.layerMask & 1) && list)
                FrameAddContentImage(self, paint.inner, list, StateColumn(self), 0, nullptr);
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uint32_t BkSlotButtonImage(FrameId frameId) {
    uintptr_t image = 0;
    FrameSendMsg(frameId, BK_SLOT_MSG_GET_IMAGE, nullptr, &image);
    return static_cast<uint32_t>(image);
}

uintptr_t BkSlotButtonProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (Common(hdr, data, result, Coord2f{22, 22}))
        return 0;
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_INIT:
            ASSERTMSG(!s_imgList, "!s_imgList");
            s_imgList = MakeList(329741, Coord2u{256, 64}, Coord2u{32, 32}, SLOT_IMAGES);
            return 0;
        case FRAME_MSG_CLASS_SHUTDOWN:
            HandleCloseSafe(s_imgList);
            s_imgList = nullptr;
            return 0;
        case BK_SLOT_MSG_COLUMN:
        case BK_SLOT_MSG_ROW: {
            SlotButton* button = UiCtlInstanceGet<SlotButton>(hdr);
            (hdr->msgId == BK_SLOT_MSG_COLUMN ? button->column : button->row) =
                static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
            FrameInvalidate(self);
            return 0;
        }
        case BK_SLOT_MSG_GET_IMAGE: {
            const SlotButton* button = UiCtlInstanceGet<SlotButton>(hdr);
            // With the state column, a hovered button in row 2 gives 1 + 3 * 2 = 7; a fixed column
            // 0 in the same row gives 6 whatever the state.
            const uint32_t column = button->column == BK_SLOT_COLUMN_STATE ? StateColumn(self) : button->column;
            *static_cast<uintptr_t*>(result) = column + 3 * button->row;
            return 0;
        }
        case FRAME_MSG_PAINT: {
            UiCtlInstanceProc<SlotButton>(hdr, data, result);
            const auto& paint = *static_cast<const FramePaintMsg*>(data);
            // Painting asks through the same message as outside callers, so the image drawn and
            // the image reported agree.
            const uint32_t image = BkSlotButtonImage(self);
            if ((paint.layerMask & 1) && s_imgList && image < SLOT_IMAGES) {
                const FrameRect& r = paint.inner;
                // The image overhangs the button: 5 + 6 units are added in each direction, so a 22
                // x 22 inner area is drawn as 33 x 33.
                FrameAddContentImage(self, FrameRect{r.x0 - 5, r.y0 - 6, r.x1 + 6, r.y1 + 5}, s_imgList, image, 0,
                                     nullptr);
            }
            return 0;
        }
        default: break;
    }
    return UiCtlInstanceProc<SlotButton>(hdr, data, result);
}
