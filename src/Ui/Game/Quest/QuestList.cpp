/*
 * Keeps a quest log's list as nested frames: the list holds groups, a group holds a header and its
 * entries, and an entry shows one quest or the current mission. Requests travel down as messages,
 * from list to group to entry, while clicks, selections and finished name decoding travel up as
 * notifications. A quest's group is worked out afresh from its current data, so adding a known
 * quest can move it. Sorting depends on decoded names, so a row is sorted again once its text
 * arrives. Group frames come and go with their contents, but their open state sits in a table
 * shared by all of them.
 */
#include "Ui/Game/Quest/QuestList.h"

#include <string>
#include <unordered_map>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/ChCliQuest.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Ui/Controls/UiCtlGroupHeader.h"
#include "Ui/Game/Controls/GmCtlSelection.h"

namespace {

constexpr uint32_t TEXT_GROUP_MAP = 1123, TEXT_GROUP_PRIMARY = 1124, TEXT_GROUP_SORT_2 = 71288;
constexpr uint32_t TEXT_GROUP_OTHER = 1125, TEXT_NAME_MARKED = 1121, TEXT_MISSION_ENTRY = 1122;
constexpr uint32_t COLOR_NORMAL = 0xFFF0F0F0, COLOR_SELECTED = 0xFFFFEAB8;
constexpr uint32_t NAME_CHUNK = 128, NAME_RESERVE = 100;
// These values overlap across levels: 8, 9 and 10 mean different things depending on who sends
// them. A handler therefore has to check the sending child, or unwrap the list's item
// notification, before it compares the id.
constexpr uint32_t NOTIFY_ENTRY_SELECT = 8, NOTIFY_ENTRY_NAME_DECODED = 9;
constexpr uint32_t NOTIFY_GROUP_SELECT = 8, NOTIFY_GROUP_DESELECTED = 9, NOTIFY_GROUP_SELECTED = 10;
constexpr uint32_t NOTIFY_GROUP_NAME_DECODED = 11;
constexpr uint32_t NOTIFY_ENTRY_TEXT_DECODED = 10;

// A group's open state outlives the log's windows.
std::unordered_map<std::u16string, uint32_t>& GroupStatic() {
    // Allocated once and not deleted, so the table stays usable until the process ends.
    // QuestGroupStaticReset empties it.
    static auto* table = new std::unordered_map<std::u16string, uint32_t>;
    return *table;
}

// Message data is a plain void*, so the const is cast away here. The handlers in this file read
// the tag through Tag(), which copies it and leaves the caller's object unchanged.
void* Ptr(const QuestTag& tag) {
    return const_cast<QuestTag*>(&tag);
}

// Returns a copy, so a handler can go on using the tag after the sender's storage is gone or the
// frame that supplied it has been removed.
QuestTag Tag(const void* data) {
    ASSERTMSG(data, "questTag");
    return *static_cast<const QuestTag*>(data);
}

// Sends the value inside the pointer itself. The receiver must read it as a number and not
// dereference it.
void NotifyWord(FrameId self, uint32_t notifyId, uintptr_t data) {
    FrameNotifyParent(self, notifyId, FrameWord(data), nullptr);
}

// Asks a row for its decoded name. If the array comes back empty, a lone terminator is added, so
// that the sort handlers can pass Ptr() to StrCmp and a nameless row compares as an empty string.
TArray<char16_t> Named(FrameId frame, uint32_t msgId) {
    TArray<char16_t> name(NAME_CHUNK);
    name.Grow(NAME_RESERVE, 0);
    FrameSendMsg(frame, msgId, nullptr, &name);
    if (!name.Count())
        name.Append(0);
    return name;
}

// ---- Entries ---------------------------------------------------------------------------

uint32_t EntryGuide(FrameId entry) {
    // Starts from a value that is neither 0 nor 1, so the assertion can tell an unanswered message
    // from a real "not a guide".
    uint32_t guide = 0xFFFFFFFF;
    FrameSendMsg(entry, QUEST_ENTRY_MSG_GUIDE, nullptr, &guide);
    ASSERTMSG(guide != 0xFFFFFFFF, "isGuide");
    return guide;
}

QuestTag EntryTag(FrameId entry) {
    QuestTag tag = QUEST_TAG_NONE;
    FrameSendMsg(entry, QUEST_ENTRY_MSG_GET_TAG, nullptr, &tag);
    return tag;
}

// Pulls the coded name from the entry's subclass and hands it to the text control. Decoding may
// finish later; the control's notification then passes through QuestEntryProc to the group, which
// sorts the entry again.
void EntryRefresh(FrameId self) {
    TArray<char16_t> coded;
    FrameSendMsg(self, QUEST_ENTRY_MSG_CODED_NAME, nullptr, &coded);
    ASSERTMSG(coded.Count(), "codedName");
    EntryGuide(self);
    const FrameId name = FrameGetChild(self, QUEST_ENTRY_CHILD_NAME);
    CtlTextMlSetCodedText(name, coded.Ptr());
    FrameSendMsg(name, CTL_TEXTML_MSG_SET_TEXT_FLAGS, FrameWord(0), nullptr);
}

void EntrySetSelected(FrameId self, bool selected) {
    FrameSendMsg(FrameGetChild(self, QUEST_ENTRY_CHILD_SELECTION), GM_CTL_SELECTION_MSG_SELECT, FrameWord(selected),
                 nullptr);
    const uint32_t color = selected ? COLOR_SELECTED : COLOR_NORMAL;
    // The colour is passed by address, unlike the selection flag above, which travels in the
    // pointer itself.
    FrameSendMsg(FrameGetChild(self, QUEST_ENTRY_CHILD_NAME), CTL_TEXTML_MSG_SET_TEXT_COLOR,
                 const_cast<uint32_t*>(&color), nullptr);
}

// Builds the children without any text. The name is filled in at FRAME_MSG_CREATED, when the
// subclass has already stored what it needs to answer for the coded name.
void EntryCreate(FrameId self) {
    const FrameId selection = FrameCreate(self, 0, QUEST_ENTRY_CHILD_SELECTION, GmCtlSelectionProc, nullptr, u"Selection");
    FrameSetDepth(selection, -1);
    const FrameId name = FrameCreate(self, 0x2000, QUEST_ENTRY_CHILD_NAME, CtlTextMlProc, nullptr, u"TxtName");
    FrameSendMsg(name, CTL_TEXTML_MSG_SET_TEXT_FLAGS, FrameWord(64), nullptr);
    FrameSetMouseFlags(name, 0, 0xFFFFFFFF);
    FrameSetGamepadFlags(self, 0x30, 0);
    FrameApplyForm(self, u"GmQuestLog-Entry");
    // Goes through the same path as a later deselection, so a new row starts with matching
    // highlight and text colour. Both children must exist by now.
    EntrySetSelected(self, false);
}

// True when entry a goes after entry b: guide quests first, then by decoded name.
bool EntryAfter(FrameId a, FrameId b) {
    uint32_t guideA = 0, guideB = 0;
    FrameSendMsg(a, QUEST_ENTRY_MSG_IS_GUIDE, nullptr, &guideA);
    FrameSendMsg(b, QUEST_ENTRY_MSG_IS_GUIDE, nullptr, &guideB);
    // With a = 0 and b = 1 the result is true, so the guide quest b comes first; with a = 1 and b
    // = 0 it is false. Names are compared only when the two flags are equal.
    if (guideA != guideB)
        return guideB != 0;
    const TArray<char16_t> nameA = Named(a, QUEST_ENTRY_MSG_GET_NAME), nameB = Named(b, QUEST_ENTRY_MSG_GET_NAME);
    return StrCmp(nameA.Ptr(), nameB.Ptr(), 0xFFFFFFFF) > 0;
}

// ---- Groups ----------------------------------------------------------------------------

struct Group {
    // The group's own copy, terminator included. It feeds the header and is the key of the group's
    // open state in GroupStatic().
    TArray<char16_t> codedName{NAME_CHUNK};
    // From 0 to 3, lower first: the map group, the primary group, groups flagged
    // QUEST_FLAG_SORT_2, then the other groups.
    uint32_t sortCode = 0;
};

FrameId Entries(FrameId group) {
    return FrameGetChild(group, QUEST_GROUP_CHILD_ENTRIES);
}

// Orders by sort code, then by decoded name. For example, a = 3 and b = 1 gives true, so a goes
// below b whatever their names are.
bool GroupAfter(FrameId a, FrameId b) {
    uint32_t codeA = 0, codeB = 0;
    FrameSendMsg(a, QUEST_GROUP_MSG_GET_SORT_CODE, nullptr, &codeA);
    FrameSendMsg(b, QUEST_GROUP_MSG_GET_SORT_CODE, nullptr, &codeB);
    if (codeA != codeB)
        return codeB < codeA;
    const TArray<char16_t> nameA = Named(a, QUEST_GROUP_MSG_GET_NAME), nameB = Named(b, QUEST_GROUP_MSG_GET_NAME);
    return StrCmp(nameA.Ptr(), nameB.Ptr(), 0xFFFFFFFF) > 0;
}

void GroupCreate(FrameId self, Group* g, const QuestGroupKey& key) {
    // The extra element copies the terminator, which the later uses of Ptr() as a plain string
    // rely on.
    g->codedName.Assign(key.codedName, StrLen(key.codedName) + 1);
    g->sortCode = key.sortCode;
    const FrameId header =
        FrameCreate(self, 0x300, QUEST_GROUP_CHILD_HEADER, UiCtlGroupHeaderProc, g->codedName.Ptr(), nullptr);
    const FrameId entries = FrameCreate(self, 0x300, QUEST_GROUP_CHILD_ENTRIES, CtlFrameListSelectProc, nullptr, nullptr);
    FrameSendMsg(entries, CTL_FRAMELIST_MSG_SET_SORT_HANDLER, reinterpret_cast<void*>(&EntryAfter), nullptr);
    // try_emplace leaves an existing value alone. A group seen for the first time gets 1 and
    // starts open; one the user closed earlier finds its 0 and starts closed.
    const uint32_t open = GroupStatic().try_emplace(g->codedName.Ptr(), 1u).first->second;
    FrameSendMsg(header, UI_GROUP_HEADER_MSG_SET_OPEN, FrameWord(open), nullptr);
    // Header and entries are set from the same value, so they agree before the first toggle.
    FrameShow(entries, open);
}

// Returns QUEST_TAG_NONE when no entry is selected; otherwise the selected entry itself supplies
// the tag.
QuestTag GroupSelection(FrameId self) {
    int32_t code = 0;
    if (!CtlFrameListGetSelection(Entries(self), &code))
        return QUEST_TAG_NONE;
    return EntryTag(CtlFrameListGetItemFrameId(Entries(self), code));
}

void GroupOnNotify(FrameId self, Group& g, const FrameNotifyMsg& n) {
    if (n.childCode == QUEST_GROUP_CHILD_HEADER) {
        if (n.notifyId == UI_GROUP_HEADER_NOTIFY_TOGGLED) {
            // The header sends its new state as a word in the pointer, so null means closed.
            const uint32_t open = n.data != nullptr;
            FrameShow(Entries(self), open);
            // GroupLayout counts the entries only while they are shown, so a toggle changes the
            // group's height and needs a new layout.
            FrameInvalidateLayout(self);
            FrameUpdateLayout(self);
            // Stored under the coded name, so a group created later with the same name opens in
            // this state.
            GroupStatic()[g.codedName.Ptr()] = open;
        } else if (n.notifyId == UI_GROUP_HEADER_NOTIFY_DECODED) {
            NotifyWord(self, NOTIFY_GROUP_NAME_DECODED, 0);
        }
        return;
    }
    if (n.childCode != QUEST_GROUP_CHILD_ENTRIES)
        return;
    const FrameId entries = Entries(self);
    switch (n.notifyId) {
        case CTL_FRAMELIST_NOTIFY_ITEM: {
            const auto& item = *static_cast<const CtlFrameListItemNotify*>(n.data);
            // A decoded name can change where this entry belongs, so that one item is sorted again
            // and the others are left alone.
            if (item.notifyId == NOTIFY_ENTRY_NAME_DECODED)
                FrameSendMsg(entries, CTL_FRAMELIST_MSG_SORT_ITEM, FrameWord(static_cast<uint32_t>(item.code)), nullptr);
            return;
        }
        case CTL_FRAMELIST_NOTIFY_DESELECTED: {
            const auto code = static_cast<int32_t>(reinterpret_cast<intptr_t>(n.data));
            // The tag is a local passed by address, and ListOnNotify forwards that same pointer.
            // Whoever receives it must copy the tag before returning.
            QuestTag tag = EntryTag(CtlFrameListGetItemFrameId(entries, code));
            FrameNotifyParent(self, NOTIFY_GROUP_DESELECTED, &tag, nullptr);
            return;
        }
        case CTL_FRAMELIST_NOTIFY_SELECTED: {
            const auto code = static_cast<int32_t>(reinterpret_cast<intptr_t>(n.data));
            // The group first announces itself, then reports the tag. ListOnNotify does not
            // forward this first notification; the log's window hears of the selection through
            // NOTIFY_GROUP_SELECTED below.
            NotifyWord(self, NOTIFY_GROUP_SELECT, 0);
            // Selecting the group may have removed it.
            if (!FrameIsValid(self) || FrameIsDestroying(self))
                return;
            // Reached only if the group survived the notification. Before that check, neither g
            // nor the child frames may be touched, since destroying the group deletes g.
            QuestTag tag = EntryTag(CtlFrameListGetItemFrameId(entries, code));
            FrameNotifyParent(self, NOTIFY_GROUP_SELECTED, &tag, nullptr);
            return;
        }
        default: return;
    }
}

// Returns true when the message was handled, which makes QuestEntryGroupProc stop there; false
// lets it continue to the base procedure.
bool GroupMessage(FrameId self, Group& g, uint32_t msgId, void* data, void* result) {
    const FrameId entries = Entries(self);
    switch (msgId) {
        case QUEST_GROUP_MSG_DESELECT: FrameSendMsg(entries, CTL_FRAMELIST_MSG_CLEAR_SELECTION, nullptr, nullptr); return true;
        case QUEST_GROUP_MSG_SELECT: {
            int32_t code = 0;
            // An entry that is already selected is kept. Otherwise the first entry in list order
            // is chosen and reported, and an empty group does nothing.
            if (CtlFrameListGetSelection(entries, &code))
                return true;
            FrameId first = 0;
            CtlFrameListGetRelativeItem(entries, CTL_FRAMELIST_REL_FIRST, 0, &first, &code);
            if (!first)
                return true;
            FrameSendMsg(entries, CTL_FRAMELIST_MSG_SET_SELECTION, FrameWord(static_cast<uint32_t>(code)), nullptr);
            QuestTag tag = EntryTag(first);
            FrameNotifyParent(self, NOTIFY_GROUP_SELECTED, &tag, nullptr);
            return true;
        }
        case QUEST_GROUP_MSG_ADD: {
            const QuestTag tag = Tag(data);
            const int32_t code = QuestEntryCode(tag);
            // An entry with this code is already here, so adding the same quest twice leaves one
            // row.
            if (CtlFrameListGetItemFrameId(entries, code))
                return true;
            // The create parameter points at the local tag, so the entry has to take what it needs
            // while it is being created. The tag's type picks the subclass that will answer for
            // name, tag and guide flag.
            CtlFrameListAddItem(entries, 0, code,
                                tag.questType == QUEST_TYPE_CHALLENGE ? QuestChallengeEntryProc : QuestMissionEntryProc,
                                Ptr(tag));
            FrameInvalidateLayout(self);
            return true;
        }
        case QUEST_GROUP_MSG_IS_EMPTY:
            ASSERTMSG(result, "isEmpty");
            // The caller's result pointer is handed straight to the frame list, which writes the
            // answer.
            FrameSendMsg(entries, CTL_FRAMELIST_MSG_IS_EMPTY, nullptr, result);
            return true;
        case QUEST_GROUP_MSG_GET_NAME:
            ASSERTMSG(result, "decodedNameText");
            FrameSendMsg(FrameGetChild(self, QUEST_GROUP_CHILD_HEADER), UI_GROUP_HEADER_MSG_GET_NAME, nullptr, result);
            return true;
        case QUEST_GROUP_MSG_GET_SELECTION:
            ASSERTMSG(result, "questTag");
            *static_cast<QuestTag*>(result) = GroupSelection(self);
            return true;
        case QUEST_GROUP_MSG_GET_SORT_CODE:
            ASSERTMSG(result, "sortCode");
            *static_cast<uint32_t*>(result) = g.sortCode;
            return true;
        case QUEST_GROUP_MSG_REMOVE: {
            const int32_t code = QuestEntryCode(Tag(data));
            // A quest that is not in this group is ignored. ListRemove depends on that, because it
            // sends the removal to the groups one after another without knowing which one holds
            // the quest.
            if (CtlFrameListGetItemFrameId(entries, code)) {
                FrameSendMsg(entries, CTL_FRAMELIST_MSG_REMOVE_ITEM, FrameWord(static_cast<uint32_t>(code)), nullptr);
                FrameInvalidateLayout(self);
            }
            return true;
        }
        case QUEST_GROUP_MSG_SELECT_TAG: {
            const int32_t code = QuestEntryCode(Tag(data));
            if (!CtlFrameListGetItemFrameId(entries, code))
                return true;
            // The entry is selected before the group announces itself. A QUEST_GROUP_MSG_SELECT
            // that arrives in response then finds a selection and keeps it, instead of falling
            // back to the first entry.
            FrameSendMsg(entries, CTL_FRAMELIST_MSG_SET_SELECTION, FrameWord(static_cast<uint32_t>(code)), nullptr);
            NotifyWord(self, NOTIFY_GROUP_SELECT, 0);
            return true;
        }
        default: return false;
    }
}

// The header, then the entries while open.
float GroupLayout(FrameId self, float width, float height, bool place) {
    // Serves both measuring and placing, so the two share one set of rules. Measuring passes
    // height 0, which becomes 100000 so that the header is not squeezed by a missing limit.
    FrameRect margins{0, 0, width, height ? height : 100000};
    Coord2f occupied{};
    const FrameId header = FrameGetChild(self, QUEST_GROUP_CHILD_HEADER);
    const FrameId entries = Entries(self);
    if (place) {
        FramePlaceInMargins(header, 0x130, &margins, nullptr);
        if (FrameIsShown(entries))
            FramePlaceInMargins(entries, 0x60, &margins, nullptr);
        return 0;
    }
    FrameMeasureInMargins(header, 0x130, &margins, &occupied, nullptr);
    // The result is the header's height plus that of the entries while shown: a header of 20 and
    // entries of 60 give 80 when open and 20 when closed.
    float h = occupied.y;
    if (FrameIsShown(entries)) {
        Coord2f size{};
        FrameMeasure(&size, entries, Coord2f{width, 0});
        h += size.y;
    }
    return h;
}

// ---- List ------------------------------------------------------------------------------

FrameId Groups(FrameId list) {
    return FrameGetChild(list, QUEST_LIST_CHILD_GROUPS);
}

// Finds the group the quest belongs to by its current data, which need not be the group it was
// filed under earlier. The result is 0 if there is no such group.
FrameId GroupOf(FrameId list, const QuestTag& tag) {
    return CtlFrameListGetItemFrameId(Groups(list), QuestGroupKeyOf(tag).code);
}

// Tests the same bound that QuestEntryCode asserts, so an out-of-range challenge code is logged
// and skipped instead of failing the assertion. The first rejected code equals the size of the
// item code range.
bool Listable(const QuestTag& tag) {
    if (tag.questType == QUEST_TYPE_CHALLENGE &&
        tag.challengeCode >= ITEM_CODE_CHALLENGE_TERM - ITEM_CODE_CHALLENGE_FIRST) {
        LogMsgAnsi(LOG_TYPE_ERROR, "QuestList: quest %u cannot be listed", tag.challengeCode);
        return false;
    }
    return true;
}

// Declared ahead because ListAdd uses it to take a quest out of its old group.
void ListRemove(FrameId self, const QuestTag& tag);

void ListAdd(FrameId self, const QuestTag& tag) {
    if (!Listable(tag))
        return;
    const QuestGroupKey key = QuestGroupKeyOf(tag);
    const FrameId groups = Groups(self);
    FrameId group = CtlFrameListGetItemFrameId(groups, key.code);
    // The server may file a known quest under another group: it leaves its old one.
    if (!group || !CtlFrameListGetItemFrameId(Entries(group), QuestEntryCode(tag))) {
        // Also runs for a quest that is new to the list, where it finds nothing to take out.
        // Removal can delete groups left empty, so the group is looked up again afterwards rather
        // than trusting the earlier frame id.
        ListRemove(self, tag);
        group = CtlFrameListGetItemFrameId(groups, key.code);
    }
    // The key is a local passed by address; GroupCreate copies its name and sort code during the
    // call.
    if (!group)
        group = CtlFrameListAddItem(groups, 0, key.code, QuestEntryGroupProc, const_cast<QuestGroupKey*>(&key));
    // If the quest already sits in this group, the group ignores the request and the existing row
    // stays as it is.
    FrameSendMsg(group, QUEST_GROUP_MSG_ADD, Ptr(tag), nullptr);
}

// Works in two steps: the list knows which group is selected, and that group knows which entry is.
// The answer is QUEST_TAG_NONE if either has no selection.
QuestTag ListSelection(FrameId self) {
    int32_t code = 0;
    if (!CtlFrameListGetSelection(Groups(self), &code))
        return QUEST_TAG_NONE;
    QuestTag tag = QUEST_TAG_NONE;
    FrameSendMsg(CtlFrameListGetItemFrameId(Groups(self), code), QUEST_GROUP_MSG_GET_SELECTION, nullptr, &tag);
    return tag;
}

void ListRemove(FrameId self, const QuestTag& tag) {
    if (!Listable(tag))
        return;
    const FrameId groups = Groups(self);
    FrameId group = 0;
    int32_t code = 0;
    // Walks every group instead of computing one from the tag, because the quest's data may have
    // changed since it was filed and would then point to a different group.
    CtlFrameListGetRelativeItem(groups, CTL_FRAMELIST_REL_FIRST, 0, &group, &code);
    while (group) {
        FrameId next = 0;
        int32_t nextCode = 0;
        // The next group is fetched first, since the lookup starts from the current code, which
        // may be gone once the group is removed below.
        CtlFrameListGetRelativeItem(groups, CTL_FRAMELIST_REL_AFTER, code, &next, &nextCode);
        FrameSendMsg(group, QUEST_GROUP_MSG_REMOVE, Ptr(tag), nullptr);
        uintptr_t empty = 0;
        // Asked of each group visited, so a group without entries is dropped whether or not it
        // held this quest.
        FrameSendMsg(group, QUEST_GROUP_MSG_IS_EMPTY, nullptr, &empty);
        if (empty)
            FrameSendMsg(groups, CTL_FRAMELIST_MSG_REMOVE_ITEM, FrameWord(static_cast<uint32_t>(code)), nullptr);
        group = next;
        code = nextCode;
    }
}

void ListSelect(FrameId self, const QuestTag& tag) {
    // Selecting the empty tag clears the selection. This comes first because QuestGroupKeyOf has
    // no case for that type.
    if (tag.questType == QUEST_TYPE_NONE) {
        FrameSendMsg(Groups(self), CTL_FRAMELIST_MSG_CLEAR_SELECTION, nullptr, nullptr);
        return;
    }
    if (!Listable(tag))
        return;
    const FrameId group = GroupOf(self, tag);
    // The caller must have added the quest, and its data must still lead to the same group. If the
    // group exists but lacks the entry, the request is ignored there.
    ASSERTMSG(group, "groupFrame");
    FrameSendMsg(group, QUEST_GROUP_MSG_SELECT_TAG, Ptr(tag), nullptr);
}

// Translates the groups' notifications into the list's own and passes the tag pointer through
// unchanged, so it is valid only during the call. A decoded group name is handled here by sorting
// that group again.
void ListOnNotify(FrameId self, const FrameNotifyMsg& n) {
    if (n.childCode != QUEST_LIST_CHILD_GROUPS)
        return;
    const FrameId groups = Groups(self);
    switch (n.notifyId) {
        case CTL_FRAMELIST_NOTIFY_ITEM: {
            const auto& item = *static_cast<const CtlFrameListItemNotify*>(n.data);
            if (item.notifyId == NOTIFY_GROUP_DESELECTED)
                FrameNotifyParent(self, QUEST_LIST_NOTIFY_CLEARED, item.data, nullptr);
            else if (item.notifyId == NOTIFY_GROUP_SELECTED)
                FrameNotifyParent(self, QUEST_LIST_NOTIFY_SELECTED, item.data, nullptr);
            else if (item.notifyId == NOTIFY_GROUP_NAME_DECODED)
                FrameSendMsg(groups, CTL_FRAMELIST_MSG_SORT_ITEM, FrameWord(static_cast<uint32_t>(item.code)), nullptr);
            return;
        }
        default: return;
    }
}

// ---- Entry subclasses ------------------------------------------------------------------

bool ClassCreate(const FrameMsgHdr* hdr, void* data) {
    // Names QuestEntryProc as the base class, so FrameCallBaseProc in either subclass leads there.
    // Both subclasses call this first and return at once when it answers.
    if (hdr->msgId != FRAME_MSG_CLASS_CREATE)
        return false;
    auto* create = static_cast<FrameClassCreateMsg*>(data);
    *create->baseProc = QuestEntryProc;
    *create->baseFlags = 0;
    return true;
}

void Answer(void* result, const char16_t* coded) {
    auto* out = static_cast<TArray<char16_t>*>(result);
    ASSERTMSG(out, "codedName");
    // Copies the text with its terminator into the caller's array, so "abc" takes four elements
    // and the caller does not depend on how long the encoded string lives.
    out->Assign(coded, StrLen(coded) + 1);
}

}  // namespace

