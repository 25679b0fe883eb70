/*
 * Loads and draws the art of the book window and supplies the window procedures of its small
 * controls. One manager holds a material slot for each art file, filled from a table by book kind,
 * and callers get their own references out of it. The two spine overlay procs share one painter
 * and differ only in art file and mirror flag. The scroll and text procs are thin subclasses: they
 * name a base proc when their class is created, answer a few messages and pass the rest to that
 * base.
 */
#include "Ui/Game/Book/BkArt.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Frame/FrText.h"
#include "Ui/UiArt.h"

namespace {

// The position of a row in s_art is the file index used by callers, so rows must keep the order of
// the BK_ART constants. Bit n of kinds marks a file needed by book type n: 0x3 serves types 0 and
// 1, 0x8 serves type 3.
struct ArtFile {
    uint32_t width, height, kinds, fileId;
};
constexpr ArtFile s_art[ART_FILES] = {
    {256, 512, 0x2, 332762}, {128, 512, 0x2, 329763}, {64, 64, 0x2, 335309}, {256, 512, 0x1, 329742},
    {256, 512, 0x1, 329744}, {128, 128, 0x1, 329765}, {256, 512, 0x3, 329746}, {512, 512, 0x8, 329768},
    {128, 512, 0x1, 332766}, {128, 512, 0x1, 332768}, {64, 64, 0x1, 332770},
};

constexpr uint32_t TEXTURE_FLAGS = 0x30, TEXTURE_OP = 7, TEXTURE_PARAM = 402, MATERIAL_FLAGS = 0x20003E0;
constexpr uint32_t ART_THUMB = 329771, ART_TRACK = 329772, ART_ARROWS = 329770;
constexpr uint32_t ALL_MOUSE_FLAGS = 0xFFFFFFFF;

struct ArtManager {
    HGrMaterial m_materials[ART_FILES] = {};
};
// Null while no art is loaded; BkArtGetMaterial asserts on that, BkArtIsLoaded returns false.
ArtManager* s_artManager = nullptr;

// Lives from class init to class shutdown of the scroll bar, independent of BkArtLoad and
// BkArtRelease.
HFrameImageList s_btnImage = nullptr;
// One flag for each overlay proc, not for each frame: frames of the same proc share it.
uint32_t s_mirrorA = 0, s_mirrorB = 0;

void SetBase(void* data, FrameProc base) {
    *static_cast<FrameClassCreateMsg*>(data)->baseProc = base;
}

uintptr_t SpineOverlay(const FrameMsgHdr* hdr, void* data, void* result, uint32_t file, uint32_t* mirror) {
    switch (hdr->msgId) {
        case FRAME_MSG_PAINT: {
            const auto& paint = *static_cast<const FramePaintMsg*>(data);
            // Paint only when bit 0 of the layer mask is set; other passes add nothing.
            if (!(paint.layerMask & 1))
                return 0;
            FrameRect rect = paint.inner;
            // Exchanging the left and right edges flips the picture horizontally without a second
            // art file.
            if (*mirror)
                std::swap(rect.x0, rect.x1);
            HGrMaterial material = BkArtGetMaterial(file);
            FrameAddContentMaterial(hdr->frameId, rect, material, Coord2f{1, 1}, Coord2f{0, 0}, 0, nullptr);
            // BkArtGetMaterial handed out a reference of our own, so it is closed after each
            // paint.
            HandleClose(material);
            return 0;
        }
        case BK_OVERLAY_MSG_MIRROR: {
            // The flag travels in the data pointer itself, which must not be dereferenced here.
            const uint32_t flag = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
            if (flag != *mirror) {
                FrameInvalidate(hdr->frameId);
                *mirror = flag;
            }
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// Shared body of the text classes, which differ in base proc, text style and whether the frame's
// mouse flags are cleared on creation.
uintptr_t TextClass(const FrameMsgHdr* hdr, void* data, void* result, FrameProc base, uint32_t style,
                    bool noMouse) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: SetBase(data, base); return 0;
        case FRAME_MSG_CREATE:
            FrameSetTextStyle(hdr->frameId, style);
            if (noMouse)
                FrameSetMouseFlags(hdr->frameId, 0, ALL_MOUSE_FLAGS);
            return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

}  // namespace

void BkArtLoad(uint32_t bookType) {
    // Dropping the previous set first lets a load follow another load without leaking materials.
    BkArtRelease();
    s_artManager = new ArtManager;
    for (uint32_t file = 0; file < ART_FILES; ++file) {
        // Type 1 gives mask 0x2 and loads files 0, 1, 2 and 6; the slots of other files stay null.
        // The shift needs a bookType below 32.
        if (s_art[file].kinds & (1u << bookType))
            s_artManager->m_materials[file] =
                UiArtFileMaterial(s_art[file].fileId, TEXTURE_FLAGS, TEXTURE_OP, TEXTURE_PARAM, MATERIAL_FLAGS);
    }
}

HGrMaterial BkArtGetMaterial(uint32_t file) {
    ASSERTMSG(s_artManager, "s_artManager");
    ASSERTMSG(file < ART_FILES, "file < arrsize(m_materials)");
    ASSERTMSG(s_artManager->m_materials[file], "m_materials[file]");
    // The manager keeps its own reference, so closing the duplicate does not disturb later
    // callers.
    return HandleDuplicate(s_artManager->m_materials[file]);
}

// Reads the table alone, so sizes are available even when no art is loaded.
Coord2f BkArtGetDims(uint32_t file) {
    ASSERTMSG(file < ART_FILES, "file < ART_FILES");
    return Coord2f{static_cast<float>(s_art[file].width), static_cast<float>(s_art[file].height)};
}

bool BkArtIsLoaded(uint32_t file) {
    return s_artManager && file < ART_FILES && s_artManager->m_materials[file];
}

void BkArtRelease() {
    if (!s_artManager)
        return;
    // Slots of files that the book type did not need are still null in this loop.
    for (HGrMaterial material : s_artManager->m_materials)
        HandleCloseSafe(material);
    delete s_artManager;
    // Clearing the pointer makes a second release return early.
    s_artManager = nullptr;
}

void BkArtDrawCorner(FrameId frameId, uint32_t left, const FrameRect& rect) {
    const float y0 = rect.y0 + 2, y1 = rect.y0 + 66;
    // The left quad runs from x0 + 60 back to x0 - 4, and these reversed edges mirror the picture.
    // For a rect from 0 to 256 it spans 60 to -4, the right one 192 to 256; both are 64 wide.
    const FrameRect quad = left ? FrameRect{rect.x0 + 60, y0, rect.x0 - 4, y1} : FrameRect{rect.x1 - 64, y0, rect.x1, y1};
    HGrMaterial material = BkArtGetMaterial(BK_ART_CORNER);
    FrameAddContentMaterial(frameId, quad, material, Coord2f{1, 1}, Coord2f{0, 0}, 1, nullptr);
    HandleClose(material);
}

uintptr_t BkSpineOverlayProcA(const FrameMsgHdr* hdr, void* data, void* result) {
    return SpineOverlay(hdr, data, result, BK_ART_SPINE_A, &s_mirrorA);
}

uintptr_t BkSpineOverlayProcB(const FrameMsgHdr* hdr, void* data, void* result) {
    return SpineOverlay(hdr, data, result, BK_ART_SPINE_B, &s_mirrorB);
}

uintptr_t BkScrollViewProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: SetBase(data, CtlViewProc); return 0;
        // The base view asks which proc to use for its scroll bar, and this answer puts the book's
        // own bar into it.
        case CTL_VIEW_MSG_GET_SCROLL_CLASS: *static_cast<FrameProc*>(result) = BkScrollBarProc; return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t BkScrollBarProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: SetBase(data, CtlScrollProc); return 0;
        case FRAME_MSG_CLASS_INIT:
            // The image list is shared by the whole class, so a second init without a shutdown
            // would overwrite a live handle.
            ASSERTMSG(!s_btnImage, "!s_btnImage");
            s_btnImage = FrameImageListCreateFromArt(0, 7, 18, Coord2u{16, 16}, Coord2u{64, 16},
                                                     UiArtName(ART_ARROWS), 4);
            return 0;
        case FRAME_MSG_CLASS_SHUTDOWN:
            HandleCloseSafe(s_btnImage);
            s_btnImage = nullptr;
            return 0;
        case CTL_SCROLL_MSG_GET_METRICS: *static_cast<CtlScrollMetrics*>(result) = CtlScrollMetrics{16, 16}; return 0;
        case FRAME_MSG_ADD_ELEMENT: {
            const auto& add = *static_cast<const FrameAddElementMsg*>(data);
            uintptr_t pressed = 0;
            switch (add.kind) {
                case CTL_SCROLL_DRAW_LINE_UP:
                case CTL_SCROLL_DRAW_LINE_DOWN: {
                    // This proc does not handle the query, so it falls through to CtlScrollProc,
                    // which knows the element being pressed.
                    FrameSendMsg(self, CTL_SCROLL_MSG_GET_ELEMENT, nullptr, &pressed);
                    const bool up = add.kind == CTL_SCROLL_DRAW_LINE_UP;
                    const bool held = pressed == (up ? CTL_SCROLL_ELEMENT_LINE_UP : CTL_SCROLL_ELEMENT_LINE_DOWN);
                    // Images 0 and 1 are the down and up arrows at rest, 2 and 3 the same arrows
                    // while held.
                    const uint32_t image = up ? (held ? 3 : 1) : (held ? 2 : 0);
                    if (s_btnImage)
                        FrameAddContentImage(self, add.rect, s_btnImage, image, add.layer, add.outModel);
                    return 0;
                }
                case CTL_SCROLL_DRAW_THUMB:
                    FrameAddContentArt(self, add.rect, UiArtName(ART_THUMB), Coord2f{16, 16}, Coord2f{0, 0},
                                       Coord2f{16, 16}, 7, 0, add.layer, add.outModel);
                    return 0;
                // Every element kind other than the arrows and the thumb is drawn with the track
                // art.
                default:
                    FrameAddContentNineGridThirds(self, add.rect, UiArtName(ART_TRACK), Coord2f{16, 16}, 7, 0,
                                                  add.layer, add.outModel);
                    return 0;
            }
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t BkTitleTextProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return TextClass(hdr, data, result, CtlTextProc, 13, false);
}

uintptr_t BkLabelTextProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return TextClass(hdr, data, result, CtlTextProc, 14, false);
}

uintptr_t BkBodyTextProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // The only one of the four text classes built on CtlTextMlProc, and the only one that clears
    // its mouse flags.
    return TextClass(hdr, data, result, CtlTextMlProc, 12, true);
}

uintptr_t BkSmallTextProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return TextClass(hdr, data, result, CtlTextProc, 12, false);
}
