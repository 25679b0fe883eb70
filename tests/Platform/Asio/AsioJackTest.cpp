// The built-in JACK driver against a JACK server the test starts with the dummy back end
// (no sound hardware), which runs in real time. Clients of the test's own listen to
// the driver's outputs and feed its inputs.
#include "Platform/Asio/Asio.h"

#include "Platform/Mixr/SoundAsioList.h"
#include "Platform/Mixr/SoundOutputScript.h"

#include "External/Src/Mixr/src/SoundHandle.h"
#include "External/Src/Mixr/src/SoundSystem.h"

#include "Support/AudioServer.h"
#include "Support/LogCapture.h"
#include "Support/Descriptors.h"

#include <gtest/gtest.h>
#include <jack/jack.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace AsioJackTest_cpp {

namespace {

constexpr double RATE = 48000.0;
constexpr int32_t PERIOD = 256;
constexpr size_t TEN_SECONDS = 480000;

// A client of the test with one port: it records what arrives, or plays the fed ramp.
struct TestClient {
    jack_client_t* client = nullptr;
    jack_port_t* port = nullptr;
    bool feeds = false;
    std::vector<float> samples = std::vector<float>(TEN_SECONDS + TEN_SECONDS / 10);
    std::atomic<size_t> count{0};
    // Cycles the server reported late (an xrun drops a period for every client at once).
    std::atomic<uint32_t> xruns{0};

