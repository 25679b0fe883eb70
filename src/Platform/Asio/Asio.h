// Low-latency audio drivers in the manner of the Windows ASIO interface, for the sound
// engine's ASIO output: the driver object's calls, its records and the host's callbacks,
// and creation of a driver from its class identifier. Linux has no such drivers and
// nothing is ever loaded from a path: a class identifier resolves only through the
// table of driver classes built into the program. The one built-in kind is a paced
// driver whose thread switches buffer halves at its rate on the real clock (or, with a
// manual clock, only when AsioStep is called); tests register classes of it with the
// channels, sample types, buffer sizes, rate and failures they need.
// Results are the interface's error numbers; ASIO_OK is success.
#pragma once

#include "Base/Compress/CmpApi.h"

#include <cstdint>
#include <string>
#include <vector>

inline constexpr int32_t ASIO_OK = 0;
inline constexpr int32_t ASIO_SUCCESS = 0x3F4847A0;  // answered by future calls that are supported
inline constexpr int32_t ASIO_NOT_PRESENT = -1000;
inline constexpr int32_t ASIO_HW_MALFUNCTION = -999;
inline constexpr int32_t ASIO_INVALID_PARAMETER = -998;
inline constexpr int32_t ASIO_INVALID_MODE = -997;
inline constexpr int32_t ASIO_NO_MEMORY = -994;
// Creation of a class that is not built in.
inline constexpr int32_t ASIO_CLASS_NOT_REGISTERED = static_cast<int32_t>(0x80040154);

// Sample types: big-endian 0..4 and 8..11, little-endian 16..20 and 24..27.
enum : int32_t {
    ASIO_ST_INT16_MSB = 0,
    ASIO_ST_INT24_MSB = 1,
    ASIO_ST_INT32_MSB = 2,
    ASIO_ST_FLOAT32_MSB = 3,
    ASIO_ST_FLOAT64_MSB = 4,
    ASIO_ST_INT32_MSB16 = 8,
    ASIO_ST_INT32_MSB24 = 11,
    ASIO_ST_INT16_LSB = 16,
    ASIO_ST_INT24_LSB = 17,
    ASIO_ST_INT32_LSB = 18,
    ASIO_ST_FLOAT32_LSB = 19,
    ASIO_ST_FLOAT64_LSB = 20,
    ASIO_ST_INT32_LSB16 = 24,
    ASIO_ST_INT32_LSB18 = 25,
    ASIO_ST_INT32_LSB20 = 26,
    ASIO_ST_INT32_LSB24 = 27,
};

// Bytes of one sample of a type; 0 for a type the interface does not define.
uint32_t AsioSampleBytes(int32_t type);

// One channel's buffers: the host fills is-input and channel, the driver the two halves.
struct AsioBufferInfo {
    int32_t isInput;
    int32_t channel;
    void* buffers[2];
};

// 52 bytes, as drivers fill it.
struct AsioChannelInfo {
    int32_t channel;
    int32_t isInput;
    int32_t isActive;
    int32_t channelGroup;
    int32_t type;
    char name[32];
};
static_assert(sizeof(AsioChannelInfo) == 52);

inline constexpr uint32_t ASIO_TIME_SAMPLE_POSITION_VALID = 1;
inline constexpr uint32_t ASIO_TIME_SYSTEM_TIME_VALID = 2;

#pragma pack(push, 4)
// The time information handed to a buffer switch: 148 bytes.
struct AsioTime {
    int32_t reserved[4];
    double speed;
    int64_t systemTime;      // ns
    int64_t samplePosition;
    double sampleRate;
    uint32_t flags;
    char reserved2[12];
    double timeCodeSpeed;
    int64_t timeCodeSamples;
    uint32_t timeCodeFlags;
    char future[64];
};
#pragma pack(pop)
static_assert(sizeof(AsioTime) == 148);

// The host's callbacks, called on the driver's thread.
struct AsioCallbacks {
    void (*bufferSwitch)(int32_t index, int32_t directProcess);
    void (*sampleRateDidChange)(double rate);
    int32_t (*message)(int32_t selector, int32_t value, void* message, double* opt);
    AsioTime* (*bufferSwitchTimeInfo)(AsioTime* time, int32_t index, int32_t directProcess);
};