// Picks the first match in a fixed order: the map group for missions and map-flagged quests, then
// the primary group, then the quest's own named group. A quest with both the map and the primary
// flag therefore lands in the map group.
QuestGroupKey QuestGroupKeyOf(const QuestTag& tag) {
    CharQuestInfo info{};
    switch (tag.questType) {
        case QUEST_TYPE_MISSION: break;
        case QUEST_TYPE_CHALLENGE: CharCliQuestGetInfo(tag.challengeCode, &info); break;
        default: FATAL("No valid case for switch variable 'questTag.questType'");
    }
    if (tag.questType == QUEST_TYPE_MISSION || (info.flags & QUEST_FLAG_MAP_GROUP)) {
        // The group is named after the map the client is on at the time of the call. A null map
        // name is replaced, so TextEncode still gets a valid coded string.
        const char16_t* mapName = QuestMapName(MissionCliGetMapId());
        return {0, 0,
                TextEncode(TEXT_GROUP_MAP, TEXT_PARAM_CODED1, mapName ? mapName : TextEncodeId(1), TEXT_PARAM_END)};
    }
    if (info.flags & QUEST_FLAG_PRIMARY)
        return {1, 1, TextEncodeId(TEXT_GROUP_PRIMARY)};
    // Quests with the same group name hash to the same code and so share one group. The hash uses
    // the name as given, even when it is empty and a substitute text is shown.
    const auto code = static_cast<int32_t>(StrHash(info.group, StrLen(info.group)));
    const char16_t* group = info.group[0] ? info.group : TextEncodeId(1);
    return {code, info.flags & QUEST_FLAG_SORT_2 ? 2u : 3u,
            TextEncode(info.flags & QUEST_FLAG_SORT_2 ? TEXT_GROUP_SORT_2 : TEXT_GROUP_OTHER, TEXT_PARAM_CODED1, group,
                       TEXT_PARAM_END)};
}

