/*
 * Ranks the teams in an observed match by how much of each is near the watched agent or marker,
 * and broadcasts the order. Choosing what to watch recomputes at once; each completed ranking then
 * arms a timer that runs the next one. A pass collects the players' teams, adds up scores over the
 * character list, sends the tokens best first and puts the teams back in token order. Without a
 * watch point no ranking is sent and the cycle ends.
 */
#include "Char/Cli/ChCliObserver.h"

#include "AgentView/AvApi.h"
#include "AgentView/AvSelect.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/ChCliContext.h"
#include "Char/Cli/ChCliMap.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Agent/AgTimer.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"

#include <algorithm>

namespace {

constexpr uint32_t TIMER_RANKING = 0x1;
// Both limits are squared so that distances can be compared without a square root.
constexpr float NEAR_SQUARED = 1562500.0f;  // 1250 units
constexpr float MID_SQUARED = 4000000.0f;   // 2000 units
// A character that is not a player still scores for its team when it has one or more of these
// bits.
constexpr uint32_t COUNTED_FLAGS = 0x8 | 0x10 | 0x40;

CharObserver& Observer() {
    return ChCliContextGet()->observer;
}

void InsertTeam(TArray<CharObserverTeam>& teams, uint32_t token) {
    auto at = std::lower_bound(teams.begin(), teams.end(), token,
                               [](const CharObserverTeam& t, uint32_t k) { return t.teamToken < k; });
    if (at != teams.end() && at->teamToken == token)
        return;
    // The index is taken before Append, which may move the storage and leave the iterator
    // dangling. Putting 7 between 5 and 9 appends a slot, shifts 9 into it and writes 7 at index
    // 1.
    const uint32_t index = static_cast<uint32_t>(at - teams.begin());
    teams.Append({0, token});
    std::copy_backward(teams.begin() + index, teams.end() - 1, teams.end());
    teams[index] = {0, token};
}

CharObserverTeam* FindTeam(TArray<CharObserverTeam>& teams, uint32_t token) {
    // The binary search needs the teams in token order, so it must not run between the two sorts
    // in ObserverRecompute.
    auto at = std::lower_bound(teams.begin(), teams.end(), token,
                               [](const CharObserverTeam& t, uint32_t k) { return t.teamToken < k; });
    return at != teams.end() && at->teamToken == token ? at : nullptr;
}

// The marker's x and y (point may be null); false when the map has no such marker.
bool MarkerPoint(uint32_t markerId, float point[2]) {
    CharMarker marker;
    if (!CharCliMarkerGet(markerId, &marker))
        return false;
    if (point) {
        point[0] = marker.position.x;
        point[1] = marker.position.y;
    }
    return true;
}

// The watch point: the watched agent, else the watched marker; false with neither.
bool WatchPoint(const CharObserver& observer, float point[2]) {
    // ObserverWatchAgent clears the marker, so once its agent is gone there is nothing to fall
    // back on.
    if (observer.watchedAgent && AgentValidate(observer.watchedAgent)) {
        AgentGetPoint(point, observer.watchedAgent);
        return true;
    }
    return observer.watchedMarker && MarkerPoint(observer.watchedMarker, point);
}

float Score(const CharObserver& observer, uint32_t agent, const float watch[2]) {
    // 100 outweighs ordinary closeness: a team with the watched agent beats one with eight members
    // near by, who add up to 8. An agent 1500 units away has a squared distance of 2250000 and
    // counts 0.5.
    if (agent == observer.watchedAgent || agent == AvSelectGetManualTarget())
        return 100.0f;
    float p[2];
    AgentGetPoint(p, agent);
    const float dx = p[0] - watch[0], dy = p[1] - watch[1];
    const float d2 = dx * dx + dy * dy;
    return d2 <= NEAR_SQUARED ? 1.0f : d2 <= MID_SQUARED ? 0.5f : 0.25f;
}

}  // namespace

void CharObserverTimer::OnTimer() {
    ASSERTMSG(IsLinked(), "IsLinked()");
    CharObserver& observer = Observer();
    // Only a firing for the current due time counts. The flag is cleared first because
    // ObserverRecompute sets it again when it arms the next round; if it returns early, the flag
    // stays clear and the timer leaves its queue below.
    if ((observer.timerFlags & TIMER_RANKING) && observer.dueTime == GetTargetMs()) {
        observer.timerFlags &= ~TIMER_RANKING;
        ObserverRecompute();
    }
    if (!observer.timerFlags && IsLinked())
        AgTimerQueueRemove(m_queue, m_heapIndex);
    ASSERTMSG(!IsLinked() || static_cast<int32_t>(GetTargetMs() - AgentGetTime()) >= 0,
              "!IsLinked() || ((int)(GetTargetMs() - currTime) >= 0)");
}

