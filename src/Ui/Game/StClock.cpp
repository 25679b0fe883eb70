/*
 * Shows a clock in one text child and drives it with a single timer. Creation builds the child and
 * starts the timer; each timer message runs Tick, which restarts the timer, picks the time by the
 * clock preference and updates or hides the text. A preference change only brings the next tick
 * forward, so the text is written in one place.
 */
#include "Ui/Game/StClock.h"

#include "Base/Os/OsTime.h"
#include "Base/Rtl/Time.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrText.h"
#include "Mission/Cli/MsCliApi.h"
#include "Pref/PrApi.h"
#include "Pref/PrIds.h"

namespace {

constexpr uint32_t TEXT_STYLES = 0xA4000, TEXT_STYLE = 11, FONT_STYLE = 24;

void Tick(FrameId self) {
    // Restarted before the mode is looked at, so ticking goes on while the clock is hidden.
    FrameSetTimer(self, ST_CLOCK_TIMER, 1);
    uint32_t flags = OsTimeGetLocaleTimeFormat();
    uint64_t time = 0;
    bool shown = true;
    switch (PrefGetValue(PREF_VALUE_CLOCK_MODE)) {
        case ST_CLOCK_MODE_LOCAL: time = TimeGetFileTime(); break;
        case ST_CLOCK_MODE_SERVER:
            time = MissionCliGetServerTime();
            // Only the server's time is marked as universal; the local mode keeps the plain locale
            // flags.
            flags |= CONST_TIME_UTC;
            break;
        // The time stays 0 here but is never formatted, because the text is hidden.
        default: shown = false; break;
    }
    const FrameId text = FrameGetChild(self, ST_CLOCK_CHILD_TEXT);
    FrameShow(text, shown);
    if (shown)
        CtlTextSetCodedText(text, ConstTimeFormatClock(time, flags));
}

}  // namespace

uintptr_t StClockProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case UI_MSG_PREF_VALUE_CHANGED:
            // Other preferences are ignored. The delay of 0 reuses the clock's timer, and the Tick
            // it causes goes back to a delay of 1.
            if (static_cast<const UiMsgPrefChanged*>(data)->pref == PREF_VALUE_CLOCK_MODE)
                FrameSetTimer(self, ST_CLOCK_TIMER, 0);
            return 0;
        case FRAME_MSG_CREATE: {
            const FrameId text = FrameCreate(self, TEXT_STYLES, ST_CLOCK_CHILD_TEXT, CtlTextProc, nullptr, nullptr);
            FrameSetTextStyle(text, TEXT_STYLE);
            FrameSendMsg(text, CTL_TEXT_MSG_SET_FONT_STYLE, reinterpret_cast<void*>(uintptr_t{FONT_STYLE}), nullptr);
            FrameSetMouseFlags(self, 0, 0xFFFFFFFF);
            FrameRegisterBroadcast(self, UI_MSG_PREF_VALUE_CHANGED);
            // The child is created without a string, so the first time appears with the first
            // tick.
            FrameSetTimer(self, ST_CLOCK_TIMER, 1);
            break;
        }
        case FRAME_MSG_TIMER:
            if (static_cast<const FrameTimerMsg*>(data)->timerId == ST_CLOCK_TIMER)
                Tick(self);
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto& l = *static_cast<const FrameLayoutMsg*>(data);
            FrameRect margins{0, 0, l.width, l.height};
            FramePlaceInMargins(FrameGetChild(self, ST_CLOCK_CHILD_TEXT), 0x62, &margins, nullptr);
            return 0;
        }
        // The base runs first, then its size is replaced by the full width and height offered.
        case FRAME_MSG_MEASURE: {
            const uintptr_t base = FrameCallBaseProc(hdr, data, result);
            const auto& m = *static_cast<const FrameMeasureMsg*>(data);
            *m.size = Coord2f{m.width, m.height};
            return base;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
