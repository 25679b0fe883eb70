// The mission status panel: see GmMissionStatus.h.
#include "Ui/Game/GmMissionStatus.h"

#include <algorithm>
#include <cmath>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/ChCliRoster.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Msn/MsnApi.h"
#include "Mission/Party/PyCliApi.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Game/Score/ScoreBox.h"

namespace {

// Shows mission and party notices as up to three lines above a score box. The panel's procedure
// turns each broadcast into a call that removes a line or builds a new one in its slot, and hands
// the line a record of text, clock, flags and an extra value. From then on the line runs by
// itself: a timer refreshes its clock, and its buttons answer with broadcasts or a party request.
// After each change of lines the panel decides whether the score box shows and asks for a new
// layout. Panel and line each use one Arrange for both measuring and placing.
constexpr uint32_t LINE_STYLES = 0x300, BUTTON_STYLES = 0x40300;
// The answer is written through the result pointer; GmMissionStatusLineGetFlags is the sender.
constexpr uint32_t GM_MISSION_LINE_MSG_GET_FLAGS = 85;  // result: uintptr_t
constexpr uint32_t TIME_STYLES = 0x80300, TEXT_STYLES = 0x4300, TEXT_STYLE = 8, FONT_STYLE = 8;
constexpr uint32_t TEXT_ACCEPT = 1210, TEXT_CANCEL = 24, TEXT_TOURNAMENT = 63139, TEXT_LEADER_WAIT = 59834,
                   TEXT_NO_NAME = 3;
constexpr uint32_t TINT_COLOR = 0x40FF0000;
constexpr uint32_t MAP_KIND_NO_CANCEL = 4;
constexpr uint32_t TIMER_REFRESH = 0;
// The refresh interval is also the amount of time that each tick adds or takes away.
constexpr float REFRESH_SECONDS = 0.25f, PULSE_SECONDS = 0.5f;
constexpr uint32_t PULSE_FROM_SECONDS = 30;
constexpr float TEXT_WIDTH_MAX = 300, LINE_GAP = 4, BUTTON_WIDTH_MIN = 100;
constexpr float LINE_SPACING = 10, SIDE_GAP = 5;

// The look of a line without the tip frame: insets only.
uintptr_t PlainLookProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_GET_INSETS && result) {
        auto* insets = static_cast<float*>(result);
        insets[0] = 7, insets[1] = 9, insets[2] = 7, insets[3] = 9;
        return 0;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// ---- A status line ------------------------------------------------------------------------

class CGmMissionStatusLine : public CUiCtlInstance {
public:
    // Null until the first SetLook, which therefore adds a class even when the wanted look equals
    // the default m_tipLook.
    FrameProc m_look = nullptr;
    uint32_t m_lookIndex = 0;
    bool m_tipLook = false;
    // Handed back unchanged with the accept and tournament broadcasts, so the receiver can tell
    // which notice was answered.
    uint32_t m_extra = 0;
    uint32_t m_flags = 0;
    uint32_t m_timerType = TIMER_TYPE_NONE;
    // Keeps the fractions, because quarter-second steps would be lost in whole seconds.
    double m_timeSec = 0;

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    // The message itself is handled in GmMissionStatusLineProc, before the instance class sees it.
    void OnCreate(void*) override { FrameRegisterBroadcast(m_frameId, UI_MSG_TOURNAMENT_BUTTON_STATE); }

    // Exchanges the line's look class. The index returned on adding is kept because removal needs
    // it, and an unchanged look returns early so that classes do not pile up.
    void SetLook(bool tip) {
        if (m_look && tip == m_tipLook)
            return;
        if (m_look)
            FrameRemoveClass(m_frameId, m_lookIndex);
        m_look = tip ? UiCtlTipProc : PlainLookProc;
        m_tipLook = tip;
        m_lookIndex = FrameAddClass(m_frameId, m_look, 0);
    }

    // Applies a whole record, creating or destroying children so that only the parts it asks for
    // remain. The flags are stored first, because the look, the clock and the buttons all read
    // them.
    void Set(const GmMissionStatusLineRec& rec) {
        m_flags = rec.flags;
        m_extra = rec.extra;
        SetLook((m_flags & GM_MISSION_LINE_TIP) != 0);
        if (m_tipLook) {
            // The colour travels as the message's data word itself.
            const uintptr_t color = (m_flags & GM_MISSION_LINE_TINT) ? TINT_COLOR : 0;
            // Without the tint flag a 0 is sent, which replaces the colour of an earlier record.
            FrameSendMsg(m_frameId, UI_DLG_MSG_SET_COLOR, FrameWord(color), nullptr);
        }
        FrameInvalidateLayout(m_frameId);
        // Stops the previous record's ticks; if the new one has a clock, UpdateTime starts the
        // timer again.
        FrameKillTimer(m_frameId, TIMER_REFRESH);

        // An unknown kind of time above the last known one is treated as none, so the line simply
        // shows no clock.
        m_timerType = rec.timerType <= TIMER_TYPE_MISSION_CLOCK ? rec.timerType : TIMER_TYPE_NONE;
        // Only a countdown begins at the record's seconds. Counting up begins at 0, and the
        // mission clock is read in UpdateTime.
        m_timeSec = m_timerType == TIMER_TYPE_COUNT_DOWN ? rec.clockSeconds : 0;
        if (m_timerType != TIMER_TYPE_NONE) {
            if (!Child(GM_MISSION_LINE_CHILD_TIME)) {
                const FrameId time = FrameCreate(m_frameId, TIME_STYLES, GM_MISSION_LINE_CHILD_TIME, CtlTextProc,
                                                 nullptr, nullptr);
                FrameSetTextStyle(time, TEXT_STYLE);
                FrameSendMsg(time, CTL_TEXT_MSG_SET_FONT_STYLE, FrameWord(FONT_STYLE), nullptr);
            }
            // The forced call with no elapsed time writes the first text at once and starts the
            // timer.
            UpdateTime(true, 0);
        } else if (const FrameId time = Child(GM_MISSION_LINE_CHILD_TIME)) {
            FrameDestroy(time);
        }

        if (rec.codedText && rec.codedText[0]) {
            FrameId text = Child(GM_MISSION_LINE_CHILD_TEXT);
            if (!text) {
                text = FrameCreate(m_frameId, TEXT_STYLES, GM_MISSION_LINE_CHILD_TEXT, CtlTextProc, nullptr, nullptr);
                FrameSetTextStyle(text, TEXT_STYLE);
                FrameSendMsg(text, CTL_TEXT_MSG_SET_FONT_STYLE, FrameWord(FONT_STYLE), nullptr);
            }
            CtlTextSetCodedText(text, rec.codedText);
        } else if (const FrameId text = Child(GM_MISSION_LINE_CHILD_TEXT)) {
            FrameDestroy(text);
        }
        // Runs last because the forced UpdateTime above may have changed the pulse flag, which the
        // accept button reads.
        BuildButtons();
    }

    FrameId MakeButton(int32_t code, uint32_t textId) {
        return FrameCreate(m_frameId, BUTTON_STYLES, code, UiCtlBtnProc, const_cast<char16_t*>(TextEncodeId(textId)),
                           nullptr);
    }

    void BuildButtons() {
        // All three buttons are removed first and rebuilt from the flags, so calling this again
        // leaves neither duplicates nor buttons whose flag is gone.
        for (int32_t code : {GM_MISSION_LINE_CHILD_ACCEPT, GM_MISSION_LINE_CHILD_CANCEL,
                             GM_MISSION_LINE_CHILD_TOURNAMENT})
            if (const FrameId button = Child(code))
                FrameDestroy(button);
        if (m_flags & GM_MISSION_LINE_TOURNAMENT) {
            const FrameId button = MakeButton(GM_MISSION_LINE_CHILD_TOURNAMENT, TEXT_TOURNAMENT);
            // Listeners answer through this variable. If none writes to it, it stays 0 and the
            // button remains enabled.
            uintptr_t disabled = 0;
            FrameBroadcast(UI_MSG_TOURNAMENT_BUTTON_QUERY, nullptr, &disabled);
            if (disabled)
                FrameEnable(button, 0);
        }
        if (m_flags & GM_MISSION_LINE_ACCEPT) {
            const FrameId button = MakeButton(GM_MISSION_LINE_CHILD_ACCEPT, TEXT_ACCEPT);
            // The flash is set only when the button is created, which is why a change of the pulse
            // flag needs a rebuild. The constant has static storage, so its address stays valid
            // after the call.
            if (m_flags & GM_MISSION_LINE_PULSE)
                FrameSendMsg(button, CTL_BTN_MSG_SET_FLASH, const_cast<float*>(&PULSE_SECONDS), nullptr);
        }
        if (m_flags & GM_MISSION_LINE_CANCEL)
            MakeButton(GM_MISSION_LINE_CHILD_CANCEL, TEXT_CANCEL);
        FrameInvalidateLayout(m_frameId);
    }

    // Advances the clock by elapsed seconds and rewrites the text when the shown second changes,
    // or in any case when force is set.
    void UpdateTime(bool force, double elapsed) {
        const double before = m_timeSec;
        switch (m_timerType) {
            // Stops at 0, so a last step from 0.1 by 0.25 does not go negative and wrap in the
            // unsigned conversion below.
            case TIMER_TYPE_COUNT_DOWN: m_timeSec = std::max(0.0, m_timeSec - elapsed); break;
            case TIMER_TYPE_COUNT_UP: m_timeSec += elapsed; break;
            case TIMER_TYPE_MISSION_CLOCK: {
                uint32_t ms = 0;
                // The mission clock is read afresh and elapsed is ignored, so this kind does not
                // build up timer error. A reading of 61500 ms becomes 61.5 seconds.
                MissionCliClockGet(&ms);
                m_timeSec = ms / 1000.0;
                break;
            }
            default: break;
        }
        const uint32_t seconds = static_cast<uint32_t>(std::lround(m_timeSec));
        // Seconds are rounded to the nearest, halves upward, so four quarter-second ticks usually
        // lead to one change of text.
        if (force || seconds != static_cast<uint32_t>(std::lround(before))) {
            if (m_timerType == TIMER_TYPE_COUNT_DOWN && (m_flags & GM_MISSION_LINE_ACCEPT)) {
                // A countdown from 31 goes 30.75, 30.5, 30.25. The first two still round to 31 and
                // the third to 30, so the accept button starts to pulse on the third tick.
                const bool pulse = seconds <= PULSE_FROM_SECONDS;
                // Rebuilds the buttons only when the state flips, not on each new second.
                if (pulse != ((m_flags & GM_MISSION_LINE_PULSE) != 0)) {
                    m_flags = pulse ? (m_flags | GM_MISSION_LINE_PULSE) : (m_flags & ~GM_MISSION_LINE_PULSE);
                    BuildButtons();
                }
            }
            if (const FrameId time = Child(GM_MISSION_LINE_CHILD_TIME))
                CtlTextSetCodedText(time, ConstTimeFormatHms(seconds));
        }
        // Set again on every call, which keeps the ticks coming; a countdown that has reached 0
        // stays there and goes on ticking until Set kills the timer.
        FrameSetTimer(m_frameId, TIMER_REFRESH, REFRESH_SECONDS);
    }

    void OnTimer(void* data) override {
        // The interval itself is passed as the elapsed time; no time is measured between ticks.
        if (static_cast<const FrameTimerMsg*>(data)->timerId == TIMER_REFRESH)
            UpdateTime(false, REFRESH_SECONDS);
    }

    void OnChildNotify(void* data) override {
        const auto& notify = *static_cast<const FrameNotifyMsg*>(data);
        // Other notifications of the buttons, and those of the text children, are ignored.
        if (notify.notifyId != CTL_BTN_NOTIFY_CLICKED)
            return;
        switch (notify.childCode) {
            case GM_MISSION_LINE_CHILD_ACCEPT: FrameBroadcast(UI_MSG_STATUS_ACCEPT_PRESSED, FrameWord(m_extra), nullptr); break;
            case GM_MISSION_LINE_CHILD_CANCEL:
                // The button is disabled before the request goes out, so a second click does not
                // send another.
                FrameEnable(notify.frameId, 0);
                PartyCliStatusRequest();
                break;
            case GM_MISSION_LINE_CHILD_TOURNAMENT:
                FrameBroadcast(UI_MSG_TOURNAMENT_BUTTON_PRESSED, FrameWord(m_extra), nullptr);
                break;
            default: break;
        }
    }

    // A centred stack from the top: the text (at most 300 wide), the time, then the
    // tournament, accept and cancel buttons, each at least 100 wide, 4 apart.
    Coord2f Arrange(float width, float height, bool place) {
        // With place false nothing is moved and the height is not read, so measuring and layout
        // share the same sums and cannot disagree.
        float used = 0, widest = 0;
        struct Row {
            FrameId frame;
            Coord2f size;
        };
        // One row for each child code in the list below; a sixth code would need a larger array.
        Row rows[5];
        uint32_t count = 0;
        for (int32_t code : {GM_MISSION_LINE_CHILD_TEXT, GM_MISSION_LINE_CHILD_TIME, GM_MISSION_LINE_CHILD_TOURNAMENT,
                             GM_MISSION_LINE_CHILD_ACCEPT, GM_MISSION_LINE_CHILD_CANCEL}) {
            const FrameId child = Child(code);
            if (!child)
                continue;
            // This relies on the numbering of the child codes: the buttons must lie at or below
            // the tournament code, and the text and time above it.
            const bool button = code <= GM_MISSION_LINE_CHILD_TOURNAMENT;
            Coord2f size{};
            FrameMeasure(&size, child, Coord2f{code == GM_MISSION_LINE_CHILD_TEXT ? std::min(width, TEXT_WIDTH_MAX) : width, 0});
            if (code == GM_MISSION_LINE_CHILD_TEXT)
                size.x = std::min(size.x, TEXT_WIDTH_MAX);
            if (button)
                size.x = std::max(size.x, BUTTON_WIDTH_MIN);
            // The gap is counted from the second row on: heights of 40, 20 and 24 give 40 + 4 + 20
            // + 4 + 24 = 92.
            used += size.y + (count ? LINE_GAP : 0);
            widest = std::max(widest, size.x);
            rows[count++] = {child, size};
        }
        if (place) {
            // Coordinates grow upward, so the rows go down from the height: at a height of 100, a
            // text of 40 sits at y 60 and a time of 20 at 60 - 24 = 36.
            float y = height;
            for (uint32_t i = 0; i < count; ++i) {
                y -= rows[i].size.y + (i ? LINE_GAP : 0);
                FrameSetRect(rows[i].frame, Coord2f{(width - rows[i].size.x) / 2, y}, rows[i].size);
            }
        }
        return {widest, used};
    }

    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        Arrange(layout.width, layout.height, true);
    }

    void OnMeasure(void* data) override {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
        *measure.size = Arrange(measure.width, measure.height, false);
    }
};

