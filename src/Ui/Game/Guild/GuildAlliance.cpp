/*
 * Runs the alliance page as two cooperating controls: a list that groups guilds into one category
 * per role, and the page around it with emblem, invitations and action buttons. Broadcasts reach
 * the page, which forwards alliance entries to the list as messages; the list reports selections
 * back, and the page derives each button's state from the selected guild, the player's rank and
 * any pending transaction. Remove, leave and withdraw go from click to confirmation to transaction
 * queue, and the buttons stay disabled until the answer with the same id arrives. Travel and
 * return are broadcast at once.
 */
#include "Ui/Game/Guild/GuildAlliance.h"

#include <algorithm>

#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Guild/GuCliApi.h"
#include "Ui/Controls/GmMsgBox.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/Guild/Guild.h"
#include "Ui/Game/Guild/GuildCategory.h"
#include "Ui/Game/Guild/GuildInvitationList.h"
#include "Ui/Game/Guild/GuildRoster.h"
#include "Ui/Game/Guild/GuildTransaction.h"
#include "Ui/UiApi.h"
#include "Ui/UiTabard.h"

namespace {

constexpr uint32_t LIST_STYLES = 256, TABARD_STYLES = 0x6100, BUTTON_STYLES = 0x40100, CONFIRM_STYLES = 0x254030;
constexpr uint32_t VIEW_STYLES = 0x20000;
constexpr uint32_t TEXT_REMOVE = 507, TEXT_LEAVE = 565, TEXT_RETURN = 512, TEXT_WITHDRAW = 509, TEXT_TRAVEL = 508;
constexpr uint32_t TEXT_CONFIRM_REMOVE = 612, TEXT_CONFIRM_WITHDRAW = 1850, TEXT_CONFIRM_LEAVE = 597;
constexpr uint32_t TEXT_YES = 25, TEXT_NO = 26;
constexpr uint32_t MAP_REGION_NO_TRAVEL = 1;
constexpr float BUTTON_WIDTH = 150, GAP = 4, TABARD_WIDTH = 40, TABARD_HEIGHT = 80, INVITES_HEIGHT = 160;
// The action buttons in their order down the side of the list.
constexpr int32_t kButtonOrder[] = {GUILD_ALLIANCE_CHILD_TRAVEL, GUILD_ALLIANCE_CHILD_RETURN, GUILD_ALLIANCE_CHILD_LEAVE,
                                    GUILD_ALLIANCE_CHILD_REMOVE, GUILD_ALLIANCE_CHILD_WITHDRAW};

// The test relies on the role constants being contiguous from invited to leader. Each role doubles
// as the child code of its category, so an unknown one must not get that far.
bool RoleKnown(uint32_t role) {
    return role >= GUILD_ALLIANCE_ROLE_INVITED && role <= GUILD_ALLIANCE_ROLE_LEADER;
}

// ---- The list of categories ----

// Leading guild first, then member guilds, then invited guilds.
bool CategoryAfter(FrameId a, FrameId b) {
    // A category's child code is its role, and the larger role goes first: the answer is true when
    // a has the lower role and so belongs after b.
    return FrameGetChildCode(a) < FrameGetChildCode(b);
}

// Adds one rule to the shared category list: in leader view the category of invited guilds exists
// even when it is empty. Remove, Clear and SetLeaderView each uphold it.
class CGuildAllianceList : public CGuildCategoryList {
public:
    uint32_t m_flags = 0;  // bit 0: leader view

    // Hands the base class this list's own view code, message ids and notification ids, so that
    // the shared code can address these categories and report to this page.
    CGuildAllianceList()
        : CGuildCategoryList({GUILD_ALLIANCE_LIST_CHILD_VIEW, GUILD_ALLIANCE_CATEGORY_MSG_CLEAR_SELECTION,
                              GUILD_ALLIANCE_CATEGORY_MSG_IS_EMPTY, GUILD_ALLIANCE_CATEGORY_MSG_REMOVE,
                              GUILD_ALLIANCE_LIST_NOTIFY_SELECTION, GUILD_ALLIANCE_LIST_NOTIFY_DOUBLE_CLICK}) {}
    bool LeaderView() const { return m_flags & 1; }

