/*
 * Runs the automated tournaments window, which shows either a page with the list of tournaments or
 * a view of one instance's parties. Both children exist for the window's whole life, and Select
 * switches between them by showing one and hiding the other. The page reports the chosen
 * tournament to the window, which picks an instance, requests its parties and has the view refresh
 * when they arrive. A timer repeats the request while parties are shown. Messages to the view can
 * end with the window closed, so code that goes on afterwards first checks that the frame is still
 * valid.
 */
#include "Ui/Game/AutoTourn/AtnMain.h"

#include <algorithm>

#include "Base/Os/Assert.h"
#include "Char/Cli/ChCliRoster.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Msn/MsnApi.h"
#include "Pref/PrApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/UiOps.h"

namespace {

constexpr uint32_t TEXT_NO_AGENT = 63120, TEXT_VIEW = 59774, TEXT_CLOSE = 40, TEXT_INSTRUCTIONS = 59773;
constexpr uint32_t BUTTON_STYLES = 0x40100, TEXT_STYLES = 0x100;
constexpr float BUTTON_WIDTH = 120;

void* AtnWord(uintptr_t value) {
    return reinterpret_cast<void*>(value);
}
uint32_t AtnWordOf(const void* data) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
}

// ---- Tournament page ----

class CAtnTournamentPage : public CUiCtlInstance {
public:
    // The list's selected tournament, 0 for none; the View button is enabled only while it is not
    // 0.
    uint32_t m_selected = 0;

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    void OnCreate(void*) override {
        const FrameId view = FrameCreate(m_frameId, BUTTON_STYLES, ATN_PAGE_CHILD_VIEW, UiCtlBtnProc,
                                         const_cast<char16_t*>(TextEncodeId(TEXT_VIEW)), nullptr);
        // Nothing is selected yet; the list's first selection enables the button.
        FrameEnable(view, 0);
        FrameCreate(m_frameId, BUTTON_STYLES, ATN_PAGE_CHILD_CLOSE, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_CLOSE)), nullptr);
        FrameCreate(m_frameId, TEXT_STYLES, ATN_PAGE_CHILD_TEXT, CtlTextProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_INSTRUCTIONS)), nullptr);
        FrameCreate(m_frameId, 0, ATN_PAGE_CHILD_LIST, AtnTournamentListProc, nullptr, nullptr);
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        switch (n.childCode) {
            case ATN_PAGE_CHILD_CLOSE:
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                    FrameNotifyParent(m_frameId, ATN_PAGE_NOTIFY_CLOSE, nullptr, nullptr);
                return;
            case ATN_PAGE_CHILD_VIEW:
                // Passes the selection up as the notification's data; the window ignores a 0.
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                    FrameNotifyParent(m_frameId, ATN_PAGE_NOTIFY_VIEW, AtnWord(m_selected), nullptr);
                return;
            case ATN_PAGE_CHILD_LIST:
                if (n.notifyId == ATN_LIST_NOTIFY_ACTIVATE) {
                    // Activating an entry clicks the View button instead of notifying the window
                    // directly, so both ways go through the button's own notification.
                    CtlSendMsgNone(Child(ATN_PAGE_CHILD_VIEW), CTL_BTN_MSG_CLICK);
                } else if (n.notifyId == ATN_LIST_NOTIFY_SELECTION) {
                    m_selected = AtnWordOf(n.data);
                    FrameEnable(Child(ATN_PAGE_CHILD_VIEW), m_selected != 0);
                }
                return;
            default: return;
        }
    }

    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        // One line of text is the unit for the gaps below the instructions and above the buttons.
        const float line = FrameGetFontHeight(m_frameId);
        FrameRect margins{0, 0, layout.width, layout.height};
        FramePlaceInMargins(Child(ATN_PAGE_CHILD_TEXT),
                            FRAME_MARGINS_TOP | FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_CONSUME_HEIGHT, &margins,
                            nullptr);
        FrameMarginsShrink(line, FRAME_MARGINS_TOP, &margins);
        // The buttons are placed in a copy, because each uses up width there, while the list below
        // needs the full width from margins.
        FrameRect row = margins;
        FrameMarginsParams params{FrameMarginsParams::INPUT_MIN_WIDTH, BUTTON_WIDTH, 0, 0, 0, 0, 0};
        FramePlaceInMargins(Child(ATN_PAGE_CHILD_CLOSE),
                            FRAME_MARGINS_BOTTOM | FRAME_MARGINS_RIGHT | FRAME_MARGINS_CONSUME_WIDTH, &row, &params);
        // Kept aside because params is set up afresh for the second button.
        const float rowHeight = params.resultHeight;
        params = FrameMarginsParams{FrameMarginsParams::INPUT_MIN_WIDTH, BUTTON_WIDTH, 0, 0, 0, 0, 0};
        FramePlaceInMargins(Child(ATN_PAGE_CHILD_VIEW),
                            FRAME_MARGINS_BOTTOM | FRAME_MARGINS_LEFT | FRAME_MARGINS_CONSUME_WIDTH, &row, &params);
        // Takes the taller button and one line off the bottom: heights of 20 and 24 with a line of
        // 14 leave the list 38 less.
        FrameMarginsShrink(std::max(rowHeight, params.resultHeight) + line, FRAME_MARGINS_BOTTOM, &margins);
        FramePlaceInMargins(Child(ATN_PAGE_CHILD_LIST), FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_FULL_HEIGHT,
                            &margins, nullptr);
    }
};

