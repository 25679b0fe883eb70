// The material storage cell: see InvElementSlot.h.
#include "Ui/Game/Inventory/InvElementSlot.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrCursor.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Gr/GrTexFile.h"
#include "Engine/Gr/GrTexMod.h"
#include "Engine/Text/TextApi.h"
#include "Item/Cli/ItCliApi.h"
#include "Ui/Game/Controls/GmCtlItemImage.h"
#include "Ui/Game/GmTipItem.h"
#include "Ui/Game/Inventory/InvSlot.h"
#include "Ui/UiArt.h"

namespace {

// Runs one material cell as a message-driven frame: InvElementSlotProc keeps an InvElementSlot
// behind the frame's param pointer from create to destroy, and the page feeds it an item id and a
// highlight. Both values, with the stack's quantity, decide the icon's image list and the colour
// of the number, so changes to them go through Redraw. The image lists are shared between cells
// and counted by s_cells: the first create builds them and the last destroy closes them. Mouse
// input either becomes a click notification to the page or starts a drag, whose state EndDrag
// resets.
constexpr uint32_t ART_ICONS = 0x1A0FA, ART_BACKGROUNDS = 0x1A0FB;
constexpr uint32_t CURSOR_ACCEPT_ART = 0x1002472, CURSOR_REFUSE_ART = 0x10023FC, CURSOR_REFUSE_FILE = 0x10160DB;
constexpr uint32_t IMAGES = 38, CELLS_PER_ROW = 8, CELL = 16;
constexpr uint32_t LIST_FORMAT = 0, LIST_OP = 7, LIST_LAYER_FLAGS = 18;
constexpr uint32_t TEXT_NUMBER = 4, QUANTITY_STYLES = 0x28000;
constexpr uint32_t HAND_CURSOR = 1;
// Bits of InvElementSlot::mouse. The dragging bit is added to the pressed bit, so one press can
// start at most one drag.
constexpr uint32_t MOUSE_PRESSED = 0x1, MOUSE_DRAGGING = 0x4;
constexpr uint32_t TIP_TEXT_FLAGS = 255;
constexpr uint32_t TIP_ANCHOR = 12, TIP_ALIGN = 3;
constexpr float TEXT_RIGHT_GAP = 23, TEXT_DROP = 3;
// Colour adjustments (brightness, contrast, hue, saturation, value) of the bright and dark looks.
constexpr float ADJUST[3][5] = {{0, 1, 0, 1, 1.25f}, {0, 1, 0, 1, 1}, {0, 1, 0, 0.3f, 0.8f}};

struct InvElementSlot {
    uint32_t kind = INV_SLOT_KIND_NONE;
    // Where button 0 last went down; the drag distance is measured from here.
    Coord2f pressPos{};
    uint32_t mouse = 0;
    FrameId frame = 0;
    // Doubles as the image index when painting and as the subject of the tip while the cell has no
    // item.
    uint32_t element = ITEM_ELEMENTS;
    // 0 means none. The id can outlive its item, so it is validated before quantity or data is
    // read.
    uint32_t item = 0;
    bool dragging = false;
    bool highlighted = false;
};

// Indexed by the INV_ELEMENT_LOOK_ values, in the same order as the rows of ADJUST.
HFrameImageList s_lists[3];
uint32_t s_cells;

// Composes one 16 by 16 image per element from two sheets, colouring the sheets first so that
// background and icon get the same look. The caller owns the returned list.
HFrameImageList BuildList(uint32_t look) {
    HFrameImageList list = FrameImageListCreate(LIST_FORMAT, LIST_OP, LIST_LAYER_FLAGS, Coord2u{CELL, CELL});
    HGrTexture background = GrTextureCreateFromFile(UiArtName(ART_BACKGROUNDS),
                                                    GR_TEXTURE_BLIT_SOURCE | GR_TEXTURE_ENABLE_MODIFICATION);
    HGrTexture icons =
        GrTextureCreateFromFile(UiArtName(ART_ICONS), GR_TEXTURE_BLIT_SOURCE | GR_TEXTURE_ENABLE_MODIFICATION);
    const float* a = ADJUST[look];
    // The normal row of ADJUST changes nothing, so that look uses the sheets as loaded.
    if (look != INV_ELEMENT_LOOK_NORMAL)
        for (HGrTexture texture : {background, icons})
            if (texture)
                GrTextureAdjust(texture, a[0], a[1], a[2], a[3], a[4]);
    for (uint32_t j = 0; j < IMAGES; ++j) {
        // Painting passes the element number as the image index, so this relies on a new list
        // handing out 0, 1, 2 and so on in step with j.
        const uint32_t index = FrameImageListAllocIndex(list);
        // Sheets are read row by row: j = 37 gives column 5 and row 4, so x = 80 and y = 64.
        const uint32_t x = j % CELLS_PER_ROW * CELL, y = j / CELLS_PER_ROW * CELL;
        const uint32_t rect[4] = {x, y, x + CELL, y + CELL};
        if (background)
            FrameImageListBlit(list, index, Coord2u{0, 0}, background, rect, 0, 0);
        // Must follow the background blit, because the icon is blended over what is already in the
        // image.
        if (icons)
            FrameImageListBlit(list, index, Coord2u{0, 0}, icons, rect, 0, FRAME_IMAGE_LIST_BLEND);
    }
    HandleCloseSafe(background);
    HandleCloseSafe(icons);
    return list;
}

InvElementSlot* Get(const FrameMsgHdr* hdr) {
    return static_cast<InvElementSlot*>(*hdr->param);
}

// Gives 0 both for an empty cell and for an id that no longer validates, so a vanished item looks
// like an empty stack.
uint32_t Quantity(const InvElementSlot& s) {
    return s.item && ItemCliValidate(s.item) ? ItemCliGetQuantity(s.item) : 0;
}

void UpdateText(const InvElementSlot& s) {
    const FrameId text = FrameGetChild(s.frame, INV_ELEMENT_SLOT_CHILD_QUANTITY);
    if (!text)
        return;
    const uint32_t q = Quantity(s);
    // Zero is encoded like any other count, so an empty cell still shows a number.
    CtlTextSetCodedText(text, TextEncode(TEXT_NUMBER, TEXT_PARAM_NUM1, q, TEXT_PARAM_END));
    const uint32_t color = InvElementSlotColor(s.highlighted, q);
    FrameSendMsg(text, CTL_TEXT_MSG_SET_COLOR, const_cast<uint32_t*>(&color), nullptr);
}

// The number is a child's coded text, which invalidating the cell would not recompute; the icon's
// look is worked out again at the next paint.
void Redraw(const InvElementSlot& s) {
    UpdateText(s);
    FrameInvalidate(s.frame);
}

// Does not compare with the old id, so sending the same id again refreshes the number and icon. An
// item brings its own tip and the hand cursor; without one the tip describes the element.
void SetItem(InvElementSlot& s, uint32_t item) {
    s.item = item;
    Redraw(s);
    if (item) {
        GmTipItemParam tip{item, TIP_TEXT_FLAGS};
        FrameSetTip(s.frame, 0, GmTipItemProc, &tip, sizeof tip);
        FrameSetCursor(s.frame, HAND_CURSOR);
    } else {
        FrameSetTip(s.frame, 0, GmTipItemElementProc, FrameWord(s.element), 0);
        FrameClearCursor(s.frame);
    }
    FrameSetTipPlacement(s.frame, TIP_ANCHOR, TIP_ALIGN, Coord2f{0, 0});
}

// Clears both mouse bits, so another drag needs a new press. The accept or refuse cursor left by
// the drag is removed before the hand is put back, and the hand returns only if the cell still has
// an item.
void EndDrag(InvElementSlot& s) {
    s.dragging = false;
    s.mouse = 0;
    FrameCloseDragFrame();
    FrameClearCursor(s.frame);
    if (s.item)
        FrameSetCursor(s.frame, HAND_CURSOR);
    FrameNotifyParent(s.frame, INV_ELEMENT_SLOT_NOTIFY_DRAG_ENDED, nullptr, nullptr);
}

void OnMouseMove(InvElementSlot& s, const FrameMouseMsg& mouse) {
    if (!(s.mouse & MOUSE_PRESSED) || (s.mouse & MOUSE_DRAGGING))
        return;
    const float dx = mouse.x - s.pressPos.x, dy = mouse.y - s.pressPos.y;
    // Compares squared lengths to avoid a root: if the threshold were 5, a move of 3 across and 4
    // down gives 25, which is not below 25, so the drag starts.
    if (dx * dx + dy * dy < INV_SLOT_DRAG_START * INV_SLOT_DRAG_START || !s.item || !ItemCliValidate(s.item))
        return;
    GmCtlItemImageParam image{42, 0, s.item, 0};
    // The offset is half the image's size, 19.5 of 39 and 24 of 48.
    FrameCreateDragFrame(0, GmCtlItemImageProc, &image, Coord2f{39, 48}, Coord2f{19.5f, 24});
    const uint32_t kind = ItemCliGetData(s.item).type == ITEM_TYPE_BAG ? INV_DRAG_BAG : INV_DRAG_ITEM;
    // Marked before FrameDragBegin, so any message handled during that call already sees the drag
    // as running.
    s.mouse |= MOUSE_DRAGGING;
    s.dragging = true;
    const InvDragItem payload{kind, s.item};
    FrameDragBegin(s.frame, 0, 0, kind, &payload, sizeof payload);
}

}  // namespace

