// Audio endpoints in the manner of the Windows session audio interface, for the sound
// engine's WASAPI output: an enumerator of endpoints with ids, names, data flow and
// state; audio clients with a mix format, format checks, periods, a render buffer whose
// padding drains at the device's rate, a clock, and capture packets. By default the
// endpoints are the sinks and sources of the PulseAudio server that runs (none when no
// server answers), each played or recorded through a stream of its own; the device
// period is 10 ms, the shared-mode mix format the device's channels and rate in float
// samples. Tests may set stand-in endpoints instead, played silently and recording a
// synthetic source (a counting pattern), with the formats each accepts and injected
// failures; with a manual clock the stand-ins move only when WasapiStep is called, and
// what their render clients play is kept for the test.
// Results are the interface's HRESULT numbers; 0 is success.
#pragma once

#include "Platform/WinMm/WaveFormat.h"

#include <cstdint>
#include <string>
#include <vector>

inline constexpr int32_t WASAPI_OK = 0;
inline constexpr int32_t WASAPI_FALSE = 1;  // not supported as asked; a closest format is offered
inline constexpr int32_t WASAPI_E_FAIL = static_cast<int32_t>(0x80004005);
inline constexpr int32_t WASAPI_E_INVALID_ARG = static_cast<int32_t>(0x80070057);
inline constexpr int32_t WASAPI_E_NOT_FOUND = static_cast<int32_t>(0x80070490);
inline constexpr int32_t WASAPI_E_NOT_INITIALIZED = static_cast<int32_t>(0x88890001);
inline constexpr int32_t WASAPI_E_ALREADY_INITIALIZED = static_cast<int32_t>(0x88890002);
inline constexpr int32_t WASAPI_E_UNSUPPORTED_FORMAT = static_cast<int32_t>(0x88890008);
inline constexpr int32_t WASAPI_E_BUFFER_TOO_LARGE = static_cast<int32_t>(0x88890006);
inline constexpr int32_t WASAPI_E_OUT_OF_ORDER = static_cast<int32_t>(0x88890007);

// Data flows and states.
enum : int32_t { WASAPI_RENDER = 0, WASAPI_CAPTURE = 1, WASAPI_ALL = 2 };
inline constexpr uint32_t WASAPI_STATE_ACTIVE = 1;
// Share modes; the buffer flag that writes silence.
enum : int32_t { WASAPI_SHARED = 0, WASAPI_EXCLUSIVE = 1 };
inline constexpr uint32_t WASAPI_BUFFER_SILENT = 2;

struct WasapiEndpointConfig {
    std::u16string id;  // an 18-character prefix, then the GUID text
    std::u16string description;
    std::u16string friendlyName;
    int32_t dataFlow = WASAPI_RENDER;
    uint32_t state = WASAPI_STATE_ACTIVE;
    uint16_t mixChannels = 2;
    uint32_t mixRate = 48000;
    uint32_t mixKind = WAVE_KIND_FLOAT;  // the mix format's sample kind
    uint32_t accepts = WAVE_KIND_ALL;    // WAVE_KIND_... bits
    int64_t defaultPeriod = 100000;      // 100-ns units
    int64_t minimumPeriod = 30000;
    std::string pulseName;  // the PulseAudio sink or source behind it; empty: a stand-in
};

// Calls that can be made to fail.
enum class WasapiCall : int32_t {
    NONE,
    CREATE_ENUMERATOR,
    DEFAULT_ENDPOINT,
    ENUM_ENDPOINTS,
    PROPERTY,
    ACTIVATE,
    MIX_FORMAT,
    DEVICE_PERIOD,
    INITIALIZE,
    BUFFER_SIZE,
    SERVICE,
    PADDING,
    GET_BUFFER,
    RELEASE_BUFFER,
    CLOCK,
    START,
    STOP,
    NEXT_PACKET,
};

struct WasapiConfig {
    std::vector<WasapiEndpointConfig> endpoints;
    int32_t defaultRender = -1;  // index into endpoints, -1 none
    int32_t defaultCapture = -1;
    bool manualClock = false;
    WasapiCall failCall = WasapiCall::NONE;
    int32_t failResult = WASAPI_E_FAIL;
};

// What the last Initialize was asked (for tests).
struct WasapiInitRecord {
    int32_t shareMode;
    uint32_t flags;
    int64_t duration;
    int64_t period;
    WaveFormat format;
};

