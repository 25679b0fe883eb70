/*
 * Turns trade openings, trade requests, merchant records and the notifications of the trade button
 * and trade window into dialogs shown, filled or destroyed on the game view. A click on the trade
 * button only broadcasts a request message with the current target; the request function then asks
 * the server, brings up the running trade or replaces it. What is open is read from the frames
 * themselves each time, so the only state kept here is the vendor window's size, held in that
 * frame's user data.
 */
#include "Ui/Game/GmViewTrade.h"

#include "AgentView/AvSelect.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/ChCliRequest.h"
#include "Char/Cli/ChCliRoster.h"
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Game/GmApi.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewDialog.h"
#include "Ui/Game/GmViewMsg.h"
#include "Ui/Game/GmViewOps.h"
#include "Ui/Game/GmViewWorld.h"
#include "Ui/Game/Trade/GmTrade.h"

namespace {

constexpr uint32_t ALLEGIANCE_NO_TRADE = 3;
constexpr uint32_t TEXT_UNKNOWN_AGENT = 3;
constexpr uint32_t TRADE_BUTTON_NOTIFY_CLICKED = 7;

// Agent 0 is refused even without a validity hook; with the hook unset, every other id passes.
bool AgentValid(uint32_t agent) {
    const GmViewOps* ops = GmViewGetOps();
    return agent && (!ops->agentValid || ops->agentValid(agent));
}

// The answer starts at 0, so a frame that leaves the message unanswered reads as 0, which matches
// no real player id.
uint32_t Query(FrameId frame, uint32_t msgId) {
    uintptr_t value = 0;
    FrameSendMsg(frame, msgId, nullptr, &value);
    return static_cast<uint32_t>(value);
}

void ShowTradeButton(FrameId view) {
    GmViewSetTradeButtonHidden(view, !GmIsTradePartner(AvSelectGetTarget()));
}

}  // namespace

// An agent without a player, or a missing player hook, yields 0 and so no partner. A missing
// allegiance hook skips only the allegiance test.
bool GmIsTradePartner(uint32_t agent) {
    const GmViewOps* ops = GmViewGetOps();
    const uint32_t player = agent && ops->charPlayer ? ops->charPlayer(agent) : 0;
    return player && player != MissionCliGetPlayerId() &&
           !(ops->charAllegiance && ops->charAllegiance(agent) == ALLEGIANCE_NO_TRADE);
}

void GmViewTradeInvite(FrameId view, const UiMsgTradeOpened& invite) {
    // The server opens one trade at a time; a second opening is its fault, not ours.
    if (DialogGetFrame(view, DLG_TRADE)) {
        LogMsgAnsi(LOG_TYPE_ERROR, "GmView: a trade with player %u opened while the trade window is open; ignored",
                   invite.player);
        return;
    }
    // Both the player's agent and plain name are needed; without them the invitation is dropped
    // before any window, sound or friend entry is touched.
    if (!GmViewPlayerAgent(invite.player) || !CharCliPlayerLookupPlainName(invite.player))
        return;
    GmAddRecentPlayer(invite.player, GM_VIEW_FRIEND_TRADE_PARTNER);
    const char16_t* form;
    // Only the second branch opens the inventory and hides the trade button; the first leaves both
    // as they are until GMTRADE_NOTIFY_VIEWED brings the view to the same layout.
    if (invite.answered) {
        if (GmViewGetOps()->playSound)
            GmViewGetOps()->playSound(GM_VIEW_SOUND_TRADE_INVITE, 0);
        form = u"GmView-Trade-Prompt";
    } else {
        GmViewDialogShow(view, DLG_INVENTORY, true, nullptr);
        GmViewSetTradeButtonHidden(view, true);
        form = u"GmView-Trade";
    }
    GmViewDialogShow(view, DLG_TRADE, true, const_cast<UiMsgTradeOpened*>(&invite));
    FrameApplyForm(view, form);
}

