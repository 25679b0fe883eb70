/*
 * Shows a guild member as a row of menu button, name and status, and gives it a tip with the
 * details. Row and tip hold a slot, not a record, and look the member up at each use, so a record
 * that has gone ends the operation early. Create, update and tick messages lead to UpdateStatus,
 * which rewrites the text only when what it shows has changed. A menu choice goes from FillMenu to
 * Choose and then to Run, with the command kept in m_pendingCommand while a confirmation is open.
 * The menu buttons share one counted image list.
 */
#include "Ui/Game/Guild/GuildMember.h"

#include <algorithm>
#include <string>
#include <utility>

#include "Base/Os/Assert.h"
#include "Base/Os/OsTime.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Guild/GuCliApi.h"
#include "Ui/Controls/GmMsgBox.h"
#include "Ui/Controls/UiCtlBullet.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStdInt.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Game/Friends/GmFriends.h"
#include "Ui/Game/Guild/GuildRoster.h"
#include "Ui/Game/Guild/GuildTransaction.h"
#include "Ui/UiApi.h"

namespace {

// The code compares ranks with < and >, so the rising order carries meaning and not just the
// single values.
constexpr uint32_t RANK_INVITED = 1, RANK_GUEST = 2, RANK_MEMBER = 3, RANK_OFFICER = 4;
constexpr uint32_t COLOR_ONLINE = 0xFFFFEAB8, COLOR_OFFLINE = 0xFFA0A0A0;
constexpr uint32_t MENU_STYLES = 768, TEXT_STYLES = 0x80300, TEXT_OPTION = 16, CONFIRM_STYLES = 0x294030;
constexpr uint32_t TIP_STYLES = 768;
constexpr uint32_t TEXT_OFFLINE = 493, TEXT_NAME = 8, TEXT_YES = 25, TEXT_NO = 26;
constexpr uint32_t TEXT_TIP_MEMBER_NAME = 559, TEXT_TIP_INVITED = 553, TEXT_TIP_JOINED = 554;
constexpr uint32_t TEXT_TIP_SECOND_NAME = 555, TEXT_TIP_SEEN = 38395, TEXT_TIP_STATUS = 557;
constexpr float MENU_ENTRY_MIN_HEIGHT = 16;
// The button face: three images of 32 x 16 in a 64 x 32 art file.
constexpr char16_t kButtonArt[] = {0x5229, 0x0102, 0};
constexpr Coord2u kButtonImage{32, 16}, kButtonArtSize{64, 32};
constexpr uint32_t BUTTON_IMAGES = 3, BUTTON_IMAGE_ENABLED = 0, BUTTON_IMAGE_DISABLED = 2;

// Menu groups, in the order they may follow one another.
enum : uint32_t { GROUP_TALK = 0, GROUP_INVITATION = 1, GROUP_MANAGEMENT = 2, GROUP_SELF = 3, GROUP_NONE = 4 };

// Shared by all menu buttons: made when s_buttonCount leaves 0 and closed when it returns there.
HFrameImageList s_backgroundImageList = nullptr;
uint32_t s_buttonCount = 0;

// The record is looked up afresh for each operation; callers have to handle null, which is logged
// here.
const GuildCliMember* Member(uint32_t slot) {
    const GuildCliMember* member = GuildCliMemberGet(slot);
    if (!member)
        LogMsgAnsi(LOG_TYPE_ERROR, "GuildMember: slot %u has no member record", slot);
    return member;
}

bool Online(const GuildCliMember& member) {
    // The same field goes to GuildMemberStatusText, where 0 is the offline text and other values
    // name the kinds of presence.
    return member.valueH != 0;
}

bool IsPlayer(const GuildCliMember& member) {
    // The player's own name may be missing, in which case no row counts as the player's.
    const char16_t* own = GuildCliGetCharacterName();
    return own && StrCmp(member.secondName, own, GUILD_PLAYER_CHARS) == 0;
}

std::u16string Carried(const char16_t* text) {
    // A null text is turned into an empty one before it is carried.
    return UiCarriedText(text ? text : u"");
}

void SetColor(FrameId text, uint32_t color) {
    // Callers may pass a child that was not created; it is ignored. The colour is sent by address,
    // here that of the by-value parameter.
    if (text)
        FrameSendMsg(text, CTL_TEXT_MSG_SET_COLOR, &color, nullptr);
}

// The confirmation text of a menu entry, 0 for an entry that runs at once.
uint32_t ConfirmText(uint32_t command) {
    // All eight guild commands that FillMenu can offer have a text here, so each of them is
    // confirmed before it runs.
    switch (command) {
        case TRANSACTION_DEMOTE: return 608;
        case TRANSACTION_MAKE_LEADER: return 609;
        case TRANSACTION_DISBAND: return 640;
        case TRANSACTION_REMOVE_GUEST: return 611;
        case TRANSACTION_KICK: return 613;
        case TRANSACTION_LEAVE: return 614;
        case TRANSACTION_PROMOTE: return 615;
        case TRANSACTION_CANCEL_MEMBER_INVITE: return 616;
        default: return 0;
    }
}

class CGuildMember : public CUiCtlInstance {
public:
    // Unit and count of the offline time last worked out, kept so that a tick can tell whether the
    // wording would differ.
    uint32_t m_shownUnit = 0;
    uint32_t m_shownCount = 0;
    uint32_t m_slot = 0;
    // Group of the entry added last, GROUP_NONE before the first; AddEntry uses it to place
    // separators.
    uint32_t m_menuGroup = GROUP_NONE;
    // The status seen by the last UpdateStatus, which GUILD_MEMBER_MSG_GET_STATUS returns. It
    // stays 0 in a row created without a status child.
    uint32_t m_lastStatus = 0;
    // The command waiting for a Yes, 0 when there is none.
    uint32_t m_pendingCommand = 0;

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    void OnCreate(void* data) override {
        const auto* member = *static_cast<const GuildCliMember* const*>(data);
        ASSERTMSG(member, "msg.createParam");
        m_slot = member->slot;
        const UiDropMenuCreate menu{GuildMemberButtonProc, nullptr};
        FrameCreate(m_frameId, MENU_STYLES, GUILD_MEMBER_CHILD_MENU, UiCtlDropMenuProc,
                    const_cast<UiDropMenuCreate*>(&menu), nullptr);
        const FrameId name = FrameCreate(m_frameId, TEXT_STYLES, GUILD_MEMBER_CHILD_NAME, CtlTextProc, nullptr, nullptr);
        CtlSendMsgArg(name, CTL_TEXT_MSG_SET_FONT_STYLE, TEXT_OPTION);
        // An invited player gets no status child. UpdateStatus returns early without one, so the
        // colours of such a row are not touched by it either.
        if (member->rank != RANK_INVITED) {
            const FrameId status =
                FrameCreate(m_frameId, TEXT_STYLES, GUILD_MEMBER_CHILD_STATUS, CtlTextProc, nullptr, nullptr);
            CtlSendMsgArg(status, CTL_TEXT_MSG_SET_FONT_STYLE, TEXT_OPTION);
            SetColor(name, COLOR_ONLINE);
            SetColor(status, COLOR_ONLINE);
        }
        // The tip gets the slot rather than the member; CGuildMemberTip::OnCreate reads it and
        // looks the record up itself.
        FrameSetTip(m_frameId, 0, GuildMemberTipProc, &m_slot, sizeof(m_slot));
        // The button's state depends on the player's own rank, so a change of that rank concerns
        // every row.
        FrameRegisterBroadcast(m_frameId, UI_MSG_GUILD_PLAYER_RANK);
        Update(*member);
    }

