/*
 * Shows the guild roster as a tree of frames: a roster holding a member list and a tabard, the
 * list holding one category per rank, and each category holding the entries. Client broadcasts
 * reach the roster, which looks up the member record and passes it to the list; the list picks the
 * category by rank, and the category changes its entries and counts. Frames are found by child
 * code, which is the rank for a category and the member's slot for an entry. Batch adds leave the
 * header counts unwritten, so a batch has to be closed with the end message. A timer in the roster
 * drives a tick down the same path to refresh the entries.
 */
#include "Ui/Game/Guild/GuildRoster.h"

#include <algorithm>
#include <cstdint>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Ui/Controls/UiCtlGroupHeader.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/Guild/GuildCategory.h"
#include "Ui/Game/Guild/GuildContext.h"
#include "Ui/Game/Guild/GuildInviteEdit.h"
#include "Ui/Game/Guild/GuildMember.h"
#include "Ui/UiTabard.h"

namespace {

// These values are compared with the ranks of member records and also serve as category keys and
// child codes, so they must agree with the client's numbering. Permission tests rely on their
// order: a higher number means more rights.
constexpr uint32_t RANK_INVITED = 1, RANK_GUEST = 2, RANK_MEMBER = 3, RANK_OFFICER = 4;
constexpr uint32_t TEXT_COUNT_TOTAL = 33692, TEXT_COUNT_ONLINE = 35880;
constexpr uint32_t TEXT_INVITED_NO_RIGHTS = 36693, TEXT_INVITED_INFO = 516;
constexpr uint32_t TEXT_GUEST_NO_RIGHTS = 36694, TEXT_GUEST_LEVEL = 36695, TEXT_GUEST_INFO = 515;
// Invite types of the editors: guests in the guest category, members in the invited one.
constexpr uint32_t INVITE_TYPE_GUESTS = 1, INVITE_TYPE_MEMBERS = 2;
constexpr uint32_t VIEW_STYLES = 0x20000, HEADER_STYLES = 768, ENTRIES_STYLES = 512, INFO_STYLES = 768;
constexpr uint32_t TABARD_STYLES = 0x6000, INFO_TEXT_FLAGS = 16;
// Indexed by rank. Index 0 has no text because a category of rank 0 is refused at creation.
constexpr uint32_t kHeaderText[GUILD_RANKS] = {TEXT_ID_NONE, 35881, 36692, 36696, 36699, 36697};
// Indexed by rank; the lower position is listed first. Rank 5 has position 0 and heads the list,
// then come 4 and 3. Invited characters (rank 1, position 3) stand before guests (rank 2, position
// 4), so the order isn't simply the rank reversed.
constexpr uint32_t kSortPosition[GUILD_RANKS] = {5, 3, 4, 2, 1, 0};

uint32_t NowMs() {
    return GuCliGetOps()->timeMs();
}

// A member's record for an entry list's item, or null (logged) when the client lost it.
const GuildCliMember* MemberOf(FrameId item) {
    // An entry's child code is the member's slot. Zero and negative codes are never looked up;
    // they count as a lost record.
    const int32_t slot = FrameGetChildCode(item);
    const GuildCliMember* member = slot > 0 ? GuildCliMemberGet(static_cast<uint32_t>(slot)) : nullptr;
    if (!member)
        LogMsgAnsi(LOG_TYPE_ERROR, "GuildRoster: entry %d has no member record", slot);
    return member;
}

// True when category a belongs below category b. The codes are clamped to the last table index, so
// an unexpected one, including a negative one that turns huge as unsigned, can't read past
// kSortPosition.
bool CategoryAfter(FrameId a, FrameId b) {
    const auto rankA = static_cast<uint32_t>(FrameGetChildCode(a)), rankB = static_cast<uint32_t>(FrameGetChildCode(b));
    return kSortPosition[std::min(rankA, GUILD_RANKS - 1)] > kSortPosition[std::min(rankB, GUILD_RANKS - 1)];
}

bool PlayerObserving() {
    return MissionCliIsObserver();
}

// ---- Category ----

class CGuildMemberCategory : public CGuildCategory {
public:
    // Counts the entries added to this category. It is kept by Add and Remove, not recounted from
    // the list, so entries must not be added or removed by another way.
    uint32_t m_countTotal = 0;
    // The part of m_countTotal whose entries report a status other than 0; it must not exceed the
    // total.
    uint32_t m_countOnline = 0;

    CGuildMemberCategory() : CGuildCategory(&GuildContext::memberCollapsed, GUILD_MEMBER_NOTIFY_DOUBLE_CLICK) {}