    void OnCreate(void*) override { CreateView(VIEW_STYLES, &CategoryAfter); }

    // Fixes the category procedure for this list. Callers do not check beforehand whether the role
    // already has a category.
    FrameId MakeCategory(uint32_t role) { return CGuildCategoryList::MakeCategory(role, GuildAllianceCategoryProc); }

    // Guild index 0 stands for "no guild" in the selection, so such an entry could never be
    // selected; it is logged and dropped, as is an unknown role.
    void Add(const GuildCliAlliance& entry) {
        if (!RoleKnown(entry.relation) || !entry.guildIndex) {
            LogMsgAnsi(LOG_TYPE_ERROR, "GuildAlliance: guild %u of role %u is listed nowhere", entry.guildIndex,
                       entry.relation);
            return;
        }
        FrameSendMsg(MakeCategory(entry.relation), GUILD_ALLIANCE_CATEGORY_MSG_ADD, const_cast<GuildCliAlliance*>(&entry),
                     nullptr);
    }

    // RemoveEntry returns the category that held the guild, or 0 when none did. That category is
    // deleted once empty, except the invited one in leader view.
    void Remove(uint32_t guildIndex) {
        const FrameId from = RemoveEntry(guildIndex);
        if (!from)
            return;
        if (FrameGetChildCode(from) == static_cast<int32_t>(GUILD_ALLIANCE_ROLE_INVITED) && LeaderView())
            return;
        DeleteIfEmpty(from);
    }

    // First offers the entry to the category of its present role, which can update it in place. If
    // that category is missing or does not report it as handled, the guild is taken from wherever
    // it was and added anew. For instance, guild 7 going from invited to member is not found among
    // the members, so it leaves the invited category and joins the other. An entry with an unknown
    // role ends up removed, since Add refuses it.
    void Update(const GuildCliAlliance& entry) {
        if (const FrameId category = RoleKnown(entry.relation) ? Category(entry.relation) : 0) {
            // Starts at 0 so that a category which does not answer counts as not having handled
            // the entry.
            uintptr_t handled = 0;
            FrameSendMsg(category, GUILD_ALLIANCE_CATEGORY_MSG_UPDATE, const_cast<GuildCliAlliance*>(&entry), &handled);
            if (handled)
                return;
        }
        Remove(entry.guildIndex);
        Add(entry);
    }

    // Drops the selection before the rows it refers to. The invited category disappears with the
    // rest and has to be made again for a leader.
    void Clear() {
        m_selected = 0;
        CtlSendMsgNone(List(), CTL_FRAMELIST_MSG_CLEAR_SELECTION);
        CtlSendMsgNone(List(), CTL_FRAMELIST_MSG_CLEAR);
        if (LeaderView())
            MakeCategory(GUILD_ALLIANCE_ROLE_INVITED);
    }

    // Turning the view off deletes the invited category if it is empty; with guilds still in it,
    // it stays.
    void SetLeaderView(bool on) {
        m_flags = on ? m_flags | 1 : m_flags & ~1u;
        if (on)
            MakeCategory(GUILD_ALLIANCE_ROLE_INVITED);
        else if (const FrameId category = Category(GUILD_ALLIANCE_ROLE_INVITED))
            DeleteIfEmpty(category);
    }

