// Download tracking: the estimate, the rate and the status word of one episode.
#include "Download/DnTrack.h"

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeTime.h"
#include "Download/DnApi.h"
#include "Download/DnArchive.h"
#include "Net/FileCli/FcArchive.h"

namespace {

// While set, Estimate returns the last value unchanged and no count of files left is given.
constexpr uint32_t TRACK_FLAG_HOLD = 1;
constexpr uint32_t TRACK_FLAG_LOADING_SCREEN = 2;

// The bytes a file is taken to have until enough files were downloaded to know better.
constexpr uint32_t PRIOR_FILE_BYTES = 15360;
// Must stay 32 to match the shift by 5 in Estimate.
constexpr uint32_t PRIOR_WEIGHT_FILES = 32;
// Set aside for the files after the downloading one, so that the bar slows before them.
constexpr uint32_t LATER_FILES_RESERVE = 131072;
constexpr uint32_t RATE_SAMPLES = 8;
constexpr uint32_t AUTO_FLUSH_REFRESH_MS = 5000;

struct RateSample {
    uint32_t bytes;
    uint32_t time;
};

// Everything measured during one episode. The client's counters run on across episodes, so
// progress is taken as the difference to baseline.
struct TrackState {
    uint32_t flags = 0;
    FcProgress baseline{};
    uint32_t lastBloatIndex = 0;
    uint32_t lastTime = 0;
    // Files left out of the weighting because they were stored too quickly.
    uint32_t fastFiles = 0;
    // Received bytes already turned into steps of value.
    uint32_t bytesStepped = 0;
    uint32_t value = 0;
    RateSample ring[RATE_SAMPLES]{};
    // head is the newest sample and tail the slot written next, which holds the oldest one when
    // the ring is full. At the start head points to an empty sample, so the first bytes received
    // are recorded.
    uint32_t head = RATE_SAMPLES - 1;
    uint32_t tail = 0;
    uint32_t flushRefreshTime = 0;
};

TrackState s_track;

void Begin(bool hold, bool loadingScreen, const FcProgress& baseline) {
    const uint32_t now = ExeTimeGetTickMs();
    // The whole state is replaced, so no sample or value of an earlier episode remains.
    s_track = TrackState{};
    s_track.flags = (hold ? TRACK_FLAG_HOLD : 0) | (loadingScreen ? TRACK_FLAG_LOADING_SCREEN : 0);
    s_track.baseline = baseline;
    s_track.lastBloatIndex = baseline.bloatIndex;
    s_track.lastTime = now;
    s_track.flushRefreshTime = now;
}

// The progress value 0..4096; never lower than the last one of the episode.
uint32_t Estimate(const FcProgress& p) {
    TrackState& t = s_track;
    const FcProgress& b = t.baseline;
    if ((t.flags & TRACK_FLAG_HOLD) || p.totalUnknown || t.value == TRACK_VALUE_DONE)
        return t.value;
    // The only way to TRACK_VALUE_DONE: the loop below stops one short of it, so a full bar means
    // that all files are stored.
    if (p.bloatIndex == p.totalFileCount)
        return t.value = TRACK_VALUE_DONE;

    const uint32_t downloaded = (p.downloadIndex - b.downloadIndex) - (p.skipCount - b.skipCount);
    uint32_t average = PRIOR_FILE_BYTES;
    if (downloaded) {
        // Leaves out the bytes of the file still being received, as it isn't in the count.
        average = (p.totalBytes - b.totalBytes - p.fileBytesReceived) / downloaded;
        // Blends the measured average with the prior until 32 files are in. 8 files averaging 7168
        // bytes give (8 * (7168 - 15360) + 15360 * 32) >> 5 = 13312. An average below the prior
        // wraps in between, but the sum comes out right.
        if (downloaded < PRIOR_WEIGHT_FILES)
            average = (downloaded * (average - PRIOR_FILE_BYTES) + PRIOR_FILE_BYTES * PRIOR_WEIGHT_FILES) >> 5;
    }
    const uint32_t downloading = p.totalFileCount != p.downloadIndex && p.fileBytes != 0;
    ASSERTMSG(p.downloadIndex + downloading <= p.totalFileCount,
              "progress.downloadIndex + downloadingFile <= progress.totalFileCount");
    const uint32_t later = p.totalFileCount - downloading - p.downloadIndex;
    const uint32_t remaining =
        p.fileBytes + later * average + (later ? LATER_FILES_RESERVE : 0) - p.fileBytesReceived;

    // Files stored faster than one per 10 ms are not worth a step of their own.
    const uint32_t now = ExeTimeGetTickMs();
    const uint32_t ticks = (now - t.lastTime) / 10;
    const uint32_t stored = p.bloatIndex - t.lastBloatIndex;
    // 30 files stored within 100 ms are 20 more than the 10 allowed, so 20 go to fastFiles.
    if (stored > ticks)
        t.fastFiles += stored - ticks;
    t.lastBloatIndex = p.bloatIndex;
    t.lastTime = now;

    // Bytes alone can't carry the bar past the stored files. With weight 10 and 2 files counted as
    // stored, cap is (3 * 4096 + 5) / 10 = 1229 until the next one is stored.
    const uint32_t weight = p.totalFileCount - t.fastFiles - b.bloatIndex;
    const uint32_t cap =
        weight ? ((p.bloatIndex - t.fastFiles - b.bloatIndex + 1) * TRACK_VALUE_DONE + weight / 2) / weight
               : TRACK_VALUE_DONE;
    while (t.value != TRACK_VALUE_DONE - 1) {
        const uint32_t received = (p.totalBytes - b.totalBytes) - t.bytesStepped;
        // The bytes at hand and those to come are spread over the points left up to 4095, rounded
        // up. From value 0, 1000 received and 818000 remaining make a step of 200, so five steps
        // are taken if cap allows. With nothing at hand or to come the step is 0, and only cap
        // holds the value back.
        const uint32_t step = (received + remaining - t.value + 4094) / (4095 - t.value);
        if (received < step || t.value >= cap)
            break;
        t.bytesStepped += step;
        ++t.value;
    }
    return t.value;
}

// Bytes per second over the filled samples; a stall counts once it is longer than
// twice the average sample interval.
uint32_t Rate(uint32_t sinceStart, uint32_t now) {
    TrackState& t = s_track;
    // Calls without new bytes add no sample, so the ring spans the last eight advances and not the
    // last eight calls.
    if (sinceStart > t.ring[t.head].bytes) {
        t.ring[t.tail] = {sinceStart, now};
        t.head = t.tail;
        t.tail = (t.tail + 1) % RATE_SAMPLES;
    }
    uint32_t timeSum = 0, byteSum = 0, pairs = 0;
    for (uint32_t i = t.tail; i != t.head; i = (i + 1) % RATE_SAMPLES) {
        const RateSample& from = t.ring[i];
        const RateSample& to = t.ring[(i + 1) % RATE_SAMPLES];
        // Zero bytes mark a slot not filled yet; recorded samples always have more.
        if (!from.bytes || !to.bytes)
            continue;
        timeSum += to.time - from.time;
        byteSum += to.bytes - from.bytes;
        ++pairs;
    }
    if (!pairs)
        return 0;
    const uint32_t interval = timeSum / pairs;
    const uint32_t quiet = now - t.ring[t.head].time;
    // 7 pairs with 70000 bytes in 700 ms give 100000 bytes per second. After 500 ms of quiet, 500
    // - 200 = 300 ms are added, and the rate falls to 70000.
    if (quiet > 2 * interval)
        timeSum += quiet - 2 * interval;
    // 64 bits: a few megabytes times 1000 would not fit in 32.
    return timeSum ? static_cast<uint32_t>((uint64_t{byteSum} * 1000 + timeSum / 2) / timeSum) : 0;
}

}  // namespace

