// The frame system's ticks and handlers run by an event context: capture during the
// playback of a recorded run; mouse capture, posted messages and the on-screen keyboard.
#include "Engine/Event/EvtApi.h"
#include "Engine/Event/EvtGr.h"
#include "Engine/Event/EvtIds.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Event/EvtQueue.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrCursor.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Base/Os/Exe/ExeTime.h"
#include "Base/Os/Exe/ExeTimer.h"
#include "Base/Rtl/Handle.h"
#include "fakes/FakeGrBackEnd.h"
#include "fakes/QuietEvents.h"
#include "Base/Rtl/Exe/FileTestSupport.h"

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace FrameTickTests_cpp {

namespace {

HGrDevice g_device;
bool g_cursorShown;
uint32_t g_frameTickNow;  // the scheduler's clock

uint32_t FrameTickNow() {
    return g_frameTickNow;
}

void OnRecordStart(const EvtMsgHdr*, const void*) {
    const uint32_t size[2] = {640, 480};
    EvtQueuePost(EvtGetQueue(), EVENT_CLIENT_SIZE, sizeof(size), size);
}

void OnPlaybackQuit(const EvtMsgHdr*, const void*) {
    FrameShutdownTicks();
}

void OnPlaybackStart(const EvtMsgHdr*, const void*) {
    FrameStartup(g_device);
    g_cursorShown = FrameIsCursorShown();
    EvtRegisterHandler(EVENT_QUIT, OnPlaybackQuit, 0);
}

// Quiet events on the fake clock and a device on the fake back end, for tests that run
// the frame system through event contexts.
class FrameDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        QuietEventsInstall();
        g_frameTickNow = 1000;
        ExeTimeSetTickSourceForTest(FrameTickNow);
        EvtOsReset();
        GrDevShutdown();
        g_device = GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr);
        ASSERT_NE(g_device, nullptr);
    }
    void TearDown() override {
        EvtShutdown();
        HandleClose(g_device);
        g_device = nullptr;
        GrDevShutdown();
        ExeTimeSetTickSourceForTest(nullptr);
        QuietEventsRemove();
    }

    CFakeGrBackEnd m_fake;
};

class FrameCaptureTest : public FrameDeviceTest {
protected:
    void SetUp() override {
        FrameDeviceTest::SetUp();
        ASSERT_TRUE(getcwd(m_saved, sizeof(m_saved)));
        ASSERT_EQ(chdir(m_folder.Sys().c_str()), 0);
    }
    void TearDown() override {
        // The played-back run hid the cursor; the count outlives the frame system.
        while (!FrameIsCursorShown())
            FrameShowCursor(1);
        EXPECT_TRUE(FileTestDir::WaitIdle());
        EXPECT_EQ(chdir(m_saved), 0);
        FrameDeviceTest::TearDown();
    }
    // Passes 16 ms apart until no context is left (a quit context goes once the file layer
    // has written its event log).
    void RunToEnd() {
        for (int i = 0; i < 5000; ++i) {
            g_frameTickNow += 16;
            if (EvtSchedulerIdle(g_frameTickNow, 1) == EXE_TIMER_WAIT_INFINITE)
                return;
            if (i > 20)
                IoSleep(1);
        }
        ADD_FAILURE() << "the context did not end";
    }
    // A live run of a start, size and renders updates, recorded to run.rtve.
    void Record(uint32_t passes) {
        EvtCreateContext(OnRecordStart, 0, nullptr, m_folder.Sub(u"run.rtve").c_str());
        for (uint32_t i = 0; i < passes; ++i) {
            g_frameTickNow += 16;
            EvtSchedulerIdle(g_frameTickNow, 1);
        }
        EvtRequestQuit();
        RunToEnd();
        EvtShutdown();
        ASSERT_TRUE(FileTestDir::WaitIdle());
    }

    CTempFolder m_folder;
    char m_saved[4096] = {};
};

