// The game server connection against the test game server (tools/FileServer's game
// mode) on loopback, on an event context driven by the test: the game-connect
// transaction links, the agent module holds the connection, the reports go out on the
// first link of the process only, the frame-time probe and latency samples are
// answered, the server's texts post event 46; leaving gracefully, at once, twice; a lost
// link, a refused key agreement and bad data from the server.
#include "Net/Cli/GcGameCmd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Base/Os/Exe/ExeIo.h"
#include "Base/Os/Exe/ExeTimer.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Time.h"
#include "Base/Services/Settings.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Event/EvtDispatch.h"
#include "MsgPeer/MsgTestKey.h"
#include "Net/Cli/GcApi.h"
#include "Net/Cli/GcConn.h"
#include "Net/Cli/GcTrans.h"
#include "Net/Msg/MsgChannel.h"
#include "Net/Msg/MsgConn.h"
#include "Param/Param.h"
#include "Support/LogCapture.h"
#include "Support/TempHome.h"
#include "Support/TestServer.h"
#include "fakes/QuietEvents.h"

namespace {

struct GcEvent {
    uint32_t id;
    std::vector<uint8_t> data;
    uint32_t Word(size_t at) const {
        uint32_t v;
        memcpy(&v, data.data() + at, 4);
        return v;
    }
};
std::vector<GcEvent> g_events;
std::function<void()> g_onStart;
std::vector<std::function<void()>> g_onContext;  // run in the context's next pass
uint32_t g_now;

void OnMessage(const EvtMsgHdr*, const void* data) {
    uint32_t head[3];
    memcpy(head, data, sizeof(head));
    const auto* payload = static_cast<const uint8_t*>(data) + sizeof(head);
    g_events.push_back({head[1], std::vector<uint8_t>(payload, payload + head[2])});
}
void OnUpdate(const EvtMsgHdr*, const void*) {
    std::vector<std::function<void()>> run;
    run.swap(g_onContext);
    for (auto& f : run)
        f();
    // The layer's periodic flush of what its connections queued.
    if (MsgQueue* queue = GcApiGetMsgQueue())
        MsgQueueFlush(queue);
}
void OnStart(const EvtMsgHdr*, const void*) {
    EvtRegisterHandler(EVENT_MESSAGE, OnMessage, -10);
    EvtRegisterHandler(EVENT_UPDATE, OnUpdate, 0);
    g_onStart();
}

class GcGameCmdTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(home_.Sys("config/Kesterun"));
        std::ofstream(home_.Sys("config/Kesterun/Settings.ini"))
            << "[Servers]\nKeyBlock=" << MSG_TEST_KEY_BLOCK_HEX << "\n";
        SettingsReload();
        MsgChannelShutdown();
        GcGameCmdResetReportsForTest();
        g_events.clear();
        g_onContext.clear();
        // No authentication server answers: its connects fail at once.
        ParamSetString(PARAM_STRING_AUTHSRV, u"127.0.0.1:1");
        QuietEventsInstall();
        IoInitialize();
        // The layer keeps its records in the default archive.
        const std::string path = home_.Sys("data.dat");
        uint32_t error = 0;
        archive_ = FileArchiveOpen(std::u16string(path.begin(), path.end()).c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE,
                                   &error, nullptr);
        ASSERT_NE(archive_, nullptr);
        FileSetDefaultArchive(archive_);
    }
    void TearDown() override {
        if (live_) {
            On([] { GcApiShutdown(); });
            Pass();
            EvtRequestQuit();
            for (int i = 0; i < 5; ++i)
                Pass();
        }
        EvtShutdown();
        QuietEventsRemove();
        if (archive_)
            HandleClose(archive_);
        IoDestroy();
        MsgChannelShutdown();
        ParamReset();
    }

    // Starts the test game server with the script and the layer on a context.
    void Start(std::vector<std::string> args) {
        args.insert(args.end(), {"--game-log", home_.Sys("game.log")});
        server_ = std::make_unique<CServer>(home_.Sys("server.log"), args);
        ASSERT_NE(server_->Port(), 0u);
        const uint32_t port = server_->Port();
        g_onStart = [port] { ASSERT_TRUE(GcApiInitialize(port)); };
        // The scheduler's time starts at the context's creation time and runs ahead of it.
        g_now = TimeGetSystemMs();
        EvtCreateContext(OnStart, 0, nullptr, nullptr);
        live_ = true;
        Pass();
    }
    void Pass() {
        g_now += 16;
        EvtSchedulerIdle(g_now, 1);
        ExeTimerRunPass();
    }
    bool Passes(const std::function<bool()>& cond) {
        return WaitFor([&] {
            Pass();
            return cond();
        });
    }
    void On(std::function<void()> f) { g_onContext.push_back(std::move(f)); }
    // Joins the test game server; the index of event 30 in g_events.
    void Join() {
        On([] {
            NetAddress server{};
            ASSERT_TRUE(ExeAddrFromString(&server, u"127.0.0.1", GC_DEFAULT_PORT));
            GcApiConnectGame(1, 2, &server, 3, 4, 5);
        });
        ASSERT_TRUE(Passes([] { return Find(GC_EVENT_GAME_CONNECT) != nullptr; }))
            << ::testing::PrintToString(GameLog()) << " events " << g_events.size();
    }
    static const GcEvent* Find(uint32_t id) {
        for (const GcEvent& e : g_events) {
            if (e.id == id)
                return &e;
        }
        return nullptr;
    }
    std::vector<std::string> GameLog() {
        std::ifstream in(home_.Sys("game.log"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    bool Logged(const std::string& line) {
        const std::vector<std::string> lines = GameLog();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    size_t Count(const std::string& line) {
        const std::vector<std::string> lines = GameLog();
        return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
    }

    CTempHome home_;
    HArchive archive_ = nullptr;
    std::unique_ptr<CServer> server_;
    bool live_ = false;
};

TEST_F(GcGameCmdTest, JoinReportsOnceAnswersProbesAndLeavesGracefully) {
    Start({"--game-script", "probe;latency 40;texts 6 7 news|more"});
    ASSERT_NO_FATAL_FAILURE(Join());
    ASSERT_EQ(Find(GC_EVENT_GAME_CONNECT)->Word(0), 0u);
    ASSERT_NE(GcGameCmdGetConn(), nullptr);
    EXPECT_EQ(AgGetGameConnection(), GcGameCmdGetConn());
    EXPECT_EQ(GcGameCmdGetError(), 0u);
    EXPECT_TRUE(GcGameCmdIsConnecting());
    // No frame was drawn: the probe is answered with 40 ms per frame.
    ASSERT_TRUE(Passes([this] {
        return Logged("report 10 ok") && Logged("report 11 ok") && Logged("frame-time 40 0") &&
               Find(GC_EVENT_LATENCY) && Find(GC_EVENT_MESSAGE_46);
    }));
    uint32_t latest = 0, average = 0;
    GcApiGetLatency(&latest, &average);
    EXPECT_EQ(latest, 40u);
    const GcEvent* texts = Find(GC_EVENT_MESSAGE_46);
    ASSERT_EQ(texts->data.size(), sizeof(GcMessage46Record));
    GcMessage46Record record;
    memcpy(&record, texts->data.data(), sizeof(record));
    EXPECT_EQ(record.a, 6u);
    EXPECT_EQ(record.b, 7u);
    EXPECT_EQ(std::u16string(record.text1), u"news");
    EXPECT_EQ(std::u16string(record.text2), u"more");

    // A graceful leave sends 8 and waits; a second leave sends nothing more.
    On([] {
        GcGameCmdDisconnect(0);
        GcGameCmdDisconnect(0);
    });
    Pass();
    EXPECT_NE(GcGameCmdGetConn(), nullptr);  // the grace runs
    ASSERT_TRUE(Passes([] { return GcGameCmdGetConn() == nullptr; }));
    EXPECT_EQ(Count("leave"), 1u);
    EXPECT_EQ(AgGetGameConnection(), nullptr);
    EXPECT_FALSE(GcGameCmdIsConnecting());
    // The disconnect that followed kept the first reason: the client left.
    EXPECT_EQ(GcGameCmdGetError(), GC_GAME_ERROR_LEFT);
    const GcEvent* lost = Find(GC_EVENT_GAME_LOST);
    ASSERT_NE(lost, nullptr);
    EXPECT_EQ(lost->Word(0), GC_GAME_ERROR_LEFT);

    // The second link of the process reports nothing.
    g_events.clear();
    ASSERT_NO_FATAL_FAILURE(Join());
    ASSERT_EQ(Find(GC_EVENT_GAME_CONNECT)->Word(0), 0u);
    On([] { GcGameCmdDisconnect(1); });
    ASSERT_TRUE(Passes([] { return GcGameCmdGetConn() == nullptr; }));
    EXPECT_EQ(Count("report 10 ok"), 1u);
    EXPECT_EQ(Count("keyed"), 2u);
    EXPECT_EQ(GcGameCmdGetError(), GC_GAME_ERROR_LOST);
    EXPECT_EQ(Count("leave"), 1u);  // an immediate leave sends none
}

TEST_F(GcGameCmdTest, LeavingWithoutAConnectionClosesAtOnce) {
    Start({});
    On([] { GcGameCmdDisconnect(0); });
    Pass();
    EXPECT_EQ(GcGameCmdGetError(), GC_GAME_ERROR_LEFT);
    EXPECT_EQ(GcGameCmdGetConn(), nullptr);
}

TEST_F(GcGameCmdTest, ALostLinkPostsEvent31) {
    Start({"--game-script", "reports;drop"});
    ASSERT_NO_FATAL_FAILURE(Join());
    ASSERT_EQ(Find(GC_EVENT_GAME_CONNECT)->Word(0), 0u);
    ASSERT_TRUE(Passes([] { return Find(GC_EVENT_GAME_LOST) != nullptr; }));
    EXPECT_EQ(Find(GC_EVENT_GAME_LOST)->Word(0), GC_GAME_ERROR_LOST);
    ASSERT_TRUE(Passes([] { return GcGameCmdGetConn() == nullptr; }));
}

TEST_F(GcGameCmdTest, ARefusedKeyAgreementEndsTheTransactionWithTheServersCode) {
    Start({"--game-refuse", "77"});
    ASSERT_NO_FATAL_FAILURE(Join());
    EXPECT_EQ(Find(GC_EVENT_GAME_CONNECT)->Word(0), 77u);
    ASSERT_TRUE(Passes([] { return !GcGameCmdIsConnecting(); }));
    EXPECT_EQ(AgGetGameConnection(), nullptr);
    EXPECT_EQ(Find(GC_EVENT_GAME_LOST), nullptr);  // never linked
}

TEST_F(GcGameCmdTest, IdsWithoutADefinitionEndTheConnectionWithOneLogLine) {
    for (uint32_t id : {78u, 84u, 126u, 329u}) {
        SCOPED_TRACE(id);
        g_events.clear();
        Start({"--game-script", "reports;unknown " + std::to_string(id) + ";msg 30"});
        CLogCapture log;
        ASSERT_NO_FATAL_FAILURE(Join());
        ASSERT_TRUE(Passes([] { return Find(GC_EVENT_GAME_LOST) != nullptr; }));
        EXPECT_EQ(Find(GC_EVENT_GAME_LOST)->Word(0), GC_GAME_ERROR_LOST);
        ASSERT_TRUE(Passes([] { return GcGameCmdGetConn() == nullptr; }));
        // One line of the game connection (the authentication server's retries aside).
        const std::vector<std::string> errors = log.Take(LOG_TYPE_ERROR);
        EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                                [](const std::string& e) { return e.find("Game connection") == 0; }),
                  1)
            << ::testing::PrintToString(errors);
        On([] { GcApiShutdown(); });
        Pass();
        EvtRequestQuit();
        for (int i = 0; i < 5; ++i)
            Pass();
        live_ = false;
        EvtShutdown();
        MsgChannelShutdown();
        GcGameCmdResetReportsForTest();
    }
}

}  // namespace