// The baseline is read last, after the flush, so that progress made up to then isn't counted in
// the episode.
void ITrackStart(bool hold, bool loadingScreen) {
    DnArchiveSetAutoFlush(false);
    FcArchiveFlush();
    FcProgress baseline{};
    FcApiGetProgress(&baseline);
    Begin(hold, loadingScreen, baseline);
}

void ITrackStartForTest(bool hold, bool loadingScreen, const FcProgress& baseline) {
    DnArchiveSetAutoFlush(false);
    Begin(hold, loadingScreen, baseline);
}

void ITrackStop() {
    DnArchiveSetAutoFlush(true);
    // Only the flags are cleared; the baseline and the value stay until the next start.
    s_track.flags = 0;
}

void ITrackEndHold() {
    // Bytes received during the hold aren't lost: none were stepped yet, so the next Estimate
    // counts them all.
    s_track.flags &= ~TRACK_FLAG_HOLD;
}

bool ITrackIsLoadingScreenActive() {
    return (s_track.flags & TRACK_FLAG_LOADING_SCREEN) != 0;
}

void ITrackGetBytes(uint32_t state, const FcProgress& progress, uint32_t* bytes) {
    const bool counting = state == FILECLI_STATE_CONNECTED || state == FILECLI_STATE_DONE;
    *bytes = counting ? progress.totalBytes - s_track.baseline.totalBytes : 0;
}

