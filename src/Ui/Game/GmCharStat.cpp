// The character statistic: see GmCharStat.h.
#include "Ui/Game/GmCharStat.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/ChCliContext.h"
#include "Char/Cli/ChCliStat.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/UiCtlStat.h"
#include "Ui/Services/UiTip.h"

namespace {

constexpr uint32_t STAT_STYLES = 0x280;
// Only statistics 9 and 13 have a label and a tip here; 14 is read just to work out the tip of 13.
constexpr uint32_t STAT_LEVEL = 9, STAT_SECOND = 13, STAT_SECOND_TERM = 14;
constexpr uint32_t TEXT_LEVEL = 768, TEXT_LEVEL_TIP = 769, TEXT_SECOND = 772, TEXT_SECOND_TIP = 773;

struct CharStatRecord {
    FrameId frameId;
    uint32_t stat;
};

// live has to stay the first member: MakeTip is handed a pointer to it and casts that back to the
// whole TipParam to reach stat.
struct TipParam {
    UiTipLiveParam live;
    uint32_t stat;
};

// Tip content that holds only the statistic's code and builds its text from the current values
// each time it is asked.
class StatTip : public UiTipContent {
public:
    explicit StatTip(uint32_t stat) : m_stat(stat) {}
    const char16_t* GetCodedText() override { return GmCharStatTipText(m_stat); }
    bool HandleMessage(const FrameMsgHdr* hdr, void* data, void*) override {
        const auto changed = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
        // True only when the change affects this tip's text. The tip of 13 is computed from 13 and
        // 14, so either counts; the level tip is a fixed text and ignores changes.
        return hdr->msgId == UI_MSG_STAT_CHANGED && m_stat == STAT_SECOND &&
               (changed == STAT_SECOND || changed == STAT_SECOND_TERM);
    }
    const uint32_t* GetMessageIds(uint32_t* count) override {
        // Static because the caller receives a pointer that is used after this method returns.
        static const uint32_t ids[] = {UI_MSG_STAT_CHANGED};
        *count = 1;
        return ids;
    }

private:
    uint32_t m_stat;
};

UiTipContent* MakeTip(const UiTipLiveParam* param) {
    return new StatTip(reinterpret_cast<const TipParam*>(param)->stat);
}

// The number travels in the pointer itself. Going through int32_t keeps its sign in a wider
// pointer, so 0xffffffff arrives as -1.
void SetValue(FrameId stat, uint32_t value) {
    FrameSendMsg(stat, UI_STAT_MSG_SET_NUMBER, reinterpret_cast<void*>(static_cast<intptr_t>(static_cast<int32_t>(value))),
                 nullptr);
}

}  // namespace

uint32_t GmCharStatLabel(uint32_t stat) {
    if (stat == STAT_LEVEL)
        return TEXT_LEVEL;
    if (stat == STAT_SECOND)
        return TEXT_SECOND;
    // A statistic without a name is logged and gets the fallback label, so the control is still
    // created.
    LogMsgAnsi(LOG_TYPE_ERROR, "GmCharStat has no name for stat %u.", stat);
    return GM_CHAR_STAT_LABEL_NONE;
}

const char16_t* GmCharStatTipText(uint32_t stat) {
    if (stat == STAT_LEVEL)
        return TextEncodeId(TEXT_LEVEL_TIP);
    if (stat == STAT_SECOND) {
        const uint32_t term = CharCliGetStat(STAT_SECOND_TERM);
        // The first number is the difference and the second the full term: with 14 at 1000 and 13
        // at 400 the tip receives 600 and 1000.
        return TextEncode(TEXT_SECOND_TIP, TEXT_PARAM_NUM1, term - CharCliGetStat(STAT_SECOND), TEXT_PARAM_NUM2, term,
                          TEXT_PARAM_END);
    }
    return TextEncodeId(GM_CHAR_STAT_LABEL_NONE);
}

uintptr_t GmCharStatProc(const FrameMsgHdr* hdr, void* data, void* result) {
    auto* record = hdr->param ? static_cast<CharStatRecord*>(*hdr->param) : nullptr;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!record, "!obj");
            // The create parameter is the statistic's code itself, not a pointer to it.
            const auto stat = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(*static_cast<void* const*>(data)));
            ASSERTMSG(stat < CHAR_STATS, "m_charStat < CHAR_STATS");
            *hdr->param = new CharStatRecord{hdr->frameId, stat};
            const FrameId line = FrameCreate(hdr->frameId, STAT_STYLES, 0, UiCtlStatProc, nullptr, nullptr);
            FrameSendMsg(line, UI_STAT_MSG_SET_NAME, const_cast<char16_t*>(TextEncodeId(GmCharStatLabel(stat))),
                         nullptr);
            TipParam tip{{MakeTip}, stat};
            // Passing the size of the whole TipParam includes stat along with the live part.
            FrameSetTip(line, 0, UiTipLiveProc, &tip, sizeof tip);
            // The first value is fetched directly, because the broadcast registered next only
            // tells of later changes.
            SetValue(line, CharCliGetStat(stat));
            FrameRegisterBroadcast(hdr->frameId, UI_MSG_STAT_CHANGED);
            break;
        }
        case FRAME_MSG_MEASURE: {
            const auto& msg = *static_cast<const FrameMeasureMsg*>(data);
            // The frame has no size of its own: measuring and layout are handed on to child 0, the
            // line created above.
            FrameMeasure(msg.size, FrameGetChild(hdr->frameId, 0), Coord2f{msg.width, msg.height});
            return 0;
        }
        case FRAME_MSG_LAYOUT: {
            const auto& msg = *static_cast<const FrameLayoutMsg*>(data);
            FrameSetRect(FrameGetChild(hdr->frameId, 0), Coord2f{0, 0}, Coord2f{msg.width, msg.height});
            return 0;
        }
        case UI_MSG_STAT_CHANGED:
            // The broadcast carries the code of the changed statistic, not its value, so other
            // codes are skipped and the new value is read again.
            if (record && static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)) == record->stat)
                SetValue(FrameGetChild(hdr->frameId, 0), CharCliGetStat(record->stat));
            return 0;
        case FRAME_MSG_DESTROY:
            delete record;
            *hdr->param = nullptr;
            break;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
