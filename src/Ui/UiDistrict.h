// District population counts: how many players each language district of a map holds.
// One query record per {key, key 2}, newest first; the game server is asked once, the
// answer is fresh for 31 s and announced with UI_MSG_DISTRICT_COUNTS {key, key 2}.
// Records are pruned when a game is left and all dropped when another account signs in.
#pragma once

#include <cstdint>

inline constexpr uint32_t UI_DISTRICT_LANGUAGES = 11;
inline constexpr uint32_t UI_DISTRICT_FRESH_MS = 31000;
inline constexpr uint32_t UI_DISTRICT_PRUNE_MS = 300999;

// Data of UI_MSG_DISTRICT_COUNTS.
struct UiMsgDistrictCounts {
    int32_t key;
    int32_t key2;
};

// Query states of UiDistrictCountsGetState.
enum : uint32_t {
    UI_DISTRICT_NONE = 0,   // no record
    UI_DISTRICT_FRESH = 1,  // no answer yet, or one younger than 31 s
    UI_DISTRICT_STALE = 2,
};

void UiDistrictCountsCreate();
void UiDistrictCountsDestroy();
// Drops every record (another account signed in).
void UiDistrictCountsReset();
// Finds or makes the query's record and asks the server unless a request is pending or
// the answer is fresh.
void UiDistrictCountsRequest(int32_t key, int32_t key2);
uint32_t UiDistrictCountsGetState(int32_t key, int32_t key2);
// The count of a district language; the query must exist and the language be below 11.
uint32_t UiDistrictCountsGetCount(int32_t key, int32_t key2, uint32_t language);
// Drops every record answered more than 300,999 ms ago, or never answered (game left).
void UiDistrictCountsPrune();
// The connection layer's answer (event 36 message 27): status and record bytes.
void UiDistrictCountsOnAnswer(uint32_t msgId, const void* record, uint32_t bytes);
