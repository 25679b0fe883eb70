#include "Ui/Game/GmStartMenu.h"

#include <algorithm>
#include <utility>

#include "Base/Os/Assert.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Text/TextApi.h"
#include "Pref/PrIds.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/Controls/GmCtlSelection.h"
#include "Ui/Game/GmStartMenuBase.h"
#include "Ui/Game/GmStartMenuIcon.h"
#include "Ui/UiOps.h"

namespace {

constexpr uint32_t TEXT_START = 842;
constexpr uint32_t BUTTON_STYLES = 0x70000, POPUP_STYLES = 0x300, ENTRY_STYLES = 0x300;
constexpr uint32_t ICON_STYLES = 0x3000300, SELECTION_STYLES = 0x80, LABEL_STYLES = 0x22300;
constexpr float BUTTON_WIDTH = 84, BUTTON_HEIGHT = 21, OVERLAP = 15;
constexpr float POPUP_MIN_WIDTH = 180, ENTRY_HEIGHT = 24, ICON_SIZE = 21, LABEL_X = 30;
constexpr float DRAG_START_SQ = 16;
constexpr uint32_t MOUSE_FROM_GAMEPAD = 0x2;
constexpr uint32_t COLOR_ENABLED = 0xffffeab8, COLOR_DISABLED = 0xffa0a0a0;
constexpr uint32_t NOTIFY_DESTROYED = 3, NOTIFY_DROP = 7, NOTIFY_CHOOSE = 8, NOTIFY_CANCEL = 9;
constexpr uint32_t ENTRY_MSG_HIGHLIGHT = 84;
enum : int32_t { ENTRY_ICON = 0, ENTRY_SELECTION = 1, ENTRY_LABEL = 2 };
constexpr uint32_t SEPARATOR = START_MENU_ITEM_COUNT;
// The popup's order from the bottom up; SEPARATOR stands for a separator line.
constexpr uint32_t kPopupOrder[] = {3,  12, 6, SEPARATOR, 16, 13, 14, 5, 4, SEPARATOR, 10,
                                    11, 9,  8, SEPARATOR, 15, 2,  0,  7, 1};

struct Button {
    Coord2f press{};
    bool tracking = false;
    bool releaseSelects = false;
};

struct Popup {
    uint32_t hovered = START_MENU_ITEM_COUNT;
};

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
    bool Lower() const { return offset.y + size.y / 2 <= parent.y / 2; }
    bool Left() const { return offset.x + size.x / 2 <= parent.x / 2; }
};

Quadrant Where(FrameId button) {
    Quadrant q{};
    FrameGetPlacement(button, &q.offset, &q.size, &q.parent, nullptr);
    return q;
}

void Open(FrameId button) {
    const FrameId popup = FrameCreate(button, POPUP_STYLES, START_MENU_CHILD_POPUP, GmStartMenuPopupProc, nullptr, nullptr);
    const Quadrant q = Where(button);
    Coord2f size{};
    FrameMeasure(&size, popup, q.parent);
    const float y = q.Lower() ? q.size.y - OVERLAP : OVERLAP - size.y;
    const float x = q.Left() ? 0 : q.size.x - size.x;
    FrameSetRect(popup, Coord2f{x, y}, size);
    FrameGamepadSetModal(popup);
}

void Close(FrameId button) {
    if (const FrameId popup = FrameGetChild(button, START_MENU_CHILD_POPUP))
        FrameDestroy(popup);
}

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
        case NOTIFY_DROP: {
            GmStartMenuDrop drop = *static_cast<const GmStartMenuDrop*>(notify.data);
            FrameMapPoint(&drop.point, notify.frameId, drop.point, FrameGetParent(button));
            Close(button);
            FrameNotifyParent(button, START_MENU_NOTIFY_DROPPED, &drop, nullptr);
            break;
        }
        case NOTIFY_CHOOSE: {
            const auto item = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(notify.data));
            if (!GmStartMenuIsItemEnabled(item))
                break;  // a grey item leaves the menu open
            Close(button);
            FrameNotifyParent(button, START_MENU_NOTIFY_ITEM, reinterpret_cast<void*>(uintptr_t{item}), nullptr);
            break;
        }
        case NOTIFY_CANCEL: Close(button); break;
        default: break;
    }
}

