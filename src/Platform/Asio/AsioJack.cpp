/*
 * Runs the driver calls over a JACK client. Init opens the client and lists the physical ports,
 * whose positions become channel numbers; CreateBuffers registers a port and a two-half sample
 * buffer for each requested channel; Start activates the client and connects those ports to the
 * physical ones. From then on JACK's thread calls Switch once a period, and it reads the channel
 * list and the callbacks without a lock, so these change only while the client is inactive.
 */
#include "Platform/Asio/AsioJack.h"

#include "Base/Rtl/Log.h"

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The driver and the probe both open clients under this name; as neither asks for the exact name,
// JACK gives out a variant when it is taken.
constexpr char CLIENT_NAME[] = "Kesterun";

// The library's own complaints on standard error (several lines when no server runs)
// are left out: the driver says in the log why it did not come up.
void QuietJack() {
    static std::once_flag once;
    std::call_once(once, [] {
        jack_set_error_function([](const char*) {});
        jack_set_info_function([](const char*) {});
    });
}

// The names of the physical ports of one direction (flags: JackPortIsInput for playback).
std::vector<std::string> PhysicalPorts(jack_client_t* client, unsigned long flags) {
    std::vector<std::string> names;
    if (const char** ports = jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | flags)) {
        for (const char** p = ports; *p; ++p)
            names.emplace_back(*p);
        jack_free(ports);
    }
    return names;
}

class CJackDriver final : public CAsioDriver {
public:
    ~CJackDriver() override {
        if (m_client) {
            jack_deactivate(m_client);
            jack_client_close(m_client);
        }
    }

    bool Init(void*) override {
        if (m_client)
            return true;
        QuietJack();
        jack_status_t status = {};
        // JackNoStartServer makes this fail rather than launch a server. m_client then stays null,
        // so Init can be tried again.
        m_client = jack_client_open(CLIENT_NAME, JackNoStartServer, &status);
        if (!m_client) {
            m_error = "No JACK server is running";
            LogMsgAnsi(LOG_TYPE_ERROR, "ASIO: no JACK server answers (status %#x)", static_cast<unsigned>(status));
            return false;
        }
        // Both lists are taken once, so ports that appear later get no channel. A physical port
        // that accepts data is a playback port, hence the input flag for outputs.
        m_playback = PhysicalPorts(m_client, JackPortIsInput);
        m_capture = PhysicalPorts(m_client, JackPortIsOutput);
        jack_set_process_callback(m_client, Process, this);
        m_error.clear();
        return true;
    }

    void GetDriverName(char name[32]) override { AsioCopyText(name, ASIO_JACK_NAME, 32); }
    int32_t GetDriverVersion() override { return 1; }
    void GetErrorMessage(char text[124]) override { AsioCopyText(text, m_error, 124); }

    int32_t Start() override {
        // m_bufferSize is nonzero only after a complete CreateBuffers, so this also refuses a
        // start without buffers.
        if (!m_client || m_bufferSize == 0)
            return ASIO_NOT_PRESENT;
        if (m_active)
            return ASIO_OK;
        // Reset before activation, because Switch may already run on JACK's thread before
        // jack_activate returns.
        m_position = 0;
        m_half = 0;
        if (jack_activate(m_client) != 0)
            return ASIO_HW_MALFUNCTION;
        m_active = true;
        // Each output plays on its physical port, each input records from its own.
        for (const Channel& c : m_channels) {
            // JACK connects ports of an active client only and drops the connections on
            // deactivation, so they are made anew at each start. The source goes first: the
            // capture port for an input, our own port for an output.
            const char* ours = jack_port_name(c.port);
            if (c.isInput)
                jack_connect(m_client, m_capture[static_cast<size_t>(c.channel)].c_str(), ours);
            else
                jack_connect(m_client, ours, m_playback[static_cast<size_t>(c.channel)].c_str());
        }
        return ASIO_OK;
    }

    int32_t Stop() override {
        if (!m_client)
            return ASIO_NOT_PRESENT;
        // Once jack_deactivate returns, the process callback no longer runs; DisposeBuffers relies
        // on this before it frees the samples.
        if (m_active)
            jack_deactivate(m_client);
        m_active = false;
        return ASIO_OK;
    }

