// The profiler server: a system initialised with SOUND_INIT_PROFILER listens on a
// loopback port; viewers connect, subscribe to packet kinds at intervals of their own,
// and receive the system's CPU usage and snapshots of its DSP graph. One profiler and
// its two providers serve the whole process; the first system that asks creates them,
// the last one that asked releases them. All of it runs on the thread of the system
// update, which ticks it every 50 ms of the engine's millisecond clock. Sockets are
// non-blocking: a viewer that does not read loses packets, one that fails is dropped.
//
// Packets are little-endian: a 12-byte header (total size, milliseconds since the
// profiler started, type, subtype, two zero bytes), then the payload.
#pragma once

#include "External/Src/Mixr/src/SoundList.h"
#include "External/Src/Mixr/src/SoundNetOs.h"

#include <cstdint>

class SoundSystem;
struct SoundCrit;

inline constexpr uint16_t SOUND_PROFILE_DEFAULT_PORT = 9264;
inline constexpr uint32_t SOUND_PROFILE_HEADER_BYTES = 12;
inline constexpr uint32_t SOUND_PROFILE_TICK_MS = 50;
inline constexpr uint32_t SOUND_PROFILE_BUFFER_BYTES = 16384;  // a viewer's send buffer at first; the largest request
inline constexpr int32_t SOUND_PROFILE_SUBSCRIPTIONS = 32;
inline constexpr uint32_t SOUND_PROFILE_CPU_BYTES = 24;
inline constexpr uint32_t SOUND_PROFILE_DSP_RECORD_BYTES = 45;
inline constexpr uint32_t SOUND_PROFILE_DSP_NAME_BYTES = 32;

enum SoundProfilePacketType : uint8_t {
    SOUND_PROFILE_PACKET_REQUEST = 0,  // viewer to engine: subscribe (type, subtype, interval ms; 0 cancels)
    SOUND_PROFILE_PACKET_DSP = 1,      // the DSP graph: 45-byte unit records
    SOUND_PROFILE_PACKET_CPU = 3,      // DSP, stream and update CPU percentages (floats)
};

struct SoundProfileSubscription {
    uint8_t type = 255;  // 255: free
    uint8_t subtype = 0;
    int32_t interval = 0;
    uint32_t lastSent = 0;  // time stamp of the last packet sent for it
};

struct SoundProfilerViewer {
    SoundListNode link;
    uint32_t flags = 0;  // bit 0: dead
    HSoundSocket socket = SOUND_SOCKET_NONE;
    uint8_t* buffer = nullptr;
    uint32_t writePos = 0;  // where the next packet goes
    uint32_t sendPos = 0;   // what goes out next
    uint32_t capacity = 0;
    SoundProfileSubscription subscriptions[SOUND_PROFILE_SUBSCRIPTIONS];
};

// A data provider: the profiler runs it every tick (interval 0) or once its interval
// has passed.
class SoundProfilerProvider {
public:
    virtual ~SoundProfilerProvider() = default;
    virtual SoundResult Init() { return SOUND_OK; }
    virtual SoundResult Release() { return SOUND_OK; }
    virtual SoundResult Update(SoundSystem* system, uint32_t elapsed) = 0;

    SoundListNode m_link;
    uint32_t m_interval = 0;
    uint32_t m_accumulated = 0;
};

class SoundProfiler {
public:
    HSoundSocket m_listenSocket = SOUND_SOCKET_NONE;
    SoundListNode m_viewers;    // owners: SoundProfilerViewer
    SoundListNode m_providers;  // owners: SoundProfilerProvider
    SoundCrit* m_crit = nullptr;
    uint32_t m_elapsedSinceTick = SOUND_PROFILE_TICK_MS;  // so that the first update ticks
    uint32_t m_startTime = 0;
};

// Creates the process's profiler listening on port (9264 for 0); again is harmless.
SoundResult SoundProfileInit(uint16_t port);
// Create the two providers and add them to the profiler (once per process).
SoundResult SoundProfileDspInit();
SoundResult SoundProfileCpuInit();
// One system update's share: UNINITIALIZED without a profiler.
SoundResult SoundProfileUpdate(SoundSystem* system, uint32_t elapsed);
// Stamps the packet (its header's size field says how long it is) and queues it for
// every viewer that subscribed to its kind and whose interval has passed.
SoundResult SoundProfileSend(uint8_t* packet);
// Each releases its part when the last system that started the profiler closes.
SoundResult SoundProfileRelease();
SoundResult SoundProfileDspRelease();
SoundResult SoundProfileCpuRelease();
// True when the closing system is the last one that started the profiler.
bool SoundProfileLastUser();
// The process's profiler, or null.
SoundProfiler* SoundProfileGet();
// Releases everything whatever the count of systems (tests).
void SoundProfileReset();

// The DSP provider's traversal stack and packet capacities (units, records); 0 without it.
void SoundProfileDspCapacities(uint32_t* stack, uint32_t* records);
// Reads a viewer's waiting requests (what the update does for each viewer).
void SoundProfileReadRequests(SoundProfilerViewer* viewer);
// Writes a packet header.
void SoundProfileWriteHeader(uint8_t* packet, uint32_t size, uint8_t type, uint8_t subtype);