    // The create parameter is the rank itself, packed into a pointer, not the address of one. It
    // becomes m_key, which indexes kHeaderText and decides whether the category has an information
    // line and an editor.
    void OnCreate(void* data) override {
        m_key = FrameWordOf(*static_cast<void* const*>(data));
        ASSERTMSG(m_key && m_key < GUILD_RANKS, "msg.createParam");
        const FrameId header = FrameCreate(m_frameId, HEADER_STYLES, GUILD_CATEGORY_CHILD_HEADER, UiCtlGroupHeaderProc,
                                           const_cast<char16_t*>(TextEncodeId(kHeaderText[m_key])), nullptr);
        CtlSendMsgArg(header, UI_GROUP_HEADER_MSG_SET_OPEN, 1);
        const FrameId entries =
            FrameCreate(m_frameId, ENTRIES_STYLES, GUILD_CATEGORY_CHILD_ENTRIES, CtlFrameListSelectProc, nullptr, nullptr);
        FrameSetMouseFlags(entries, 0, ~0u);
        // The handler is set before any entry exists. It receives the entry frames and finds the
        // records through their child codes, so entries must keep the slot as their code.
        FrameSendMsg(entries, CTL_FRAMELIST_MSG_SET_SORT_HANDLER, reinterpret_cast<void*>(&GuildMemberCompare), nullptr);
        CountLine();
        UpdateInvitations();
        FrameSetMouseFlags(m_frameId, 0, ~0u);
        // Only these two categories have text and an editor that depend on the player's rank or
        // the guild's level, so the others don't listen.
        if (m_key == RANK_INVITED || m_key == RANK_GUEST) {
            FrameRegisterBroadcast(m_frameId, UI_MSG_GUILD_PLAYER_RANK);
            FrameRegisterBroadcast(m_frameId, UI_MSG_GUILD_LEVEL);
        }
        // The category is built open and closed at the end, when the header, the entries and the
        // information line that make up its body are there to be hidden.
        if (!Expanded()) {
            CtlSendMsgArg(header, UI_GROUP_HEADER_MSG_SET_OPEN, 0);
            ShowBody(false);
        }
    }

    // Rewrites the header from the current counts. The leader's category and an empty one show the
    // bare title. Invited characters show the total alone, since their entries have no online
    // status; the other ranks show online and total, so five guests with two online pass 2 and
    // then 5.
    void CountLine() {
        const char16_t* line = TextEncodeId(kHeaderText[m_key]);
        if (m_key != GUILD_RANK_LEADER && m_countTotal) {
            CTextWords header;
            // The title is encoded into its own buffer first, because it goes into the count text
            // as a coded parameter.
            TextEncodeIdInto(&header, kHeaderText[m_key]);
            line = m_key == RANK_INVITED
                       ? TextEncode(TEXT_COUNT_TOTAL, TEXT_PARAM_CODED1, header.Ptr(), TEXT_PARAM_NUM1, m_countTotal,
                                    TEXT_PARAM_END)
                       : TextEncode(TEXT_COUNT_ONLINE, TEXT_PARAM_CODED1, header.Ptr(), TEXT_PARAM_NUM1, m_countOnline,
                                    TEXT_PARAM_NUM2, m_countTotal, TEXT_PARAM_END);
        }
        FrameSendMsg(Child(GUILD_CATEGORY_CHILD_HEADER), UI_GROUP_HEADER_MSG_SET_NAME, const_cast<char16_t*>(line),
                     nullptr);
    }

    // Explains why the player can or can't invite here. Rank is tested before guild level: a
    // player of rank 3 gets the no-rights text in both categories, while one of rank 4 in a guild
    // below GUILD_HALL_LEVEL gets the ordinary text for invitations and the level text for guests.
    uint32_t InfoText() const {
        const uint32_t playerRank = GuildCliGetPlayerRank();
        if (m_key == RANK_INVITED)
            return playerRank < RANK_OFFICER ? TEXT_INVITED_NO_RIGHTS : TEXT_INVITED_INFO;
        if (playerRank <= RANK_MEMBER)
            return TEXT_GUEST_NO_RIGHTS;
        return GuildCliGetLevel(0) < GUILD_HALL_LEVEL ? TEXT_GUEST_LEVEL : TEXT_GUEST_INFO;
    }

    // True in just the cases where InfoText gives the ordinary information text, so that the
    // editor never stands beside a line saying that inviting isn't possible. A change to the
    // conditions of one needs the same change in the other.
    bool EditorShown() const {
        const uint32_t playerRank = GuildCliGetPlayerRank();
        if (m_key == RANK_INVITED)
            return playerRank > RANK_MEMBER;
        return playerRank >= RANK_OFFICER && GuildCliGetLevel(0) >= GUILD_HALL_LEVEL;
    }

