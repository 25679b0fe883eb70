// DirectSound's buffers over ALSA without sound hardware: the PCMs write to and read
// from files (Support/AlsaFileConf.h), which do not pace the device. The device clock is
// the manual one, so the test itself stands where a mixer and a recorder would: each
// step moves exactly that much sound through the PCM, and the test writes or reads the
// looping buffer between its cursors before the next step, as a caller in time would.
#include "Platform/DirectSound/DsApi.h"

#include "Support/AlsaFileConf.h"
#include "Support/Descriptors.h"
#include "Support/LogCapture.h"
#include "Support/WavFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace DsLibraryAlsaTest_cpp {

namespace {

constexpr uint32_t DS_LIBRARY_ALSA_RATE = 44100;
constexpr uint32_t STEP_FRAMES = 441;  // one step of the device clock: 10 ms
constexpr uint64_t STEP_US = 10000;
constexpr uint32_t RING_FRAMES = 4410;  // the looping buffer: 100 ms
constexpr DsWaveFormat STEREO16 = {WAVE_TAG_PCM, 2, DS_LIBRARY_ALSA_RATE, DS_LIBRARY_ALSA_RATE * 4, 4, 16, 0};

DsGuid Id(uint32_t n) {
    return {0xA15A0000u + n, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
}

DsDeviceConfig Device(uint32_t n, const std::string& pcm) {
    DsDeviceConfig d;
    d.id = Id(n);
    d.description = pcm;
    d.alsaName = pcm;
    return d;
}

class DsLibraryAlsaTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_config.devices = {Device(1, "ksplay"), Device(2, "hw:CARD=KsNoSuchCard")};
        m_config.captureDevices = {Device(3, "ksrecord"), Device(4, "hw:CARD=KsNoSuchCard")};
        m_config.manualClock = true;
        DsConfigure(m_config);
    }
    void TearDown() override { DsReset(); }

    const DsApi* m_ds = DsLibrary();
    DsConfig m_config;
    CAlsaFileConf m_alsa;
};

// Frame i of what the test plays: a 1 kHz tone on the left, the frame's own number on
// the right, so that a frame lost or played twice shows wherever it happens.
int16_t Tone(uint64_t i) {
    return static_cast<int16_t>(std::lround(16384.0 * std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(i) / DS_LIBRARY_ALSA_RATE)));
}
int16_t Number(uint64_t i) {
    return static_cast<int16_t>(i & 0x7FFF);
}

// Writes frames [from, to) of the signal into the looping buffer at their places.
void Write(const DsApi* ds, DsBuffer* buffer, uint64_t from, uint64_t to) {
    if (from == to)
        return;
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t b1 = 0, b2 = 0;
    const uint32_t offset = static_cast<uint32_t>(from % RING_FRAMES) * 4;
    ASSERT_EQ(DS_OK, ds->bufferLock(buffer, offset, static_cast<uint32_t>(to - from) * 4, &p1, &b1, &p2, &b2, 0));
    uint64_t frame = from;
    for (auto [p, bytes] : {std::pair{p1, b1}, std::pair{p2, b2}}) {
        auto* samples = static_cast<int16_t*>(p);
        for (uint32_t k = 0; k < bytes / 4; ++k, ++frame) {
            samples[2 * k] = Tone(frame);
            samples[2 * k + 1] = Number(frame);
        }
    }
    ASSERT_EQ(DS_OK, ds->bufferUnlock(buffer, p1, b1, p2, b2));
}

