/*
 * Implements two frame procedures that build their child controls on create, place them on layout
 * and pass unhandled messages to the base procedure. The re-authentication panel keeps its button
 * disabled while its dialog is open. The map picture turns a map id into a file id through the
 * service table, then into a material that is handed to the image child. Loading takes the same
 * path at creation and on a later load message, so the image child must be created before the
 * first load.
 */
#include "Ui/Services/UiMapPicture.h"

#include <algorithm>

#include "Base/Os/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrTexFile.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Services/UiSvcOps.h"
#include "Ui/UiError.h"

namespace {

// ---- Re-authentication panel -------------------------------------------------------------

constexpr uint32_t REAUTH_BUTTON_STYLE = 0x644000;
constexpr uint32_t REAUTH_TEXT_STYLE = 0x24000;
constexpr uint32_t TEXT_REAUTH_BUTTON = 485;
constexpr uint32_t TEXT_REAUTH_MESSAGE = 484;
constexpr uint32_t DIALOG_CANCELLED = 7;  // the error frame passes the dialog's cancel on as 7

// Places both children in fractions of the inner rectangle, with the button above the text. For an
// inner area of 200 x 100 the text is 150 x 50 at (25, 5), so its top lies 45 below the upper
// edge, and the button is centred at height 75.
void ReauthLayout(FrameId self) {
    FrameRect inner;
    FrameGetInnerRect(self, &inner);
    const float w = inner.x1 - inner.x0, h = inner.y1 - inner.y0;
    // Frame units run upward: "from the top" becomes a distance below the top edge.
    if (const FrameId text = FrameGetChild(self, UI_REAUTH_CHILD_TEXT)) {
        const Coord2f size{w * 0.75f, h * 0.5f};
        FrameSetRect(text, Coord2f{w * 0.125f, h - h * 0.45f - size.y}, size);
    }
    if (const FrameId button = FrameGetChild(self, UI_REAUTH_CHILD_BUTTON)) {
        // The button keeps its preferred size; only its centre follows the panel, so half of its
        // height is subtracted to get the bottom edge.
        Coord2f size{};
        FrameGetPreferredSize(&size, button);
        FrameSetRect(button, Coord2f{(w - size.x) / 2, h - h * 0.25f - size.y / 2}, size);
    }
}

void ReauthNotify(FrameId self, const FrameNotifyMsg& notify) {
    const FrameId button = FrameGetChild(self, UI_REAUTH_CHILD_BUTTON);
    if (notify.childCode == UI_REAUTH_CHILD_BUTTON && notify.notifyId == CTL_BTN_NOTIFY_CLICKED) {
        // Disabled before the dialog opens, so a second click cannot request another dialog under
        // the same child code.
        FrameEnable(button, 0);
        UiErrorShowAuthDialog(self, UI_REAUTH_CHILD_DIALOG);
    } else if (notify.childCode == UI_REAUTH_CHILD_DIALOG && notify.notifyId == DIALOG_CANCELLED && button) {
        FrameEnable(button, 1);
    }
    // 8 (signed in again) leaves the button disabled.
}

// ---- Map picture ---------------------------------------------------------------------------

constexpr uint32_t IMAGE_STYLE = 128;
constexpr uint32_t CAPTION_STYLE = 671872;
constexpr uint32_t TEXT_CAPTION = 691;
constexpr uint32_t CAPTION_TEXT_STYLE = 8;
constexpr uint32_t CAPTION_COLOR = 0xffe6e6e6;
constexpr uint32_t DEFAULT_PICTURE = 164483;
constexpr uint32_t MATERIAL_FLAGS = 0x20003e0;
constexpr uint32_t DOWNLOAD_PRIORITY = 1;
constexpr float PICTURE_SIZE = 256;

void MapPictureCreate(const FrameMsgHdr* hdr, uintptr_t createParam) {
    const FrameId self = hdr->frameId;
    const FrameId image = FrameCreate(self, IMAGE_STYLE, UI_MAP_PICTURE_CHILD_IMAGE, CtlImgProc, nullptr, nullptr);
    FrameSetDepth(image, 1);
    // Both style bits are opt-outs: a control created with neither gets the border class and the
    // caption.
    if (!(hdr->styles & UI_MAP_PICTURE_STYLE_NO_BORDER))
        FrameAddClass(image, UiCtlTipProc, 0);
    if (!(hdr->styles & UI_MAP_PICTURE_STYLE_NO_CAPTION)) {
        const FrameId caption = FrameCreate(self, CAPTION_STYLE, UI_MAP_PICTURE_CHILD_CAPTION, CtlTextProc,
                                            const_cast<char16_t*>(TextEncodeId(TEXT_CAPTION)), nullptr);
        FrameSetTextStyle(caption, CAPTION_TEXT_STYLE);
        uint32_t color = CAPTION_COLOR;
        FrameSendMsg(caption, CTL_TEXT_MSG_SET_COLOR, &color, nullptr);
    }
    const auto mapId = static_cast<uint32_t>(createParam);
    // UI_MAP_NONE is filtered here only, leaving the image without a material until a load message
    // arrives. Map 0 is not "none": it goes on to UiMapPictureLoad and gets the default picture.
    if (mapId != UI_MAP_NONE)
        UiMapPictureLoad(self, mapId);
    FrameSetMouseFlags(self, 0, 0xFFFFFFFF);
}

// The image fills the whole inner area and the caption overlaps its lower edge, since y = 0 is the
// bottom. Either child may be missing, as the caption is under the no-caption style.
void MapPictureLayout(FrameId self) {
    FrameRect inner;
    FrameGetInnerRect(self, &inner);
    const float w = inner.x1 - inner.x0, h = inner.y1 - inner.y0;
    if (const FrameId image = FrameGetChild(self, UI_MAP_PICTURE_CHILD_IMAGE))
        FrameSetRect(image, Coord2f{0, 0}, Coord2f{w, h});
    if (const FrameId caption = FrameGetChild(self, UI_MAP_PICTURE_CHILD_CAPTION)) {
        Coord2f size{};
        // Only the measured height is used. The caption always spans the full width, so its text
        // is placed within the picture's width and not within its own measured one.
        FrameMeasure(&size, caption, Coord2f{w, h});
        FrameSetRect(caption, Coord2f{0, 0}, Coord2f{w, size.y});
    }
}

}  // namespace