    // The information line and the invitation editor of the invited and guest categories.
    void UpdateInvitations() {
        // May be called again at any time: it compares the children that exist with those wanted
        // and creates or destroys the difference. OnCreate calls it once, and later the rank and
        // level broadcasts do.
        if (m_key != RANK_INVITED && m_key != RANK_GUEST)
            return;
        // An observer gets neither the line nor the editor, whatever the rank.
        const bool observing = PlayerObserving();
        FrameId info = Child(GUILD_CATEGORY_CHILD_INFO);
        if (observing) {
            if (info)
                FrameDestroy(info);
        } else {
            if (!info) {
                info = FrameCreate(m_frameId, INFO_STYLES, GUILD_CATEGORY_CHILD_INFO, CtlTextMlProc, nullptr, nullptr);
                CtlSendMsgArg(info, CTL_TEXTML_MSG_SET_TEXT_FLAGS, INFO_TEXT_FLAGS);
                // A rank or level change can create this child while the category is collapsed; it
                // must then start hidden, or it would show under a closed header.
                FrameShow(info, Expanded());
            }
            // Set on each call, not just at creation, because the right text changes with rank and
            // level.
            FrameSendMsg(info, CTL_TEXTML_MSG_SET_CODED_TEXT, const_cast<char16_t*>(TextEncodeId(InfoText())), nullptr);
        }
        const FrameId editor = Child(GUILD_CATEGORY_CHILD_EDITOR);
        const bool editorShown = !observing && EditorShown();
        // An editor that is still wanted is left alone, so a broadcast doesn't throw away what the
        // player is typing.
        if (editor && !editorShown)
            FrameDestroy(editor);
        if (!editor && editorShown) {
            // The invite type follows the category: the invited one takes in future members (2),
            // the guest one guests (1).
            const FrameId made =
                FrameCreate(m_frameId, 0, GUILD_CATEGORY_CHILD_EDITOR, GuildInviteEditProc,
                            FrameWord(m_key == RANK_INVITED ? INVITE_TYPE_MEMBERS : INVITE_TYPE_GUESTS), nullptr);
            FrameShow(made, Expanded());
        }
        FrameInvalidateLayout(m_frameId);
    }

    // Asks the entry for the status it last showed instead of reading the record, which may
    // already hold the new status or be gone. The counts are thus lowered by what they were raised
    // by. An entry that gives no answer counts as offline.
    uint32_t EntryStatus(FrameId entry) const {
        uint32_t status = 0;
        FrameSendMsg(entry, GUILD_MEMBER_MSG_GET_STATUS, nullptr, &status);
        return status;
    }

    FrameId Entry(uint32_t slot) const { return CtlFrameListGetItemFrameId(Entries(), static_cast<int32_t>(slot)); }

    // A slot already listed here is left untouched, so a repeated add can't count a person twice.
    // With countLine false the header stays stale until CountLine is called, which saves rewriting
    // it for each member of a batch.
    void Add(const GuildCliMember& member, bool countLine) {
        if (Entry(member.slot))
            return;
        const FrameId entry = CtlFrameListAddItem(Entries(), 0, static_cast<int32_t>(member.slot), GuildMemberProc,
                                                  const_cast<GuildCliMember*>(&member));
        ++m_countTotal;
        // Online as the entry shows it (an invited character shows no status).
        if (entry && EntryStatus(entry))
            ++m_countOnline;
        if (countLine)
            CountLine();
        FrameInvalidateLayout(m_frameId);
    }

    // Returns false if the slot isn't in this category, with nothing changed.
    bool Remove(uint32_t slot) {
        const FrameId entry = Entry(slot);
        if (!entry)
            return false;
        // Has to be read before the removal; afterwards there is no entry left to ask.
        const bool wasOnline = EntryStatus(entry) != 0;
        FrameSendMsg(Entries(), CTL_FRAMELIST_MSG_REMOVE_ITEM, FrameWord(slot), nullptr);
        if (wasOnline)
            Lower(&m_countOnline, "m_countOnline");
        Lower(&m_countTotal, "m_countTotal");
        CountLine();
        FrameInvalidateLayout(m_frameId);
        return true;
    }

    // The counts follow the entries; one that would go below zero is a fault of ours, kept
    // from wrapping.
    static void Lower(uint32_t* count, const char* name) {
        if (*count)
            --*count;
        else
            LogMsgAnsi(LOG_TYPE_ERROR, "GuildMemberCategory: %s would go below zero", name);
    }