    bool Open(const char* name, bool feed) {
        feeds = feed;
        client = jack_client_open(name, JackNoStartServer, nullptr);
        if (!client)
            return false;
        port = jack_port_register(client, feed ? "feed" : "listen", JACK_DEFAULT_AUDIO_TYPE,
                                  feed ? JackPortIsOutput : JackPortIsInput, 0);
        jack_set_process_callback(client, [](jack_nframes_t frames, void* self) {
            auto* t = static_cast<TestClient*>(self);
            auto* buffer = static_cast<float*>(jack_port_get_buffer(t->port, frames));
            const size_t at = t->count.load();
            for (jack_nframes_t i = 0; i < frames; ++i) {
                if (t->feeds)
                    buffer[i] = AudioFed(at + i);
                else if (at + i < t->samples.size())
                    t->samples[at + i] = buffer[i];
            }
            t->count.store(at + frames);
            return 0;
        }, this);
        jack_set_xrun_callback(client, [](void* self) {
            static_cast<TestClient*>(self)->xruns.fetch_add(1);
            return 0;
        }, this);
        return port && jack_activate(client) == 0;
    }
    ~TestClient() {
        if (client)
            jack_client_close(client);
    }
};

// What the host's callbacks see: the output halves it fills with the tone, the input
// halves it keeps.
struct Host {
    AsioBufferInfo infos[2] = {{0, 0, {}}, {1, 0, {}}};
    uint64_t toneAt = 0;
    std::vector<float> recorded;
    std::atomic<uint64_t> switches{0};
};
Host* g_host = nullptr;

AsioCallbacks HostCallbacks() {
    AsioCallbacks callbacks = {};
    callbacks.bufferSwitch = [](int32_t index, int32_t) {
        Host& h = *g_host;
        auto* out = static_cast<float*>(h.infos[0].buffers[index]);
        const auto* in = static_cast<const float*>(h.infos[1].buffers[index]);
        for (int32_t i = 0; i < PERIOD; ++i)
            out[i] = AudioTone(h.toneAt++);
        if (h.recorded.size() < TEN_SECONDS * 2)
            h.recorded.insert(h.recorded.end(), in, in + PERIOD);
        h.switches++;
    };
    callbacks.message = [](int32_t, int32_t, void*, double*) -> int32_t { return 0; };
    return callbacks;
}

class AsioJackTest : public ::testing::Test {
protected:
    void SetUp() override {
        jack_set_error_function([](const char*) {});  // the probes below fail until the server is up
        m_server = "ks-test-" + std::to_string(getpid());
        setenv("JACK_DEFAULT_SERVER", m_server.c_str(), 1);
        setenv("JACK_NO_START_SERVER", "1", 1);
        setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        // Not real-time; synchronous, with a long client timeout, so that a slow test
        // build never makes the server skip a client's period.
        std::vector<std::string> args = {"jackd", "-n", m_server, "-r", "-S", "-t", "10000", "-d", "dummy", "-r", "48000", "-p",
                                         std::to_string(PERIOD), "-C", "2", "-P", "2"};
        m_jackd = AudioSpawn(args, environ);
        ASSERT_GT(m_jackd, 0) << "jackd (Debian's jackd2) is needed";
        for (int i = 0; i < 500; ++i) {
            if (jack_client_t* probe = jack_client_open("ks-probe", JackNoStartServer, nullptr)) {
                jack_client_close(probe);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        FAIL() << "the JACK server did not start";
    }
    void TearDown() override {
        if (m_jackd > 0) {
            kill(m_jackd, SIGTERM);
            waitpid(m_jackd, nullptr, 0);
        }
        unsetenv("JACK_DEFAULT_SERVER");
        unsetenv("JACK_NO_START_SERVER");
        unsetenv("JACK_NO_AUDIO_RESERVATION");
    }
    std::unique_ptr<CAsioDriver> Driver() {
        CAsioDriver* driver = nullptr;
        EXPECT_EQ(ASIO_OK, AsioCreateInstance(ASIO_JACK_CLASS, &driver));
        return std::unique_ptr<CAsioDriver>(driver);
    }

    std::string m_server;
    pid_t m_jackd = -1;
};

// A 1 kHz tone the host writes arrives whole through ten seconds of periods, and the
// input returns what a client feeds it.
TEST_F(AsioJackTest, ATonePlaysWholeAndRecordingReturnsTheFedSignal) {
    auto driver = Driver();
    ASSERT_TRUE(driver->Init(nullptr));
    char name[32];
    driver->GetDriverName(name);
    EXPECT_STREQ("JACK", name);
    int32_t inputs = 0, outputs = 0;
    ASSERT_EQ(ASIO_OK, driver->GetChannels(&inputs, &outputs));
    EXPECT_EQ(2, inputs);
    EXPECT_EQ(2, outputs);
    int32_t minimum = 0, maximum = 0, preferred = 0, granularity = -1;
    ASSERT_EQ(ASIO_OK, driver->GetBufferSize(&minimum, &maximum, &preferred, &granularity));
    EXPECT_EQ(PERIOD, preferred);
    EXPECT_EQ(PERIOD, minimum);
    EXPECT_EQ(PERIOD, maximum);
    double rate = 0.0;
    ASSERT_EQ(ASIO_OK, driver->GetSampleRate(&rate));
    EXPECT_EQ(RATE, rate);
    AsioChannelInfo info = {};
    info.channel = 1;
    ASSERT_EQ(ASIO_OK, driver->GetChannelInfo(&info));
    EXPECT_EQ(ASIO_ST_FLOAT32_LSB, info.type);
    EXPECT_STREQ("system:playback_2", info.name);
    info.channel = 2;
    EXPECT_EQ(ASIO_INVALID_PARAMETER, driver->GetChannelInfo(&info));

    Host host;
    g_host = &host;
    const AsioCallbacks callbacks = HostCallbacks();
    EXPECT_EQ(ASIO_INVALID_MODE, driver->CreateBuffers(host.infos, 2, PERIOD * 2, &callbacks));
    ASSERT_EQ(ASIO_OK, driver->CreateBuffers(host.infos, 2, PERIOD, &callbacks));
    TestClient listener, feeder;
    ASSERT_TRUE(listener.Open("ks-listener", false));
    ASSERT_TRUE(feeder.Open("ks-feeder", true));
    ASSERT_EQ(ASIO_OK, driver->Start());
    ASSERT_EQ(0, jack_connect(listener.client, "Kesterun:out_1", "ks-listener:listen"));
    ASSERT_EQ(0, jack_connect(feeder.client, "ks-feeder:feed", "Kesterun:in_1"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (listener.count.load() < listener.samples.size() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(ASIO_OK, driver->Stop());
    int64_t position = 0, time = 0;
    ASSERT_EQ(ASIO_OK, driver->GetSamplePosition(&position, &time));
    EXPECT_EQ(static_cast<int64_t>(host.switches.load()) * PERIOD, position);
    EXPECT_GT(time, 0);
    ASSERT_EQ(ASIO_OK, driver->DisposeBuffers());
    g_host = nullptr;

    // Ten seconds of the tone, sample for sample from wherever the listener joined.
    // The listener's place in the graph settles within its first periods: the ten
    // seconds are taken from half a second after the tone first reaches it.
    size_t k = 0;
    while (k < listener.samples.size() && listener.samples[k] == 0.0f)
        ++k;
    k += static_cast<size_t>(RATE / 2);
    ASSERT_LE(k + TEN_SECONDS, listener.samples.size());
    long start = -1;
    for (uint64_t offset = 0; offset < 48 && start < 0; ++offset) {
        size_t i = 0;
        while (i < TEN_SECONDS && listener.samples[k + i] == AudioTone(offset + i))
            ++i;
        if (i == TEN_SECONDS)
            start = static_cast<long>(k);
    }
    ASSERT_GE(start, 0) << "ten seconds of the tone, without gap or repeat, did not arrive";
    // Its frequency and level as a meter reads them.
    const AudioReading reading = AudioMeasure(&listener.samples[static_cast<size_t>(start)], TEN_SECONDS, 1);
    EXPECT_NEAR(10000.0, static_cast<double>(reading.rises), 2.0);
    EXPECT_NEAR(AudioToneLevel(), reading.level, 0.5);

    // The input halves held the fed ramp, period after period.
    long fedStart = -1;
    for (size_t k = 0; k < host.recorded.size() && fedStart < 0; ++k) {
        if (host.recorded[k] == 0.0f)
            continue;
        const uint64_t offset = AudioFedIndex(host.recorded[k]);
        size_t i = 0;
        const size_t want = std::min<size_t>(host.recorded.size() - k, RATE);
        while (i < want && host.recorded[k + i] == AudioFed(offset + i))
            ++i;
        fedStart = i == want && want >= static_cast<size_t>(RATE / 2) ? static_cast<long>(k) : -2;
    }
    EXPECT_GE(fedStart, 0) << "the fed signal was not recorded whole";
}

// Ten seconds of a 1 kHz tone the engine mixes on its ASIO output reach a client on the
// driver's first output exactly as the WAV writer writes the same mix.
TEST_F(AsioJackTest, TenSecondsOfAToneTheEngineMixesArriveFrameForFrame) {
    const std::vector<float> expected = SoundToneReference(static_cast<uint32_t>(RATE));
    SoundAsioList* list = SoundAsioListCreate();
    ASSERT_NE(nullptr, list);
    const int32_t jack = list->count - 1;  // the JACK driver comes last
    SoundAsioListDestroy(list);
    // A cycle the server dropped under load (an xrun) loses a period on the way for reasons
    // of the machine, not of the output: such a measurement is made again.
    constexpr int kAttempts = 3;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        TestClient listener;
        {
            CSoundToneScene scene(SOUND_OUTPUT_ASIO, 0, nullptr, static_cast<uint32_t>(RATE), jack);
            // The listener starts counting when it joins, just before the tone starts.
            ASSERT_TRUE(listener.Open("ks-listener", false));
            ASSERT_EQ(0, jack_connect(listener.client, "Kesterun:out_1", "ks-listener:listen"));
            scene.Play();
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (listener.count.load() < listener.samples.size() && std::chrono::steady_clock::now() < deadline) {
                SoundSystemUpdate(scene.m_system);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        jack_deactivate(listener.client);
        if (listener.xruns.load() && attempt < kAttempts) {
            std::printf("the JACK server dropped %u cycles: measuring again\n", listener.xruns.load());
            continue;
        }
        SCOPED_TRACE("cycles the JACK server dropped in this last measurement: " +
                     std::to_string(listener.xruns.load()));
        SoundExpectToneArrived(expected, SoundSounding(listener.samples.data(), listener.samples.size(), 1),
                               static_cast<uint32_t>(RATE));
        return;
    }
}

// While the server runs the driver list offers the JACK driver, last, and opens it.
TEST_F(AsioJackTest, TheDriverListOffersJackWhileItsServerRuns) {
    SoundAsioList* list = SoundAsioListCreate();
    ASSERT_NE(nullptr, list);
    ASSERT_GE(list->count, 1);
    char name[32];
    ASSERT_EQ(ASIO_OK, SoundAsioListGetDriverName(list, list->count - 1, name, sizeof name));
    EXPECT_STREQ("JACK", name);
    CAsioDriver* driver = nullptr;
    ASSERT_EQ(ASIO_OK, SoundAsioListOpenDriver(list, list->count - 1, &driver));
    ASSERT_NE(nullptr, driver);
    EXPECT_TRUE(driver->Init(nullptr));
    SoundAsioListDestroy(list);

    kill(m_jackd, SIGTERM);
    waitpid(m_jackd, nullptr, 0);
    m_jackd = -1;
    list = SoundAsioListCreate();
    ASSERT_NE(nullptr, list);
    for (int32_t i = 0; i < list->count; ++i) {
        ASSERT_EQ(ASIO_OK, SoundAsioListGetDriverName(list, i, name, sizeof name));
        EXPECT_STRNE("JACK", name);
    }
    SoundAsioListDestroy(list);
}

// Twenty starts and stops leave no descriptor or client behind.
TEST_F(AsioJackTest, RestartsLeakNothing) {
    Host host;
    g_host = &host;
    const AsioCallbacks callbacks = HostCallbacks();
    size_t descriptors = 0;
    for (int i = 0; i <= 20; ++i) {
        SCOPED_TRACE(i);
        if (i == 1)
            descriptors = OpenDescriptors();  // after the library's first connection
        auto driver = Driver();
        ASSERT_TRUE(driver->Init(nullptr));
        ASSERT_EQ(ASIO_OK, driver->CreateBuffers(host.infos, 2, PERIOD, &callbacks));
        const uint64_t before = host.switches.load();
        ASSERT_EQ(ASIO_OK, driver->Start());
        while (host.switches.load() < before + 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(ASIO_OK, driver->Stop());
        ASSERT_EQ(ASIO_OK, driver->DisposeBuffers());
    }
    g_host = nullptr;
    EXPECT_EQ(descriptors, OpenDescriptors());
    jack_client_t* probe = jack_client_open("ks-probe", JackNoStartServer, nullptr);
    ASSERT_NE(nullptr, probe);
    const char** ports = jack_get_ports(probe, "Kesterun:", nullptr, 0);
    EXPECT_EQ(nullptr, ports) << "a port of the driver is left";
    jack_free(ports);
    jack_client_close(probe);
}

// Without a server the driver does not come up, says why and starts none.
TEST_F(AsioJackTest, WithoutAServerInitFails) {
    setenv("JACK_DEFAULT_SERVER", "ks-no-such-server", 1);
    auto driver = Driver();
    CLogCapture log;
    EXPECT_FALSE(driver->Init(nullptr));
    char text[124];
    driver->GetErrorMessage(text);
    EXPECT_STREQ("No JACK server is running", text);
    const std::vector<std::string> lines = log.Take(LOG_TYPE_ERROR);
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(0u, lines[0].find("ASIO: no JACK server answers")) << lines[0];
    int32_t inputs = 0, outputs = 0;
    EXPECT_EQ(ASIO_NOT_PRESENT, driver->GetChannels(&inputs, &outputs));
    EXPECT_EQ(ASIO_NOT_PRESENT, driver->Start());
}

}  // namespace

}  // namespace AsioJackTest_cpp
