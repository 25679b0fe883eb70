/*
 * Runs the observer browser: on creation and then on a repeating timer it asks the mission client
 * for the observable games, and when the list broadcast arrives it removes and adds keys until the
 * list child matches. The chosen key, from the list or from a random pick, sits in m_selected,
 * which together with m_pending decides whether Observe is enabled. A second control, a check box
 * with a countdown, notifies the browser when the time is up; the browser then picks a game and
 * requests it, or restarts the countdown when the pick yields no listed game.
 */
#include "Ui/Game/Observe/ObGameSelect.h"

#include <algorithm>
#include <vector>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Msn/MsnApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStacked.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/Observe/ObContext.h"
#include "Ui/Game/Observe/ObGameList.h"
#include "Ui/UiOps.h"
#include "Ui/UiReconnect.h"

namespace {

constexpr uint32_t TEXT_INSTRUCTIONS = 831, TEXT_NO_GAMES = 832, TEXT_CLOSE = 40, TEXT_OBSERVE = 827;
constexpr uint32_t TEXT_AUTO_OBSERVE = 50512, TEXT_COUNTDOWN = 50511;
constexpr uint32_t COUNTDOWN_TEXT_STYLE = 7;
constexpr float BUTTON_MIN_WIDTH = 120;

// ---- Auto-observe control ----

class CObAutoObserve : public CUiCtlStacked {
public:
    // Counts upward from minus the countdown length to zero: a length of 10 would start at -10 and
    // expire at the first update that brings the value to 0 or above.
    UiTimer m_counter{};
    // True exactly while this frame is registered for FRAME_MSG_UPDATE, so each register is paired
    // with one unregister. It does not tell whether the box is ticked: after expiry it is false
    // while the countdown text still exists.
    bool m_running = false;

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    void OnCreate(void*) override {
        const FrameId button = FrameCreate(m_frameId, CTL_BTN_STYLE_CHECK, OB_AUTO_CHILD_BUTTON, UiCtlBtnProc,
                                           const_cast<char16_t*>(TextEncodeId(TEXT_AUTO_OBSERVE)), nullptr);
        if (UiGetOps()->prefFlag(OB_PREF_FLAG_AUTO_OBSERVE)) {
            CtlSendMsgArg(button, CTL_BTN_MSG_SET_CHECKED, 1);
            Start();
        }
    }

    // Builds one coded line from the countdown label, a literal space and the timer's own text.
    // The countdown child must exist, so callers create it or check for it first.
    void ShowCount() {
        CTextWords count;
        TextAppendCodedInto(&count, UiTimerGetText(m_counter));
        CTextWords line;
        TextEncodeIdInto(&line, TEXT_COUNTDOWN);
        TextAppendInto(&line, 8, TEXT_PARAM_LIT1, u" ", TEXT_PARAM_END);
        TextAppendCodedInto(&line, count.Ptr());
        FrameSendMsg(Child(OB_AUTO_CHILD_COUNTDOWN), CTL_TEXT_MSG_SET_CODED_TEXT, const_cast<char16_t*>(line.Ptr()),
                     nullptr);
    }

    void Start() {
        UiTimerSet(&m_counter, -OB_AUTO_COUNTDOWN_SECONDS);
        // Start can run while a countdown is already going; the guard keeps the frame from
        // registering twice, and the counter simply begins again.
        if (!m_running)
            FrameRegisterBroadcast(m_frameId, FRAME_MSG_UPDATE);
        m_running = true;
        if (!Child(OB_AUTO_CHILD_COUNTDOWN)) {
            const FrameId text = FrameCreate(m_frameId, 0, OB_AUTO_CHILD_COUNTDOWN, CtlTextProc, nullptr, nullptr);
            CtlSendMsgArg(text, CTL_TEXT_MSG_SET_FONT_STYLE, COUNTDOWN_TEXT_STYLE);
        }
        ShowCount();
        UiGetOps()->prefSetFlag(OB_PREF_FLAG_AUTO_OBSERVE, 1);
        // The countdown line has just come into being or may have, and the stacked height depends
        // on it.
        FrameInvalidateLayout(m_frameId);
    }