// Ten seconds through a looping secondary buffer that the test keeps full ahead of its
// write cursor: the PCM receives every frame once, in order, the tone at its frequency
// and level.
TEST_F(DsLibraryAlsaTest, ALoopingBufferPlaysWhatIsWrittenAheadOfItsCursorWhole) {
    DsObject* device = nullptr;
    ASSERT_EQ(DS_OK, m_ds->createDevice(nullptr, &device));
    const DsBufferDesc desc = {36, DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_CTRLVOLUME, RING_FRAMES * 4, &STEREO16, {}};
    DsBuffer* buffer = nullptr;
    ASSERT_EQ(DS_OK, m_ds->createBuffer(device, &desc, &buffer));
    ASSERT_NO_FATAL_FAILURE(Write(m_ds, buffer, 0, RING_FRAMES));
    ASSERT_EQ(DS_OK, m_ds->bufferPlay(buffer, DSBPLAY_LOOPING));

    constexpr uint64_t TEN_SECONDS = 10 * DS_LIBRARY_ALSA_RATE;
    uint64_t taken = 0;  // frames the device has taken: the write cursor, unwrapped
    uint32_t lastWrite = 0;
    while (taken < TEN_SECONDS) {
        DsStep(STEP_US);
        uint32_t play = 0, write = 0;
        ASSERT_EQ(DS_OK, m_ds->bufferGetCurrentPosition(buffer, &play, &write));
        const uint32_t moved = (write + RING_FRAMES * 4 - lastWrite) % (RING_FRAMES * 4);
        ASSERT_EQ(STEP_FRAMES * 4, moved);
        // What the PCM still holds lies between the cursors.
        ASSERT_LE((write + RING_FRAMES * 4 - play) % (RING_FRAMES * 4), RING_FRAMES * 4 / 2);
        lastWrite = write;
        // The slots the device has left are given the frames one ring further on.
        ASSERT_NO_FATAL_FAILURE(Write(m_ds, buffer, taken + RING_FRAMES, taken + RING_FRAMES + STEP_FRAMES));
        taken += STEP_FRAMES;
    }
    ASSERT_EQ(DS_OK, m_ds->bufferStop(buffer));
    m_ds->bufferRelease(buffer);
    m_ds->release(device);

    const std::vector<uint8_t> bytes = m_alsa.Played();
    ASSERT_EQ(TEN_SECONDS * 4, bytes.size());
    std::vector<int16_t> played(bytes.size() / 2);
    memcpy(played.data(), bytes.data(), bytes.size());
    size_t wrong = 0;
    for (uint64_t i = 0; i < TEN_SECONDS; ++i)
        wrong += played[2 * i] != Tone(i) || played[2 * i + 1] != Number(i);
    EXPECT_EQ(0u, wrong);
    const WavTone tone = WavToneOf(played.data(), TEN_SECONDS);
    EXPECT_NEAR(10000.0, static_cast<double>(tone.rises), 2.0);
    EXPECT_NEAR(20.0 * std::log10(16384.0 / std::sqrt(2.0)), tone.levelDb, 0.5);
}

