/*
 * Creates audio drivers by class id: a JACK driver for one fixed id, otherwise a simulated driver
 * built from a registered configuration. A simulated driver fills its inputs with a computed ramp
 * and calls the host once per buffer, from its own clock thread or, with a manual clock, from
 * AsioStep. The host goes through Init, CreateBuffers and Start in that order; Stop or
 * DisposeBuffers ends the switches. One registry, shared by the process, holds the classes, the
 * started manual drivers and the counters.
 */
#include "Platform/Asio/Asio.h"

#include "Platform/Asio/AsioJack.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

class CPacedDriver;

struct DriverClass {
    Guid classId;
    AsioDriverConfig config;
};

// The table of built-in classes and the drivers started on the manual clock.
struct Registry {
    // Guards classes and started. The counters are atomic instead, because clock threads count
    // without this lock and a host may call OutputReady from a callback while AsioStep holds it.
    std::mutex mutex;
    std::vector<DriverClass> classes;
    std::vector<CPacedDriver*> started;
    std::atomic<uint64_t> switches{0};
    std::atomic<uint64_t> outputReadyCalls{0};
};

Registry& Classes() {
    // Never deleted, so a driver that halts or switches during process exit still finds a live
    // registry.
    static Registry* s_registry = new Registry;
    return *s_registry;
}

bool SameClass(const Guid& a, const Guid& b) {
    return memcmp(&a, &b, sizeof(Guid)) == 0;
}

// Writes v (full scale +-1, source values stay below 0.5) as a sample of type at p.
void PutSample(uint8_t* p, int32_t type, double v) {
    switch (type) {
    case ASIO_ST_INT16_LSB:
    case ASIO_ST_INT16_MSB: {
        // Source values run from -0.5 to 31/64, so the scaled value fits: 0.25 becomes 8192.
        const int16_t s = static_cast<int16_t>(v * 32768.0);
        memcpy(p, &s, 2);
        break;
    }
    case ASIO_ST_INT24_LSB:
    case ASIO_ST_INT24_MSB: {
        // Three bytes, lowest first: 0.25 scales to 2097152, or 0x200000, and is stored as 00 00
        // 20.
        const int32_t s = static_cast<int32_t>(v * 8388608.0);
        p[0] = static_cast<uint8_t>(s);
        p[1] = static_cast<uint8_t>(s >> 8);
        p[2] = static_cast<uint8_t>(s >> 16);
        break;
    }
    case ASIO_ST_INT32_LSB:
    case ASIO_ST_INT32_MSB: {
        const int32_t s = static_cast<int32_t>(v * 2147483648.0);
        memcpy(p, &s, 4);
        break;
    }
    case ASIO_ST_FLOAT32_LSB:
    case ASIO_ST_FLOAT32_MSB: {
        const float s = static_cast<float>(v);
        memcpy(p, &s, 4);
        break;
    }
    case ASIO_ST_FLOAT64_LSB:
    case ASIO_ST_FLOAT64_MSB:
        memcpy(p, &v, 8);
        break;
    default: {
        // 32-bit containers holding fewer valid bits, low bits first.
        const int32_t s = static_cast<int32_t>(v * 32768.0);
        memcpy(p, &s, 4);
        break;
    }
    }
}

// A driver without hardware, whose answers and failures come from its configuration. When failCall
// names a call, that call returns its failure before it changes any driver state. Output buffers
// are handed to the host but not read.
class CPacedDriver final : public CAsioDriver {
public:
    explicit CPacedDriver(const AsioDriverConfig& config) : m_config(config) {}
    // Disposing also halts, so the clock thread is joined before the members it uses are
    // destroyed.
    ~CPacedDriver() override { DisposeBuffers(); }

    bool Init(void*) override {
        if (m_config.failCall == AsioCall::INIT) {
            // Kept for GetErrorMessage, which the host can ask after the failure; a successful
            // Init empties it.
            m_error = m_config.errorMessage;
            return false;
        }
        m_error.clear();
        m_initialised = true;
        return true;
    }
    void GetDriverName(char name[32]) override { AsioCopyText(name, m_config.name, 32); }
    int32_t GetDriverVersion() override { return m_config.version; }
    void GetErrorMessage(char text[124]) override { AsioCopyText(text, m_error, 124); }

    int32_t Start() override {
        if (Fails(AsioCall::START))
            return m_config.failResult;
        // No channels means no successful CreateBuffers since the last disposal, so there is
        // nothing to switch.
        if (m_channels.empty())
            return ASIO_INVALID_MODE;
        // A second start must stop here: assigning to m_thread while it is still joinable would
        // end the process.
        if (m_started)
            return ASIO_OK;
        m_started = true;
        if (m_config.manualClock) {
            Registry& r = Classes();
            std::lock_guard lock(r.mutex);
            r.started.push_back(this);
        } else {
            {
                std::lock_guard lock(m_mutex);
                // Set before the thread exists, since Main leaves its loop at once when it finds
                // m_run false.
                m_run = true;
            }
            m_thread = std::thread(&CPacedDriver::Main, this);
        }
        return ASIO_OK;
    }