// ---- The panel ----------------------------------------------------------------------------

class CGmMissionStatus : public CUiCtlInstance {
public:
    bool m_fadeIn = false;

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    void OnCreate(void*) override {
        m_fadeIn = false;
        // The score box exists from the start and is only shown or hidden, while the lines come
        // and go.
        FrameCreate(m_frameId, 0, GM_MISSION_STATUS_CHILD_SCORE, GmScoreBoxProc, nullptr, nullptr);
        // Each of these messages has its case in GmMissionStatusProc; one added here needs a case
        // there as well.
        for (uint32_t msg : {UI_MSG_MISSION_CLOCK, UI_MSG_MISSION_CLOCK_REMOVED, UI_MSG_PARTY_NOTICE,
                             UI_MSG_MISSION_TOURNAMENT_NOTICE, UI_MSG_PARTY_LEADER_MODE, UI_MSG_PARTY_MODE_VALUE})
            FrameRegisterBroadcast(m_frameId, msg);
    }

    // Has to follow each creation or removal of a line. A redirect or party-wait line hides the
    // score box; a clock line alone leaves it visible.
    void Changed() {
        const bool score = !Child(GM_MISSION_STATUS_CHILD_REDIRECT) && !Child(GM_MISSION_STATUS_CHILD_PARTY_WAIT);
        if (const FrameId box = Child(GM_MISSION_STATUS_CHILD_SCORE))
            FrameShow(box, score);
        FrameInvalidateLayout(m_frameId);
    }

