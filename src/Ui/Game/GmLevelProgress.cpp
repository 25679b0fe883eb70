// The level progress bar: see GmLevelProgress.h.
#include "Ui/Game/GmLevelProgress.h"

#include "AgentView/AvApi.h"
#include "AgentView/AvSelect.h"
#include "Base/Os/Assert.h"
#include "Char/Cli/ChCliAttrib.h"
#include "Char/Cli/ChCliRequest.h"
#include "Char/Cli/ChCliRoster.h"
#include "Char/Cli/ChCliStat.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Pref/PrApi.h"
#include "Pref/PrIds.h"
#include "Ui/Controls/UiCtlProgress.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/GmChat.h"
#include "Ui/UiOps.h"

#include <algorithm>

namespace {

// Keeps a progress bar child in step with the player's experience and level, and a reminder child
// in step with a preference flag. The create message makes the state, the bar and perhaps the
// reminder, fills the bar and registers for three broadcasts that drive the later changes. Stat
// changes go through Fill; reaching a new level sets the flag, while spending the last point or
// closing the reminder clears it, and the flag's own broadcast adds or removes the child. The
// position message works out on which side the reminder belongs and stores that in LevelProgress,
// and the layout message reads it back.
constexpr uint32_t BAR_STYLES = 0x10080, TIP_STYLES = 0x40120;
constexpr uint32_t BAR_MOUSE = 0x11;
constexpr uint32_t BAR_SKIN = 4;
constexpr uint32_t TEXT_LEVEL = 821, TEXT_TIP = 822;
constexpr uint32_t CALL_OWN = 2;
constexpr uint32_t NOTIFY_TIP_CLOSED = 7;

// Allocated on create, kept in the frame's word and deleted on destroy. The flags hold the last
// placement worked out by the position message, so it can tell when a new layout is needed.
struct LevelProgress {
    FrameId frameId;
    bool vertical, lower, right;
};

LevelProgress* Get(const FrameMsgHdr* hdr) {
    ASSERTMSG(hdr->param && *hdr->param, "obj");
    return static_cast<LevelProgress*>(*hdr->param);
}

void CreateTip(FrameId self) {
    // Makes the call harmless when the reminder is already open.
    if (!FrameGetChild(self, LEVEL_PROGRESS_CHILD_TIP))
        FrameCreate(self, TIP_STYLES, LEVEL_PROGRESS_CHILD_TIP, UiCtlCheckFrameProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_TIP)), nullptr);
}

// Reads the stats afresh at each call, so callers pass no values. withText is false for a plain
// experience change, because the text shows the level alone.
void Fill(FrameId self, bool withText) {
    const FrameId bar = FrameGetChild(self, LEVEL_PROGRESS_CHILD_BAR);
    const uint32_t experience = CharCliGetStat(CHAR_STAT_EXPERIENCE);
    uint32_t start = 0, term = 0, value = 0, maximum = 0;
    CharCliGetExperienceBand(experience, &start, &term);
    GmLevelProgressFill(experience, start, term, &value, &maximum);
    FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_MAXIMUM, FrameWord(maximum), nullptr);
    FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_CURRENT, FrameWord(value), nullptr);
    if (withText)
        FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_CODED_TEXT,
                     const_cast<char16_t*>(
                         TextEncode(TEXT_LEVEL, TEXT_PARAM_NUM1, CharCliGetStat(CHAR_STAT_LEVEL), TEXT_PARAM_END)),
                     nullptr);
}

}  // namespace

void GmLevelProgressFill(uint32_t experience, uint32_t start, uint32_t term, uint32_t* value, uint32_t* maximum) {
    // Both ends belong to the band. With start 2000 and term 4600, experience 2650 gives 650 of
    // 2600 and 4600 gives a full 2600 of 2600. The test also keeps the unsigned subtractions from
    // wrapping: 1900 would otherwise give a huge value, but yields 1 of 1.
    if (start <= experience && experience <= term) {
        *maximum = term - start;
        *value = experience - start;
    } else {
        *maximum = 1;
        *value = 1;
    }
}

Coord2f GmLevelProgressMeasure(float width, float height) {
    // An area of 600 x 100 gives a bar 48 high, and 600 x 20 gives 20. The minimum is applied
    // last, so 600 x 2 still gives 4, more than the area has. A square counts as horizontal here
    // and in the position message.
    if (width >= height)
        return Coord2f{width, std::max(4.0f, std::min(height, 0.08f * width))};
    return Coord2f{std::max(4.0f, std::min(width, 0.08f * height)), height};
}

GmLevelProgressTipPlace GmLevelProgressPlaceTip(Coord2f bar, Coord2f tip, bool vertical, bool lower, bool right) {
    GmLevelProgressTipPlace place{};
    if (vertical) {
        // Centres the reminder across a narrow bar: with a bar 24 wide and a reminder of 100, x is
        // 12 - 50 = -38.
        place.x = bar.x / 2 - tip.x / 2;
        place.width = tip.x;
    } else {
        // The reminder is at least as long as the bar. If it is longer, it sticks out toward the
        // middle of the screen: a bar of 80 at the right with a reminder of 100 gives x = -20, so
        // their right edges line up.
        place.width = std::max(tip.x, bar.x);
        place.x = right ? bar.x - place.width : 0;
    }
    // Leaves a gap of 1 on either side. For a bar 48 high and a reminder 40 high, y is 49 or -41,
    // both outside the bar's own rectangle.
    place.y = lower ? bar.y + 1 : -1 - tip.y;
    return place;
}