    int32_t Stop() override {
        if (Fails(AsioCall::STOP))
            return m_config.failResult;
        Halt();
        return ASIO_OK;
    }

    int32_t GetChannels(int32_t* inputs, int32_t* outputs) override {
        if (Fails(AsioCall::CHANNELS))
            return m_config.failResult;
        *inputs = static_cast<int32_t>(m_config.inputTypes.size());
        *outputs = static_cast<int32_t>(m_config.outputTypes.size());
        return ASIO_OK;
    }

    int32_t GetBufferSize(int32_t* minimum, int32_t* maximum, int32_t* preferred, int32_t* granularity) override {
        if (Fails(AsioCall::BUFFER_SIZE))
            return m_config.failResult;
        *minimum = m_config.bufferMinimum;
        *maximum = m_config.bufferMaximum;
        *preferred = m_config.bufferPreferred;
        *granularity = m_config.bufferGranularity;
        return ASIO_OK;
    }

    int32_t GetSampleRate(double* rate) override {
        if (Fails(AsioCall::SAMPLE_RATE))
            return m_config.failResult;
        *rate = m_config.rate;
        return ASIO_OK;
    }

    // During a callback this is still the position of the buffer being switched, because Switch
    // advances it only afterwards.
    int32_t GetSamplePosition(int64_t* position, int64_t* systemTime) override {
        if (Fails(AsioCall::SAMPLE_POSITION))
            return m_config.failResult;
        *position = m_position.load(std::memory_order_relaxed);
        *systemTime = AsioNowNs();
        return ASIO_OK;
    }

    int32_t GetChannelInfo(AsioChannelInfo* info) override {
        if (Fails(AsioCall::CHANNEL_INFO))
            return m_config.failResult;
        const std::vector<int32_t>& types = info->isInput ? m_config.inputTypes : m_config.outputTypes;
        if (info->channel < 0 || info->channel >= static_cast<int32_t>(types.size()))
            return ASIO_INVALID_PARAMETER;
        // Numbers inputs first and outputs after them: with 2 inputs, output 0 is record 2. A
        // failChannelInfoFrom of 2 then fails every output and no input; a negative one fails
        // none.
        const int32_t record =
            info->isInput ? info->channel : static_cast<int32_t>(m_config.inputTypes.size()) + info->channel;
        if (m_config.failChannelInfoFrom >= 0 && record >= m_config.failChannelInfoFrom)
            return m_config.failResult;
        info->isActive = 0;
        // A channel counts as active while it has buffers, whether or not the driver is started.
        for (const Channel& c : m_channels)
            if (c.isInput == (info->isInput != 0) && c.channel == info->channel)
                info->isActive = 1;
        info->channelGroup = 0;
        info->type = types[static_cast<size_t>(info->channel)];
        const size_t n = static_cast<size_t>(info->channel);
        // Names count from 1, so input 0 is "In 1". An output takes its configured name if there
        // is one, else "Out" and its number.
        std::string name = info->isInput ? "In " + std::to_string(n + 1)
                           : n < m_config.outputNames.size() ? m_config.outputNames[n]
                                                              : "Out " + std::to_string(n + 1);
        AsioCopyText(info->name, name, sizeof(info->name));
        return ASIO_OK;
    }

    int32_t CreateBuffers(AsioBufferInfo* infos, int32_t count, int32_t bufferSize,
                          const AsioCallbacks* callbacks) override {
        if (Fails(AsioCall::CREATE_BUFFERS))
            return m_config.failResult;
        if (!m_initialised || !infos || count <= 0 || !callbacks || bufferSize < m_config.bufferMinimum ||
            bufferSize > m_config.bufferMaximum)
            return ASIO_INVALID_MODE;
        // Creating again replaces the earlier set; the clock stops first, so no switch touches
        // buffers being freed.
        DisposeBuffers();
        for (int32_t k = 0; k < count; ++k) {
            const AsioBufferInfo& info = infos[k];
            const std::vector<int32_t>& types = info.isInput ? m_config.inputTypes : m_config.outputTypes;
            if (info.channel < 0 || info.channel >= static_cast<int32_t>(types.size())) {
                // Drops the channels built so far, so a later Start gives ASIO_INVALID_MODE
                // instead of running with part of the set.
                m_channels.clear();
                return ASIO_INVALID_PARAMETER;
            }
            Channel c;
            c.isInput = info.isInput != 0;
            c.channel = info.channel;
            c.type = types[static_cast<size_t>(info.channel)];
            // One allocation holds both halves: 256 frames of a 3-byte type take 1536 bytes, and
            // the second half begins at 768.
            c.bytes.assign(2 * static_cast<size_t>(bufferSize) * AsioSampleBytes(c.type), 0);
            m_channels.push_back(std::move(c));
        }
        // A separate pass, so the caller's records get pointers only once every channel has proved
        // valid.
        for (int32_t k = 0; k < count; ++k) {
            Channel& c = m_channels[static_cast<size_t>(k)];
            infos[k].buffers[0] = c.bytes.data();
            infos[k].buffers[1] = c.bytes.data() + c.bytes.size() / 2;
        }
        m_bufferSize = bufferSize;
        m_callbacks = *callbacks;
        // The host is asked now, from within this call, and must both answer 1 and supply the
        // callback; otherwise Switch uses plain bufferSwitch.
        m_timeInfo = m_callbacks.message &&
                     m_callbacks.message(ASIO_SELECTOR_SUPPORTS_TIME_INFO, 0, nullptr, nullptr) == 1 &&
                     m_callbacks.bufferSwitchTimeInfo;
        // Only new buffers reset the half and the position; a Stop followed by Start goes on from
        // where it was.
        m_half = 0;
        m_position = 0;
        return ASIO_OK;
    }