    void Update(const GuildCliMember& member) {
        // Set before the calls below, which find their member through m_slot and not through the
        // parameter.
        m_slot = member.slot;
        FrameSendMsg(Child(GUILD_MEMBER_CHILD_NAME), CTL_TEXT_MSG_SET_TEXT, const_cast<char16_t*>(member.secondName),
                     nullptr);
        UpdateButton();
        // Forced, because the row may now stand for another member whose equal status would
        // otherwise count as unchanged and leave the wrong text.
        UpdateStatus(GuCliGetOps()->timeMs(), true);
    }

    void UpdateButton() {
        const GuildCliMember* member = Member(m_slot);
        if (!member)
            return;
        const uint32_t playerRank = GuildCliGetPlayerRank();
        // The button is on when the menu can have something to offer: talking to someone online,
        // managing a lower rank, or the player's own entry. For an officer (4), an offline member
        // (3) qualifies, while another offline officer does not.
        const bool enabled =
            Online(*member) || (playerRank > RANK_MEMBER && member->rank < playerRank) || IsPlayer(*member);
        FrameEnable(Child(GUILD_MEMBER_CHILD_MENU), enabled);
    }

    void UpdateStatus(uint32_t nowMs, bool forced) {
        const FrameId status = Child(GUILD_MEMBER_CHILD_STATUS);
        const GuildCliMember* member = status ? Member(m_slot) : nullptr;
        if (!member)
            return;
        // An update is due when forced or when the status differs; the duration test further down
        // can add a third reason.
        bool changed = forced || member->valueH != m_lastStatus;
        m_lastStatus = member->valueH;
        // A member with valueF of 0 has no time to count from. The count then stays 0, which
        // selects the plain offline text below.
        uint32_t unit = TIME_UNIT_MINUTES, count = 0;
        if (member->valueF)
            TimeSplitDuration(GuildMemberOfflineSeconds(*member, nowMs), &unit, &count);
        if (forced || unit != m_shownUnit || count != m_shownCount) {
            m_shownUnit = unit;
            m_shownCount = count;
            // A new duration matters only while the member is offline, since the online text does
            // not contain it. An offline row showing 5 minutes is left alone by ticks that still
            // give 5 and rewritten by the one that gives 6.
            changed = changed || !Online(*member);
        }
        if (!changed)
            return;
        const bool online = Online(*member);
        const char16_t* text = online            ? TextEncodeId(GuildMemberStatusText(member->valueH))
                               : m_shownCount == 0 ? TextEncodeId(TEXT_OFFLINE)
                                                   : ConstTimeFormatElapsedDesc(m_shownUnit, m_shownCount);
        FrameSendMsg(status, CTL_TEXT_MSG_SET_CODED_TEXT, const_cast<char16_t*>(text), nullptr);
        SetColor(status, online ? COLOR_ONLINE : COLOR_OFFLINE);
        // The name follows the status colour, so the whole row dims when the member goes offline.
        SetColor(Child(GUILD_MEMBER_CHILD_NAME), online ? COLOR_ONLINE : COLOR_OFFLINE);
    }

