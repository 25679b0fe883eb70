// The dialog frame: see UiCtlDlg.h.
#include "Ui/Controls/UiCtlDlg.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrModel.h"
#include "Pref/PrApi.h"
#include "Pref/PrIds.h"
#include "Ui/Controls/UiCtlStdInt.h"
#include "Ui/UiArt.h"
#include "Ui/UiInput.h"

namespace {

// Lives from FRAME_MSG_CLASS_INIT to FRAME_MSG_CLASS_SHUTDOWN and is null outside that span, which
// is why Paint tests it before drawing a button.
HFrameImageList s_imgList;  // close and collapse buttons, shared by every dialog
// The close key's glyph comes from the shell's key glyphs unless a caller sets another source.
bool ShellKeyGlyph(uint32_t key, HFrameImageList* imageList, uint32_t* glyph) {
    return UiInputGetKeyGlyph(key, imageList, glyph, nullptr, nullptr);
}
UiCtlDlgKeyGlyphFunc s_keyGlyph = ShellKeyGlyph;

enum : uint32_t {
    ART_BUTTONS = 134733,
    ART_TITLE = 134731,
    ART_BODY = 134712,
    ART_BODY_SIZE_XY = 134711,
    ART_BODY_SIZE_X = 293020,
    ART_BODY_SIZE_Y = 293021,
    ART_BODY_COLORED = 158484,
    ART_UNTITLED = 134710,
};

// Images of s_imgList.
enum : uint32_t {
    IMG_CLOSE = 0,
    IMG_COLLAPSE = 3,
    IMG_COLLAPSE_HOVER = 4,
    IMG_EXPAND = 5,
    IMG_EXPAND_HOVER = 6,
};

constexpr uint32_t kArtOptions = 7;
constexpr uint32_t kTitleColor = 0xffdcdcdc;
constexpr uint32_t kTintColor = 0x50ffffff;

// Painting, hit testing, insets and hotkeys read the flags through here, so a dialog with only a
// size flag counts as titled everywhere: 0x8 comes back as 0x48. Code that tests hdr->classFlags
// directly would miss the implied title bar.
uint32_t Flags(const FrameMsgHdr* hdr) {
    uint32_t flags = hdr->classFlags;
    if (flags & (UI_DLG_FLAG_SIZE_X | UI_DLG_FLAG_SIZE_Y))
        flags |= UI_DLG_FLAG_TITLE;
    return flags;
}

// The collapsed state is kept by the frame system as an anchor flag, not by this class, so it is
// asked for anew on each call and cannot go stale.
bool IsCollapsed(FrameId frameId) {
    uint32_t anchors = 0;
    FrameGetPlacement(frameId, nullptr, nullptr, nullptr, &anchors);
    return anchors & FRAME_ANCHOR_TOGGLED;
}

// The param slot holds the ARGB value itself, not a pointer to it. An empty slot reads as alpha 0,
// which PaintTitled takes as no fill.
uint32_t Color(const FrameMsgHdr* hdr) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(*hdr->param));
}

// The close keys depend on the flags, the collapsed state and a preference, so this runs again on
// create, toggle, reposition and a change of that preference.
void UpdateHotkeys(const FrameMsgHdr* hdr) {
    const uint32_t flags = Flags(hdr);
    UiCtlDlgSetCloseHotkeys(hdr->frameId, flags & UI_DLG_FLAG_CLOSE, !(flags & UI_DLG_FLAG_NO_CLOSE_KEYS));
}

void NineGrid(FrameId frameId, const FrameRect& rect, uint32_t art, Coord2f dims, uint32_t layer,
              HGrModel* outModel = nullptr) {
    FrameAddContentNineGridThirds(frameId, rect, UiArtName(art), dims, kArtOptions, 0, layer, outModel);
}