void SetHighlight(FrameId entry, bool on) {
    if (const FrameId selection = FrameGetChild(entry, ENTRY_SELECTION))
        FrameSendMsg(selection, GM_CTL_SELECTION_MSG_HOVER, reinterpret_cast<void*>(uintptr_t{on}), nullptr);
}

}  // namespace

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

uint32_t GmStartMenuHitTest(FrameId popup, Coord2f point) {
    for (FrameId child = FrameGetRelative(popup, FRAME_RELATION_CHILD_FIRST, 0); child;
         child = FrameGetRelative(popup, FRAME_RELATION_CHILD_NEXT, child)) {
        Coord2f offset{}, size{};
        FrameGetPlacement(child, &offset, &size, nullptr, nullptr);
        if (point.x >= offset.x && point.x < offset.x + size.x && point.y >= offset.y && point.y < offset.y + size.y) {
            const int32_t code = FrameGetChildCode(child);
            return code >= 0 && code < static_cast<int32_t>(START_MENU_ITEM_COUNT) ? static_cast<uint32_t>(code)
                                                                                  : START_MENU_ITEM_COUNT;
        }
    }
    return START_MENU_ITEM_COUNT;
}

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
        case FRAME_MSG_CREATE: *hdr->param = new Button; break;
        case FRAME_MSG_DESTROY:
            delete Rec<Button>(hdr);
            *hdr->param = nullptr;
            break;
        case START_MENU_MSG_TOGGLE:
            if (FrameGetChild(self, START_MENU_CHILD_POPUP)) {
                Close(self);
            } else {
                Rec<Button>(hdr)->releaseSelects = true;
                Open(self);
            }
            return 0;
        case FRAME_MSG_MEASURE:
            *static_cast<const FrameMeasureMsg*>(data)->size = Coord2f{BUTTON_WIDTH, BUTTON_HEIGHT};
            return 0;
        case FRAME_MSG_MOUSE_DOWN: {
            const uintptr_t base = FrameCallBaseProc(hdr, data, result);
            const auto* mouse = static_cast<const FrameMouseMsg*>(data);
            if (mouse->button != 0)
                return base;
            Button* rec = Rec<Button>(hdr);
            if (FrameGetChild(self, START_MENU_CHILD_POPUP)) {
                Close(self);
            } else {
                rec->releaseSelects = !(mouse->flags & MOUSE_FROM_GAMEPAD);
                Open(self);
            }
            rec->press = Point(data);
            rec->tracking = false;
            return base;
        }
        case FRAME_MSG_MOUSE_MOVE: {
            const auto* mouse = static_cast<const FrameMouseMsg*>(data);
            Button* rec = Rec<Button>(hdr);
            if ((mouse->buttonState & 0x1) && FrameGetChild(self, START_MENU_CHILD_POPUP) &&
                (rec->tracking || DistSq(Point(data), rec->press) >= DRAG_START_SQ)) {
                SendAt(self, START_MENU_MSG_HOVER_AT, Point(data));
                rec->tracking = true;
            }
            break;
        }
        case FRAME_MSG_MOUSE_UP: {
            const auto* mouse = static_cast<const FrameMouseMsg*>(data);
            Button* rec = Rec<Button>(hdr);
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
            for (uint32_t entry : kPopupOrder) {
                if (entry == SEPARATOR)
                    FrameCreate(self, 0, separator++ - 16, UiCtlSeparatorProc, nullptr, nullptr);
                else if (GmStartMenuIsItemShown(entry))
                    FrameCreate(self, ENTRY_STYLES, static_cast<int32_t>(entry), GmStartMenuItemProc,
                                reinterpret_cast<void*>(uintptr_t{entry}), nullptr);
            }
            return 0;
        }
        case FRAME_MSG_DESTROY:
            delete Rec<Popup>(hdr);
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_MEASURE: {
            const auto* measure = static_cast<const FrameMeasureMsg*>(data);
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
                FrameNotifyParent(self, NOTIFY_CHOOSE, reinterpret_cast<void*>(uintptr_t{item}), nullptr);
            return 0;
        }
        case START_MENU_MSG_HOVER_AT: {
            Popup* rec = Rec<Popup>(hdr);
            const uint32_t item = GmStartMenuHitTest(self, *static_cast<const Coord2f*>(data));
            if (item != rec->hovered) {
                if (const FrameId old = rec->hovered < START_MENU_ITEM_COUNT ? FrameGetChild(self, rec->hovered) : 0)
                    FrameSendMsg(old, ENTRY_MSG_HIGHLIGHT, nullptr, nullptr);
                if (const FrameId now = item < START_MENU_ITEM_COUNT ? FrameGetChild(self, item) : 0)
                    FrameSendMsg(now, ENTRY_MSG_HIGHLIGHT, reinterpret_cast<void*>(uintptr_t{1}), nullptr);
                rec->hovered = item;
            }
            return 0;
        }
        case FRAME_MSG_CHILD_NOTIFY: {
            // The entries' choices, drops and cancels go on to the button.
            const auto* notify = static_cast<const FrameNotifyMsg*>(data);
            if (notify->notifyId == NOTIFY_DROP || notify->notifyId == NOTIFY_CHOOSE ||
                notify->notifyId == NOTIFY_CANCEL)
                FrameNotifyParent(self, notify->notifyId, notify->data, nullptr);
            break;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t GmStartMenuItemProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    const auto item = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hdr->param ? *hdr->param : nullptr));
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const auto entry = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(*static_cast<void* const*>(data)));
            ASSERTMSG(entry < START_MENU_ITEM_COUNT, "m_item < START_MENU_ITEMS");
            *hdr->param = reinterpret_cast<void*>(uintptr_t{entry});
            FrameCreate(self, ICON_STYLES, ENTRY_ICON, GmStartMenuIconProc, reinterpret_cast<void*>(uintptr_t{entry}),
                        nullptr);
            const FrameId selection =
                FrameCreate(self, SELECTION_STYLES, ENTRY_SELECTION, GmCtlSelectionProc, nullptr, nullptr);
            FrameSetDepth(selection, -1);
            const FrameId label = FrameCreate(self, LABEL_STYLES, ENTRY_LABEL, CtlTextProc,
                                              const_cast<char16_t*>(GmStartMenuGetItemText(entry)), nullptr);
            const uint32_t color = GmStartMenuIsItemEnabled(entry) ? COLOR_ENABLED : COLOR_DISABLED;
            FrameSendMsg(label, CTL_TEXT_MSG_SET_COLOR, const_cast<uint32_t*>(&color), nullptr);
            FrameSetGamepadFlags(self, FRAME_GAMEPAD_NAV | FRAME_GAMEPAD_TARGET, 0);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto* measure = static_cast<const FrameMeasureMsg*>(data);
            Coord2f label{};
            if (const FrameId text = FrameGetChild(self, ENTRY_LABEL))
                FrameMeasure(&label, text, Coord2f{measure->width, measure->height});
            *measure->size = Coord2f{24 + label.x + 4 + 30, ENTRY_HEIGHT};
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
            return 0;
        }
        case ENTRY_MSG_HIGHLIGHT: SetHighlight(self, data != nullptr); return 0;
        case FRAME_MSG_MOUSE_UP:
            FrameNotifyParent(self, NOTIFY_CHOOSE, reinterpret_cast<void*>(uintptr_t{item}), nullptr);
            return 0;
        case FRAME_MSG_CHILD_NOTIFY: {
            // The icon's click chooses as the entry does.
            const auto* notify = static_cast<const FrameNotifyMsg*>(data);
            if (notify->childCode == ENTRY_ICON && notify->notifyId == START_MENU_NOTIFY_CHOSEN)
                FrameNotifyParent(self, NOTIFY_CHOOSE, reinterpret_cast<void*>(uintptr_t{item}), nullptr);
            break;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