TEST_F(FrameCaptureTest, PlaybackWritesEveryDrawnFrameIntoTheCaptureFolder) {
    m_fake.OnCommand(DDI_CMD_READ_PIXELS, [](const FakeGrRecord& record, uint32_t) {
        auto cmd = record.As<DdiCmdReadPixels>();
        std::vector<uint32_t> pixels(size_t{cmd.dims[0]} * cmd.dims[1], 0xFF204080);
        pixels[0] = 0xFF010203;
        cmd.convert(cmd.bits, cmd.format, cmd.dims, pixels.data(), GR_FORMAT_ARGB8888, cmd.dims, cmd.dims[0] * 4);
    });
    std::filesystem::create_directory(m_folder.SysSub("Capture"));
    Record(4);
    g_cursorShown = true;
    ASSERT_TRUE(EvtCreatePlaybackContext(OnPlaybackStart, m_folder.Sub(u"run.rtve").c_str()));
    RunToEnd();
    ASSERT_TRUE(FileTestDir::WaitIdle());
    EXPECT_FALSE(g_cursorShown);  // a played-back run hides the cursor
    EXPECT_EQ(GrDeviceGetMode(g_device), uint32_t{GR_MODE_HIDDEN});
    EXPECT_EQ(GrDeviceGetModeMetric(g_device, GR_MODE_HIDDEN, GR_METRIC_WIDTH), 640);
    EXPECT_EQ(GrDeviceGetModeMetric(g_device, GR_MODE_HIDDEN, GR_METRIC_HEIGHT), 480);
    // The size arrived with the second pass: renders 2, 3 and 4 were drawn and captured.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder.SysSub("Capture")))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"00000000.bmp", "00000001.bmp", "00000002.bmp"}));
    void** bits = nullptr;
    uint32_t format = 0, levels = 0;
    Coord2u dims{};
    ASSERT_TRUE(GrImageReadFile(m_folder.Sub(u"Capture\\00000001.bmp").c_str(), &bits, nullptr, &format, &dims,
                                &levels));
    EXPECT_EQ(dims.x, 640u);
    EXPECT_EQ(dims.y, 480u);
    ASSERT_EQ(format, uint32_t{GR_FORMAT_RGB888});
    const auto* rgb = static_cast<const uint8_t*>(bits[0]);
    EXPECT_EQ((std::vector<uint8_t>{rgb[0], rgb[1], rgb[2], rgb[3], rgb[4], rgb[5]}),
              (std::vector<uint8_t>{0x03, 0x02, 0x01, 0x80, 0x40, 0x20}));
    GrImageFree(bits);
}

TEST_F(FrameCaptureTest, WithoutTheFolderPlaybackOnlyHidesTheCursor) {
    Record(3);
    g_cursorShown = true;
    ASSERT_TRUE(EvtCreatePlaybackContext(OnPlaybackStart, m_folder.Sub(u"run.rtve").c_str()));
    RunToEnd();
    EXPECT_FALSE(g_cursorShown);
    EXPECT_TRUE(m_fake.Records(DDI_CMD_READ_PIXELS).empty());
    EXPECT_NE(GrDeviceGetMode(g_device), uint32_t{GR_MODE_HIDDEN});
}

// ---- Mouse capture, posted messages and the on-screen keyboard ---------------------------

struct Heard {
    uint32_t msg, target, msgId;
    std::vector<uint8_t> bytes;
    bool operator==(const Heard&) const = default;
};
std::vector<Heard> g_heard;
EvtContext* g_context;
EventQueue* g_queue;
std::function<void()> g_inPass;  // run once inside the next pass

uintptr_t ListenProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_EVENT_MESSAGE) {
        const auto* m = static_cast<const FrameEventMessageMsg*>(data);
        const auto* b = static_cast<const uint8_t*>(m->data);
        g_heard.push_back({hdr->msgId, m->target, m->msgId, {b, b + m->bytes}});
    } else if (hdr->msgId == FRAME_MSG_OSK_DISMISSED) {
        g_heard.push_back({hdr->msgId, 0, 0, {}});
    }
    return FrameCallBaseProc(hdr, data, result);
}

void StartListening() {
    FrameStartup(g_device);
    FrameId id = FrameCreate(0, 0, 1, ListenProc, nullptr, nullptr);
    FrameRegisterBroadcast(id, FRAME_MSG_EVENT_MESSAGE);
    FrameRegisterBroadcast(id, FRAME_MSG_OSK_DISMISSED);
}

void OnListenUpdate(const EvtMsgHdr*, const void*) {
    if (auto run = std::exchange(g_inPass, nullptr))
        run();
}

void OnListenStart(const EvtMsgHdr*, const void*) {
    g_context = EventContextGetActive();
    g_queue = EvtGetQueue();
    EvtRegisterHandler(EVENT_QUIT, OnPlaybackQuit, 0);
    EvtRegisterHandler(EVENT_UPDATE, OnListenUpdate, 1);
    StartListening();
}