// r is the frame's own rectangle and R the larger one that the art spills into; text is placed by
// r and art by R. Y grows upwards, so y1 is the top edge.
void PaintTitled(const FrameMsgHdr* hdr, const FramePaintMsg& paint, const FrameRect& r, const FrameRect& R) {
    const FrameId self = hdr->frameId;
    const uint32_t flags = Flags(hdr);
    // The title bar takes the top 32 units of R and the body the rest. For a frame from (0, 0) to
    // (200, 100), R runs from (-3, -5) to (203, 112), the body covers y -5 to 80 and the title bar
    // 80 to 112.
    const FrameRect body{R.x0, R.y0, R.x1, R.y1 - 32};
    const uint32_t color = Color(hdr);
    if (paint.layerMask & 0x2)
        NineGrid(self, FrameRect{R.x0, R.y1 - 32, R.x1, R.y1}, ART_TITLE, Coord2f{128, 32}, 1);
    // Only a colour with a nonzero alpha byte is filled: 0x50ffffff draws, 0x00ffffff does not.
    // The fill keeps clear of the side and bottom borders but runs right up to the title bar.
    if ((paint.layerMask & 0x1) && (color >> 24)) {
        HGrMaterial fill = GrMaterialCreateSolidEx(color, 0x20003e0, 0);
        FrameAddContentMaterial(self, FrameRect{body.x0 + 10, body.y0 + 14, body.x1 - 10, body.y1}, fill,
                                Coord2f{1, 1}, Coord2f{0, 0}, 0, nullptr);
        // A new material is made each time this layer is painted, so without this close every
        // repaint would leak a handle.
        HandleClose(fill);
    }
    if (paint.layerMask & 0x2) {
        const bool sizeX = flags & UI_DLG_FLAG_SIZE_X, sizeY = flags & UI_DLG_FLAG_SIZE_Y;
        uint32_t art = ART_BODY;
        // A visible fill on a resizable dialog takes precedence over the direction variants, so
        // this test has to come first. A filled dialog without a size flag keeps ART_BODY.
        if ((sizeX || sizeY) && (color >> 24))
            art = ART_BODY_COLORED;
        else if (sizeX && sizeY)
            art = ART_BODY_SIZE_XY;
        else if (sizeY)
            art = ART_BODY_SIZE_Y;
        else if (sizeX)
            art = ART_BODY_SIZE_X;
        NineGrid(self, body, art, Coord2f{128, 128}, 1);
    }
    if (paint.layerMask & 0x8) {
        char16_t text[64];
        const char16_t* title = FrameGetTitle(self);
        const char16_t* hotkey = FrameGetHotkeyText(self);
        // The key hint is left out while a gamepad is in use; FRAME_MSG_GAMEPAD_ACTIVE invalidates
        // the frame so that the text follows the switch.
        if (hotkey && *hotkey && !FrameIsGamepadActive())
            StrPrintf(text, 64, u"%s  [%s]", title, hotkey);
        else
            StrCopy(text, title, 64);
        // Leaves room for the close button: with r.x1 at 200 the text ends at 154 when there is
        // one and at 184 otherwise.
        const FrameRect rect{r.x0 + 16, r.y1 - 20, (flags & UI_DLG_FLAG_CLOSE) ? r.x1 - 46 : r.x1 - 16, r.y1};
        FrameAddContentText(self, text, 0xffffffff, rect, 20, 1, 64, kTitleColor, nullptr, nullptr, 3);
    }
}

// Bit n of paint.layerMask asks for layer n, and only the requested layers are added: 0 fill, 1
// frame art, 2 buttons, 3 title text, 5 the close key's glyph. A new drawing step must test the
// bit of the layer it draws to, or partial repaints go wrong.
void Paint(const FrameMsgHdr* hdr, const FramePaintMsg& paint) {
    const FrameId self = hdr->frameId;
    const uint32_t flags = Flags(hdr);
    const FrameRect& r = paint.outer;
    const FrameRect R{r.x0 - 3, r.y0 - 5, r.x1 + 3, r.y1 + 12};
    const bool titled = flags & UI_DLG_FLAG_TITLE;
    if (titled) {
        PaintTitled(hdr, paint, r, R);
    } else if (paint.layerMask & 0x2) {
        HGrModel model = nullptr;
        NineGrid(self, R, ART_UNTITLED, Coord2f{128, 128}, 1, &model);
        if (model && (flags & UI_DLG_FLAG_TINT))
            GrModelSetColor(model, kTintColor);
        // The model stays null if the grid hands none back, hence the null-tolerant close.
        HandleCloseSafe(model);
    }
    // Offsets of the collapse button from the top right corner. HitTest repeats them, so both
    // places must change together. In a titled frame of 200 by 100 the button covers x 158 to 174
    // and y 82 to 98; untitled it covers 156 to 172 and 86 to 102.
    const float q = titled ? -8.0f : -10.0f, s = titled ? -2.0f : 2.0f;
    if ((paint.layerMask & 0x4) && s_imgList) {
        if (flags & UI_DLG_FLAG_CLOSE) {
            // Images 0-2: the close button normal, hovered and pressed.
            FrameAddContentImage(self, FrameRect{r.x1 - 24, r.y1 - 18, r.x1 - 8, r.y1 - 2}, s_imgList,
                                 IMG_CLOSE + UiCtlCloseImage(paint), 2, nullptr);
        }
        if (flags & UI_DLG_FLAG_COLLAPSE) {
            // While the button is held down it shows its plain image, not the hovered one.
            const bool hover = paint.trackElement == FRAME_NC_TOGGLE && paint.clickElement != FRAME_NC_TOGGLE;
            const bool collapsed = IsCollapsed(self);
            const uint32_t image = collapsed ? (hover ? IMG_EXPAND_HOVER : IMG_EXPAND)
                                             : (hover ? IMG_COLLAPSE_HOVER : IMG_COLLAPSE);
            FrameAddContentImage(self, FrameRect{r.x1 + q - 34, r.y1 + s - 16, r.x1 + q - 18, r.y1 + s}, s_imgList,
                                 image, 2, nullptr);
        }
    }
    // Apart from the gamepad and lookup tests, these are the conditions under which
    // UiCtlDlgSetCloseHotkeys registers UI_DLG_KEY_CLOSE, so the glyph does not advertise a key
    // that would do nothing.
    if ((paint.layerMask & 0x20) && (flags & UI_DLG_FLAG_CLOSE) && !(flags & UI_DLG_FLAG_NO_CLOSE_KEYS) &&
        FrameIsGamepadActive() && !IsCollapsed(self) && s_keyGlyph) {
        HFrameImageList list = nullptr;
        uint32_t glyph = 0;
        if (s_keyGlyph(UI_DLG_KEY_CLOSE, &list, &glyph) && list)
            FrameAddContentImage(self, FrameRect{r.x1 - 16, r.y1 - 22, r.x1 - 3, r.y1 - 9}, list, glyph, 5, nullptr);
    }
}