    // Asks the categories in turn until one returns a guild; the callback's true means "go on".
    // With no guild anywhere the result is 0 and the list's selection is cleared. The page takes
    // the guild from the return value when it is created.
    uint32_t SelectFirst() {
        uint32_t guildIndex = 0;
        EachCategory([&](FrameId c) {
            uintptr_t first = 0;
            FrameSendMsg(c, GUILD_ALLIANCE_CATEGORY_MSG_SELECT_FIRST, nullptr, &first);
            guildIndex = static_cast<uint32_t>(first);
            return guildIndex == 0;
        });
        m_selected = guildIndex;
        if (!guildIndex)
            CtlSendMsgNone(List(), CTL_FRAMELIST_MSG_CLEAR_SELECTION);
        return guildIndex;
    }

    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        FrameSetRect(FrameGetChild(m_frameId, GUILD_ALLIANCE_LIST_CHILD_VIEW), Coord2f{0, 0},
                     Coord2f{layout.width, layout.height});
    }
};

// ---- The page ----

class CGuildAlliance : public CUiCtlInstance {
public:
    // Guild index selected in the list, 0 for none. It may be the player's own guild.
    uint32_t m_selectedGuildId = 0;
    // Id of the queued request whose answer is awaited, 0 for none. While it is set, ButtonState
    // enables none of the five action buttons.
    uint32_t m_transactionId = 0;

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    FrameId List() const { return Child(GUILD_ALLIANCE_CHILD_LIST); }

    // The order matters: the list must exist before entries are sent to it, the buttons before
    // their states are set, and the entries before the first one can be selected.
    void OnCreate(void*) override {
        FrameCreate(m_frameId, LIST_STYLES, GUILD_ALLIANCE_CHILD_LIST, GuildAllianceListProc, nullptr, nullptr);
        const FrameId tabard =
            FrameCreate(m_frameId, TABARD_STYLES, GUILD_ALLIANCE_CHILD_TABARD, UiTabardProc, nullptr, u"Tabard");
        FrameSetDepth(tabard, -1);
        // Return and travel are made or left out according to the map at creation time. Code using
        // them later has to cope with a button that does not exist, for which Child returns 0.
        const struct {
            int32_t code;
            uint32_t text;
            bool made;
        } buttons[] = {
            {GUILD_ALLIANCE_CHILD_WITHDRAW, TEXT_WITHDRAW, true},
            {GUILD_ALLIANCE_CHILD_REMOVE, TEXT_REMOVE, true},
            {GUILD_ALLIANCE_CHILD_LEAVE, TEXT_LEAVE, true},
            {GUILD_ALLIANCE_CHILD_RETURN, TEXT_RETURN, GuildTravelReturns()},
            {GUILD_ALLIANCE_CHILD_TRAVEL, TEXT_TRAVEL, GuildMapRegion() != MAP_REGION_NO_TRAVEL},
        };
        for (const auto& b : buttons)
            if (b.made)
                FrameCreate(m_frameId, BUTTON_STYLES, b.code, UiCtlBtnProc, const_cast<char16_t*>(TextEncodeId(b.text)),
                            nullptr);
        for (const GuildCliAlliance* entry = GuildCliAllianceNext(nullptr); entry; entry = GuildCliAllianceNext(entry))
            FrameSendMsg(List(), GUILD_ALLIANCE_LIST_MSG_ADD, const_cast<GuildCliAlliance*>(entry), nullptr);
        LeaderView();
        Buttons();
        Invites();
        // Buttons has already run with nothing selected, so it runs again just when a guild was
        // really selected. In an empty alliance the result is 0 and the second run is skipped.
        uintptr_t first = 0;
        FrameSendMsg(List(), GUILD_ALLIANCE_LIST_MSG_SELECT_FIRST, nullptr, &first);
        if (first != m_selectedGuildId) {
            m_selectedGuildId = static_cast<uint32_t>(first);
            Buttons();
        }
        Emblem();
        // GuildAllianceProc names the same messages in its switch; the two lists have to change
        // together.
        for (uint32_t msgId : {UI_MSG_GUILD_ALLIANCE_ENTRY, UI_MSG_GUILD_ALLIANCE_REMOVED, UI_MSG_GUILD_ALLIANCE_CLEARED,
                               UI_MSG_GUILD_PLAYER_RANK, UI_MSG_GUILD_RECORD_LONG, UI_MSG_GUILD_RECORD,
                               UI_MSG_GUILD_INVITE_ADDED, UI_MSG_GUILD_INVITE_REMOVED, UI_MSG_GUILD_TRANSACTION_FAILED})
            FrameRegisterBroadcast(m_frameId, msgId);
    }