uintptr_t GmLevelProgressProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!*hdr->param, "!obj");
            *hdr->param = new LevelProgress{self, false, false, false};
            FrameSetMouseFlags(self, 0, 0xffffffff);
            const FrameId bar =
                FrameCreate(self, BAR_STYLES, LEVEL_PROGRESS_CHILD_BAR, UiCtlProgressStatProc, nullptr, nullptr);
            // Presses on the bar come back to this frame as child notifications, which is where
            // the click is handled.
            FrameSetMouseFlags(bar, BAR_MOUSE, 0);
            FrameSendMsg(bar, UI_CTL_PROGRESS_STAT_MSG_SET_SKIN, FrameWord(BAR_SKIN), nullptr);
            if (UiGetOps()->prefFlag(PREF_FLAG_ATTRIBUTE_POINTS_TIP))
                CreateTip(self);
            // The broadcasts report later changes, so the first values and the level text must be
            // filled in here.
            Fill(self, true);
            FrameRegisterBroadcast(self, UI_MSG_ATTRIB_POINTS);
            FrameRegisterBroadcast(self, UI_MSG_STAT_CHANGED);
            FrameRegisterBroadcast(self, UI_MSG_PREF_FLAG_CHANGED);
            break;
        }
        case FRAME_MSG_DESTROY:
            delete Get(hdr);
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& n = *static_cast<const FrameNotifyMsg*>(data);
            // Reacts to button 0 alone. The null test on n.data has to precede the cast that reads
            // it.
            if (n.childCode == LEVEL_PROGRESS_CHILD_BAR && n.notifyId == FRAME_NOTIFY_MOUSE_DOWN && n.data &&
                static_cast<const FrameMouseMsg*>(n.data)->button == 0) {
                const uint32_t own = CharCliAgentGetControlled();
                // Without a controlled character, or with one the agent view does not accept, the
                // click does nothing.
                if (own && AvValidate(own)) {
                    AvSelectSetTarget(own);
                    if (GmChatIsModifierHeld())
                        CharCliTargetCall(CALL_OWN, own);
                }
            } else if (n.childCode == LEVEL_PROGRESS_CHILD_TIP && n.notifyId == NOTIFY_TIP_CLOSED) {
                FrameNotifyParent(self, NOTIFY_TIP_CLOSED, nullptr, nullptr);
                UiGetOps()->prefSetFlag(PREF_FLAG_ATTRIBUTE_POINTS_TIP, 0);
            }
            break;
        }
        case FRAME_MSG_POSITION: {
            const auto& p = *static_cast<const FramePositionMsg*>(data);
            LevelProgress* l = Get(hdr);
            const bool vertical = p.height > p.width;
            // Compares centres: in a parent 800 high, a bar at y 10 with height 48 has its centre
            // at 34, below 400, so lower is true. A bar exactly in the middle is neither lower nor
            // right.
            const bool lower = p.y + p.height / 2 < p.parentHeight / 2;
            const bool right = p.x + p.width / 2 > p.parentWidth / 2;
            // Asks for a new layout when a flag has changed, so moving the bar within the same
            // quarter costs nothing.
            if (vertical != l->vertical || lower != l->lower || right != l->right) {
                l->vertical = vertical;
                l->lower = lower;
                l->right = right;
                FrameInvalidateLayout(self);
            }
            break;
        }
        case FRAME_MSG_LAYOUT: {
            const auto& lay = *static_cast<const FrameLayoutMsg*>(data);
            const LevelProgress* l = Get(hdr);
            FrameSetRect(FrameGetChild(self, LEVEL_PROGRESS_CHILD_BAR), Coord2f{0, 0}, Coord2f{lay.width, lay.height});
            if (const FrameId tip = FrameGetChild(self, LEVEL_PROGRESS_CHILD_TIP)) {
                Coord2f size{};
                // The reminder keeps its preferred height; its width comes from the placement and
                // may be stretched to the bar's.
                FrameGetPreferredSize(&size, tip);
                const GmLevelProgressTipPlace place = GmLevelProgressPlaceTip(Coord2f{lay.width, lay.height}, size,
                                                                              l->vertical, l->lower, l->right);
                FrameSetRect(tip, Coord2f{place.x, place.y}, Coord2f{place.width, size.y});
            }
            break;
        }
        case FRAME_MSG_MEASURE: {
            const auto& m = *static_cast<const FrameMeasureMsg*>(data);
            *m.size = GmLevelProgressMeasure(m.width, m.height);
            return 0;
        }
        case UI_MSG_ATTRIB_POINTS:
            if (static_cast<const CharUiAttribPoints*>(data)->points == 0)
                UiGetOps()->prefSetFlag(PREF_FLAG_ATTRIBUTE_POINTS_TIP, 0);
            break;
        case UI_MSG_STAT_CHANGED: {
            // The stat's id travels in the data pointer itself, so it must not be dereferenced.
            const auto stat = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
            if (stat == CHAR_STAT_EXPERIENCE) {
                Fill(self, false);
            } else if (stat == CHAR_STAT_LEVEL) {
                // A new level changes the band as well as the text, so the whole bar is filled
                // again.
                Fill(self, true);
                UiGetOps()->prefSetFlag(PREF_FLAG_ATTRIBUTE_POINTS_TIP, 1);
            }
            break;
        }
        case UI_MSG_PREF_FLAG_CHANGED: {
            const auto& c = *static_cast<const UiMsgPrefChanged*>(data);
            if (c.pref != PREF_FLAG_ATTRIBUTE_POINTS_TIP)
                break;
            const FrameId tip = FrameGetChild(self, LEVEL_PROGRESS_CHILD_TIP);
            // Acts when the flag and the child disagree, so a repeated broadcast neither adds a
            // second reminder nor destroys a missing one.
            if (c.value && !tip)
                CreateTip(self);
            else if (!c.value && tip)
                FrameDestroy(tip);
            break;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
