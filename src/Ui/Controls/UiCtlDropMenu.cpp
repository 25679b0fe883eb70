// The drop menu, the separator, the toggle icon and the fitting image: see UiCtlDropMenu.h.
#include "Ui/Controls/UiCtlDropMenu.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImageList.h"
#include "Engine/Frame/FrFrame.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStdInt.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/UiArt.h"

#include <algorithm>

namespace {

constexpr uint32_t BUTTON_STYLES = FRAME_STYLE_FILL_PARENT;
constexpr uint32_t LIST_STYLES = CTL_FRAMELIST_STYLE_FIT_WIDTH | FRAME_STYLE_POPUP | FRAME_STYLE_EPHEMERAL;
constexpr uint32_t GAMEPAD_FLAGS = FRAME_GAMEPAD_CANDIDATE | FRAME_GAMEPAD_SNAP;
// Items size the list anew when their texts arrive.
constexpr uint32_t ITEM_STYLES = FRAME_STYLE_RELAYOUT_PARENT | FRAME_STYLE_UPDATE_PARENT;

// ---- The menu -------------------------------------------------------------------------------

// The button's user value is 1 from the moment the list goes away until the next render
// start, so the press that closed the list does not open it again.
constexpr uint32_t JUST_CLOSED = 1;

FrameId Button(FrameId self) {
    return FrameGetChild(self, UI_DROP_MENU_CHILD_BUTTON);
}
// The list exists only while the menu is open, so this child doubles as the open state: 0 means
// closed, and no separate flag has to be kept in step.
FrameId List(FrameId self) {
    return FrameGetChild(self, UI_DROP_MENU_CHILD_LIST);
}

// Creates an empty list and lets the parent fill it. The caller must have checked that no list
// exists.
void Open(FrameId self) {
    ASSERTMSG(!List(self), "!FrameGetChild(thisFrame, CTL_LIST_ENTRIES)");
    const FrameId list = FrameCreate(self, LIST_STYLES, UI_DROP_MENU_CHILD_LIST, CtlFrameListProc, nullptr, nullptr);
    FrameAddClass(list, UiCtlTipProc, 0);
    // Hangs from the button's lower edge, sized by its entries.
    FrameSetAnchors(list, Coord2f{0, 0}, Coord2f{0, 0}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_TOP);
    // Sent last because the parent is expected to add its entries in reply, and OpenList finds the
    // list only once it exists.
    FrameNotifyParent(self, UI_DROP_MENU_NOTIFY_FILL, nullptr, nullptr);
}

// The button's checked state mirrors whether the list is open. A press that checks it opens the
// list, and a click that leaves it unchecked closes the list.
void ButtonNotify(FrameId self, const FrameNotifyMsg& n) {
    const FrameId button = n.frameId;
    if (n.notifyId == CTL_BTN_NOTIFY_CHECKED) {
        // A press outside an open list may close it before the button reports being checked.
        // JUST_CLOSED marks that case, so the press ends with the list closed instead of opening
        // it again.
        if (FrameGetUserData(button) != JUST_CLOSED && !List(self))
            Open(self);
        else  // the press that closed the list: the button goes back to unchecked
            CtlSendMsgArg(button, CTL_BTN_MSG_SET_CHECKED, 0);
        return;
    }
    // A click that leaves the button unchecked (a key press while open) closes the list.
    if (n.notifyId == CTL_BTN_NOTIFY_CLICKED && !CtlSendMsgGet(button, CTL_BTN_MSG_GET_CHECKED))
        if (const FrameId list = List(self))
            FrameDestroy(list);
}

// Handles two events: the list going away, by whatever route, and an entry being chosen. Since
// closing is handled here, code that destroys the list need not reset the button itself.
void ListNotify(FrameId self, const FrameNotifyMsg& n) {
    const FrameId button = Button(self);
    if (n.notifyId == FRAME_NOTIFY_DESTROYING) {
        // The mark is set before the button is unchecked, and the broadcast is registered so that
        // the next render start removes it. Without that registration the button would refuse to
        // open the list from then on.
        FrameSetUserData(button, JUST_CLOSED);
        CtlSendMsgArg(button, CTL_BTN_MSG_SET_CHECKED, 0);
        FrameRegisterBroadcast(self, FRAME_MSG_RENDER_START);
        return;
    }
    if (n.notifyId != CTL_FRAMELIST_NOTIFY_ITEM)
        return;
    // The list wraps its entry's own notification in this record, so two identifiers are checked:
    // the list's for an item event and the entry's for a choice.
    const auto& item = *static_cast<const CtlFrameListItemNotify*>(n.data);
    if (item.notifyId != FRAME_NOTIFY_EX)
        return;
    // Read before the list is destroyed, because the entry is a child of the list and goes with
    // it.
    const uint32_t id = FrameGetUserData(item.frameId);
    FrameDestroy(n.frameId);
    // The identifier travels in the pointer value itself; the parent must cast it back and not
    // dereference it.
    FrameNotifyParent(self, UI_DROP_MENU_NOTIFY_CHOSEN, reinterpret_cast<void*>(uintptr_t{id}), nullptr);
}

// The open list, or 0 (and a log line) when a caller adds to a list that closed meanwhile.
FrameId OpenList(FrameId self, uint32_t msgId) {
    const FrameId list = List(self);
    if (!list)
        LogMsg(LOG_TYPE_ERROR, u"Drop menu %u: message %u ignored, its list is closed", self, msgId);
    return list;
}

// Uses the number of children as the next child code: with entries 0, 1 and 2 present the new one
// gets 3. This stays unique because entries are only appended here or cleared all together;
// removing a single one would make codes collide.
int32_t NextCode(FrameId list) {
    int32_t count = 0;
    for (FrameId c = FrameGetRelative(list, FRAME_RELATION_CHILD_FIRST, 0); c;
         c = FrameGetRelative(list, FRAME_RELATION_CHILD_NEXT, c))
        ++count;
    return count;
}

void AddEntry(FrameId self, uint32_t msgId, const UiDropMenuEntry& entry) {
    const FrameId list = OpenList(self, msgId);
    if (!list)
        return;
    // An entry may bring its own procedure; null selects the standard one.
    const FrameProc proc = entry.param.entryProc ? entry.param.entryProc : UiCtlDropMenuEntryProc;
    // The frame call takes a non-const create parameter, hence the cast. What is passed is the
    // address inside the caller's entry.
    const FrameId item = CtlFrameListAddItem(list, ITEM_STYLES, NextCode(list), proc, const_cast<UiDropMenuEntryParam*>(&entry.param));
    // ListNotify reads this value back to report which entry was chosen.
    FrameSetUserData(item, entry.id);
    if (msgId == UI_DROP_MENU_MSG_ADD_DISABLED_ENTRY)
        FrameEnable(item, 0);
}

}  // namespace