// Buffers the device mixes: volume and pan attenuate each side in hundredths of a
// decibel, a buffer at half the device's rate is stretched to twice its length, and a
// one-shot buffer stops at its end.
TEST_F(DsLibraryAlsaTest, TheDeviceMixesItsPlayingBuffersAtTheirVolumesPansAndRates) {
    DsObject* device = nullptr;
    ASSERT_EQ(DS_OK, m_ds->createDevice(nullptr, &device));
    // A constant mono buffer at 22050 Hz, panned right by 6 dB at -6 dB volume, and a
    // constant stereo buffer at full level.
    constexpr DsWaveFormat MONO16 = {WAVE_TAG_PCM, 1, DS_LIBRARY_ALSA_RATE / 2, DS_LIBRARY_ALSA_RATE, 2, 16, 0};
    const DsBufferDesc monoDesc = {36, DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY, 441 * 2, &MONO16,
                                   {}};
    const DsBufferDesc stereoDesc = {36, DSBCAPS_CTRLVOLUME, 882 * 4, &STEREO16, {}};
    DsBuffer* mono = nullptr;
    DsBuffer* stereo = nullptr;
    ASSERT_EQ(DS_OK, m_ds->createBuffer(device, &monoDesc, &mono));
    ASSERT_EQ(DS_OK, m_ds->createBuffer(device, &stereoDesc, &stereo));
    for (auto [buffer, bytes, value] :
         {std::tuple{mono, 441u * 2, int16_t{20000}}, std::tuple{stereo, 882u * 4, int16_t{1000}}}) {
        void *p1 = nullptr, *p2 = nullptr;
        uint32_t b1 = 0, b2 = 0;
        ASSERT_EQ(DS_OK, m_ds->bufferLock(buffer, 0, bytes, &p1, &b1, &p2, &b2, 0));
        std::vector<int16_t> fill(bytes / 2, value);
        memcpy(p1, fill.data(), bytes);
        ASSERT_EQ(DS_OK, m_ds->bufferUnlock(buffer, p1, b1, p2, b2));
    }
    ASSERT_EQ(DS_OK, m_ds->bufferSetVolume(mono, -600));
    ASSERT_EQ(DS_OK, m_ds->bufferSetPan(mono, 600));
    ASSERT_EQ(DS_OK, m_ds->bufferPlay(mono, 0));
    ASSERT_EQ(DS_OK, m_ds->bufferPlay(stereo, 0));
    for (int i = 0; i < 3; ++i)
        DsStep(STEP_US);
    uint32_t status = 0;
    ASSERT_EQ(DS_OK, m_ds->bufferGetStatus(mono, &status));
    EXPECT_EQ(0u, status & DSBSTATUS_PLAYING);
    m_ds->bufferRelease(mono);
    m_ds->bufferRelease(stereo);
    m_ds->release(device);

    const std::vector<uint8_t> bytes = m_alsa.Played();
    ASSERT_EQ(size_t{3} * STEP_FRAMES * 4, bytes.size());
    std::vector<int16_t> played(bytes.size() / 2);
    memcpy(played.data(), bytes.data(), bytes.size());
    const double half = 20000.0 * std::pow(10.0, -600 / 2000.0);
    const double quarter = 20000.0 * std::pow(10.0, -1200 / 2000.0);
    struct Row {
        size_t frame;
        double left, right;
    } rows[] = {{0, 1000 + quarter, 1000 + half},        // both buffers
                {881, 1000 + quarter, 1000 + half},      // the mono buffer's last frame, stretched
                {882, 0, 0},                             // both have ended
                {1322, 0, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.frame);
        EXPECT_NEAR(row.left, played[2 * row.frame], 1.0);
        EXPECT_NEAR(row.right, played[2 * row.frame + 1], 1.0);
    }
}