    // Refreshes an entry in place. It returns false if the slot isn't here or the record's rank no
    // longer matches this category, which tells the list to move the member instead.
    bool Update(const GuildCliMember& member) {
        const FrameId entry = Entry(member.slot);
        if (!entry || member.rank != m_key)
            return false;
        // The status is taken before and after the entry takes in the record, and only a change
        // moves the count. With 2 of 5 online, a member coming online makes it 3 of 5; a changed
        // note leaves it at 2.
        const bool wasOnline = EntryStatus(entry) != 0;
        FrameSendMsg(entry, GUILD_MEMBER_MSG_UPDATE, const_cast<GuildCliMember*>(&member), nullptr);
        // The sort reads the record, and a new status or name may call for another place, so the
        // item is sorted again after each update.
        CtlSendMsgArg(Entries(), CTL_FRAMELIST_MSG_SORT_ITEM, member.slot);
        const bool online = EntryStatus(entry) != 0;
        if (wasOnline && !online)
            Lower(&m_countOnline, "m_countOnline");
        else if (!wasOnline && online)
            ++m_countOnline;
        m_countOnline = std::min(m_countOnline, m_countTotal);
        CountLine();
        return true;
    }

    // Hands the time to each entry in the word itself, not by address. The next entry is found
    // from the current one after its message returns, so the handling of a tick must not destroy
    // the entry.
    void Tick(uint32_t nowMs) {
        for (FrameId entry = FrameGetRelative(Entries(), FRAME_RELATION_CHILD_FIRST, 0); entry;
             entry = FrameGetRelative(Entries(), FRAME_RELATION_CHILD_NEXT, entry))
            FrameSendMsg(entry, GUILD_MEMBER_MSG_TICK, FrameWord(nowMs), nullptr);
    }
};

// ---- Member list ----

class CGuildMemberList : public CGuildCategoryList {
public:
    uint32_t m_flags = 0;  // bit 0: officer view

    CGuildMemberList()
        : CGuildCategoryList({GUILD_MEMBER_LIST_CHILD_VIEW, GUILD_CATEGORY_MSG_CLEAR_SELECTION, GUILD_CATEGORY_MSG_IS_EMPTY,
                              GUILD_CATEGORY_MSG_REMOVE, GUILD_MEMBER_LIST_NOTIFY_SELECTION,
                              GUILD_MEMBER_LIST_NOTIFY_DOUBLE_CLICK}) {}
    bool OfficerView() const { return m_flags & 1; }

    void OnCreate(void*) override {
        CreateView(VIEW_STYLES, &CategoryAfter);
        FrameAddClass(FrameGetChild(m_frameId, GUILD_MEMBER_LIST_CHILD_VIEW), UiCtlPanelProc, 0);
    }

    FrameId MakeCategory(uint32_t rank) { return CGuildCategoryList::MakeCategory(rank, GuildMemberCategoryProc); }

    // Refuses rank 0 and ranks beyond the table before a category is made for them, since the
    // category's creation asserts the same range. Such a member is logged and left out of the
    // list.
    static bool RankKnown(const GuildCliMember& member) {
        if (member.rank && member.rank < GUILD_RANKS)
            return true;
        LogMsgAnsi(LOG_TYPE_ERROR, "GuildRoster: member slot %u of rank %u is listed nowhere", member.slot, member.rank);
        return false;
    }

    // The rank alone chooses the category. The choice of message carries countLine onward: the
    // batch message leaves the header for the end of the batch.
    void Add(const GuildCliMember& member, bool countLine) {
        if (!RankKnown(member))
            return;
        FrameSendMsg(MakeCategory(member.rank), countLine ? GUILD_CATEGORY_MSG_ADD : GUILD_CATEGORY_MSG_BATCH_ADD,
                     const_cast<GuildCliMember*>(&member), nullptr);
    }

    void Remove(uint32_t slot) {
        // Gives the category that held the slot, or 0 if none did; a removal for an unlisted
        // member therefore ends here.
        const FrameId from = RemoveEntry(slot);
        if (!from)
            return;
        const auto rank = static_cast<uint32_t>(FrameGetChildCode(from));
        // For an officer these two categories stay even with no entries, because they hold the
        // invitation editor. Other categories vanish with their last entry.
        if ((rank == RANK_INVITED || rank == RANK_GUEST) && OfficerView())
            return;
        DeleteIfEmpty(from);
    }

