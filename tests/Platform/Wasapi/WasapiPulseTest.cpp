// The WASAPI endpoints against a PulseAudio server the test starts (no sound hardware):
// a null sink as the default render device, read back from its monitor, and a source
// the test feeds through a second null sink as the default capture device.
#include "Platform/Wasapi/Wasapi.h"

#include "External/Src/Mixr/src/SoundHandle.h"
#include "External/Src/Mixr/src/SoundSystem.h"
#include "Platform/Mixr/SoundOutputScript.h"
#include "Platform/Wasapi/WasapiPulse.h"
#include "Support/AudioServer.h"
#include "Support/LogCapture.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <pulse/simple.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace WasapiPulseTest_cpp {

namespace {

constexpr uint32_t WASAPI_PULSE_RATE = 48000;
constexpr size_t WINDOW = 2 * WASAPI_PULSE_RATE;  // two seconds of 10 ms periods

// A stream of the test's own on a sink (playback) or source (record), stereo float.
pa_simple* Simple(const std::string& device, bool record) {
    const pa_sample_spec spec = {PA_SAMPLE_FLOAT32LE, WASAPI_PULSE_RATE, 2};
    pa_buffer_attr attr = {static_cast<uint32_t>(-1), static_cast<uint32_t>(-1), static_cast<uint32_t>(-1),
                           static_cast<uint32_t>(-1), 1920};
    return pa_simple_new(nullptr, "ks-test", record ? PA_STREAM_RECORD : PA_STREAM_PLAYBACK, device.c_str(), "test",
                         &spec, nullptr, &attr, nullptr);
}

// Whether a measurement is to be taken again: the server counted a fault (the stream ran
// dry, or the recording lost data) while it ran, and tries are left.
bool MeasureAgain(uint32_t before, uint32_t now, int attempt, int attempts, const char* fault) {
    if (now == before || attempt >= attempts)
        return false;
    std::printf("%s %u times: measuring again\n", fault, now - before);
    return true;
}

class WasapiPulseTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string dir = m_folder.Sys();
        const std::string socket = dir + "/native";
        std::ofstream(dir + "/server.pa") << "load-module module-null-sink sink_name=out format=float32le rate=48000 "
                                             "channels=2 sink_properties=device.description=Out\n"
                                             "load-module module-null-sink sink_name=feed format=float32le rate=48000 "
                                             "channels=2\n"
                                             "load-module module-remap-source source_name=mic master=feed.monitor "
                                             "source_properties=device.description=Mic\n"
                                             "set-default-sink out\n"
                                             "set-default-source mic\n"
                                             "load-module module-native-protocol-unix auth-anonymous=1 socket="
                                          << socket << "\n";
        // The server keeps its state under the test's folder (it runs as whoever runs the
        // tests, root in CI); the test's clients find it by its socket.
        std::vector<std::string> env = {"HOME=" + dir, "XDG_RUNTIME_DIR=" + dir, "XDG_CONFIG_HOME=" + dir,
                                        "PATH=" + std::string(getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin")};
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        m_server = AudioSpawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--system=false",
                               "--use-pid-file=no", "--disable-shm=yes", "-F", dir + "/server.pa"},
                              envp.data());
        ASSERT_GT(m_server, 0) << "pulseaudio (Debian's pulseaudio) is needed";
        setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
        setenv("PULSE_COOKIE", (dir + "/cookie").c_str(), 1);
        // The socket comes last in the script: once a stream opens, the devices are set.
        for (int i = 0; i < 500; ++i) {
            if (pa_simple* probe = Simple("out.monitor", true)) {
                pa_simple_free(probe);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        FAIL() << "the PulseAudio server did not start";
    }
    void TearDown() override {
        StopServer();
        unsetenv("PULSE_SERVER");
        unsetenv("PULSE_COOKIE");
    }
    void StopServer() {
        if (m_server > 0) {
            kill(m_server, SIGTERM);
            waitpid(m_server, nullptr, 0);
        }
        m_server = -1;
    }
    // A client on the default endpoint of the flow, initialised in shared mode with its
    // mix format and a buffer of 100 ms.
    WasapiClient* Client(int32_t flow, std::string* name) {
        WasapiEnumerator* e = nullptr;
        EXPECT_EQ(WASAPI_OK, WasapiCreateEnumerator(&e));
        WasapiDevice* device = nullptr;
        EXPECT_EQ(WASAPI_OK, WasapiGetDefaultEndpoint(e, flow, &device));
        WasapiClient* client = nullptr;
        if (device) {
            const char16_t *description = nullptr, *friendly = nullptr;
            EXPECT_EQ(WASAPI_OK, WasapiDeviceGetDescription(device, &description));
            EXPECT_EQ(WASAPI_OK, WasapiDeviceGetFriendlyName(device, &friendly));
            *name = U8(description) + " (" + U8(friendly) + ")";
            EXPECT_EQ(WASAPI_OK, WasapiDeviceActivate(device, &client));
        }
        WasapiReleaseDevice(device);
        WasapiReleaseEnumerator(e);
        if (!client)
            return nullptr;
        WaveFormat mix = {};
        EXPECT_EQ(WASAPI_OK, WasapiClientGetMixFormat(client, &mix));
        EXPECT_EQ(2, mix.channels);
        EXPECT_EQ(WASAPI_PULSE_RATE, mix.rate);
        EXPECT_EQ(0, memcmp(WAVE_SUBFORMAT_FLOAT, mix.subFormat, 16));
        int64_t period = 0, minimum = 0;
        EXPECT_EQ(WASAPI_OK, WasapiClientGetDevicePeriod(client, &period, &minimum));
        EXPECT_EQ(100000, period);
        EXPECT_EQ(WASAPI_OK, WasapiClientInitialize(client, WASAPI_SHARED, 0, 1000000, 0, &mix));
        return client;
    }

    CTempFolder m_folder;
    pid_t m_server = -1;
};

// A 1 kHz tone written as the WASAPI output writes (whatever the padding leaves free)
// reaches the sink's monitor whole, at its frequency and level.
TEST_F(WasapiPulseTest, ATonePlaysWholeThroughTheDefaultSink) {
    // When the server reports that the stream ran dry (the writer starved by the machine's
    // load, which the rest of the test suite can do several times in a row), silence was
    // played in the middle of the tone: measured again.
    constexpr int kAttempts = 5;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        const uint32_t underflows = WasapiPulseUnderflows();
        std::string name;
        WasapiClient* client = Client(WASAPI_RENDER, &name);
        ASSERT_NE(nullptr, client);
        EXPECT_EQ("Out (out)", name);
        uint32_t bufferFrames = 0;
        ASSERT_EQ(WASAPI_OK, WasapiClientGetBufferSize(client, &bufferFrames));
        EXPECT_EQ(WASAPI_PULSE_RATE / 10, bufferFrames);
        pa_simple* monitor = Simple("out.monitor", true);
        ASSERT_NE(nullptr, monitor);

        // Half a second more than the window is written, so the window lies inside the tone.
        const uint64_t total = WINDOW + WASAPI_PULSE_RATE / 2;
        std::atomic<bool> failed{false};
        ASSERT_EQ(WASAPI_OK, WasapiClientStart(client));
        std::thread writer([&] {
            uint64_t written = 0;
            while (written < total && !failed) {
                uint32_t padding = 0;
                failed = WasapiClientGetCurrentPadding(client, &padding) != WASAPI_OK;
                const auto frames =
                    static_cast<uint32_t>(std::min<uint64_t>(bufferFrames - padding, total - written));
                uint8_t* data = nullptr;
                if (frames == 0 || failed || WasapiRenderGetBuffer(client, frames, &data) != WASAPI_OK) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));  // the mixing timer's pace
                    continue;
                }
                auto* out = reinterpret_cast<float*>(data);
                for (uint32_t i = 0; i < frames; ++i)
                    out[2 * i] = out[2 * i + 1] = AudioTone(written + i);
                failed = WasapiRenderReleaseBuffer(client, frames, 0) != WASAPI_OK;
                written += frames;
            }
        });
        std::vector<float> heard((total + WASAPI_PULSE_RATE / 4) * 2);
        ASSERT_EQ(0, pa_simple_read(monitor, heard.data(), heard.size() * sizeof(float), nullptr));
        writer.join();
        ASSERT_FALSE(failed);
        uint64_t position = 0, frequency = 0;
        ASSERT_EQ(WASAPI_OK, WasapiClockGetPosition(client, &position));
        ASSERT_EQ(WASAPI_OK, WasapiClockGetFrequency(client, &frequency));
        EXPECT_EQ(WASAPI_PULSE_RATE * 8u, frequency);
        EXPECT_GE(position / 8, total);  // the device's clock counts what it took
        EXPECT_EQ(WASAPI_OK, WasapiClientStop(client));
        WasapiReleaseClient(client);
        pa_simple_free(monitor);
        if (MeasureAgain(underflows, WasapiPulseUnderflows(), attempt, kAttempts, "the stream ran dry on the server"))
            continue;

        // The left channel from the tone's first sample on: the window, sample for sample.
        size_t k = 0;
        while (k < heard.size() / 2 && heard[2 * k] == 0.0f)
            ++k;
        ASSERT_LE(k + WINDOW, heard.size() / 2) << "the tone did not arrive";
        size_t same = 0;
        while (same < WINDOW && heard[2 * (k + same)] == AudioTone(1 + same) &&
               heard[2 * (k + same) + 1] == AudioTone(1 + same))
            ++same;
        EXPECT_EQ(WINDOW, same) << "the tone has a gap or a repeat after " << same << " frames";
        const AudioReading reading = AudioMeasure(&heard[2 * k], WINDOW, 2);
        EXPECT_NEAR(2000.0, static_cast<double>(reading.rises), 2.0);
        EXPECT_NEAR(AudioToneLevel(), reading.level, 0.5);
        return;
    }
}