    void Stop() {
        if (const FrameId text = Child(OB_AUTO_CHILD_COUNTDOWN))
            FrameDestroy(text);
        // After an expiry Update has already unregistered the frame, so unticking the box then
        // must not do it again.
        if (m_running)
            FrameUnregisterBroadcast(m_frameId, FRAME_MSG_UPDATE);
        m_running = false;
        UiGetOps()->prefSetFlag(OB_PREF_FLAG_AUTO_OBSERVE, 0);
        FrameInvalidateLayout(m_frameId);
    }

    void Update(float seconds) {
        if (!m_running)
            return;
        bool changed = false;
        UiTimerAdvance(&m_counter, seconds, &changed);
        if (changed)
            ShowCount();
        // The control is put to rest before the parent hears of the expiry, because the parent may
        // send OB_AUTO_MSG_RESTART from inside the notification. Restart then finds m_running
        // false and registers again; clearing the flag afterwards would leave a registered frame
        // whose updates are ignored.
        if (m_counter.value >= 0) {
            FrameUnregisterBroadcast(m_frameId, FRAME_MSG_UPDATE);
            m_running = false;
            FrameNotifyParent(m_frameId, OB_AUTO_NOTIFY_EXPIRED, nullptr, nullptr);
        }
    }

    // The countdown child stands for a ticked box, since Start creates it and Stop destroys it.
    // With the box unticked only the counter is reset and nothing starts running; unlike Start,
    // this never writes the preference.
    void Restart() {
        UiTimerSet(&m_counter, -OB_AUTO_COUNTDOWN_SECONDS);
        if (!m_running && Child(OB_AUTO_CHILD_COUNTDOWN)) {
            FrameRegisterBroadcast(m_frameId, FRAME_MSG_UPDATE);
            m_running = true;
        }
        if (Child(OB_AUTO_CHILD_COUNTDOWN))
            ShowCount();
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        if (n.childCode != OB_AUTO_CHILD_BUTTON)
            return;
        if (n.notifyId == CTL_BTN_NOTIFY_CHECKED)
            Start();
        else if (n.notifyId == CTL_BTN_NOTIFY_UNCHECKED)
            Stop();
    }

    // Stacks the button and, if present, the countdown from the top. The gap of one font height
    // goes in only before a second child, so a lone button adds none. The height is gathered only
    // when measuring; a placing pass returns 0.
    float Stack(float width, float height, bool measureOnly) override {
        FrameRect margins{0, 0, width, height};
        Coord2f occupied{};
        constexpr uint32_t ROW = FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_CONSUME_HEIGHT;
        const float gap = FrameGetFontHeight(m_frameId);
        bool first = true;
        for (int32_t code : {OB_AUTO_CHILD_BUTTON, OB_AUTO_CHILD_COUNTDOWN}) {
            const FrameId child = Child(code);
            if (!child)
                continue;
            if (!first) {
                if (measureOnly)
                    FrameMarginsReserve(gap, FRAME_MARGINS_TOP, &margins, &occupied);
                else
                    FrameMarginsShrink(gap, FRAME_MARGINS_TOP, &margins);
            }
            first = false;
            if (measureOnly)
                FrameMeasureInMargins(child, ROW, &margins, &occupied, nullptr);
            else
                FramePlaceInMargins(child, ROW, &margins, nullptr);
        }
        return occupied.y;
    }
};

// ---- Browser ----

class CObGameSelect : public CUiCtlInstance {
public:
    // True from an observe request until OB_UI_MSG_OBSERVE_DONE; Select keeps the Observe button
    // disabled meanwhile.
    bool m_pending = false;
    // Key of the chosen game, 0 for none.
    uint32_t m_selected = 0;

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    FrameId List() const { return Child(OB_SELECT_CHILD_LIST); }