// Gives the item code an entry has within its group. Missions use 0, so a group holds at most one
// mission entry; challenge code 5 becomes ITEM_CODE_CHALLENGE_FIRST + 5.
int32_t QuestEntryCode(const QuestTag& tag) {
    if (tag.questType == QUEST_TYPE_MISSION)
        return 0;
    ASSERTMSG(tag.questType == QUEST_TYPE_CHALLENGE, "No valid case for switch variable 'questTag.questType'");
    ASSERTMSG(tag.challengeCode < ITEM_CODE_CHALLENGE_TERM - ITEM_CODE_CHALLENGE_FIRST,
              "questTag.challengeCode < (ITEM_CODE_CHALLENGE_TERM - ITEM_CODE_CHALLENGE_FIRST)");
    return static_cast<int32_t>(ITEM_CODE_CHALLENGE_FIRST + tag.challengeCode);
}

// Groups created afterwards start open again. Group frames that already exist keep their present
// state.
void QuestGroupStaticReset() {
    GroupStatic().clear();
}

uintptr_t QuestListProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const FrameId groups = FrameCreate(self, 0x380, QUEST_LIST_CHILD_GROUPS, CtlFrameListSelectProc, nullptr, nullptr);
            // Set before any group can be added, so GroupAfter applies from the first one on.
            FrameSendMsg(groups, CTL_FRAMELIST_MSG_SET_SORT_HANDLER, reinterpret_cast<void*>(&GroupAfter), nullptr);
            break;
        }
        case QUEST_LIST_MSG_ADD: ListAdd(self, Tag(data)); return 0;
        case QUEST_LIST_MSG_GET_SELECTION:
            ASSERTMSG(result, "questTag");
            *static_cast<QuestTag*>(result) = ListSelection(self);
            return 0;
        case QUEST_LIST_MSG_REMOVE: ListRemove(self, Tag(data)); return 0;
        case QUEST_LIST_MSG_SELECT: ListSelect(self, Tag(data)); return 0;
        case FRAME_MSG_CHILD_NOTIFY: ListOnNotify(self, *static_cast<const FrameNotifyMsg*>(data)); return 0;
        case FRAME_MSG_MEASURE: {
            const auto& m = *static_cast<const FrameMeasureMsg*>(data);
            FrameMeasure(m.size, Groups(self), Coord2f{m.width, m.height});
            return 0;
        }
        case FRAME_MSG_LAYOUT: {
            const auto& l = *static_cast<const FrameLayoutMsg*>(data);
            FrameSetRect(Groups(self), Coord2f{0, 0}, Coord2f{l.width, l.height});
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t QuestEntryGroupProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    // Null until FRAME_MSG_CREATE has stored the group and again after FRAME_MSG_DESTROY. The
    // default case tests for it, so messages outside that span go to the base procedure.
    auto* g = static_cast<Group*>(hdr->param ? *hdr->param : nullptr);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // The message data points to the create parameter, which is itself a pointer to the
            // key, hence the double indirection.
            const auto* key = *static_cast<const QuestGroupKey* const*>(data);
            ASSERTMSG(key, "msg.createParam");
            ASSERTMSG(key->sortCode <= 3, "No valid case for switch variable 'sortCode'");
            // Stored in the frame before GroupCreate builds the children, so that a notification
            // sent during their creation already finds the group.
            g = new Group;
            *hdr->param = g;
            GroupCreate(self, g, *key);
            break;
        }
        case FRAME_MSG_DESTROY:
            // The frame owns the group. Clearing the parameter keeps later messages from reaching
            // the deleted object.
            delete g;
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_CHILD_NOTIFY: GroupOnNotify(self, *g, *static_cast<const FrameNotifyMsg*>(data)); return 0;
        case FRAME_MSG_MEASURE: {
            const auto& m = *static_cast<const FrameMeasureMsg*>(data);
            *m.size = Coord2f{m.width, GroupLayout(self, m.width, 0, false)};
            return 0;
        }
        case FRAME_MSG_LAYOUT: {
            const auto& l = *static_cast<const FrameLayoutMsg*>(data);
            GroupLayout(self, l.width, l.height, true);
            return 0;
        }
        default:
            if (g && GroupMessage(self, *g, hdr->msgId, data, result))
                return 0;
            break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// Holds what both kinds of entry share: children, colours, clicks and hover. Questions about the