    // ---- The menu ----

    void AddEntry(uint32_t id, uint32_t group, const char16_t* coded, bool enabled = true) {
        const FrameId menu = Child(GUILD_MEMBER_CHILD_MENU);
        // A separator goes between two groups, never before the first entry. Entries of one group
        // must therefore be added together, or extra separators appear.
        if (m_menuGroup != GROUP_NONE && m_menuGroup != group)
            FrameSendMsg(menu, UI_DROP_MENU_MSG_ADD_SEPARATOR, nullptr, nullptr);
        m_menuGroup = group;
        // The id is what comes back in the chosen notification and reaches Choose as the command.
        const UiDropMenuEntry entry{id, {GuildMemberMenuEntryProc, nullptr, nullptr, coded}};
        FrameSendMsg(menu, enabled ? UI_DROP_MENU_MSG_ADD_ENTRY : UI_DROP_MENU_MSG_ADD_DISABLED_ENTRY,
                     const_cast<UiDropMenuEntry*>(&entry), nullptr);
    }

    static const char16_t* Named(uint32_t text, const char16_t* name) {
        return TextEncode(text, TEXT_PARAM_LIT1, Carried(name).c_str(), TEXT_PARAM_END);
    }

    void FillMenu() {
        // Reset for each filling; a group left from the last one would put a separator at the top.
        m_menuGroup = GROUP_NONE;
        const GuildCliMember* member = Member(m_slot);
        if (!member)
            return;
        const uint32_t playerRank = GuildCliGetPlayerRank();
        const char16_t* name = member->secondName;
        // The player's own row has its own entries, none of which act on another member, and ends
        // in a return in every case.
        if (IsPlayer(*member)) {
            if (playerRank < RANK_MEMBER)
                return;
            // Members and officers may only leave. The leader gets the disband entry below
            // instead.
            if (playerRank < GUILD_RANK_LEADER) {
                AddEntry(TRANSACTION_LEAVE, GROUP_SELF, TextEncodeId(564));
                return;
            }
            // The inner GuildCliAllianceNext gives the first entry and the outer one the second,
            // so the test needs at least two. In that case, or with an officer count of 2 or more,
            // the entry is shown disabled with a text naming the guild; otherwise it can be
            // chosen.
            if (GuildCliIsLeader() && GuildCliAllianceNext(GuildCliAllianceNext(nullptr)))
                AddEntry(TRANSACTION_DISBAND, GROUP_SELF, Named(1852, GuildCliGetName(0)), false);
            else if (GuildCliMemberCountOfficers() < 2)
                AddEntry(TRANSACTION_DISBAND, GROUP_SELF, TextEncodeId(567));
            else
                AddEntry(TRANSACTION_DISBAND, GROUP_SELF, Named(641, GuildCliGetName(0)), false);
            return;
        }
        if (Online(*member))
            AddEntry(GUILD_MEMBER_ACTION_TALK, GROUP_TALK, Named(443, name));
        const bool manager = playerRank >= RANK_OFFICER && playerRank <= GUILD_RANK_LEADER;
        // Someone only invited has no rank to change, so withdrawing the invitation is the one
        // management entry.
        if (member->rank == RANK_INVITED) {
            if (manager)
                AddEntry(TRANSACTION_CANCEL_MEMBER_INVITE, GROUP_INVITATION, Named(548, name));
            return;
        }
        if (!manager || member->rank < RANK_GUEST || member->rank > GUILD_RANK_LEADER)
            return;
        // No comparison with the player's rank is needed here, as a manager is at least an
        // officer. An officer opening a member's menu gets promote and, through the next test,
        // kick.
        if (member->rank == RANK_MEMBER)
            AddEntry(TRANSACTION_PROMOTE, GROUP_MANAGEMENT, TextEncodeId(568));
        // Strictly lower, so an officer cannot remove another officer. Guests and full members
        // leave by different transactions.
        if (member->rank < playerRank) {
            if (member->rank == RANK_GUEST)
                AddEntry(TRANSACTION_REMOVE_GUEST, GROUP_MANAGEMENT, TextEncodeId(563));
            else
                AddEntry(TRANSACTION_KICK, GROUP_MANAGEMENT, TextEncodeId(562));
        }
        // Guests are left out: leadership can be offered to members and officers, and a demotion
        // to officers alone.
        if (playerRank == GUILD_RANK_LEADER && member->rank > RANK_GUEST) {
            AddEntry(TRANSACTION_MAKE_LEADER, GROUP_MANAGEMENT, TextEncodeId(561));
            if (member->rank == RANK_OFFICER)
                AddEntry(TRANSACTION_DEMOTE, GROUP_MANAGEMENT, TextEncodeId(560));
        }
    }

