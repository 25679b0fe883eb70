/*
 * Shows the rosters of an observed game's parties in a row, inside an outer frame that creates the
 * row on UI_MSG_PARTY_LATE and sets it against the nearer edges. The row starts hidden and has the
 * character client recompute; a ranking broadcast is turned into a list of teams, and a changed
 * list invalidates the layout of both frames. The row's layout pass then creates, orders, shows
 * and hides rosters to match the list. Rosters that drop out are hidden, not destroyed, so they
 * can be shown again later.
 */
#include "Ui/Game/Party/PtObservedPartiesHud.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/ChCliObserver.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Mission/Msn/MsnApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/Party/PtRoster.h"

namespace {

constexpr uint32_t ROW_STYLES = 0x300, BACKGROUND_FLAGS = 36;
constexpr uint32_t ROSTER_STYLES = ROSTER_STYLE_TEAM_HEADER | ROSTER_STYLE_TEAM_HEADER_DIM | ROSTER_STYLE_COMPACT |
                                   ROSTER_STYLE_MARKED_ONLY | 0x300;
// One bit of a child's user data, set and cleared by mask so that the other bits keep their
// values.
constexpr uint32_t STALE = 0x1;

// ---- The inner row ----

class CPtObservedParties : public CUiCtlInstance {
public:
    // In ranked order; it can hold more teams than OnLayout has room to show.
    std::vector<uint32_t> m_teams;
    bool m_hovered = false;

    // The row stays hidden until a ranking names a team. Both registrations come before the
    // recompute, so a ranking broadcast during that call reaches the row.
    void OnCreate(void*) override {
        FrameShow(m_frameId, 0);
        FrameRegisterBroadcast(m_frameId, FRAME_MSG_HOVER_CHANGED);
        FrameRegisterBroadcast(m_frameId, UI_MSG_OBSERVER_RANKING);
        CharCliObserverRecompute();
    }

    void Hover(const FrameHoverChangedMsg& msg) {
        m_hovered = msg.hovered && (msg.hovered == m_frameId || FrameIsAncestor(m_frameId, msg.hovered));
    }

    // A ranking dropped during a hover is not stored: the row catches up with the first one that
    // arrives after the mouse has left.
    void Ranking(const CharUiObserverRanking& msg) {
        if (m_hovered)
            return;
        // A count without its tokens is a fault of the sender: nothing is shown from it.
        if (msg.count && !msg.teamTokens) {
            LogMsgAnsi(LOG_TYPE_ERROR, "PtObservedParties: %u parties without tokens", msg.count);
            return;
        }
        std::vector<uint32_t> teams;
        for (uint32_t i = 0; i < msg.count; ++i) {
            uint32_t team = 0;
            if (MissionCliTeamFromToken(msg.teamTokens[i], 0, &team) && team)
                teams.push_back(team);
        }
        FrameShow(m_frameId, !teams.empty());
        // The order counts in this comparison, so going from {1, 2} to {2, 1} is a change. An
        // empty list goes on, so that the old teams are cleared.
        if (teams == m_teams && !teams.empty())
            return;
        m_teams = std::move(teams);
        FrameInvalidateLayout(m_frameId);
        // The outer frame sizes the row by what it measures.
        FrameInvalidateLayout(FrameGetParent(m_frameId));
    }

    FrameId Roster(uint32_t team) const { return FrameGetChild(m_frameId, PT_OBSERVED_ROSTER_CODE + static_cast<int32_t>(team)); }

    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        const float width = layout.width;
        // Rounded up, so a started 220 counts as a place: width 500 gives ceil(2.27) = 3, which
        // two teams then limit to 2.
        const size_t n = std::min(m_teams.size(), static_cast<size_t>(std::ceil(width / PT_OBSERVED_MIN_WIDTH)));
        // The children are first all marked stale, then the wanted ones are unmarked; whatever is
        // still marked after the creation loop gets hidden.
        for (FrameId c = FrameGetRelative(m_frameId, FRAME_RELATION_CHILD_FIRST, 0); c;
             c = FrameGetRelative(m_frameId, FRAME_RELATION_CHILD_NEXT, c))
            FrameSetUserData(c, FrameGetUserData(c) | STALE);
        for (size_t i = 0; i < n; ++i)
            if (const FrameId roster = Roster(m_teams[i]))
                FrameSetUserData(roster, FrameGetUserData(roster) & ~STALE);
        bool changed = false;
        for (size_t i = 0; i < n; ++i) {
            FrameId roster = Roster(m_teams[i]);
            const bool missing = !roster;
            if (missing) {
                uint32_t team = m_teams[i];
                roster = FrameCreate(m_frameId, ROSTER_STYLES, PT_OBSERVED_ROSTER_CODE + static_cast<int32_t>(team),
                                     PtRosterProc, &team, nullptr);
                changed = true;
            }
            // A roster that is already shown keeps its place among the children. Its place on
            // screen comes from the list index in the last loop, not from the child order.
            if (missing || !FrameIsShown(roster)) {
                // Child order follows the list order: before the first child still stale.
                FrameId firstStale = 0;
                for (FrameId c = FrameGetRelative(m_frameId, FRAME_RELATION_CHILD_FIRST, 0); c && !firstStale;
                     c = FrameGetRelative(m_frameId, FRAME_RELATION_CHILD_NEXT, c))
                    if (FrameGetUserData(c) & STALE)
                        firstStale = c;
                const FrameId last = FrameGetRelative(m_frameId, FRAME_RELATION_CHILD_LAST, 0);
                if (firstStale && firstStale != roster)
                    FrameReorder(roster, 1, firstStale);
                else if (!firstStale && last != roster)
                    FrameReorder(roster, 0, last);
                changed = true;
            }
        }
        for (FrameId c = FrameGetRelative(m_frameId, FRAME_RELATION_CHILD_FIRST, 0); c;
             c = FrameGetRelative(m_frameId, FRAME_RELATION_CHILD_NEXT, c)) {
            const bool show = !(FrameGetUserData(c) & STALE);
            if ((FrameIsShown(c) != 0) != show) {
                FrameShow(c, show);
                changed = true;
            }
        }
        // Creating, showing or hiding a roster asks for another pass; a pass that does none of
        // these asks for no more, which ends the repetition.
        if (changed)
            FrameInvalidateLayout(m_frameId);
        // Guards the division by n below. The hiding has to run before this return, or an empty
        // list would leave old rosters shown.
        if (!n)
            return;
        // Each shown roster exactly W / n wide, 4 apart; the gaps are not taken off.
        const float each = width / static_cast<float>(n);
        for (size_t i = 0; i < n; ++i) {
            const FrameId roster = Roster(m_teams[i]);
            Coord2f size{};
            FrameMeasure(&size, roster, Coord2f{each, layout.height});
            // Rosters share their top edge: in a row 300 high, one of height 120 sits at y 180.
            // With width 500 and two rosters, the second starts at x 254.
            FrameSetRect(roster, Coord2f{static_cast<float>(i) * (each + PT_OBSERVED_GAP), layout.height - size.y},
                         Coord2f{each, size.y});
        }
    }

