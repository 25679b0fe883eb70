// Message connections over loopback sockets against the test peer hosted by the test
// server (tools/FileServer), which tells them from file-server connections by their
// opening header: key agreement with the key block of the settings, every field type
// both ways, a split key reply, a refusal, garbage and unknown ids after the key reply,
// and a full send buffer going out on its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Base/Os/Exe/ExeAddr.h"
#include "Base/Os/Exe/ExeIo.h"
#include "MsgPeer/MsgPeer.h"
#include "MsgPeer/MsgTestKey.h"
#include "Net/Msg/MsgConn.h"
#include "Net/Msg/MsgCrypt.h"
#include "Net/Msg/MsgTestSupport.h"
#include "Support/TempHome.h"
#include "Support/TestServer.h"

namespace MsgLoopbackTest_cpp {

namespace {

// Shared between the test's thread and Notify. Open hands its raw address to the socket layer, so
// it must live until a disconnect or a failed connect has been reported.
struct Session {
    std::mutex lock;  // the connection is used by one thread at a time
    MsgConnection* mc = nullptr;
    NtSockConn* sock = nullptr;
    bool connectFailed = false;
    bool refused = false;  // a receive failed
    bool disconnected = false;
    std::vector<uint32_t> codes;
    // The settings' key block, read on the test's thread (workers may not wait on files).
    const uint8_t* keyBlock = nullptr;
    uint32_t keyBytes = 0;
};

// MsgConnReceive hands its last argument on as param. Notify already holds the session's mutex,
// which is not recursive, so locking here would deadlock.
bool MsgLoopbackOnConn(void* param, uint32_t code) {
    static_cast<Session*>(param)->codes.push_back(code);  // under the session's lock
    return true;
}

int Notify(NtSockConn* sock, uint32_t code, void* record, void** userWord) {
    // Only these two notifications carry the session given to IoSocketConnect. Storing it in the
    // user word lets reads and the disconnect find it.
    if (code == IO_SOCK_NOTIFY_CONNECTED || code == IO_SOCK_NOTIFY_CONNECT_FAILED)
        *userWord = static_cast<NtSockArrival*>(record)->value;
    auto* s = static_cast<Session*>(*userWord);
    std::lock_guard<std::mutex> lock(s->lock);
    switch (code) {
        case IO_SOCK_NOTIFY_CONNECT_FAILED:
            s->connectFailed = true;
            return 0;
        case IO_SOCK_NOTIFY_CONNECTED: {
            s->sock = sock;
            // The public value goes out inside this call. The lock is still held, so a reply
            // handled on another thread waits until s->mc is set.
            s->mc = MsgConnCreate(sock, MSG_TEST_CHANNEL, MsgLoopbackOnConn, s->keyBytes, s->keyBlock, 0, nullptr);
            if (s->mc)
                MsgConnSetNagle(s->mc, false);
            return s->mc ? 1 : 0;
        }
        case IO_SOCK_NOTIFY_READ: {
            auto* read = static_cast<NtSockRead*>(record);
            // The whole read is taken even if it ends inside a packet, because the connection
            // keeps the partial packet itself.
            read->consumed = read->bytes;
            if (MsgConnReceive(s->mc, read->buffer, read->bytes, s))
                return 1;
            s->refused = true;
            return 0;
        }
        case IO_SOCK_NOTIFY_DISCONNECTED:
            // The connection is left for Close to destroy, so a test can still examine it after
            // the disconnect.
            s->disconnected = true;
            return 0;
        default:
            return 1;
    }
}

class MsgLoopbackTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(home_.Sys("config/Kesterun"));
        // The stream is a temporary, closed at the end of this statement, so the text is on disk
        // before SettingsReload reads it.
        std::ofstream(home_.Sys("config/Kesterun/Settings.ini"))
            << "[Servers]\nKeyBlock=" << MSG_TEST_KEY_BLOCK_HEX << "\n";
        SettingsReload();
        MsgChannelShutdown();
        MsgTestRegisterChannel(&received_, &refuse_);
        IoInitialize();
    }
    void TearDown() override {
        Close();
        IoDestroy();
        MsgChannelShutdown();
    }

    // Starts a server whose message peer runs in mode and connects to it; later
    // connections to the same mode reuse the server.
    void Open(const char* mode) {
        if (!server_ || mode_ != mode) {
            server_ = std::make_unique<CServer>(home_.Sys("server.log"), std::vector<std::string>{"--msg-mode", mode});
            mode_ = mode;
        }
        ASSERT_NE(server_->Port(), 0u);
        session_ = std::make_unique<Session>();
        session_->keyBlock = MsgGetKeyBlock(&session_->keyBytes);
        ASSERT_EQ(session_->keyBytes, MSG_KEY_BLOCK_BYTES);
        NetAddress remote;
        const std::string at = "127.0.0.1:" + std::to_string(server_->Port());
        // Widening char by char is enough, as the address is plain ASCII.
        ASSERT_TRUE(ExeAddrFromString(&remote, std::u16string(at.begin(), at.end()).c_str(), 0));
        uint8_t connect[MSGPEER_CONNECT_BYTES];
        MsgPeerMakeConnectData(connect);
        IoSocketConnect(nullptr, &remote, Notify, session_.get(), connect, sizeof(connect), 0, 0, 0, 0, 0);
    }
    // Ends the session in a fixed order: ask for the disconnect, wait until it is reported, then
    // destroy the connection and free the session. The lock's block must end before Wait, which
    // takes the same mutex.
    void Close() {
        if (!session_)
            return;
        {
            std::lock_guard<std::mutex> lock(session_->lock);
            if (session_->sock && !session_->disconnected)
                IoSocketDisconnect(session_->sock);
        }
        EXPECT_TRUE(Wait([this] { return session_->disconnected || session_->connectFailed; }));
        // Null when the connect failed or the key block was refused.
        if (session_->mc)
            MsgConnDestroy(session_->mc, true, 0);
        session_.reset();
    }
    // Waits for cond under the session's lock.
    bool Wait(const std::function<bool()>& cond) {
        // The lock is taken anew for each check and released in between, so Notify can make
        // progress. It also covers received_, which the handlers fill from within Notify.
        return WaitFor([&] {
            std::lock_guard<std::mutex> lock(session_->lock);
            return cond();
        });
    }
    // A refusal also delivers a code, so a refused connection returns false at once instead of
    // waiting for the time limit.
    bool Keyed() {
        return Wait([this] { return !session_->codes.empty(); }) && session_->codes[0] == 0;
    }
    // Call Keyed first: messages sent before the key reply are silently dropped.
    void Send(const std::vector<uint8_t>& record) {
        std::lock_guard<std::mutex> lock(session_->lock);
        MsgConnSend(session_->mc, static_cast<uint32_t>(record.size()), record.data());
    }
    void Flush() {
        std::lock_guard<std::mutex> lock(session_->lock);
        MsgConnFlushIfPending(session_->mc);
    }

