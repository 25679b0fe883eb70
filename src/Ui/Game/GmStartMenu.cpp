/*
 * Runs the start menu as three nested kinds of frame: a button, a popup that exists only while the
 * menu is open, and one entry per shown item. A press or toggle on the button creates or destroys
 * the popup; while the press is held, the button maps pointer moves into the popup to highlight
 * entries and turns the release into a choice. Choices, drops and cancels travel the other way,
 * from entry to popup to button, which closes the menu and tells its own parent about a choice or
 * drop. Each frame keeps its state in a heap record created with the frame and deleted on its
 * destroy message.
 */
#include "Ui/Game/GmStartMenu.h"

#include <algorithm>
#include <utility>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrCursor.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Pref/PrIds.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Controls/UiCtlStdInt.h"
#include "Ui/Game/Controls/GmCtlSelection.h"
#include "Ui/Game/GmItemHelpers.h"
#include "Ui/Game/GmStartMenuBase.h"
#include "Ui/Game/GmStartMenuIcon.h"
#include "Ui/Game/GmViewKeys.h"
#include "Ui/UiArt.h"
#include "Ui/UiInput.h"
#include "Ui/UiOps.h"

namespace {

constexpr uint32_t TEXT_START = 842;
constexpr uint32_t BUTTON_STYLES = 0x70000, POPUP_STYLES = 0x300, ENTRY_STYLES = 0x300;
constexpr uint32_t ICON_STYLES = 0x3000300, SELECTION_STYLES = 0x80, LABEL_STYLES = 0x22300, KEY_STYLES = 0x24300;
constexpr float BUTTON_WIDTH = 84, BUTTON_HEIGHT = 21, OVERLAP = 15;
constexpr float POPUP_MIN_WIDTH = 180, ENTRY_HEIGHT = 24, ICON_SIZE = 21, LABEL_X = 30;
// This is a squared distance, so the threshold is 4 units: a move of (3, 2) gives 13 and is still
// a click, (3, 3) gives 18 and starts a drag.
constexpr float DRAG_START_SQ = 16;
constexpr uint32_t MOUSE_FROM_GAMEPAD = 0x2;
constexpr uint32_t COLOR_ENABLED = 0xffffeab8, COLOR_DISABLED = 0xffa0a0a0, COLOR_BUTTON_TEXT = 0xfff0f0f0;
constexpr uint32_t TEXT_STYLE = 7, FONT_STYLE = 16, BUTTON_TEXT_FLAGS = 0x40;
constexpr uint32_t NOTIFY_DESTROYED = 3, NOTIFY_DROP = 7, NOTIFY_CHOOSE = 8, NOTIFY_CANCEL = 9;
constexpr uint32_t ENTRY_MSG_HIGHLIGHT = 84;
constexpr uint32_t GAMEPAD_CHOOSE = 1, GAMEPAD_CANCEL = 2;
enum : int32_t { ENTRY_ICON = 0, ENTRY_SELECTION = 1, ENTRY_LABEL = 2, ENTRY_KEY = 3 };
// One past the last item, so it cannot collide with an item number in the table below.
constexpr uint32_t SEPARATOR = START_MENU_ITEM_COUNT;
// The popup's order from the bottom up; SEPARATOR stands for a separator line.
constexpr uint32_t kPopupOrder[] = {3,  12, 6, SEPARATOR, 16, 13, 14, 5, 4, SEPARATOR, 10,
                                    11, 9,  8, SEPARATOR, 15, 2,  0,  7, 1};
// The button's faces (plain, lit, pushed, pushed and lit), 128 x 27 for a 21-unit button.
constexpr uint32_t ART_BUTTON = 143780, BUTTON_IMAGES = 4;
// The overhang applies at both top and bottom: 21 + 2 * 3 makes the 27 units of the art's height.
constexpr float FACE_WIDTH = 128, FACE_OVERHANG = 3;
// The menu's background and its insets (x0, y0, x1, y1 for a button in the lower left).
constexpr uint32_t ART_POPUP = 143778;
constexpr float kPopupInsets[4] = {4, 24, 10, 10};
// The gamepad's glyph of the start menu's key on the button: its size and its distances
// from the outer side and from the bottom (top in the upper half).
constexpr float GLYPH_SIZE = 17, GLYPH_SIDE = 4, GLYPH_EDGE = 2;
constexpr uint32_t GLYPH_LAYER = 9;
constexpr float ENTRY_DROP_HOT_SPOT = 12;
// Key names up to this width are centred in a fixed column at the right; wider ones are aligned to
// the right edge. Measure and layout of an entry must both use this limit.
constexpr float KEY_NARROW = 26;
constexpr uint32_t DROP_TIMER = 1;

// Shared by all buttons of the class and held from class init to class shutdown. While it is null
// the button draws no face.
HFrameImageList sm_imageList;

struct Button {
    // Where the last left press landed, in the button's own units; the drag distance is measured
    // from here.
    Coord2f press{};
    // Set once a held press has moved far enough with the popup open, and cleared by the next left
    // press. A release without it chooses nothing, so a plain click leaves the menu open.
    bool tracking = false;
    // False after a press that came from the gamepad: the first tracked release then only sets it,
    // and a later one may choose.
    bool releaseSelects = false;
    bool leftSide = true;  // the button's left edge lies in the left half of its parent
};

struct Popup {
    // The item last lit through START_MENU_MSG_HOVER_AT, or START_MENU_ITEM_COUNT for none.
    // Highlights that come from an entry's own icon do not change it.
    uint32_t hovered = START_MENU_ITEM_COUNT;
};

struct Entry {
    uint32_t item = START_MENU_ITEM_COUNT;
    Coord2f press{};
    bool dragging = false;  // until the next press: the drag's release chooses nothing
    // The accepted drop's point in the entry's units, kept from the end of the drag until the
    // timer reports it.
    Coord2f dropped{};
};

// The header's param points at the frame's record slot. The cast is unchecked, so T must be the
// type that this frame's own proc stored, and the slot must still be filled.
template <typename T>
T* Rec(const FrameMsgHdr* hdr) {
    return static_cast<T*>(*hdr->param);
}

Coord2f Point(const void* data) {
    const auto* mouse = static_cast<const FrameMouseMsg*>(data);
    return Coord2f{mouse->x, mouse->y};
}

float DistSq(Coord2f a, Coord2f b) {
    return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y);
}