// ---- Window ----

class CAtnMain : public CUiCtlInstance {
public:
    // Instance and tournament stay set after a return to the list, so they say what is shown only
    // while the mode is ATN_MODE_PARTIES.
    uint32_t m_instanceId = 0;
    uint32_t m_tournId = 0;
    uint32_t m_mode = ATN_MODE_NONE;

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    FrameId View() const { return Child(ATN_CHILD_VIEW); }
    FrameId Page() const { return Child(ATN_CHILD_PAGE); }

    void OnCreate(void* data) override {
        // The create data points to the parameter, which in turn points to an agent id; either may
        // be null, and the title then falls back to a fixed text.
        const auto* agent = data ? *static_cast<const uint32_t* const*>(data) : nullptr;
        FrameCreate(m_frameId, 0, ATN_CHILD_PAGE, AtnTournamentPageProc, nullptr, nullptr);
        FrameCreate(m_frameId, 0, ATN_CHILD_VIEW, AtnViewPartiesProc, nullptr, nullptr);
        const char16_t* name = agent && AgentValidate(*agent) ? CharCliAgentGetName(*agent) : nullptr;
        FrameSetTitle(m_frameId, name ? name : TextEncodeId(TEXT_NO_AGENT));
        constexpr uint32_t kMessages[] = {UI_MSG_PARTY_BATTLES_CHANGED, UI_MSG_MISSION_TOURNAMENTS,
                                          UI_MSG_MISSION_TOURNAMENT_BRACKET, UI_MSG_AUTO_TOURN_IS_OPEN};
        for (uint32_t msg : kMessages)
            FrameRegisterBroadcast(m_frameId, msg);
        // Announces the window with 1; OnDestroy sends the same message with 0.
        FrameBroadcast(UI_MSG_AUTO_TOURN_OPENED, AtnWord(1), nullptr);
        // Starts on the list; this also sets the mode and starts the timer.
        Select(0, 0);
    }

    void OnDestroy() override { FrameBroadcast(UI_MSG_AUTO_TOURN_OPENED, nullptr, nullptr); }

    // Both ids must be set, which Select ensures by choosing the instance before it enters the
    // parties mode.
    void RequestParties() {
        ASSERTMSG(m_tournId, "m_tournId");
        ASSERTMSG(m_instanceId, "m_instanceId");
        MissionCliTournamentBracketRequest(m_tournId, m_instanceId);
    }

    void RestartTimer() {
        // The old timer is removed first, so each restart counts the full interval from now and
        // data that has just come in puts off the next request.
        FrameKillTimer(m_frameId, ATN_TIMER);
        FrameSetTimer(m_frameId, ATN_TIMER, ATN_POLL_SECONDS);
    }