    // Tries the category of the record's rank first. If a guest (2) becomes a member (3), category
    // 3 doesn't hold the slot and reports failure, so the entry is taken out of category 2 and
    // added to 3. A member not listed yet takes the same path, where the removal does nothing.
    void Update(const GuildCliMember& member) {
        if (const FrameId category = member.rank < GUILD_RANKS ? Category(member.rank) : 0) {
            uintptr_t handled = 0;
            FrameSendMsg(category, GUILD_CATEGORY_MSG_UPDATE, const_cast<GuildCliMember*>(&member), &handled);
            if (handled)
                return;
        }
        // Must come before the add: a category checks for duplicates only among its own entries,
        // so without this the person would stand under both ranks.
        Remove(member.slot);
        Add(member, true);
    }

    // Turning the view on creates the invited and guest categories even when empty. Turning it off
    // drops them only if they are empty, so people listed there stay visible to players of lower
    // rank.
    void SetOfficerView(bool on) {
        m_flags = on ? m_flags | 1 : m_flags & ~1u;
        for (uint32_t rank : {RANK_INVITED, RANK_GUEST}) {
            if (on)
                MakeCategory(rank);
            else if (const FrameId category = Category(rank))
                DeleteIfEmpty(category);
        }
    }

    // Selects the first entry of the first shown category that has one and returns its slot, or 0
    // if there is none. Categories hidden in the list are passed over.
    uint32_t SelectFirst() {
        uint32_t slot = 0;
        EachCategory([&](FrameId c) {
            uintptr_t shown = 0;
            FrameSendMsg(List(), CTL_FRAMELIST_MSG_IS_ITEM_SHOWN, FrameWord(static_cast<uint32_t>(FrameGetChildCode(c))),
                         &shown);
            if (!shown)
                return true;
            uintptr_t first = 0;
            FrameSendMsg(c, GUILD_CATEGORY_MSG_SELECT_FIRST, nullptr, &first);
            slot = static_cast<uint32_t>(first);
            // True goes on to the next category, so the search runs while no slot was found and
            // stops at the first hit.
            return slot == 0;
        });
        m_selected = slot;
        // With nothing to select, the list's own selection is cleared too, to agree with
        // m_selected being 0.
        if (!slot)
            CtlSendMsgNone(List(), CTL_FRAMELIST_MSG_CLEAR_SELECTION);
        return slot;
    }

    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        FrameRect margins{0, 0, layout.width, layout.height};
        FramePlaceInMargins(FrameGetChild(m_frameId, GUILD_MEMBER_LIST_CHILD_VIEW),
                            FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_FULL_HEIGHT, &margins, nullptr);
    }
    // Reports the full width offered, but only the height the view occupies, so the list grows
    // with its content.
    void OnMeasure(void* data) override {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
        FrameRect margins{0, 0, measure.width, measure.height};
        Coord2f occupied{};
        FrameMeasureInMargins(FrameGetChild(m_frameId, GUILD_MEMBER_LIST_CHILD_VIEW),
                              FRAME_MARGINS_TOP | FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_CONSUME_HEIGHT, &margins,
                              &occupied, nullptr);
        *measure.size = Coord2f{measure.width, occupied.y};
    }
};

// ---- Roster ----

bool OfficerViewNow() {
    // Decides whether empty invited and guest categories are kept. Observers are left out whatever
    // their rank, in line with the editor they don't get.
    return GuildCliGetPlayerRank() >= RANK_OFFICER && !PlayerObserving();
}

// A member named by a client message, or null (logged) when the client holds none.
const GuildCliMember* MemberNamed(const char16_t* name) {
    const GuildCliMember* member = GuildCliMemberFind(name);
    if (!member)
        LogMsgAnsi(LOG_TYPE_ERROR, "GuildRoster: a member message names no member of the roster");
    return member;
}

class CGuildRoster : public CUiCtlInstance {
public:
    FrameId Members() const { return FrameGetChild(m_frameId, GUILD_ROSTER_CHILD_MEMBERS); }
    FrameId Tabard() const { return FrameGetChild(m_frameId, GUILD_ROSTER_CHILD_TABARD); }