    void Talk() {
        const GuildCliMember* member = Member(m_slot);
        // Checked again here because Talk is also reached by a double click, which does not pass
        // through the menu's test.
        if (member && Online(*member))
            FrameBroadcast(UI_MSG_PLAYER_NAME_ACTION, const_cast<char16_t*>(member->secondName), nullptr);
    }

    void Choose(uint32_t command) {
        // Talking is not a transaction, so it is split off before the range check on transaction
        // ids.
        if (command == GUILD_MEMBER_ACTION_TALK)
            return Talk();
        const GuildCliMember* member = Member(m_slot);
        if (!member || command == TRANSACTION_NONE || command >= TRANSACTIONS)
            return;
        // Stored before the branch, since Run takes its command from here whether it is called now
        // or after the dialog.
        m_pendingCommand = command;
        const uint32_t text = ConfirmText(command);
        if (!text)
            return Run();
        // A question still open belongs to an earlier choice; replacing it keeps the visible text
        // and m_pendingCommand in step.
        if (const FrameId old = Child(GUILD_MEMBER_CHILD_CONFIRM))
            FrameDestroy(old);
        // Disbanding and leaving concern the player's own guild, so their texts take no member
        // name.
        const bool named = command != TRANSACTION_DISBAND && command != TRANSACTION_LEAVE;
        const char16_t* message = named ? Named(text, member->secondName) : TextEncodeId(text);
        const FrameId box = FrameCreate(m_frameId, CONFIRM_STYLES, GUILD_MEMBER_CHILD_CONFIRM, GmMsgBoxProc,
                                        const_cast<char16_t*>(message), nullptr);
        FrameAddClass(box, UiCtlDlgProc, 0);
        FrameSendMsg(box, DLG_MSG_MSG_SET_BTN6_TEXT, const_cast<char16_t*>(TextEncodeId(TEXT_YES)), nullptr);
        FrameSendMsg(box, DLG_MSG_MSG_SET_BTN4_TEXT, const_cast<char16_t*>(TextEncodeId(TEXT_NO)), nullptr);
    }