// Tests the areas in order and stops at the first match; a point outside them all leaves
// *hit.result as the caller set it. Coordinates are relative to the frame, with y 0 at the bottom.
void HitTest(const FrameMsgHdr* hdr, const FrameHitTestMsg& hit) {
    const uint32_t flags = Flags(hdr);
    const float x = hit.x, y = hit.y, w = hit.width, h = hit.height;
    const bool titled = flags & UI_DLG_FLAG_TITLE;
    const float q = titled ? -8.0f : -10.0f, s = titled ? -2.0f : 2.0f;
    const bool sizeX = flags & UI_DLG_FLAG_SIZE_X, sizeY = flags & UI_DLG_FLAG_SIZE_Y;
    // The grip is the bottom right corner, 28 wide and 24 high. It is tested first, so on a very
    // small dialog it wins over the buttons and the caption.
    if ((sizeX || sizeY) && w - 28 <= x && x < w && 0 <= y && y < 24) {
        *hit.result = sizeX && sizeY ? FRAME_NC_BOTTOM_RIGHT : sizeX ? FRAME_NC_RIGHT : FRAME_NC_BOTTOM;
        return;
    }
    const bool buttonRow = h + s - 16 <= y && y < h + s;
    if ((flags & UI_DLG_FLAG_CLOSE) && w + q - 16 <= x && x < w + q && buttonRow) {
        *hit.result = FRAME_NC_CLOSE;
        return;
    }
    if ((flags & UI_DLG_FLAG_COLLAPSE) && w + q - 34 <= x && x < w + q - 18 && buttonRow) {
        *hit.result = FRAME_NC_TOGGLE;
        return;
    }
    // Tested last because the buttons lie inside this strip: with h at 100 the caption spans y 80
    // to 100 and a titled dialog's button row 82 to 98.
    if (titled && 0 <= x && x < w && h - 20 <= y && y < h)
        *hit.result = FRAME_NC_CAPTION;
}

// Fills the four insets in the order left, bottom, right, top. A titled dialog with the normal
// border gets 14, 16, 14 and 30, the last from 3 + 7 + 20.
void Insets(const FrameMsgHdr* hdr, float* insets) {
    const uint32_t flags = Flags(hdr);
    float left = 9, bottom = 10, right = 9, top = 3;
    if (!(flags & UI_DLG_FLAG_THIN_BORDER)) {
        left += 5;
        bottom += 6;
        right += 5;
        top += 7;
    }
    // The title height is added to the border, but an untitled dialog with buttons gets a fixed
    // top of 16, whichever border it has.
    if (flags & UI_DLG_FLAG_TITLE)
        top += 20;
    else if (flags & (UI_DLG_FLAG_CLOSE | UI_DLG_FLAG_COLLAPSE))
        top = 16;
    insets[0] = left;
    insets[1] = bottom;
    insets[2] = right;
    insets[3] = top;
}

void BroadcastPlacement(FrameId frameId) {
    FrameId id = frameId;
    FrameBroadcast(UI_MSG_DIALOG_PLACEMENT_CHANGED, &id, nullptr);
}

}  // namespace