    // The instance to view: the given one, else the remembered one while the tournament still
    // has it, else the player's, else 1. False when the tournament is gone.
    bool ChooseInstance(uint32_t instance) {
        // An instance given by the caller is taken as it is. Otherwise a remembered 5 in a
        // tournament that now has 3 instances is dropped for the player's own, and a player
        // without one gets 1.
        if (!instance) {
            AtnTournament tourn{};
            if (!AtnTournamentGet(m_tournId, &tourn))
                return false;
            instance = AtnContextGetInstance(m_tournId);
            if (!instance || instance > tourn.instanceCount) {
                instance = MissionCliTournamentGetPlayerInstance(m_tournId);
                if (!instance)
                    instance = 1;
            }
        }
        // Stored even when it was only a fallback, so the next visit starts from the same
        // instance.
        AtnContextSetInstance(m_tournId, instance);
        m_instanceId = instance;
        // The view learns the instance first and then the sorting mode, which is read from the
        // preferences.
        CtlSendMsgArg(View(), ATN_VIEW_MSG_INSTANCE, instance);
        CtlSendMsgArg(View(), ATN_VIEW_MSG_MODE, UiGetOps()->prefValue(PREF_VALUE_AUTO_TOURN_PARTY_SORT));
        return true;
    }

    void Select(uint32_t tournId, uint32_t instance) {
        // A view that finds its tournament gone closes the window: stop once the frame is.
        const FrameId self = m_frameId;
        // Tournament 0 asks for the list.
        bool parties = tournId != 0;
        if (parties) {
            m_tournId = tournId;
            CtlSendMsgArg(View(), ATN_VIEW_MSG_TOURNAMENT, tournId);
            // A tournament the server no longer holds (or never sent) leaves the list shown.
            parties = ChooseInstance(instance);
        }
        m_mode = parties ? ATN_MODE_PARTIES : ATN_MODE_LIST;
        // Exactly one of the two is shown, since they share the same area.
        FrameShow(View(), parties);
        FrameShow(Page(), !parties);
        if (m_mode == ATN_MODE_PARTIES)
            RequestParties();
        // Started before the refresh, so the polling is set up even if nothing below gets to run.
        RestartTimer();
        Refresh();
        // If the refresh closed the window, this object may be gone, and even reading m_mode would
        // touch freed memory.
        if (!FrameIsValid(self))
            return;
        if (m_mode == ATN_MODE_PARTIES)
            CtlSendMsgNone(View(), ATN_VIEW_MSG_REFRESH);
        if (FrameIsValid(self))
            RestartTimer();
    }

    void Refresh() {
        if (m_mode == ATN_MODE_PARTIES) {
            CtlSendMsgNone(View(), ATN_VIEW_MSG_CHANGED);
        } else if (m_mode == ATN_MODE_LIST) {
            // The list is refilled before it is marked, so that the marks apply to the new
            // entries.
            CtlSendMsgNone(Page(), ATN_PAGE_MSG_REFILL);
            CtlSendMsgNone(Page(), ATN_PAGE_MSG_MARK);
        }
    }

    void OnTournamentsChanged() {
        const FrameId self = m_frameId;
        Refresh();
        // Same reason as in Select: no member may be read once the frame is gone.
        if (!FrameIsValid(self))
            return;
        if (m_mode == ATN_MODE_PARTIES)
            CtlSendMsgNone(View(), ATN_VIEW_MSG_REFRESH);
        if (FrameIsValid(self))
            RestartTimer();
    }

    void OnPartiesChanged(const UiMsgMissionBracket& msg) {
        // Answers for another tournament or instance, such as one viewed a moment ago, are
        // dropped.
        if (msg.index != m_tournId || msg.bracket != m_instanceId)
            return;
        const FrameId self = m_frameId;
        // The ids can still match after going back to the list, so the mode is checked too.
        if (m_mode == ATN_MODE_PARTIES)
            CtlSendMsgNone(View(), ATN_VIEW_MSG_REFRESH);
        if (FrameIsValid(self))
            RestartTimer();
    }

