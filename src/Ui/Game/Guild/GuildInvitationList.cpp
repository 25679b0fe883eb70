/*
 * Keeps a list of the invitations of one kind and turns a button click or a row's double click
 * into an answer. Broadcasts come through the window procedure to OnUiMessage, which adds, removes
 * or unmarks rows; notifications from the children come through OnChildNotify to Answer. What is
 * pending is held in two places: one accept id for the whole list and one transaction id in each
 * row's user data. Refresh derives the buttons and the form from these, the kind and the
 * selection, and Answer then trusts the button's state, so a change to any of them has to be
 * followed by Refresh.
 */
#include "Ui/Game/Guild/GuildInvitationList.h"

#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Guild/GuCliApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/Guild/Guild.h"
#include "Ui/Game/Guild/GuildInvitation.h"
#include "Ui/Game/Guild/GuildTransaction.h"

namespace {

// Indexed by m_kind, so the order has to follow the GUILD_INVITE_KIND_ values: alliance, guest,
// member.
constexpr uint32_t kHeaderText[GUILD_INVITE_KINDS] = {517, 530, 27727};
constexpr uint32_t TEXT_TRAVEL = 518, TEXT_ACCEPT = 528, TEXT_DECLINE = 529;
constexpr uint32_t HEADER_STYLES = 0xa0000, ACCEPT_STYLES = UI_BTN_STYLE_SKINNED, VIEW_STYLES = 0x20000;
constexpr uint32_t LIST_STYLES = CTL_FRAMELIST_STYLE_RESELECT | CTL_FRAMELIST_STYLE_SELECT_FIRST;
constexpr uint32_t HEADER_FONT_STYLE = 8;
constexpr uint32_t MAP_REGION_NO_TRAVEL = 1;

class CGuildInvitationList : public CUiCtlInstance {
public:
    // Zero while no accept is pending. It blocks accepting on every row, whereas a row's user data
    // blocks only that row.
    uint32_t m_acceptTransactionId = 0;
    uint32_t m_kind = 0;

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    FrameId List() const { return CtlViewGetPage(Child(GUILD_INVITATION_LIST_CHILD_LIST)); }
    // Also serves as the presence test: Add and Remove read a zero result as "this slot is not
    // listed here".
    FrameId Item(uint32_t slot) const { return CtlFrameListGetItemFrameId(List(), static_cast<int32_t>(slot)); }