    void Run() {
        // Taken and cleared in one step, before the transaction is added, so a second Yes finds 0
        // and does nothing. No member is touched after GuildTransactionAdd.
        const uint32_t command = std::exchange(m_pendingCommand, 0u);
        const GuildCliMember* member = Member(m_slot);
        if (!member || !command)
            return;
        // The menu offers only what the player's rank allows; a rank that changed while the
        // confirmation was open is the client's to refuse.
        if (command == TRANSACTION_DISBAND || command == TRANSACTION_LEAVE)
            GuildTransactionAdd(command, nullptr, 0, GuildCliGetName(0));
        else
            GuildTransactionAdd(command, member->name, 0, member->name);
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        if (n.childCode == GUILD_MEMBER_CHILD_MENU) {
            if (n.notifyId == UI_DROP_MENU_NOTIFY_FILL)
                FillMenu();
            else if (n.notifyId == UI_DROP_MENU_NOTIFY_CHOSEN)
                Choose(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(n.data)));
        } else if (n.childCode == GUILD_MEMBER_CHILD_CONFIRM) {
            // Forgets the command, so that nothing is left for a later Run to pick up.
            if (n.notifyId == DLG_MSG_NOTIFY_NO)
                m_pendingCommand = 0;
            else if (n.notifyId == DLG_MSG_NOTIFY_YES)
                Run();
        }
    }

    void OnMouseDown(void* data) override {
        const auto& mouse = *static_cast<const FrameMouseMsg*>(data);
        if (mouse.button != 0)
            return;
        // Sent for a double click as well, and ahead of it, so the parent hears of the selection
        // first.
        FrameNotifyParent(m_frameId, GUILD_MEMBER_NOTIFY_SELECT, nullptr, nullptr);
        if (mouse.flags & 1) {
            Talk();
            if (FrameIsValid(m_frameId))
                FrameNotifyParent(m_frameId, GUILD_MEMBER_NOTIFY_DOUBLE_CLICK, nullptr, nullptr);
        }
    }

    void OnGetInsets(void* result) override { UiCtlSetInsets(result, 0, 1, 0, 1); }

    void OnPosition(void*) override {
        FrameRect rect{};
        FrameGetOuterRect(m_frameId, &rect);
        // Compares the row's middle with the screen's: a row from 600 to 1000 has its middle at
        // 800, which on a 1280 wide screen counts as the right half. The tip's placement is chosen
        // anew whenever the row is positioned.
        const bool right = (rect.x0 + rect.x1) / 2 > FrameGetScreenSize().x / 2;
        FrameSetTipPlacement(m_frameId, right ? 3 : 5, right ? 12 : 10, Coord2f{0, 0});
    }

    // The menu button at the left at its measured size, the status at the right, the name
    // between them.
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        Coord2f button{};
        // Measured first, because both the name's left edge and the lower limit of the status
        // depend on the button's width.
        FrameMeasure(&button, Child(GUILD_MEMBER_CHILD_MENU), Coord2f{layout.width, layout.height});
        const float top = layout.height - button.y;
        // Centred vertically; the clamp keeps a button taller than the row from starting above it.
        FrameSetRect(Child(GUILD_MEMBER_CHILD_MENU), Coord2f{0, std::max(0.0f, top / 2)}, button);
        float right = layout.width;
        if (const FrameId status = Child(GUILD_MEMBER_CHILD_STATUS)) {
            Coord2f size{};
            // Offered at most half the row, which leaves room for the name beside a long status
            // text.
            FrameMeasure(&size, status, Coord2f{layout.width / 2, layout.height});
            // The status ends at the right edge and may not start left of the button's end. With a
            // row 200 wide, a button of 32 and a status of 60, the status begins at 140 and the
            // name runs from 36 to 140.
            right = std::max(button.x, layout.width - size.x);
            FrameSetRect(status, Coord2f{right, 0}, Coord2f{layout.width - right, layout.height});
        }
        const float left = button.x + 4;
        FrameSetRect(Child(GUILD_MEMBER_CHILD_NAME), Coord2f{left, 0}, Coord2f{std::max(0.0f, right - left), layout.height});
    }
    void OnMeasure(void* data) override {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
        Coord2f button{}, name{};
        FrameMeasure(&button, Child(GUILD_MEMBER_CHILD_MENU), Coord2f{measure.width, measure.height});
        // The row takes all the width it is offered, and its height comes from the taller of
        // button and name.
        FrameMeasure(&name, Child(GUILD_MEMBER_CHILD_NAME), Coord2f{measure.width, measure.height});
        *measure.size = Coord2f{measure.width, std::max(button.y, name.y)};
    }

    static uintptr_t GuildMemberMenuEntryProc(const FrameMsgHdr* hdr, void* data, void* result);
};