// A 3D buffer heard by the listener: full level within its minimum distance, half the
// amplitude for each doubling beyond it at roll-off 1 (the roll-off factor scaling that
// in decibels), silent past its maximum distance when made to mute there; a source to
// one side is heard on that side, in front or behind on both. Each row is one period of
// the device.
TEST_F(DsLibraryAlsaTest, AThreeDimensionalBufferIsAttenuatedByDistanceAndHeardFromItsSide) {
    DsObject* device = nullptr;
    ASSERT_EQ(DS_OK, m_ds->createDevice(nullptr, &device));
    const DsBufferDesc primaryDesc = {36, DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D, 0, nullptr, {}};
    DsBuffer* primary = nullptr;
    ASSERT_EQ(DS_OK, m_ds->createBuffer(device, &primaryDesc, &primary));
    DsListener* listener = nullptr;
    ASSERT_EQ(DS_OK, m_ds->getListener(primary, &listener));
    constexpr DsWaveFormat MONO16 = {WAVE_TAG_PCM, 1, DS_LIBRARY_ALSA_RATE, DS_LIBRARY_ALSA_RATE * 2, 2, 16, 0};
    const DsBufferDesc desc = {36, DSBCAPS_CTRL3D | DSBCAPS_MUTE3DATMAXDISTANCE | DSBCAPS_CTRLVOLUME, 441 * 2, &MONO16,
                               {}};
    DsBuffer* buffer = nullptr;
    ASSERT_EQ(DS_OK, m_ds->createBuffer(device, &desc, &buffer));
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t b1 = 0, b2 = 0;
    ASSERT_EQ(DS_OK, m_ds->bufferLock(buffer, 0, 441 * 2, &p1, &b1, &p2, &b2, 0));
    std::vector<int16_t> fill(441, 16000);
    memcpy(p1, fill.data(), b1);
    ASSERT_EQ(DS_OK, m_ds->bufferUnlock(buffer, p1, b1, p2, b2));
    ASSERT_EQ(DS_OK, m_ds->bufferPlay(buffer, DSBPLAY_LOOPING));

    struct Row {
        const char* what;
        DsVector listenerAt, front;
        float rolloff;
        DsVector at;
        uint32_t mode;
        double left, right;
    };
    constexpr DsVector ORIGIN = {0, 0, 0}, AHEAD = {0, 0, 1};
    const Row rows[] = {
        {"in front at the minimum distance", ORIGIN, AHEAD, 1, {0, 0, 10}, DS3DMODE_NORMAL, 1, 1},
        {"inside the minimum distance", ORIGIN, AHEAD, 1, {0, 0, 5}, DS3DMODE_NORMAL, 1, 1},
        {"twice as far", ORIGIN, AHEAD, 1, {0, 0, 20}, DS3DMODE_NORMAL, 0.5, 0.5},
        {"four times as far", ORIGIN, AHEAD, 1, {0, 0, 40}, DS3DMODE_NORMAL, 0.25, 0.25},
        {"twice as far at roll-off 2", ORIGIN, AHEAD, 2, {0, 0, 20}, DS3DMODE_NORMAL, 0.25, 0.25},
        {"twice as far without roll-off", ORIGIN, AHEAD, 0, {0, 0, 20}, DS3DMODE_NORMAL, 1, 1},
        {"behind, twice as far", ORIGIN, AHEAD, 1, {0, 0, -20}, DS3DMODE_NORMAL, 0.5, 0.5},
        {"above", ORIGIN, AHEAD, 1, {0, 10, 0}, DS3DMODE_NORMAL, 1, 1},
        {"to the right", ORIGIN, AHEAD, 1, {10, 0, 0}, DS3DMODE_NORMAL, 0, 1},
        {"to the left, twice as far", ORIGIN, AHEAD, 1, {-20, 0, 0}, DS3DMODE_NORMAL, 0.5, 0},
        {"at the maximum distance", ORIGIN, AHEAD, 1, {0, 0, 100}, DS3DMODE_NORMAL, 0.1, 0.1},
        {"past the maximum distance", ORIGIN, AHEAD, 1, {0, 0, 101}, DS3DMODE_NORMAL, 0, 0},
        {"ahead of a listener that faces +x: on its left", ORIGIN, {1, 0, 0}, 1, {0, 0, 10}, DS3DMODE_NORMAL, 1, 0},
        {"from a listener moved towards it", {0, 0, 30}, AHEAD, 1, {0, 0, 50}, DS3DMODE_NORMAL, 0.5, 0.5},
        {"head-relative: in the listener's own frame", {0, 0, 30}, {-1, 0, 0}, 1, {20, 0, 0}, DS3DMODE_HEADRELATIVE,
         0, 0.5},
        {"3D processing off", ORIGIN, AHEAD, 1, {-40, 0, 0}, DS3DMODE_DISABLE, 1, 1},
    };
    for (const Row& row : rows) {
        const DsListenerParams l = {row.listenerAt, {0, 0, 0}, row.front, {0, 1, 0}, 1.0f, row.rolloff, 1.0f};
        ASSERT_EQ(DS_OK, m_ds->listenerSetAll(listener, &l, DS3D_IMMEDIATE));
        const Ds3dBufferParams p = {row.at, {0, 0, 0}, 360, 360, {0, 0, 1}, 0, 10.0f, 100.0f, row.mode};
        ASSERT_EQ(DS_OK, m_ds->buffer3dSetAll(buffer, &p, DS3D_IMMEDIATE));
        DsStep(STEP_US);
    }
    // A deferred move is heard only once committed.
    const Ds3dBufferParams ahead = {{0, 0, 10}, {0, 0, 0}, 360, 360, {0, 0, 1}, 0, 10.0f, 100.0f, DS3DMODE_NORMAL};
    ASSERT_EQ(DS_OK, m_ds->buffer3dSetAll(buffer, &ahead, DS3D_IMMEDIATE));
    ASSERT_EQ(DS_OK, m_ds->buffer3dSetPosition(buffer, 0, 0, 40, DS3D_DEFERRED));
    DsStep(STEP_US);
    ASSERT_EQ(DS_OK, m_ds->listenerCommitDeferredSettings(listener));
    DsStep(STEP_US);
    m_ds->bufferRelease(buffer);
    m_ds->listenerRelease(listener);
    m_ds->bufferRelease(primary);
    m_ds->release(device);

    const std::vector<uint8_t> bytes = m_alsa.Played();
    const size_t periods = std::size(rows) + 2;
    ASSERT_EQ(periods * STEP_FRAMES * 4, bytes.size());
    std::vector<int16_t> played(bytes.size() / 2);
    memcpy(played.data(), bytes.data(), bytes.size());
    auto check = [&](size_t period, const char* what, double left, double right) {
        SCOPED_TRACE(what);
        const size_t frame = period * STEP_FRAMES + STEP_FRAMES / 2;
        EXPECT_NEAR(16000.0 * left, played[2 * frame], 2.0);
        EXPECT_NEAR(16000.0 * right, played[2 * frame + 1], 2.0);
    };
    for (size_t i = 0; i < std::size(rows); ++i)
        check(i, rows[i].what, rows[i].left, rows[i].right);
    check(std::size(rows), "a deferred move, before the commit", 1, 1);
    check(std::size(rows) + 1, "a deferred move, committed", 0.25, 0.25);
}