    // Declared before server_ and so destroyed after it, since the server's log lies in this
    // directory.
    CTempHome home_;
    std::vector<MsgReceived> received_;
    std::vector<uint32_t> refuse_;
    std::unique_ptr<CServer> server_;
    std::string mode_;
    std::unique_ptr<Session> session_;
};

TEST_F(MsgLoopbackTest, EveryFieldTypeMakesTheRoundTripFromRecordsAndWords) {
    for (const MsgSample& s : MsgTestSamples()) {
        SCOPED_TRACE(s.what);
        Open("echo");
        ASSERT_TRUE(Keyed());
        Send(s.record);
        {
            std::lock_guard<std::mutex> lock(session_->lock);
            MsgConnSendWords(session_->mc, s.words.data(), static_cast<uint32_t>(s.words.size()));
        }
        Flush();
        // A refused receive ends the wait early, and the size check below then reports the
        // failure.
        ASSERT_TRUE(Wait([this] { return received_.size() == 2 || session_->refused; }));
        ASSERT_EQ(received_.size(), 2u);
        for (const MsgReceived& r : received_) {
            EXPECT_EQ(r.id, s.words[0]);
            // The received record may be longer than the one sent, so only the sent length is
            // compared.
            EXPECT_EQ(std::vector<uint8_t>(r.record.begin(), r.record.begin() + s.record.size()), s.record);
        }
        // No handler can run once Close has returned, so received_ can be cleared without the
        // lock.
        Close();
        received_.clear();
    }
}

TEST_F(MsgLoopbackTest, AKeyReplyInTwoPiecesStillStartsEncryption) {
    Open("split");
    ASSERT_TRUE(Keyed());
    // A record starts with its id as a little-endian dword, here the whole record.
    Send({MSG_TEST_EMPTY, 0, 0, 0});
    Flush();
    ASSERT_TRUE(Wait([this] { return !received_.empty(); }));
    EXPECT_EQ(received_[0].id, MSG_TEST_EMPTY);
}

TEST_F(MsgLoopbackTest, MisbehavingPeersEndTheConnection) {
    struct Case {
        const char* mode;
        uint32_t code;  // what the callback hears
    };
    // The last two modes misbehave only after a good key reply, so the callback has already heard
    // 0.
    const Case cases[] = {{"refuse", MSGPEER_REFUSE_CODE}, {"garbage", 0}, {"unknown", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Open(c.mode);
        ASSERT_TRUE(Wait([this] { return session_->disconnected; }));
        {
            std::lock_guard<std::mutex> lock(session_->lock);
            EXPECT_TRUE(session_->refused);
            EXPECT_EQ(session_->codes, std::vector<uint32_t>{c.code});
            // The start of a 22-byte key reply. A live connection awaiting its key would keep it
            // and return true, so false shows that the failure is permanent.
            const uint8_t more[] = {1, 22};
            EXPECT_FALSE(MsgConnReceive(session_->mc, more, sizeof(more), session_.get()));
        }
        EXPECT_TRUE(received_.empty());
        Close();
    }
}

TEST_F(MsgLoopbackTest, AFullSendBufferIsWrittenWithoutAFlush) {
    Open("echo");
    ASSERT_TRUE(Keyed());
    // 514 + 514 + 432 bytes: exactly one send buffer.
    std::vector<uint8_t> block(4 + 512, 0x5A);
    block[0] = MSG_TEST_BLOCK;
    // The id fills four bytes, so the 0x5A pattern must be cleared here or the id would be
    // undefined, which is fatal.
    block[1] = block[2] = block[3] = 0;
    std::vector<uint8_t> var(4 + 4 + 512, 0);
    var[0] = MSG_TEST_VAR;
    // 428 is 0x1AC, stored as 0xAC then 1. On the wire the message takes 2 bytes of id, 2 of
    // length and 428 of data, 432 in all.
    var[4] = 428 & 0xFF;
    var[5] = 428 >> 8;
    Send(block);
    Send(block);
    Send(var);
    // Flush is never called, so the echoes can arrive only if the full buffer was written by
    // itself.
    ASSERT_TRUE(Wait([this] { return received_.size() == 3; }));
    EXPECT_EQ(received_[2].id, MSG_TEST_VAR);
}

}  // namespace

}  // namespace MsgLoopbackTest_cpp