    int32_t DisposeBuffers() override {
        // Must come before the clear, as a running clock thread writes into these buffers.
        Halt();
        m_channels.clear();
        m_bufferSize = 0;
        return ASIO_OK;
    }

    int32_t OutputReady() override {
        if (!m_config.outputReady)
            return ASIO_NOT_PRESENT;
        Classes().outputReadyCalls++;
        return ASIO_OK;
    }

    // One switch: the inputs' next half from the source, then the host's callback.
    void Switch() {
        const int32_t half = m_half;
        const int64_t position = m_position.load(std::memory_order_relaxed);
        for (Channel& c : m_channels) {
            if (!c.isInput)
                continue;
            const uint32_t width = AsioSampleBytes(c.type);
            // Half 0 begins at the start of the buffer, half 1 at its middle, matching the two
            // pointers given out by CreateBuffers.
            uint8_t* p = c.bytes.data() + static_cast<size_t>(half) * (c.bytes.size() / 2);
            for (int32_t i = 0; i < m_bufferSize; ++i)
                PutSample(p + static_cast<size_t>(i) * width, c.type,
                          AsioSourceSample(c.channel, static_cast<uint64_t>(position + i)));
        }
        if (m_timeInfo) {
            AsioTime time = {};
            time.samplePosition = position;
            time.systemTime = AsioNowNs();
            time.sampleRate = m_config.rate;
            time.flags = ASIO_TIME_SAMPLE_POSITION_VALID | ASIO_TIME_SYSTEM_TIME_VALID;
            m_callbacks.bufferSwitchTimeInfo(&time, half, 0);
        } else {
            m_callbacks.bufferSwitch(half, 0);
        }
        // Advanced after the callback, so the next switch continues the ramp without a gap: with
        // 256 frames, positions run 0, 256, 512.
        m_position.store(position + m_bufferSize, std::memory_order_relaxed);
        m_half = half ^ 1;
        Classes().switches++;
    }

private:
    struct Channel {
        bool isInput = false;
        int32_t channel = 0;
        int32_t type = 0;
        std::vector<uint8_t> bytes;  // both halves
    };

    bool Fails(AsioCall call) const { return m_config.failCall == call; }

    // Ends the switches: the clock thread is joined, a manual driver leaves the list.
    void Halt() {
        // Makes halting harmless when repeated, as DisposeBuffers and the destructor halt without
        // asking whether the driver runs.
        if (!m_started)
            return;
        m_started = false;
        if (m_thread.joinable()) {
            {
                std::lock_guard lock(m_mutex);
                // Changed under the mutex, so the clock thread cannot miss the wake between
                // testing m_run and going to sleep.
                m_run = false;
            }
            m_wake.notify_all();
            // Waits for a callback in progress to return, so a callback must not stop its own
            // driver.
            m_thread.join();
        }
        Registry& r = Classes();
        std::lock_guard lock(r.mutex);
        // Removes nothing for a driver with its own thread, which was never listed.
        r.started.erase(std::remove(r.started.begin(), r.started.end(), this), r.started.end());
    }