    void OnCreate(void*) override {
        FrameCreate(m_frameId, 0, OB_SELECT_CHILD_TEXT, CtlTextProc, const_cast<char16_t*>(TextEncodeId(TEXT_INSTRUCTIONS)),
                    nullptr);
        const CtlViewPageDesc page{0, CtlTextProc, const_cast<char16_t*>(TextEncodeId(TEXT_NO_GAMES))};
        const FrameId empty = FrameCreate(m_frameId, 0x20000, OB_SELECT_CHILD_EMPTY, UiCtlViewProc,
                                          const_cast<CtlViewPageDesc*>(&page), nullptr);
        FrameAddClass(empty, UiCtlPanelProc, 0);
        FrameCreate(m_frameId, 0, OB_SELECT_CHILD_AUTO, ObAutoObserveProc, nullptr, nullptr);
        // Starts hidden, so the "no games" view fills the body until Refresh has seen at least one
        // game.
        FrameShow(FrameCreate(m_frameId, 0, OB_SELECT_CHILD_LIST, ObGameListProc, nullptr, nullptr), 0);
        FrameCreate(m_frameId, 0, OB_SELECT_CHILD_CLOSE, UiCtlBtnProc, const_cast<char16_t*>(TextEncodeId(TEXT_CLOSE)),
                    nullptr);
        const FrameId observe = FrameCreate(m_frameId, 0, OB_SELECT_CHILD_OBSERVE, UiCtlBtnProc,
                                            const_cast<char16_t*>(TextEncodeId(TEXT_OBSERVE)), nullptr);
        // Both registrations, and the children that Refresh talks to, come before the first
        // request below, so an answer cannot arrive too early to be handled.
        FrameRegisterBroadcast(m_frameId, UI_MSG_MISSION_OBSERVE_LIST);
        FrameRegisterBroadcast(m_frameId, OB_UI_MSG_OBSERVE_DONE);
        m_pending = false;
        FrameEnable(observe, 0);
        FrameSetTimer(m_frameId, OB_SELECT_TIMER, OB_SELECT_REFRESH_SECONDS);
        MissionCliObserveListRequest();
    }

    // An unchanged key returns early and leaves the button as it is. A new key enables it only if
    // no request is pending: picking game 5 during a request stores 5, and Done enables the button
    // later.
    void Select(uint32_t key) {
        if (key == m_selected)
            return;
        m_selected = key;
        FrameEnable(Child(OB_SELECT_CHILD_OBSERVE), !m_pending && m_selected);
    }

    void Observe() {
        if (!m_selected)
            return;
        // The list may have changed since the game was drawn: ask only for a listed one.
        if (!MissionCliObserveFind(m_selected)) {
            LogMsgAnsi(LOG_TYPE_ERROR, "ObGameSelect: game %u is no longer listed", m_selected);
            return;
        }
        // Set before the request goes out, so that a completion arriving during the call clears it
        // last; set afterwards, the flag would stay true and keep the button disabled.
        m_pending = true;
        FrameEnable(Child(OB_SELECT_CHILD_OBSERVE), 0);
        MissionCliObserveRequest(m_selected);
    }

    void Done() {
        m_pending = false;
        // The selection may have changed or gone to 0 while the request was pending, so the button
        // follows its present value.
        FrameEnable(Child(OB_SELECT_CHILD_OBSERVE), m_selected != 0);
    }

    // The list appends its keys to the local vector while the message is being sent. Sorting them
    // here is what allows Refresh to use binary_search on the result.
    std::vector<uint32_t> Keys(uint32_t mode) const {
        std::vector<uint32_t> keys;
        ObKeysMsg msg{mode, &keys};
        FrameSendMsg(List(), OB_LIST_MSG_KEYS, &msg, nullptr);
        std::sort(keys.begin(), keys.end());
        return keys;
    }

    // Games in closed categories are excluded from the random pick and those in open ones form its
    // pool. A toggle in the list renews only the excluded set; the pool is renewed at the next
    // Refresh.
    void UpdatePick() {
        ObPickSetExcluded(Keys(OB_KEYS_CLOSED));
        ObPickUpdatePool(Keys(OB_KEYS_OPEN));
    }

