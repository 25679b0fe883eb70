/*
 * Runs event contexts by hand, records them to files, plays files back and checks the byte format
 * of the records. The fixture swaps clocks, scheduler operations and window input for fakes, so
 * time moves when a test changes g_tickMs and a pass happens when it calls EvtSchedulerIdle.
 * OnStart stores the new context in g_context and registers OnEvent, which turns events into lines
 * of g_trace. The scheduler fakes log to g_frame, where an exit entry marks the end of a run. The
 * EvtRec tests need no context and work on buffers alone.
 */
#include "Engine/Event/EvtApi.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Event/EvtRec.h"

#include "Base/Os/Exe/ExeTime.h"
#include "Base/Os/Exe/ExeTimer.h"
#include "Base/Rtl/Product.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"
#include "Support/TempFolder.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace EvtPlaybackTests_cpp {

namespace {

uint32_t g_tickMs;
std::vector<std::string> g_frame;
std::vector<std::string> g_trace;
EvtContext* g_context;

uint32_t FakeTick() { return g_tickMs; }
uint64_t FakeCounter() { return 5'000'000'000ull; }
uint64_t FakeSystemTime() { return 0x01D0000000000000ull; }
void OpAdd(uint32_t (*)(uint32_t, uint32_t)) { g_frame.push_back("add"); }
void OpRemove(uint32_t (*)(uint32_t, uint32_t)) { g_frame.push_back("remove"); }
void OpExit() { g_frame.push_back("exit"); }
void OpSleep(uint32_t) {}
// OpAdd does not keep the callback it is given, so the tests drive the passes themselves. The
// entries are positional, and swapping OpAdd and OpRemove would still compile because their
// signatures match.
const EvtSchedulerOps s_testOps = {OpAdd, OpRemove, OpExit, OpSleep};

uint32_t Word(const void* data, uint32_t index) {
    uint32_t v;
    // Copied rather than read through a cast pointer, since nothing here guarantees that event
    // data is aligned to 4 bytes.
    std::memcpy(&v, static_cast<const uint8_t*>(data) + index * 4, 4);
    return v;
}

// Writes the id and at most the first three whole words, so an update with a tick of 16 becomes "1
// 16". Data past byte 12, or a tail shorter than 4 bytes, leaves no mark and is not compared.
void OnEvent(const EvtMsgHdr* hdr, const void* data) {
    std::string line = std::to_string(hdr->id);
    for (uint32_t i = 0; i + 4 <= hdr->bytes && i < 12; i += 4)
        line += " " + std::to_string(Word(data, i / 4));
    g_trace.push_back(line);
}
// The start reaches the trace through the direct OnEvent call, not through a registration.
// EVENT_RENDER_MISMATCH is in the list so that such an event would add a line and break the
// expected trace.
void OnStart(const EvtMsgHdr* hdr, const void* data) {
    g_context = EventContextGetActive();
    OnEvent(hdr, data);
    for (uint32_t id : {EVENT_UPDATE, EVENT_RENDER, EVENT_QUIT, EVENT_MESSAGE, EVENT_RENDER_MISMATCH})
        EvtRegisterHandler(id, OnEvent, 0);
}

// No window input: a quit or a key left in the process's input queue by another test
// must not reach these runs.
bool NoMessage(bool* quit) {
    *quit = false;
    return false;
}
bool NoEvent(OsInputEvent*) { return false; }
bool NoPad(uint32_t, OsInputGamepadState*) { return false; }
void NoSources(OsInputPostProc, void*) {}
bool NoCapture() { return false; }
void NoRelease() {}
bool NoKey(uint32_t) { return false; }
const EvtOsOps s_quietOs = {NoMessage, NoEvent, NoPad, NoSources, NoCapture, NoRelease, NoKey};

class EvtPlaybackTest : public ::testing::Test {
protected:
    void SetUp() override {
        EvtOsSetOps(&s_quietOs);
        EvtOsReset();
        g_tickMs = 1000;
        g_frame.clear();
        g_trace.clear();
        g_context = nullptr;
        ExeTimeSetTickSourceForTest(FakeTick);
        ExeTimeSetCounterSourceForTest(FakeCounter);
        ExeTimeSetSystemTimeSourceForTest(FakeSystemTime);
        EvtSetSchedulerOps(&s_testOps);
    }
    void TearDown() override {
        // Comes first, while the fake operations and clocks are still installed, so a call made
        // through them during shutdown still reaches the fakes.
        EvtShutdown();
        EvtOsSetOps(nullptr);
        EvtSetSchedulerOps(nullptr);
        ExeTimeSetTickSourceForTest(nullptr);
        ExeTimeSetCounterSourceForTest(nullptr);
        ExeTimeSetSystemTimeSourceForTest(nullptr);
    }
    // An exit entry stays until g_frame is cleared. A test that starts another run has to clear it
    // first, or RunToEnd returns at once with 0 passes.
    static bool Exited() {
        for (auto& s : g_frame)
            if (s == "exit")
                return true;
        return false;
    }
    // Runs passes 16 ms apart until the last context ends.
    static int RunToEnd(int limit) {
        int passes = 0;
        // The limit keeps a run that does not exit from hanging the test. The clock moves before
        // the pass, so a run entered at 1000 makes its first pass at 1016.
        while (!Exited() && passes < limit) {
            g_tickMs += 16;
            EvtSchedulerIdle(g_tickMs, 1);
            ++passes;
        }
        return passes;
    }
    static void WriteFile(const std::string& sys, const std::vector<uint8_t>& bytes) {
        // Binary mode keeps a 0x0A byte from being expanded on Windows. The stream closes on
        // return, so the file is complete before playback opens it.
        std::ofstream out(sys, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Eight bytes: EVT_REC_MAGIC, then the build id, both in the machine's byte order. Records
    // follow directly, so the first one starts at offset 8.
    static std::vector<uint8_t> Header(uint32_t buildId) {
        std::vector<uint8_t> h(8);
        uint32_t words[2] = {EVT_REC_MAGIC, buildId};
        std::memcpy(h.data(), words, 8);
        return h;
    }
};

TEST_F(EvtPlaybackTest, RecordedRunPlaysBackWithTheSameTrace) {
    CTempFolder folder;
    std::u16string file = folder.Sub(u"run.rtve");
    const uint8_t params[4] = {9, 8, 7, 6};
    EvtCreateContext(OnStart, 4, params, file.c_str());
    // This pass must come before the thread below, because it runs OnStart, which fills in the
    // g_context the thread uses.
    EvtSchedulerIdle(g_tickMs, 1);
    // Joining at once puts the post and the signal ahead of the next pass, which fixes their place
    // in the recording.
    std::thread([] {
        const char text[3] = "hi";
        EvtPost(g_context, 0, 5, text, 2);
        EvtSignal(g_context, 3);
    }).join();
    g_tickMs += 16;
    EvtSchedulerIdle(g_tickMs, 1);
    g_tickMs += 20;
    EvtSchedulerIdle(g_tickMs, 1);
    EvtRequestQuit();
    RunToEnd(3);
    ASSERT_TRUE(Exited());
    std::vector<std::string> recorded = g_trace;
    ASSERT_EQ(recorded.size(), 7u);  // start, update, message, render, update, render, quit

    EvtShutdown();
    g_frame.clear();
    g_trace.clear();
    // Playback begins on a later tick and steps 16 ms each time, while the recording stepped 16
    // and then 20. An equal trace therefore shows that what handlers see does not follow the
    // playback clock.
    ASSERT_TRUE(EvtCreatePlaybackContext(OnStart, file.c_str()));
    g_tickMs += 16;
    EvtSchedulerIdle(g_tickMs, 1);  // loads the file
    // The recorded signal has to come again before playback passes it.
    for (int i = 0; i < 5; ++i) {
        g_tickMs += 16;
        EvtSchedulerIdle(g_tickMs, 1);
    }
    EXPECT_EQ(g_trace.size(), 3u);  // start, update, message; then waiting at the signal
    EvtSignal(g_context, 3);
    RunToEnd(20);
    ASSERT_TRUE(Exited());
    EXPECT_EQ(g_trace, recorded);
}

TEST_F(EvtPlaybackTest, HeaderOnlyFileQuitsAndTruncatedRecordIsNotPlayed) {
    CTempFolder folder;
    // Both traces end with event 6, the quit, though neither file holds a record for it: playback
    // supplies it when it can read no further. In the second tail the message announces 12 bytes
    // but 2 follow, so the tick is delivered and the message is not.
    struct Case {
        std::vector<uint8_t> tail;
        std::vector<std::string> trace;
    } cases[] = {
        {{}, {"6"}},
        // A tick, then a message record cut short.
        {{0x01, 0x10, 0, 0, 0, 0xA4, 0x0C, 0x00, 1, 2}, {"1 16", "6"}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = Header(ProductGetBuildId());
        bytes.insert(bytes.end(), c.tail.begin(), c.tail.end());
        WriteFile(folder.SysSub("p.rtve"), bytes);
        g_trace.clear();
        g_frame.clear();
        EvtShutdown();
        // Handlers come from the create handler, which a log without a start never calls,
        // so they are registered through an update-tick-free route: the start record.
        std::vector<uint8_t> withStart = Header(ProductGetBuildId());
        // Id 4, the length 16 in two bytes, the 8-byte time that FakeSystemTime returns, the tick
        // 1000 (0xE8, 3) that SetUp begins with, and a zero word: 1 + 2 + 16 = 19 bytes, with no
        // parameters.
        const uint8_t start[19] = {0x04, 16, 0, 0, 0, 0, 0, 0, 0, 0xD0, 0x01, 0xE8, 3, 0, 0, 0, 0, 0, 0};
        withStart.insert(withStart.end(), start, start + sizeof(start));
        withStart.insert(withStart.end(), c.tail.begin(), c.tail.end());
        WriteFile(folder.SysSub("p.rtve"), withStart);
        ASSERT_TRUE(EvtCreatePlaybackContext(OnStart, folder.Sub(u"p.rtve").c_str()));
        RunToEnd(10);
        EXPECT_TRUE(Exited());
        ASSERT_FALSE(g_trace.empty());
        g_trace.erase(g_trace.begin());  // the start
        EXPECT_EQ(g_trace, c.trace);
    }
}

TEST_F(EvtPlaybackTest, BadFilesEndTheRunWithAMessage) {
    CTempFolder folder;
    CLogCapture log;
    std::string path = U8(folder.Sub(u"p.rtve").c_str());
    // The numbers are written out, so a new product build id means changing them here. The second
    // file also has a wrong build id, 0, yet expects the other message: the leading word is judged
    // first.
    struct Case {
        std::vector<uint8_t> bytes;
        std::string message;
    } cases[] = {
        {Header(37951), "Incorrect build id for playback file '" + path + "': found 37951, expected 37952"},
        {{0x72, 0x74, 0x76, 0x66, 0, 0, 0, 0}, "Invalid playback file '" + path + "'"},
    };
    for (const Case& c : cases) {
        WriteFile(folder.SysSub("p.rtve"), c.bytes);
        g_frame.clear();
        EXPECT_FALSE(EvtCreatePlaybackContext(OnStart, folder.Sub(u"p.rtve").c_str()));
        // No pass has run at this point, so the exit comes from the failed create call itself.
        EXPECT_TRUE(Exited());
        EXPECT_EQ(log.Take(LOG_TYPE_ERROR), std::vector<std::string>{c.message});
        EvtShutdown();
    }
    g_frame.clear();
    EXPECT_FALSE(EvtCreatePlaybackContext(OnStart, folder.Sub(u"none.rtve").c_str()));
    EXPECT_TRUE(Exited());
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR).size(), 1u);
}

void BlankSecret(uint32_t id, void* data, uint32_t bytes) {
    if (id == EVENT_START)
        std::memset(data, 0, bytes);
}
void QuitAtStart(const EvtMsgHdr* hdr, const void* data) {
    OnStart(hdr, data);
    // Quitting inside the start handler keeps the run within the 3 passes the test allows.
    EvtContextQuit();
}

TEST_F(EvtPlaybackTest, StartParametersPassTheRedactionBeforeRecording) {
    CTempFolder folder;
    EvtSetStartRedaction(BlankSecret);
    const uint8_t secret[4] = {0x53, 0x45, 0x43, 0x52};
    EvtCreateContext(QuitAtStart, 4, secret, folder.Sub(u"r.rtve").c_str());
    RunToEnd(3);
    ASSERT_TRUE(Exited());
    std::ifstream in(folder.SysSub("r.rtve"), std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    // 8 bytes of file header, 3 of id and length, then 16 fixed start bytes and the 4 parameter
    // bytes, which therefore begin at offset 27. The 0x84 below is id 4 with bit 0x80 set.
    ASSERT_GE(bytes.size(), 8u + 3 + 20);
    EXPECT_EQ(bytes[8], 0x84);
    EXPECT_EQ(bytes[9], 20);
    const uint8_t zero[4] = {};
    EXPECT_EQ(std::memcmp(bytes.data() + 8 + 3 + 16, zero, 4), 0);  // the handler saw them, the file does not
}

TEST_F(EvtPlaybackTest, PlaybackIgnoresServerPostsAndQuitRequests) {
    CTempFolder folder;
    std::vector<uint8_t> bytes = Header(ProductGetBuildId());
    const uint8_t start[19] = {0x04, 16, 0, 0, 0, 0, 0, 0, 0, 0xD0, 0x01, 0xE8, 3, 0, 0, 0, 0, 0, 0};
    bytes.insert(bytes.end(), start, start + sizeof(start));
    WriteFile(folder.SysSub("p.rtve"), bytes);
    ASSERT_TRUE(EvtCreatePlaybackContext(OnStart, folder.Sub(u"p.rtve").c_str()));
    for (int i = 0; i < 2; ++i) {  // load, then play the start
        g_tickMs += 16;
        EvtSchedulerIdle(g_tickMs, 1);
    }
    // SetUp set g_context to null, so a value here proves that the start record has been played.
    ASSERT_NE(g_context, nullptr);
    // The post reports success although it is dropped, so the return value says nothing about
    // delivery during playback.
    EXPECT_TRUE(EvtPost(g_context, 0, 5, nullptr, 0));
    RunToEnd(10);
    EXPECT_TRUE(Exited());
    ASSERT_EQ(g_trace.size(), 2u);  // start and quit: the post never reached a handler
    EXPECT_EQ(g_trace[1], "6");
    // With no context left a quit request ends the process directly.
    EvtShutdown();
    g_frame.clear();
    EvtRequestQuit();
    EXPECT_TRUE(Exited());
}

TEST(EvtRecTest, RecordBytes) {
    EvtRec rec;
    EvtRecInit(&rec);
    uint32_t tick = 16;
    uint32_t message[3] = {0, 5, 0};
    // The first byte is the id, plus 0x80 when the last argument is true. Fixed-size events have
    // no length: the update is 0x81 and its 4 bytes, the reading close just 0x16. Variable-size
    // events carry two length bytes even when empty, as in 0x18, 0, 0.
    EXPECT_TRUE(EvtRecWrite(&rec, EVENT_UPDATE, 4, &tick, true));
    EXPECT_TRUE(EvtRecWrite(&rec, EVENT_MESSAGE, 12, message, true));
    EXPECT_TRUE(EvtRecWrite(&rec, EVENT_IME_READING_CLOSE, 0, nullptr, false));
    EXPECT_TRUE(EvtRecWrite(&rec, EVENT_IME_COMPOSITION, 0, nullptr, false));
    std::vector<uint8_t> bytes;
    // Chunks are joined before the comparison, so the expected bytes do not depend on where one
    // chunk ends and the next begins.
    EvtRecForEachChunk(&rec, [](void* p, const void* d, uint32_t n) {
        auto* out = static_cast<std::vector<uint8_t>*>(p);
        out->insert(out->end(), static_cast<const uint8_t*>(d), static_cast<const uint8_t*>(d) + n);
    }, &bytes);
    std::vector<uint8_t> want = {0x81, 0x10, 0, 0, 0, 0xA4, 0x0C, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0,
                                 0x16, 0x18, 0, 0};
    EXPECT_EQ(bytes, want);
    // An update record takes 5 bytes, id plus tick, so room for 4 makes the write return false. A
    // wrong size for a fixed-size event is fatal instead.
    rec.limit = rec.bytes + 4;
    EXPECT_FALSE(EvtRecWrite(&rec, EVENT_UPDATE, 4, &tick, true));
    EXPECT_FATAL(EvtRecWrite(&rec, EVENT_CHAR, 11, message, false),
                 "s_sizeof[id] == (unsigned)-1 || s_sizeof[id] == bytes");
    EvtRecClear(&rec);
}

TEST(EvtRecTest, ReaderRefusesUntrustedRecords) {
    CLogCapture log;
    // In the 0x24 records the third word counts the data bytes behind the 12-byte message header.
    // With 1 there, a length of 12 is refused, while 13 with the extra byte 7 is accepted.
    struct Case {
        std::vector<uint8_t> bytes;
        bool ok;
    } cases[] = {
        {{0x30}, false},                                                    // id 48
        {{0x24, 12, 0, 0, 0, 0, 0, 5, 0, 0, 0, 1, 0, 0, 0}, false},        // says 1 byte of data, has 0
        {{0x24, 13, 0, 0, 0, 0, 0, 5, 0, 0, 0, 1, 0, 0, 0, 7}, true},
        {{0x15, 4, 0, 1, 0, 0, 0}, false},                                  // shorter than its header
    };
    for (const Case& c : cases) {
        const uint8_t* pos = c.bytes.data();
        uint32_t id, bytes;
        bool source;
        bool got = EvtRecReadRecord(&pos, c.bytes.data() + c.bytes.size(), &id, &bytes, &source) != nullptr;
        EXPECT_EQ(got, c.ok);
        // A refusal must return null and log exactly one error; an accepted record must log none.
        EXPECT_EQ(log.Take(LOG_TYPE_ERROR).size(), c.ok ? 0u : 1u);
    }
}

}  // namespace

}  // namespace EvtPlaybackTests_cpp
