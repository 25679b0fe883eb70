// The loading screen "Loading", screen 0 of the game frame while the client travels to a
// map: a picture (a snapshot of the map being left, or the destination region's picture),
// the destination's name, the download progress bar with its status line and counter, and
// the map server's address. Control message 84 says the game has been entered: the
// updates stop and the screen fades out.
// Policies:
// - One loading screen at a time; its state lives in file statics.
// - While it stands the frame-rate metric is 60, and it is given back when it goes.
// - The status texts change at most every 100 ms, and only when the download's progress
//   signature changed.
// - What it takes from the device, the downloads, the mission client and the map table goes
//   through one table of operations, so that tests script them and step the clock.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

struct ConstMissionRec;
struct NetAddress;
using HGrTexture = HandleRec*;

inline constexpr uint32_t LD_MSG_GAME_ENTERED = 84;

// Create data: the travel record {destination map, snapshot flag, download-tracking flag}
// (UiMsgMissionTravel).

// Child codes.
enum : int32_t {
    LD_CHILD_HEADER = 0,
    LD_CHILD_SERVER = 1,
    LD_CHILD_PROGRESS = 2,
    LD_CHILD_MISSION = 3,
    LD_CHILD_STATUS = 4,
    LD_CHILD_COUNTER = 5,
    LD_CHILD_PICTURE = 6,
    LD_CHILD_BANNER = 8,
};

// Download states the progress poll reports.
enum : uint32_t {
    LD_STATE_IDLE = 0,
    LD_STATE_DOWNLOADING = 2,
    LD_STATE_3 = 3,
    LD_STATE_4 = 4,
    LD_STATE_5 = 5,
};

struct LdFrameOps {
    int32_t (*getModeMetric)(uint32_t mode, uint32_t metric);
    void (*setMetric)(uint32_t mode, uint32_t metric, int32_t value);
    void (*cancelRequests)();
    void (*requestManifest)();
    void (*trackProgress)(bool track);
    void (*stopTracking)();
    // signature, percentage, state, bytes received, bytes per second, files left (-1: none).
    void (*poll)(uint32_t* signature, uint32_t* percent, uint32_t* state, uint32_t* bytes, uint32_t* rate,
                 uint32_t* remaining);
    void (*serverAddress)(NetAddress* out);  // zeros while unknown
    uint32_t (*nowMs)();
    const ConstMissionRec* (*mapRecord)(uint32_t mapId);  // null outside the table
    HGrTexture (*loadTexture)(uint32_t fileId, uint32_t textureFlags);
    // A snapshot of the current map: its texture and the back buffer's size; null when none
    // can be taken.
    HGrTexture (*snapshot)(Coord2u* backBuffer);
    // Whether the device can draw the material.
    bool (*validateMaterial)(HGrMaterial material);
};
const LdFrameOps* LdFrameGetOps();
// Replaces the table (null restores the program's own); the caller keeps it.
void LdFrameSetOps(const LdFrameOps* ops);

uintptr_t LdFrameProc(const FrameMsgHdr* hdr, void* data, void* result);

// The region picture's file id for a region value.
uint32_t LdRegionPicture(uint32_t region);
// The size of a snapshot's texture: each side the next power of two, at most 1024.
Coord2u LdSnapshotTextureDims(Coord2u backBuffer);
// The texture of a back buffer read as ARGB 8888 (rows top to bottom), scaled bicubic to
// LdSnapshotTextureDims.
HGrTexture LdSnapshotTexture(const uint32_t* argb, Coord2u backBuffer);
// The status text of a progress poll (coded; valid until the next text is made).
const char16_t* LdStatusText(uint32_t state, uint32_t bytes, uint32_t rate);