    // Applies the difference between the keys shown and the games listed, leaving entries present
    // in both untouched. With 3, 5, 9 shown and 5, 7, 7, 9 listed, it removes 3 and adds 7 once.
    void Refresh() {
        const std::vector<uint32_t> shown = Keys(OB_KEYS_ALL);
        std::vector<const MsnObserveGame*> games;
        const uint32_t count = MissionCliObserveCount();
        for (uint32_t i = 0; i < count; ++i)
            if (const MsnObserveGame* game = MissionCliObserveGet(i))
                games.push_back(game);
        // Stable, so that of two records with one key the earlier in the mission client's order
        // stays in front and is the one added.
        std::stable_sort(games.begin(), games.end(),
                         [](const MsnObserveGame* a, const MsnObserveGame* b) { return a->gameKey < b->gameKey; });
        std::vector<uint32_t> listed;
        for (const MsnObserveGame* game : games)
            listed.push_back(game->gameKey);
        for (uint32_t key : shown)
            if (!std::binary_search(listed.begin(), listed.end(), key))
                CtlSendMsgArg(List(), OB_LIST_MSG_REMOVE, key);
        uint32_t previous = 0;
        for (const MsnObserveGame* game : games) {
            // Two records of one key: the mission client finds the first, the list shows one.
            if (game != games.front() && game->gameKey == previous)
                continue;
            previous = game->gameKey;
            if (!std::binary_search(shown.begin(), shown.end(), game->gameKey))
                FrameSendMsg(List(), OB_LIST_MSG_ADD, const_cast<MsnObserveGame*>(game), nullptr);
        }
        // The messages above can set off notifications and other handlers; if this frame did not
        // survive them, nothing below may touch it.
        if (!FrameIsValid(m_frameId))
            return;
        UpdatePick();
        // Removing the selected game can have reset the selection to 0 through the list's
        // notification. The first entry then takes over; a result of 0 means there is none and
        // changes nothing.
        if (!m_selected)
            Select(static_cast<uint32_t>(CtlSendMsgGet(List(), OB_LIST_MSG_SELECT_FIRST)));
        FrameShow(List(), !games.empty());
        FrameShow(Child(OB_SELECT_CHILD_EMPTY), games.empty());
        FrameInvalidateLayout(m_frameId);
    }

    // A picked key counts only if the mission client still lists it. Only the failing path
    // restarts the countdown; after a request the control stays expired until the box is unticked
    // and ticked again.
    void RandomPick() {
        uint32_t key = 0;
        if (ObPickNext(&key) && MissionCliObserveFind(key)) {
            Select(key);
            Observe();
            return;
        }
        CtlSendMsgNone(Child(OB_SELECT_CHILD_AUTO), OB_AUTO_MSG_RESTART);
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        switch (n.childCode) {
            case OB_SELECT_CHILD_LIST:
                if (n.notifyId == OB_LIST_NOTIFY_TOGGLED)
                    ObPickSetExcluded(Keys(OB_KEYS_CLOSED));
                else if (n.notifyId == OB_LIST_NOTIFY_ACTIVATED)
                    CtlSendMsgNone(Child(OB_SELECT_CHILD_OBSERVE), CTL_BTN_MSG_CLICK);
                else if (n.notifyId == OB_LIST_NOTIFY_SELECTED)
                    Select(FrameWordOf(n.data));
                return;
            case OB_SELECT_CHILD_CLOSE:
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                    FrameClose(m_frameId);
                return;
            case OB_SELECT_CHILD_OBSERVE:
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                    Observe();
                return;
            case OB_SELECT_CHILD_AUTO:
                if (n.notifyId == OB_AUTO_NOTIFY_EXPIRED)
                    RandomPick();
                return;
            default: return;
        }
    }