class FrameEventTest : public FrameDeviceTest {
protected:
    void SetUp() override {
        FrameDeviceTest::SetUp();
        g_heard.clear();
        EvtCreateContext(OnListenStart, 0, nullptr, nullptr);
        Pass();
    }
    void TearDown() override {
        EvtRequestQuit();
        for (int i = 0; i < 5; ++i)
            Pass();
        FrameDeviceTest::TearDown();
    }
    static void Pass() {
        g_frameTickNow += 16;
        EvtSchedulerIdle(g_frameTickNow, 1);
    }
};

TEST_F(FrameEventTest, MouseCaptureHidesTheCursorUntilItEnds) {
    ASSERT_TRUE(FrameIsCursorShown());
    const uint32_t began = 0, ended = 1;
    ASSERT_TRUE(EvtQueuePost(g_queue, EVENT_MOUSE_CAPTURE, sizeof(began), &began));
    Pass();
    EXPECT_FALSE(FrameIsCursorShown());
    // Counted like FrameShowCursor: a hide of the frame system's own stays in force.
    FrameShowCursor(0);
    ASSERT_TRUE(EvtQueuePost(g_queue, EVENT_MOUSE_CAPTURE, sizeof(ended), &ended));
    Pass();
    EXPECT_FALSE(FrameIsCursorShown());
    FrameShowCursor(1);
    EXPECT_TRUE(FrameIsCursorShown());
}