    // The order matters: the children come first, as everything after sends to them; then the
    // members are added as a batch, and the end message writes each header once instead of once
    // per member. The officer view follows and adds the categories that no member called for.
    void OnCreate(void*) override {
        FrameCreate(m_frameId, 0, GUILD_ROSTER_CHILD_MEMBERS, GuildMemberListProc, nullptr, u"Members");
        const FrameId tabard = FrameCreate(m_frameId, TABARD_STYLES, GUILD_ROSTER_CHILD_TABARD, UiTabardProc, nullptr, u"Tabard");
        FrameSetDepth(tabard, -1);
        FrameApplyForm(m_frameId, u"GuildRoster");
        for (uint32_t slot = 0; GuildCliMemberNext(&slot);)
            if (const GuildCliMember* member = GuildCliMemberGet(slot))
                FrameSendMsg(Members(), GUILD_MEMBER_LIST_MSG_BATCH_ADD, const_cast<GuildCliMember*>(member), nullptr);
        CtlSendMsgNone(Members(), GUILD_MEMBER_LIST_MSG_END_BATCH);
        CtlSendMsgArg(Members(), GUILD_MEMBER_LIST_MSG_OFFICER_VIEW, OfficerViewNow());
        Emblem();
        for (uint32_t msgId : {UI_MSG_GUILD_PLAYER_RANK, UI_MSG_GUILD_RECORD_LONG, UI_MSG_GUILD_MEMBER_ADDED,
                               UI_MSG_GUILD_MEMBER_REMOVED, UI_MSG_GUILD_MEMBER_CHANGED})
            FrameRegisterBroadcast(m_frameId, msgId);
        FrameSetTimer(m_frameId, GUILD_ROSTER_TIMER, GUILD_ROSTER_TICK_SECONDS);
    }

    // Passes the emblem to the tabard, or hides the tabard if the client has no emblem. It is
    // called again when the guild's record arrives, so a tabard hidden at creation can appear
    // later.
    void Emblem() {
        const uint32_t* emblem = GuildCliGetEmblem(0);
        if (emblem) {
            UiTabardRecord record{0, emblem};
            FrameSendMsg(Tabard(), UI_TABARD_MSG_SET, &record, nullptr);
        }
        FrameShow(Tabard(), emblem != nullptr);
    }

    void OnTimer(void* data) override {
        if (static_cast<const FrameTimerMsg*>(data)->timerId != GUILD_ROSTER_TIMER)
            return;
        CtlSendMsgNone(Members(), GUILD_MEMBER_LIST_MSG_TICK);
        // Set again after each tick, so that the refresh goes on for as long as the roster exists.
        FrameSetTimer(m_frameId, GUILD_ROSTER_TIMER, GUILD_ROSTER_TICK_SECONDS);
    }

    // Turns client broadcasts into list messages. Additions and changes carry a name that is
    // looked up for the current record; if none is found, the list isn't touched.
    void OnUiMessage(uint32_t msgId, const void* data) {
        switch (msgId) {
            case UI_MSG_GUILD_PLAYER_RANK: CtlSendMsgArg(Members(), GUILD_MEMBER_LIST_MSG_OFFICER_VIEW, OfficerViewNow()); return;
            case UI_MSG_GUILD_RECORD_LONG: {
                const auto* record = static_cast<const UiMsgGuildRecord*>(data);
                // Records of other guilds arrive by the same broadcast and don't concern this
                // tabard.
                if (record && record->guildIndex == GuildCliGetPlayerGuild())
                    Emblem();
                return;
            }
            case UI_MSG_GUILD_MEMBER_ADDED: {
                const auto* added = static_cast<const UiMsgGuildMemberAdded*>(data);
                if (const GuildCliMember* member = MemberNamed(added ? added->name : nullptr))
                    FrameSendMsg(Members(), GUILD_MEMBER_LIST_MSG_ADD, const_cast<GuildCliMember*>(member), nullptr);
                return;
            }
            // A removal goes by slot, not by name, so it needs no record, which the client may
            // already have dropped.
            case UI_MSG_GUILD_MEMBER_REMOVED:
                if (const auto* removed = static_cast<const UiMsgGuildSlot*>(data))
                    CtlSendMsgArg(Members(), GUILD_MEMBER_LIST_MSG_REMOVE, removed->slot);
                return;
            case UI_MSG_GUILD_MEMBER_CHANGED: {
                const auto* changed = static_cast<const UiMsgGuildMemberChanged*>(data);
                if (const GuildCliMember* member = MemberNamed(changed ? changed->name : nullptr))
                    FrameSendMsg(Members(), GUILD_MEMBER_LIST_MSG_UPDATE, const_cast<GuildCliMember*>(member), nullptr);
                return;
            }
            default: return;
        }
    }
};

}  // namespace