    // Asking to remove a line that is not there does no harm, so callers need not check first.
    void RemoveLine(int32_t code) {
        if (const FrameId line = Child(code))
            FrameDestroy(line);
        Changed();
    }

    // Builds the line anew instead of updating the old one, so no timer, button or look survives
    // from the previous notice in that slot.
    void SetLine(int32_t code, const char16_t* text, uint32_t seconds, uint32_t timerType, uint32_t flags,
                 uint32_t extra) {
        if (const FrameId old = Child(code))
            FrameDestroy(old);
        // Outside records: a clock needs a kind of time, and a countdown a start above 0.
        if (seconds && timerType == TIMER_TYPE_NONE) {
            LogMsgAnsi(LOG_TYPE_ERROR, "GmMissionStatus: a line with %u seconds but no kind of time shows no time",
                       seconds);
            seconds = 0;
        }
        // Runs after the check above, so the record passed on has seconds only with a kind of
        // time, and a countdown only with seconds. For example, 30 seconds without a kind become
        // 0, and a countdown from 0 loses its kind.
        if (timerType == TIMER_TYPE_COUNT_DOWN && !seconds) {
            LogMsgAnsi(LOG_TYPE_ERROR, "GmMissionStatus: a countdown from 0 shows no time");
            timerType = TIMER_TYPE_NONE;
        }
        const FrameId line = FrameCreate(m_frameId, LINE_STYLES, code, GmMissionStatusLineProc, nullptr, nullptr);
        // The tip flag is added for every line of this panel, whatever the caller passed.
        GmMissionStatusLineRec rec{seconds, 0, flags | GM_MISSION_LINE_TIP, text, timerType, extra};
        FrameSendMsg(line, GM_MISSION_LINE_MSG_SET, &rec, nullptr);
        Changed();
    }

