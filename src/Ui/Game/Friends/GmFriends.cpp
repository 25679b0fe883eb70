/*
 * Runs the friends window as nested frames: the window shows either a list or a sign-in panel, the
 * list holds a status item and five groups, and a group holds add boxes, entries and at times a
 * rename dialog. Input climbs by notifications: entries report actions to their group, and groups
 * report typed names to the list. Changes come back as friend broadcasts, which the list turns
 * into messages to its groups. Groups, entries and rename dialogs keep a record made on create and
 * deleted on destroy, while the mask of expanded groups is shared by the whole file.
 */
#include "Ui/Game/Friends/GmFriends.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Const/ConstApi.h"
#include "Const/Tool/ConstTables.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Chat/CtContext.h"
#include "Mission/Chat/CtFilter.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Friend/FriendApi.h"
#include "Net/Cli/GcApi.h"
#include "Net/GameLib/GmChatText.h"
#include "Net/GameLib/GmName.h"
#include "Pref/PrApi.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlEditBox.h"
#include "Ui/Controls/UiCtlGroupHeader.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/GmCharAction.h"
#include "Ui/Services/UiMapPicture.h"

namespace {

constexpr uint32_t PANEL_STYLES = 0x80, VIEW_STYLES = 0x20080, EDIT_STYLES = 0x92e000;
constexpr uint32_t NAME_STYLES_ACTION = 0xa0000, NAME_STYLES = 0xa0002, NAME_FONT_STYLE = 16;
constexpr uint32_t RENAME_STYLES = 0x30, OK_STYLES = 0x444000, CANCEL_STYLES = 0x442000, RENAME_EDIT_STYLES = 0x220000;
constexpr uint32_t TEXT_ADD_FRIEND_HINT = 497, TEXT_ADD_IGNORED_HINT = 498, TEXT_NAME_PAIR = 489, TEXT_NAME = 8;
constexpr uint32_t TEXT_IN_MAP = 2067, TEXT_STATUS_AWAY = 496, TEXT_STATUS_BUSY = 495, TEXT_STATUS_LABEL = 490;
constexpr uint32_t TEXT_RENAME = 445, TEXT_CANCEL = 444, TEXT_CURRENT_NAME = 87531, TEXT_NEW_NAME = 87532;
constexpr uint32_t TEXT_NAME_TOO_LONG = 715, TEXT_NAME_INVALID = 1275;
constexpr uint32_t COLOR_ONLINE = 0xffffeab8, COLOR_OFFLINE = 0xffa0a0a0, COLOR_OTHER = 0xfff0f0f0;
constexpr uint32_t COLOR_HOVER = 0xfffff5df, COLOR_NOTE = 0xfffc423b;
constexpr uint32_t MAP_NAME_WORD = 29;
// An entry answers its account name (result: const char16_t*) for the group's sort.
constexpr uint32_t ENTRY_MSG_GET_NAME = 84;
constexpr float STATUS_HEIGHT = 52, RENAME_WIDTH = 250, RENAME_LABEL_WIDTH = 110, ROW_HEIGHT = 24, GAP = 4;

// Group flags: bit 0 the double click acts, 0x3f the offered actions, 0x40 the add-friend
// box, 0x80 the add-ignored box.
constexpr uint32_t GROUP_FLAG_DOUBLE_CLICK = 0x1, GROUP_FLAG_ADD_FRIEND = 0x40, GROUP_FLAG_ADD_IGNORED = 0x80;
// The category is the one a name typed into the group's add box receives. The array is indexed by
// what GmFriendsGroupOf returns, so the order of the two must match.
struct GroupDef {
    uint32_t nameText, flags, category;
};
// Groups 0 and 1 share a category and are told apart by status. As an example of the flags, 0x6d
// is 0x40 + 0x2d: an add-friend box, plus actions with bit 0 set. 0xb2 is 0x80 + 0x32: an
// add-ignored box and no double click.
constexpr GroupDef kGroups[GM_FRIENDS_GROUPS] = {
    {486, 0x6d, FRIEND_CATEGORY_FRIEND}, {487, 0x2c, FRIEND_CATEGORY_FRIEND}, {488, 0xb2, FRIEND_CATEGORY_IGNORED},
    {59771, 0x0b, FRIEND_CATEGORY_KNOWN}, {59772, 0x0b, FRIEND_CATEGORY_TRADE},
};
// The status list's rows from the top: their texts and statuses.
constexpr uint32_t kStatusRowText[FRIEND_STATUSES] = {494, 491, 492, 493};
// This table and kStatusRow are inverses and must be changed together: row 1 holds status 3, and
// kStatusRow[3] is 1.
constexpr uint32_t kRowStatus[FRIEND_STATUSES] = {1, 3, 2, 0};
constexpr uint32_t kStatusRow[FRIEND_STATUSES] = {3, 0, 2, 1};

uint32_t s_instanceCount = 0;
// Bit n is set while group n is expanded. It lives outside the frames, so it survives closing the
// window.
uint32_t s_expanded = GM_FRIENDS_EXPANDED_ALL;

// The header's param points at the frame's own slot, which holds the record between create and
// destroy. Outside that span the slot has no record to use.
template <typename T>
T* Rec(const FrameMsgHdr* hdr) {
    return static_cast<T*>(*hdr->param);
}
// Reads back a small number that was sent in the pointer-sized message data.
uintptr_t WordOf(const void* data) {
    return reinterpret_cast<uintptr_t>(data);
}

// ---- Entry -------------------------------------------------------------------------

struct Entry {
    // Also the item code of this entry in its group's list.
    uint32_t friendId = 0;
    // May equal GM_FRIENDS_GROUPS, meaning no group, so it must be compared before it indexes
    // kGroups.
    uint32_t group = 0;
    // Kept so that the name gets its colour back when the mouse leaves.
    uint32_t color = COLOR_OTHER;
    // A copy owned by the entry, because the sort is answered with a pointer to it.
    char16_t friendName[FRIEND_NAME_CHARS] = {};
};

// Group 0 and group 1 have colours of their own; the remaining groups share one.
uint32_t GroupColor(uint32_t group) {
    return group == 0 ? COLOR_ONLINE : group == 1 ? COLOR_OFFLINE : COLOR_OTHER;
}

void SetColor(FrameId text, uint32_t color) {
    FrameSendMsg(text, CTL_TEXT_MSG_SET_COLOR, &color, nullptr);
}

// Returns a pointer into the text scratch buffer, so the caller hands it on at once instead of
// keeping it.
const char16_t* EntryName(const FriendEntry& f, uint32_t group) {
    // Groups 1 and 2 show the friend name alone, without a character or a map.
    const bool plain = group == 1 || group == 2;
    CTextWords* words = TextGetScratchBuffer();
    // The pair is used only when it tells something new: "Ann" with character "Bea" shows both,
    // while "Ann" with character "Ann" or with none shows one name.
    if (!plain && f.characterName[0] && StrCmp(f.characterName, f.friendName, FRIEND_NAME_CHARS) != 0)
        TextEncodeInto(words, TEXT_NAME_PAIR, TEXT_PARAM_LIT1, f.friendName, TEXT_PARAM_LIT2, f.characterName,
                       TEXT_PARAM_END);
    else
        TextEncodeInto(words, TEXT_NAME, TEXT_PARAM_LIT1, f.friendName, TEXT_PARAM_END);
    // The map id comes from the server: one outside the table names no map.
    if (!plain && f.extra) {
        // An unknown map is logged and left out, and the name encoded so far is still shown.
        if (const ConstMissionRec* map = ConstMissionTryGetClientData(f.extra))
            TextAppendInto(words, TEXT_IN_MAP, TEXT_PARAM_LIT1, u"", TEXT_PARAM_CODED2,
                           TextEncodeId(map->word[MAP_NAME_WORD]), TEXT_PARAM_END);
        else
            LogMsgAnsi(LOG_TYPE_ERROR, "GmFriends: map %u of a friend is outside the table", f.extra);
    }
    return words->Ptr();
}

void EntryCreate(FrameId self, Entry* rec, const FriendEntry& f) {
    rec->friendId = f.friendId;
    // The same function chose the group frame in ListAddEntry, so the flags read below belong to
    // the group the entry sits in. The entry does not follow later changes; the list replaces it
    // instead.
    rec->group = GmFriendsGroupOf(f.category, f.status);
    rec->color = GroupColor(rec->group);
    StrCopy(rec->friendName, f.friendName, FRIEND_NAME_CHARS);
    // An entry without a group gets no actions and no double click rather than a read past the
    // table.
    const uint32_t flags = rec->group < GM_FRIENDS_GROUPS ? kGroups[rec->group].flags : 0;
    GmCharActionParam action{flags & CHAR_ACTION_MASK, f.friendName};
    FrameCreate(self, 0, GM_FRIENDS_ENTRY_CHILD_ACTION, GmCharActionProc, &action, nullptr);
    const FrameId name =
        FrameCreate(self, (flags & GROUP_FLAG_DOUBLE_CLICK) ? NAME_STYLES_ACTION : NAME_STYLES,
                    GM_FRIENDS_ENTRY_CHILD_NAME, CtlTextProc, const_cast<char16_t*>(EntryName(f, rec->group)), nullptr);
    SetColor(name, rec->color);
    CtlSendMsgArg(name, CTL_TEXT_MSG_SET_FONT_STYLE, NAME_FONT_STYLE);
    // Other statuses make no note frame, and EntryLayout then gives its room to the name.
    if (f.status == 2 || f.status == 3) {
        const FrameId note =
            FrameCreate(self, 0, GM_FRIENDS_ENTRY_CHILD_STATUS, CtlTextProc,
                        const_cast<char16_t*>(TextEncodeId(f.status == 2 ? TEXT_STATUS_AWAY : TEXT_STATUS_BUSY)),
                        nullptr);
        SetColor(note, COLOR_OTHER);
    }
}

// The action button at the left at its measured width, the status note at the right, the
// name between them.
void EntryLayout(FrameId self, float width, float height) {
    const FrameId button = FrameGetChild(self, GM_FRIENDS_ENTRY_CHILD_ACTION);
    const FrameId name = FrameGetChild(self, GM_FRIENDS_ENTRY_CHILD_NAME);
    ASSERTMSG(button, "actionButton");
    ASSERTMSG(name, "nameText");
    Coord2f size{};
    FrameMeasure(&size, button, Coord2f{width, height});
    // The button's area is at least as wide as the row is high: in a row of 24 a button measuring
    // 18 still gets 24.
    const float left = std::max(size.x, height);
    FrameSetRect(button, Coord2f{0, 0}, Coord2f{left, height});
    float right = width;
    if (const FrameId note = FrameGetChild(self, GM_FRIENDS_ENTRY_CHILD_STATUS)) {
        Coord2f noteSize{};
        FrameMeasure(&noteSize, note, Coord2f{width, height});
        // The note may not run into the button. In a row of 200 with left 24, a note of 50 starts
        // at 150; a note of 190 would start at 10 and is held at 24.
        right = std::max(left, width - noteSize.x);
        FrameSetRect(note, Coord2f{right, 0}, Coord2f{width - right, height});
    }
    // Continuing with a note at 150, the name starts at 28 and is 150 - 24 - 4 = 122 wide. The
    // lower bound of zero catches rows too narrow for a name.
    FrameSetRect(name, Coord2f{left + GAP, 0}, Coord2f{std::max(0.0f, right - left - GAP), height});
}

// ---- Group -------------------------------------------------------------------------

struct Group {
    // Fixed at creation; it indexes kGroups and picks the group's bit in s_expanded.
    uint32_t index = 0;
};

FrameId Child(FrameId frame, int32_t code) {
    return FrameGetChild(frame, code);
}

// The sort handler of a group's list. It asks both entries for their friend names and compares
// them without regard to case, so the order ignores the character name shown beside them. Equal
// names give false, and an entry that does not answer sorts as an empty name.
bool EntryAfter(FrameId a, FrameId b) {
    const char16_t* nameA = nullptr;
    const char16_t* nameB = nullptr;
    FrameSendMsg(a, ENTRY_MSG_GET_NAME, nullptr, &nameA);
    FrameSendMsg(b, ENTRY_MSG_GET_NAME, nullptr, &nameB);
    return StrCmpI(nameA ? nameA : u"", nameB ? nameB : u"", FRIEND_NAME_CHARS) > 0;
}

// A group without add boxes gives false, as does one whose box is disabled.
bool AddBoxEnabled(FrameId group) {
    for (int32_t code : {GM_FRIENDS_GROUP_CHILD_ADD_FRIEND, GM_FRIENDS_GROUP_CHILD_ADD_IGNORED})
        if (const FrameId box = Child(group, code); box && FrameIsEnabled(box))
            return true;
    return false;
}

// Shown while it has entries or an enabled add box; the rows only while expanded.
void GroupUpdateShown(FrameId self, const Group& g) {
    // Starts as empty, so a list that gives no answer counts as having no entries.
    uintptr_t empty = 1;
    FrameSendMsg(Child(self, GM_FRIENDS_GROUP_CHILD_ENTRIES), CTL_FRAMELIST_MSG_IS_EMPTY, nullptr, &empty);
    // Groups 3 and 4 have no add box and so disappear with their last entry. Groups 0 and 2 stay
    // visible without entries as long as their box is enabled.
    FrameShow(self, !empty || AddBoxEnabled(self));
    // With a mask of 5 the rows of groups 0 and 2 are shown and the others hidden.
    const bool expanded = (s_expanded >> g.index) & 1;
    for (int32_t code :
         {GM_FRIENDS_GROUP_CHILD_ADD_FRIEND, GM_FRIENDS_GROUP_CHILD_ADD_IGNORED, GM_FRIENDS_GROUP_CHILD_ENTRIES})
        if (const FrameId row = Child(self, code))
            FrameShow(row, expanded);
    // Hidden rows take no height, so the group must be measured and laid out again.
    FrameInvalidateLayout(self);
}

void GroupCreate(FrameId self, Group* g) {
    const uint32_t flags = kGroups[g->index].flags;
    struct AddBox {
        int32_t code;
        uint32_t flag, hint;
    };
    // By the flags in kGroups a group gets at most one of the two boxes, group 0 the first and
    // group 2 the second. Other code therefore looks up both codes and skips the one that is
    // absent.
    for (const AddBox& b : {AddBox{GM_FRIENDS_GROUP_CHILD_ADD_FRIEND, GROUP_FLAG_ADD_FRIEND, TEXT_ADD_FRIEND_HINT},
                            AddBox{GM_FRIENDS_GROUP_CHILD_ADD_IGNORED, GROUP_FLAG_ADD_IGNORED, TEXT_ADD_IGNORED_HINT}}) {
        const auto [code, flag, hint] = b;
        if (!(flags & flag))
            continue;
        const FrameId box = FrameCreate(self, EDIT_STYLES, code, UiCtlEditProc, nullptr, nullptr);
        CtlEditSetHint(box, TextEncodeId(hint));
        // One less than the buffer in GroupOnAddBox, which leaves room for the terminating zero.
        CtlEditSetMaxChars(box, FRIEND_NAME_CHARS - 1);
    }
    const FrameId entries = FrameCreate(self, 0, GM_FRIENDS_GROUP_CHILD_ENTRIES, CtlFrameListProc, nullptr, nullptr);
    // Set while the list is still empty, so the entries added later come under this order.
    FrameSendMsg(entries, CTL_FRAMELIST_MSG_SET_SORT_HANDLER, reinterpret_cast<void*>(&EntryAfter), nullptr);
    const FrameId header = FrameCreate(self, 0, GM_FRIENDS_GROUP_CHILD_HEADER, UiCtlGroupHeaderProc,
                                       const_cast<char16_t*>(TextEncodeId(kGroups[g->index].nameText)), nullptr);
    // The header must start in the state the shared mask gives, as the rows below are shown by the
    // same bit.
    CtlSendMsgArg(header, UI_GROUP_HEADER_MSG_SET_OPEN, (s_expanded >> g->index) & 1);
    // Called last because it looks at the add box and the entry list made above.
    GroupUpdateShown(self, *g);
}

// The header on top, then the add boxes and the entries.
constexpr int32_t kGroupRows[] = {GM_FRIENDS_GROUP_CHILD_HEADER, GM_FRIENDS_GROUP_CHILD_ADD_FRIEND,
                                  GM_FRIENDS_GROUP_CHILD_ADD_IGNORED, GM_FRIENDS_GROUP_CHILD_ENTRIES};

// The height of 10000 stands for no limit. The entry list keeps its measured height, even zero;
// the other rows get at least ROW_HEIGHT, so a box measuring 20 takes 24.
float GroupRowHeight(FrameId row, float width) {
    Coord2f size{};
    FrameMeasure(&size, row, Coord2f{width, 10000});
    return FrameGetChildCode(row) == GM_FRIENDS_GROUP_CHILD_ENTRIES ? size.y : std::max(size.y, ROW_HEIGHT);
}

// Must visit the same rows with the same heights as GroupLayout, or the rows would not fill the
// group exactly.
float GroupMeasure(FrameId self, float width) {
    float height = 0;
    for (int32_t code : kGroupRows)
        if (const FrameId row = Child(self, code); row && FrameIsShown(row))
            height += GroupRowHeight(row, width);
    return height;
}

void GroupLayout(FrameId self, float width, float height) {
    // y grows upwards, so the rows are stacked from the height down to zero.
    float top = height;
    for (int32_t code : kGroupRows) {
        const FrameId row = Child(self, code);
        if (!row || !FrameIsShown(row))
            continue;
        const float h = GroupRowHeight(row, width);
        top -= h;
        FrameSetRect(row, Coord2f{0, top}, Coord2f{width, h});
    }
    // The rename dialog lies over the rows from the group's top left corner. It is measured
    // against the screen and not counted in GroupMeasure, so its lower edge, height - size.y, goes
    // negative when it is taller than the group.
    if (const FrameId rename = Child(self, GM_FRIENDS_GROUP_CHILD_RENAME)) {
        Coord2f size{};
        FrameMeasure(&size, rename, FrameGetScreenSize());
        FrameSetRect(rename, Coord2f{0, height - size.y}, size);
    }
}

void GroupOnAddBox(FrameId self, int32_t code, uint32_t notifyId) {
    const FrameId box = Child(self, code);
    switch (notifyId) {
        case CTL_EDIT_NOTIFY_ENTER: {
            char16_t name[FRIEND_NAME_CHARS] = {};
            CtlEditGetText(box, FRIEND_NAME_CHARS, name);
            GmNameCanonicalize(name);
            // Tested after canonicalizing, so input that comes to nothing sends nothing and leaves
            // the box usable.
            if (!name[0])
                return;
            // The name is a local array and ends with this call, so a receiver has to use it
            // during the notification.
            FrameNotifyParent(self, GM_FRIENDS_NOTIFY_ADD_NAME, name, nullptr);
            // Blocks a second request while the first is open. The box returns with a reset or
            // enable message from the list, which follows a friend broadcast.
            FrameEnable(box, 0);
            return;
        }
        case CTL_EDIT_NOTIFY_ESCAPE: CtlEditSetText(box, u""); return;
        case CTL_EDIT_NOTIFY_TAB:
            // Focus is dropped only if this box holds it, so it is not taken from another control.
            if (FrameHasFocus(box))
                FrameSetFocus(0);
            return;
        default: return;
    }
}

void GroupOnAction(FrameId self, const GmFriendsAction& a) {
    // Looked up again by id, as the entry holds no pointer to the friend. The result may be null,
    // and the cases that read it test for that.
    const FriendEntry* f = FriendGetById(a.friendId);
    switch (a.action) {
        case CHAR_ACTION_WHISPER:
            ASSERTMSG(f, "data");
            // Whispering addresses the character name, not the friend name that the entries are
            // sorted by.
            FrameBroadcast(UI_MSG_PLAYER_NAME_ACTION, const_cast<char16_t*>(f->characterName), nullptr);
            return;
        // Here and in the cases below the entry is not moved or removed directly. The list does
        // that when the matching friend broadcast arrives.
        case CHAR_ACTION_FRIEND: FriendSetCategory(a.friendId, FRIEND_CATEGORY_FRIEND); return;
        case CHAR_ACTION_REMOVE_FRIEND:
        case CHAR_ACTION_REMOVE_IGNORED: FriendRemove(a.friendId); return;
        case CHAR_ACTION_IGNORE: FriendSetCategory(a.friendId, FRIEND_CATEGORY_IGNORED); return;
        case CHAR_ACTION_RENAME:
            if (!f)
                return;
            // A group holds one rename dialog at a time, so choosing rename again replaces the
            // open one.
            if (const FrameId old = Child(self, GM_FRIENDS_GROUP_CHILD_RENAME))
                FrameDestroy(old);
            // The dialog copies the name and key it needs from the friend during creation.
            FrameCreate(self, RENAME_STYLES, GM_FRIENDS_GROUP_CHILD_RENAME, GmFriendsRenameProc, const_cast<FriendEntry*>(f),
                        nullptr);
            FrameInvalidateLayout(self);
            return;
        default: return;
    }
}

void GroupOnChildNotify(FrameId self, const Group& g, const FrameNotifyMsg& n) {
    switch (n.childCode) {
        case GM_FRIENDS_GROUP_CHILD_HEADER:
            if (n.notifyId == UI_GROUP_HEADER_NOTIFY_TOGGLED) {
                // Non-null data means the header was opened. Group 2 sets or clears bit 0x4 and
                // leaves the other groups' bits alone.
                if (n.data)
                    s_expanded |= 1u << g.index;
                else
                    s_expanded &= ~(1u << g.index);
                GroupUpdateShown(self, g);
            }
            return;
        case GM_FRIENDS_GROUP_CHILD_ADD_FRIEND:
        case GM_FRIENDS_GROUP_CHILD_ADD_IGNORED: GroupOnAddBox(self, n.childCode, n.notifyId); return;
        case GM_FRIENDS_GROUP_CHILD_ENTRIES:
            // An entry's notification arrives wrapped by the entry list, with the entry's own id
            // and data inside the item.
            if (n.notifyId == CTL_FRAMELIST_NOTIFY_ITEM) {
                const auto& item = *static_cast<const CtlFrameListItemNotify*>(n.data);
                if (item.notifyId == GM_FRIENDS_NOTIFY_ACTION && item.data)
                    GroupOnAction(self, *static_cast<const GmFriendsAction*>(item.data));
            }
            return;
        case GM_FRIENDS_GROUP_CHILD_RENAME:
            // The closing dialog leaves the layout, so the group is arranged anew.
            if (n.notifyId == FRAME_NOTIFY_DESTROYING)
                FrameInvalidateLayout(self);
            return;
        default: return;
    }
}

// Returns true when the message was handled here and must not reach the base. Cases that change
// what the group shows break out of the switch to GroupUpdateShown; those with nothing to refresh
// return directly.
bool GroupMessage(FrameId self, const Group& g, uint32_t msgId, void* data) {
    const FrameId entries = Child(self, GM_FRIENDS_GROUP_CHILD_ENTRIES);
    switch (msgId) {
        case GM_FRIENDS_GROUP_MSG_ADD: {
            const auto* f = static_cast<const FriendEntry*>(data);
            // The friend id is the item code, so a friend already in this list is not added twice.
            if (!f || CtlFrameListGetItemFrameId(entries, static_cast<int32_t>(f->friendId)))
                return true;
            CtlFrameListAddItem(entries, 0, static_cast<int32_t>(f->friendId), GmFriendsEntryProc, const_cast<FriendEntry*>(f));
            break;
        }
        case GM_FRIENDS_GROUP_MSG_ENABLE: {
            // The number sent arrives as a pointer, so zero reads as null and disables.
            const bool enable = data != nullptr;
            for (int32_t code : {GM_FRIENDS_GROUP_CHILD_ADD_FRIEND, GM_FRIENDS_GROUP_CHILD_ADD_IGNORED})
                if (const FrameId box = Child(self, code))
                    FrameEnable(box, enable);
            break;
        }
        case GM_FRIENDS_GROUP_MSG_REMOVE: {
            const auto code = static_cast<int32_t>(WordOf(data));
            // A group without this friend does nothing. ListRemoveEntry relies on that, as it asks
            // all the groups.
            if (!CtlFrameListGetItemFrameId(entries, code))
                return true;
            FrameSendMsg(entries, CTL_FRAMELIST_MSG_REMOVE_ITEM, data, nullptr);
            break;
        }
        case GM_FRIENDS_GROUP_MSG_RESET:
            for (int32_t code : {GM_FRIENDS_GROUP_CHILD_ADD_FRIEND, GM_FRIENDS_GROUP_CHILD_ADD_IGNORED}) {
                const FrameId box = Child(self, code);
                if (!box)
                    continue;
                FrameEnable(box, 1);
                // Non-zero data empties the box after a success. Zero keeps the typed name, so it
                // can be corrected after an error.
                if (data) {
                    CtlEditSetText(box, u"");
                    if (FrameHasFocus(box))
                        FrameSetFocus(0);
                }
            }
            // No refresh here: ListResetAddBoxes follows with the enable message to groups 0 and
            // 2, the two with add boxes, and that one calls GroupUpdateShown.
            return true;
        default: return false;
    }
    GroupUpdateShown(self, g);
    return true;
}

// ---- List --------------------------------------------------------------------------

FrameId Page(FrameId list) {
    // The items sit in the view's page, not in the list frame, so lookups by item code must start
    // from the page.
    const FrameId view = Child(list, GM_FRIENDS_LIST_CHILD_VIEW);
    ASSERTMSG(view, "containerFrame");
    return CtlViewGetPage(view);
}

FrameId GroupFrame(FrameId list, uint32_t group) {
    const FrameId frame =
        CtlFrameListGetItemFrameId(Page(list), GM_FRIENDS_ITEM_GROUP_FIRST + static_cast<int32_t>(group));
    // The groups are created once in ListCreate and remain, so a missing one means a call made too
    // early or a wrong number.
    ASSERTMSG(frame, "groupFrame");
    return frame;
}

void ListAddEntry(FrameId list, const FriendEntry& f) {
    const uint32_t group = GmFriendsGroupOf(f.category, f.status);
    // A category without a group yields GM_FRIENDS_GROUPS, and that friend is not shown.
    if (group < GM_FRIENDS_GROUPS)
        FrameSendMsg(GroupFrame(list, group), GM_FRIENDS_GROUP_MSG_ADD, const_cast<FriendEntry*>(&f), nullptr);
}

void ListRemoveEntry(FrameId list, uint32_t friendId) {
    // A change notice carries the friend's new state, not the group it was in before, so all
    // groups are asked.
    for (uint32_t group = 0; group < GM_FRIENDS_GROUPS; ++group)
        FrameSendMsg(GroupFrame(list, group), GM_FRIENDS_GROUP_MSG_REMOVE, FrameWord(friendId), nullptr);
}

void ListUpdateAddBoxes(FrameId list) {
    // The category count covers groups 0 and 1 together, as both hold friends. At the limit the
    // box is disabled, and one below it is still enabled.
    FrameSendMsg(GroupFrame(list, 0), GM_FRIENDS_GROUP_MSG_ENABLE,
                 FrameWord(FriendCategoryCount(FRIEND_CATEGORY_FRIEND) < GM_FRIENDS_MAX_FRIENDS), nullptr);
    FrameSendMsg(GroupFrame(list, 2), GM_FRIENDS_GROUP_MSG_ENABLE,
                 FrameWord(FriendCategoryCount(FRIEND_CATEGORY_IGNORED) < GM_FRIENDS_MAX_IGNORED), nullptr);
}

void ListResetAddBoxes(FrameId list, bool clear) {
    // The reset enables every box, even one at its limit. The limits are therefore applied after
    // it and not before.
    for (uint32_t group = 0; group < GM_FRIENDS_GROUPS; ++group)
        FrameSendMsg(GroupFrame(list, group), GM_FRIENDS_GROUP_MSG_RESET, FrameWord(clear), nullptr);
    ListUpdateAddBoxes(list);
}

void ListCreate(FrameId self) {
    const CtlViewPageDesc page{0, CtlFrameListProc, nullptr};
    const FrameId view = FrameCreate(self, VIEW_STYLES, GM_FRIENDS_LIST_CHILD_VIEW, UiCtlViewProc,
                                     const_cast<CtlViewPageDesc*>(&page), nullptr);
    const FrameId items = CtlViewGetPage(view);
    // The order of adding puts the status item ahead of the groups.
    CtlFrameListAddItem(items, 0, GM_FRIENDS_ITEM_STATUS, GmFriendsStatusProc, nullptr);
    // The five groups must exist before the first friend is added, because GroupFrame asserts on a
    // missing one. The group number travels as the create parameter.
    for (uint32_t group = 0; group < GM_FRIENDS_GROUPS; ++group)
        CtlFrameListAddItem(items, 0, GM_FRIENDS_ITEM_GROUP_FIRST + static_cast<int32_t>(group), GmFriendsGroupProc,
                            FrameWord(group));
    uint32_t index = 0;
    // FriendIterate advances index itself and ends the loop with null.
    while (const FriendEntry* f = FriendIterate(&index))
        ListAddEntry(self, *f);
    // Needs the finished groups, and also refreshes the visibility of groups 0 and 2.
    ListUpdateAddBoxes(self);
    for (uint32_t id : {static_cast<uint32_t>(FRAME_MSG_EVENT_MESSAGE), static_cast<uint32_t>(UI_MSG_FRIEND_ADDED),
                        static_cast<uint32_t>(UI_MSG_FRIEND_ERROR), static_cast<uint32_t>(UI_MSG_FRIEND_REMOVED),
                        static_cast<uint32_t>(UI_MSG_FRIEND_CHANGED)})
        FrameRegisterBroadcast(self, id);
}

// A name typed into group g's add box.
void ListAddName(uint32_t group, const char16_t* name) {
    ASSERTMSG(group < GM_FRIENDS_GROUPS, "group < GM_FRIENDS_GROUPS");
    const uint32_t category = kGroups[group].category;
    ASSERTMSG(category != FRIEND_CATEGORY_NONE, "newCategory != FRIEND_CATEGORY_NONE");
    // A name already known in some category only changes category: typing an ignored name into the
    // friend box moves it to the friends. An unknown name is added with the same text in both name
    // parameters.
    if (const FriendEntry* known = FriendFindByFriendName(name))
        FriendSetCategory(known->friendId, category);
    else
        FriendAdd(name, name, category);
}

// True keeps the message from the base procedure, false passes it on.
bool ListMessage(FrameId self, uint32_t msgId, void* data) {
    switch (msgId) {
        case UI_MSG_FRIEND_ADDED:
            if (const auto* msg = static_cast<const UiMsgFriendAdded*>(data); msg && msg->entry)
                ListAddEntry(self, *msg->entry);
            // Runs even without an entry, as the box disabled on Enter has to come back.
            ListResetAddBoxes(self, true);
            return true;
        // An error brings the boxes back but leaves the typed name in them.
        case UI_MSG_FRIEND_ERROR: ListResetAddBoxes(self, false); return true;
        case UI_MSG_FRIEND_REMOVED:
            if (const auto* msg = static_cast<const UiMsgFriendRemoved*>(data))
                ListRemoveEntry(self, msg->friendId);
            ListResetAddBoxes(self, true);
            return true;
        case UI_MSG_FRIEND_CHANGED:
            if (const auto* msg = static_cast<const UiMsgFriendChanged*>(data); msg && msg->entry) {
                // Removal has to come first. If the group stays the same, adding would find the
                // old id and do nothing; if it changes, the old entry would be left behind. The
                // new entry also picks up the new names and status.
                ListRemoveEntry(self, msg->entry->friendId);
                ListAddEntry(self, *msg->entry);
            }
            ListResetAddBoxes(self, true);
            return true;
        case FRAME_MSG_CHILD_NOTIFY: {
            // The page's items speak through the view: a group's name to add.
            const auto& n = *static_cast<const FrameNotifyMsg*>(data);
            // Other notifications are left to the base.
            if (n.childCode != GM_FRIENDS_LIST_CHILD_VIEW || n.notifyId != CTL_FRAMELIST_NOTIFY_ITEM)
                return false;
            const auto& item = *static_cast<const CtlFrameListItemNotify*>(n.data);
            // Turns an item code back into a group number. Codes of other items, such as the
            // status item, are sorted out by the range test that follows.
            const int32_t group = item.code - GM_FRIENDS_ITEM_GROUP_FIRST;
            if (group >= 0 && group < static_cast<int32_t>(GM_FRIENDS_GROUPS) &&
                item.notifyId == GM_FRIENDS_NOTIFY_ADD_NAME && item.data)
                ListAddName(static_cast<uint32_t>(group), static_cast<const char16_t*>(item.data));
            return true;
        }
        default: return false;
    }
}

// ---- Rename dialog -----------------------------------------------------------------

struct Rename {
    // The friend's name when the dialog opened, shown in the read-only field.
    char16_t name[FRIEND_NAME_CHARS] = {};
    // The user GUID by which the friend is found again when OK is clicked; no pointer is kept,
    // since the friend may be gone by then.
    uint8_t key[16] = {};
};

// Copies the text out of the control, so it can be compared and sent without depending on the
// field.
std::u16string EditText(FrameId edit) {
    char16_t text[FRIEND_NAME_CHARS] = {};
    CtlEditGetText(edit, FRIEND_NAME_CHARS, text);
    return text;
}

// Null hides the note and keeps its old text. The layout is redone in both cases because the
// dialog's height includes the note while it is shown.
void RenameShowNote(FrameId self, const char16_t* coded) {
    const FrameId note = Child(self, GM_FRIENDS_RENAME_CHILD_NOTE);
    if (coded)
        FrameSendMsg(note, CTL_TEXT_MSG_SET_CODED_TEXT, const_cast<char16_t*>(coded), nullptr);
    FrameShow(note, coded != nullptr);
    FrameInvalidateLayout(self);
}

// The typed name is checked as chat text of the district's language group and by the chat
// filter; what either changed is selected and explained, and only an unchanged, non-empty
// name may be sent.
void RenameCheck(FrameId self) {
    const FrameId edit = Child(self, GM_FRIENDS_RENAME_CHILD_NAME);
    const std::u16string typed = EditText(edit);
    char16_t checked[FRIEND_NAME_CHARS] = {};
    uint32_t failures = 0;
    // Writes the corrected text to checked and the reasons to failures; the typed text stays as it
    // was for the comparison.
    GmChatTextCheck(checked, typed.c_str(), FRIEND_NAME_CHARS, static_cast<uint32_t>(GcApiGetDistrictRegion()), true,
                    &failures);
    // Filters the corrected text, so the comparison below catches what either step altered.
    CtFilterText(checked, PrefGetChatFilterLevel());
    const size_t checkedLength = std::char_traits<char16_t>::length(checked);
    // first starts past the end, which means nothing changed, and last is one past the final
    // difference.
    size_t first = typed.size(), last = 0;
    // Typed "ab cd" against checked "ab_cd" gives first 2 and last 3. Against a checked text cut
    // to "ab" it gives 2 and 5, since positions beyond its end count as changed. Several
    // differences make one span from the first to the last.
    for (size_t i = 0; i < typed.size(); ++i) {
        if (i < checkedLength && checked[i] == typed[i])
            continue;
        first = std::min(first, i);
        last = i + 1;
    }
    const bool changed = first < typed.size();
    if (changed) {
        // Selects the span in the edit itself, so typing on replaces the rejected part.
        CtlEditSetSelection(edit, static_cast<uint32_t>(first), static_cast<uint32_t>(last));
        // Being too long takes precedence over the general message, which quotes the typed name.
        RenameShowNote(self, (failures & CHAT_TEXT_FAIL_TOO_LONG)
                                 ? TextEncodeId(TEXT_NAME_TOO_LONG)
                                 : TextEncode(TEXT_NAME_INVALID, TEXT_PARAM_LIT1, typed.c_str(), TEXT_PARAM_END));
    } else {
        const auto end = static_cast<uint32_t>(typed.size());
        // An empty selection at the end puts the caret behind the text.
        CtlEditSetSelection(edit, end, end);
        RenameShowNote(self, nullptr);
    }
    // An empty field counts as unchanged and shows no note, so it needs a test of its own here.
    FrameEnable(Child(self, GM_FRIENDS_RENAME_CHILD_OK), !typed.empty() && !changed);
}

void RenameCreate(FrameId self, Rename* rec, const FriendEntry& f) {
    // Copied now, as the record outlives the create message that brought the friend.
    StrCopy(rec->name, f.friendName, FRIEND_NAME_CHARS);
    memcpy(rec->key, f.userGuid, sizeof(rec->key));
    const FrameId ok = FrameCreate(self, OK_STYLES, GM_FRIENDS_RENAME_CHILD_OK, UiCtlBtnProc,
                                   const_cast<char16_t*>(TextEncodeId(TEXT_RENAME)), nullptr);
    // Nothing has been typed yet; RenameCheck enables the button after the first acceptable
    // change.
    FrameEnable(ok, 0);
    FrameCreate(self, CANCEL_STYLES, GM_FRIENDS_RENAME_CHILD_CANCEL, UiCtlBtnProc,
                const_cast<char16_t*>(TextEncodeId(TEXT_CANCEL)), nullptr);
    FrameCreate(self, 0, GM_FRIENDS_RENAME_CHILD_CURRENT_LABEL, CtlTextProc,
                const_cast<char16_t*>(TextEncodeId(TEXT_CURRENT_NAME)), nullptr);
    const FrameId current = FrameCreate(self, 0, GM_FRIENDS_RENAME_CHILD_CURRENT, UiCtlEditProc, nullptr, nullptr);
    CtlEditSetText(current, rec->name);
    CtlEditSetReadOnly(current, true);
    FrameCreate(self, 0, GM_FRIENDS_RENAME_CHILD_NAME_LABEL, CtlTextProc,
                const_cast<char16_t*>(TextEncodeId(TEXT_NEW_NAME)), nullptr);
    const FrameId edit =
        FrameCreate(self, RENAME_EDIT_STYLES, GM_FRIENDS_RENAME_CHILD_NAME, UiCtlEditProc, nullptr, nullptr);
    CtlEditSetMaxChars(edit, FRIEND_NAME_CHARS);
    FrameSetFocus(edit);
    const FrameId note = FrameCreate(self, 0, GM_FRIENDS_RENAME_CHILD_NOTE, CtlTextProc, nullptr, nullptr);
    SetColor(note, COLOR_NOTE);
    // Hidden, the note adds no height to the first measure.
    FrameShow(note, 0);
    // The answer to FriendRename comes back as this broadcast.
    FrameRegisterBroadcast(self, UI_MSG_FRIEND_NAME_RESULT);
}

// Cancel is locked along with the field and OK, so the dialog stays open to receive the result.
void RenameSetBusy(FrameId self, bool busy) {
    for (int32_t code : {GM_FRIENDS_RENAME_CHILD_NAME, GM_FRIENDS_RENAME_CHILD_OK, GM_FRIENDS_RENAME_CHILD_CANCEL})
        FrameEnable(Child(self, code), !busy);
}

void RenameOnNotify(FrameId self, const Rename& rec, const FrameNotifyMsg& n) {
    switch (n.childCode) {
        case GM_FRIENDS_RENAME_CHILD_NAME:
            if (n.notifyId == CTL_EDIT_NOTIFY_CHANGED)
                RenameCheck(self);
            return;
        case GM_FRIENDS_RENAME_CHILD_OK:
            if (n.notifyId == CTL_BTN_NOTIFY_CLICKED) {
                // If the friend was removed while the dialog was open, the click does nothing and
                // the dialog stays usable.
                const FriendEntry* f = FriendFindByGuid(rec.key);
                if (!f)
                    return;
                const std::u16string name = EditText(Child(self, GM_FRIENDS_RENAME_CHILD_NAME));
                // Locked before the request goes out, so a result that arrives during FriendRename
                // is not overwritten by a late lock.
                RenameSetBusy(self, true);
                FriendRename(f->friendId, name.c_str());
            }
            return;
        case GM_FRIENDS_RENAME_CHILD_CANCEL:
            if (n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                FrameDestroy(self);
            return;
        default: return;
    }
}

// Two columns of labels and fields, the note below them, then the buttons.
constexpr int32_t kRenameRows[2][2] = {{GM_FRIENDS_RENAME_CHILD_CURRENT_LABEL, GM_FRIENDS_RENAME_CHILD_CURRENT},
                                       {GM_FRIENDS_RENAME_CHILD_NAME_LABEL, GM_FRIENDS_RENAME_CHILD_NAME}};

// Used by both the measure and the layout. It is taken at the fixed dialog width, and a hidden
// note counts as zero.
float RenameNoteHeight(FrameId self) {
    const FrameId note = Child(self, GM_FRIENDS_RENAME_CHILD_NOTE);
    if (!note || !FrameIsShown(note))
        return 0;
    Coord2f size{};
    FrameMeasure(&size, note, Coord2f{RENAME_WIDTH, 10000});
    return size.y;
}

void RenameLayout(FrameId self, float width, float height) {
    // Rows go down from the top while the buttons sit at zero. At the measured height of 84
    // without a note, the fields cover 60 to 84 and 32 to 56, the note would start at 28, and the
    // buttons cover 0 to 24.
    float top = height;
    for (const auto& row : kRenameRows) {
        top -= ROW_HEIGHT;
        FrameSetRect(Child(self, row[0]), Coord2f{0, top}, Coord2f{RENAME_LABEL_WIDTH, ROW_HEIGHT});
        FrameSetRect(Child(self, row[1]), Coord2f{RENAME_LABEL_WIDTH, top},
                     Coord2f{std::max(0.0f, width - RENAME_LABEL_WIDTH), ROW_HEIGHT});
        top -= GAP;
    }
    const float note = RenameNoteHeight(self);
    FrameSetRect(Child(self, GM_FRIENDS_RENAME_CHILD_NOTE), Coord2f{0, top - note}, Coord2f{width, note});
    // A width of 250 gives two buttons of 123, the second starting at 127.
    const float half = (width - GAP) / 2;
    FrameSetRect(Child(self, GM_FRIENDS_RENAME_CHILD_OK), Coord2f{0, 0}, Coord2f{half, ROW_HEIGHT});
    FrameSetRect(Child(self, GM_FRIENDS_RENAME_CHILD_CANCEL), Coord2f{half + GAP, 0}, Coord2f{half, ROW_HEIGHT});
}

// ---- Status panel ------------------------------------------------------------------

void StatusCreate(FrameId self) {
    const FrameId name = FrameCreate(self, NAME_STYLES_ACTION, GM_FRIENDS_STATUS_CHILD_NAME, CtlTextProc, nullptr,
                                     u"CharName");
    const char16_t* player = MissionCliGetCharacterName();
    // Without a character name the text is set to empty.
    FrameSendMsg(name, CTL_TEXT_MSG_SET_TEXT, const_cast<char16_t*>(player ? player : u""), nullptr);
    SetColor(name, COLOR_ONLINE);
    CtlSendMsgArg(name, CTL_TEXT_MSG_SET_FONT_STYLE, NAME_FONT_STYLE);
    FrameCreate(self, 0, GM_FRIENDS_STATUS_CHILD_LABEL, CtlTextProc,
                const_cast<char16_t*>(TextEncodeId(TEXT_STATUS_LABEL)), u"StatusLabel");
    const FrameId list = FrameCreate(self, 0, GM_FRIENDS_STATUS_CHILD_LIST, UiCtlDropListProc, nullptr, u"StatusList");
    // Each row is added with its status value, so the text table and kRowStatus must keep the same
    // order.
    for (uint32_t row = 0; row < FRIEND_STATUSES; ++row)
        CtlDropListAddItem(list, TextEncodeId(kStatusRowText[row]), kRowStatus[row]);
    const uint32_t status = FriendGetStatus();
    // The list is selected by row, so the status is translated first. A status out of range leaves
    // the selection alone and avoids the assert in GmFriendsStatusRow.
    if (status < FRIEND_STATUSES)
        CtlSendMsgArg(list, CTL_DROPLIST_MSG_SET_SELECTION, GmFriendsStatusRow(status));
    // Applied last, when the three named children exist.
    FrameApplyForm(self, u"FriendsListStatus");
}

}  // namespace

// Decides where a friend is shown. A friend with status 0 or FRIEND_STATUSES goes to group 1 and
// with another status to group 0, so a status change alone can move an entry. The other categories
// ignore the status. An unknown category returns GM_FRIENDS_GROUPS, which callers must test before
// using it as an index.
uint32_t GmFriendsGroupOf(uint32_t category, uint32_t status) {
    switch (category) {
        case FRIEND_CATEGORY_FRIEND: return status == 0 || status == FRIEND_STATUSES ? 1 : 0;
        case FRIEND_CATEGORY_IGNORED: return 2;
        case FRIEND_CATEGORY_KNOWN: return 3;
        case FRIEND_CATEGORY_TRADE: return 4;
        default: return GM_FRIENDS_GROUPS;
    }
}

// The inverse of GmFriendsRowStatus: status 0 is in row 3, and row 3 gives status 0.
uint32_t GmFriendsStatusRow(uint32_t status) {
    ASSERTMSG(status < FRIEND_STATUSES, "status < FRIEND_STATUSES");
    return kStatusRow[status];
}

uint32_t GmFriendsRowStatus(uint32_t row) {
    ASSERTMSG(row < FRIEND_STATUSES, "row < FRIEND_STATUSES");
    return kRowStatus[row];
}

uint32_t GmFriendsGetExpanded() {
    return s_expanded;
}

void GmFriendsSetExpanded(uint32_t mask) {
    // Bits that belong to no group are dropped. Groups that already exist are not refreshed; they
    // read the mask at their next update.
    s_expanded = mask & GM_FRIENDS_EXPANDED_ALL;
}

uintptr_t GmFriendsProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        // The window may exist once at a time, since the expansion mask and the count are shared.
        case FRAME_MSG_CLASS_CREATE: ASSERTMSG(!s_instanceCount, "!s_instanceCount++"); break;
        case FRAME_MSG_CREATE:
            ++s_instanceCount;
            // The list is built only while the friend service is ready; until then the window
            // offers UiReauthProc.
            if (GcApiIsFriendServiceReady())
                FrameCreate(self, PANEL_STYLES, GM_FRIENDS_CHILD_LIST, GmFriendsListProc, nullptr, nullptr);
            else
                FrameCreate(self, PANEL_STYLES, GM_FRIENDS_CHILD_REAUTH, UiReauthProc, nullptr, nullptr);
            FrameRegisterBroadcast(self, FRAME_MSG_EVENT_MESSAGE);
            break;
        case FRAME_MSG_DESTROY: ASSERTMSG(s_instanceCount && !--s_instanceCount, "!--s_instanceCount"); break;
        case FRAME_MSG_EVENT_MESSAGE: {
            const auto& msg = *static_cast<const FrameEventMessageMsg*>(data);
            // Other events pass on to the base untouched.
            if (msg.target != 0 || msg.msgId != GC_EVENT_LOGIN_STATE)
                break;
            // A missing or short payload leaves this at zero and so counts as not ready. The bytes
            // are copied because the payload has no promised alignment.
            uint32_t ready = 0;
            if (msg.data && msg.bytes >= sizeof(ready))
                memcpy(&ready, msg.data, sizeof(ready));
            // Whichever panel is present goes, even if the same kind follows. A new list then
            // reads the friends afresh.
            for (int32_t code : {GM_FRIENDS_CHILD_LIST, GM_FRIENDS_CHILD_REAUTH})
                if (const FrameId child = Child(self, code))
                    FrameDestroy(child);
            if (ready)
                FrameCreate(self, PANEL_STYLES, GM_FRIENDS_CHILD_LIST, GmFriendsListProc, nullptr, nullptr);
            else
                FrameCreate(self, PANEL_STYLES, GM_FRIENDS_CHILD_REAUTH, UiReauthProc, nullptr, nullptr);
            break;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t GmFriendsListProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: ListCreate(self); break;
        default:
            // Handled messages end here; the create message above goes on to the base after the
            // list is built.
            if (ListMessage(self, hdr->msgId, data))
                return 0;
            break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t GmFriendsGroupProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // The create parameter is not a pointer to data but the group number itself, as
            // ListCreate passed it.
            const auto index = static_cast<uint32_t>(WordOf(*static_cast<void* const*>(data)));
            ASSERTMSG(index < GM_FRIENDS_GROUPS, "group < GM_FRIENDS_GROUPS");
            // Stored in the frame's slot before the children are made, so a message that arrives
            // during GroupCreate finds its record.
            auto* g = new Group{index};
            *hdr->param = g;
            GroupCreate(self, g);
            break;
        }
        case FRAME_MSG_DESTROY:
            // The slot is cleared as well, and the test in the default case depends on that for
            // messages that come after.
            delete Rec<Group>(hdr);
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_CHILD_NOTIFY:
            GroupOnChildNotify(self, *Rec<Group>(hdr), *static_cast<const FrameNotifyMsg*>(data));
            return 0;
        // The offered width is taken as it is; only the height depends on the rows shown.
        case FRAME_MSG_MEASURE: {
            const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
            *measure.size = Coord2f{measure.width, GroupMeasure(self, measure.width)};
            return 0;
        }
        case FRAME_MSG_LAYOUT: {
            const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
            GroupLayout(self, layout.width, layout.height);
            return 0;
        }
        default:
            // Messages can come before the record exists or after it is deleted, and those go
            // straight to the base.
            if (hdr->param && *hdr->param && GroupMessage(self, *Rec<Group>(hdr), hdr->msgId, data))
                return 0;
            break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t GmFriendsEntryProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const auto* f = *static_cast<const FriendEntry* const*>(data);
            ASSERTMSG(f, "msg.createParam");
            // Stored in the slot before EntryCreate fills it.
            auto* rec = new Entry;
            *hdr->param = rec;
            EntryCreate(self, rec, *f);
            break;
        }
        case FRAME_MSG_DESTROY:
            delete Rec<Entry>(hdr);
            *hdr->param = nullptr;
            break;
        // The pointer leads into the record, so it is good only as long as this entry exists.
        case ENTRY_MSG_GET_NAME: *static_cast<const char16_t**>(result) = Rec<Entry>(hdr)->friendName; return 0;
        case FRAME_MSG_MOUSE_HOVER: {
            const Entry* rec = Rec<Entry>(hdr);
            // A disabled entry, or one in a disabled parent, does not light up. Leaving restores
            // the group's colour from the record.
            const bool lit = FrameIsHovered(self) && FrameIsEnabledInTree(self);
            if (const FrameId name = Child(self, GM_FRIENDS_ENTRY_CHILD_NAME))
                SetColor(name, lit ? COLOR_HOVER : rec->color);
            break;
        }
        case FRAME_MSG_MOUSE_DOWN: {
            const auto& mouse = *static_cast<const FrameMouseMsg*>(data);
            const Entry* rec = Rec<Entry>(hdr);
            // The range test must precede the table lookup, as the group may be GM_FRIENDS_GROUPS.
            // By their flags, groups 0, 3 and 4 react here.
            if (mouse.button == 0 && (mouse.flags & 0x1) && rec->group < GM_FRIENDS_GROUPS &&
                (kGroups[rec->group].flags & GROUP_FLAG_DOUBLE_CLICK)) {
                // Sends the same notification as a choice from the action button, so the group
                // handles both in one place. The action is a local and is valid only during the
                // call.
                GmFriendsAction action{rec->friendId, CHAR_ACTION_WHISPER};
                FrameNotifyParent(self, GM_FRIENDS_NOTIFY_ACTION, &action, nullptr);
            }
            break;
        }
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& n = *static_cast<const FrameNotifyMsg*>(data);
            if (n.childCode == GM_FRIENDS_ENTRY_CHILD_ACTION && n.notifyId == GM_CHAR_ACTION_NOTIFY_CHOSEN) {
                // The button knows just the chosen action; the entry adds its friend id before
                // passing it up.
                GmFriendsAction action{Rec<Entry>(hdr)->friendId, static_cast<uint32_t>(WordOf(n.data))};
                FrameNotifyParent(self, GM_FRIENDS_NOTIFY_ACTION, &action, nullptr);
            }
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
            Coord2f button{};
            // The button alone sets the height, with ROW_HEIGHT as the least: a button of 20 gives
            // 24, one of 30 gives 30.
            FrameMeasure(&button, Child(self, GM_FRIENDS_ENTRY_CHILD_ACTION), Coord2f{measure.width, measure.height});
            *measure.size = Coord2f{measure.width, std::max(button.y, ROW_HEIGHT)};
            return 0;
        }
        case FRAME_MSG_LAYOUT: {
            const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
            EntryLayout(self, layout.width, layout.height);
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t GmFriendsStatusProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: StatusCreate(self); break;
        case FRAME_MSG_MEASURE: {
            const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
            *measure.size = Coord2f{measure.width, STATUS_HEIGHT};
            return 0;
        }
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& n = *static_cast<const FrameNotifyMsg*>(data);
            // Read before the sender is known, so the value means a row only if the tests below
            // hold. The bound also keeps GmFriendsRowStatus from asserting.
            const auto row = static_cast<uint32_t>(WordOf(n.data));
            if (n.childCode == GM_FRIENDS_STATUS_CHILD_LIST && n.notifyId == CTL_DROPLIST_NOTIFY_SELECTION &&
                row < FRIEND_STATUSES)
                FriendSetStatus(GmFriendsRowStatus(row));
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t GmFriendsRenameProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: {
            // Builds on the standard dialog, with no flags and no create parameter for it.
            auto* create = static_cast<FrameClassCreateMsg*>(data);
            *create->baseProc = UiCtlDlgProc;
            *create->baseFlags = 0;
            *create->baseCreateParam = nullptr;
            return 0;
        }
        case FRAME_MSG_CREATE: {
            const auto* f = *static_cast<const FriendEntry* const*>(data);
            ASSERTMSG(f, "msg.createParam");
            // Stored in the slot before RenameCreate, whose controls notify this frame.
            auto* rec = new Rename;
            *hdr->param = rec;
            RenameCreate(self, rec, *f);
            break;
        }
        case FRAME_MSG_DESTROY:
            delete Rec<Rename>(hdr);
            *hdr->param = nullptr;
            break;
        case UI_MSG_FRIEND_NAME_RESULT: {
            const auto* msg = static_cast<const UiMsgFriendNameResult*>(data);
            if (!msg)
                return 0;
            // Code 0 is success: the dialog closes and the message ends here, as the record is
            // gone.
            if (msg->code == 0) {
                FrameDestroy(self);
                return 0;
            }
            // Undoes RenameSetBusy. The typed name is still in the field, so it can be changed or
            // sent again.
            FrameEnable(Child(self, GM_FRIENDS_RENAME_CHILD_OK), 1);
            FrameEnable(Child(self, GM_FRIENDS_RENAME_CHILD_CANCEL), 1);
            FrameEnable(Child(self, GM_FRIENDS_RENAME_CHILD_NAME), 1);
            // The text is chosen by the result code and takes the name as its parameter, empty if
            // none came.
            RenameShowNote(self, TextEncode(CtResultText(msg->code), TEXT_PARAM_LIT1, msg->name ? msg->name : u"",
                                            TEXT_PARAM_END));
            return 0;
        }
        case FRAME_MSG_CHILD_NOTIFY:
            RenameOnNotify(self, *Rec<Rename>(hdr), *static_cast<const FrameNotifyMsg*>(data));
            return 0;
        // Three rows of 24, two gaps of 4 and one more gap make 84. A note of 30 raises this to
        // 114 and then fills 28 to 58 in RenameLayout, so the two must be changed together.
        case FRAME_MSG_MEASURE: {
            const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
            *measure.size = Coord2f{RENAME_WIDTH, 3 * ROW_HEIGHT + 2 * GAP + RenameNoteHeight(self) + GAP};
            return 0;
        }
        case FRAME_MSG_LAYOUT: {
            // The base lays out first, so the positions set by RenameLayout are the ones that
            // remain.
            const uintptr_t base = FrameCallBaseProc(hdr, data, result);
            const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
            RenameLayout(self, layout.width, layout.height);
            return base;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