// Ten seconds of a tone the engine mixes reach the default sink exactly as the engine's
// WAV writer writes the same mix: every frame once, none lost, none repeated, at 1 kHz
// and the mix's level.
TEST_F(WasapiPulseTest, TenSecondsOfAToneTheEngineMixesArriveFrameForFrame) {
    const std::vector<float> expected = SoundToneReference(WASAPI_PULSE_RATE);
    // When the server reports that the stream ran dry (the mixing thread starved by the
    // machine's load), silence was played in the middle of the tone: measured again.
    constexpr int kAttempts = 5;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        pa_simple* monitor = Simple("out.monitor", true);
        ASSERT_NE(nullptr, monitor);
        std::vector<float> heard(2 * (SOUND_TONE_SECONDS + 2) * WASAPI_PULSE_RATE);
        const uint32_t underflows = WasapiPulseUnderflows();
        {
            // The output's own mixing thread, as the game runs it; the test only updates.
            CSoundToneScene scene(SOUND_OUTPUT_WASAPI, 0, nullptr, WASAPI_PULSE_RATE);
            std::atomic<bool> read{false};
            std::atomic<int> readResult{-1};
            std::thread reader([&] {
                readResult = pa_simple_read(monitor, heard.data(), heard.size() * sizeof(float), nullptr);
                read = true;
            });
            scene.Play();
            while (!read) {
                SoundSystemUpdate(scene.m_system);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            reader.join();
            ASSERT_EQ(0, readResult.load());
        }
        pa_simple_free(monitor);
        if (MeasureAgain(underflows, WasapiPulseUnderflows(), attempt, kAttempts, "the stream ran dry on the server"))
            continue;
        SoundExpectToneArrived(expected, SoundSounding(heard.data(), heard.size() / 2, 2), WASAPI_PULSE_RATE);
        return;
    }
}