    void OnTimer(void* data) override {
        if (static_cast<const FrameTimerMsg*>(data)->timerId != OB_SELECT_TIMER)
            return;
        MissionCliObserveListRequest();
        // Each tick arms the next one, provided the frame outlived the request.
        if (FrameIsValid(m_frameId))
            FrameSetTimer(m_frameId, OB_SELECT_TIMER, OB_SELECT_REFRESH_SECONDS);
    }

    // Each placement takes its share of the margins, so the order matters: text and auto-observe
    // from the top, then the buttons from the bottom, and the list gets what is left.
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        const float f = FrameGetFontHeight(m_frameId);
        FrameRect margins{0, 0, layout.width, layout.height};
        constexpr uint32_t ROW = FRAME_MARGINS_TOP | FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_CONSUME_HEIGHT;
        FramePlaceInMargins(Child(OB_SELECT_CHILD_TEXT), ROW, &margins, nullptr);
        FrameMarginsShrink(f, FRAME_MARGINS_TOP, &margins);
        FramePlaceInMargins(Child(OB_SELECT_CHILD_AUTO), ROW, &margins, nullptr);
        FrameMarginsShrink(f, FRAME_MARGINS_TOP, &margins);
        // The button row along the bottom: Close at the right edge, Observe to its left.
        FrameRect row = margins;
        FrameMarginsParams params{FrameMarginsParams::INPUT_MIN_WIDTH, BUTTON_MIN_WIDTH, 0, 0, 0, 0, 0};
        FramePlaceInMargins(Child(OB_SELECT_CHILD_CLOSE),
                            FRAME_MARGINS_BOTTOM | FRAME_MARGINS_RIGHT | FRAME_MARGINS_CONSUME_WIDTH, &row, &params);
        const float rowHeight = params.resultHeight;
        // Filled in afresh because the first placement wrote its results into params; rowHeight
        // has already saved the height of Close.
        params = FrameMarginsParams{FrameMarginsParams::INPUT_MIN_WIDTH, BUTTON_MIN_WIDTH, 0, 0, 0, 0, 0};
        FramePlaceInMargins(Child(OB_SELECT_CHILD_OBSERVE),
                            FRAME_MARGINS_BOTTOM | FRAME_MARGINS_RIGHT | FRAME_MARGINS_CONSUME_WIDTH, &row, &params);
        // The buttons were placed in a copy, so the body still has to give up the row. The taller
        // button counts: heights of 24 and 26 take away 26.
        FrameMarginsShrink(std::max(rowHeight, params.resultHeight), FRAME_MARGINS_BOTTOM, &margins);
        for (int32_t code : {OB_SELECT_CHILD_LIST, OB_SELECT_CHILD_EMPTY}) {
            // List and empty view get the same area, each from its own copy, since Refresh shows
            // just one of them at a time.
            FrameRect body = margins;
            FramePlaceInMargins(Child(code), FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_FULL_HEIGHT, &body, nullptr);
        }
    }
};

}  // namespace

uintptr_t ObAutoObserveProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        case OB_AUTO_MSG_RESTART: UiCtlInstanceGet<CObAutoObserve>(hdr)->Restart(); return 0;
        case FRAME_MSG_UPDATE:
            // An update without data carries no elapsed time and is dropped.
            if (data)
                UiCtlInstanceGet<CObAutoObserve>(hdr)->Update(static_cast<const FrameUpdateMsg*>(data)->smoothed);
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CObAutoObserve>(hdr, data, result);
}

// The two broadcasts end here; creation, notifications, timer and layout go on to the instance
// handler, which calls the overrides of CObGameSelect.
uintptr_t ObserveSelectProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        case UI_MSG_MISSION_OBSERVE_LIST: UiCtlInstanceGet<CObGameSelect>(hdr)->Refresh(); return 0;
        case OB_UI_MSG_OBSERVE_DONE: UiCtlInstanceGet<CObGameSelect>(hdr)->Done(); return 0;
        default: break;
    }
    return UiCtlInstanceProc<CObGameSelect>(hdr, data, result);
}