// Messages are handled here without passing any on to a base procedure, and the return value is 0
// throughout; answers go through result.
uintptr_t UiCtlDropMenuProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // The message data points to the slot that holds the create parameter, so it takes one
            // dereference to reach the UiDropMenuCreate pointer.
            const auto* create = *static_cast<const UiDropMenuCreate* const*>(data);
            ASSERTMSG(create, "msg.createParam");
            FrameCreate(self, BUTTON_STYLES, UI_DROP_MENU_CHILD_BUTTON, create->buttonProc, create->buttonParam, nullptr);
            break;
        }
        case FRAME_MSG_ENABLE: {
            const auto enable = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
            // Disabling closes an open list first, so no entry can be chosen from a disabled menu.
            // The list's destruction notice then unchecks the button.
            if (!enable)
                if (const FrameId list = List(self))
                    FrameDestroy(list);
            FrameEnable(Button(self), enable);
            break;
        }
        case FRAME_MSG_MEASURE: {
            const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
            // The menu has no size of its own and takes that of its button; the list hangs outside
            // it and does not count.
            FrameMeasure(measure.size, Button(self), Coord2f{measure.width, measure.height});
            break;
        }
        case FRAME_MSG_RENDER_START:
            // Ends the JUST_CLOSED period. The broadcast is dropped at once, so the menu listens
            // for render starts only after a list has closed.
            FrameSetUserData(Button(self), 0);
            FrameUnregisterBroadcast(self, FRAME_MSG_RENDER_START);
            break;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& n = *static_cast<const FrameNotifyMsg*>(data);
            if (n.childCode == UI_DROP_MENU_CHILD_BUTTON)
                ButtonNotify(self, n);
            else if (n.childCode == UI_DROP_MENU_CHILD_LIST)
                ListNotify(self, n);
            break;
        }
        case UI_DROP_MENU_MSG_ADD_ENTRY:
        case UI_DROP_MENU_MSG_ADD_DISABLED_ENTRY:
            AddEntry(self, hdr->msgId, *static_cast<const UiDropMenuEntry*>(data));
            break;
        case UI_DROP_MENU_MSG_ADD_SEPARATOR:
            if (const FrameId list = OpenList(self, hdr->msgId)) {
                // Here result is an input: it may point to a procedure for the separator. A null
                // pointer, or a pointer to a null procedure, selects UiCtlSeparatorProc. The new
                // item gets no identifier, unlike an entry.
                const auto* proc = static_cast<const FrameProc*>(result);
                CtlFrameListAddItem(list, ITEM_STYLES, NextCode(list), proc && *proc ? *proc : UiCtlSeparatorProc, nullptr);
            }
            break;
        case UI_DROP_MENU_MSG_GET_BUTTON:
            ASSERTMSG(result, "buttonFrameId");
            *static_cast<FrameId*>(result) = Button(self);
            break;
        case UI_DROP_MENU_MSG_REFILL:
            // A closed menu needs no refill, since Open asks the parent for entries each time. An
            // open list is cleared before asking, or the entries would appear twice.
            if (const FrameId list = List(self)) {
                CtlSendMsgNone(list, CTL_FRAMELIST_MSG_CLEAR);
                FrameNotifyParent(self, UI_DROP_MENU_NOTIFY_FILL, nullptr, nullptr);
            }
            break;
        case UI_DROP_MENU_MSG_SET_BUTTON_CHECKED: FrameSendMsg(Button(self), CTL_BTN_MSG_SET_CHECKED, data, nullptr); break;
        default: break;
    }
    return 0;
}