TEST_F(FrameEventTest, DuringACaptureTheGamepadPointsAtTheCapturedFrameNotTheHoveredOne) {
    FrameId id = FrameCreate(0, 0, 2, ListenProc, nullptr, nullptr);
    FrameSetAnchors(id, {0, 0}, {100, 100}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    FrameLayoutPass();
    Coord2f screen = FrameGetScreenSize();
    FrMouseOnMove(EvtMouseRecord{EVT_BUTTON_MOVE, 0, 50 / screen.x, 50 / screen.y, 0, 0});
    ASSERT_EQ(FrameGetHovered(), id);
    Frame* (*pointer)() = FrMouseGetGamepadOps()->pointerFrame;
    const uint32_t began = 0, ended = 1;
    ASSERT_TRUE(EvtQueuePost(g_queue, EVENT_MOUSE_CAPTURE, sizeof(began), &began));
    Pass();
    EXPECT_EQ(pointer(), nullptr);  // no press held it: no frame
    ASSERT_TRUE(EvtQueuePost(g_queue, EVENT_MOUSE_CAPTURE, sizeof(ended), &ended));
    Pass();
    EXPECT_EQ(pointer(), FrameFromId(id));
}

// ---- Screen changes and the pace of the ticks ----------------------------------------------

struct ScreenEvent {
    uint32_t id, x, y;
};

TEST_F(FrameEventTest, EachScreenChangeClearsTheDepthBufferOnce) {
    struct Step {
        std::vector<ScreenEvent> events;
        uint32_t clears;
    };
    const Step steps[] = {
        {{{EVENT_CLIENT_SIZE, 800, 600}}, 1},  // the first usable size
        {{{EVENT_CLIENT_SIZE, 1024, 768}}, 1},
        {{{EVENT_DPI, 120, 120}}, 1},
        {{{EVENT_CLIENT_SIZE, 800, 0}}, 0},  // minimised: nothing is drawn
        {{{EVENT_CLIENT_SIZE, 800, 600}}, 1},  // usable again
        {{{EVENT_DPI, 144, 144}, {EVENT_CLIENT_SIZE, 640, 480}}, 1},  // both in one pass
    };
    // Every clear of the passes since the last call must be the depth clear to 0.
    auto clears = [&] {
        uint32_t n = 0;
        for (const FakeGrRecord& record : m_fake.Records(DDI_CMD_CLEAR)) {
            auto clear = record.As<DdiCmdClear>();
            EXPECT_EQ(clear.flags, uint32_t{DDI_CLEAR_DEPTH});
            EXPECT_EQ(clear.color, 0u);
            ++n;
        }
        m_fake.Clear();
        return n;
    };
    Pass();
    EXPECT_EQ(clears(), 0u);
    for (const Step& step : steps) {
        for (const ScreenEvent& e : step.events) {
            const uint32_t value[2] = {e.x, e.y};
            ASSERT_TRUE(EvtQueuePost(g_queue, e.id, sizeof(value), value));
        }
        Pass();
        EXPECT_EQ(clears(), step.clears) << step.events[0].x << " " << step.events[0].y;
        Pass();
        EXPECT_EQ(clears(), 0u);
    }
}

// The counter runs on at a microsecond per read, so that the scheduler's short spin ends.
uint64_t g_counterNs;
uint64_t SteadyCounter() {
    return g_counterNs += 1000;
}

uint32_t g_updates, g_renderEnds;
std::vector<uint64_t> g_presents;  // counter time of each, in microseconds
uintptr_t CountProc(const FrameMsgHdr* hdr, void* data, void* result) {
    g_updates += hdr->msgId == FRAME_MSG_UPDATE;
    g_renderEnds += hdr->msgId == FRAME_MSG_RENDER_END;
    return FrameCallBaseProc(hdr, data, result);
}

TEST_F(FrameEventTest, AtSixtyFramesASecondTheWindowTicksAndPresentsSixtyTimesASecond) {
    // As the program's start-up does: 60 frames a second, then a window of a usable size.
    FrameId id = FrameCreate(0, 0, 3, CountProc, nullptr, nullptr);
    FrameRegisterBroadcast(id, FRAME_MSG_UPDATE);
    FrameRegisterBroadcast(id, FRAME_MSG_RENDER_END);
    const uint32_t size[2] = {800, 600};
    ASSERT_TRUE(EvtQueuePost(g_queue, EVENT_CLIENT_SIZE, sizeof(size), size));
    // Whatever happens below, the fixture's unpaced passes end the run.
    struct Unpace {
        ~Unpace() {
            EvtSetFrameRateLimit(0);
            QuietEventsInstall();
        }
    } unpace;
    EvtSetFrameRateLimit(60);
    g_counterNs = ExeTimeGetCounterNs();
    ExeTimeSetCounterSourceForTest(SteadyCounter);
    g_presents.clear();
    m_fake.OnCommand(DDI_CMD_PRESENT, [](const FakeGrRecord&, uint32_t) { g_presents.push_back(g_counterNs / 1000); });
    // The process frame calls the scheduler again and again; 100 microseconds pass between calls.
    const uint64_t start = g_counterNs;
    const uint32_t startMs = g_frameTickNow;
    auto step = [&] {
        g_counterNs += 100000;
        g_frameTickNow = startMs + static_cast<uint32_t>((g_counterNs - start) / 1000000);
        EvtSchedulerIdle(g_frameTickNow, 1);
    };
    for (int i = 0; i < 1000 && g_presents.empty(); ++i)
        step();
    ASSERT_FALSE(g_presents.empty());
    // One second of passes, half a pass away from the first present on either side.
    const uint64_t from = g_presents[0] * 1000 + 8000000;
    while (g_counterNs < from)
        step();
    g_presents.clear();
    g_updates = g_renderEnds = 0;
    while (g_counterNs < from + 1000000000)
        step();
    EXPECT_EQ(g_presents.size(), 60u);
    EXPECT_EQ(g_updates, 60u);
    EXPECT_EQ(g_renderEnds, 60u);
    for (size_t i = 1; i < g_presents.size(); ++i) {
        EXPECT_GE(g_presents[i] - g_presents[i - 1], 16666u) << i;
        EXPECT_LE(g_presents[i] - g_presents[i - 1], 16700u) << i;
    }
}

TEST_F(FrameEventTest, PostedMessagesAndKeyboardDismissalAreBroadcastOnceEach) {
    const uint8_t bytes[5] = {1, 2, 3, 4, 5};
    ASSERT_TRUE(EvtPost(g_context, 7, 0x10000009, bytes, sizeof(bytes)));
    ASSERT_TRUE(EvtPost(g_context, 0, 12, nullptr, 0));
    ASSERT_TRUE(EvtQueuePost(g_queue, EVENT_OSK_DISMISSED, 0, nullptr));
    Pass();
    const std::vector<Heard> want{{FRAME_MSG_EVENT_MESSAGE, 7, 0x10000009, {1, 2, 3, 4, 5}},
                                  {FRAME_MSG_EVENT_MESSAGE, 0, 12, {}},
                                  {FRAME_MSG_OSK_DISMISSED, 0, 0, {}}};
    EXPECT_EQ(g_heard, want);

    // Shut-down takes the handlers away: started again, each event still arrives once.
    g_inPass = [] {
        FrameShutdownTicks();
        EvtGrReleaseDevice();  // the event layer keeps the device until its context ends
        StartListening();
    };
    Pass();
    g_heard.clear();
    ASSERT_TRUE(EvtPost(g_context, 7, 0x10000009, bytes, sizeof(bytes)));
    ASSERT_TRUE(EvtPost(g_context, 0, 12, nullptr, 0));
    ASSERT_TRUE(EvtQueuePost(g_queue, EVENT_OSK_DISMISSED, 0, nullptr));
    Pass();
    EXPECT_EQ(g_heard, want);
}

}  // namespace

}  // namespace FrameTickTests_cpp