// The button's place within its parent: its offset and size and the parent's size.
struct Quadrant {
    Coord2f offset, size, parent;
    // The y axis runs upward, so a small offset means low on the screen. The centre decides: in a
    // parent 600 high, offset 20 and height 21 give 30.5, which is lower. An exact middle counts
    // as lower and left, in agreement with GmStartMenuMirrorRect.
    bool Lower() const { return offset.y + size.y / 2 <= parent.y / 2; }
    bool Left() const { return offset.x + size.x / 2 <= parent.x / 2; }
};

Quadrant Where(FrameId button) {
    Quadrant q{};
    FrameGetPlacement(button, &q.offset, &q.size, &q.parent, nullptr);
    return q;
}

// Expects no popup to exist yet; both callers look for one first. The popup is a child of the
// button, so its rectangle is in the button's units although its size is measured against the
// button's parent.
void Open(FrameId button) {
    const FrameId popup = FrameCreate(button, POPUP_STYLES, START_MENU_CHILD_POPUP, GmStartMenuPopupProc, nullptr, nullptr);
    const Quadrant q = Where(button);
    Coord2f size{};
    FrameMeasure(&size, popup, q.parent);
    // The popup overlaps the button by 15 units and grows toward the middle of the parent. With a
    // button 21 high, a lower one puts the popup's bottom at 6; an upper one with a popup 300 high
    // puts it at -285, so its top lies at 15.
    const float y = q.Lower() ? q.size.y - OVERLAP : OVERLAP - size.y;
    // In the right half the right edges line up: a button 84 wide and a popup 180 wide give x =
    // -96.
    const float x = q.Left() ? 0 : q.size.x - size.x;
    FrameSetRect(popup, Coord2f{x, y}, size);
    FrameGamepadSetModal(popup);
    FrameSendMsg(button, CTL_BTN_MSG_SET_CHECKED, FrameWord(1), nullptr);
}

// Does nothing when the menu is already closed. The button's checked state is not reset here but
// in ButtonNotify, when the popup reports that it was destroyed.
void Close(FrameId button) {
    if (const FrameId popup = FrameGetChild(button, START_MENU_CHILD_POPUP))
        FrameDestroy(popup);
}

// Takes a point in the button's units. The receiver gets a pointer to a local, so it has to use
// the point before the call returns.
void SendAt(FrameId button, uint32_t msgId, Coord2f point) {
    const FrameId popup = FrameGetChild(button, START_MENU_CHILD_POPUP);
    if (!popup)
        return;
    Coord2f inPopup{};
    FrameMapPoint(&inPopup, button, point, popup);
    FrameSendMsg(popup, msgId, &inPopup, nullptr);
}

void ButtonNotify(FrameId button, const FrameNotifyMsg& notify) {
    if (notify.childCode != START_MENU_CHILD_POPUP)
        return;
    switch (notify.notifyId) {
        case NOTIFY_DESTROYED: FrameSendMsg(button, CTL_BTN_MSG_SET_CHECKED, nullptr, nullptr); break;
        case NOTIFY_DROP: {
            GmStartMenuDrop drop = *static_cast<const GmStartMenuDrop*>(notify.data);
            // The point has to be mapped before Close, because the mapping starts from the popup's
            // frame. The parent receives it in its own units.
            FrameMapPoint(&drop.point, notify.frameId, drop.point, FrameGetParent(button));
            Close(button);
            FrameNotifyParent(button, START_MENU_NOTIFY_DROPPED, &drop, nullptr);
            break;
        }
        case NOTIFY_CHOOSE: {
            // The item number travels in the pointer word itself; there is nothing behind it to
            // dereference.
            const auto item = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(notify.data));
            // The enabled state is asked for again at the moment of choice, since it may have
            // changed after the entry was coloured.
            if (!GmStartMenuIsItemEnabled(item))
                break;  // a grey item leaves the menu open
            Close(button);
            FrameNotifyParent(button, START_MENU_NOTIFY_ITEM, FrameWord(item), nullptr);
            break;
        }
        case NOTIFY_CANCEL: Close(button); break;
        default: break;
    }
}