// ---- The separator ----------------------------------------------------------------------------

namespace {

constexpr uint32_t ART_GROOVE = 294789, ART_LINE = 143760, ART_LINE_ALT = 329728;

// Measured in screen pixels through the pixel size, so the thickness does not scale with the
// interface. With a pixel size of 1 the results are 12 for a groove, 4 for the alternative line
// and 3 for the plain one; the groove style wins if both are set.
float Thickness(uint32_t styles) {
    const float p = FrameGetPixelSize();
    if (styles & UI_SEPARATOR_STYLE_GROOVE)
        return 12 * p;
    return (styles & UI_SEPARATOR_STYLE_ALT ? 4 : 3) * p;
}

void PaintSeparator(const FrameMsgHdr* hdr, const FramePaintMsg& paint) {
    const FrameId self = hdr->frameId;
    const FrameRect& r = paint.outer;
    // The groove art reaches past the frame, 7 units to the left and 8 to the right.
    if (hdr->styles & UI_SEPARATOR_STYLE_GROOVE) {
        static constexpr float borders[4] = {5, 5, 5, 5};
        FrameAddContentNineGrid(self, FrameRect{r.x0 - 7, r.y0, r.x1 + 8, r.y1}, borders, UiArtName(ART_GROOVE),
                                Coord2f{32, 16}, 7, 0, 0, nullptr);
        return;
    }
    // A line through the middle of the frame, across or (vertical) up and down it.
    const uint32_t art = hdr->styles & UI_SEPARATOR_STYLE_ALT ? ART_LINE_ALT : ART_LINE;
    // The line is one pixel thick and the rest of the frame's thickness is empty margin. With a
    // pixel size of 1, a plain separator from y 0 to 3 has its middle at 1.5 and draws from 1 to
    // 2.
    const float p = FrameGetPixelSize();
    FrameRect line = r;
    if (hdr->styles & UI_SEPARATOR_STYLE_VERTICAL) {
        const float x = (r.x0 + r.x1) / 2;
        line.x0 = x - p / 2;
        line.x1 = x + p / 2;
    } else {
        const float y = (r.y0 + r.y1) / 2;
        line.y0 = y - p / 2;
        line.y1 = y + p / 2;
    }
    FrameAddContentArt(self, line, UiArtName(art), Coord2f{32, 1}, Coord2f{0, 0}, Coord2f{32, 1}, 7, 0, 0, nullptr);
}

}  // namespace