// Capture from the start of the fed signal, read behind the capture cursor as it goes
// around the looping buffer several times.
TEST_F(DsLibraryAlsaTest, CaptureReturnsTheFedSignal) {
    std::vector<uint8_t> fed(DS_LIBRARY_ALSA_RATE * 4);
    for (size_t i = 0; i < fed.size(); ++i)
        fed[i] = static_cast<uint8_t>(i * 13 + (i >> 9));
    m_alsa.Feed(fed);
    DsCapture* capture = nullptr;
    ASSERT_EQ(DS_OK, m_ds->captureCreate(nullptr, &capture));
    const WaveFormat format = {WAVE_TAG_PCM, 2, DS_LIBRARY_ALSA_RATE, DS_LIBRARY_ALSA_RATE * 4, 4, 16, 0, 0, 0, {}};
    const DsCaptureBufferDesc desc = {sizeof(DsCaptureBufferDesc), 0, RING_FRAMES * 4, &format};
    DsCaptureBuffer* buffer = nullptr;
    ASSERT_EQ(DS_OK, m_ds->captureCreateBuffer(capture, &desc, &buffer));
    DsCaptureBuffer* second = nullptr;
    EXPECT_EQ(DSERR_ALLOCATED, m_ds->captureCreateBuffer(capture, &desc, &second));
    ASSERT_EQ(DS_OK, m_ds->captureBufferStart(buffer, DSCBSTART_LOOPING));
    std::vector<uint8_t> recorded;
    uint32_t read = 0;
    while (recorded.size() < fed.size()) {
        DsStep(STEP_US);
        uint32_t at = 0;
        ASSERT_EQ(DS_OK, m_ds->captureBufferGetPosition(buffer, &at, nullptr));
        const uint32_t bytes = (at + RING_FRAMES * 4 - read) % (RING_FRAMES * 4);
        ASSERT_EQ(STEP_FRAMES * 4, bytes);
        void *p1 = nullptr, *p2 = nullptr;
        uint32_t b1 = 0, b2 = 0;
        ASSERT_EQ(DS_OK, m_ds->captureBufferLock(buffer, read, bytes, &p1, &b1, &p2, &b2, 0));
        recorded.insert(recorded.end(), static_cast<uint8_t*>(p1), static_cast<uint8_t*>(p1) + b1);
        if (p2)
            recorded.insert(recorded.end(), static_cast<uint8_t*>(p2), static_cast<uint8_t*>(p2) + b2);
        ASSERT_EQ(DS_OK, m_ds->captureBufferUnlock(buffer, p1, b1, p2, b2));
        read = at;
    }
    ASSERT_EQ(DS_OK, m_ds->captureBufferStop(buffer));
    m_ds->captureBufferRelease(buffer);
    m_ds->captureRelease(capture);
    EXPECT_TRUE(recorded == fed);
}