    void OnCreate(void* data) override {
        // The kind travels as the pointer's value itself; nothing is dereferenced beyond the
        // create parameter.
        m_kind = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(*static_cast<void* const*>(data)));
        // An unknown kind would index past kHeaderText, so it is logged and replaced by the member
        // kind before first use.
        if (m_kind >= GUILD_INVITE_KINDS) {
            LogMsgAnsi(LOG_TYPE_ERROR, "GuildInvitationList: kind %u lists nothing", m_kind);
            m_kind = GUILD_INVITE_KIND_MEMBER;
        }
        const FrameId header = FrameCreate(m_frameId, HEADER_STYLES, GUILD_INVITATION_LIST_CHILD_HEADER, CtlTextProc,
                                           const_cast<char16_t*>(TextEncodeId(kHeaderText[m_kind])), u"TxtHeader");
        CtlSendMsgArg(header, CTL_TEXT_MSG_SET_FONT_STYLE, HEADER_FONT_STYLE);
        FrameCreate(m_frameId, ACCEPT_STYLES, GUILD_INVITATION_LIST_CHILD_ACCEPT, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(m_kind == GUILD_INVITE_KIND_GUEST ? TEXT_TRAVEL : TEXT_ACCEPT)),
                    u"BtnAccept");
        FrameCreate(m_frameId, 0, GUILD_INVITATION_LIST_CHILD_DECLINE, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_DECLINE)), u"BtnDecline");
        const CtlViewPageDesc page{LIST_STYLES, CtlFrameListSelectProc, nullptr};
        const FrameId view = FrameCreate(m_frameId, VIEW_STYLES, GUILD_INVITATION_LIST_CHILD_LIST, UiCtlViewProc,
                                         const_cast<CtlViewPageDesc*>(&page), u"ListInvites");
        FrameAddClass(view, UiCtlPanelProc, 0);
        // These four ids are the ones GuildInvitationListProc routes to OnUiMessage; a further
        // broadcast needs an entry in both places and a case in OnUiMessage.
        for (uint32_t msgId : {UI_MSG_GUILD_PLAYER_RANK, UI_MSG_GUILD_INVITE_ADDED, UI_MSG_GUILD_INVITE_REMOVED,
                               UI_MSG_GUILD_TRANSACTION_FAILED})
            FrameRegisterBroadcast(m_frameId, msgId);
        // Picks up the invitations already held when the list opens; later ones arrive by
        // broadcast. GuildCliInviteNext moves slot forward through its address, and Add drops the
        // other kinds.
        for (uint32_t slot = 0; GuildCliInviteNext(&slot);)
            if (const GuildCliInvite* invite = GuildCliInviteGet(slot))
                Add(*invite);
        Refresh();
    }

    void Add(const GuildCliInvite& invite) {
        // The broadcast is not sorted by kind, so each list filters for itself. The second test
        // keeps a slot announced twice from getting two rows.
        if (invite.kind != m_kind || Item(invite.slot))
            return;
        // The record's address becomes the row's create parameter, which
        // CGuildInvitation::OnCreate reads.
        CtlFrameListAddItem(List(), 0, static_cast<int32_t>(invite.slot), GuildInvitationProc,
                            const_cast<GuildCliInvite*>(&invite));
    }

    void Remove(uint32_t slot) {
        // The removal message carries only a slot, which may belong to a list of another kind.
        if (!Item(slot))
            return;
        FrameSendMsg(List(), CTL_FRAMELIST_MSG_REMOVE_ITEM, FrameWord(slot), nullptr);
        // The removed row may have been the selected one, so the buttons are worked out again
        // after the removal.
        Refresh();
    }

    // The selected row, 0 when none.
    FrameId Selected(uint32_t* slot) const {
        // When nothing is selected *slot is left as it was, so callers test the returned frame
        // before using the slot.
        int32_t code = 0;
        if (!CtlFrameListGetSelection(List(), &code))
            return 0;
        *slot = static_cast<uint32_t>(code);
        return Item(*slot);
    }

    void Refresh() {
        uint32_t slot = 0;
        const FrameId selected = Selected(&slot);
        // A row's user data holds the id of its pending transaction, 0 when it has none.
        const uint32_t pending = selected ? FrameGetUserData(selected) : 0;
        bool acceptShown = true, declineShown = true;
        switch (m_kind) {
            case GUILD_INVITE_KIND_ALLIANCE:
                // Both buttons depend on the player's rank, which is why a rank broadcast leads to
                // Refresh.
                acceptShown = declineShown = GuildCliGetPlayerRank() == GUILD_RANK_LEADER;
                break;
            case GUILD_INVITE_KIND_GUEST:
                acceptShown = GuildMapRegion() != MAP_REGION_NO_TRAVEL;
                declineShown = false;
                break;
            default: break;
        }
        const FrameId accept = Child(GUILD_INVITATION_LIST_CHILD_ACCEPT);
        const FrameId decline = Child(GUILD_INVITATION_LIST_CHILD_DECLINE);
        FrameShow(accept, acceptShown);
        FrameShow(decline, declineShown);
        // Accept needs a selected row with nothing pending and no other accept under way; decline
        // needs only the first two. With an accept pending on slot 3 and slot 5 selected, slot 5
        // can be declined but not accepted.
        FrameEnable(accept, acceptShown && selected && !pending && !m_acceptTransactionId);
        FrameEnable(decline, declineShown && selected && !pending);
        // Testing declineShown first is enough to mean both buttons, because no kind shows decline
        // without accept.
        FrameApplyForm(m_frameId, declineShown  ? u"GuildInvitationList-AcceptDecline"
                                  : acceptShown ? u"GuildInvitationList-Accept"
                                                : u"GuildInvitationList");
    }

    // The answer clicked: only as the button's state allows it.
    void Answer(bool accepting) {
        const FrameId button = Child(accepting ? GUILD_INVITATION_LIST_CHILD_ACCEPT : GUILD_INVITATION_LIST_CHILD_DECLINE);
        // A double click arrives here without going through a button, so this test is what applies
        // the rank, region and pending rules of Refresh to it.
        if (!FrameIsShown(button) || !FrameIsEnabled(button))
            return;
        uint32_t slot = 0;
        const FrameId selected = Selected(&slot);
        // A row can still be listed when its invitation is no longer held; then there is nothing
        // to answer.
        const GuildCliInvite* invite = selected ? GuildCliInviteGet(slot) : nullptr;
        if (!invite)
            return;
        // Travelling starts no transaction, so no id is stored and neither the row nor the list is
        // marked as pending.
        if (accepting && m_kind == GUILD_INVITE_KIND_GUEST) {
            FrameBroadcast(UI_MSG_TRAVEL_GUILD_HALL, const_cast<uint8_t*>(GuildCliInviteGetKey(slot)), nullptr);
            return Refresh();
        }
        // Membership has its own pair of transactions. The other pair serves alliance invitations,
        // since a guest accept has already returned and guest rows show no decline button.
        const uint32_t type = accepting ? (m_kind == GUILD_INVITE_KIND_MEMBER ? TRANSACTION_ACCEPT_MEMBER_INVITE
                                                                              : TRANSACTION_ACCEPT_INVITE)
                                        : (m_kind == GUILD_INVITE_KIND_MEMBER ? TRANSACTION_DECLINE_MEMBER_INVITE
                                                                              : TRANSACTION_DECLINE_INVITE);
        // Kept in a local because GuildTransactionAdd may lead to this list being destroyed, after
        // which m_frameId could not be read to find that out.
        const FrameId self = m_frameId;
        const uint32_t id = GuildTransactionAdd(type, nullptr, slot, invite->guildName);
        if (!FrameIsValid(self))
            return;
        if (accepting)
            m_acceptTransactionId = id;
        // The row is checked separately, as it can disappear during the call while the list
        // remains.
        if (FrameIsValid(selected))
            FrameSetUserData(selected, id);
        Refresh();
    }

    void OnDone(const UiMsgGuildTransactionFailed& done) {
        // Id 0 is the idle value: let through, it would match every row that has nothing pending.
        // A zero code leaves the pending marks in place.
        if (!done.transactionId || !done.code)
            return;
        bool changed = false;
        if (m_acceptTransactionId == done.transactionId) {
            m_acceptTransactionId = 0;
            changed = true;
        }
        // Walks all the rows, because the player may have selected another one since answering.
        for (FrameId item = FrameGetRelative(List(), FRAME_RELATION_CHILD_FIRST, 0); item;
             item = FrameGetRelative(List(), FRAME_RELATION_CHILD_NEXT, item)) {
            if (FrameGetUserData(item) == done.transactionId) {
                FrameSetUserData(item, 0);
                changed = true;
            }
        }
        // Any row may be the selected one, and a cleared accept frees the button for every row.
        if (changed)
            Refresh();
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        switch (n.childCode) {
            case GUILD_INVITATION_LIST_CHILD_ACCEPT:
            case GUILD_INVITATION_LIST_CHILD_DECLINE:
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                    Answer(n.childCode == GUILD_INVITATION_LIST_CHILD_ACCEPT);
                return;
            case GUILD_INVITATION_LIST_CHILD_LIST:
                // The button states depend on the selected row's pending id, so losing a selection
                // matters as much as gaining one.
                if (n.notifyId == CTL_FRAMELIST_NOTIFY_SELECTED || n.notifyId == CTL_FRAMELIST_NOTIFY_DESELECTED)
                    Refresh();
                else if (n.notifyId == CTL_FRAMELIST_NOTIFY_ITEM && n.data &&
                         static_cast<const CtlFrameListItemNotify*>(n.data)->notifyId ==
                             GUILD_INVITATION_NOTIFY_DOUBLE_CLICK)
                    Answer(true);
                return;
            default: return;
        }
    }

    void OnUiMessage(uint32_t msgId, const void* data) {
        switch (msgId) {
            case UI_MSG_GUILD_PLAYER_RANK: Refresh(); return;
            case UI_MSG_GUILD_INVITE_ADDED:
                if (const auto* added = static_cast<const UiMsgGuildInviteAdded*>(data); added && added->invite) {
                    Add(*added->invite);
                    Refresh();
                }
                return;
            case UI_MSG_GUILD_INVITE_REMOVED:
                if (const auto* removed = static_cast<const UiMsgGuildSlot*>(data))
                    Remove(removed->slot);
                return;
            case UI_MSG_GUILD_TRANSACTION_FAILED:
                if (const auto* done = static_cast<const UiMsgGuildTransactionFailed*>(data))
                    OnDone(*done);
                return;
            default: return;
        }
    }
};

}  // namespace

// Messages for the class are taken first; what is left goes to the instance base, which calls the
// On handlers.
uintptr_t GuildInvitationListProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        case UI_MSG_GUILD_PLAYER_RANK:
        case UI_MSG_GUILD_INVITE_ADDED:
        case UI_MSG_GUILD_INVITE_REMOVED:
        case UI_MSG_GUILD_TRANSACTION_FAILED:
            UiCtlInstanceGet<CGuildInvitationList>(hdr)->OnUiMessage(hdr->msgId, data);
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CGuildInvitationList>(hdr, data, result);
}
