// The match display: when a competitive map begins, one panel per team (emblem figure, name,
// territory, rank and rating) in a ring around the screen's centre. The panels fade in one
// after another, stay ten seconds and fade out; the display ends with its last panel.
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>

inline constexpr int32_t GM_MATCH_TEAM_CHILD_NAME = 0;
inline constexpr int32_t GM_MATCH_TEAM_CHILD_TERRITORY = 1;
inline constexpr int32_t GM_MATCH_TEAM_CHILD_RANK = 2;
inline constexpr int32_t GM_MATCH_TEAM_CHILD_DOLL = 3;

inline constexpr float GM_MATCH_TEAM_WIDTH = 300, GM_MATCH_TEAM_HEIGHT = 96;
inline constexpr float GM_MATCH_FIRST_DELAY = 2, GM_MATCH_DELAY_STEP = 0.2f;
inline constexpr float GM_MATCH_TEAM_SECONDS = 10;

// Texts: an unranked team's rank, the rank-and-rating line (and the one of map kind 16).
inline constexpr uint32_t GM_MATCH_TEXT_UNRANKED = 537;
inline constexpr uint32_t GM_MATCH_TEXT_RANK_RATING = 531, GM_MATCH_TEXT_RANK_RATING_16 = 61746;
inline constexpr uint32_t GM_MATCH_DEFAULT_RATING = 1000;

// The ring's radius for a number of teams.
float GmMatchRadius(uint32_t teamCount);

// Creates the display under parent (child code 0) when the current map is a game map of a
// competitive kind with more than one team; returns it, or 0.
FrameId GmMatchShow(FrameId parent);

// The display (create parameter: const TArray<uint32_t>* of team tokens, not empty).
uintptr_t GmMatchProc(const FrameMsgHdr* hdr, void* data, void* result);
// One team's panel (create parameter: const float* delay in seconds; child code: the token).
uintptr_t GmMatchTeamProc(const FrameMsgHdr* hdr, void* data, void* result);