// The highlight outranks the quantity: a highlighted empty cell is bright, while without the
// highlight a quantity of 1 is normal and 0 is dark.
uint32_t InvElementSlotLook(bool highlighted, uint32_t quantity) {
    return highlighted ? INV_ELEMENT_LOOK_BRIGHT : quantity > 0 ? INV_ELEMENT_LOOK_NORMAL : INV_ELEMENT_LOOK_DARK;
}

// Tests in the same order as InvElementSlotLook, which keeps number and icon in agreement.
uint32_t InvElementSlotColor(bool highlighted, uint32_t quantity) {
    return highlighted ? INV_ELEMENT_COLOR_HIGHLIGHT : quantity > 0 ? INV_ELEMENT_COLOR_HELD : INV_ELEMENT_COLOR_EMPTY;
}

uintptr_t InvElementSlotProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (!hdr->param)  // the class messages
        return FrameCallBaseProc(hdr, data, result);
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ASSERTMSG(!*hdr->param, "!*hdr.param");
        if (s_cells++ == 0)
            for (uint32_t look = 0; look < 3; ++look)
                s_lists[look] = BuildList(look);
        auto* s = new InvElementSlot;
        *hdr->param = s;
        s->frame = hdr->frameId;
        // The data points to the create parameter, so it is dereferenced once before the element
        // is taken from the pointer's value.
        s->element = FrameWordOf(*static_cast<void* const*>(data));
        // Drops go through to the page, which routes them by element.
        // The quantity is its own text so that it takes the text style's font.
        FrameCreate(s->frame, QUANTITY_STYLES, INV_ELEMENT_SLOT_CHILD_QUANTITY, CtlTextProc, nullptr, nullptr);
        FrameRegisterBroadcast(s->frame, UI_MSG_ITEM_ICON_CHANGED);
        // Needs the element and the quantity child to be in place, since the empty state writes
        // the number and builds the element's tip.
        SetItem(*s, 0);
        return FrameCallBaseProc(hdr, data, result);
    }
    InvElementSlot* s = Get(hdr);
    if (hdr->msgId == FRAME_MSG_DESTROY) {
        delete s;
        *hdr->param = nullptr;
        // The lists are nulled as well as closed; the next cell created finds the count at 0 and
        // builds them again.
        if (--s_cells == 0)
            for (HFrameImageList& list : s_lists) {
                HandleCloseSafe(list);
                list = nullptr;
            }
        return FrameCallBaseProc(hdr, data, result);
    }
    if (!s)
        return FrameCallBaseProc(hdr, data, result);
    switch (hdr->msgId) {
        case FRAME_MSG_PAINT: {
            const auto& paint = *static_cast<const FramePaintMsg*>(data);
            const HFrameImageList list = s_lists[InvElementSlotLook(s->highlighted, Quantity(*s))];
            // An element without an image in the sheets gets no icon, but its number is still
            // shown.
            if (list && s->element < IMAGES) {
                const FrameRect& r = paint.inner;
                // The icon is a square as high as the inner area, set against its right edge: an
                // area 60 wide and 16 high puts it from x = 44 to 60.
                const float side = r.y1 - r.y0;
                FrameAddContentImage(s->frame, FrameRect{r.x1 - side, r.y0, r.x1, r.y1}, list, s->element, 0,
                                     nullptr);
            }
            break;
        }
        case FRAME_MSG_LAYOUT: {
            const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
            // Keeps the number left of the icon: a cell 60 wide leaves 60 - 23 = 37 for the text.
            FrameSetRect(FrameGetChild(s->frame, INV_ELEMENT_SLOT_CHILD_QUANTITY), Coord2f{0, -TEXT_DROP},
                         Coord2f{layout.width - TEXT_RIGHT_GAP, layout.height});
            return 0;
        }
        case INV_ELEMENT_SLOT_MSG_SET_KIND:
            ASSERTMSG(s_lists[INV_ELEMENT_LOOK_NORMAL], "s_backgroundImageList");
            s->kind = FrameWordOf(data);
            FrameInvalidate(s->frame);
            return 0;
        case INV_ELEMENT_SLOT_MSG_SET_HIGHLIGHT:
            s->highlighted = FrameWordOf(data) != 0;
            Redraw(*s);
            return 0;
        case INV_ELEMENT_SLOT_MSG_SET_ITEM: SetItem(*s, FrameWordOf(data)); return 0;
        case FRAME_MSG_MOUSE_DOWN: {
            const auto& mouse = *static_cast<const FrameMouseMsg*>(data);
            if (mouse.button == 0) {
                s->pressPos = {mouse.x, mouse.y};
                s->mouse |= MOUSE_PRESSED;
            }
            return 0;
        }
        case FRAME_MSG_MOUSE_MOVE: OnMouseMove(*s, *static_cast<const FrameMouseMsg*>(data)); return 0;
        case FRAME_MSG_MOUSE_UP: {
            const auto& mouse = *static_cast<const FrameMouseMsg*>(data);
            if (mouse.button != 0)
                return 0;
            // A release is a click only if the press began in this cell and never grew into a
            // drag.
            if (mouse.direct && (s->mouse & MOUSE_PRESSED) && !(s->mouse & MOUSE_DRAGGING)) {
                Coord2f point{};
                // The page expects the point in its own units, so it is mapped from this frame to
                // the parent.
                FrameMapPoint(&point, s->frame, Coord2f{mouse.x, mouse.y}, FrameGetParent(s->frame));
                FrameNotifyParent(s->frame, INV_ELEMENT_SLOT_NOTIFY_CLICK, &point, nullptr);
            }
            // The dragging bit stays set until FRAME_MSG_DRAG_END, which keeps further moves from
            // starting a second drag.
            s->mouse &= ~MOUSE_PRESSED;
            return 0;
        }
        case FRAME_MSG_DRAG_END: EndDrag(*s); return 0;
        case FRAME_MSG_DRAG_MOVE: {
            const auto& drag = *static_cast<const FrameDragMsg*>(data);
            if (drag.type != INV_DRAG_ITEM && drag.type != INV_DRAG_BAG)
                return 0;
            // INV_ANSWER_BAG_BUTTON is a nonzero answer, yet it gets the refuse cursor just like
            // no answer at all.
            if (drag.accepted && drag.accepted != INV_ANSWER_BAG_BUTTON) {
                FrameSetCursorArt(s->frame, UiArtName(CURSOR_ACCEPT_ART), Coord2u{0, 0});
            } else {
                FrameSetCursorArt(s->frame, UiArtName(CURSOR_REFUSE_ART), Coord2u{0, 0});
                FrameSetCursorFile(s->frame, UiArtName(CURSOR_REFUSE_FILE));
            }
            return 0;
        }
        case UI_MSG_ITEM_ICON_CHANGED:
            if (s->item && FrameWordOf(data) == s->item)
                FrameInvalidate(s->frame);
            break;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
