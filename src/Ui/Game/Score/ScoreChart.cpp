/*
 * Runs the dialog that ties a kind list, a score graph and a horizontal scroll bar together; it
 * draws no graph itself and passes messages between its children. A choice in the list goes to the
 * graph and is kept in a file-level variable, from which the next chart starts. A scroll
 * notification moves the bar, and the position read back from the bar goes to the graph. In the
 * other direction the graph reports how much of it does not fit, which sets the bar's range and
 * may move both.
 */
#include "Ui/Game/Score/ScoreChart.h"

#include "Base/Os/Assert.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/Score/ScoreHistory.h"

#include <algorithm>

namespace {

constexpr uint32_t DEFAULT_KIND = 2, KINDS = 3;
constexpr uint32_t SCROLL_STYLES = CTL_SCROLL_STYLE_HORIZONTAL;
constexpr int32_t LINE_STEP = 32, PAGE_STEP = 128, FOLLOW_MARGIN = 32;

// The list's items in order: kind and its name.
constexpr struct {
    uint32_t kind, text;
} kKindItems[KINDS] = {{2, 53736}, {0, 53227}, {1, 53228}};

// Outlives the charts: OnCreate reads it and KindChosen writes it, so a reset shows only in charts
// created afterwards.
uint32_t s_lastScoreType = DEFAULT_KIND;

class CScoreChart : public CUiCtlInstance {
public:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    int32_t Position() const {
        uintptr_t pos = 0;
        FrameSendMsg(Child(SCORE_CHART_CHILD_SCROLL), CTL_SCROLL_MSG_GET_POS, nullptr, &pos);
        return static_cast<int32_t>(static_cast<intptr_t>(pos));
    }
    // The graph asserts a position of at least 0, hence the clamp. The value is read back from the
    // bar, so the graph gets what the bar holds and not what was asked of it.
    void ScrollHistory() {
        const int32_t pos = std::max(Position(), 0);
        FrameSendMsg(Child(SCORE_CHART_CHILD_HISTORY), SCORE_HISTORY_MSG_SCROLL,
                     reinterpret_cast<void*>(static_cast<uintptr_t>(pos)), nullptr);
    }
    // The casts keep the sign: a line up from 0 asks the bar for -32.
    void SetPosition(int32_t pos) {
        CtlSendMsgArg(Child(SCORE_CHART_CHILD_SCROLL), CTL_SCROLL_MSG_SET_POS,
                      static_cast<uintptr_t>(static_cast<intptr_t>(pos)));
    }

    void OnCreate(void*) override {
        const FrameId kinds = FrameCreate(m_frameId, 0, SCORE_CHART_CHILD_KINDS, UiCtlDropListProc, nullptr,
                                          u"ScoreDroplist");
        // The graph takes its kind as creation data; the list's selection is set separately below
        // and must agree with it.
        FrameCreate(m_frameId, 0, SCORE_CHART_CHILD_HISTORY, ScoreHistoryProc,
                    reinterpret_cast<void*>(uintptr_t{s_lastScoreType}), u"History");
        const FrameId scroll =
            FrameCreate(m_frameId, SCROLL_STYLES, SCORE_CHART_CHILD_SCROLL, UiCtlScrollProc, nullptr, u"Scrollbar");
        const CtlScrollRange none{0, 0};
        FrameSendMsg(scroll, CTL_SCROLL_MSG_SET_RANGE, const_cast<CtlScrollRange*>(&none), nullptr);
        CtlSendMsgArg(scroll, CTL_SCROLL_MSG_SET_POS, 0);
        // A page of the follow margin: the end position then stays within the margin of the
        // range's end, so that each extension moves a view at the end along.
        CtlSendMsgArg(scroll, CTL_SCROLL_MSG_SET_PAGE_SIZE, FOLLOW_MARGIN);
        for (const auto& item : kKindItems)
            CtlDropListAddItem(kinds, TextEncodeId(item.text), item.kind);
        // The selection is an index into the list, not a kind: kind 2 is index 0 and kind 0 is
        // index 1.
        for (uint32_t i = 0; i < KINDS; ++i)
            if (kKindItems[i].kind == s_lastScoreType)
                CtlSendMsgArg(kinds, CTL_DROPLIST_MSG_SET_SELECTION, i);
        FrameApplyForm(m_frameId, u"ScoreChart");
    }