    // Switches at the driver's rate: the n-th switch is due n buffers after the start.
    void Main() {
        pthread_setname_np(pthread_self(), "ASIO driver");
        const auto start = std::chrono::steady_clock::now();
        const double seconds = m_bufferSize / m_config.rate;
        std::unique_lock lock(m_mutex);
        for (uint64_t n = 1; m_run; ++n) {
            // Counted from the start, not from the last switch, so delays do not add up: 480
            // frames at 48000 Hz make switch 3 due at 30 ms even if switch 2 was late. Overdue
            // switches follow without waiting.
            const auto due = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                         std::chrono::duration<double>(seconds * static_cast<double>(n)));
            // True only when the driver is being halted; a plain timeout gives false and leads to
            // the switch.
            if (m_wake.wait_until(lock, due, [this] { return !m_run; }))
                break;
            // The callback runs unlocked, so Halt can clear m_run meanwhile.
            lock.unlock();
            Switch();
            lock.lock();
        }
    }

    // A copy, so registering the class again does not alter existing drivers.
    AsioDriverConfig m_config;
    std::string m_error;
    bool m_initialised = false;
    bool m_started = false;
    bool m_timeInfo = false;
    // In the order of the records passed to CreateBuffers, inputs and outputs mixed as the host
    // listed them.
    std::vector<Channel> m_channels;
    int32_t m_bufferSize = 0;
    AsioCallbacks m_callbacks = {};
    int32_t m_half = 0;
    std::atomic<int64_t> m_position{0};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_run = false;
    std::thread m_thread;
};

}  // namespace

// Gives the bytes one sample takes in a buffer; a type it does not know gives 0.
uint32_t AsioSampleBytes(int32_t type) {
    switch (type) {
    case ASIO_ST_INT16_MSB:
    case ASIO_ST_INT16_LSB:
        return 2;
    case ASIO_ST_INT24_MSB:
    case ASIO_ST_INT24_LSB:
        return 3;
    case ASIO_ST_FLOAT64_MSB:
    case ASIO_ST_FLOAT64_LSB:
        return 8;
    case ASIO_ST_INT32_MSB:
    case ASIO_ST_FLOAT32_MSB:
    case ASIO_ST_INT32_LSB:
    case ASIO_ST_FLOAT32_LSB:
        return 4;
    default:
        return (type >= 8 && type <= 11) || (type >= 24 && type <= 27) ? 4 : 0;
    }
}

void AsioCopyText(char* dest, const std::string& text, size_t capacity) {
    // Keeps room for the terminator: a capacity of 32 holds 31 characters. The capacity must be at
    // least 1, since 0 - 1 would wrap.
    const size_t n = std::min(text.size(), capacity - 1);
    memcpy(dest, text.data(), n);
    dest[n] = 0;
}

// Nanoseconds of the steady clock, fit for intervals and not for the time of day.
int64_t AsioNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int32_t AsioCreateInstance(const Guid& classId, CAsioDriver** out) {
    *out = nullptr;
    // Tested before the registry, so a configuration registered under this id is never used.
    if (SameClass(classId, ASIO_JACK_CLASS)) {
        *out = AsioCreateJackDriver();
        return ASIO_OK;
    }
    Registry& r = Classes();
    std::lock_guard lock(r.mutex);
    for (const DriverClass& c : r.classes) {
        if (SameClass(c.classId, classId)) {
            *out = new CPacedDriver(c.config);
            return ASIO_OK;
        }
    }
    return ASIO_CLASS_NOT_REGISTERED;
}

void AsioRegisterClass(const Guid& classId, const AsioDriverConfig& config) {
    Registry& r = Classes();
    std::lock_guard lock(r.mutex);
    for (DriverClass& c : r.classes) {
        if (SameClass(c.classId, classId)) {
            // Registering an id again replaces its configuration, which keeps ids unique in the
            // table.
            c.config = config;
            return;
        }
    }
    r.classes.push_back({classId, config});
}

void AsioResetClasses() {
    Registry& r = Classes();
    std::lock_guard lock(r.mutex);
    // Started manual drivers stay listed and can still be stepped; only the classes and counters
    // are cleared.
    r.classes.clear();
    r.switches = 0;
    r.outputReadyCalls = 0;
}

int32_t AsioStep() {
    Registry& r = Classes();
    // Held across the callbacks, so no driver can leave the list or be destroyed in mid-step. A
    // callback here must therefore not start or stop a driver, which would take the same lock.
    std::lock_guard lock(r.mutex);
    for (CPacedDriver* driver : r.started)
        driver->Switch();
    return static_cast<int32_t>(r.started.size());
}

uint64_t AsioSwitches() {
    return Classes().switches.load();
}

uint64_t AsioOutputReadyCalls() {
    return Classes().outputReadyCalls.load();
}

// A ramp that repeats every 64 samples: channel 0 runs from -0.5 at i = 0 through 0 at 32 to 31/64
// at 63. Each channel is 13 samples ahead of the one before, so channel 1 begins at -19/64 and
// channels can be told apart.
double AsioSourceSample(int32_t channel, uint64_t i) {
    // Multiples of 1/64: exact in every sample type.
    return static_cast<double>(static_cast<int64_t>((i + 13u * static_cast<uint64_t>(channel)) % 64u) - 32) / 64.0;
}
