/*
 * Edits a map from keys to actions, one entry per key, and stores it in the preferences after
 * every change. Create copies the stored map twice, as the working map and as the one to revert
 * to, then builds the controls and selects the first action. A key press in the capture box is
 * classified by DlgKeyCaptureProc and reported to the page, whose UpdateState remembers it in
 * s_currKey and decides which buttons are enabled. The buttons then change the working map through
 * Assign, Remove or Reset. The key's name reaches the box later, as decoded text, and is shown
 * only if s_currKey still matches.
 */
#include "Ui/Dialog/DlgKey.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "Base/Os/Assert.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextSelectable.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "Pref/PrApi.h"
#include "Ui/UiOps.h"
#include "Ui/Controls/UiCtlEditBox.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Controls/UiCtlStdInt.h"
#include "Ui/Dialog/DlgOptControls.h"

namespace {

constexpr uint32_t LABEL_COLOR = 0xFFFFEAB8;
constexpr uint32_t TEXT_HEADER = 38703, TEXT_ACTIONS = 167, TEXT_KEYS = 169, TEXT_CAPTURE = 168, TEXT_ASSIGN = 20,
                   TEXT_REMOVE = 21, TEXT_DEFAULTS = 41930, TEXT_REVERT = 41982, TEXT_STATUS = 164,
                   TEXT_STATUS_FREE = 165;
constexpr int32_t CHILD_ACTIONS_LABEL = 1, CHILD_KEYS_LABEL = 4, CHILD_CAPTURE_LABEL = 6;
constexpr uint32_t VIEW_STYLES = 0x20000, ACTION_ITEM_STYLES = 0x4000, INFO_STYLES = 0x40100;
constexpr uint32_t ASSIGN_STYLES = 0x444102, REMOVE_STYLES = 0x440102, RESET_STYLES = 0x440100;
constexpr uint32_t KEY_ESCAPE = 9, KEY_BACKSPACE = 18, KEY_ENTER = 20, KEY_TAB = 22;
constexpr uint32_t KEY_F1 = 32, KEY_F12 = 43;
constexpr uint32_t HOTKEY_ESCAPE_FLAGS = 1, HOTKEY_FUNCTION_FLAGS = 4;
constexpr float RIGHT_COLUMN_MIN = 162, BUTTON_WIDTH = 130;

static_assert(KEYS == 117);
// Indexed by key, holding the action it performs. A free key holds its own number, so s_keys[40]
// == 40 means key 40 does nothing. A key has one action at most, while an action may have several
// keys.
uint32_t s_keys[KEYS];
// Written only in Create. Since each edit is stored at once, this copy is what Revert has left to
// go back to.
uint32_t s_keysAtOpen[KEYS];
// The key captured last, or DLG_KEY_NONE. UpdateState sets it for the page, and the capture box
// reads it to tell a current name from a late one.
uint32_t s_currKey = DLG_KEY_NONE;
// Allows one page at a time: the maps and the captured key are shared by the whole file, so a
// second page would overwrite the first one's.
uint32_t s_instance = 0;

FrameId Child(FrameId self, int32_t code) {
    return FrameGetChild(self, code);
}

// The list is the page inside the scroll view, not a direct child, so it has to be fetched through
// the view.
FrameId ActionList(FrameId self) {
    return CtlViewGetPage(Child(self, DLG_KEY_CHILD_ACTIONS));
}

// The item codes of the list are the action numbers themselves. Something must be selected, which
// is why Create sets a selection before it calls anything that ends up here.
uint32_t SelectedAction(FrameId self) {
    int32_t action = 0;
    const bool selected = CtlFrameListGetSelection(ActionList(self), &action);
    ASSERTMSG(selected, "actionSelected");
    return static_cast<uint32_t>(action);
}

// Both maps must have KEYS entries. The size is taken from the s_keys array because sizeof on the
// parameters would only give the size of a pointer.
bool SameMap(const uint32_t* a, const uint32_t* b) {
    return std::memcmp(a, b, sizeof(s_keys)) == 0;
}

void Store() {
    UiGetOps()->prefSetKeys(KEYS, s_keys);
}

FrameId CreateLabel(FrameId self, int32_t code, uint32_t text) {
    const FrameId label = DlgOptCreateLabel(self, code, 0, text, nullptr);
    FrameSendMsg(label, CTL_TEXT_MSG_SET_COLOR, const_cast<uint32_t*>(&LABEL_COLOR), nullptr);
    return label;
}

FrameId CreateButton(FrameId self, int32_t code, uint32_t styles, uint32_t text) {
    return FrameCreate(self, styles, code, UiCtlBtnProc, const_cast<char16_t*>(TextEncodeId(text)), nullptr);
}

// The row's param carries the key number, which Remove reads back to know what to free; the text
// is for display only.
void AddKeyRow(FrameId self, uint32_t key) {
    CtlListItem item{};
    item.fieldMask = CtlListItem::FIELD_TEXT | CtlListItem::FIELD_PARAM;
    item.param = key;
    item.text = ConstKeyGetName(key);
    FrameSendMsg(Child(self, DLG_KEY_CHILD_KEYS), CTL_LIST_MSG_INSERT_ROW, &item, nullptr);
}

// The keys that perform the selected action, ascending; nothing to remove until one is picked.
void FillKeyList(FrameId self) {
    // Emptying the list drops the selected row, so Remove goes off first and comes back with the
    // next selection notification.
    FrameEnable(Child(self, DLG_KEY_CHILD_REMOVE), 0);
    FrameSendMsg(Child(self, DLG_KEY_CHILD_KEYS), CTL_LIST_MSG_CLEAR, nullptr, nullptr);
    const uint32_t action = SelectedAction(self);
    for (uint32_t key = 0; key < KEYS; ++key)
        if (s_keys[key] == action)
            AddKeyRow(self, key);
}

// Remembers the captured key and brings the buttons and the status text in line with it. Callers
// pass checkButtons as true when the map has changed; a new key or another action alone cannot
// alter how the map compares with the defaults or the opening copy.
void UpdateState(FrameId self, uint32_t key, bool checkButtons) {
    s_currKey = key;
    if (checkButtons) {
        FrameEnable(Child(self, DLG_KEY_CHILD_DEFAULTS), !SameMap(s_keys, ConstKeyGetDefaultMap()));
        FrameEnable(Child(self, DLG_KEY_CHILD_REVERT), !SameMap(s_keys, s_keysAtOpen));
    }
    const uint32_t action = SelectedAction(self);
    // A key that already performs the selected action cannot be assigned again, which also keeps
    // Assign from adding a second row for it.
    const bool assignable = key < DLG_KEY_NOTHING && s_keys[key] != action;
    FrameEnable(Child(self, DLG_KEY_CHILD_ASSIGN), assignable);
    const FrameId status = Child(self, DLG_KEY_CHILD_STATUS);
    if (key == DLG_KEY_NONE || key >= KEYS) {
        CtlTextSetText(status, u"");
        return;
    }
    // Shows what the key does now: the free text if it maps to itself, otherwise its action's
    // name. Both are coded text and are placed inside the status sentence as a parameter.
    const char16_t* now = s_keys[key] == key ? TextEncodeId(TEXT_STATUS_FREE) : ConstKeyGetName(s_keys[key]);
    CtlTextSetCodedText(status, TextEncode(TEXT_STATUS, TEXT_PARAM_CODED1, now, TEXT_PARAM_END));
}

void ShowAction(FrameId self) {
    CtlTextSetCodedText(Child(self, DLG_KEY_CHILD_DESCRIPTION), ConstKeyGetDescription(SelectedAction(self)));
    FillKeyList(self);
}

// Builds the page. The order matters near the end: the Revert button is the last child made, the
// selection follows it, and only then can ShowAction and UpdateState ask for the selected action.
void Create(FrameId self) {
    ASSERTMSG(!s_instance++, "!s_instance++");
    std::copy(UiGetOps()->prefKeys(), UiGetOps()->prefKeys() + KEYS, s_keys);
    std::copy(s_keys, s_keys + KEYS, s_keysAtOpen);
    s_currKey = DLG_KEY_NONE;
    DlgOptCreateLabel(self, DLG_KEY_CHILD_HEADER, 0, TEXT_HEADER, nullptr, true);
    CreateLabel(self, CHILD_ACTIONS_LABEL, TEXT_ACTIONS);
    static const CtlViewPageDesc kList{0, CtlFrameListSelectProc, nullptr};
    const FrameId view = FrameCreate(self, VIEW_STYLES, DLG_KEY_CHILD_ACTIONS, UiCtlViewProc,
                                     const_cast<CtlViewPageDesc*>(&kList), nullptr);
    const FrameId list = CtlViewGetPage(view);
    // Set before any item is added. Names are decoded on their own time, so OnNotify sorts each
    // item again when its name arrives.
    FrameSendMsg(list, CTL_FRAMELIST_MSG_SET_SORT_HANDLER, reinterpret_cast<void*>(&CtlTextSelectableCompare), nullptr);
    for (uint32_t action = CONST_KEY_FIRST; action < CONST_KEY_TERM; ++action)
        CtlFrameListAddItem(list, ACTION_ITEM_STYLES, static_cast<int32_t>(action), CtlTextSelectableProc,
                            const_cast<char16_t*>(ConstKeyGetName(action)));
    FrameCreate(self, INFO_STYLES, DLG_KEY_CHILD_DESCRIPTION, CtlTextProc, nullptr, nullptr);
    CreateLabel(self, CHILD_KEYS_LABEL, TEXT_KEYS);
    FrameCreate(self, 0, DLG_KEY_CHILD_KEYS, UiCtlListProc, nullptr, nullptr);
    CreateLabel(self, CHILD_CAPTURE_LABEL, TEXT_CAPTURE);
    const FrameId status = FrameCreate(self, INFO_STYLES, DLG_KEY_CHILD_STATUS, CtlTextProc, nullptr, nullptr);
    FrameSendMsg(status, CTL_TEXT_MSG_SET_COLOR, const_cast<uint32_t*>(&LABEL_COLOR), nullptr);
    FrameCreate(self, 0, DLG_KEY_CHILD_CAPTURE, DlgKeyCaptureProc, nullptr, nullptr);
    CreateButton(self, DLG_KEY_CHILD_ASSIGN, ASSIGN_STYLES, TEXT_ASSIGN);
    CreateButton(self, DLG_KEY_CHILD_REMOVE, REMOVE_STYLES, TEXT_REMOVE);
    CreateButton(self, DLG_KEY_CHILD_DEFAULTS, RESET_STYLES, TEXT_DEFAULTS);
    // The working map still equals the opening copy, so there is nothing to revert yet.
    FrameEnable(CreateButton(self, DLG_KEY_CHILD_REVERT, RESET_STYLES, TEXT_REVERT), 0);
    FrameSendMsg(list, CTL_FRAMELIST_MSG_SET_SELECTION, reinterpret_cast<void*>(uintptr_t{CONST_KEY_FIRST}), nullptr);
    ShowAction(self);
    UpdateState(self, DLG_KEY_NONE, true);
}

// Gives the captured key to the selected action. Writing the one entry also takes the key away
// from the action it had before.
void Assign(FrameId self) {
    ASSERTMSG(s_currKey < std::size(s_keys), "s_currKey < arrsize(s_keys)");
    s_keys[s_currKey] = SelectedAction(self);
    // The row needs s_currKey, so it is added before UpdateState resets it below.
    AddKeyRow(self, s_currKey);
    CtlEditSetText(Child(self, DLG_KEY_CHILD_CAPTURE), u"");
    // With no key current any more, a name for this key that is still being decoded will not match
    // and cannot refill the emptied box.
    UpdateState(self, DLG_KEY_NONE, true);
    Store();
}

// Frees the key in the selected row of the key list and takes the row away.
void Remove(FrameId self) {
    const FrameId keys = Child(self, DLG_KEY_CHILD_KEYS);
    CtlListItem item{};
    item.fieldMask = CtlListItem::FIELD_PARAM;
    // The request goes out with a null index and must come back with a real one, which is also the
    // row removed below. The Remove button is enabled only while a row is selected.
    item.index = CTL_LIST_INDEX_NULL;
    FrameSendMsg(keys, CTL_LIST_MSG_GET_FIELD, &item, nullptr);
    ASSERTMSG(item.index != CTL_LIST_INDEX_NULL, "item.index != CTL_LIST_INDEX_NULL");
    ASSERTMSG(item.param < std::size(s_keys), "(unsigned)item.param < arrsize(s_keys)");
    // Mapping the key to itself marks it free: removing key 40 writes 40 into s_keys[40].
    s_keys[item.param] = static_cast<uint32_t>(item.param);
    FrameSendMsg(keys, CTL_LIST_MSG_REMOVE_ROW, reinterpret_cast<void*>(uintptr_t{item.index}), nullptr);
    // The captured key stays, but it may be the one just freed, in which case its status and the
    // Assign button change.
    UpdateState(self, s_currKey, true);
    Store();
}

// Replaces the whole map, with the defaults or with the opening copy. The key list is filled again
// because any key may have gained or lost the selected action.
void Reset(FrameId self, const uint32_t* map) {
    std::copy(map, map + KEYS, s_keys);
    FillKeyList(self);
    UpdateState(self, s_currKey, true);
    Store();
}

// Routes the children's notifications. The word is read once up front and means something
// different per child: a row index from the key list, a key from the capture box.
void OnNotify(FrameId self, const FrameNotifyMsg& notify) {
    const uint32_t word = DlgOptNotifyWord(notify);
    switch (notify.childCode) {
        case DLG_KEY_CHILD_ACTIONS:
            // Revert is the last child created, so its presence shows that the page is complete. A
            // selection reported before that would reach for controls that do not exist yet.
            if (notify.notifyId == CTL_FRAMELIST_NOTIFY_SELECTED && Child(self, DLG_KEY_CHILD_REVERT)) {
                ShowAction(self);
                UpdateState(self, s_currKey, false);
            } else if (notify.notifyId == CTL_FRAMELIST_NOTIFY_ITEM) {
                // An action's name arrived: it takes its place in the sorted list.
                const auto& item = *static_cast<const CtlFrameListItemNotify*>(notify.data);
                if (item.notifyId == CTL_TEXTSEL_NOTIFY_DECODED)
                    FrameSendMsg(ActionList(self), CTL_FRAMELIST_MSG_SORT_ITEM,
                                 reinterpret_cast<void*>(static_cast<intptr_t>(item.code)), nullptr);
            }
            break;
        case DLG_KEY_CHILD_KEYS:
            // The word is the selected row, or the null index once nothing is selected, and Remove
            // follows it.
            if (notify.notifyId == CTL_LIST_NOTIFY_SELECTION)
                FrameEnable(Child(self, DLG_KEY_CHILD_REMOVE), word != CTL_LIST_INDEX_NULL);
            break;
        case DLG_KEY_CHILD_CAPTURE:
            if (notify.notifyId == DLG_KEY_NOTIFY_CAPTURED)
                UpdateState(self, word, false);
            break;
        default:
            if (notify.notifyId != CTL_BTN_NOTIFY_CLICKED)
                break;
            if (notify.childCode == DLG_KEY_CHILD_ASSIGN)
                Assign(self);
            else if (notify.childCode == DLG_KEY_CHILD_REMOVE)
                Remove(self);
            else if (notify.childCode == DLG_KEY_CHILD_DEFAULTS)
                Reset(self, ConstKeyGetDefaultMap());
            else if (notify.childCode == DLG_KEY_CHILD_REVERT)
                Reset(self, s_keysAtOpen);
            break;
    }
}

// Places a child in the margins; height 0 takes its measured height.
void Place(FrameId self, int32_t code, uint32_t flags, FrameRect* margins, float width = 0, float height = 0) {
    const FrameId child = Child(self, code);
    if (!child)
        return;
    FrameMarginsParams params{};
    if (width > 0) {
        params.inputMask |= FrameMarginsParams::INPUT_FIXED_WIDTH;
        params.width = width;
    }
    if (height > 0) {
        params.inputMask |= FrameMarginsParams::INPUT_FIXED_HEIGHT;
        params.height = height;
    }
    FramePlaceInMargins(child, flags, margins, &params);
}

// Two columns under the header: the actions and the description on the left; on the right
// the keys, the capture box, the status and the buttons from the bottom up.
void Layout(FrameId self, const FrameLayoutMsg& layout) {
    const float line = FrameGetFontHeight(self);
    FrameRect page{0, 0, layout.width, layout.height};
    Place(self, DLG_KEY_CHILD_HEADER, 0x130, &page);
    FrameMarginsShrink(line, FRAME_MARGINS_TOP, &page);
    float rightWidth = RIGHT_COLUMN_MIN;
    // The right column is as wide as the widest of these three texts, but at least 162: preferred
    // widths of 120, 200 and 150 give 200.
    for (int32_t label : {CHILD_KEYS_LABEL, int32_t{DLG_KEY_CHILD_STATUS}, CHILD_CAPTURE_LABEL}) {
        Coord2f size{};
        if (const FrameId frame = Child(self, label))
            FrameGetPreferredSize(&size, frame);
        rightWidth = std::max(rightWidth, size.x);
    }
    // On a page 600 wide with a right column of 200, this starts at 400. If the page is narrower
    // than the column, it starts at the page's left edge instead.
    FrameRect right{std::max(page.x0, page.x1 - rightWidth), page.y0, page.x1, page.y1};
    Place(self, CHILD_KEYS_LABEL, 0x130, &right);
    // Placed upwards from the bottom edge, so Revert ends up lowest, with Defaults, Remove and
    // Assign above it in turn.
    Place(self, DLG_KEY_CHILD_REVERT, 0x103, &right, BUTTON_WIDTH);
    Place(self, DLG_KEY_CHILD_DEFAULTS, 0x103, &right, BUTTON_WIDTH);
    FrameMarginsShrink(line / 2, FRAME_MARGINS_BOTTOM, &right);
    Place(self, DLG_KEY_CHILD_REMOVE, 0x103, &right, BUTTON_WIDTH);
    Place(self, DLG_KEY_CHILD_ASSIGN, 0x103, &right, BUTTON_WIDTH);
    FrameMarginsShrink(line / 2, FRAME_MARGINS_BOTTOM, &right);
    Place(self, DLG_KEY_CHILD_STATUS, 0x121, &right, 0, 2.5f * line);
    FrameMarginsShrink(line / 2, FRAME_MARGINS_BOTTOM, &right);
    Place(self, DLG_KEY_CHILD_CAPTURE, 0x121, &right);
    Place(self, CHILD_CAPTURE_LABEL, 0x121, &right);
    FrameMarginsShrink(line / 2, FRAME_MARGINS_BOTTOM, &right);
    // Comes last in the column and gets whatever height the others have left.
    Place(self, DLG_KEY_CHILD_KEYS, 0x60, &right);
    // Ends one text line short of the right column: with a line of 16 and the right column at 400,
    // the left one ends at 384. The outer maximum keeps the width from going negative on a narrow
    // page.
    FrameRect left{page.x0, page.y0, std::max(page.x0, std::max(page.x0, page.x1 - rightWidth) - line), page.y1};
    Place(self, CHILD_ACTIONS_LABEL, 0x130, &left);
    Place(self, DLG_KEY_CHILD_DESCRIPTION, 0x121, &left, 0, 4.5f * line);
    FrameMarginsShrink(line, FRAME_MARGINS_BOTTOM, &left);
    Place(self, DLG_KEY_CHILD_ACTIONS, 0x60, &left);
}

// What a key press in the capture box does.
enum class KeyUse { BASE, CAPTURE, CLEAR };
// Decides by key and by whether the box already shows a name. Escape, Enter and Tab are captured
// by an empty box, so they can be assigned too, but keep their usual effect once a key is shown.
// Pressing Escape twice therefore captures it and then passes the second press on.
KeyUse Classify(uint32_t key, bool showsKey) {
    if (key >= DLG_KEY_NOTHING)
        return KeyUse::BASE;
    if (key == KEY_ESCAPE || key == KEY_ENTER || key == KEY_TAB)
        return showsKey ? KeyUse::BASE : KeyUse::CAPTURE;
    // Backspace empties a box that shows a key; in an empty box it is captured like any other key.
    if (key == KEY_BACKSPACE)
        return showsKey ? KeyUse::CLEAR : KeyUse::CAPTURE;
    return KeyUse::CAPTURE;
}

// Claims Escape and F1 to F12 while the box has the focus and gives them back when it loses it.
// Both directions run through the same calls with the same flags, so what was registered is what
// gets released.
void CaptureHotkeys(FrameId self, bool focused) {
    const auto registration = focused ? FrameRegisterHotkey : FrameUnregisterHotkey;
    registration(self, KEY_ESCAPE, HOTKEY_ESCAPE_FLAGS);
    for (uint32_t key = KEY_F1; key <= KEY_F12; ++key)
        registration(self, key, HOTKEY_FUNCTION_FLAGS);
}

}  // namespace

