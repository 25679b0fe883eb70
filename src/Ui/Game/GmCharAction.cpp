/*
 * Runs a button that opens a list of actions as its child frame and tells its own parent which
 * action was picked. Whether the list child exists is the open state, so handlers look it up
 * instead of keeping a flag. A click on an entry travels as a notification from entry to list to
 * button, which reports it and destroys the list. A drag from the button is followed by the button
 * itself, which hit-tests the list and sends highlight messages to the entries.
 */
#include "Ui/Game/GmCharAction.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Controls/UiCtlStdInt.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Game/GmStartMenu.h"
#include "Ui/UiArt.h"

namespace {

constexpr uint32_t BUTTON_STYLES = 0x70000, LIST_STYLES = 0x4028, TEXT_STYLES = 0x20280, TEXT_FONT_STYLE = 16;
constexpr uint32_t COLOR_TEXT = 0xfff0f0f0, COLOR_HIGHLIGHT = 0xffffeab8;
constexpr uint32_t HIGHLIGHT_LAYER = 5;
// Compared with the squared distance from the press, so the threshold is 4 units: a move of (3, 2)
// gives 13 and is still a click, while (4, 0) gives 16 and starts a drag.
constexpr float DRAG_START_SQ = 16;
constexpr int32_t ENTRY_CHILD_TEXT = 0;
// Indexed by action code, so the order has to follow the CHAR_ACTION_ values.
constexpr uint32_t kActionTexts[CHAR_ACTIONS] = {443, 439, 440, 441, 442, 445};

// State of one button, allocated on create and deleted on destroy. In highlighted, CHAR_ACTIONS
// stands for no entry; press is in the button's own coordinates. The name is a copy because the
// list is built later, on a press.
struct Button {
    uint32_t highlighted = CHAR_ACTIONS;
    uint32_t mask = 0;
    Coord2f press{};
    bool tracking = false;
    char16_t name[CHAR_ACTION_NAME_CHARS] = {};
};

struct Entry {
    uint32_t action = CHAR_ACTIONS;
    bool highlighted = false;
};

// The type is not checked: a button's frame holds a Button and an entry's frame holds an Entry.
// The pointer is usable only between the create and destroy messages.
template <typename T>
T* Rec(const FrameMsgHdr* hdr) {
    return static_cast<T*>(*hdr->param);
}

Coord2f Point(const void* data) {
    const auto* mouse = static_cast<const FrameMouseMsg*>(data);
    return Coord2f{mouse->x, mouse->y};
}

FrameId List(FrameId button) {
    return FrameGetChild(button, GM_CHAR_ACTION_CHILD_LIST);
}

// Accepts CHAR_ACTIONS as no entry and then does nothing, so callers can pass the old and new
// highlight without testing them.
void Highlight(FrameId list, uint32_t action, bool on) {
    if (const FrameId entry = action < CHAR_ACTIONS ? CtlFrameListGetItemFrameId(list, static_cast<int32_t>(action)) : 0)
        CtlSendMsgArg(entry, GM_CHAR_ACTION_ENTRY_MSG_HIGHLIGHT, on);
}

// Text colour and highlight art of an entry.
void SetHighlight(FrameId entry, Entry* rec, bool on) {
    // The paint handler reads this flag, while the text colour is pushed to the child, so both
    // have to change together here.
    rec->highlighted = on;
    if (const FrameId text = FrameGetChild(entry, ENTRY_CHILD_TEXT)) {
        const uint32_t color = on ? COLOR_HIGHLIGHT : COLOR_TEXT;
        FrameSendMsg(text, CTL_TEXT_MSG_SET_COLOR, const_cast<uint32_t*>(&color), nullptr);
    }
    FrameInvalidateLayers(entry, 1u << HIGHLIGHT_LAYER);
}

// Each item is added under its action code, which is what lets hit tests and notifications use the
// item code as the action. A mask of 0x09 adds actions 0 and 3.
void Open(FrameId self, Button* rec) {
    const FrameId list = FrameCreate(self, LIST_STYLES, GM_CHAR_ACTION_CHILD_LIST, CtlFrameListProc, nullptr, nullptr);
    FrameAddClass(list, UiCtlTipProc, 0);
    for (uint32_t action = 0; action < CHAR_ACTIONS; ++action)
        if (rec->mask & (1u << action))
        {
            GmCharActionEntryParam param{action, rec->name};
            CtlFrameListAddItem(list, 0, static_cast<int32_t>(action), GmCharActionEntryProc, &param);
        }
    // The new entries start unlit. A value left from an earlier list would make the move handler
    // see no change and skip lighting that entry.
    rec->highlighted = CHAR_ACTIONS;
    FrameInvalidateLayout(self);
}

void Report(FrameId self, uint32_t action) {
    FrameNotifyParent(self, GM_CHAR_ACTION_NOTIFY_CHOSEN, reinterpret_cast<void*>(uintptr_t{action}), nullptr);
}

void OnChildNotify(FrameId self, const FrameNotifyMsg& notify) {
    if (notify.childCode != GM_CHAR_ACTION_CHILD_LIST)
        return;
    // Clearing the checked state here covers both ways the list is closed in this code: a second
    // press and a chosen entry.
    if (notify.notifyId == FRAME_NOTIFY_DESTROYING) {
        FrameSendMsg(self, CTL_BTN_MSG_SET_CHECKED, nullptr, nullptr);
    } else if (notify.notifyId == CTL_FRAMELIST_NOTIFY_ITEM) {
        const auto& item = *static_cast<const CtlFrameListItemNotify*>(notify.data);
        // The list wraps what its entries send; only an entry's left release, sent as
        // FRAME_NOTIFY_EX, counts as a choice.
        if (item.notifyId != FRAME_NOTIFY_EX)
            return;
        Report(self, static_cast<uint32_t>(item.code));
        FrameDestroy(notify.frameId);
    }
}

}  // namespace