// A driver object: the calls a host makes, in the order a host makes them.
class CAsioDriver {
public:
    virtual ~CAsioDriver() = default;
    // True when the driver could be brought up; sysRef is the host's window.
    virtual bool Init(void* sysRef) = 0;
    virtual void GetDriverName(char name[32]) = 0;
    virtual int32_t GetDriverVersion() = 0;
    virtual void GetErrorMessage(char text[124]) = 0;
    virtual int32_t Start() = 0;
    virtual int32_t Stop() = 0;
    virtual int32_t GetChannels(int32_t* inputs, int32_t* outputs) = 0;
    virtual int32_t GetBufferSize(int32_t* minimum, int32_t* maximum, int32_t* preferred, int32_t* granularity) = 0;
    virtual int32_t GetSampleRate(double* rate) = 0;
    // Samples played since start and the system time of that position (ns).
    virtual int32_t GetSamplePosition(int64_t* position, int64_t* systemTime) = 0;
    // Fills the record whose channel and is-input the host set.
    virtual int32_t GetChannelInfo(AsioChannelInfo* info) = 0;
    virtual int32_t CreateBuffers(AsioBufferInfo* infos, int32_t count, int32_t bufferSize,
                                  const AsioCallbacks* callbacks) = 0;
    virtual int32_t DisposeBuffers() = 0;
    // ASIO_OK when the driver takes the hint that the output halves are ready.
    virtual int32_t OutputReady() = 0;
};

// The JACK driver's class, always built in: it plays and records through the JACK
// server that runs (it never starts one), with one output per physical playback port
// and one input per physical capture port, 32-bit float samples, JACK's period as its
// only buffer size and JACK's process callback as its buffer switch. Init fails with a
// log line when no server answers.
inline constexpr Guid ASIO_JACK_CLASS = {0x6B1D4A3E, 0x5C2F, 0x4E8A, {0x9D, 0x27, 0x3A, 0x41, 0x0C, 0x6E, 0x8F, 0x52}};
inline constexpr char ASIO_JACK_NAME[] = "JACK";
// Whether a JACK server answers now (the driver list offers the JACK driver then).
bool AsioJackServerRuns();

// Creates the driver of a class built into the program; ASIO_CLASS_NOT_REGISTERED for
// any other. The object is the caller's, released with delete.
int32_t AsioCreateInstance(const Guid& classId, CAsioDriver** out);

// ---- The paced driver ------------------------------------------------------------------

// Calls a paced driver can be made to fail.
enum class AsioCall : int32_t {
    NONE,
    INIT,
    START,
    STOP,
    CHANNELS,
    BUFFER_SIZE,
    SAMPLE_RATE,
    SAMPLE_POSITION,
    CHANNEL_INFO,
    CREATE_BUFFERS,
};

struct AsioDriverConfig {
    std::string name = "Paced ASIO";
    int32_t version = 1;
    std::vector<int32_t> inputTypes = {ASIO_ST_INT16_LSB, ASIO_ST_INT16_LSB};  // one per input channel
    std::vector<int32_t> outputTypes = {ASIO_ST_INT16_LSB, ASIO_ST_INT16_LSB};
    std::vector<std::string> outputNames;  // empty: "Out 1", "Out 2", ...
    int32_t bufferMinimum = 64;
    int32_t bufferMaximum = 4096;
    int32_t bufferPreferred = 1024;
    int32_t bufferGranularity = -1;  // powers of two
    double rate = 44100.0;
    bool outputReady = true;  // takes the output-ready hint
    bool manualClock = false;
    AsioCall failCall = AsioCall::NONE;
    int32_t failResult = ASIO_HW_MALFUNCTION;
    // Channel info fails from this record on (-1 never): the inputs first, then the outputs.
    int32_t failChannelInfoFrom = -1;
    std::string errorMessage = "Paced driver refused";
};

// Adds a class of the paced driver to the built-in table (a class already there takes
// the new configuration); AsioResetClasses empties the table.
void AsioRegisterClass(const Guid& classId, const AsioDriverConfig& config);
void AsioResetClasses();
// Manual clock: one buffer switch of every started paced driver (its inputs' next half
// filled from the synthetic source first); the number of drivers switched.
int32_t AsioStep();
// Switches made, and output-ready hints taken, by the paced drivers since the classes
// were last reset.
uint64_t AsioSwitches();
uint64_t AsioOutputReadyCalls();
// The value of input sample i of channel c of the synthetic source, full scale +-1.
double AsioSourceSample(int32_t channel, uint64_t i);