    int32_t GetChannels(int32_t* inputs, int32_t* outputs) override {
        if (!m_client)
            return ASIO_NOT_PRESENT;
        *inputs = static_cast<int32_t>(m_capture.size());
        *outputs = static_cast<int32_t>(m_playback.size());
        return ASIO_OK;
    }

    int32_t GetBufferSize(int32_t* minimum, int32_t* maximum, int32_t* preferred, int32_t* granularity) override {
        if (!m_client)
            return ASIO_NOT_PRESENT;
        *minimum = *maximum = *preferred = static_cast<int32_t>(jack_get_buffer_size(m_client));
        *granularity = 0;
        return ASIO_OK;
    }

    int32_t GetSampleRate(double* rate) override {
        if (!m_client)
            return ASIO_NOT_PRESENT;
        *rate = jack_get_sample_rate(m_client);
        return ASIO_OK;
    }

    int32_t GetSamplePosition(int64_t* position, int64_t* systemTime) override {
        if (!m_client)
            return ASIO_NOT_PRESENT;
        *position = m_position.load();
        *systemTime = m_positionTime.load();
        return ASIO_OK;
    }

    int32_t GetChannelInfo(AsioChannelInfo* info) override {
        if (!m_client)
            return ASIO_NOT_PRESENT;
        const std::vector<std::string>& ports = info->isInput ? m_capture : m_playback;
        if (info->channel < 0 || static_cast<size_t>(info->channel) >= ports.size())
            return ASIO_INVALID_PARAMETER;
        info->isActive = std::any_of(m_channels.begin(), m_channels.end(), [&](const Channel& c) {
            return c.isInput == (info->isInput != 0) && c.channel == info->channel;
        });
        info->channelGroup = 0;
        info->type = ASIO_ST_FLOAT32_LSB;
        AsioCopyText(info->name, ports[static_cast<size_t>(info->channel)], sizeof(info->name));
        return ASIO_OK;
    }

    // Builds all the channels or none: a failure inside the loop disposes what was made so far,
    // and the host's records get their pointers only after the last port is registered.
    int32_t CreateBuffers(AsioBufferInfo* infos, int32_t count, int32_t bufferSize,
                          const AsioCallbacks* callbacks) override {
        if (!m_client)
            return ASIO_NOT_PRESENT;
        if (!infos || count <= 0 || !callbacks || !callbacks->bufferSwitch)
            return ASIO_INVALID_PARAMETER;
        // New buffers while running would pull the old ones from under Switch, and a size other
        // than JACK's present period would only play silence.
        if (m_active || bufferSize != static_cast<int32_t>(jack_get_buffer_size(m_client)))
            return ASIO_INVALID_MODE;
        DisposeBuffers();
        for (int32_t k = 0; k < count; ++k) {
            const bool input = infos[k].isInput != 0;
            const std::vector<std::string>& ports = input ? m_capture : m_playback;
            if (infos[k].channel < 0 || static_cast<size_t>(infos[k].channel) >= ports.size()) {
                DisposeBuffers();
                return ASIO_INVALID_PARAMETER;
            }
            char name[32];
            std::snprintf(name, sizeof name, "%s_%d", input ? "in" : "out", infos[k].channel + 1);
            Channel c;
            c.isInput = input;
            c.channel = infos[k].channel;
            c.port = jack_port_register(m_client, name, JACK_DEFAULT_AUDIO_TYPE,
                                        input ? JackPortIsInput : JackPortIsOutput, 0);
            if (!c.port) {
                DisposeBuffers();
                return ASIO_NO_MEMORY;
            }
            // Zeroed, so an output half that the host leaves untouched plays silence. For 256
            // frames this is 512 floats.
            c.samples.assign(static_cast<size_t>(bufferSize) * 2, 0.0f);
            m_channels.push_back(std::move(c));
        }
        // Entry k of m_channels belongs to infos[k]. The pointers stay good until DisposeBuffers,
        // since the sample vectors are not resized after this. With 256 frames, half 1 starts 256
        // floats after half 0.
        for (int32_t k = 0; k < count; ++k) {
            float* halves = m_channels[static_cast<size_t>(k)].samples.data();
            infos[k].buffers[0] = halves;
            infos[k].buffers[1] = halves + bufferSize;
        }
        m_bufferSize = bufferSize;
        m_callbacks = *callbacks;
        // The extended switch needs both an answer of 1 from the host and the function itself;
        // otherwise Switch uses bufferSwitch, which was checked above.
        m_timeInfo = m_callbacks.message && m_callbacks.message(ASIO_SELECTOR_SUPPORTS_TIME_INFO, 0, nullptr, nullptr) == 1 &&
                     m_callbacks.bufferSwitchTimeInfo;
        return ASIO_OK;
    }