// quest itself are sent back to the same frame, where the subclass procedure sees them first and
// answers.
uintptr_t QuestEntryProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: EntryCreate(self); break;
        case FRAME_MSG_CREATED:
        case QUEST_ENTRY_MSG_REFRESH: EntryRefresh(self); break;
        case FRAME_MSG_MOUSE_DOWN: {
            const auto& mouse = *static_cast<const FrameMouseMsg*>(data);
            if (mouse.button == 0 && mouse.direct)
                NotifyWord(self, NOTIFY_ENTRY_SELECT, 0);
            break;
        }
        case FRAME_MSG_MOUSE_HOVER:
            FrameSendMsg(FrameGetChild(self, QUEST_ENTRY_CHILD_SELECTION), GM_CTL_SELECTION_MSG_HOVER,
                         FrameWord(FrameIsHovered(self)), nullptr);
            break;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& n = *static_cast<const FrameNotifyMsg*>(data);
            // Passed on only when the control's data is zero; the group then sorts this entry
            // again.
            if (n.childCode == QUEST_ENTRY_CHILD_NAME && n.notifyId == NOTIFY_ENTRY_TEXT_DECODED && !n.data)
                NotifyWord(self, NOTIFY_ENTRY_NAME_DECODED, 0);
            return 0;
        }
        case QUEST_ENTRY_MSG_DESELECT: EntrySetSelected(self, false); return 0;
        case QUEST_ENTRY_MSG_SELECT: EntrySetSelected(self, true); return 0;
        // Outside callers use this message; EntryGuide forwards it as QUEST_ENTRY_MSG_GUIDE and
        // checks that the subclass really answered.
        case QUEST_ENTRY_MSG_IS_GUIDE:
            ASSERTMSG(result, "isGuide");
            *static_cast<uint32_t*>(result) = EntryGuide(self);
            return 0;
        case QUEST_ENTRY_MSG_GET_NAME:
            ASSERTMSG(result, "decodedName");
            CtlTextMlGetDecodedText(FrameGetChild(self, QUEST_ENTRY_CHILD_NAME), static_cast<TArray<char16_t>*>(result));
            return 0;
        // A subclass answers these without calling the base, so arriving here means that an entry
        // class lacks one of the handlers.
        case QUEST_ENTRY_MSG_GET_TAG:
        case QUEST_ENTRY_MSG_CODED_NAME:
        case QUEST_ENTRY_MSG_GUIDE: FATAL("Must be handled by a subclass."); return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t QuestChallengeEntryProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (ClassCreate(hdr, data))
        return 0;
    const FrameId self = hdr->frameId;
    // The quest id is kept in the frame's parameter word itself, not behind a pointer, so there is
    // nothing to free on destruction.
    const auto questId = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hdr->param ? *hdr->param : nullptr));
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const QuestTag tag = Tag(*static_cast<const QuestTag* const*>(data));
            // The id is stored before the message goes on to QuestEntryProc, so it is in place
            // when FRAME_MSG_CREATED asks for the coded name.
            ASSERTMSG(tag.questType == QUEST_TYPE_CHALLENGE, "QUEST_TYPE_CHALLENGE == questTag.questType");
            *hdr->param = FrameWord(tag.challengeCode);
            FrameRegisterBroadcast(self, UI_MSG_QUEST_MARKER);
            break;
        }
        case QUEST_ENTRY_MSG_GET_TAG:
            ASSERTMSG(result, "questTag");
            *static_cast<QuestTag*>(result) = QuestTag{QUEST_TYPE_CHALLENGE, questId};
            return 0;
        case QUEST_ENTRY_MSG_CODED_NAME: {
            CharQuestInfo info{};
            // Read anew for each request, so a refresh picks up a changed name or mark. A marked
            // name is wrapped in another text; an unmarked empty one is replaced by a substitute.
            CharCliQuestGetInfo(questId, &info);
            Answer(result, (info.flags & QUEST_FLAG_NAME_MARKED)
                               ? TextEncode(TEXT_NAME_MARKED, TEXT_PARAM_CODED1, info.name, TEXT_PARAM_END)
                               : (info.name[0] ? info.name : TextEncodeId(1)));
            return 0;
        }
        // Reduces bit 2 of the flags to 0 or 1, which EntryAfter can compare directly: flags 6
        // give 1, flags 3 give 0.
        case QUEST_ENTRY_MSG_GUIDE: {
            CharQuestInfo info{};
            CharCliQuestGetInfo(questId, &info);
            ASSERTMSG(result, "isGuide");
            *static_cast<uint32_t*>(result) = (info.flags >> 2) & 1;
            return 0;
        }
        // The broadcast reaches entries of other quests too, so the id is compared first. The
        // refresh sets the name again, and its decoding leads to a new sort.
        case UI_MSG_QUEST_MARKER:
            if (static_cast<const CharUiQuestNotice*>(data)->questId == questId)
                FrameSendMsg(self, QUEST_ENTRY_MSG_REFRESH, nullptr, nullptr);
            return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// Needs no stored state, because its tag and its text are constants. Its guide flag is 0, so it
// sorts below guide quests and by name among the rest.
uintptr_t QuestMissionEntryProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (ClassCreate(hdr, data))
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            ASSERTMSG(Tag(*static_cast<const QuestTag* const*>(data)).questType == QUEST_TYPE_MISSION,
                      "QUEST_TYPE_MISSION == questTag.questType");
            break;
        case QUEST_ENTRY_MSG_GET_TAG:
            ASSERTMSG(result, "questTag");
            *static_cast<QuestTag*>(result) = QUEST_TAG_MISSION;
            return 0;
        case QUEST_ENTRY_MSG_CODED_NAME: Answer(result, TextEncodeId(TEXT_MISSION_ENTRY)); return 0;
        case QUEST_ENTRY_MSG_GUIDE:
            ASSERTMSG(result, "isGuide");
            *static_cast<uint32_t*>(result) = 0;
            return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