struct WasapiEnumerator;
struct WasapiDevice;
struct WasapiClient;

// Replaces the endpoints with stand-ins (clients already made keep their endpoint's);
// WasapiReset goes back to the PulseAudio server's.
void WasapiConfigure(const WasapiConfig& config);
void WasapiReset();
// Moves every started client by frames of its own rate (manual clock only): render
// clients play from their buffers, capture clients receive frames.
void WasapiStep(uint32_t frames);
// The bytes played by render clients since the last configuration (manual clock only).
std::vector<uint8_t> WasapiPlayed();
WasapiInitRecord WasapiLastInitialize();
// The value of byte i of the synthetic capture stream (for tests).
uint8_t WasapiSourceByte(uint64_t i);

int32_t WasapiCreateEnumerator(WasapiEnumerator** out);
void WasapiReleaseEnumerator(WasapiEnumerator* enumerator);
// The default endpoint of a flow; WASAPI_E_NOT_FOUND when there is none.
int32_t WasapiGetDefaultEndpoint(WasapiEnumerator* enumerator, int32_t flow, WasapiDevice** out);
// Lists the endpoints of a flow (WASAPI_ALL: every one) whose state is in stateMask;
// WasapiEndpointItem then opens item i of that list.
int32_t WasapiEnumEndpoints(WasapiEnumerator* enumerator, int32_t flow, uint32_t stateMask, uint32_t* count);
int32_t WasapiEndpointItem(WasapiEnumerator* enumerator, uint32_t index, WasapiDevice** out);
int32_t WasapiGetDevice(WasapiEnumerator* enumerator, const char16_t* id, WasapiDevice** out);

// The device's strings stay valid until it is released.
int32_t WasapiDeviceGetId(WasapiDevice* device, const char16_t** id);
int32_t WasapiDeviceGetDescription(WasapiDevice* device, const char16_t** text);
int32_t WasapiDeviceGetFriendlyName(WasapiDevice* device, const char16_t** text);
int32_t WasapiDeviceGetDataFlow(WasapiDevice* device, int32_t* flow);
int32_t WasapiDeviceActivate(WasapiDevice* device, WasapiClient** out);
void WasapiReleaseDevice(WasapiDevice* device);

int32_t WasapiClientGetMixFormat(WasapiClient* client, WaveFormat* format);
// OK when the format is taken as it is; WASAPI_FALSE with the mix format in closest when
// only its rate or channels differ; WASAPI_E_UNSUPPORTED_FORMAT for a sample kind the
// device lacks.
int32_t WasapiClientIsFormatSupported(WasapiClient* client, int32_t shareMode, const WaveFormat* format,
                                      WaveFormat* closest);
int32_t WasapiClientGetDevicePeriod(WasapiClient* client, int64_t* defaultPeriod, int64_t* minimumPeriod);
int32_t WasapiClientInitialize(WasapiClient* client, int32_t shareMode, uint32_t flags, int64_t duration,
                               int64_t period, const WaveFormat* format);
int32_t WasapiClientGetBufferSize(WasapiClient* client, uint32_t* frames);
// Checks that the client offers its render, capture or clock service.
int32_t WasapiClientGetService(WasapiClient* client);
int32_t WasapiClientGetCurrentPadding(WasapiClient* client, uint32_t* frames);
int32_t WasapiClientStart(WasapiClient* client);
int32_t WasapiClientStop(WasapiClient* client);
void WasapiReleaseClient(WasapiClient* client);

// Render: frames to write after the padding; WASAPI_E_BUFFER_TOO_LARGE when they do not fit.
int32_t WasapiRenderGetBuffer(WasapiClient* client, uint32_t frames, uint8_t** data);
int32_t WasapiRenderReleaseBuffer(WasapiClient* client, uint32_t frames, uint32_t flags);
// Clock: position in units of the frequency (bytes per second of the client's format).
int32_t WasapiClockGetFrequency(WasapiClient* client, uint64_t* frequency);
int32_t WasapiClockGetPosition(WasapiClient* client, uint64_t* position);
// Capture: packets of at most one device period.
int32_t WasapiCaptureGetNextPacketSize(WasapiClient* client, uint32_t* frames);
int32_t WasapiCaptureGetBuffer(WasapiClient* client, uint8_t** data, uint32_t* frames, uint32_t* flags);
int32_t WasapiCaptureReleaseBuffer(WasapiClient* client, uint32_t frames);
