// The test game server (tools/FileServer's game mode) over loopback, with a client
// connection on the game channel's catalogue: the connect block, the key agreement or
// its refusal with a code, the scripted stream (probe, latency, error, texts, a
// catalogue message), the reports checked, the client's leave and the scripted drop.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Base/Os/Exe/ExeAddr.h"
#include "Base/Os/Exe/ExeIo.h"
#include "Base/Rtl/Product.h"
#include "GamePeer/GamePeer.h"
#include "MsgPeer/MsgTestKey.h"
#include "Net/Msg/GameMsgCat.h"
#include "Net/Msg/MsgConn.h"
#include "Net/Msg/MsgCrypt.h"
#include "Support/TempHome.h"
#include "Support/TestServer.h"

namespace {

// Plays the game client against a live test server and checks both what the client receives and
// what the server logs. Open starts the server and connects; from then on Notify handles the
// socket's events, filling one Session through OnConn and OnMsg. The test body polls that Session
// with Wait and answers with Send, both under the session's lock. The channel's messages must be
// registered before the connection is created, and the Session must outlive the last socket event,
// which TearDown sees to.
struct Session {
    std::mutex lock;
    MsgConnection* mc = nullptr;
    NtSockConn* sock = nullptr;
    bool refused = false;
    bool disconnected = false;
    std::vector<uint32_t> codes;
    std::vector<std::vector<uint8_t>> got;
    const uint8_t* keyBlock = nullptr;
    uint32_t keyBytes = 0;
};
Session* g_session;  // the handlers' view of the session (its lock is held)

// A completed key agreement arrives here as code 0, a refused one as the server's own number, such
// as 77 below. Runs with the session's lock already held, so it must not take it again.
bool OnConn(void* param, uint32_t code) {
    static_cast<Session*>(param)->codes.push_back(code);
    return true;
}

// A record carries no length, so its id, the first 4 bytes, selects the definition and the
// definition gives the number of bytes to copy. An id must therefore have a receive definition
// before it is given this handler.
bool OnMsg(const void* record, void*) {
    const auto* r = static_cast<const uint8_t*>(record);
    uint32_t id;
    memcpy(&id, r, 4);
    const MsgSendDef* def = GamePeerFindDef(false, id);
    g_session->got.emplace_back(r, r + MsgDefValidate(def->cmds, def->count, MSG_MAX_FIELD_BYTES_LARGE));
    return true;
}

int Notify(NtSockConn* sock, uint32_t code, void* record, void** userWord) {
    // The first event carries the pointer given to IoSocketConnect in its record. Storing it in
    // the user word lets later events find the Session, so this has to come before the cast below.
    if (code == IO_SOCK_NOTIFY_CONNECTED || code == IO_SOCK_NOTIFY_CONNECT_FAILED)
        *userWord = static_cast<NtSockArrival*>(record)->value;
    auto* s = static_cast<Session*>(*userWord);
    // Held for the whole event, including the OnConn and OnMsg calls made inside MsgConnReceive.
    // std::mutex is not recursive: locking it again in those handlers would deadlock.
    std::lock_guard<std::mutex> lock(s->lock);
    switch (code) {
        case IO_SOCK_NOTIFY_CONNECTED:
            s->sock = sock;
            s->mc = MsgConnCreate(sock, GAME_MSG_CHANNEL, OnConn, s->keyBytes, s->keyBlock, 0, nullptr);
            return s->mc ? 1 : 0;
        case IO_SOCK_NOTIFY_READ: {
            auto* read = static_cast<NtSockRead*>(record);
            // All bytes are reported as consumed before they are parsed, whether or not
            // MsgConnReceive accepts them.
            read->consumed = read->bytes;
            if (MsgConnReceive(s->mc, read->buffer, read->bytes, s))
                return 1;
            // Tells a stream the connection rejected apart from an ordinary disconnect, which
            // leaves this flag false.
            s->refused = true;
            return 0;
        }
        case IO_SOCK_NOTIFY_DISCONNECTED:
        // A failed connect counts as disconnected too, so waits that test the flag end early
        // instead of running to their timeout.
        case IO_SOCK_NOTIFY_CONNECT_FAILED:
            s->disconnected = true;
            return 0;
        default:
            return 1;
    }
}

void Put32(uint8_t* p, uint32_t v) {
    memcpy(p, &v, 4);
}

class GameServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(home_.Sys("config/Kesterun"));
        std::ofstream(home_.Sys("config/Kesterun/Settings.ini"))
            << "[Servers]\nKeyBlock=" << MSG_TEST_KEY_BLOCK_HEX << "\n";
        // The settings file has to be written before this reload, and the reload has to precede
        // the key block lookup in Open.
        SettingsReload();
        MsgChannelShutdown();
        const GameMsgHandler cmd[] = {{10, OnMsg}, {11, OnMsg}, {12, OnMsg}, {13, OnMsg}, {14, OnMsg}};
        const GameMsgHandler agent[] = {{32, OnMsg}};
        // Modules with handlers go first: GameMsgRegisterRest only fills in those still missing,
        // and registering a module twice is fatal.
        GameMsgRegister(GAME_MSG_GAME_CMD, cmd, 5);
        GameMsgRegister(GAME_MSG_AGENT, agent, 1);
        GameMsgRegisterRest();
        IoInitialize();
    }
    void TearDown() override {
        if (session_) {
            {
                // The inner scope gives the lock back before Wait, which takes the same mutex.
                std::lock_guard<std::mutex> lock(session_->lock);
                if (session_->sock && !session_->disconnected)
                    IoSocketDisconnect(session_->sock);
            }
            // Notify still writes to the Session until the disconnect is reported, so the
            // connection and the socket layer are torn down only after that.
            EXPECT_TRUE(Wait([this] { return session_->disconnected; }));
            if (session_->mc)
                MsgConnDestroy(session_->mc, true, 0);
        }
        IoDestroy();
        MsgChannelShutdown();
        g_session = nullptr;
    }

    void Open(std::vector<std::string> args) {
        args.insert(args.end(), {"--game-log", home_.Sys("game.log")});
        server_ = std::make_unique<CServer>(home_.Sys("server.log"), args);
        ASSERT_NE(server_->Port(), 0u);
        session_ = std::make_unique<Session>();
        g_session = session_.get();
        session_->keyBlock = MsgGetKeyBlock(&session_->keyBytes);
        NetAddress remote;
        const std::string at = "127.0.0.1:" + std::to_string(server_->Port());
        ASSERT_TRUE(ExeAddrFromString(&remote, std::u16string(at.begin(), at.end()).c_str(), 0));
        // The 64 bytes are 4 of header, the build id at 4, the program id at 8, the words 11, 12
        // and 13 at 12, 16 and 20, 32 filler bytes at 24, then 14 at 56 and 15 at 60. The server's
        // log repeats the five numbered words as "block 11 12 13 14 15".
        uint8_t block[64] = {0, 5, 12, 0};
        Put32(block + 4, ProductGetBuildId());
        Put32(block + 8, 1);     // program id
        for (uint32_t i = 0; i < 3; ++i)
            Put32(block + 12 + 4 * i, 11 + i);
        memset(block + 24, 0xAC, 32);  // account key and character id
        Put32(block + 56, 14);
        Put32(block + 60, 15);
        // Events may arrive from here on, so the Session, its key block and g_session are all set
        // beforehand.
        IoSocketConnect(nullptr, &remote, Notify, session_.get(), block, sizeof(block), 0, 0, 0, 0, 0);
    }
    // The condition runs with the lock held and must not lock. Between polls the lock is free, so
    // Notify can make progress.
    bool Wait(const std::function<bool()>& cond) {
        return WaitFor([&] {
            std::lock_guard<std::mutex> lock(session_->lock);
            return cond();
        });
    }
    // Needs a connection that Notify has already created, so tests first wait for a code or a
    // message.
    void Send(const std::vector<uint8_t>& record) {
        std::lock_guard<std::mutex> lock(session_->lock);
        MsgConnSend(session_->mc, static_cast<uint32_t>(record.size()), record.data());
        MsgConnFlushIfPending(session_->mc);
    }
    std::vector<std::string> GameLog() {
        std::ifstream in(home_.Sys("game.log"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // The second argument is a byte offset into the decoded record, not a word index: Word(1, 4)
    // is the field right after the id. The caller holds the lock.
    uint32_t Word(size_t message, size_t at) {
        uint32_t v;
        memcpy(&v, session_->got[message].data() + at, 4);
        return v;
    }

    CTempHome home_;
    std::unique_ptr<CServer> server_;
    std::unique_ptr<Session> session_;
};

TEST_F(GameServerTest, ScriptedStreamReportsLeaveAndDrop) {
    Open({"--game-script", "probe;latency 40;reports;error 9;texts 1 2 hi|there;msg 32;leave;drop"});
    ASSERT_TRUE(Wait([this] { return session_->got.size() == 2 || session_->disconnected; }));
    {
        std::lock_guard<std::mutex> lock(session_->lock);
        ASSERT_EQ(session_->codes, std::vector<uint32_t>{0});
        EXPECT_EQ(Word(0, 0), GAME_CMD_RECV_FRAME_PROBE);
        EXPECT_EQ(Word(1, 0), GAME_CMD_RECV_LATENCY);
        EXPECT_EQ(Word(1, 4), 40u);
    }
    // Nothing more until both reports are in, with one GUID.
    std::vector<uint8_t> system = GamePeerFillRecord(*GamePeerFindDef(true, GAME_CMD_SEND_SYSTEM_REPORT), 1);
    std::vector<uint8_t> client = GamePeerFillRecord(*GamePeerFindDef(true, GAME_CMD_SEND_CLIENT_REPORT), 2);
    // Seeds 1 and 2 fill the GUIDs differently. Copying the 16 bytes after the id makes them
    // equal, which the server needs to log the second report as ok.
    memcpy(client.data() + 4, system.data() + 4, 16);
    Send(system);
    Send(client);
    ASSERT_TRUE(Wait([this] { return session_->got.size() == 5 || session_->disconnected; }));
    {
        std::lock_guard<std::mutex> lock(session_->lock);
        ASSERT_EQ(session_->got.size(), 5u);
        EXPECT_EQ(Word(2, 0), GAME_CMD_RECV_ERROR);
        EXPECT_EQ(Word(2, 4), 9u);
        EXPECT_EQ(Word(3, 0), GAME_CMD_RECV_TEXTS);
        EXPECT_EQ(Word(3, 8), 2u);
        // The strings follow three words, at byte 12, in slots of 256 units. The second therefore
        // starts 512 bytes later, at byte 524.
        const auto* texts = reinterpret_cast<const char16_t*>(session_->got[3].data() + 12);
        EXPECT_EQ(std::u16string(texts), u"hi");
        EXPECT_EQ(std::u16string(texts + 256), u"there");
        EXPECT_EQ(session_->got[4], GamePeerFillRecord(*GamePeerFindDef(false, 32), 32));
    }
    const uint32_t leave = GAME_CMD_SEND_LEAVE;
    Send(std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(&leave), reinterpret_cast<const uint8_t*>(&leave) + 4));
    ASSERT_TRUE(Wait([this] { return session_->disconnected; }));
    EXPECT_EQ(GameLog(), (std::vector<std::string>{"block 11 12 13 14 15", "keyed", "report 10 ok", "report 11 ok",
                                                   "leave"}));
}

TEST_F(GameServerTest, ARefusedKeyAgreementGivesTheServersCode) {
    Open({"--game-refuse", "77"});
    ASSERT_TRUE(Wait([this] { return session_->disconnected; }));
    std::lock_guard<std::mutex> lock(session_->lock);
    EXPECT_TRUE(session_->refused);
    EXPECT_EQ(session_->codes, std::vector<uint32_t>{77});
    EXPECT_TRUE(session_->got.empty());
    EXPECT_EQ(GameLog(), (std::vector<std::string>{"block 11 12 13 14 15", "refused 77"}));
}

TEST_F(GameServerTest, ReportsWithDifferentGuidsAreBad) {
    Open({"--game-script", "reports;silence"});
    // This script sends nothing before the reports, so the key agreement's code is the only sign
    // that sending can begin.
    ASSERT_TRUE(Wait([this] { return !session_->codes.empty(); }));
    std::vector<uint8_t> system = GamePeerFillRecord(*GamePeerFindDef(true, GAME_CMD_SEND_SYSTEM_REPORT), 1);
    const std::vector<uint8_t> client = GamePeerFillRecord(*GamePeerFindDef(true, GAME_CMD_SEND_CLIENT_REPORT), 2);
    Send(system);
    Send(client);
    // The log is a file outside the session's lock, hence WaitFor. Four lines are the block, the
    // key agreement and one per report, so index 3 is the client report.
    ASSERT_TRUE(WaitFor([this] { return GameLog().size() == 4; }));
    EXPECT_EQ(GameLog()[3], "report 11 bad");
}

}  // namespace