void GmViewTradeRequest(FrameId view, uint32_t agent) {
    // The target may have gone between the click and the request.
    if (!AgentValid(agent)) {
        LogMsgAnsi(LOG_TYPE_ERROR, "GmView: a trade with agent %u, which is gone, not asked", agent);
        return;
    }
    const FrameId trade = DialogGetFrame(view, DLG_TRADE);
    if (!trade) {
        CharCliRequest73(agent);
        return;
    }
    // With a window open, the player id decides between showing the current trade and replacing
    // it. An agent with no player leaves the running trade alone.
    const uint32_t player = GmViewGetOps()->charPlayer ? GmViewGetOps()->charPlayer(agent) : 0;
    if (!player) {
        LogMsgAnsi(LOG_TYPE_ERROR, "GmView: agent %u is no player's to trade with", agent);
        return;
    }
    if (player == Query(trade, GMTRADE_MSG_GET_PARTNER)) {
        FrameSendMsg(trade, GMTRADE_MSG_VIEW, nullptr, nullptr);
        return;
    }
    // A refused cancel is only logged: the window is already gone and the new request is still
    // sent.
    FrameDestroy(trade);
    if (!TrdCliClose())
        LogMsgAnsi(LOG_TYPE_ERROR, "GmView: the trade client refused to cancel for a trade with player %u", player);
    CharCliRequest73(agent);
}

bool GmViewTradeNotify(FrameId view, const FrameNotifyMsg& notify) {
    if (notify.childCode == GM_VIEW_CHILD_TRADE_BUTTON) {
        // The agent id travels in the data pointer itself, not behind it.
        if (notify.notifyId == TRADE_BUTTON_NOTIFY_CLICKED)
            FrameBroadcast(UI_MSG_TRADE_REQUEST, reinterpret_cast<void*>(uintptr_t{AvSelectGetTarget()}), nullptr);
        return true;
    }
    if (notify.childCode != GM_VIEW_CHILD_DIALOG_FIRST + static_cast<int32_t>(DLG_TRADE))
        return false;
    switch (notify.notifyId) {
        case GM_VIEW_TRADE_NOTIFY_RECHECK: ShowTradeButton(view); return true;
        // Starts the quiet period during which GmViewDropItem asks before dropping an item.
        case GMTRADE_NOTIFY_ENDED: GmViewNoteTradeEvent(); return true;
        case GMTRADE_NOTIFY_VIEWED:
            GmViewDialogShow(view, DLG_INVENTORY, true, nullptr);
            FrameApplyForm(view, u"GmView-Trade");
            GmViewSetTradeButtonHidden(view, true);
            return true;
        default: return false;
    }
}

void GmViewMerchantShow(FrameId view, const CharUiServiceHead& record) {
    const uint32_t dialog = record.service == GM_VIEW_MERCHANT_KIND_NPC ? DLG_NPC_MERCHANT : DLG_VENDOR;
    // A new conversation starts from a fresh window, so its title and size are set again below.
    if (record.newConversation) {
        if (const FrameId open = DialogGetFrame(view, dialog))
            FrameDestroy(open);
        GmViewSetNpcDialogAgent(record.merchant);
        GmViewCloseNpcDialogs(view);
    }
    auto* data = const_cast<CharUiServiceHead*>(&record);
    FrameId frame = DialogGetFrame(view, dialog);
    // Taken before the frame is made, so the title is set once per window and not on each later
    // record.
    const bool opened = !frame;
    if (dialog == DLG_NPC_MERCHANT) {
        frame = GmViewDialogShow(view, dialog, true, nullptr);
    } else {
        const bool big =
            record.service == GM_VIEW_MERCHANT_KIND_BIG_A || record.service == GM_VIEW_MERCHANT_KIND_BIG_B;
        // An open vendor window just takes the record unless it must grow. User data 0 with
        // service 8 falls through to the big form; user data 1 with a small service returns here
        // and stays big.
        if (frame && !(big && !FrameGetUserData(frame))) {
            FrameSendMsg(frame, GM_VIEW_MERCHANT_MSG_RECORD, data, nullptr);
            return;
        }
        if (!frame)
            frame = GmViewDialogShow(view, dialog, true, nullptr);
        // Remembers the size, 1 for big, for the test above when the next record comes.
        FrameSetUserData(frame, big ? 1 : 0);
        if (big) {
            FrameApplyForm(view, u"GmView-Vendor-Big");
            FrameSetClassFlags(frame, UiCtlDlgProc, UI_DLG_FLAG_NO_MOVE_BROADCAST, 0);
        } else {
            FrameApplyForm(view, u"GmView-Vendor");
            GmViewDialogPlace(frame, true, true, GM_DIALOG_PREF_VENDOR);
        }
    }
    if (opened)
        FrameSetTitle(frame, AgentValid(record.merchant) ? CharCliAgentGetName(record.merchant)
                                                         : TextEncodeId(TEXT_UNKNOWN_AGENT));
    FrameSendMsg(frame, GM_VIEW_MERCHANT_MSG_RECORD, data, nullptr);
}
