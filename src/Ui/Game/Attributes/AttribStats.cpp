// The attributes window's experience panel: see AttribFrame.h.
#include "Ui/Game/Attributes/AttribFrame.h"

#include <algorithm>

#include "Base/Os/Assert.h"
#include "Char/Cli/ChCliStat.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/UiCtlProgress.h"
#include "Ui/Game/GmCharStat.h"
#include "Ui/Services/UiTip.h"

namespace {

constexpr uint32_t CHILD_STYLES = 0x300;
constexpr uint32_t BAR_MOUSE = 0x11, BAR_SKIN = 4;
constexpr uint32_t STAT_LEVEL = 9, STAT_SECOND = 13;
constexpr uint32_t LEVEL_TIP_LAST_LOW = 19;

class ExperienceTip : public UiTipContent {
public:
    // Reads the stat again on each call, so the text follows the experience held at that moment.
    const char16_t* GetCodedText() override { return AttribStatsTipText(CharCliGetStat(CHAR_STAT_EXPERIENCE)); }
    // This broadcast carries the stat's id in the data pointer itself, not behind it, so the
    // pointer is compared as a number and must not be dereferenced.
    bool HandleMessage(const FrameMsgHdr* hdr, void* data, void*) override {
        return hdr->msgId == UI_MSG_STAT_CHANGED && reinterpret_cast<uintptr_t>(data) == CHAR_STAT_EXPERIENCE;
    }
    const uint32_t* GetMessageIds(uint32_t* count) override {
        static const uint32_t ids[] = {UI_MSG_STAT_CHANGED};
        *count = 1;
        return ids;
    }
};

const UiTipLiveParam kTip = {[](const UiTipLiveParam*) -> UiTipContent* { return new ExperienceTip; }};

// Shows the experience gained within the current level, not the total: with 3000 points in a level
// running from 2000 to 4600 the bar gets a maximum of 2600 and a value of 1000. The text over the
// bar still gets the full 3000.
void FillBar(FrameId bar) {
    const uint32_t experience = CharCliGetStat(CHAR_STAT_EXPERIENCE);
    uint32_t start = 0, end = 0;
    CharCliGetLevelRange(experience, &start, &end);
    // The last level has no end, only a marker value that must not enter the subtraction; the bar
    // is then drawn full as 1 of 1.
    const bool last = end == CHAR_LEVEL_END_NONE;
    FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_MAXIMUM, FrameWord(last ? 1 : end - start), nullptr);
    FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_CURRENT, FrameWord(last ? 1 : experience - start), nullptr);
    FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_CODED_TEXT,
                 const_cast<char16_t*>(TextEncode(ATTRIB_TEXT_EXPERIENCE, TEXT_PARAM_NUM1, experience, TEXT_PARAM_END)),
                 nullptr);
}

}  // namespace

// The number in the text is what is missing to the level's end: 3000 points in a level ending at
// 4600 give 1600. The wording depends on the character's level stat, with one text up to level 19
// and another from 20 on.
const char16_t* AttribStatsTipText(uint32_t experience) {
    uint32_t start = 0, end = 0;
    CharCliGetLevelRange(experience, &start, &end);
    const uint32_t text = CharCliGetStat(STAT_LEVEL) <= LEVEL_TIP_LAST_LOW ? ATTRIB_TEXT_TIP_LEVEL : ATTRIB_TEXT_TIP_TOP;
    return TextEncode(text, TEXT_PARAM_NUM1, end - experience, TEXT_PARAM_END);
}

uintptr_t AttribStatsProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // The panel keeps no object of its own: the word holds just its frame id, so
            // destroying the panel only has to clear it.
            ASSERTMSG(!*hdr->param, "!*hdr.param");
            *hdr->param = FrameWord(self);
            FrameCreate(self, CHILD_STYLES, ATTRIB_STATS_CHILD_LEVEL, GmCharStatProc, FrameWord(STAT_LEVEL), nullptr);
            FrameCreate(self, CHILD_STYLES, ATTRIB_STATS_CHILD_SECOND, GmCharStatProc, FrameWord(STAT_SECOND), nullptr);
            const FrameId bar =
                FrameCreate(self, CHILD_STYLES, ATTRIB_STATS_CHILD_BAR, UiCtlProgressStatProc, nullptr, nullptr);
            FrameSetMouseFlags(bar, BAR_MOUSE, 0);
            FrameSendMsg(bar, UI_CTL_PROGRESS_STAT_MSG_SET_SKIN, FrameWord(BAR_SKIN), nullptr);
            // kTip has static storage, so its address stays valid for as long as the bar can ask
            // for its tip.
            FrameSetTip(bar, 0, UiTipLiveProc, const_cast<UiTipLiveParam*>(&kTip), 0);
            FrameSetTipPlacement(bar, 8, 1, Coord2f{0, 0});
            FillBar(bar);
            FrameRegisterBroadcast(self, UI_MSG_STAT_CHANGED);
            break;
        }
        case FRAME_MSG_DESTROY: *hdr->param = nullptr; break;
        // Other stats change nothing here; the two number children are not touched by this panel.
        case UI_MSG_STAT_CHANGED:
            if (reinterpret_cast<uintptr_t>(data) == CHAR_STAT_EXPERIENCE)
                FillBar(FrameGetChild(self, ATTRIB_STATS_CHILD_BAR));
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto& msg = *static_cast<const FrameLayoutMsg*>(data);
            FrameRect margins{0, 0, msg.width, msg.height};
            // The bar goes first and uses up its height at the bottom, so the two numbers then
            // stand on top of it, one at each side.
            FramePlaceInMargins(FrameGetChild(self, ATTRIB_STATS_CHILD_BAR),
                                FRAME_MARGINS_CONSUME_HEIGHT | FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_BOTTOM,
                                &margins, nullptr);
            FramePlaceInMargins(FrameGetChild(self, ATTRIB_STATS_CHILD_LEVEL),
                                FRAME_MARGINS_CONSUME_WIDTH | FRAME_MARGINS_LEFT | FRAME_MARGINS_BOTTOM, &margins,
                                nullptr);
            FramePlaceInMargins(FrameGetChild(self, ATTRIB_STATS_CHILD_SECOND),
                                FRAME_MARGINS_CONSUME_WIDTH | FRAME_MARGINS_RIGHT | FRAME_MARGINS_BOTTOM, &margins,
                                nullptr);
            return 0;
        }
        // Mirrors the layout: the numbers share one line above the bar, so only the taller one
        // counts. A bar 20 high with numbers of 14 and 16 needs 36. The width asked for is the
        // bar's alone.
        case FRAME_MSG_MEASURE: {
            const auto& msg = *static_cast<const FrameMeasureMsg*>(data);
            Coord2f bar{}, level{}, second{};
            FrameMeasure(&bar, FrameGetChild(self, ATTRIB_STATS_CHILD_BAR), Coord2f{msg.width, msg.height});
            FrameMeasure(&level, FrameGetChild(self, ATTRIB_STATS_CHILD_LEVEL), Coord2f{msg.width, msg.height});
            FrameMeasure(&second, FrameGetChild(self, ATTRIB_STATS_CHILD_SECOND), Coord2f{msg.width, msg.height});
            *msg.size = Coord2f{bar.x, bar.y + std::max(level.y, second.y)};
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