// Without a close button, while not open or while collapsed, both keys are released. Otherwise
// UI_DLG_KEY_CLOSE is registered and the preference decides about Escape alone.
void UiCtlDlgSetCloseHotkeys(FrameId frameId, bool hasCloseButton, bool isOpen) {
    if (hasCloseButton && isOpen && !IsCollapsed(frameId)) {
        FrameRegisterHotkey(frameId, UI_DLG_KEY_CLOSE, 0);
        // Escape may still be registered from an earlier call, so the preference has to take it
        // away here and not merely skip registering it.
        if (PrefGetFlag(PREF_FLAG_WINDOW_DISABLE_CLOSE))
            FrameUnregisterHotkey(frameId, UI_DLG_KEY_ESCAPE, 0);
        else
            FrameRegisterHotkey(frameId, UI_DLG_KEY_ESCAPE, 0);
        return;
    }
    FrameUnregisterHotkey(frameId, UI_DLG_KEY_ESCAPE, 0);
    FrameUnregisterHotkey(frameId, UI_DLG_KEY_CLOSE, 0);
}

void UiCtlDlgSetKeyGlyphFunc(UiCtlDlgKeyGlyphFunc func) {
    s_keyGlyph = func;
}

// Insets and hit tests are answered completely here and do not reach the base procedure; every
// other message goes on to it, including those handled in the switch.
uintptr_t UiCtlDlgProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_INIT:
            ASSERTMSG(!s_imgList, "!s_imgList");
            s_imgList = FrameImageListCreateFromArt(0, 7, 18, Coord2u{16, 16}, Coord2u{128, 16},
                                                    UiArtName(ART_BUTTONS), 7);
            break;
        case FRAME_MSG_CLASS_SHUTDOWN:
            HandleCloseSafe(s_imgList);
            s_imgList = nullptr;
            break;
        case FRAME_MSG_PAINT: Paint(hdr, *static_cast<const FramePaintMsg*>(data)); break;
        case FRAME_MSG_CREATE:
            UpdateHotkeys(hdr);
            FrameRegisterBroadcast(self, UI_MSG_PREF_FLAG_CHANGED);
            FrameRegisterBroadcast(self, FRAME_MSG_GAMEPAD_ACTIVE);
            break;
        case FRAME_MSG_GET_INSETS: Insets(hdr, static_cast<float*>(result)); return 0;
        case FRAME_MSG_HIT_TEST: HitTest(hdr, *static_cast<const FrameHitTestMsg*>(data)); return 0;
        case FRAME_MSG_KEY_DOWN: {
            const uint32_t key = static_cast<const FrameKeyMsg*>(data)->key;
            if (key == UI_DLG_KEY_ESCAPE || key == UI_DLG_KEY_CLOSE)
                FrameClose(self);
            break;
        }
        case FRAME_MSG_NONCLIENT_STATE:
            // 0x24 stands for layers 2 and 5, the buttons and the key glyph, so the frame art and
            // title are not rebuilt.
            if (static_cast<const FrameNonclientStateMsg*>(data)->changed & 0x2004)
                FrameInvalidateLayers(self, 0x24);
            break;
        case FRAME_MSG_NONCLIENT_TOGGLE:
            BroadcastPlacement(self);
            UpdateHotkeys(hdr);
            break;
        case FRAME_MSG_POSITION:
            // A dialog without a collapse button would give the user no way to expand it again, so
            // a collapsed placement is undone. The hotkeys are updated afterwards because they
            // depend on the corrected state.
            if (!(Flags(hdr) & UI_DLG_FLAG_COLLAPSE) && IsCollapsed(self)) {
                FramePosition position;
                FrameGetPosition(self, &position);
                position.anchorFlags &= ~FRAME_ANCHOR_TOGGLED;
                FrameSetPosition(self, position);
            }
            UpdateHotkeys(hdr);
            break;
        case FRAME_MSG_MOVE_END:
        case FRAME_MSG_SIZE_END:
            if (!(Flags(hdr) & UI_DLG_FLAG_NO_MOVE_BROADCAST))
                BroadcastPlacement(self);
            break;
        case FRAME_MSG_GAMEPAD_ACTIVE: FrameInvalidate(self); break;
        case UI_MSG_PREF_FLAG_CHANGED:
            if (static_cast<const UiMsgPrefChanged*>(data)->pref == PREF_FLAG_WINDOW_DISABLE_CLOSE)
                UpdateHotkeys(hdr);
            break;
        case UI_DLG_MSG_SET_COLOR: UiCtlSetParamColor(hdr, data); break;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