bool ButtonLit(FrameId button) {
    return FrameIsHovered(button) || FrameHasFocus(button);
}

// The face, as wide as its art at the button's scale, reaching past the button's top and
// bottom and flush with its outer side.
void AddButtonFace(const FrameMsgHdr* hdr, const FrameAddElementMsg& add) {
    const FrameId self = hdr->frameId;
    if (!sm_imageList)
        return;
    const bool down = CtlSendMsg86Get(self) || CtlSendMsg87Get(self);
    const uint32_t image = GmStartMenuButtonImage(down, ButtonLit(self));
    const FrameRect& r = add.rect;
    // The scale comes from the height alone: a button 42 high gives 2, hence a face 256 wide
    // reaching 6 units past top and bottom. On the right side the face is laid out backward from
    // x1, so spare width falls on the inner side.
    const float u = (r.y1 - r.y0) / BUTTON_HEIGHT;
    const float x0 = Rec<Button>(hdr)->leftSide ? r.x0 : r.x1 - FACE_WIDTH * u;
    FrameAddContentImage(self, FrameRect{x0, r.y0 - FACE_OVERHANG * u, x0 + FACE_WIDTH * u, r.y1 + FACE_OVERHANG * u},
                         sm_imageList, image, add.layer, add.outModel);
}

void DrawButtonText(const FrameMsgHdr* hdr, const FrameTextMsg& m) {
    const FrameId self = hdr->frameId;
    const FrameRect area{m.rect[0], m.rect[1], m.rect[2], m.rect[3]};
    const Coord2f text =
        FrameMeasureText(self, m.text, m.length, area, m.layoutFlags | BUTTON_TEXT_FLAGS, TEXT_STYLE, m.effects, nullptr);
    const float inner = 9;
    // The outer margin gives way before the text does. In a width of 84, a text of 50 would leave
    // 25 and is capped at 22, while a text of 60 gets 15. The cap also clears the gamepad glyph,
    // which ends 4 + 17 = 21 units from the outer side.
    const float outer = std::min(22.0f, (area.x1 - area.x0) - inner - text.x);
    const bool left = Rec<Button>(hdr)->leftSide;
    const FrameRect rect{area.x0 + (left ? outer : inner), area.y0, area.x1 - (left ? inner : outer), area.y1};
    FrameAddContentText(self, m.text, m.length, rect, m.layoutFlags | BUTTON_TEXT_FLAGS, TEXT_STYLE, m.effects,
                        COLOR_BUTTON_TEXT, static_cast<const FrameTextParams*>(m.params), nullptr, 6);
}

// While the gamepad drives input, the glyph of the start menu's key sits in the button's
// outer bottom corner (top in the upper half).
void PaintGlyph(FrameId self, const FramePaintMsg& paint) {
    // Painting is split by layer, so this adds the glyph only in the pass that includes its own
    // layer.
    if (!(paint.layerMask & (1u << GLYPH_LAYER)) || !FrameIsGamepadActive())
        return;
    HFrameImageList list = nullptr;
    uint32_t glyph = 0;
    if (!UiInputGetKeyGlyph(GM_VIEW_KEY_START_MENU, &list, &glyph, nullptr, nullptr))
        return;
    // These are distances from the four sides for a button in the lower left. At 84 by 21 they are
    // 4, 2, 63 and 2; mirrored to the right half, the glyph runs from x = 63 to 80.
    float insets[4] = {GLYPH_SIDE, GLYPH_EDGE, paint.width - GLYPH_SIDE - GLYPH_SIZE,
                       paint.height - GLYPH_EDGE - GLYPH_SIZE};
    GmStartMenuMirrorRect(self, insets);
    FrameAddContentImage(self, FrameRect{insets[0], insets[1], paint.width - insets[2], paint.height - insets[3]}, list,
                         glyph, GLYPH_LAYER, nullptr);
}

// Reached both from the popup's hover tracking and from the icon's own hover report. The selection
// and the icon must exist, which CreateEntry sees to for each entry.
void SetHighlight(FrameId entry, bool on) {
    const FrameId selection = FrameGetChild(entry, ENTRY_SELECTION);
    ASSERTMSG(selection, "selectionFrameId");
    FrameSendMsg(selection, GM_CTL_SELECTION_MSG_HOVER, FrameWord(on), nullptr);
    const FrameId icon = FrameGetChild(entry, ENTRY_ICON);
    ASSERTMSG(icon, "iconFrameId");
    FrameSendMsg(icon, START_MENU_ICON_MSG_SET_LIT, FrameWord(on), nullptr);
}

