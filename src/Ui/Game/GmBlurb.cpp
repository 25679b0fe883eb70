// The notice blurb: see GmBlurb.h.
#include "Ui/Game/GmBlurb.h"

#include "Base/Os/Assert.h"
#include "Char/Cli/ChCliQuest.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrText.h"
#include "Ui/Controls/UiCtlBullet.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Game/GmViewOps.h"
#include "Ui/Services/UiFrameQueue.h"

#include <algorithm>

namespace {

constexpr uint32_t CLASS_STYLES = 0x20, LIST_STYLES = 0x4280, TEXT_STYLES = 0x200, BULLET_STYLES = 0x300;
constexpr uint32_t HEADING_TEXT_STYLE = 8, LINE_TEXT_STYLE = 7, HEADING_COLOR = 0xffffeab8;
constexpr uint32_t PLACE_BULLET = 0x94, PLACE_TEXT = 0x60;
constexpr float FADE_SECONDS = 1, MEASURE_DEPTH = -10000;
constexpr uint32_t TIMER_SHOWN = 0, TIMER_FADED = 1;
constexpr uint32_t FLAG_CLEAR = 0x1, FLAG_SOUND = 0x2;

// State kept per blurb. FLAG_CLEAR means the lines shown are out of date and the next added line
// must empty the list first; FLAG_SOUND means the next Show plays the sound once.
struct Blurb {
    FrameId frameId;
    uint32_t flags;
};

FrameId List(FrameId self) {
    return FrameGetChild(self, GM_BLURB_CHILD_LIST);
}

bool ListEmpty(FrameId list) {
    uintptr_t empty = 0;
    FrameSendMsg(list, CTL_FRAMELIST_MSG_IS_EMPTY, nullptr, &empty);
    return empty != 0;
}

// Adds one line, emptying the list first when a clear is pending or the line itself asks for it.
// The emptiness test has to sit between the clear and the add: it decides both the sound and
// whether the first line gets its bullet. Lines A then B: A finds the list empty and shows no
// bullet; B finds it filled and switches on A's bullet.
void AddLine(Blurb* b, const CharUiTaskLine& line) {
    const FrameId list = List(b->frameId);
    if ((b->flags & FLAG_CLEAR) || (line.value & GM_BLURB_LINE_REPLACES)) {
        b->flags &= ~FLAG_CLEAR;
        FrameSendMsg(list, CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
    }
    const bool wasEmpty = ListEmpty(list);
    if (wasEmpty)
        b->flags |= FLAG_SOUND;
    // The row gets the line's address, and Create passes a temporary, so the row must take what it
    // needs while it is being created.
    CtlFrameListAddItem(list, 0, 0, GmBlurbLineProc, const_cast<CharUiTaskLine*>(&line));
    // A lone line has no bullet; from the second on, the first one gets its bullet too.
    FrameSendMsg(FrameGetRelative(list, FRAME_RELATION_CHILD_FIRST, 0), GM_BLURB_LINE_MSG_SHOW_BULLET,
                 reinterpret_cast<void*>(uintptr_t{wasEmpty ? 0u : 1u}), nullptr);
}

// Both timers are stopped before one is started, so a countdown left from an earlier Show cannot
// fire during the fade. TIMER_FADED runs as long as the fade, and its handler then asks the queue
// to hide the blurb.
void FadeOut(FrameId self) {
    FrameKillTimer(self, TIMER_SHOWN);
    FrameKillTimer(self, TIMER_FADED);
    FrameFadeOpacity(self, 1, 0, FADE_SECONDS, 0);
    FrameSetTimer(self, TIMER_FADED, FADE_SECONDS);
}

// Starts the fade in and a full new showing time, also when the blurb is already up, so a new line
// gives the list its 21 seconds again.
void Show(Blurb* b) {
    const FrameId self = b->frameId;
    FrameKillTimer(self, TIMER_SHOWN);
    FrameKillTimer(self, TIMER_FADED);
    FrameFadeOpacity(self, 0, 1, FADE_SECONDS, 0);
    FrameSetTimer(self, TIMER_SHOWN, GM_BLURB_SHOW_SECONDS);
    if (b->flags & FLAG_SOUND) {
        b->flags &= ~FLAG_SOUND;
        if (const GmViewOps* ops = GmViewGetOps(); ops && ops->playSound)
            ops->playSound(GM_BLURB_SOUND, 0);
    }
    FrameActivatePopup(self);
}

// Ends the showing at once with no fade; with both timers stopped, no skip or hide notice from a
// timer follows the closed one.
void Close(FrameId self) {
    FrameKillTimer(self, TIMER_SHOWN);
    FrameKillTimer(self, TIMER_FADED);
    FrameSetOpacity(self, 0);
    FrameNotifyParent(self, UI_QUEUE_NOTIFY_CLOSED, nullptr, nullptr);
}

void Create(Blurb* b) {
    const FrameId self = b->frameId;
    const FrameId list = FrameCreate(self, LIST_STYLES, GM_BLURB_CHILD_LIST, CtlFrameListProc, nullptr, nullptr);
    FrameSetMouseFlags(list, 0, 0xffffffff);
    FrameAddClass(self, UiCtlTipProc, UI_TIP_FLAG_CLOSE);
    FrameRegisterBroadcast(self, UI_MSG_TASK_LINE_ADDED);
    FrameRegisterBroadcast(self, UI_MSG_TASK_LINES_CLEARED);
    uint32_t it = 0;
    CharGoalInfo info{};
    bool any = false;
    while (CharCliTaskLineEnum(&it, &info)) {
        AddLine(b, CharUiTaskLine{info.text, info.value});
        any = true;
    }
    // With no stored lines there is nothing to show, and the queue is told the entry is closed.
    if (!any)
        FrameNotifyParent(self, UI_QUEUE_NOTIFY_CLOSED, nullptr, nullptr);
    // The blurb stays invisible until the queue makes it active and Show fades it in.
    FrameSetOpacity(self, 0);
}

}  // namespace

// The frame's parameter owns the Blurb from create to destroy. Queue and blurb talk both ways: the
// queue sends the active and may-hide messages, and the blurb notifies its parent when it is
// closed, should be skipped, wants to be queued again or can be hidden. An undisturbed showing
// goes Show, 21 seconds, FadeOut with a skip, one second, hide.
uintptr_t GmBlurbProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->styles |= CLASS_STYLES; return 0;
        case FRAME_MSG_CREATE:
            *hdr->param = new Blurb{self, 0};
            Create(CtlInstanceGet<Blurb>(hdr));
            return 0;
        case FRAME_MSG_DESTROY:
            delete static_cast<Blurb*>(*hdr->param);
            *hdr->param = nullptr;
            return 0;
        case FRAME_MSG_CLOSE:
            *static_cast<uint32_t*>(result) = 1;
            Close(self);
            return 0;
        case FRAME_MSG_MOUSE_DOWN:
            if (static_cast<const FrameMouseMsg*>(data)->button == 0) {
                Close(self);
                return 0;
            }
            break;
        case FRAME_MSG_MEASURE: {
            // Offers of 800, 300 and 0 give widths of 500, 300 and 500; the height is left to the
            // list.
            const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
            // An offer without a width limit (0 or less) is held to the widest width as well.
            const float width = measure.width > 0 ? std::min(measure.width, GM_BLURB_MAX_WIDTH) : GM_BLURB_MAX_WIDTH;
            FrameMeasure(measure.size, List(self), Coord2f{width, 0});
            return 0;
        }
        case FRAME_MSG_TIMER:
            switch (static_cast<const FrameTimerMsg*>(data)->timerId) {
                case TIMER_SHOWN:
                    FadeOut(self);
                    FrameNotifyParent(self, UI_QUEUE_NOTIFY_SKIP, nullptr, nullptr);
                    break;
                case TIMER_FADED: FrameNotifyParent(self, UI_QUEUE_NOTIFY_HIDE, nullptr, nullptr); break;
                default: break;
            }
            return 0;
        case UI_QUEUE_ITEM_MSG_ACTIVE: Show(CtlInstanceGet<Blurb>(hdr)); return 0;
        case UI_QUEUE_ITEM_MSG_MAY_HIDE:
            *static_cast<uintptr_t*>(result) = 0;
            // The answer 0 goes with a delayed hide: the fade starts now, and TIMER_FADED sends
            // the hide notice when it ends.
            FadeOut(self);
            return 0;
        case UI_MSG_TASK_LINE_ADDED: {
            Blurb* b = CtlInstanceGet<Blurb>(hdr);
            AddLine(b, *static_cast<const CharUiTaskLine*>(data));
            bool active = false;
            // active stays false if the parent writes no answer. A blurb on show restarts its
            // time; a waiting one is queued again and will sound when its turn comes.
            FrameNotifyParent(self, UI_QUEUE_NOTIFY_IS_ACTIVE, nullptr, &active);
            if (active) {
                Show(b);
            } else {
                b->flags |= FLAG_SOUND;
                FrameNotifyParent(self, UI_QUEUE_NOTIFY_REENQUEUE, nullptr, nullptr);
            }
            return 0;
        }
        case UI_MSG_TASK_LINES_CLEARED:
            // The lines are only marked as old, not removed, so the text stays in place while it
            // fades; the next AddLine empties the list.
            CtlInstanceGet<Blurb>(hdr)->flags |= FLAG_CLEAR;
            FadeOut(self);
            FrameNotifyParent(self, UI_QUEUE_NOTIFY_SKIP, nullptr, nullptr);
            return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// A row is a text child and, for lines that are not headings, a bullet child. A heading never
// creates the bullet, so the code that looks it up has to cope with 0.
uintptr_t GmBlurbLineProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const auto* line = data ? *static_cast<const CharUiTaskLine* const*>(data) : nullptr;
            ASSERTMSG(line, "msg.createParam");
            FrameSetMouseFlags(self, 0, 0xffffffff);
            const FrameId text = FrameCreate(self, TEXT_STYLES, GM_BLURB_LINE_CHILD_TEXT, CtlTextMlProc,
                                             const_cast<char16_t*>(line->text), nullptr);
            FrameSetMouseFlags(text, 0, 0xffffffff);
            if (line->value & GM_BLURB_LINE_HEADING) {
                FrameSetTextStyle(text, HEADING_TEXT_STYLE);
                FrameSendMsg(text, CTL_TEXTML_MSG_SET_TEXT_COLOR, const_cast<uint32_t*>(&HEADING_COLOR), nullptr);
            } else {
                FrameSetTextStyle(text, LINE_TEXT_STYLE);
                const FrameId bullet =
                    FrameCreate(self, BULLET_STYLES, GM_BLURB_LINE_CHILD_BULLET, UiCtlBulletProc, nullptr, nullptr);
                FrameSendMsg(bullet, UI_BULLET_MSG_SET_STATE, nullptr, nullptr);
            }
            return 0;
        }
        case FRAME_MSG_GET_INSETS: {
            auto* insets = static_cast<float*>(result);
            insets[0] = 0, insets[1] = 2, insets[2] = 0, insets[3] = 2;
            return 0;
        }
        case FRAME_MSG_LAYOUT: {
            const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
            FrameRect margins{0, 0, layout.width, layout.height};
            const FrameId bullet = FrameGetChild(self, GM_BLURB_LINE_CHILD_BULLET);
            if (bullet && FrameIsShown(bullet))
                FramePlaceInMargins(bullet, PLACE_BULLET, &margins, nullptr);
            FramePlaceInMargins(FrameGetChild(self, GM_BLURB_LINE_CHILD_TEXT), PLACE_TEXT, &margins, nullptr);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
            // Lines grow downwards without a height limit.
            FrameRect margins{0, MEASURE_DEPTH, measure.width, measure.height};
            Coord2f occupied{};
            const FrameId bullet = FrameGetChild(self, GM_BLURB_LINE_CHILD_BULLET);
            // The bullet counts under the same condition as in the layout; otherwise the measured
            // size would not fit what is placed.
            if (bullet && FrameIsShown(bullet))
                FrameMeasureInMargins(bullet, PLACE_BULLET, &margins, &occupied, nullptr);
            FrameMeasureInMargins(FrameGetChild(self, GM_BLURB_LINE_CHILD_TEXT), PLACE_BULLET, &margins, &occupied,
                                  nullptr);
            *measure.size = occupied;
            return 0;
        }
        case GM_BLURB_LINE_MSG_SHOW_BULLET:
            if (const FrameId bullet = FrameGetChild(self, GM_BLURB_LINE_CHILD_BULLET)) {
                // data is the value itself: null hides, anything else shows. The layout is redone
                // because a hidden bullet leaves the text its room.
                FrameShow(bullet, data != nullptr);
                FrameInvalidateLayout(self);
            }
            return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