    // Tells members that the party is locked. It shares the redirect slot, so it replaces a
    // redirect notice, and unlocking removes whatever stands there. For the leader it changes
    // nothing.
    void ShowLeaderWait(bool locked) {
        if (PartyCliIsLeader())
            return;
        if (!locked) {
            RemoveLine(GM_MISSION_STATUS_CHILD_REDIRECT);
            return;
        }
        // Entry 0 of the player's own party is taken as the leader.
        const PartyCliPlayer* leader = PartyCliGetPlayer(PartyCliGetPlayerParty(), 0);
        // The party's players come from the server: a locked party without them shows no name.
        const char16_t* name = leader ? CharCliPlayerGetName(leader->playerId) : nullptr;
        if (!leader)
            LogMsgAnsi(LOG_TYPE_ERROR, "GmMissionStatus: a locked party without players");
        // A known name goes in as literal text. Without one, the same sentence takes a coded text
        // as its parameter, so the line still appears.
        const char16_t* text = name && name[0]
                                   ? TextEncode(TEXT_LEADER_WAIT, TEXT_PARAM_LIT1, name, TEXT_PARAM_END)
                                   : TextEncode(TEXT_LEADER_WAIT, TEXT_PARAM_CODED1, TextEncodeId(TEXT_NO_NAME),
                                                TEXT_PARAM_END);
        SetLine(GM_MISSION_STATUS_CHILD_REDIRECT, text, 0, TIMER_TYPE_NONE, 0, 0);
    }