void CreateEntry(FrameId self, uint32_t item) {
    const FrameId icon = FrameCreate(self, ICON_STYLES, ENTRY_ICON, GmStartMenuIconProc, FrameWord(item), nullptr);
    // The entry takes the clicks; its icon only reports the hover.
    FrameSetMouseFlags(icon, FRAME_MOUSE_HOVER, FRAME_MOUSE_LEFT);
    const FrameId selection = FrameCreate(self, SELECTION_STYLES, ENTRY_SELECTION, GmCtlSelectionProc, nullptr, nullptr);
    FrameSetDepth(selection, -1);
    // Read once for the text colours, so a label in an open menu does not follow a later change
    // until the menu is opened again.
    const bool enabled = GmStartMenuIsItemEnabled(item);
    const FrameId label = FrameCreate(self, LABEL_STYLES, ENTRY_LABEL, CtlTextProc,
                                      const_cast<char16_t*>(GmStartMenuGetItemText(item)), nullptr);
    FrameSetTextStyle(label, TEXT_STYLE);
    FrameSendMsg(label, CTL_TEXT_MSG_SET_FONT_STYLE, FrameWord(FONT_STYLE), nullptr);
    const uint32_t color = enabled ? COLOR_ENABLED : COLOR_DISABLED;
    FrameSendMsg(label, CTL_TEXT_MSG_SET_COLOR, const_cast<uint32_t*>(&color), nullptr);
    // Preset to the no-key value so that an item for which nothing is filled in gets no key label.
    // Measure and layout therefore have to cope with a missing ENTRY_KEY child.
    uint32_t keyCode = START_MENU_NO_KEY;
    GmStartMenuGetItemKey(item, nullptr, &keyCode);
    if (keyCode != START_MENU_NO_KEY) {
        const FrameId key =
            FrameCreate(self, KEY_STYLES, ENTRY_KEY, CtlTextProc, const_cast<char16_t*>(ConstKeyGetName(keyCode)), nullptr);
        FrameSetTextStyle(key, TEXT_STYLE);
        FrameSendMsg(key, CTL_TEXT_MSG_SET_FONT_STYLE, FrameWord(FONT_STYLE), nullptr);
        if (!enabled)
            FrameSendMsg(key, CTL_TEXT_MSG_SET_COLOR, const_cast<uint32_t*>(&COLOR_DISABLED), nullptr);
    }
    FrameSetGamepadFlags(self, FRAME_GAMEPAD_NAV | FRAME_GAMEPAD_TARGET, 0);
}

// A missing child measures as 0 by 0, which lets an entry without a key go through the same
// arithmetic.
Coord2f MeasureChild(FrameId entry, int32_t code, Coord2f offer) {
    Coord2f size{};
    if (const FrameId child = FrameGetChild(entry, code))
        FrameMeasure(&size, child, offer);
    return size;
}

// An entry dragged out of the menu with the preference on: its icon's image follows the
// pointer as a drag of the item.
bool EntryDrag(const FrameMsgHdr* hdr, const FrameMouseMsg& mouse) {
    Entry* entry = Rec<Entry>(hdr);
    // A drag needs the left button held, no drag already begun since the press, a real mouse, the
    // preference on and at least 4 units of travel. Failing any of these, the move goes on to the
    // base proc.
    if (!(mouse.buttonState & 0x1) || entry->dragging || (mouse.flags & MOUSE_FROM_GAMEPAD) ||
        !UiGetOps()->prefFlag(PREF_FLAG_START_MENU_DRAGGING) ||
        DistSq(Coord2f{mouse.x, mouse.y}, entry->press) < DRAG_START_SQ)
        return false;
    const FrameId icon = FrameGetChild(hdr->frameId, ENTRY_ICON);
    ASSERTMSG(icon, "iconFrameId");
    // Set before the drag begins, so that moves or a release arriving during it neither start a
    // second drag nor count as a choice.
    entry->dragging = true;
    GmStartMenuShowDragImage(icon);
    const uint32_t item = entry->item;
    FrameDragBegin(hdr->frameId, 0, 0, START_MENU_DRAG_ITEM, &item, sizeof item);
    return true;
}

// The drop is reported once the drag has ended: the menu closes on the report, and the
// drag's source may not go while the drag still holds it.
void EntryDragEnd(const FrameMsgHdr* hdr, const FrameDragMsg& drag) {
    const FrameId self = hdr->frameId;
    Entry* entry = Rec<Entry>(hdr);
    // The drag image and cursor are removed whether or not the drop was accepted; only an accepted
    // drop is reported.
    FrameCloseDragFrame();
    FrameClearCursor(self);
    if (!drag.accepted)
        return;
    // Shifts the report from the pointer by the hot spot on both axes: a pointer at (100, 80) is
    // stored as (88, 68).
    entry->dropped = Coord2f{drag.x - ENTRY_DROP_HOT_SPOT, drag.y - ENTRY_DROP_HOT_SPOT};
    // A zero delay still puts the report into a later message, after this handler has returned.
    FrameSetTimer(self, DROP_TIMER, 0);
}

}  // namespace

// Pushed adds 2 and lit adds 1, giving 0 to 3 in the order of the art's faces.
uint32_t GmStartMenuButtonImage(bool down, bool lit) {
    return (down ? 2 : 0) + (lit ? 1 : 0);
}