// The drop menu's default entry, at least 16 high.
uintptr_t CGuildMember::GuildMemberMenuEntryProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = UiCtlDropMenuEntryProc; return 0;
        case FRAME_MSG_MEASURE: {
            // The base measures first; its height is then raised to the minimum if it falls short,
            // and its width is left alone.
            const uintptr_t base = FrameCallBaseProc(hdr, data, result);
            const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
            measure.size->y = std::max(measure.size->y, MENU_ENTRY_MIN_HEIGHT);
            return base;
        }
        default: return FrameCallBaseProc(hdr, data, result);
    }
}

// ---- The tip ----

class CGuildMemberTip : public CUiCtlInstance {
public:
    uint32_t m_slot = 0;

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    void SetText(int32_t code, const char16_t* coded) const {
        if (const FrameId text = Child(code))
            FrameSendMsg(text, CTL_TEXT_MSG_SET_CODED_TEXT, const_cast<char16_t*>(coded), nullptr);
    }

    void OnCreate(void* data) override {
        // The parameter is the address of a slot, as handed to FrameSetTip by the row; the value
        // is copied out at once.
        const auto* slot = *static_cast<const uint32_t* const*>(data);
        ASSERTMSG(slot, "msg.createParam");
        m_slot = *slot;
        const GuildCliMember* member = Member(m_slot);
        FrameCreate(m_frameId, TIP_STYLES, GUILD_MEMBER_TIP_CHILD_HEADING, UiCtlLabelProc, nullptr, nullptr);
        // Guests, invited players and missing records get the shorter tip. The loop below creates
        // a run of consecutive child codes, so their order in the enumeration decides which lines
        // the shorter tip has.
        const int32_t last = member && member->rank > RANK_GUEST ? GUILD_MEMBER_TIP_CHILD_STATUS
                                                                 : GUILD_MEMBER_TIP_CHILD_SECOND_NAME;
        for (int32_t code = GUILD_MEMBER_TIP_CHILD_MEMBER_NAME; code <= last; ++code)
            FrameCreate(m_frameId, TIP_STYLES, code, CtlTextProc, nullptr, nullptr);
        FrameRegisterBroadcast(m_frameId, UI_MSG_GUILD_MEMBER_CHANGED);
        Refresh();
    }