void ObserverRecompute() {
    ChCliContext* context = ChCliContextGet();
    CharObserver& observer = context->observer;
    TArray<CharObserverTeam>& teams = observer.teams;
    // The list is rebuilt from empty, so scores start at 0 and a team whose players have gone
    // drops out.
    teams.SetCount(teams.Alloc(), 0);
    for (const CharPlayer& player : context->players) {
        if (!player.agent || !AgentValidate(player.agent))
            continue;
        if (uint32_t token = AgentGetTeamToken(player.agent))
            InsertTeam(teams, token);
    }
    float watch[2];
    // Returning here skips the broadcast and the timer, so rankings stop until something is
    // watched again.
    if (!WatchPoint(observer, watch))
        return;
    for (const ChCliBase* c = context->charList.Head(); c; c = context->charList.Next(c)) {
        if ((!c->IsPlayer() && !(c->m_flags & COUNTED_FLAGS)) || !AgentValidate(c->m_agent))
            continue;
        // Characters of a team without a valid player agent find no entry and are not counted.
        if (CharObserverTeam* team = FindTeam(teams, AgentGetTeamToken(c->m_agent)))
            team->score += Score(observer, c->m_agent, watch);
    }
    // Stable, so equal scores stay in token order: tokens 3, 5, 8 with scores 1, 2, 1 go out as 5,
    // 3, 8.
    std::stable_sort(teams.begin(), teams.end(),
                     [](const CharObserverTeam& a, const CharObserverTeam& b) { return a.score > b.score; });
    // The tokens live only until this function returns, so listeners must copy them.
    TArray<uint32_t> tokens;
    for (const CharObserverTeam& team : teams)
        tokens.Append(team.teamToken);
    CharUiObserverRanking ui{tokens.Count(), tokens.Ptr()};
    FrameBroadcast(UI_MSG_OBSERVER_RANKING, &ui, nullptr);
    // Restores the token order that FindTeam and InsertTeam rely on.
    std::sort(teams.begin(), teams.end(),
              [](const CharObserverTeam& a, const CharObserverTeam& b) { return a.teamToken < b.teamToken; });
    observer.timerFlags |= TIMER_RANKING;
    // OnTimer compares this value with the timer's target, so both must be given the same time.
    observer.dueTime = AgentGetTime() + CHAR_OBSERVER_PERIOD_MS;
    AgTimerSet(&observer.timer, observer.dueTime);
}

void CharCliObserverRecompute() {
    ObserverRecompute();
}

void ObserverWatchAgent(uint32_t agent) {
    CharObserver& observer = Observer();
    observer.watchedAgent = agent;
    observer.watchedMarker = 0;
    AvWatchAgent(agent);
    ObserverRecompute();
}

void ObserverWatchMarker(uint32_t marker) {
    CharObserver& observer = Observer();
    observer.watchedAgent = 0;
    observer.watchedMarker = marker;
    AvWatchMarker(marker);
    ObserverRecompute();
}

void ObserverReset() {
    CharObserver& observer = Observer();
    observer.teams.Release();
    observer.timerFlags = 0;
    observer.dueTime = 0;
    observer.watchedAgent = 0;
    observer.watchedMarker = 0;
    if (observer.timer.IsLinked())
        AgTimerQueueRemove(observer.timer.m_queue, observer.timer.m_heapIndex);
}

void CharCliObserveAgent(uint32_t agent, uint32_t select) {
    // The watch changes even if the target is refused below. Agent 0 skips the view check and is
    // passed on as the target.
    ObserverWatchAgent(agent);
    if (!select)
        return;
    // Only an agent with a view can be a target.
    if (agent && !AvHasView(agent)) {
        LogMsgAnsi(LOG_TYPE_ERROR, "CharCliObserveAgent (agent %u): no view to target", agent);
        return;
    }
    AvSelectSetTarget(agent);
}

void CharCliObserveMarker(uint32_t marker) {
    // Checked before anything changes, so an unknown marker leaves the current watch and target
    // alone.
    if (!MarkerPoint(marker, nullptr)) {
        LogMsgAnsi(LOG_TYPE_ERROR, "CharCliObserveMarker (marker %u): result", marker);
        return;
    }
    ObserverWatchMarker(marker);
    AvSelectSetTarget(0);
}