    void OnTimer(void* data) override {
        if (static_cast<const FrameTimerMsg*>(data)->timerId != ATN_TIMER)
            return;
        // In list mode the timer only keeps itself running, without requesting anything.
        if (m_mode == ATN_MODE_PARTIES)
            RequestParties();
        RestartTimer();
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        if (n.childCode == ATN_CHILD_VIEW) {
            switch (n.notifyId) {
                // Going back is a selection of tournament 0.
                case ATN_VIEW_NOTIFY_BACK: Select(0, 0); return;
                case ATN_VIEW_NOTIFY_CLOSE: FrameClose(m_frameId); return;
                // The tournament stays the same; the instance picked in the view is used and
                // remembered.
                case ATN_VIEW_NOTIFY_INSTANCE: Select(m_tournId, AtnWordOf(n.data)); return;
                // Only the order of the parties changes, so the view gets the new mode and a
                // refresh, and no new request is sent.
                case ATN_VIEW_NOTIFY_MODE: {
                    const FrameId self = m_frameId;
                    CtlSendMsgArg(View(), ATN_VIEW_MSG_MODE, AtnWordOf(n.data));
                    if (m_mode == ATN_MODE_PARTIES)
                        CtlSendMsgNone(View(), ATN_VIEW_MSG_REFRESH);
                    if (FrameIsValid(self))
                        RestartTimer();
                    return;
                }
                default: return;
            }
        }
        // A View notification with tournament 0 is ignored; any other opens with instance 0, which
        // leaves the choice to ChooseInstance.
        if (n.childCode == ATN_CHILD_PAGE) {
            if (n.notifyId == ATN_PAGE_NOTIFY_CLOSE)
                FrameClose(m_frameId);
            else if (n.notifyId == ATN_PAGE_NOTIFY_VIEW && AtnWordOf(n.data))
                Select(AtnWordOf(n.data), 0);
        }
    }

    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        for (FrameId child : {View(), Page()}) {
            // Made anew for each child, so that both get the whole window.
            FrameRect margins{0, 0, layout.width, layout.height};
            FramePlaceInMargins(child, FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_FULL_HEIGHT, &margins, nullptr);
        }
    }
};

}  // namespace

uintptr_t AtnTournamentPageProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        // The window knows only the page, so the page hands refill and mark on to its list.
        case ATN_PAGE_MSG_REFILL: CtlSendMsgNone(FrameGetChild(hdr->frameId, ATN_PAGE_CHILD_LIST), ATN_LIST_MSG_REFILL); return 0;
        case ATN_PAGE_MSG_MARK: CtlSendMsgNone(FrameGetChild(hdr->frameId, ATN_PAGE_CHILD_LIST), ATN_LIST_MSG_MARK); return 0;
        default: break;
    }
    return UiCtlInstanceProc<CAtnTournamentPage>(hdr, data, result);
}

uintptr_t AutoTournProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        // Opens the window straight on one tournament. The view's back button is switched off
        // afterwards, and only if the frame survived, because self must not be used once Select
        // has closed the window.
        case ATN_MSG_OPEN_TOURNAMENT: {
            auto* self = UiCtlInstanceGet<CAtnMain>(hdr);
            self->Select(AtnWordOf(data), 0);
            if (FrameIsValid(hdr->frameId))
                CtlSendMsgArg(self->View(), ATN_VIEW_MSG_SHOW_BACK, 0);
            return 0;
        }
        // Touches only the marks in the list; with the parties shown there is nothing to update.
        case UI_MSG_PARTY_BATTLES_CHANGED:
            if (UiCtlInstanceGet<CAtnMain>(hdr)->m_mode == ATN_MODE_LIST)
                CtlSendMsgNone(FrameGetChild(hdr->frameId, ATN_CHILD_PAGE), ATN_PAGE_MSG_MARK);
            return 0;
        case UI_MSG_MISSION_TOURNAMENTS: UiCtlInstanceGet<CAtnMain>(hdr)->OnTournamentsChanged(); return 0;
        case UI_MSG_MISSION_TOURNAMENT_BRACKET:
            // The message is read only when it comes with data.
            if (data)
                UiCtlInstanceGet<CAtnMain>(hdr)->OnPartiesChanged(*static_cast<const UiMsgMissionBracket*>(data));
            return 0;
        case UI_MSG_AUTO_TOURN_IS_OPEN:
            // A question put to whoever listens: a window that exists answers by writing 1 through
            // result, so the sender has to provide a place for it.
            ASSERTMSG(result, "isShown");
            *static_cast<uintptr_t*>(result) = 1;
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CAtnMain>(hdr, data, result);
}
