// Wave output and input devices in the manner of the Windows multimedia interface, for
// the sound engine's WinMM output. Playback is one looping buffer that a device plays
// at its rate; recording fills queued blocks and reports each full block with
// WINMM_MSG_INPUT_DATA on the device's thread. A device named for an ALSA PCM plays
// through it in blocking writes on its own thread and records from it in blocking
// reads; the others are silent stand-ins that play at their rate on the real clock and
// record a synthetic source (a counting pattern). By default the devices are ALSA's
// default PCM and the PCMs its hints name, when the default PCM opens; else one silent
// stereo device each way that takes every format. Tests set the devices, the formats
// each accepts and injected failures; with a manual clock a stand-in moves only when
// WinMmStep is called, on the caller's thread, and what it plays is kept for the test.
#pragma once

#include "Platform/WinMm/WaveFormat.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Results (the interface's own numbers).
enum : uint32_t {
    WINMM_OK = 0,
    WINMM_ERR_ERROR = 1,
    WINMM_ERR_BAD_DEVICE = 2,
    WINMM_ERR_ALLOCATED = 4,
    WINMM_ERR_INVALID_HANDLE = 5,
    WINMM_ERR_INVALID_PARAM = 11,
    WINMM_ERR_BAD_FORMAT = 32,
    WINMM_ERR_STILL_PLAYING = 33,
    WINMM_ERR_UNPREPARED = 34,
};

// The message an input device sends when a block is full.
inline constexpr uint32_t WINMM_MSG_INPUT_DATA = 0x3C0;

// Header flags.
enum : uint32_t {
    WINMM_HEADER_DONE = 0x1,
    WINMM_HEADER_PREPARED = 0x2,
    WINMM_HEADER_BEGIN_LOOP = 0x4,
    WINMM_HEADER_END_LOOP = 0x8,
    WINMM_HEADER_IN_QUEUE = 0x10,
};

// A buffer handed to a device, followed by the word the engine keeps its data pointer in.
struct WinMmHeader {
    uint8_t* data;
    uint32_t bufferLength;
    uint32_t bytesRecorded;
    uintptr_t user;
    uint32_t flags;
    uint32_t loops;
    WinMmHeader* next;
    uintptr_t reserved;
    uint8_t* dataWord;
};

// The capabilities record; the product name holds at most 31 characters.
struct WinMmCaps {
    char productName[32];
    uint32_t channels;
};

struct WinMmDeviceConfig {
    WinMmDeviceConfig() = default;
    WinMmDeviceConfig(std::string productName_, uint32_t accepts_, uint16_t maxChannels_, uint32_t openResult_,
                      std::string alsaName_ = {})
        : productName(std::move(productName_)), accepts(accepts_), maxChannels(maxChannels_),
          openResult(openResult_), alsaName(std::move(alsaName_)) {}

    std::string productName;
    uint32_t accepts = WAVE_KIND_ALL;  // WAVE_KIND_... bits
    uint16_t maxChannels = 8;
    uint32_t openResult = WINMM_OK;  // forced result of every open
    std::string alsaName;            // the ALSA PCM it plays or records through; empty: a stand-in
};

// Calls that can be made to fail.
enum class WinMmCall : int32_t {
    NONE,
    OUT_PREPARE,
    OUT_WRITE,
    IN_PREPARE,
    IN_ADD_BUFFER,
    IN_START,
};

struct WinMmConfig {
    std::vector<WinMmDeviceConfig> outputs;
    std::vector<WinMmDeviceConfig> inputs;
    bool manualClock = false;
    WinMmCall failCall = WinMmCall::NONE;
    uint32_t failResult = WINMM_ERR_ERROR;
};

struct WinMmOut;
struct WinMmIn;
using WinMmInCallback = void (*)(WinMmIn* device, uint32_t message, void* instance);

// Replaces the devices (no device may be open); WinMmReset goes back to the default.
void WinMmConfigure(const WinMmConfig& config);
void WinMmReset();
// Moves the clock of every open device by frames of its own rate (manual clock only):
// outputs play, started inputs capture and report full blocks before this returns.
void WinMmStep(uint32_t frames);
// The bytes played by output devices since the last configuration (manual clock only).
std::vector<uint8_t> WinMmPlayed();
// The format of the last successful or refused open of an output or input device.
WaveFormat WinMmLastOpenFormat();

uint32_t WinMmOutGetNumDevs();
uint32_t WinMmOutGetDevCaps(uint32_t device, WinMmCaps* caps);
uint32_t WinMmOutOpen(WinMmOut** out, uint32_t device, const WaveFormat* format);
uint32_t WinMmOutClose(WinMmOut* out);
uint32_t WinMmOutPrepareHeader(WinMmOut* out, WinMmHeader* header);
uint32_t WinMmOutUnprepareHeader(WinMmOut* out, WinMmHeader* header);
// Queues a prepared header; a looping one (begin and end loop flags) plays forever.
uint32_t WinMmOutWrite(WinMmOut* out, WinMmHeader* header);
// Stops playing and gives back every queued header; the position returns to 0.
uint32_t WinMmOutReset(WinMmOut* out);
// Bytes played since the last reset.
uint32_t WinMmOutGetPosition(WinMmOut* out, uint32_t* bytes);

uint32_t WinMmInGetNumDevs();
uint32_t WinMmInGetDevCaps(uint32_t device, WinMmCaps* caps);
uint32_t WinMmInOpen(WinMmIn** in, uint32_t device, const WaveFormat* format, WinMmInCallback callback,
                     void* instance);
uint32_t WinMmInClose(WinMmIn* in);
uint32_t WinMmInPrepareHeader(WinMmIn* in, WinMmHeader* header);
uint32_t WinMmInUnprepareHeader(WinMmIn* in, WinMmHeader* header);
uint32_t WinMmInAddBuffer(WinMmIn* in, WinMmHeader* header);
uint32_t WinMmInStart(WinMmIn* in);
// Stops capturing and gives back every queued header.
uint32_t WinMmInReset(WinMmIn* in);
// The value of byte i of the synthetic source's stream (for tests).
uint8_t WinMmSourceByte(uint64_t i);