    void OnClock(const UiMsgMissionClock& msg) {
        uint32_t flags = msg.flag0 ? GM_MISSION_LINE_TIP : 0;
        // Cancel is offered only to the leader of a party, in an outpost whose kind is not the
        // excluded one.
        if (MissionCliGetMap() == MISSION_MAP_OUTPOST && MissionCliGetMapKind() != MAP_KIND_NO_CANCEL &&
            PartyCliGetPlayerParty() && PartyCliIsLeader())
            flags |= GM_MISSION_LINE_CANCEL;
        // The seconds are 0 because the line reads the mission clock itself; flag1 leaves the
        // caption without a time.
        SetLine(GM_MISSION_STATUS_CHILD_CLOCK, msg.caption, 0, msg.flag1 ? TIMER_TYPE_NONE : TIMER_TYPE_MISSION_CLOCK,
                flags, 0);
    }

    void OnRedirect(const UiMsgPartyNotice& msg) {
        // A notice without text is the signal to take the line away.
        if (!msg.text || !msg.text[0]) {
            RemoveLine(GM_MISSION_STATUS_CHILD_REDIRECT);
            return;
        }
        // The kind of time follows from the number, so a notice without seconds becomes a plain
        // line and not a countdown from 0.
        SetLine(GM_MISSION_STATUS_CHILD_REDIRECT, msg.text, msg.number,
                msg.number ? TIMER_TYPE_COUNT_DOWN : TIMER_TYPE_NONE, msg.flag ? GM_MISSION_LINE_CANCEL : 0, 0);
    }