    void Refresh() {
        // Restarting the timer before the lookup keeps the tip refreshing even when the record is
        // missing, and a refresh caused by a change message starts a full new interval.
        FrameKillTimer(m_frameId, GUILD_MEMBER_TIP_TIMER);
        FrameSetTimer(m_frameId, GUILD_MEMBER_TIP_TIMER, GUILD_MEMBER_TIP_SECONDS);
        const GuildCliMember* member = Member(m_slot);
        if (!member)
            return;
        SetText(GUILD_MEMBER_TIP_CHILD_HEADING, Named(TEXT_NAME, member->secondName));
        SetText(GUILD_MEMBER_TIP_CHILD_MEMBER_NAME, Named(TEXT_TIP_MEMBER_NAME, member->name));
        // The heading already shows secondName, so this line appears only when the other name
        // differs from it.
        if (const FrameId line = Child(GUILD_MEMBER_TIP_CHILD_MEMBER_NAME))
            FrameShow(line, StrCmp(member->name, member->secondName, GUILD_PLAYER_CHARS) != 0);
        CTextWords date;
        TextAppendCodedInto(&date, ConstTimeFormatDateTime(OsTimeFromPackedDate(member->valueG), false));
        // For ranks up to guest the date is worded as that of the invitation, above that as that
        // of joining.
        SetText(GUILD_MEMBER_TIP_CHILD_JOINED,
                TextEncode(member->rank <= RANK_GUEST ? TEXT_TIP_INVITED : TEXT_TIP_JOINED, TEXT_PARAM_CODED1,
                           date.Ptr(), TEXT_PARAM_END));
        SetText(GUILD_MEMBER_TIP_CHILD_SECOND_NAME, Named(TEXT_TIP_SECOND_NAME, member->thirdName));
        if (const FrameId note = Child(GUILD_MEMBER_TIP_CHILD_NOTE)) {
            SetText(GUILD_MEMBER_TIP_CHILD_NOTE, Named(TEXT_NAME, member->text));
            // An empty note is hidden rather than left blank, and Stack then gives it no height.
            FrameShow(note, member->text[0] != 0);
        }
        if (Child(GUILD_MEMBER_TIP_CHILD_STATUS)) {
            CTextWords status, elapsed;
            TextEncodeIdInto(&status, GuildMemberStatusText(member->valueH));
            // Only a member with a recorded time gets the wording with the elapsed time; otherwise
            // the status stands alone.
            if (member->valueF) {
                TextAppendCodedInto(&elapsed, ConstTimeFormatElapsed(
                                                  GuildMemberOfflineSeconds(*member, GuCliGetOps()->timeMs())));
                SetText(GUILD_MEMBER_TIP_CHILD_STATUS, TextEncode(TEXT_TIP_SEEN, TEXT_PARAM_CODED1, status.Ptr(),
                                                                  TEXT_PARAM_CODED2, elapsed.Ptr(), TEXT_PARAM_END));
            } else {
                SetText(GUILD_MEMBER_TIP_CHILD_STATUS,
                        TextEncode(TEXT_TIP_STATUS, TEXT_PARAM_CODED1, status.Ptr(), TEXT_PARAM_END));
            }
        }
        // New texts and hidden lines can change the tip's height, so the layout is worked out
        // again.
        FrameInvalidateLayout(m_frameId);
    }

    static const char16_t* Named(uint32_t text, const char16_t* name) {
        return TextEncode(text, TEXT_PARAM_LIT1, Carried(name).c_str(), TEXT_PARAM_END);
    }

    void OnTimer(void* data) override {
        if (static_cast<const FrameTimerMsg*>(data)->timerId == GUILD_MEMBER_TIP_TIMER)
            Refresh();
    }

    void OnChanged(const UiMsgGuildMemberChanged* changed) {
        // Uses GuildCliMemberGet rather than Member, so a missing record is not logged at every
        // broadcast. The change is matched by name, as the message is compared on that and not on
        // a slot.
        const GuildCliMember* member = GuildCliMemberGet(m_slot);
        if (changed && changed->name && member && StrCmp(changed->name, member->name, GUILD_PLAYER_CHARS) == 0)
            Refresh();
    }

    // The shown lines stacked from the top, a line's height of space after the member name.
    float Stack(float width, float height, bool measureOnly) const {
        // One walk serves measuring and placing, so both agree on order and gaps. Each line
        // consumes its height from the top margin, which moves the next one down.
        FrameRect margins{0, 0, width, height};
        Coord2f occupied{};
        for (int32_t code = GUILD_MEMBER_TIP_CHILD_HEADING; code <= GUILD_MEMBER_TIP_CHILD_STATUS; ++code) {
            const FrameId child = Child(code);
            // Leaving here for a hidden member name also skips the gap that would follow it.
            if (!child || !FrameIsShown(child))
                continue;
            if (measureOnly)
                FrameMeasureInMargins(child, FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_CONSUME_HEIGHT,
                                      &margins, &occupied, nullptr);
            else
                FramePlaceInMargins(child, FRAME_MARGINS_TOP | FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_CONSUME_HEIGHT,
                                    &margins, nullptr);
            if (code == GUILD_MEMBER_TIP_CHILD_MEMBER_NAME) {
                const float line = FrameGetFontHeight(m_frameId);
                if (measureOnly)
                    FrameMarginsReserve(line, FRAME_MARGINS_TOP, &margins, &occupied);
                else
                    FrameMarginsShrink(line, FRAME_MARGINS_TOP, &margins);
            }
        }
        // Filled only while measuring; the layout pass ignores the result.
        return occupied.y;
    }
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        Stack(layout.width, layout.height, false);
    }
    void OnMeasure(void* data) override {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
        const float height = Stack(measure.width, measure.height, true);
        *measure.size = Coord2f{measure.width, height};
    }
};

}  // namespace

