/*
 * Drives the game-client layer on an event context that moves only when a test steps it, with a
 * loopback server at the other end. Work given to Run or Queue waits in one file-level slot until
 * a posted RUN_MSG reaches OnMessage; other messages are copied into g_events, which Events and
 * Has search. The clock, recorder and callbacks are file-level too, so two harnesses cannot be
 * active side by side. SetUpLoopback has to come before the first pass, and TearDownLoopback ends
 * the context before it takes its surroundings away.
 */
#include "Net/Cli/GcTestSupport.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "Base/Os/Exe/ExeIo.h"
#include "Base/Os/Exe/ExeTime.h"
#include "Base/Os/Exe/ExeTimer.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Base/Services/Settings.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Map/Map.h"
#include "MsgPeer/MsgTestKey.h"
#include "Net/Cli/GcApi.h"
#include "Net/Msg/MsgChannel.h"
#include "Param/Param.h"
#include "fakes/QuietEvents.h"
#include "Support/FilesIdle.h"

namespace {

// Shares the id field with the Gc events, so an event carrying this id would be run as a call and
// not recorded.
constexpr uint32_t RUN_MSG = 0x7F000001;

std::vector<GcEvent> g_events;
void (*g_sink)(const GcEvent&) = nullptr;
std::function<void()> g_start;
std::function<void()> g_run;
EvtContext* g_context = nullptr;
// The tick clock the scheduler and the flush queue read; each pass moves it past the
// queue's delay. It starts below a wrap.
std::atomic<uint32_t> g_now{0};
constexpr uint32_t PASS_MS = 17;

uint32_t Now() {
    return g_now.load();
}

void OnMessage(const EvtMsgHdr*, const void* data) {
    // The payload opens with three 32-bit words: target, message id and byte count. A count of 8
    // means that the 8 bytes after these 12 belong to the event.
    uint32_t head[3];
    memcpy(head, data, sizeof(head));
    if (head[1] == RUN_MSG) {
        // The function is called in place, so it must not itself call Run or Queue: both assign
        // g_run while it would still be executing.
        g_run();
        return;
    }
    const auto* p = static_cast<const uint8_t*>(data) + sizeof(head);
    g_events.push_back({head[1], head[0], std::vector<uint8_t>(p, p + head[2])});
    if (g_sink)
        g_sink(g_events.back());
}

// No name service unless a test installs one.
int NoNames(const char*, uint32_t*, uint32_t, uint32_t* count) {
    *count = 0;
    // A nonzero result with a count of zero reports the lookup as failed.
    return 1;
}

// Contexts are made and run from a thread without a property context of its own; a
// caller that has one (the interface's tests keep their text there) gets it back.
class CCallerProps {
public:
    // The destructor puts the saved context back on an early return too, such as the one a failed
    // ASSERT_TRUE makes in Start.
    CCallerProps() : m_saved(PropContextGet()) { PropContextSet(nullptr); }
    ~CCallerProps() { PropContextSet(m_saved); }
    CCallerProps(const CCallerProps&) = delete;
    CCallerProps& operator=(const CCallerProps&) = delete;

private:
    PropContext* m_saved;
};

void OnStart(const EvtMsgHdr*, const void*) {
    // Set before g_start runs, so the start function can already post to the context. Start waits
    // for this pointer, and since both happen in one handler call, the start function has finished
    // when that wait ends.
    g_context = EventContextGetActive();
    // Ahead of the layer's own handler, so that the socket events are seen too.
    EvtRegisterHandler(EVENT_MESSAGE, OnMessage, 1);
    g_start();
}

}  // namespace