    // Asks for 280 per team, capped at the offered width: three teams want 840 and take 600 if
    // that is the offer. The height is that of the tallest shown roster, or 0 without one.
    void OnMeasure(void* data) override {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
        float height = 0;
        for (FrameId c = FrameGetRelative(m_frameId, FRAME_RELATION_CHILD_FIRST, 0); c;
             c = FrameGetRelative(m_frameId, FRAME_RELATION_CHILD_NEXT, c))
            if (FrameIsShown(c)) {
                Coord2f size{};
                FrameMeasure(&size, c, Coord2f{measure.width, measure.height});
                height = std::max(height, size.y);
            }
        *measure.size = Coord2f{std::min(static_cast<float>(m_teams.size()) * PT_OBSERVED_MEASURE_WIDTH, measure.width),
                                height};
    }
};

// ---- The outer frame ----

class CPtObservedPartiesHud : public CUiCtlInstance {
public:
    // Both flags hold the result of the last OnPosition; until the first one the row is laid out
    // at the upper right.
    bool m_lower = false;
    bool m_left = false;

    void OnCreate(void*) override {
        FrameSetMouseFlags(m_frameId, 0, ~0u);
        FrameRegisterBroadcast(m_frameId, UI_MSG_PARTY_LATE);
    }

    void Enable() {
        if (FrameGetChild(m_frameId, PT_OBSERVED_CHILD_ROW))
            return;
        const FrameId row = FrameCreate(m_frameId, ROW_STYLES, PT_OBSERVED_CHILD_ROW, PtObservedPartiesProc, nullptr, nullptr);
        FrameAddClass(row, UiCtlPanelProc, BACKGROUND_FLAGS);
        FrameInvalidateLayout(m_frameId);
    }

    void OnPosition(void* data) override {
        const auto& p = *static_cast<const FramePositionMsg*>(data);
        // The centres are compared: a frame at y 100 and 200 high has its centre at 200, below the
        // middle of a parent 800 high, so it is lower. A centre exactly in the middle counts as
        // upper, and as right.
        const bool lower = p.parentHeight / 2 > p.y + p.height / 2;
        const bool left = p.x + p.width / 2 < p.parentWidth / 2;
        if (lower != m_lower || left != m_left) {
            m_lower = lower;
            m_left = left;
            FrameInvalidateLayout(m_frameId);
        }
    }

    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        const FrameId row = FrameGetChild(m_frameId, PT_OBSERVED_CHILD_ROW);
        if (!row)
            return;
        Coord2f size{};
        FrameMeasure(&size, row, Coord2f{layout.width, layout.height});
        // In a frame 600 wide, a row measured at 560 goes to x 0 on the left side and x 40 on the
        // right.
        FrameSetRect(row, Coord2f{m_left ? 0 : layout.width - size.x, m_lower ? 0 : layout.height - size.y}, size);
    }
};

}  // namespace

uintptr_t PtObservedPartiesProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        case FRAME_MSG_HOVER_CHANGED:
            if (data)
                UiCtlInstanceGet<CPtObservedParties>(hdr)->Hover(*static_cast<const FrameHoverChangedMsg*>(data));
            break;
        case UI_MSG_OBSERVER_RANKING:
            if (data)
                UiCtlInstanceGet<CPtObservedParties>(hdr)->Ranking(*static_cast<const CharUiObserverRanking*>(data));
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CPtObservedParties>(hdr, data, result);
}

uintptr_t PtObservedPartiesHudProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        case UI_MSG_PARTY_LATE: UiCtlInstanceGet<CPtObservedPartiesHud>(hdr)->Enable(); return 0;
        default: break;
    }
    return UiCtlInstanceProc<CPtObservedPartiesHud>(hdr, data, result);
}
