/*
 * Shows a map's region picture through a single child that fits it into the control. A set-map
 * message carries the map id; the id is turned into an art file, a one-image list is made from
 * that file and handed to the child, and this code's own handle is closed. An id without a picture
 * clears what the child showed before.
 */
#include "Ui/UiMapImage.h"

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Const/ConstApi.h"
#include "Const/Tool/ConstTables.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlImageList.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrWord.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/Loading/LdFrame.h"
#include "Ui/UiArt.h"

namespace {

constexpr uint32_t MAP_WORD_REGION = 2;
// The region pictures are one image of the whole art.
constexpr Coord2u PICTURE_DIMS{1024, 512};
constexpr uint32_t LIST_FORMAT = 0, LIST_TEXTURE_OP = 7, LIST_LAYER_FLAGS = 18;

void Show(FrameId control, uint32_t mapId) {
    const FrameId self = FrameGetChild(control, UI_MAP_IMAGE_CHILD_PICTURE);
    if (!self)
        return;
    const uint32_t file = UiMapImageFile(mapId);
    HFrameImageList list = file ? FrameImageListCreateFromArt(LIST_FORMAT, LIST_TEXTURE_OP, LIST_LAYER_FLAGS,
                                                              PICTURE_DIMS, PICTURE_DIMS, UiArtName(file), 1)
                                : nullptr;
    if (list) {
        const CtlImageListImage image{list, 0};
        FrameSendMsg(self, CTL_IMAGELIST_MSG_SET_IMAGE, const_cast<CtlImageListImage*>(&image), nullptr);
        HandleClose(list);  // the control keeps its own reference
    } else {
        // Nothing to show: an earlier picture, if any, goes.
        HFrameImageList shown = nullptr;
        // Asks whether the child holds a list at all, and index -1 is sent only if it does. The
        // handle obtained here is closed below.
        CtlImageListGetImage(self, &shown, nullptr);
        if (shown)
            FrameSendMsg(self, CTL_IMAGELIST_MSG_SET_INDEX, reinterpret_cast<void*>(intptr_t{-1}), nullptr);
        HandleCloseSafe(shown);
    }
    FrameInvalidate(self);
}

}  // namespace

uint32_t UiMapImageFile(uint32_t mapId) {
    // CONST_MAPS is the deliberate way to ask for no picture, so it returns before the lookup that
    // would log an unknown id.
    if (mapId == CONST_MAPS)
        return 0;
    const ConstMissionRec* map = ConstMissionTryGetClientData(mapId);
    if (!map) {
        LogMsgAnsi(LOG_TYPE_ERROR, "UiMapImage: no map %u", mapId);
        return 0;
    }
    return LdRegionPicture(map->word[MAP_WORD_REGION]);
}

// Creation goes on to the base procedure after the child is made, while setting a map is finished
// here. The map id travels in the data value itself, not behind a pointer.
uintptr_t UiMapImageProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        case FRAME_MSG_CREATE:
            // The picture fills the control and fits itself inside, whatever its shape.
            FrameCreate(hdr->frameId, FRAME_STYLE_FILL_PARENT, UI_MAP_IMAGE_CHILD_PICTURE, UiCtlFitImageProc,
                        reinterpret_cast<void*>(uintptr_t{UI_FIT_FIT}), nullptr);
            break;
        case UI_MAP_IMAGE_MSG_SET_MAP: Show(hdr->frameId, FrameWordOf(data)); return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