// Time since the member was last seen: the minutes in valueF plus the time passed since changeMs,
// which must come from the same clock as nowMs. With valueF 90, changeMs 10000 and nowMs 70000 it
// is 5400 + 60 = 5460 seconds. If valueF is 0 the result is 0, with no elapsed time added.
uint32_t GuildMemberOfflineSeconds(const GuildCliMember& member, uint32_t nowMs) {
    if (!member.valueF)
        return 0;
    // The server's minutes may be anything: the sum saturates instead of wrapping.
    const uint64_t seconds = uint64_t{member.valueF} * 60 + (nowMs - member.changeMs) / 1000;
    return static_cast<uint32_t>(std::min<uint64_t>(seconds, UINT32_MAX));
}

// True when a belongs below b. Online members come first, then offline ones with a known time, the
// most recently seen on top, then offline ones whose valueF is 0. Ties are broken by secondName
// without regard to case. Equal members give false both ways, as a sort needs.
bool GuildMemberAfter(const GuildCliMember& a, const GuildCliMember& b, uint32_t nowMs) {
    const bool onlineA = a.valueH != 0, onlineB = b.valueH != 0;
    if (onlineA != onlineB)
        return onlineB;
    // Past this test two offline members either both have a time or both lack one, which is why
    // the next test looks at a alone.
    if (!onlineA && (a.valueF != 0) != (b.valueF != 0))
        return a.valueF == 0;
    if (!onlineA && a.valueF) {
        uint32_t unitA, countA, unitB, countB;
        // Compares the split duration, not the raw seconds. Members whose times come out with the
        // same unit and count are tied and go by name, even if one was seen some seconds later.
        TimeSplitDuration(GuildMemberOfflineSeconds(a, nowMs), &unitA, &countA);
        TimeSplitDuration(GuildMemberOfflineSeconds(b, nowMs), &unitB, &countB);
        if (unitA != unitB)
            return unitA > unitB;
        if (countA != countB)
            return countA > countB;
    }
    return StrCmpI(a.secondName, b.secondName, GUILD_PLAYER_CHARS) > 0;
}

// Sort handler for entry frames. If both records are gone it returns false both ways, so two such
// entries count as equal.
bool GuildMemberCompare(FrameId a, FrameId b) {
    const GuildCliMember* memberA = MemberOf(a);
    const GuildCliMember* memberB = MemberOf(b);
    // An entry whose record went sorts last, so that the rest keeps its order.
    if (!memberA || !memberB)
        return !memberA && memberB;
    return GuildMemberAfter(*memberA, *memberB, NowMs());
}

// The broadcasts listed here must match those registered in CGuildRoster::OnCreate; one registered
// there but missing here would fall through to the general handler and never reach OnUiMessage.
uintptr_t GuildRosterProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        case UI_MSG_GUILD_PLAYER_RANK:
        case UI_MSG_GUILD_RECORD_LONG:
        case UI_MSG_GUILD_MEMBER_ADDED:
        case UI_MSG_GUILD_MEMBER_REMOVED:
        case UI_MSG_GUILD_MEMBER_CHANGED: UiCtlInstanceGet<CGuildRoster>(hdr)->OnUiMessage(hdr->msgId, data); return 0;
        default: break;
    }
    return UiCtlInstanceProc<CGuildRoster>(hdr, data, result);
}

uintptr_t GuildMemberListProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        case GUILD_MEMBER_LIST_MSG_ADD:
        case GUILD_MEMBER_LIST_MSG_BATCH_ADD:
        case GUILD_MEMBER_LIST_MSG_UPDATE: {
            const auto* member = static_cast<const GuildCliMember*>(data);
            ASSERTMSG(member, "msg.data");
            auto* self = UiCtlInstanceGet<CGuildMemberList>(hdr);
            if (hdr->msgId == GUILD_MEMBER_LIST_MSG_UPDATE)
                self->Update(*member);
            else
                self->Add(*member, hdr->msgId == GUILD_MEMBER_LIST_MSG_ADD);
            return 0;
        }
        // Closes a batch: each category writes the count line that the batch adds left out.
        case GUILD_MEMBER_LIST_MSG_END_BATCH: {
            auto* self = UiCtlInstanceGet<CGuildMemberList>(hdr);
            self->EachCategory([](FrameId c) {
                CtlSendMsgNone(c, GUILD_CATEGORY_MSG_COUNT_LINE);
                return true;
            });
            return 0;
        }
        case GUILD_MEMBER_LIST_MSG_REMOVE: UiCtlInstanceGet<CGuildMemberList>(hdr)->Remove(FrameWordOf(data)); return 0;
        case GUILD_MEMBER_LIST_MSG_CLEAR: {
            auto* self = UiCtlInstanceGet<CGuildMemberList>(hdr);
            // The remembered slot is reset along with the list, or it would name an entry that no
            // longer exists.
            self->m_selected = 0;
            CtlSendMsgNone(self->List(), CTL_FRAMELIST_MSG_CLEAR_SELECTION);
            CtlSendMsgNone(self->List(), CTL_FRAMELIST_MSG_CLEAR);
            return 0;
        }
        case GUILD_MEMBER_LIST_MSG_OFFICER_VIEW:
            // The flag travels in the pointer itself: null means off, anything else on. It must
            // not be dereferenced.
            UiCtlInstanceGet<CGuildMemberList>(hdr)->SetOfficerView(data != nullptr);
            return 0;
        case GUILD_MEMBER_LIST_MSG_SELECT_FIRST: {
            const uint32_t slot = UiCtlInstanceGet<CGuildMemberList>(hdr)->SelectFirst();
            if (result)
                *static_cast<uintptr_t*>(result) = slot;
            return 0;
        }
        case GUILD_MEMBER_LIST_MSG_TICK: {
            // Read once, so that all categories work out their times from the same moment.
            const uint32_t now = NowMs();
            UiCtlInstanceGet<CGuildMemberList>(hdr)->EachCategory([now](FrameId c) {
                FrameSendMsg(c, GUILD_CATEGORY_MSG_TICK, FrameWord(now), nullptr);
                return true;
            });
            return 0;
        }
        default: break;
    }
    return UiCtlInstanceProc<CGuildMemberList>(hdr, data, result);
}