    // Observers do not get the leader view, whatever the guild client says about leadership. The
    // truth value travels as the message's data pointer, which the list tests against null.
    void LeaderView() {
        CtlSendMsgArg(List(), GUILD_ALLIANCE_LIST_MSG_LEADER_VIEW, !MissionCliIsObserver() && GuildCliIsLeader());
    }

    // The invitation list while alliance invitations exist, and the form that makes room for it.
    void Invites() {
        // Compares what is wanted with what exists, so an existing invitation list is kept as it
        // is, and nothing is created twice. The form is applied in each case.
        const FrameId invites = Child(GUILD_ALLIANCE_CHILD_INVITES);
        const bool wanted = GuildCliInviteCount(0) != 0;
        if (wanted && !invites)
            FrameCreate(m_frameId, 0, GUILD_ALLIANCE_CHILD_INVITES, GuildInvitationListProc,
                        FrameWord(GUILD_INVITE_KIND_ALLIANCE), u"InviteList");
        else if (!wanted && invites)
            FrameDestroy(invites);
        FrameApplyForm(m_frameId, wanted ? u"GuildAlliance-IncomingInvites" : u"GuildAlliance");
        FrameInvalidateLayout(m_frameId);
    }

    // Shows the emblem of the guild leading the alliance, and hides the tabard when that guild has
    // none. Layout is requested because the list starts at x 48 beside a visible tabard (40 wide
    // plus two gaps of 4) and at 0 without one.
    void Emblem() {
        const uint32_t* emblem = GuildCliGetEmblem(GuildCliGetAllianceLeader());
        const FrameId tabard = Child(GUILD_ALLIANCE_CHILD_TABARD);
        if (emblem) {
            UiTabardRecord record{0, emblem};
            FrameSendMsg(tabard, UI_TABARD_MSG_SET, &record, nullptr);
        }
        FrameShow(tabard, emblem != nullptr);
        FrameInvalidateLayout(m_frameId);
    }

    struct State {
        bool shown, enabled;
    };
    // What each action button shows and allows for the selected guild.
    State ButtonState(int32_t code) const {
        const uint32_t own = GuildCliGetPlayerGuild();
        // Requires a real selection, so that a player without a guild and with nothing selected (0
        // and 0) does not count as having the own guild selected.
        const bool isOwn = m_selectedGuildId && m_selectedGuildId == own;
        // With nothing selected the role is that of the player's own guild. This decides which
        // buttons are visible, while "free" below keeps them all disabled.
        const uint32_t role = GuildCliAllianceGetRelation(m_selectedGuildId ? m_selectedGuildId : own);
        const uint32_t level = m_selectedGuildId ? GuildCliGetLevel(m_selectedGuildId) : 0;
        const bool leaderRank = GuildCliGetPlayerRank() == GUILD_RANK_LEADER;
        const bool free = m_selectedGuildId && !m_transactionId;
        const bool lead = GuildCliIsLeader();
        // Whether the return button was made at creation, which decides if it takes the place of
        // travel for the own guild.
        const bool returns = Child(GUILD_ALLIANCE_CHILD_RETURN) != 0;
        switch (code) {
            // Remove and withdraw exclude each other: an invited guild offers withdraw, any other
            // guild but the own one offers remove.
            case GUILD_ALLIANCE_CHILD_REMOVE: {
                const bool shown = lead && !isOwn && role != GUILD_ALLIANCE_ROLE_INVITED;
                return {shown, shown && free};
            }
            // The leader of the leading guild sees the button but cannot use it, since leaving is
            // enabled for the other roles alone.
            case GUILD_ALLIANCE_CHILD_LEAVE:
                return {isOwn && leaderRank, free && isOwn && leaderRank && role != GUILD_ALLIANCE_ROLE_LEADER};
            case GUILD_ALLIANCE_CHILD_RETURN: return {isOwn, free && isOwn};
            case GUILD_ALLIANCE_CHILD_WITHDRAW: {
                const bool shown = lead && role == GUILD_ALLIANCE_ROLE_INVITED;
                return {shown, shown && free};
            }
            // Hidden just when the own guild is selected and the return button exists. A visible
            // button still needs a guild that is not merely invited and has reached
            // GUILD_HALL_LEVEL.
            case GUILD_ALLIANCE_CHILD_TRAVEL: {
                const bool shown = !(isOwn && returns);
                return {shown, free && shown && level >= GUILD_HALL_LEVEL && role != GUILD_ALLIANCE_ROLE_INVITED};
            }
            default: return {false, false};
        }
    }