// On the real clock, with the devices' own threads: making and ending a device that
// plays, and a capture buffer that records, twenty times leaves no descriptor behind. A
// PCM that does not open is refused with DirectSound's own result and one log line.
TEST_F(DsLibraryAlsaTest, RestartsLeakNothingAndAnAbsentDeviceIsRefused) {
    m_config.manualClock = false;
    DsConfigure(m_config);
    m_alsa.Feed(std::vector<uint8_t>(DS_LIBRARY_ALSA_RATE * 4, 0x11));
    const DsBufferDesc desc = {36, DSBCAPS_GETCURRENTPOSITION2, RING_FRAMES * 4, &STEREO16, {}};
    const WaveFormat format = {WAVE_TAG_PCM, 2, DS_LIBRARY_ALSA_RATE, DS_LIBRARY_ALSA_RATE * 4, 4, 16, 0, 0, 0, {}};
    const DsCaptureBufferDesc captureDesc = {sizeof(DsCaptureBufferDesc), 0, RING_FRAMES * 4, &format};
    size_t descriptors = 0;
    for (int i = 0; i <= 20; ++i) {
        SCOPED_TRACE(i);
        // The first round loads ALSA's configuration and plugins once for the process.
        if (i == 1)
            descriptors = OpenDescriptors();
        DsObject* device = nullptr;
        ASSERT_EQ(DS_OK, m_ds->createDevice(nullptr, &device));
        DsBuffer* buffer = nullptr;
        ASSERT_EQ(DS_OK, m_ds->createBuffer(device, &desc, &buffer));
        ASSERT_EQ(DS_OK, m_ds->bufferPlay(buffer, DSBPLAY_LOOPING));
        DsCapture* capture = nullptr;
        ASSERT_EQ(DS_OK, m_ds->captureCreate(nullptr, &capture));
        DsCaptureBuffer* captureBuffer = nullptr;
        ASSERT_EQ(DS_OK, m_ds->captureCreateBuffer(capture, &captureDesc, &captureBuffer));
        ASSERT_EQ(DS_OK, m_ds->captureBufferStart(captureBuffer, DSCBSTART_LOOPING));
        // Both threads have moved their cursors.
        uint32_t play = 0, write = 0, at = 0;
        while (write == 0)
            ASSERT_EQ(DS_OK, m_ds->bufferGetCurrentPosition(buffer, &play, &write));
        while (at == 0)
            ASSERT_EQ(DS_OK, m_ds->captureBufferGetPosition(captureBuffer, &at, nullptr));
        ASSERT_EQ(DS_OK, m_ds->captureBufferStop(captureBuffer));
        m_ds->captureBufferRelease(captureBuffer);
        m_ds->captureRelease(capture);
        ASSERT_EQ(DS_OK, m_ds->bufferStop(buffer));
        m_ds->bufferRelease(buffer);
        m_ds->release(device);
    }
    EXPECT_EQ(descriptors, OpenDescriptors());

    CLogCapture log;
    DsObject* device = nullptr;
    const DsGuid absent = Id(2);
    EXPECT_EQ(DSERR_NODRIVER, m_ds->createDevice(&absent, &device));
    EXPECT_EQ(nullptr, device);
    DsCapture* capture = nullptr;
    const DsGuid absentCapture = Id(4);
    EXPECT_EQ(DSERR_NODRIVER, m_ds->captureCreate(&absentCapture, &capture));
    EXPECT_EQ(nullptr, capture);
    const std::vector<std::string> lines = log.Take(LOG_TYPE_ERROR);
    ASSERT_EQ(2u, lines.size());
    for (const std::string& line : lines)
        EXPECT_EQ(0u, line.find("DirectSound: ALSA device 'hw:CARD=KsNoSuchCard' does not open: ")) << line;
}

}  // namespace

}  // namespace DsLibraryAlsaTest_cpp
