// The transfer and connection status indicator "DnStat": a 16 x 16 frame whose picture
// shows the quality of the game server's ping, with a second picture while files come
// down into the archive, and a tooltip with the frame rate, the ping, the server address
// and the amount downloaded. A process-wide switch, set by the root and the game frame,
// decides whether download progress is tracked for it.
// Policies:
// - The transfer picture shows from the first pending download until three seconds after
//   the downloaded byte count last changed with nothing pending; then tracking stops until
//   downloads are pending again.
// - What it reads (downloads, ping, server address, frame rate) comes through one table
//   of operations, so that tests script it.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

struct NetAddress;

struct UiDnStatOps {
    void (*pollBytes)(uint32_t* bytes);  // the downloaded byte count being tracked
    bool (*downloadsPending)();
    void (*trackProgress)();  // starts tracking the download progress
    void (*stopTracking)();
    void (*pingStats)(uint32_t* current, uint32_t* average);  // 0, 0 without samples
    void (*serverAddress)(NetAddress* out);                    // zeros when none is known
    uint32_t (*frameRate)();
};
// Replaces the operations (null: the program's own); the caller keeps the table.
void UiDnStatSetOps(const UiDnStatOps* ops);

// Ping pictures: below 250 ms, below 750 ms, slower; none without ping samples.
enum : uint32_t {
    UI_DNSTAT_PING_GOOD = 0,
    UI_DNSTAT_PING_FAIR = 1,
    UI_DNSTAT_PING_POOR = 2,
    UI_DNSTAT_PING_NONE = 3,
};
// Seconds the transfer picture stays after the last change.
inline constexpr float UI_DNSTAT_LINGER_SECONDS = 3.0f;

// What an indicator shows.
struct UiDnStatView {
    uint32_t pingState;
    bool transferShown;
    uint32_t bytesShown;
    const char16_t* tip;  // the coded tooltip text, null without one (valid until it changes)
};

uintptr_t UiDnStatProc(const FrameMsgHdr* hdr, void* data, void* result);
// Switches the tracking of download progress for the indicators; off stops a running one.
void UiDnStatSetTracking(bool enable);
bool UiDnStatIsTracking();
// What the indicator frame shows; false when frameId is not an indicator.
bool UiDnStatGetView(FrameId frameId, UiDnStatView* view);