uint32_t GuildMemberStatusText(uint32_t status) {
    // Status 0 gives the same text id as TEXT_OFFLINE. An unlisted status gives TEXT_ID_NONE.
    switch (status) {
        case 0: return 493;
        case 1: return 494;
        case 2: return 492;
        case 3: return 491;
        default: return TEXT_ID_NONE;
    }
}

uintptr_t GuildMemberProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        case GUILD_MEMBER_MSG_GET_STATUS:
            ASSERTMSG(result, "guildStatus");
            *static_cast<uint32_t*>(result) = UiCtlInstanceGet<CGuildMember>(hdr)->m_lastStatus;
            return 0;
        case GUILD_MEMBER_MSG_UPDATE:
            if (const auto* member = static_cast<const GuildCliMember*>(data))
                UiCtlInstanceGet<CGuildMember>(hdr)->Update(*member);
            return 0;
        // The sender passes the current time in the data pointer's value, and the update is not
        // forced, so most ticks need no new text as long as the wording holds.
        case GUILD_MEMBER_MSG_TICK:
            UiCtlInstanceGet<CGuildMember>(hdr)->UpdateStatus(
                static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)), false);
            return 0;
        case UI_MSG_GUILD_PLAYER_RANK: UiCtlInstanceGet<CGuildMember>(hdr)->UpdateButton(); return 0;
        default: break;
    }
    return UiCtlInstanceProc<CGuildMember>(hdr, data, result);
}

uintptr_t GuildMemberButtonProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: {
            auto& create = *static_cast<FrameClassCreateMsg*>(data);
            *create.baseProc = CtlBtnProc;
            *create.styles |= CTL_BTN_STYLE_CHECK | CTL_BTN_STYLE_CLICK_ON_DOWN | CTL_BTN_STYLE_NO_CHECK_BOX;
            return 0;
        }
        case FRAME_MSG_CREATE:
            // The first button creates the image list for all that follow; the assertion catches a
            // list left over from an earlier round. The case then breaks, so the base still
            // handles its own creation.
            if (!s_buttonCount++) {
                ASSERTMSG(!s_backgroundImageList, "!s_backgroundImageList");
                char16_t art[3];
                FileMakeIdPath(ExtractArchiveFileId(kButtonArt, nullptr), art);
                s_backgroundImageList =
                    FrameImageListCreateFromArt(0, 7, 18, kButtonImage, kButtonArtSize, art, BUTTON_IMAGES);
            }
            break;
        case FRAME_MSG_DESTROY:
            // With two buttons the count goes 2, 1, 0, and the list is closed at 0. Clearing the
            // pointer is what lets the next first button pass its assertion.
            if (s_buttonCount && !--s_buttonCount) {
                HandleCloseSafe(s_backgroundImageList);
                s_backgroundImageList = nullptr;
            }
            break;
        case FRAME_MSG_PAINT: {
            const auto& paint = *static_cast<const FramePaintMsg*>(data);
            // Each layer has its own bit in the mask, 2 for layer 1 and 4 for layer 2, so a mask
            // of 6 draws both. Returning without the base call means the base button paints
            // nothing of its own.
            for (uint32_t layer : {1u, 2u})
                if ((paint.layerMask & (1u << layer)) && s_backgroundImageList)
                    FrameAddContentImage(hdr->frameId, paint.outer, s_backgroundImageList,
                                         FrameIsEnabled(hdr->frameId) ? BUTTON_IMAGE_ENABLED : BUTTON_IMAGE_DISABLED,
                                         layer, nullptr);
            return 0;
        }
        // The size is that of one image, 32 x 16, whatever room is offered; the base is not asked.
        case FRAME_MSG_MEASURE: {
            const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
            *measure.size = Coord2f{static_cast<float>(kButtonImage.x), static_cast<float>(kButtonImage.y)};
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t GuildMemberTipProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = UiCtlTipProc; return 0;
        // Handled ahead of the instance base, because OnChanged is a method of the tip class and
        // takes the typed message.
        case UI_MSG_GUILD_MEMBER_CHANGED:
            UiCtlInstanceGet<CGuildMemberTip>(hdr)->OnChanged(static_cast<const UiMsgGuildMemberChanged*>(data));
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CGuildMemberTip>(hdr, data, result);
}