    // Recomputes every button that exists, so callers need not know which ones a change affects.
    // Layout follows because the visible buttons are stacked without holes.
    void Buttons() {
        for (int32_t code : kButtonOrder) {
            const FrameId button = Child(code);
            if (!button)
                continue;
            const State state = ButtonState(code);
            FrameShow(button, state.shown);
            FrameEnable(button, state.enabled);
        }
        FrameInvalidateLayout(m_frameId);
    }

    // A click counts only as the button's state allows it.
    bool Allowed(int32_t code) const {
        // Works the state out afresh instead of asking the button. A double click on the list also
        // arrives here, and that path has checked visibility but not whether the button is
        // enabled.
        const FrameId button = Child(code);
        const State state = ButtonState(code);
        return button && state.shown && state.enabled;
    }

    const char16_t* SelectedName() const {
        const char16_t* name = GuildCliGetName(m_selectedGuildId);
        return name ? name : u"";
    }

    // Opens the question for one of the three transaction types, replacing a confirmation that is
    // still open. Leaving has a fixed text; the other two name the selected guild.
    void Confirm(uint32_t type) {
        if (const FrameId old = Child(GUILD_ALLIANCE_CHILD_CONFIRM))
            FrameDestroy(old);
        const char16_t* text =
            type == TRANSACTION_LEAVE_ALLIANCE
                ? TextEncodeId(TEXT_CONFIRM_LEAVE)
                : TextEncode(type == TRANSACTION_REMOVE_ALLIANCE_GUILD ? TEXT_CONFIRM_REMOVE : TEXT_CONFIRM_WITHDRAW,
                             TEXT_PARAM_LIT1, UiCarriedText(SelectedName()).c_str(), TEXT_PARAM_END);
        const FrameId box = FrameCreate(m_frameId, CONFIRM_STYLES, GUILD_ALLIANCE_CHILD_CONFIRM, GmMsgBoxProc,
                                        const_cast<char16_t*>(text), nullptr);
        FrameAddClass(box, UiCtlDlgProc, 0);
        FrameSendMsg(box, DLG_MSG_MSG_SET_BTN6_TEXT, const_cast<char16_t*>(TextEncodeId(TEXT_YES)), nullptr);
        FrameSendMsg(box, DLG_MSG_MSG_SET_BTN4_TEXT, const_cast<char16_t*>(TextEncodeId(TEXT_NO)), nullptr);
        // The box carries the transaction type, which OnChildNotify reads back when Yes is chosen.
        FrameSetUserData(box, type);
    }