uintptr_t DlgKeyProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: Create(self); break;
        case FRAME_MSG_DESTROY: ASSERTMSG(!--s_instance, "!--s_instance"); break;
        case FRAME_MSG_CHILD_NOTIFY: OnNotify(self, *static_cast<const FrameNotifyMsg*>(data)); break;
        case FRAME_MSG_LAYOUT: Layout(self, *static_cast<const FrameLayoutMsg*>(data)); break;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t DlgKeyCaptureProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: UiCtlSetBase(data, UiCtlEditProc); return 0;
        // Typed characters are swallowed, so the box's text comes only from CtlEditSetText and a
        // letter key does not also insert its letter.
        case FRAME_MSG_CHAR: return 0;
        case FRAME_MSG_KEY_DOWN: {
            const uint32_t key = static_cast<const FrameKeyMsg*>(data)->key;
            switch (Classify(key, CtlEditGetTextLength(self) != 0)) {
                case KeyUse::BASE: break;
                case KeyUse::CLEAR:
                    CtlEditSetText(self, u"");
                    // The page forgets the key as well, which turns Assign off and drops a name
                    // still on its way.
                    FrameNotifyParent(self, DLG_KEY_NOTIFY_CAPTURED, reinterpret_cast<void*>(uintptr_t{DLG_KEY_NONE}),
                                      nullptr);
                    return 0;
                case KeyUse::CAPTURE:
                    // The page learns the key first: a name that decodes at once is then its own.
                    FrameNotifyParent(self, DLG_KEY_NOTIFY_CAPTURED, reinterpret_cast<void*>(uintptr_t{key}), nullptr);
                    // The key is passed along as the request's identifier and returns in the
                    // decoded message, where it is compared with s_currKey.
                    FrameDecodeText(self, ConstKeyGetName(key), key);
                    return 0;
            }
            break;
        }
        case FRAME_MSG_TEXT_DECODED: {
            const auto& decoded = *static_cast<const FrameTextDecodedMsg*>(data);
            // Only the key captured last; an earlier name that arrives late is dropped.
            if (decoded.key >= KEYS)
                break;
            if (decoded.key == s_currKey)
                CtlEditSetText(self, decoded.text ? decoded.text : u"");
            return 0;
        }
        // The data is 1 when the focus arrives; any other value releases the hotkeys. The edit box
        // still gets the message afterwards.
        case FRAME_MSG_FOCUS: CaptureHotkeys(self, reinterpret_cast<uintptr_t>(data) == 1); break;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// Gives DLG_KEY_NONE after an assignment or a cleared box. The value is not reset when the page
// closes, only when the next one is created.
uint32_t DlgKeyGetCapturedKey() {
    return s_currKey;
}