// Capture from the default source returns what the test feeds it, packet after packet.
TEST_F(WasapiPulseTest, RecordingReturnsTheFedSignal) {
    // When part of what arrived was lost (the reading loop starved by the machine's load
    // longer than the buffer it asked for), the recording has a gap: measured again.
    constexpr int kAttempts = 3;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        const uint32_t losses = WasapiPulseCaptureLosses();
        std::string name;
        WasapiClient* client = Client(WASAPI_CAPTURE, &name);
        ASSERT_NE(nullptr, client);
        EXPECT_EQ("Mic (mic)", name);
        pa_simple* feed = Simple("feed", false);
        ASSERT_NE(nullptr, feed);
        std::atomic<bool> feeding{true};
        std::thread feeder([&] {
            std::vector<float> period(2 * WASAPI_PULSE_RATE / 100);
            for (uint64_t at = 0; feeding; at += period.size() / 2) {
                for (size_t i = 0; i < period.size() / 2; ++i)
                    period[2 * i] = period[2 * i + 1] = AudioFed(at + i);
                if (pa_simple_write(feed, period.data(), period.size() * sizeof(float), nullptr) < 0)
                    return;
            }
        });
        ASSERT_EQ(WASAPI_OK, WasapiClientStart(client));
        std::vector<float> recorded;
        while (recorded.size() < 2 * WASAPI_PULSE_RATE) {
            uint32_t packet = 0;
            ASSERT_EQ(WASAPI_OK, WasapiCaptureGetNextPacketSize(client, &packet));
            if (packet == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));  // the record timer's pace
                continue;
            }
            uint8_t* data = nullptr;
            uint32_t frames = 0, flags = 0;
            ASSERT_EQ(WASAPI_OK, WasapiCaptureGetBuffer(client, &data, &frames, &flags));
            EXPECT_LE(frames, WASAPI_PULSE_RATE / 100);  // at most one device period
            const auto* in = reinterpret_cast<const float*>(data);
            recorded.insert(recorded.end(), in, in + 2 * frames);
            ASSERT_EQ(WASAPI_OK, WasapiCaptureReleaseBuffer(client, frames));
        }
        feeding = false;
        feeder.join();
        pa_simple_free(feed);
        EXPECT_EQ(WASAPI_OK, WasapiClientStop(client));
        WasapiReleaseClient(client);
        if (MeasureAgain(losses, WasapiPulseCaptureLosses(), attempt, kAttempts, "the recording lost what arrived"))
            continue;

        // From the first fed sample on, half a second of the ramp, in order.
        size_t k = 0;
        while (k < recorded.size() / 2 && recorded[2 * k] == 0.0f)
            ++k;
        ASSERT_LE(k + WASAPI_PULSE_RATE / 2, recorded.size() / 2) << "nothing fed arrived";
        const uint64_t offset = AudioFedIndex(recorded[2 * k]);
        size_t same = 0;
        while (same < WASAPI_PULSE_RATE / 2 && recorded[2 * (k + same)] == AudioFed(offset + same))
            ++same;
        EXPECT_EQ(WASAPI_PULSE_RATE / 2, same) << "the fed signal was not recorded whole";
        return;
    }
}

