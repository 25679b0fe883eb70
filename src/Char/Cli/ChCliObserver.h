// The observer: while the player watches a game, it ranks the teams present by how much of
// their action happens near the watched agent or marker, and tells the interface the order
// every 5 seconds of agent time. It runs only while an agent or a marker is watched.
// Policies: interactive thread only; its timer fires from the agent module's sync queue.
// A watched marker the map does not have ranks nothing (as when nothing is watched).
#pragma once

#include <cstdint>

inline constexpr uint32_t CHAR_OBSERVER_PERIOD_MS = 5000;

// UI_MSG_OBSERVER_RANKING: the team tokens by descending score.
struct CharUiObserverRanking {
    uint32_t count;
    const uint32_t* teamTokens;
};

// Watches an agent (centring the views on it) and ranks at once.
void ObserverWatchAgent(uint32_t agent);
// Watches a map marker and ranks at once.
void ObserverWatchMarker(uint32_t marker);
// Ranks the teams now and arms the next ranking.
void ObserverRecompute();
void CharCliObserverRecompute();
// Forgets the teams, the watched agent and marker, and stops the timer.
void ObserverReset();

// ---- Server messages --------------------------------------------------------------------

// Message 171: with the flag set the agent also becomes the manual target.
void CharCliObserveAgent(uint32_t agent, uint32_t select);
// Message 172: the manual target is cleared.
void CharCliObserveMarker(uint32_t marker);