// Takes four words laid out as x0, y0, x1, y1 for the lower left and swaps a pair for each axis on
// which the button lies past the middle. Insets of 4, 24, 10, 10 become 10, 10, 4, 24 in the upper
// right. Given corners instead of insets, the swap yields a reversed rectangle, which the popup
// uses for its background.
void GmStartMenuMirrorRect(FrameId button, float words[4]) {
    const Quadrant q = Where(button);
    if (q.offset.x + q.size.x / 2 > q.parent.x / 2)
        std::swap(words[0], words[2]);
    if (q.offset.y + q.size.y / 2 > q.parent.y / 2)
        std::swap(words[1], words[3]);
}

void GmStartMenuToggle(FrameId button) {
    FrameSendMsg(button, START_MENU_MSG_TOGGLE, nullptr, nullptr);
}

// Takes a point in the popup's units and returns the item under it, or START_MENU_ITEM_COUNT for a
// gap, a separator or a point outside.
uint32_t GmStartMenuHitTest(FrameId popup, Coord2f point) {
    for (FrameId child = FrameGetRelative(popup, FRAME_RELATION_CHILD_FIRST, 0); child;
         child = FrameGetRelative(popup, FRAME_RELATION_CHILD_NEXT, child)) {
        Coord2f offset{}, size{};
        FrameGetPlacement(child, &offset, &size, nullptr, nullptr);
        // The far edges are excluded, so a point on the border between two stacked entries belongs
        // to the upper one only.
        if (point.x >= offset.x && point.x < offset.x + size.x && point.y >= offset.y && point.y < offset.y + size.y) {
            const int32_t code = FrameGetChildCode(child);
            // Separators carry negative child codes and are filtered out here, which keeps them
            // from being lit or chosen.
            return code >= 0 && code < static_cast<int32_t>(START_MENU_ITEM_COUNT) ? static_cast<uint32_t>(code)
                                                                                  : START_MENU_ITEM_COUNT;
        }
    }
    return START_MENU_ITEM_COUNT;
}