// The engine's WASAPI output lists the server's devices, default first, and comes up and
// goes down twenty times leaving no descriptor behind; without the server it fails its
// initialisation with one line in the log.
TEST_F(WasapiPulseTest, TheEngineOutputRestartsLeakingNothingAndFailsCleanlyWithoutAServer) {
    size_t descriptors = 0;
    for (int i = 0; i <= 20; ++i) {
        SCOPED_TRACE(i);
        if (i == 1)
            descriptors = OpenDescriptors();  // after the library's first connection
        CSoundScript script(SOUND_OUTPUT_WASAPI);
        char device[64] = {};
        ASSERT_EQ(SOUND_OK, SoundSystemGetDriverInfo(script.m_system, 0, device, sizeof(device), nullptr));
        EXPECT_STREQ("Out (out)", device);
        int32_t count = 0;
        ASSERT_EQ(SOUND_OK, SoundSystemGetNumDrivers(script.m_system, &count));
        EXPECT_EQ(2, count);  // the default sink, then the feeding sink
        EXPECT_EQ(48000, script.m_system->m_outputRate);
        script.Before(0);
        EXPECT_EQ(SOUND_OK, SoundSystemUpdate(script.m_system));
    }
    EXPECT_EQ(descriptors, OpenDescriptors());

    StopServer();
    CLogCapture log;
    SoundSystem* system = nullptr;
    ASSERT_EQ(SOUND_OK, SoundSystemCreate(&system));
    ASSERT_EQ(SOUND_OK, SoundSystemSetOutput(system, SOUND_OUTPUT_WASAPI));
    EXPECT_EQ(SOUND_ERR_OUTPUT_INIT, SoundSystemInit(system, 8, SOUND_INIT_NO_STREAM_THREAD, nullptr));
    SoundSystemRelease(system);
    const std::vector<std::string> lines = log.TakeAll();
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find("WASAPI: no PulseAudio server answers")) << lines[0];
    EXPECT_EQ(descriptors, OpenDescriptors());
}

}  // namespace

namespace {

// A server that takes the connection and never answers counts as none, after a while:
// no endpoint, one log line, no hang.
TEST(WasapiPulseMuteTest, AServerThatNeverAnswersListsNothing) {
    CTempFolder folder;
    const std::string path = folder.SysSub("native");
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
    ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
    ASSERT_EQ(0, listen(listener, 4));
    setenv("PULSE_SERVER", ("unix:" + path).c_str(), 1);
    setenv("PULSE_COOKIE", folder.SysSub("cookie").c_str(), 1);
    WasapiReset();
    CLogCapture log;
    WasapiEnumerator* e = nullptr;
    ASSERT_EQ(WASAPI_OK, WasapiCreateEnumerator(&e));
    uint32_t count = 1;
    EXPECT_EQ(WASAPI_OK, WasapiEnumEndpoints(e, WASAPI_ALL, WASAPI_STATE_ACTIVE, &count));
    EXPECT_EQ(0u, count);
    WasapiDevice* device = nullptr;
    EXPECT_EQ(WASAPI_E_NOT_FOUND, WasapiGetDefaultEndpoint(e, WASAPI_RENDER, &device));
    WasapiReleaseEnumerator(e);
    EXPECT_EQ(std::vector<std::string>{"WASAPI: no PulseAudio server answers: Timeout"}, log.TakeAll());
    unsetenv("PULSE_SERVER");
    unsetenv("PULSE_COOKIE");
    close(listener);
}

}  // namespace

}  // namespace WasapiPulseTest_cpp