void CGcLoopback::SetUpLoopback() {
    // Clears what an earlier test in the same process may have left in the I/O layer, the
    // parameters and the channels.
    IoDestroy();
    ParamReset();
    MsgChannelShutdown();
    g_events.clear();
    g_sink = nullptr;
    std::filesystem::create_directories(home_.Sys("config/Kesterun"));
    // The unnamed stream closes at the end of the statement, so the file is complete before
    // SettingsReload reads it.
    std::ofstream(home_.Sys("config/Kesterun/Settings.ini"))
        << "[Servers]\nKeyBlock=" << MSG_TEST_KEY_BLOCK_HEX << "\nDnsBase=auth.test\n";
    SettingsReload();
    uint32_t error = 0;
    archive_ = FileArchiveOpen(home_.Path(u"data.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    ASSERT_TRUE(archive_);
    FileSetDefaultArchive(archive_);
    QuietEventsInstall();
    // 0x8000 (32768) ms below the wrap: at 17 ms a pass, the 1928th pass crosses it and leaves the
    // clock at 8, unless Advance gets there sooner.
    g_now = 0xFFFF8000u;
    ExeTimeSetTickSourceForTest(Now);
    ExeTimerSetThreadlessForTest(true);
    ExeAddrSetResolverForTest(NoNames);
    IoInitialize();
}

void CGcLoopback::TearDownLoopback() {
    // Comes first because the layer's shutdown needs a live context, and the server should still
    // be there to hear it. The clock, timer and resolver overrides are lifted only after
    // IoDestroy.
    Stop();
    EvtShutdown();
    QuietEventsRemove();
    server_.reset();
    HandleCloseSafe(archive_);
    WaitFilesIdle();
    IoDestroy();
    ExeTimerSetThreadlessForTest(false);
    ExeTimeSetTickSourceForTest(nullptr);
    ExeAddrSetResolverForTest(nullptr);
    MsgChannelShutdown();
    ParamReset();
}

const CServer& CGcLoopback::Serve(const std::vector<std::string>& script) {
    const std::string path = home_.Sys("auth.script");
    std::ofstream out(path);
    for (const std::string& line : script)
        out << line << "\n";
    // Closed by hand so that the buffered lines are on disk before the server is given the path.
    out.close();
    server_ = std::make_unique<CServer>(home_.Sys("server.log"), std::vector<std::string>{"--auth", path});
    EXPECT_NE(server_->Port(), 0u);
    // The reference is good until server_ is replaced or reset.
    return *server_;
}

void CGcLoopback::Start(const std::function<void()>& start, const char16_t* recordFile) {
    g_start = start;
    // Cleared so that a pointer left by an earlier context cannot satisfy the wait below.
    g_context = nullptr;
    CCallerProps caller;
    EvtCreateContext(OnStart, 0, nullptr, recordFile);
    // Set before the wait, so Stop still ends the context when it fails to come up in time.
    live_ = true;
    ASSERT_TRUE(Passes([] { return g_context != nullptr; }));
}

// Starts a context with an empty start function if none is live. The call goes through the event
// queue, behind what is already posted, and passes are made until it has run; a successful Run
// therefore moves the clock by at least 17 ms.
void CGcLoopback::Run(const std::function<void()>& fn) {
    if (!live_)
        Start([] {});
    bool ran = false;
    g_run = [&] {
        fn();
        ran = true;
    };
    ASSERT_TRUE(g_context);
    EvtPost(g_context, 0, RUN_MSG, nullptr, 0);
    ASSERT_TRUE(Passes([&] { return ran; }));
}

// Unlike Run, makes no pass and starts no context. There is one slot: a second Queue before the
// next pass replaces the first function, and whatever fn captures must live until that pass.
void CGcLoopback::Queue(const std::function<void()>& fn) {
    g_run = fn;
    ASSERT_TRUE(g_context);
    EvtPost(g_context, 0, RUN_MSG, nullptr, 0);
}

void CGcLoopback::Pass() {
    g_now += PASS_MS;
    PassHeld();
}

void CGcLoopback::PassHeld() {
    CCallerProps caller;
    // Events are handled before timers, both at the same clock value.
    EvtSchedulerIdle(g_now, 1);
    ExeTimerRunPass();
}

void CGcLoopback::Advance(uint32_t ms) {
    // Nothing runs here; the next Pass adds its own 17 ms, so Advance(1000) followed by Pass shows
    // the context a clock 1017 ms on.
    g_now += ms;
}

bool CGcLoopback::Passes(const std::function<bool()>& cond) {
    return WaitFor([&] {
        Pass();
        return cond();
    });
}

bool CGcLoopback::PassesHeld(const std::function<bool()>& cond) {
    return WaitFor([&] {
        PassHeld();
        return cond();
    });
}

void CGcLoopback::Initialize(uint32_t port) {
    Run([&] { EXPECT_TRUE(GcApiInitialize(port)); });
    // Set even if the expectation failed, so Stop still calls GcApiShutdown.
    initialized_ = true;
}

void CGcLoopback::Stop() {
    // Shutdown goes through Run, so it happens inside the context and before the quit request. A
    // second Stop finds both flags false and does nothing.
    if (initialized_)
        Run([] { GcApiShutdown(); });
    initialized_ = false;
    if (!live_)
        return;
    EvtRequestQuit();
    // The quit request takes effect only in passes, so a few are made before the context is
    // forgotten.
    for (int i = 0; i < 5; ++i)
        Pass();
    live_ = false;
    g_context = nullptr;
}

void CGcLoopback::Reset() {
    Stop();
    EvtShutdown();
    g_events.clear();
}

void CGcLoopback::ServeAuth(const std::vector<std::string>& script) {
    const CServer& server = Serve(script);
    // Widened character by character below, which is correct because the text is plain ASCII.
    const std::string at = "127.0.0.1:" + std::to_string(server.Port());
    ParamSetString(PARAM_STRING_AUTHSRV, std::u16string(at.begin(), at.end()).c_str());
    Initialize(server.Port());
}

void CGcLoopback::Forward(void (*sink)(const GcEvent& event)) {
    g_sink = sink;
}

std::vector<GcEvent> CGcLoopback::Events(uint32_t msgId) const {
    std::vector<GcEvent> out;
    for (const GcEvent& e : g_events) {
        if (e.msgId == msgId)
            out.push_back(e);
    }
    return out;
}

std::vector<std::array<uint32_t, 4>> CGcLoopback::Sent() const {
    return server_ ? server_->Log() : std::vector<std::array<uint32_t, 4>>{};
}

std::string CGcLoopback::Stored(uint32_t fileId, uint8_t stream) const {
    uint32_t error = 0;
    HFile file = FileOpenArchiveId(nullptr, fileId, stream, FILE_OPEN_READ, &error);
    // An absent stream and an empty one both read as "", so a caller cannot tell them apart.
    if (!file)
        return "";
    uint32_t bytes = 0;
    const void* data = FileLock(file, &bytes);
    // Copied while the lock is held; the pointer is not used after FileUnlock.
    std::string out(static_cast<const char*>(data), bytes);
    FileUnlock(file, data);
    HandleClose(file);
    return out;
}

void CGcLoopback::Store(uint32_t fileId, uint8_t stream, const std::string& data) {
    uint32_t error = 0;
    HFile file = FileOpenArchiveId(nullptr, fileId, stream, FILE_OPEN_WRITE, &error);
    ASSERT_TRUE(file);
    FileWrite(file, data.data(), static_cast<uint32_t>(data.size()));
    HandleClose(file);
}

namespace {

// The character name has to match the u"Alpha" that ServeScriptedGame signs in with and
// PlayAndJoinGame plays.
const std::vector<std::string> kScriptedAccount = {
    "session 0x1234 77",
    "account 12 3 0x100 0x200 5 6 9",
    "key 000102030405060708090a0b0c0d0e0f",
    "charid f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff",
    "character Alpha 0a0000000000000000000000000000aa 41",
    "server 127.0.0.1:6112 17",
};

}  // namespace

void CGcLoopback::ServeScriptedGame(const std::string& gameScript, const std::function<void()>& start) {
    const std::string account = home_.Sys("auth.script");
    {
        std::ofstream out(account);
        for (const std::string& line : kScriptedAccount)
            out << line << "\n";
    }
    server_ = std::make_unique<CServer>(home_.Sys("server.log"),
                                        std::vector<std::string>{"--auth", account, "--game-log",
                                                                 home_.Sys("game.log"), "--game-script", gameScript});
    ASSERT_NE(server_->Port(), 0u);
    const std::string at = "127.0.0.1:" + std::to_string(server_->Port());
    ParamSetString(PARAM_STRING_AUTHSRV, std::u16string(at.begin(), at.end()).c_str());
    Initialize(server_->Port());
    Run([&] {
        // Runs in the same call just ahead of the sign-in, so whatever it sets up is in place
        // before the first reply.
        start();
        GcTestSignIn(u"Alpha");
    });
}

void CGcLoopback::PlayAndJoinGame() {
    // Has looks at everything recorded since set-up or Reset, so an older event of the same id
    // ends such a wait at once.
    ASSERT_TRUE(Passes([this] { return Has(GC_EVENT_SIGN_IN); }));
    Run([] { GcApiPlayCharacter(u"Alpha"); });
    ASSERT_TRUE(Passes([&] { return Has(GC_EVENT_CHARACTER_PLAY); }));
    const auto play = Events(GC_EVENT_CHARACTER_PLAY).back().As<GcPlayCharacterRecord>();
    Run([&] { GcApiConnectGame(1, 2, &play.server, 3, 4, 5); });
    // Joined once the connection is keyed and linked. (The reports a server logs go out once
    // per process, so they cannot mark the join of a second test in the same process.)
    ASSERT_TRUE(Passes([&] { return Has(GC_EVENT_GAME_CONNECT); }));
    ASSERT_EQ(Events(GC_EVENT_GAME_CONNECT).back().As<GcConnectGameRecord>().result, 0u);
}

size_t CGcLoopback::GameLogCount(const std::string& line) const {
    std::ifstream in(home_.Sys("game.log"));
    size_t n = 0;
    for (std::string l; std::getline(in, l);)
        n += l == line;
    return n;
}

void CGcLoopback::ExpectLoadedMap(const float rect[4], uint32_t mapId) {
    // The map lives in the context's properties.
    bool loaded = false;
    float got[4] = {};
    uint32_t id = 0;
    // Values are copied out and checked afterwards, because an ASSERT inside the lambda would
    // leave only the lambda and not this method.
    Run([&] {
        loaded = MapGet() != nullptr;
        if (!loaded)
            return;
        MapGetRect(got);
        id = MapGetId();
    });
    ASSERT_TRUE(loaded);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(got[i], rect[i]) << i;
    EXPECT_EQ(id, mapId);
}

void GcTestSignIn(const char16_t* characterName) {
    const uint8_t user[16] = {0x11, 0x22};
    const uint8_t token[16] = {0x33, 0x44};
    // The last argument is true just when the name is empty; u"Alpha" gives false. The name's
    // first character is read, so it must not be null.
    GcApiLoginWithToken(user, token, u"Portal", u"player@example.com", characterName, !characterName[0]);
}