    void Execute(uint32_t type) {
        // The selection or a transaction may have changed while the confirmation was open.
        if (!m_selectedGuildId || m_transactionId)
            return;
        // Kept in a local because adding a transaction may end with this page destroyed. The frame
        // is then checked through the copy before any member is touched.
        const FrameId self = m_frameId;
        uint32_t id = 0;
        // The three types identify their target differently: removal by guild index, withdrawal by
        // the guild's name, and leaving by neither. The last argument is a guild name in all
        // three, the alliance leader's when leaving.
        switch (type) {
            case TRANSACTION_REMOVE_ALLIANCE_GUILD:
                id = GuildTransactionAdd(type, nullptr, m_selectedGuildId, SelectedName());
                break;
            case TRANSACTION_LEAVE_ALLIANCE:
                id = GuildTransactionAdd(type, nullptr, 0, GuildCliGetName(GuildCliGetAllianceLeader()));
                break;
            case TRANSACTION_CANCEL_ALLIANCE_INVITE:
                id = GuildTransactionAdd(type, SelectedName(), 0, SelectedName());
                break;
            default: return;
        }
        if (!FrameIsValid(self))
            return;
        // Set before Buttons runs, so the new state already shows the actions as blocked.
        m_transactionId = id;
        Buttons();
    }

    void Travel() {
        // Without a selection or a key for the guild nothing is sent.
        const uint8_t* key = m_selectedGuildId ? GuildCliAllianceGetKey(m_selectedGuildId) : nullptr;
        if (key)
            FrameBroadcast(UI_MSG_TRAVEL_GUILD_HALL, const_cast<uint8_t*>(key), nullptr);
    }

    // Common way in for button clicks and for double clicks on the list. The three actions that
    // change the alliance ask for confirmation first; travel and return are broadcast directly.
    void Click(int32_t code) {
        if (!Allowed(code))
            return;
        switch (code) {
            case GUILD_ALLIANCE_CHILD_REMOVE: return Confirm(TRANSACTION_REMOVE_ALLIANCE_GUILD);
            case GUILD_ALLIANCE_CHILD_LEAVE: return Confirm(TRANSACTION_LEAVE_ALLIANCE);
            case GUILD_ALLIANCE_CHILD_WITHDRAW: return Confirm(TRANSACTION_CANCEL_ALLIANCE_INVITE);
            case GUILD_ALLIANCE_CHILD_RETURN: FrameBroadcast(UI_MSG_TRAVEL_RETURN, nullptr, nullptr); return;
            case GUILD_ALLIANCE_CHILD_TRAVEL: return Travel();
            default: return;
        }
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        switch (n.childCode) {
            case GUILD_ALLIANCE_CHILD_LIST:
                // A double click acts as the travel button on show. Return is tried first: it is
                // visible for the own guild alone, and travel is hidden then. If the visible
                // button is disabled, Click ignores the request.
                if (n.notifyId == GUILD_ALLIANCE_LIST_NOTIFY_DOUBLE_CLICK) {
                    for (int32_t code : {GUILD_ALLIANCE_CHILD_RETURN, GUILD_ALLIANCE_CHILD_TRAVEL})
                        if (const FrameId button = Child(code); button && FrameIsShown(button))
                            return Click(code);
                } else if (n.notifyId == GUILD_ALLIANCE_LIST_NOTIFY_SELECTION) {
                    m_selectedGuildId = FrameWordOf(n.data);
                    Buttons();
                }
                return;
            // Any answer other than Yes has no effect here.
            case GUILD_ALLIANCE_CHILD_CONFIRM:
                if (n.notifyId == DLG_MSG_NOTIFY_YES)
                    Execute(FrameGetUserData(Child(GUILD_ALLIANCE_CHILD_CONFIRM)));
                return;
            // Clicks from children that are not action buttons may land here too. ButtonState
            // gives those codes neither shown nor enabled, so Click drops them.
            default:
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                    Click(n.childCode);
                return;
        }
    }

