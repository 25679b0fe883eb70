// Download tracking: turns the file client's progress counters into what the windows
// and the loading screen show, measured against a baseline taken when an episode
// starts: a 12-bit progress value that never runs backwards (4096 only once every file
// is stored), a percentage, a phase, the bytes received, the rate and the files left.
#pragma once

#include <cstdint>

#include "Net/FileCli/FcApi.h"

inline constexpr uint32_t TRACK_PHASE_CONNECTING = 0;
inline constexpr uint32_t TRACK_PHASE_DOWNLOADING = 2;
inline constexpr uint32_t TRACK_PHASE_DECOMPRESSING = 3;
inline constexpr uint32_t TRACK_PHASE_LOADING = 4;
inline constexpr uint32_t TRACK_PHASE_FAILED = 5;

inline constexpr uint32_t TRACK_VALUE_DONE = 4096;

// Starts an episode: hold (its requests are not issued yet), loading screen active.
void ITrackStart(bool hold, bool loadingScreen);
void ITrackStop();
void ITrackEndHold();
bool ITrackIsLoadingScreenActive();
// Bytes received since the episode began (0 unless connected or done).
void ITrackGetBytes(uint32_t state, const FcProgress& progress, uint32_t* bytes);
// One poll. status changes whenever any shown part changes; filesLeft is ~0u when
// unknown. percent and value may be null.
void ITrackReport(uint32_t state, const FcProgress& progress, uint32_t* status, uint32_t* percent, uint32_t* value,
                  uint32_t* phase, uint32_t* bytes, uint32_t* rate, uint32_t* filesLeft);

// Test hook: ITrackStart with the given baseline, without asking the file client.
void ITrackStartForTest(bool hold, bool loadingScreen, const FcProgress& baseline);