uintptr_t UiReauthProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            // The panel has no state object. The frame's parameter slot just holds the frame id as
            // a mark that it was created, so destroying clears the slot and has nothing to free.
            ASSERTMSG(!*hdr->param, "!obj");
            *hdr->param = reinterpret_cast<void*>(uintptr_t{self});
            FrameCreate(self, REAUTH_BUTTON_STYLE, UI_REAUTH_CHILD_BUTTON, UiCtlBtnProc,
                        const_cast<char16_t*>(TextEncodeId(TEXT_REAUTH_BUTTON)), nullptr);
            FrameCreate(self, REAUTH_TEXT_STYLE, UI_REAUTH_CHILD_TEXT, CtlTextProc,
                        const_cast<char16_t*>(TextEncodeId(TEXT_REAUTH_MESSAGE)), nullptr);
            return 0;
        case FRAME_MSG_DESTROY: *hdr->param = nullptr; return 0;
        // Leaves the switch without returning, so the base procedure sees the notification as
        // well.
        case FRAME_MSG_CHILD_NOTIFY: ReauthNotify(self, *static_cast<const FrameNotifyMsg*>(data)); break;
        case FRAME_MSG_LAYOUT: ReauthLayout(self); return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t UiMapPictureProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            // The create data points to a slot whose pointer-sized value is the map id itself, so
            // it is read once and the result must not be dereferenced.
            MapPictureCreate(hdr, reinterpret_cast<uintptr_t>(*static_cast<void**>(data)));
            return 0;
        case FRAME_MSG_MEASURE: {
            const auto* msg = static_cast<const FrameMeasureMsg*>(data);
            // The shorter side decides, which keeps the picture square: an offer of 300 x 200
            // gives 200 x 200.
            const float side = std::min(msg->width, msg->height);
            *msg->size = Coord2f{side, side};
            return 0;
        }
        case FRAME_MSG_LAYOUT: MapPictureLayout(hdr->frameId); return 0;
        case UI_MAP_PICTURE_MSG_LOAD:
            // Unlike at creation, data is the id itself here, with no slot to read through.
            UiMapPictureLoad(hdr->frameId, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)));
            return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// Swaps the picture in the existing image child. A map for which the lookup returns file 0 ends up
// as solid magenta, which differs from map 0 and its default picture.
void UiMapPictureLoad(FrameId control, uint32_t mapId) {
    const uint32_t fileId = mapId ? UiSvcGetOps()->mapPictureFile(mapId) : DEFAULT_PICTURE;
    HGrMaterial material = UiMapPictureMaterial(fileId);
    CtlImgSetImage(FrameGetChild(control, UI_MAP_PICTURE_CHILD_IMAGE), material, Coord2f{PICTURE_SIZE, PICTURE_SIZE},
                   Coord2f{1, 1}, Coord2f{0, 0});
    // UiMapPictureMaterial hands over a handle that must be closed here, once the image control
    // has been given the material.
    HandleClose(material);
}

HGrMaterial UiMapPictureMaterial(uint32_t fileId) {
    if (!fileId)
        return GrMaterialCreateSolidEx(UI_MAP_PICTURE_MAGENTA, MATERIAL_FLAGS, 0);
    // The file is requested before the texture is created from its path, so the request is made on
    // each load, whether or not the file is already present.
    UiSvcGetOps()->requestFile(fileId, DOWNLOAD_PRIORITY);
    char16_t path[FILE_ID_PATH_CHARS];
    FileMakeIdPath(fileId, path);
    HGrTexture texture = GrTextureCreateFromFile(path, 0);
    // One texture layer, so the per-layer operation and flag arrays are single values passed by
    // address.
    const uint32_t op = 0, flags = 0;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, MATERIAL_FLAGS, 0);
    // The local texture handle is closed once the material has been built from it; only the
    // material goes to the caller.
    HandleClose(texture);
    return material;
}