    void OnPartyWait(const UiMsgMissionTournamentNotice& msg) {
        if (!msg.text || !msg.text[0]) {
            RemoveLine(GM_MISSION_STATUS_CHILD_PARTY_WAIT);
            return;
        }
        // The bits combine freely: kind 3 gives tint, accept and cancel, while kind 5 gives tint,
        // accept and tournament without cancel.
        const uint32_t flags = ((msg.kind & 0x2) ? GM_MISSION_LINE_CANCEL : 0) |
                               ((msg.kind & 0x4) ? GM_MISSION_LINE_TOURNAMENT : 0) |
                               ((msg.kind & 0x1) ? (GM_MISSION_LINE_TINT | GM_MISSION_LINE_ACCEPT) : 0);
        // The index becomes the line's extra value and comes back with the accept or tournament
        // broadcast.
        SetLine(GM_MISSION_STATUS_CHILD_PARTY_WAIT, msg.text, msg.secondsLeft,
                msg.secondsLeft ? TIMER_TYPE_COUNT_DOWN : TIMER_TYPE_NONE, flags, msg.index);
    }

    // Only switching off matters. It clears the redirect slot, then puts the leader notice back if
    // leader mode is still on; for the leader the slot stays empty.
    void OnReadyState(bool on) {
        if (on)
            return;
        RemoveLine(GM_MISSION_STATUS_CHILD_REDIRECT);
        if (PartyCliIsLeaderModeOn())
            ShowLeaderWait(true);
    }

    // The lines with their sizes, in the order redirect, party wait, clock.
    struct Lines {
        // Only the first count entries are filled, with no holes for missing lines, so position 0
        // is the first line present and not necessarily the redirect.
        FrameId frame[3];
        Coord2f size[3];
        uint32_t count;
    };
    Lines Measure(float width) const {
        Lines lines{};
        const FrameId redirect = Child(GM_MISSION_STATUS_CHILD_REDIRECT), wait = Child(GM_MISSION_STATUS_CHILD_PARTY_WAIT),
                      clock = Child(GM_MISSION_STATUS_CHILD_CLOCK);
        // Three lines at once are unexpected but only logged; the arrays have room for them.
        if (redirect && wait && clock)
            LogMsgAnsi(LOG_TYPE_ERROR, "GmMissionStatus: !(redirectFrame && gameClock && partyWait)");
        for (FrameId line : {redirect, wait, clock}) {
            if (!line)
                continue;
            // The size is written at the current count and the count is raised only with the frame
            // below, which keeps both arrays in step.
            FrameMeasure(&lines.size[lines.count], line, Coord2f{width, 0});
            lines.frame[lines.count++] = line;
        }
        return lines;
    }

    // A hidden or missing score box gives a zero size, which Arrange then treats as not wide.
    Coord2f ScoreSize(float width) const {
        const FrameId box = Child(GM_MISSION_STATUS_CHILD_SCORE);
        Coord2f size{};
        if (box && FrameIsShown(box))
            FrameMeasure(&size, box, Coord2f{width, 0});
        return size;
    }

    // Wide score box: lines side by side at the top (a lone one centred; of two, the
    // redirect line left, the clock right, the party wait right of a redirect or else
    // left); otherwise stacked and centred, 10 apart. The score box centred below.
    Coord2f Arrange(float width, float height, bool place) {
        const Lines lines = Measure(width);
        const Coord2f score = ScoreSize(width);
        // A box of 400 by 60 puts the lines side by side. A hidden one compares 0 with 0, so the
        // lines are stacked.
        const bool wide = score.x > score.y;
        float linesHeight = 0, linesWidth = 0;
        if (wide) {
            for (uint32_t i = 0; i < lines.count; ++i) {
                linesHeight = std::max(linesHeight, lines.size[i].y);
                // Each line keeps 5 from the centre, so a pair is 10 apart: widths of 120 and 100
                // make 230.
                linesWidth += lines.size[i].x + (i ? 2 * SIDE_GAP : 0);
            }
            if (place) {
                const float centre = width / 2;
                for (uint32_t i = 0; i < lines.count; ++i) {
                    const Coord2f s = lines.size[i];
                    float x = centre - s.x / 2;
                    if (lines.count == 2)
                        x = i == 0 ? centre - SIDE_GAP - s.x : centre + SIDE_GAP;
                    FrameSetRect(lines.frame[i], Coord2f{x, height - s.y}, s);
                }
            }
        } else {
            float y = height;
            for (uint32_t i = 0; i < lines.count; ++i) {
                const Coord2f s = lines.size[i];
                y -= s.y + (i ? LINE_SPACING : 0);
                linesHeight += s.y + (i ? LINE_SPACING : 0);
                linesWidth = std::max(linesWidth, s.x);
                if (place)
                    FrameSetRect(lines.frame[i], Coord2f{(width - s.x) / 2, y}, s);
            }
        }
        const FrameId box = Child(GM_MISSION_STATUS_CHILD_SCORE);
        float total = linesHeight;
        if (box && FrameIsShown(box)) {
            // Stacked lines of 40 and 30 take 80 with their gap, and a box of 50 brings the total
            // to 80 + 10 + 50 = 140. In a height of 300 its lower edge is then at 160.
            total += score.y + (lines.count ? LINE_SPACING : 0);
            if (place)
                FrameSetRect(box, Coord2f{(width - score.x) / 2, height - total}, score);
        }
        return {std::max(linesWidth, score.x), total};
    }

    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        Arrange(layout.width, layout.height, true);
    }

    void OnMeasure(void* data) override {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
        const Coord2f size = Arrange(measure.width, measure.height, false);
        *measure.size = size;
    }
};

}  // namespace