    void OnUiMessage(uint32_t msgId, const void* data) {
        switch (msgId) {
            case UI_MSG_GUILD_ALLIANCE_ENTRY: {
                const auto* msg = static_cast<const UiMsgGuildAllianceEntry*>(data);
                if (!msg || !msg->entry)
                    return;
                // Copied before the list handles the message, so the tests below do not depend on
                // the sender's entry staying unchanged meanwhile.
                const GuildCliAlliance entry = *msg->entry;
                FrameSendMsg(List(), GUILD_ALLIANCE_LIST_MSG_ADD, const_cast<GuildCliAlliance*>(msg->entry), nullptr);
                // An entry for the own guild can change the player's standing in the alliance, so
                // the leader view and the buttons are worked out again.
                if (entry.guildIndex == GuildCliGetPlayerGuild()) {
                    LeaderView();
                    Buttons();
                }
                if (entry.relation == GUILD_ALLIANCE_ROLE_LEADER)
                    Emblem();
                return;
            }
            // Only the list is told; the page's selection follows through the list's selection
            // notification.
            case UI_MSG_GUILD_ALLIANCE_REMOVED:
                if (const auto* removed = static_cast<const UiMsgGuildIndex*>(data))
                    CtlSendMsgArg(List(), GUILD_ALLIANCE_LIST_MSG_REMOVE, removed->guildIndex);
                return;
            case UI_MSG_GUILD_ALLIANCE_CLEARED:
                // Reset before Buttons runs, so that no button state is worked out for a guild
                // that has left the list.
                m_selectedGuildId = 0;
                CtlSendMsgNone(List(), GUILD_ALLIANCE_LIST_MSG_CLEAR);
                Buttons();
                return;
            case UI_MSG_GUILD_PLAYER_RANK:
                LeaderView();
                Buttons();
                return;
            case UI_MSG_GUILD_RECORD_LONG:
            case UI_MSG_GUILD_RECORD: {
                const auto* record = static_cast<const UiMsgGuildRecord*>(data);
                // The tabard shows the alliance leader's emblem, so records of other guilds do not
                // concern it.
                if (record && record->guildIndex == GuildCliGetAllianceLeader())
                    Emblem();
                return;
            }
            case UI_MSG_GUILD_INVITE_ADDED:
            case UI_MSG_GUILD_INVITE_REMOVED:
                // Acts when the first invitation arrives or the last one goes. From 1 to 2
                // invitations the list child already exists and the page's layout stays.
                if ((GuildCliInviteCount(0) != 0) != (Child(GUILD_ALLIANCE_CHILD_INVITES) != 0))
                    Invites();
                return;
            case UI_MSG_GUILD_TRANSACTION_FAILED: {
                const auto* done = static_cast<const UiMsgGuildTransactionFailed*>(data);
                // Other requests share the queue, so an answer unblocks the buttons only if it
                // carries the awaited id. The test for a pending id keeps an answer with id 0 from
                // matching "none".
                if (done && m_transactionId && done->transactionId == m_transactionId) {
                    m_transactionId = 0;
                    Buttons();
                }
                return;
            }
            default: return;
        }
    }