uintptr_t GuildMemberCategoryProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        case GUILD_CATEGORY_MSG_CLEAR_SELECTION:
            CtlSendMsgNone(UiCtlInstanceGet<CGuildMemberCategory>(hdr)->Entries(), CTL_FRAMELIST_MSG_CLEAR_SELECTION);
            return 0;
        case GUILD_CATEGORY_MSG_IS_EMPTY: {
            // Starts as empty, so a list that doesn't answer counts as having no entries.
            uintptr_t empty = 1;
            FrameSendMsg(UiCtlInstanceGet<CGuildMemberCategory>(hdr)->Entries(), CTL_FRAMELIST_MSG_IS_EMPTY, nullptr, &empty);
            *static_cast<uintptr_t*>(result) = empty;
            return 0;
        }
        case GUILD_CATEGORY_MSG_ADD:
        case GUILD_CATEGORY_MSG_BATCH_ADD: {
            const auto* member = static_cast<const GuildCliMember*>(data);
            ASSERTMSG(member, "msg.data");
            UiCtlInstanceGet<CGuildMemberCategory>(hdr)->Add(*member, hdr->msgId == GUILD_CATEGORY_MSG_ADD);
            return 0;
        }
        case GUILD_CATEGORY_MSG_COUNT_LINE: UiCtlInstanceGet<CGuildMemberCategory>(hdr)->CountLine(); return 0;
        case GUILD_CATEGORY_MSG_REMOVE: {
            // The caller decides from this answer whether the slot was found here, so the result
            // pointer is required, unlike in the select message below.
            ASSERTMSG(result, "wasRemoved");
            *static_cast<uintptr_t*>(result) = UiCtlInstanceGet<CGuildMemberCategory>(hdr)->Remove(FrameWordOf(data));
            return 0;
        }
        case GUILD_CATEGORY_MSG_UPDATE: {
            const auto* member = static_cast<const GuildCliMember*>(data);
            ASSERTMSG(member, "msg.data");
            // The answer is needed: on false the list removes the member and adds it anew under
            // its current rank.
            ASSERTMSG(result, "success");
            *static_cast<uintptr_t*>(result) = UiCtlInstanceGet<CGuildMemberCategory>(hdr)->Update(*member);
            return 0;
        }
        case GUILD_CATEGORY_MSG_SELECT_FIRST: {
            const uint32_t slot = UiCtlInstanceGet<CGuildMemberCategory>(hdr)->SelectFirstEntry(false);
            if (result)
                *static_cast<uintptr_t*>(result) = slot;
            return 0;
        }
        case GUILD_CATEGORY_MSG_TICK: UiCtlInstanceGet<CGuildMemberCategory>(hdr)->Tick(FrameWordOf(data)); return 0;
        // Registered only by the invited and guest categories; for another rank UpdateInvitations
        // would return at once.
        case UI_MSG_GUILD_PLAYER_RANK:
        case UI_MSG_GUILD_LEVEL: UiCtlInstanceGet<CGuildMemberCategory>(hdr)->UpdateInvitations(); return 0;
        default: break;
    }
    return UiCtlInstanceProc<CGuildMemberCategory>(hdr, data, result);
}