// Handles the panel's own messages and passes creation, layout and the rest to the instance class.
// A notice without data is ignored, as its contents could not be read.
uintptr_t GmMissionStatusProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case UI_MSG_MISSION_CLOCK:
            if (data)
                UiCtlInstanceGet<CGmMissionStatus>(hdr)->OnClock(*static_cast<const UiMsgMissionClock*>(data));
            return 0;
        case UI_MSG_MISSION_CLOCK_REMOVED:
            UiCtlInstanceGet<CGmMissionStatus>(hdr)->RemoveLine(GM_MISSION_STATUS_CHILD_CLOCK);
            return 0;
        case UI_MSG_PARTY_NOTICE:
            if (data)
                UiCtlInstanceGet<CGmMissionStatus>(hdr)->OnRedirect(*static_cast<const UiMsgPartyNotice*>(data));
            return 0;
        case UI_MSG_MISSION_TOURNAMENT_NOTICE:
            if (data)
                UiCtlInstanceGet<CGmMissionStatus>(hdr)->OnPartyWait(
                    *static_cast<const UiMsgMissionTournamentNotice*>(data));
            return 0;
        case UI_MSG_PARTY_LEADER_MODE:
            if (data)
                UiCtlInstanceGet<CGmMissionStatus>(hdr)->ShowLeaderWait(static_cast<const UiMsgPartyOn*>(data)->on);
            return 0;
        case UI_MSG_PARTY_MODE_VALUE:
            if (data)
                UiCtlInstanceGet<CGmMissionStatus>(hdr)->OnReadyState(static_cast<const UiMsgPartyOn*>(data)->on);
            return 0;
        case GM_MISSION_STATUS_MSG_LOCKED:
            // Here the data word itself is the flag, unlike the leader-mode broadcast above, whose
            // data points to a record.
            UiCtlInstanceGet<CGmMissionStatus>(hdr)->ShowLeaderWait(data != nullptr);
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CGmMissionStatus>(hdr, data, result);
}

uintptr_t GmMissionStatusLineProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case GM_MISSION_LINE_MSG_SET:
            if (data)
                UiCtlInstanceGet<CGmMissionStatusLine>(hdr)->Set(*static_cast<const GmMissionStatusLineRec*>(data));
            return 0;
        case GM_MISSION_LINE_MSG_GET_FLAGS:
            // A caller that passes no result pointer gets no answer, and nothing is written.
            if (result)
                *static_cast<uintptr_t*>(result) = UiCtlInstanceGet<CGmMissionStatusLine>(hdr)->m_flags;
            return 0;
        case UI_MSG_TOURNAMENT_BUTTON_STATE:
            // Null data enables the button and other data disables it. This keeps an existing
            // button current, while BuildButtons asks for the state when it makes a new one.
            if (const FrameId button = FrameGetChild(hdr->frameId, GM_MISSION_LINE_CHILD_TOURNAMENT))
                FrameEnable(button, data == nullptr);
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CGmMissionStatusLine>(hdr, data, result);
}

// Gives 0 for a missing frame or one of another class. The class is checked first because the
// message number has this meaning only for status lines.
uint32_t GmMissionStatusLineGetFlags(FrameId line) {
    uintptr_t flags = 0;
    if (line && FrameHasClass(line, GmMissionStatusLineProc))
        FrameSendMsg(line, GM_MISSION_LINE_MSG_GET_FLAGS, nullptr, &flags);
    return static_cast<uint32_t>(flags);
}