// Works in two stages: the first switch handles class messages and the record's lifetime, the
// second handles messages that need the record.
uintptr_t GmStartMenuButtonProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: {
            auto* create = static_cast<FrameClassCreateMsg*>(data);
            *create->baseProc = UiCtlBtnProc;
            *create->baseCreateParam = const_cast<char16_t*>(TextEncodeId(TEXT_START));
            *create->styles |= BUTTON_STYLES;
            return 0;
        }
        case FRAME_MSG_CLASS_INIT:
            ASSERTMSG(!sm_imageList, "!sm_imageList");
            sm_imageList = FrameImageListCreateFromArt(0, 7, 18, Coord2u{128, 27}, Coord2u{128, 128},
                                                       UiArtName(ART_BUTTON), BUTTON_IMAGES);
            break;
        case FRAME_MSG_CLASS_SHUTDOWN:
            ASSERTMSG(sm_imageList, "sm_imageList");
            HandleClose(sm_imageList);
            sm_imageList = nullptr;
            break;
        case FRAME_MSG_CREATE:
            *hdr->param = new Button;
            FrameRegisterBroadcast(self, FRAME_MSG_GAMEPAD_ACTIVE);
            // A shortcut dropped on the button is taken back.
            FrameSetMouseFlags(self, FRAME_MOUSE_DROP, 0);
            break;
        case FRAME_MSG_DESTROY:
            delete Rec<Button>(hdr);
            *hdr->param = nullptr;
            break;
        default: break;
    }
    // Class messages, anything before creation and the destroy message itself have no record, so
    // they go straight to the base proc.
    if (!hdr->param || !*hdr->param)
        return FrameCallBaseProc(hdr, data, result);
    Button* rec = Rec<Button>(hdr);
    switch (hdr->msgId) {
        case START_MENU_MSG_TOGGLE:
            if (FrameGetChild(self, START_MENU_CHILD_POPUP)) {
                Close(self);
            } else {
                // No gamepad press is pending when the menu is opened by message, so the first
                // tracked release may choose.
                rec->releaseSelects = true;
                Open(self);
            }
            return 0;
        case FRAME_MSG_MEASURE:
            *static_cast<const FrameMeasureMsg*>(data)->size = Coord2f{BUTTON_WIDTH, BUTTON_HEIGHT};
            return 0;
        case FRAME_MSG_GET_INSETS: UiCtlSetInsets(result, 0, 0, 0, 0); return 0;
        case FRAME_MSG_ADD_ELEMENT: {
            const auto& add = *static_cast<const FrameAddElementMsg*>(data);
            if (add.kind != 0)
                break;
            AddButtonFace(hdr, add);
            return 0;
        }
        case CTL_BTN_MSG_DRAW_TEXT: DrawButtonText(hdr, *static_cast<const FrameTextMsg*>(data)); return 0;
        case FRAME_MSG_PAINT: {
            // The base paints first and the glyph is added afterwards. The frame is checked in
            // between because the base call may have ended it.
            const uintptr_t base = FrameCallBaseProc(hdr, data, result);
            if (FrameIsValid(self))
                PaintGlyph(self, *static_cast<const FramePaintMsg*>(data));
            return base;
        }
        case FRAME_MSG_POSITION: {
            Coord2f offset{}, parent{};
            FrameGetPlacement(self, &offset, nullptr, &parent, nullptr);
            // A left edge exactly at the middle counts as right. The redraw is needed because face
            // and text are both placed by this flag, and it is requested only when the side
            // changes.
            const bool left = offset.x < parent.x / 2;
            if (left != rec->leftSide) {
                rec->leftSide = left;
                FrameInvalidate(self);
            }
            break;
        }
        // The glyph depends on whether the gamepad is in use, so a change of input device has to
        // repaint the button.
        case FRAME_MSG_GAMEPAD_ACTIVE: FrameInvalidate(self); break;
        case FRAME_MSG_DRAG_OVER: {
            const auto& drop = *static_cast<const FrameDropMsg*>(data);
            if (drop.type == START_MENU_DRAG_SHORTCUT && drop.accepted)
                *drop.accepted = START_MENU_DRAG_ITEM;
            return 0;
        }
        case FRAME_MSG_MOUSE_DOWN: {
            // The base button handles the press first, and the frame may not survive that, hence
            // the check before the record is used again.
            const uintptr_t base = FrameCallBaseProc(hdr, data, result);
            const auto* mouse = static_cast<const FrameMouseMsg*>(data);
            if (mouse->button != 0 || !FrameIsValid(self))
                return base;
            if (FrameGetChild(self, START_MENU_CHILD_POPUP)) {
                Close(self);
            } else {
                rec->releaseSelects = !(mouse->flags & MOUSE_FROM_GAMEPAD);
                Open(self);
            }
            // Restarting the measurement on every left press, also on one that closed the menu,
            // keeps an earlier drag from turning this press's release into a choice.
            rec->press = Point(data);
            rec->tracking = false;
            return base;
        }
        case FRAME_MSG_MOUSE_MOVE: {
            const auto* mouse = static_cast<const FrameMouseMsg*>(data);
            // Once tracking has begun, moves are forwarded even when the pointer comes back near
            // the press point, so the highlight keeps up with it.
            if ((mouse->buttonState & 0x1) && FrameGetChild(self, START_MENU_CHILD_POPUP) &&
                (rec->tracking || DistSq(Point(data), rec->press) >= DRAG_START_SQ)) {
                SendAt(self, START_MENU_MSG_HOVER_AT, Point(data));
                rec->tracking = true;
            }
            break;
        }
        case FRAME_MSG_MOUSE_UP: {
            const auto* mouse = static_cast<const FrameMouseMsg*>(data);
            // A release over a separator or outside the entries chooses nothing and leaves the
            // menu open.
            if (mouse->button == 0 && rec->tracking) {
                if (!rec->releaseSelects)
                    rec->releaseSelects = true;  // the first release after a gamepad press
                else
                    SendAt(self, START_MENU_MSG_CHOOSE_AT, Point(data));
            }
            break;
        }
        case FRAME_MSG_CHILD_NOTIFY: ButtonNotify(self, *static_cast<const FrameNotifyMsg*>(data)); break;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t GmStartMenuPopupProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            *hdr->param = new Popup;
            FrameSetMouseFlags(self, 0, ~0u);
            int32_t separator = 0;
            // Creation order becomes stacking order: measure and layout walk the children in
            // sequence, and layout starts at the bottom. Hidden items get no frame, while
            // separators are created regardless.
            for (uint32_t entry : kPopupOrder) {
                // Separators take the codes -16, -15 and -14, out of the way of the entries, whose
                // code is their item number.
                if (entry == SEPARATOR)
                    FrameCreate(self, 0, separator++ - 16, UiCtlSeparatorProc, nullptr, nullptr);
                else if (GmStartMenuIsItemShown(entry))
                    FrameCreate(self, ENTRY_STYLES, static_cast<int32_t>(entry), GmStartMenuItemProc, FrameWord(entry),
                                nullptr);
            }
            return 0;
        }
        case FRAME_MSG_DESTROY:
            delete Rec<Popup>(hdr);
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_GET_INSETS: {
            float insets[4] = {kPopupInsets[0], kPopupInsets[1], kPopupInsets[2], kPopupInsets[3]};
            GmStartMenuMirrorRect(FrameGetParent(self), insets);
            UiCtlSetInsets(result, insets[0], insets[1], insets[2], insets[3]);
            return 0;
        }
        case FRAME_MSG_ADD_ELEMENT: {
            const auto& add = *static_cast<const FrameAddElementMsg*>(data);
            if (add.kind != 0)
                break;
            // The background's art turns with the menu's sides.
            float words[4] = {add.rect.x0, add.rect.y0, add.rect.x1, add.rect.y1};
            GmStartMenuMirrorRect(FrameGetParent(self), words);
            FrameAddContentNineGridThirds(self, FrameRect{words[0], words[1], words[2], words[3]},
                                          UiArtName(ART_POPUP), Coord2f{128, 128}, 7, 0, add.layer, add.outModel);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto* measure = static_cast<const FrameMeasureMsg*>(data);
            // The widest child sets the width, but not below 180, and the heights add up: three
            // entries of 24 and nothing else give 72.
            Coord2f total{POPUP_MIN_WIDTH, 0};
            for (FrameId child = FrameGetRelative(self, FRAME_RELATION_CHILD_FIRST, 0); child;
                 child = FrameGetRelative(self, FRAME_RELATION_CHILD_NEXT, child)) {
                Coord2f size{};
                FrameMeasure(&size, child, Coord2f{measure->width, measure->height});
                total.x = std::max(total.x, size.x);
                total.y += size.y;
            }
            *measure->size = total;
            return 0;
        }
        case FRAME_MSG_LAYOUT: {
            const auto* layout = static_cast<const FrameLayoutMsg*>(data);
            // Stacks upward from 0 and gives each child the full width. It must walk and measure
            // as FRAME_MSG_MEASURE does, or the stack would not fit the popup's height.
            float y = 0;
            for (FrameId child = FrameGetRelative(self, FRAME_RELATION_CHILD_FIRST, 0); child;
                 child = FrameGetRelative(self, FRAME_RELATION_CHILD_NEXT, child)) {
                Coord2f size{};
                FrameMeasure(&size, child, Coord2f{layout->width, layout->height});
                FrameSetRect(child, Coord2f{0, y}, Coord2f{layout->width, size.y});
                y += size.y;
            }
            return 0;
        }
        case START_MENU_MSG_CHOOSE_AT: {
            const uint32_t item = GmStartMenuHitTest(self, *static_cast<const Coord2f*>(data));
            if (item < START_MENU_ITEM_COUNT)
                FrameNotifyParent(self, NOTIFY_CHOOSE, FrameWord(item), nullptr);
            return 0;
        }
        case START_MENU_MSG_HOVER_AT: {
            Popup* rec = Rec<Popup>(hdr);
            const uint32_t item = GmStartMenuHitTest(self, *static_cast<const Coord2f*>(data));
            // Entries are messaged only when the item changes. Moving onto a separator or out of
            // the popup yields START_MENU_ITEM_COUNT, which turns the old entry off and lights
            // none.
            if (item != rec->hovered) {
                if (const FrameId old = rec->hovered < START_MENU_ITEM_COUNT ? FrameGetChild(self, rec->hovered) : 0)
                    FrameSendMsg(old, ENTRY_MSG_HIGHLIGHT, nullptr, nullptr);
                if (const FrameId now = item < START_MENU_ITEM_COUNT ? FrameGetChild(self, item) : 0)
                    FrameSendMsg(now, ENTRY_MSG_HIGHLIGHT, FrameWord(1), nullptr);
                rec->hovered = item;
            }
            return 0;
        }
        case FRAME_MSG_CHILD_NOTIFY: {
            // The entries' choices, drops and cancels go on to the button; a drop's point
            // into the popup's own units.
            const auto* notify = static_cast<const FrameNotifyMsg*>(data);
            if (notify->notifyId == NOTIFY_DROP && notify->data) {
                // Works on a copy because the entry's data is const and its point is in the
                // entry's units.
                GmStartMenuDrop drop = *static_cast<const GmStartMenuDrop*>(notify->data);
                FrameMapPoint(&drop.point, notify->frameId, drop.point, self);
                FrameNotifyParent(self, NOTIFY_DROP, &drop, nullptr);
            } else if (notify->notifyId == NOTIFY_CHOOSE || notify->notifyId == NOTIFY_CANCEL) {
                FrameNotifyParent(self, notify->notifyId, notify->data, nullptr);
            }
            break;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t GmStartMenuItemProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // The creation data points at the create parameter, and that parameter is the item
            // number itself, as passed by the popup.
            const auto item = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(*static_cast<void* const*>(data)));
            ASSERTMSG(item < START_MENU_ITEM_COUNT, "m_item < START_MENU_ITEMS");
            auto* entry = new Entry;
            entry->item = item;
            *hdr->param = entry;
            CreateEntry(self, item);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            delete Rec<Entry>(hdr);
            *hdr->param = nullptr;
            break;
        default: break;
    }
    if (!hdr->param || !*hdr->param)
        return FrameCallBaseProc(hdr, data, result);
    Entry* entry = Rec<Entry>(hdr);
    const uint32_t item = entry->item;
    switch (hdr->msgId) {
        case FRAME_MSG_MEASURE: {
            const auto* measure = static_cast<const FrameMeasureMsg*>(data);
            const Coord2f offer{measure->width, measure->height};
            const Coord2f label = MeasureChild(self, ENTRY_LABEL, offer);
            ASSERTMSG(FrameGetChild(self, ENTRY_LABEL), "labelFrameId");
            // A key up to 26 wide, or none at all, reserves a fixed 30; a wider one takes its
            // width plus 8. A label of 80 gives 24 + 80 + 4 + 30 = 138 with a key of 12, and 166
            // with a key of 50.
            const Coord2f key = MeasureChild(self, ENTRY_KEY, offer);
            *measure->size = Coord2f{24 + label.x + 4 + (key.x <= KEY_NARROW ? 30 : key.x + 8), ENTRY_HEIGHT};
            return 0;
        }
        case FRAME_MSG_LAYOUT: {
            const auto* layout = static_cast<const FrameLayoutMsg*>(data);
            if (const FrameId icon = FrameGetChild(self, ENTRY_ICON))
                FrameSetRect(icon, Coord2f{0, (layout->height - ICON_SIZE) / 2}, Coord2f{ICON_SIZE, ICON_SIZE});
            if (const FrameId selection = FrameGetChild(self, ENTRY_SELECTION))
                FrameSetRect(selection, Coord2f{0, 0}, Coord2f{layout->width, layout->height});
            if (const FrameId label = FrameGetChild(self, ENTRY_LABEL))
                FrameSetRect(label, Coord2f{LABEL_X, 0}, Coord2f{layout->width - LABEL_X, ENTRY_HEIGHT});
            if (const FrameId key = FrameGetChild(self, ENTRY_KEY)) {
                const Coord2f size = MeasureChild(self, ENTRY_KEY, Coord2f{layout->width, layout->height});
                // In an entry 180 wide, a key of 12 is centred 13 units from the right edge and
                // starts at 161, so short names line up on one axis. A key of 50 starts at 126 and
                // ends 4 units short of the edge.
                const float x = size.x <= KEY_NARROW ? layout->width - 13 - size.x / 2 : layout->width - size.x - 4;
                FrameSetRect(key, Coord2f{x, 0}, Coord2f{size.x, ENTRY_HEIGHT});
            }
            return 0;
        }
        case ENTRY_MSG_HIGHLIGHT: SetHighlight(self, data != nullptr); return 0;
        case FRAME_MSG_MOUSE_DOWN:
            if (static_cast<const FrameMouseMsg*>(data)->button == 0) {
                entry->press = Point(data);
                // The flag outlives the drag on purpose of the release that ends it, so only a new
                // left press makes the entry choosable by mouse again.
                entry->dragging = false;
            }
            break;
        case FRAME_MSG_MOUSE_MOVE:
            if (EntryDrag(hdr, *static_cast<const FrameMouseMsg*>(data)))
                return 0;
            break;
        case FRAME_MSG_MOUSE_UP:
            if (!entry->dragging)
                FrameNotifyParent(self, NOTIFY_CHOOSE, FrameWord(item), nullptr);
            return 0;
        case FRAME_MSG_DRAG_MOVE:
            GmDragCursor(self, static_cast<const FrameDragMsg*>(data)->accepted != 0, START_MENU_CURSOR_DROP,
                         START_MENU_CURSOR_NO_DROP, START_MENU_CURSOR_NO_DROP_FILE);
            return 0;
        case FRAME_MSG_DRAG_END: EntryDragEnd(hdr, *static_cast<const FrameDragMsg*>(data)); return 0;
        case FRAME_MSG_TIMER:
            if (static_cast<const FrameTimerMsg*>(data)->timerId == DROP_TIMER) {
                // The report makes the button close the popup, and this entry goes with it. The
                // values are therefore copied to a local, and nothing may use the entry's record
                // after the call.
                GmStartMenuDrop drop{item, entry->dropped};
                FrameNotifyParent(self, NOTIFY_DROP, &drop, nullptr);
                return 0;
            }
            break;
        case FRAME_MSG_GAMEPAD_SNAP:
            if (result) {
                auto* snap = static_cast<FrameGamepadSnapResult*>(result);
                // The gamepad is steered to the icon rather than the whole entry, which is why a
                // click from it arrives as the icon's notification further down.
                snap->frame = FrameGetChild(self, ENTRY_ICON);
                snap->flags |= 1;
            }
            return 1;
        case FRAME_MSG_GAMEPAD_NAV: {
            const uint32_t action = static_cast<const FrameGamepadNavMsg*>(data)->action;
            // Choose and cancel are answered with 1 as handled; other gamepad actions go to the
            // base proc.
            if (action == GAMEPAD_CHOOSE)
                FrameNotifyParent(self, NOTIFY_CHOOSE, FrameWord(item), nullptr);
            else if (action == GAMEPAD_CANCEL)
                FrameNotifyParent(self, NOTIFY_CANCEL, nullptr, nullptr);
            else
                break;
            return 1;
        }
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto* notify = static_cast<const FrameNotifyMsg*>(data);
            if (notify->childCode != ENTRY_ICON)
                break;
            // The icon's hover lights the entry; a click on it (from the gamepad) chooses.
            if (notify->notifyId == START_MENU_NOTIFY_HOVER)
                SetHighlight(self, notify->data != nullptr);
            else if (notify->notifyId == START_MENU_NOTIFY_CHOSEN)
                FrameNotifyParent(self, NOTIFY_CHOOSE, FrameWord(item), nullptr);
            break;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