uintptr_t UiCtlSeparatorProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        // Leaves the separator without mouse flags, as it has nothing to react with.
        case FRAME_MSG_CREATE: FrameSetMouseFlags(hdr->frameId, 0, ~0u); break;
        case FRAME_MSG_PAINT:
            if (static_cast<const FramePaintMsg*>(data)->layerMask & 0x1)
                PaintSeparator(hdr, *static_cast<const FramePaintMsg*>(data));
            break;
        case FRAME_MSG_MEASURE: {
            const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
            // Takes the whole length on offer and only its own thickness across. Offered 200 by 50
            // at a pixel size of 1, a plain separator measures 200 by 3, a vertical one 3 by 50.
            const float across = Thickness(hdr->styles);
            *measure.size = hdr->styles & UI_SEPARATOR_STYLE_VERTICAL ? Coord2f{across, measure.height}
                                                                       : Coord2f{measure.width, across};
            return 0;
        }
        case FRAME_MSG_GET_INSETS: UiCtlSetInsets(result, 0, 0, 0, 0); return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// ---- The toggle icon ------------------------------------------------------------------------------

namespace {

constexpr uint32_t TOGGLE_HOVER = 0x1, TOGGLE_ON = 0x2;
constexpr float TOGGLE_MAX_SIDE = 24;

// An icon that flips between on and off when pressed and tells its parent. Changes made by message
// repaint it but send no notification, so a parent that sets the state does not hear its own
// change back. The static style shows the image without reacting to input.
class UiCtlToggleIcon : public CUiCtlInstance {
public:
    void SetBit(uint32_t bit, bool on) {
        // Works out the new state first so that setting a bit to the value it already has causes
        // no repaint.
        const uint32_t state = on ? m_state | bit : m_state & ~bit;
        if (state == m_state)
            return;
        m_state = state;
        FrameInvalidate(m_frameId);
    }
    void SetValue(uintptr_t value) {
        if (value == m_value)
            return;
        m_value = value;
        FrameInvalidate(m_frameId);
    }

    void OnCreate(void* data) override {
        // The create parameter is the value itself, stored in the slot that data points to.
        m_value = reinterpret_cast<uintptr_t>(*static_cast<void**>(data));
        // Only an interactive icon can be reached by gamepad; a static one gives up its mouse
        // flags instead.
        if (!FrameTestStyles(m_frameId, UI_TOGGLE_ICON_STYLE_STATIC))
            FrameSetGamepadFlags(m_frameId, GAMEPAD_FLAGS, 0);
        else
            FrameSetMouseFlags(m_frameId, 0, ~0u);
    }
    void OnPaint(void* data) override {
        const auto& paint = *static_cast<const FramePaintMsg*>(data);
        const bool on = m_state & TOGGLE_ON;
        // The element kind carries the state, so the look is chosen by whoever draws the elements:
        // 2 or 1 for the background on or off, and 4 or 5 for the image. A static icon has no
        // background.
        if ((paint.layerMask & 0x1) && !FrameTestStyles(m_frameId, UI_TOGGLE_ICON_STYLE_STATIC))
            FrameAddElement(m_frameId, on ? 2 : 1, 0, paint.outer, 0, nullptr);
        if (paint.layerMask & 0x2)
            FrameAddElement(m_frameId, on ? 4 : 5, static_cast<uint32_t>(m_value), paint.outer, 1, nullptr);
        // The highlight shows only while the icon is off. It can come from real hovering or from
        // the bit that UI_TOGGLE_ICON_MSG_SET_HOVER sets, which lets a parent light the icon up
        // from elsewhere.
        if ((paint.layerMask & 0x4) && !on && (FrameIsHovered(m_frameId) || (m_state & TOGGLE_HOVER)))
            FrameAddElement(m_frameId, 3, 0, paint.outer, 2, nullptr);
    }
    void OnMouseDown(void* data) override {
        auto* mouse = static_cast<FrameMouseMsg*>(data);
        // Other buttons, and presses not marked direct, leave the state alone and send nothing.
        if (mouse->button != 0 || !mouse->direct)
            return;
        // Flips on the press, not the release, and keeps the hover bit: 0x1 becomes 0x3. The state
        // is changed before the parent is told, with 8 for on and 7 for off.
        m_state ^= TOGGLE_ON;
        FrameInvalidate(m_frameId);
        FrameNotifyParent(m_frameId, m_state & TOGGLE_ON ? 8 : 7, mouse, nullptr);
    }
    void OnMouseHover(void* data) override { SetBit(TOGGLE_HOVER, data != nullptr); }
    void OnMeasure(void* data) override {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
        // The largest square that fits the space on offer, capped at 24: 40 by 18 gives 18, and
        // 100 by 60 gives 24.
        const float side = std::min({measure.width, measure.height, TOGGLE_MAX_SIDE});
        *measure.size = Coord2f{side, side};
    }

private:
    uint32_t m_state = 0;
    uintptr_t m_value = 0;
};

}  // namespace