    void KindChosen(uint32_t index) {
        const uintptr_t kind = CtlDropListGetItemData(Child(SCORE_CHART_CHILD_KINDS), index);
        ASSERTMSG(kind < KINDS, "scoreType < CHAR_SCORES_TEAM");
        s_lastScoreType = static_cast<uint32_t>(kind);
        FrameSendMsg(Child(SCORE_CHART_CHILD_HISTORY), SCORE_HISTORY_MSG_SET_KIND, reinterpret_cast<void*>(kind),
                     nullptr);
    }

    void Scrolled(uint32_t notifyId, void* data) {
        switch (notifyId) {
            case CTL_SCROLL_NOTIFY_LINE_DOWN: SetPosition(Position() + LINE_STEP); break;
            case CTL_SCROLL_NOTIFY_LINE_UP: SetPosition(Position() - LINE_STEP); break;
            case CTL_SCROLL_NOTIFY_PAGE_DOWN: SetPosition(Position() + PAGE_STEP); break;
            case CTL_SCROLL_NOTIFY_PAGE_UP: SetPosition(Position() - PAGE_STEP); break;
            case CTL_SCROLL_NOTIFY_POSITION:
                SetPosition(static_cast<int32_t>(static_cast<intptr_t>(reinterpret_cast<uintptr_t>(data))));
                break;
            default: break;
        }
        ScrollHistory();
    }

    // The graph's part that does not fit changed: the range follows it, and a view that
    // showed the newest data keeps showing it.
    void Extent(uintptr_t extent) {
        const FrameId scroll = Child(SCORE_CHART_CHILD_SCROLL);
        // The cap leaves room for two margins, so end + FOLLOW_MARGIN below is INT32_MAX at most.
        const int64_t end = static_cast<int64_t>(std::min<uintptr_t>(extent, INT32_MAX - 2 * FOLLOW_MARGIN)) +
                            FOLLOW_MARGIN;
        CtlScrollRange range{};
        FrameSendMsg(scroll, CTL_SCROLL_MSG_GET_RANGE, nullptr, &range);
        // While all data fits, the extent stays 0 and end stays 32, so new slices stop here.
        if (end == range.max)
            return;
        const int32_t pos = Position();
        const CtlScrollRange next{0, static_cast<int32_t>(end)};
        FrameSendMsg(scroll, CTL_SCROLL_MSG_SET_RANGE, const_cast<CtlScrollRange*>(&next), nullptr);
        // With 300 slices in a width of 512 the graph reports 88 and the range ends at 120. Slice
        // 301 gives 90 and 122: a view at 88 passes both tests (88 >= 88, 122 > 120) and is asked
        // to go to 154, while a view at 80 fails the first and stays.
        if (pos >= range.max - FOLLOW_MARGIN && end > int64_t{pos} + FOLLOW_MARGIN) {
            SetPosition(static_cast<int32_t>(end + FOLLOW_MARGIN));
            ScrollHistory();
        }
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        switch (n.childCode) {
            case SCORE_CHART_CHILD_KINDS:
                if (n.notifyId == CTL_DROPLIST_NOTIFY_SELECTION)
                    KindChosen(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(n.data)));
                break;
            case SCORE_CHART_CHILD_SCROLL: Scrolled(n.notifyId, n.data); break;
            case SCORE_CHART_CHILD_HISTORY:
                if (n.notifyId == SCORE_HISTORY_NOTIFY_EXTENT)
                    Extent(reinterpret_cast<uintptr_t>(n.data));
                break;
            default: break;
        }
    }
};

}  // namespace

uint32_t ScoreChartGetLastKind() {
    return s_lastScoreType;
}

void ScoreChartReset() {
    s_lastScoreType = DEFAULT_KIND;
}

uintptr_t ScoreChartProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        // Needs no instance: the data pointer goes straight on to the graph.
        case SCORE_CHART_MSG_ENABLE:
            FrameSendMsg(FrameGetChild(hdr->frameId, SCORE_CHART_CHILD_HISTORY), SCORE_HISTORY_MSG_ENABLE, data,
                         nullptr);
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CScoreChart>(hdr, data, result);
}