    // The emblem at the top left, the invitations across the bottom, the shown action buttons
    // down the right side, the list in what remains.
    void OnLayout(void* data) override {
        // Positions count upward from the bottom edge. At 500 by 400 with invitations and tabard
        // shown, the invitations take 160 and bottom becomes 164; the tabard sits at (4, 316) and
        // left becomes 48; the buttons start at x 350; the list gets (48, 164) with size 298 by
        // 236.
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        const float width = layout.width, height = layout.height;
        float bottom = 0, left = 0;
        if (const FrameId invites = Child(GUILD_ALLIANCE_CHILD_INVITES)) {
            // Capped at half the height so that a low window keeps room for the list: at height
            // 200 the invitations get 100.
            const float h = std::min(INVITES_HEIGHT, height / 2);
            FrameSetRect(invites, Coord2f{0, 0}, Coord2f{width, h});
            bottom = h + GAP;
        }
        const FrameId tabard = Child(GUILD_ALLIANCE_CHILD_TABARD);
        if (FrameIsShown(tabard)) {
            FrameSetRect(tabard, Coord2f{GAP, std::max(bottom, height - GAP - TABARD_HEIGHT)},
                         Coord2f{TABARD_WIDTH, TABARD_HEIGHT});
            left = TABARD_WIDTH + 2 * GAP;
        }
        float top = height;
        // In a narrow window the buttons give up width and do not cover the tabard: at width 180
        // with the tabard shown, x is 48 and the buttons are 132 wide.
        const float x = std::max(left, width - BUTTON_WIDTH);
        for (int32_t code : kButtonOrder) {
            const FrameId button = Child(code);
            if (!button || !FrameIsShown(button))
                continue;
            Coord2f size{};
            FrameMeasure(&size, button, Coord2f{BUTTON_WIDTH, height});
            // Stacks downward from the top edge with a gap after each button. A 20-high first
            // button in a 400-high page sits at 380, and the next one starts below 376. Positions
            // are held at or above the invitations.
            top -= size.y;
            FrameSetRect(button, Coord2f{x, std::max(bottom, top)}, Coord2f{width - x, size.y});
            top -= GAP;
        }
        // The maxima keep the size from going negative when the buttons or the invitations leave
        // no room.
        FrameSetRect(List(), Coord2f{left, bottom}, Coord2f{std::max(0.0f, x - GAP - left), std::max(0.0f, height - bottom)});
    }
};

}  // namespace

uintptr_t GuildAllianceProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        case UI_MSG_GUILD_ALLIANCE_ENTRY:
        case UI_MSG_GUILD_ALLIANCE_REMOVED:
        case UI_MSG_GUILD_ALLIANCE_CLEARED:
        case UI_MSG_GUILD_PLAYER_RANK:
        case UI_MSG_GUILD_RECORD_LONG:
        case UI_MSG_GUILD_RECORD:
        case UI_MSG_GUILD_INVITE_ADDED:
        case UI_MSG_GUILD_INVITE_REMOVED:
        case UI_MSG_GUILD_TRANSACTION_FAILED:
            UiCtlInstanceGet<CGuildAlliance>(hdr)->OnUiMessage(hdr->msgId, data);
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CGuildAlliance>(hdr, data, result);
}

uintptr_t GuildAllianceListProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        case GUILD_ALLIANCE_LIST_MSG_ADD:
        case GUILD_ALLIANCE_LIST_MSG_UPDATE: {
            // Add and update share the null check, since both hand the entry on by reference.
            const auto* entry = static_cast<const GuildCliAlliance*>(data);
            if (!entry)
                return 0;
            auto* self = UiCtlInstanceGet<CGuildAllianceList>(hdr);
            if (hdr->msgId == GUILD_ALLIANCE_LIST_MSG_ADD)
                self->Add(*entry);
            else
                self->Update(*entry);
            return 0;
        }
        case GUILD_ALLIANCE_LIST_MSG_REMOVE: UiCtlInstanceGet<CGuildAllianceList>(hdr)->Remove(FrameWordOf(data)); return 0;
        case GUILD_ALLIANCE_LIST_MSG_CLEAR: UiCtlInstanceGet<CGuildAllianceList>(hdr)->Clear(); return 0;
        case GUILD_ALLIANCE_LIST_MSG_LEADER_VIEW:
            // The switch is the pointer itself: non-null turns leader view on, null turns it off.
            UiCtlInstanceGet<CGuildAllianceList>(hdr)->SetLeaderView(data != nullptr);
            return 0;
        // The selection is made even if the sender passes no place for the result.
        case GUILD_ALLIANCE_LIST_MSG_SELECT_FIRST: {
            const uint32_t guildIndex = UiCtlInstanceGet<CGuildAllianceList>(hdr)->SelectFirst();
            if (result)
                *static_cast<uintptr_t*>(result) = guildIndex;
            return 0;
        }
        default: break;
    }
    return UiCtlInstanceProc<CGuildAllianceList>(hdr, data, result);
}