// The three messages of the icon's own are applied straight to the instance; everything else goes
// through UiCtlInstanceProc to the overrides above.
uintptr_t UiCtlToggleIconProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case UI_TOGGLE_ICON_MSG_SET_HOVER:
            UiCtlInstanceGet<UiCtlToggleIcon>(hdr)->SetBit(TOGGLE_HOVER, data != nullptr);
            return 0;
        case UI_TOGGLE_ICON_MSG_SET_VALUE:
            UiCtlInstanceGet<UiCtlToggleIcon>(hdr)->SetValue(reinterpret_cast<uintptr_t>(data));
            return 0;
        case UI_TOGGLE_ICON_MSG_SET_ON: UiCtlInstanceGet<UiCtlToggleIcon>(hdr)->SetBit(TOGGLE_ON, data != nullptr); return 0;
        default: break;
    }
    return UiCtlInstanceProc<UiCtlToggleIcon>(hdr, data, result);
}

// ---- The fitting image ------------------------------------------------------------------------------

FrameRect UiCtlFitImageRect(uint32_t mode, Coord2f image, Coord2f frame) {
    // The image keeps its own size for other modes, and also when a dimension is zero or less,
    // which would break the divisions below.
    float scale = 1;
    if (image.x > 0 && image.y > 0) {
        const float rx = frame.x / image.x, ry = frame.y / image.y;
        // Fitting only ever shrinks and filling only ever enlarges. An image of 200 by 100 in a
        // frame of 100 by 100 is fitted at 0.5 as 100 by 50. One of 50 by 100 fills the same frame
        // at 2 as 100 by 200.
        if (mode == UI_FIT_FIT && std::min(rx, ry) < 1)
            scale = std::min(rx, ry);
        else if (mode == UI_FIT_FILL && std::max(rx, ry) > 1)
            scale = std::max(rx, ry);
    }
    const Coord2f size{image.x * scale, image.y * scale};
    // Centres the result. An image larger than the frame gets a negative origin and sticks out
    // evenly on both sides: 200 high in a frame of 100 starts at -50.
    const float x0 = (frame.x - size.x) / 2, y0 = (frame.y - size.y) / 2;
    return FrameRect{x0, y0, x0 + size.x, y0 + size.y};
}

uintptr_t UiCtlFitImageProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const auto mode = [hdr] { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(*hdr->param) & 0xff); };
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: {
            // The create parameter is the mode; the base starts without an image.
            auto& create = *static_cast<FrameClassCreateMsg*>(data);
            *create.baseProc = CtlImageListProc;
            *create.baseCreateParam = nullptr;
            return 0;
        }
        case FRAME_MSG_CREATE:
            *hdr->param = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(*static_cast<void**>(data)) & 0xff);
            return 0;
        case FRAME_MSG_PAINT: {
            const auto& paint = *static_cast<const FramePaintMsg*>(data);
            // Fitting concerns layer 5 alone; paints that do not ask for it go to the base
            // unchanged.
            if (!mode() || !(paint.layerMask & 0x20))
                break;
            HFrameImageList list = nullptr;
            int32_t index = -1;
            CtlImageListGetImage(hdr->frameId, &list, &index);
            if (list && index >= 0)
                FrameAddContentImage(hdr->frameId,
                                     UiCtlFitImageRect(mode(), FrameImageListGetImageDims(list),
                                                       Coord2f{paint.width, paint.height}),
                                     list, static_cast<uint32_t>(index), 5, nullptr);
            // The handle obtained above is released whether or not it was drawn; it is still null
            // if the base has no image.
            HandleCloseSafe(list);
            // The base's own drawing of the image stays off that layer.
            FramePaintMsg rest = paint;
            // Clears the bit in a copy, leaving the caller's message intact. A mask of 0x21
            // reaches the base as 0x01, while 0x20 leaves nothing to draw and the base is not
            // called.
            rest.layerMask &= ~0x20u;
            return rest.layerMask ? FrameCallBaseProc(hdr, &rest, result) : 0;
        }
        case FRAME_MSG_MEASURE:
            // With a mode set, the image adapts to the frame, so the frame takes all the space on
            // offer instead of the size the base would report.
            if (mode()) {
                const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
                *measure.size = Coord2f{measure.width, measure.height};
                return 0;
            }
            break;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