    int32_t DisposeBuffers() override {
        if (!m_client)
            return ASIO_NOT_PRESENT;
        Stop();
        for (const Channel& c : m_channels)
            jack_port_unregister(m_client, c.port);
        m_channels.clear();
        m_bufferSize = 0;
        return ASIO_OK;
    }

    // Nothing is left to do here: Switch copies the output half as soon as the host's callback
    // returns, so it must be filled by then.
    int32_t OutputReady() override { return ASIO_OK; }

    // One JACK period: the inputs into the next half, the host's switch, that half's
    // outputs to JACK. A period of another size than the buffers plays silence.
    int Switch(jack_nframes_t frames) {
        const int32_t half = m_half;
        // JACK can change its period after the buffers were made, and copying a longer period
        // would run past the end of a half.
        const bool fits = static_cast<int32_t>(frames) == m_bufferSize;
        for (Channel& c : m_channels)
            if (c.isInput && fits)
                memcpy(c.samples.data() + half * m_bufferSize, jack_port_get_buffer(c.port, frames),
                       sizeof(float) * frames);
        const int64_t position = m_position.load(std::memory_order_relaxed);
        if (fits) {
            if (m_timeInfo) {
                AsioTime time = {};
                time.samplePosition = position;
                time.systemTime = AsioNowNs();
                time.sampleRate = jack_get_sample_rate(m_client);
                time.flags = ASIO_TIME_SAMPLE_POSITION_VALID | ASIO_TIME_SYSTEM_TIME_VALID;
                m_callbacks.bufferSwitchTimeInfo(&time, half, 1);
            } else {
                m_callbacks.bufferSwitch(half, 1);
            }
        }
        for (Channel& c : m_channels) {
            if (c.isInput)
                continue;
            // The address is valid for this period only, so it is fetched each time. An output
            // must be written even without a fit, or stale data could sound.
            auto* out = static_cast<float*>(jack_port_get_buffer(c.port, frames));
            if (fits)
                memcpy(out, c.samples.data() + half * m_bufferSize, sizeof(float) * frames);
            else
                std::fill(out, out + frames, 0.0f);
        }
        m_positionTime.store(AsioNowNs());
        // A period that does not fit still advances the position and flips the half, so the count
        // keeps up with JACK. From 0, two periods of 256 frames give position 512 and half 0
        // again.
        m_position.store(position + frames);
        m_half = half ^ 1;
        return 0;
    }

private:
    struct Channel {
        bool isInput = false;
        int32_t channel = 0;
        jack_port_t* port = nullptr;
        std::vector<float> samples;  // two halves
    };

    static int Process(jack_nframes_t frames, void* self) { return static_cast<CJackDriver*>(self)->Switch(frames); }

    jack_client_t* m_client = nullptr;
    std::string m_error = "JACK driver not initialised";
    std::vector<std::string> m_playback;
    std::vector<std::string> m_capture;
    std::vector<Channel> m_channels;
    AsioCallbacks m_callbacks = {};
    bool m_timeInfo = false;
    bool m_active = false;
    int32_t m_bufferSize = 0;
    int32_t m_half = 0;
    std::atomic<int64_t> m_position{0};
    std::atomic<int64_t> m_positionTime{0};
};

}  // namespace

bool AsioJackServerRuns() {
    QuietJack();
    // Opening a client is the whole test; it is closed at once so that nothing stays registered
    // with the server.
    jack_client_t* probe = jack_client_open(CLIENT_NAME, JackNoStartServer, nullptr);
    if (probe)
        jack_client_close(probe);
    return probe != nullptr;
}

CAsioDriver* AsioCreateJackDriver() {
    return new CJackDriver;
}