const char16_t* GmCharActionText(uint32_t action, const char16_t* name) {
    ASSERTMSG(action < CHAR_ACTIONS, "createParam.action < CHAR_ACTIONS");
    return TextEncode(kActionTexts[action], TEXT_PARAM_LIT1, name, TEXT_PARAM_END);
}

// Folds any code outside the action range into CHAR_ACTIONS, so callers have a single value to
// test for a miss.
uint32_t GmCharActionHitTest(FrameId list, Coord2f point) {
    // The entries are the list's children by action code, as the start menu's are by item.
    const uint32_t code = GmStartMenuHitTest(list, point);
    return code < CHAR_ACTIONS ? code : CHAR_ACTIONS;
}

// Cases that need the base procedure to run first call it and return its result themselves; those
// that break reach the call at the end, so the base sees a message once.
uintptr_t GmCharActionProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: {
            // The base button gets a null create parameter, as the one passed in is a
            // GmCharActionParam meant for this class. Styles are added to those the creator asked
            // for.
            auto* create = static_cast<FrameClassCreateMsg*>(data);
            *create->baseProc = UiCtlBtnProc;
            *create->baseCreateParam = nullptr;
            *create->styles |= BUTTON_STYLES;
            return 0;
        }
        case FRAME_MSG_CREATE: {
            const auto* param = *static_cast<const GmCharActionParam* const*>(data);
            ASSERTMSG(param, "msg.createParam");
            auto* rec = new Button;
            rec->mask = param->mask;
            // A null name is stored as an empty string.
            StrCopy(rec->name, param->name ? param->name : u"", CHAR_ACTION_NAME_CHARS);
            *hdr->param = rec;
            break;
        }
        case FRAME_MSG_DESTROY:
            delete Rec<Button>(hdr);
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_MOUSE_DOWN: {
            const uintptr_t base = FrameCallBaseProc(hdr, data, result);
            if (static_cast<const FrameMouseMsg*>(data)->button != 0)
                return base;
            Button* rec = Rec<Button>(hdr);
            // A press toggles the list. It opens only if one of the six known bits is set, so a
            // mask of 0x40 opens nothing.
            if (const FrameId list = List(self))
                FrameDestroy(list);
            else if (rec->mask & CHAR_ACTION_MASK)
                Open(self, rec);
            // Each left press starts a new gesture, so tracking from the previous one is dropped.
            rec->press = Point(data);
            rec->tracking = false;
            return base;
        }
        case FRAME_MSG_MOUSE_MOVE: {
            const auto* mouse = static_cast<const FrameMouseMsg*>(data);
            Button* rec = Rec<Button>(hdr);
            const FrameId list = List(self);
            if (!(mouse->buttonState & 0x1) || !list)
                break;
            const Coord2f point = Point(data);
            const float dx = point.x - rec->press.x, dy = point.y - rec->press.y;
            // The threshold applies only until tracking begins; after that, moving back near the
            // press point still updates the highlight.
            if (!rec->tracking && dx * dx + dy * dy < DRAG_START_SQ)
                break;
            Coord2f inList{};
            // Mouse points arrive in the button's coordinates, while the hit test works in the
            // list's.
            FrameMapPoint(&inList, self, point, list);
            const uint32_t action = GmCharActionHitTest(list, inList);
            // Messages go out only on a change: moving from entry 1 to entry 3 clears 1 and lights
            // 3, and moving off the entries only clears.
            if (action != rec->highlighted) {
                Highlight(list, rec->highlighted, false);
                Highlight(list, action, true);
                rec->highlighted = action;
            }
            rec->tracking = true;
            break;
        }
        case FRAME_MSG_MOUSE_UP: {
            Button* rec = Rec<Button>(hdr);
            // Without tracking this is the end of a plain click on the button, which must not
            // choose anything.
            if (static_cast<const FrameMouseMsg*>(data)->button != 0 || !rec->tracking)
                break;
            const FrameId list = List(self);
            ASSERTMSG(list, "menu");
            Coord2f inList{};
            FrameMapPoint(&inList, self, Point(data), list);
            // The release point is tested afresh instead of using the last highlight; off the
            // entries nothing is reported.
            if (const uint32_t action = GmCharActionHitTest(list, inList); action < CHAR_ACTIONS)
                Report(self, action);
            break;
        }
        case FRAME_MSG_LAYOUT: {
            const uintptr_t base = FrameCallBaseProc(hdr, data, result);
            if (const FrameId list = List(self)) {
                Coord2f size{};
                // Measured against the screen, not the button, since the list may be larger than
                // the button that owns it.
                FrameMeasure(&size, list, FrameGetScreenSize());
                // Placed at minus its own height, so a list 60 high starts at y = -60 and ends at
                // the button's edge.
                FrameSetRect(list, Coord2f{0, -size.y}, size);
            }
            return base;
        }
        case FRAME_MSG_CHILD_NOTIFY: OnChildNotify(self, *static_cast<const FrameNotifyMsg*>(data)); break;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t GmCharActionEntryProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const auto* param = *static_cast<const GmCharActionEntryParam* const*>(data);
            ASSERTMSG(param, "msg.createParam");
            ASSERTMSG(param->action < CHAR_ACTIONS, "createParam.action < CHAR_ACTIONS");
            *hdr->param = new Entry{param->action, false};
            const FrameId text =
                FrameCreate(self, TEXT_STYLES, ENTRY_CHILD_TEXT, CtlTextProc,
                            const_cast<char16_t*>(GmCharActionText(param->action, param->name)), nullptr);
            ASSERTMSG(text, "actionDesc");
            CtlSendMsgArg(text, CTL_TEXT_MSG_SET_FONT_STYLE, TEXT_FONT_STYLE);
            // Has to follow both the record and the text child, as it writes to one and colours
            // the other.
            SetHighlight(self, Rec<Entry>(hdr), false);
            break;
        }
        case FRAME_MSG_DESTROY:
            delete Rec<Entry>(hdr);
            *hdr->param = nullptr;
            break;
        case GM_CHAR_ACTION_ENTRY_MSG_HIGHLIGHT: SetHighlight(self, Rec<Entry>(hdr), data != nullptr); return 0;
        // Asks for the current hover state, so one case serves both entering and leaving.
        case FRAME_MSG_MOUSE_HOVER: SetHighlight(self, Rec<Entry>(hdr), FrameIsHovered(self)); break;
        // Releases of every mouse button end here and do not reach the base procedure.
        case FRAME_MSG_MOUSE_UP:
            if (static_cast<const FrameMouseMsg*>(data)->button == 0)
                FrameNotifyParent(self, FRAME_NOTIFY_EX, reinterpret_cast<void*>(uintptr_t{Rec<Entry>(hdr)->action}),
                                  nullptr);
            return 0;
        case FRAME_MSG_GET_INSETS: UiCtlSetInsets(result, 1, 0, 1, 2); return 0;
        // An entry is as large as its text child, which the layout case then stretches over the
        // whole entry.
        case FRAME_MSG_MEASURE: {
            const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
            const FrameId text = FrameGetChild(self, ENTRY_CHILD_TEXT);
            ASSERTMSG(text, "descText");
            FrameMeasure(measure.size, text, Coord2f{measure.width, measure.height});
            return 0;
        }
        case FRAME_MSG_LAYOUT: {
            const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
            if (const FrameId text = FrameGetChild(self, ENTRY_CHILD_TEXT))
                FrameSetRect(text, Coord2f{0, 0}, Coord2f{layout.width, layout.height});
            return 0;
        }
        case FRAME_MSG_PAINT: {
            const auto& paint = *static_cast<const FramePaintMsg*>(data);
            // The art is added only when its own layer is being painted, matching the single layer
            // that SetHighlight invalidates.
            if ((paint.layerMask & (1u << HIGHLIGHT_LAYER)) && Rec<Entry>(hdr)->highlighted)
                UiArtAddHighlight(self, paint.outer, HIGHLIGHT_LAYER, false, true, nullptr);
            break;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