// percent and value may be null, the other pointers may not. The status word is a sum meant for
// comparing with an earlier one, not for taking apart. The value enters it as whole percents, 2048
// as 50 << 25, so smaller moves of the bar don't change it.
void ITrackReport(uint32_t state, const FcProgress& progress, uint32_t* status, uint32_t* percent, uint32_t* value,
                  uint32_t* phase, uint32_t* bytes, uint32_t* rate, uint32_t* filesLeft) {
    TrackState& t = s_track;
    *bytes = 0;
    *rate = 0;
    *filesLeft = ~0u;
    const bool hold = (t.flags & TRACK_FLAG_HOLD) != 0;
    // With downloads disabled the status is a plain 0 or 100, not the sum built at the end.
    if (!DownloadIsEnabled()) {
        *status = hold ? 0 : 100;
        if (percent)
            *percent = *status;
        if (value)
            *value = hold ? 0 : TRACK_VALUE_DONE;
        *phase = TRACK_PHASE_LOADING;
        return;
    }
    const uint32_t now = ExeTimeGetTickMs();
    // Something else may have switched it back on meanwhile.
    if (now - t.flushRefreshTime >= AUTO_FLUSH_REFRESH_MS) {
        DnArchiveSetAutoFlush(false);
        t.flushRefreshTime = now;
    }
    const uint32_t v = Estimate(progress);
    // Rounds down: 4095 still gives 99, so 100 appears only with TRACK_VALUE_DONE.
    if (percent)
        *percent = v * 100 >> 12;
    if (value)
        *value = v;
    const uint32_t sinceStart = progress.totalBytes - t.baseline.totalBytes;
    const uint32_t currentRate = Rate(sinceStart, now);
    switch (state) {
    case FILECLI_STATE_CONNECTED:
    case FILECLI_STATE_DONE:
        *bytes = sinceStart;
        *rate = currentRate;
        // Downloading goes before decompressing, as files may be stored while others still arrive.
        // With both finished, a value below TRACK_VALUE_DONE means a hold or an unknown total,
        // which shows as connecting.
        if (progress.totalFileCount != progress.downloadIndex)
            *phase = TRACK_PHASE_DOWNLOADING;
        else if (progress.totalFileCount != progress.bloatIndex)
            *phase = TRACK_PHASE_DECOMPRESSING;
        else
            *phase = v == TRACK_VALUE_DONE ? TRACK_PHASE_LOADING : TRACK_PHASE_CONNECTING;
        if (!hold && !progress.totalUnknown)
            *filesLeft = progress.totalFileCount - progress.bloatIndex;
        break;
    case FILECLI_STATE_CONNECT_FAILURE:
        *phase = TRACK_PHASE_FAILED;
        break;
    case FILECLI_STATE_LOOKUP:
    case FILECLI_STATE_CONNECTING:
        *phase = TRACK_PHASE_CONNECTING;
        break;
    default:
        FATAL_SWITCH(state);
    }
    *status = *phase * 0x400000 + ((v * 819200) & 0xFE000000) + *bytes + *rate + *filesLeft;
}
