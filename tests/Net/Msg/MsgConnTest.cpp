// Message connections in-process against the test peer (tools/MsgPeer) through
// recorded socket writes: key agreement, control packets, the wire forms of every field
// type from records and from words, decoding resumed at any byte, refusals of malformed
// input, the send buffer, the flush queue and the traffic counters on an injected clock.
#include "Net/Msg/MsgConn.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Base/Os/Exe/ExeTime.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Product.h"
#include "MsgPeer/MsgPeer.h"
#include "MsgPeer/MsgTestKey.h"
#include "Net/Msg/MsgCrypt.h"
#include "Net/Msg/MsgPerf.h"
#include "Net/Msg/MsgTestSupport.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"
#include "Support/TempHome.h"

namespace MsgConnTest_cpp {

namespace {

std::vector<std::vector<uint8_t>> g_writes;
std::vector<uint32_t> g_codes;
bool g_callbackResult = true;

bool Capture(NtSockConn*, const void* data, uint32_t bytes) {
    const auto* p = static_cast<const uint8_t*>(data);
    g_writes.emplace_back(p, p + bytes);
    return true;
}
void NoNagle(NtSockConn*, bool) {}
void NoDelete(NtSockConn*) {}
const MsgSocketOps s_capture = {Capture, NoNagle, NoDelete};

bool OnConn(void*, uint32_t code) {
    g_codes.push_back(code);
    return g_callbackResult;
}

std::atomic<uint32_t> g_now{0};
uint32_t MsgConnNow() {
    return g_now.load();
}

NtSockConn* const FAKE_SOCKET = reinterpret_cast<NtSockConn*>(uintptr_t{0x5000});
const uint8_t SEED[MSG_KEY_BYTES] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};

std::vector<uint8_t> Cat(std::vector<std::vector<uint8_t>> pieces) {
    std::vector<uint8_t> all;
    for (const auto& p : pieces)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

class MsgConnTest : public ::testing::Test {
protected:
    void SetUp() override {
        MsgChannelShutdown();
        MsgTestRegisterChannel(&received_, &refuse_);
        MsgConnSetSocketOps(&s_capture);
        g_writes.clear();
        g_codes.clear();
        g_callbackResult = true;
        g_now = 0xFFFFF000u;  // the clock wraps during the tests
        ExeTimeSetTickSourceForTest(MsgConnNow);
    }
    void TearDown() override {
        for (MsgConnection* mc : conns_)
            MsgConnDestroy(mc, true, 0);
        MsgConnSetSocketOps(nullptr);
        ExeTimeSetTickSourceForTest(nullptr);
        MsgChannelShutdown();
        MsgPerfReset();
    }

    MsgConnection* Create(const uint8_t* keyBlock = MsgPeerKeyBlock(), uint32_t keyBytes = MSG_KEY_BLOCK_BYTES) {
        MsgConnection* mc =
            MsgConnCreate(FAKE_SOCKET, MSG_TEST_CHANNEL, OnConn, keyBytes, keyBlock, sizeof(SEED), SEED);
        if (mc)
            conns_.push_back(mc);
        return mc;
    }
    // A connection whose key agreement with peer has run; the reply is fed whole.
    MsgConnection* Connect(CMsgPeer* peer) {
        MsgConnection* mc = Create();
        EXPECT_EQ(g_writes.size(), 1u);
        std::vector<std::vector<uint8_t>> reply;
        EXPECT_TRUE(peer->Receive(g_writes.back().data(), g_writes.back().size(), &reply));
        g_writes.clear();
        EXPECT_TRUE(MsgConnReceive(mc, Cat(reply).data(), static_cast<uint32_t>(Cat(reply).size()), nullptr));
        return mc;
    }
    // Flushes mc and feeds what the peer echoes back; the receive's result.
    bool Echo(MsgConnection* mc, CMsgPeer* peer) {
        MsgConnFlushIfPending(mc);
        std::vector<std::vector<uint8_t>> back;
        for (const auto& w : g_writes)
            EXPECT_TRUE(peer->Receive(w.data(), w.size(), &back));
        g_writes.clear();
        const std::vector<uint8_t> all = Cat(back);
        return MsgConnReceive(mc, all.data(), static_cast<uint32_t>(all.size()), nullptr);
    }

    std::vector<MsgReceived> received_;
    std::vector<uint32_t> refuse_;
    std::vector<MsgConnection*> conns_;
};

TEST_F(MsgConnTest, KeyAgreementWithThePeer) {
    MsgConnection* mc = Create();
    ASSERT_NE(mc, nullptr);
    // The public value goes out at once in a type 0 packet of at most 64 bytes.
    ASSERT_EQ(g_writes.size(), 1u);
    const std::vector<uint8_t> hello = g_writes[0];
    EXPECT_EQ(hello[0], MSGCONN_CONTROL_PUBLIC);
    EXPECT_EQ(hello[1], hello.size());
    EXPECT_GT(hello.size(), 2u);
    EXPECT_LE(hello.size(), 66u);
    EXPECT_EQ(MsgConnGetMode(mc), MSGCONN_MODE_KEY_AGREEMENT);

    // The same seed gives the same public value; another seed another one.
    Create();
    EXPECT_EQ(g_writes[1], hello);
    uint8_t otherSeed[MSG_KEY_BYTES] = {9};
    conns_.push_back(MsgConnCreate(FAKE_SOCKET, MSG_TEST_CHANNEL, OnConn, MSG_KEY_BLOCK_BYTES, MsgPeerKeyBlock(),
                                   sizeof(otherSeed), otherSeed));
    EXPECT_NE(g_writes[2], hello);

    // The peer's reply turns encryption on; the callback hears code 0 once; both sides
    // then share one key, so an echo decodes.
    CMsgPeer peer;
    std::vector<std::vector<uint8_t>> reply;
    ASSERT_TRUE(peer.Receive(hello.data(), hello.size(), &reply));
    ASSERT_EQ(reply.size(), 1u);
    EXPECT_EQ(reply[0].size(), MSGCONN_CONTROL_KEY_BYTES);
    g_writes.clear();
    EXPECT_TRUE(MsgConnReceive(mc, reply[0].data(), MSGCONN_CONTROL_KEY_BYTES, nullptr));
    EXPECT_EQ(MsgConnGetMode(mc), MSGCONN_MODE_ENCRYPTED);
    EXPECT_EQ(g_codes, std::vector<uint32_t>{0});
    const uintptr_t words[] = {MSG_TEST_EMPTY};
    MsgConnSendWords(mc, words, 1);
    EXPECT_TRUE(Echo(mc, &peer));
    ASSERT_EQ(received_.size(), 1u);
    EXPECT_EQ(received_[0].id, MSG_TEST_EMPTY);
}

TEST_F(MsgConnTest, ABadKeyBlockRefusesTheConnection) {
    std::vector<uint8_t> retagged(MsgPeerKeyBlock(), MsgPeerKeyBlock() + MSG_KEY_BLOCK_BYTES);
    retagged[0] = 2;
    struct Case {
        const char* what;
        const uint8_t* block;
        uint32_t bytes;
    };
    const Case cases[] = {
        {"missing", nullptr, 0},
        {"short", MsgPeerKeyBlock(), MSG_KEY_BLOCK_BYTES - 1},
        {"long", retagged.data(), MSG_KEY_BLOCK_BYTES + 1},
        {"not tagged 1", retagged.data(), MSG_KEY_BLOCK_BYTES},
    };
    CLogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Create(c.block, c.bytes), nullptr);
        EXPECT_EQ(log.Take(LOG_TYPE_ERROR).size(), 1u);
    }
    EXPECT_TRUE(g_writes.empty());  // no public value, no zero key
    MsgChannelShutdown();
    EXPECT_EQ(Create(), nullptr);  // an unregistered channel
}

TEST_F(MsgConnTest, KeyBlockFromTheSettings) {
    CTempHome home;
    const std::string path = home.Sys("config/" + std::string("Kesterun") + "/Settings.ini");
    const std::string hex = MSG_TEST_KEY_BLOCK_HEX;
    struct Case {
        const char* what;
        std::string text;  // the settings file, empty: none
        bool valid;
    };
    const Case cases[] = {
        {"no file", "", false},
        {"the block", "[Servers]\nKeyBlock=" + hex + "\n", true},
        {"one digit short", "[Servers]\nKeyBlock=" + hex.substr(1) + "\n", false},
        {"not hex", "[Servers]\nKeyBlock=" + hex.substr(0, hex.size() - 1) + "g\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::create_directories(home.Sys("config/Kesterun"));
        if (c.text.empty())
            std::filesystem::remove(path);
        else
            std::ofstream(path) << c.text;
        SettingsReload();
        uint32_t bytes = 99;
        const uint8_t* block = MsgGetKeyBlock(&bytes);
        if (c.valid) {
            ASSERT_EQ(bytes, MSG_KEY_BLOCK_BYTES);
            EXPECT_EQ(memcmp(block, MsgPeerKeyBlock(), MSG_KEY_BLOCK_BYTES), 0);
        } else {
            EXPECT_EQ(bytes, 0u);
            EXPECT_EQ(block, nullptr);
        }
    }
}

TEST_F(MsgConnTest, ControlPackets) {
    // Built against a connection whose key bytes we know: the peer's key material is
    // taken apart by the client with them, so a reply from a fresh peer serves as the
    // well-formed type 1 packet.
    struct Case {
        const char* what;
        std::vector<uint8_t> input;
        bool result;
        uint32_t mode;
        std::vector<uint32_t> codes;
    };
    std::vector<uint8_t> key21 = {1, 21};
    key21.resize(21);
    std::vector<uint8_t> key23 = {1, 23};
    key23.resize(23);
    const Case cases[] = {
        {"type 1 of 21 bytes", key21, false, MSGCONN_MODE_KEY_AGREEMENT, {}},
        {"type 1 of 23 bytes", key23, false, MSGCONN_MODE_KEY_AGREEMENT, {}},
        {"length 0", {1, 0, 5, 5}, false, MSGCONN_MODE_KEY_AGREEMENT, {}},
        {"type 3", {3, 2}, false, MSGCONN_MODE_KEY_AGREEMENT, {}},
        {"the client's own type 0", {0, 3, 7}, false, MSGCONN_MODE_KEY_AGREEMENT, {}},
        {"a refusal", {2, 6, 0x78, 0x56, 0x34, 0x12}, false, MSGCONN_MODE_KEY_AGREEMENT, {0x12345678}},
        {"a refusal too short for its code", {2, 5, 1, 2, 3}, false, MSGCONN_MODE_KEY_AGREEMENT, {}},
        {"half a packet is kept", {1, 22, 0, 0}, true, MSGCONN_MODE_KEY_AGREEMENT, {}},
        {"nothing", {}, true, MSGCONN_MODE_KEY_AGREEMENT, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_codes.clear();
        MsgConnection* mc = Create();
        EXPECT_EQ(MsgConnReceive(mc, c.input.data(), static_cast<uint32_t>(c.input.size()), nullptr), c.result);
        EXPECT_EQ(MsgConnGetMode(mc), c.mode);
        EXPECT_EQ(g_codes, c.codes);
        if (!c.result) {  // a connection that failed takes nothing more
            const uint8_t more[] = {2, 6, 1, 0, 0, 0};
            EXPECT_FALSE(MsgConnReceive(mc, more, sizeof(more), nullptr));
            EXPECT_EQ(g_codes, c.codes);
        }
    }
}

TEST_F(MsgConnTest, KeyReplyAndMessagesInOneInputOrInPieces) {
    const std::vector<MsgSample> samples = MsgTestSamples();
    const MsgSample& scalars = samples[1];
    // Appended byte by byte: gcc 12 at -O3 takes a range insert into this two-byte vector
    // for an out-of-bounds copy (a false positive).
    std::vector<uint8_t> plain = {MSG_TEST_SCALARS, 0x80};
    for (uint8_t b : scalars.wire)
        plain.push_back(b);
    // The whole reply and the message in one input; then cut at every byte; then the
    // key reply split across two inputs.
    for (uint32_t cut : {0u, 1u, 5u, 21u, 22u, 23u, 40u}) {
        SCOPED_TRACE(cut);
        received_.clear();
        g_writes.clear();
        CMsgPeer peer;
        MsgConnection* mc = Create();
        std::vector<std::vector<uint8_t>> reply;
        ASSERT_TRUE(peer.Receive(g_writes[0].data(), g_writes[0].size(), &reply));
        std::vector<uint8_t> input = Cat(reply);
        const std::vector<uint8_t> message = peer.Encipher(plain);
        input.insert(input.end(), message.begin(), message.end());
        if (cut) {
            EXPECT_TRUE(MsgConnReceive(mc, input.data(), cut, nullptr));
        }
        EXPECT_TRUE(MsgConnReceive(mc, input.data() + cut, static_cast<uint32_t>(input.size() - cut), nullptr));
        ASSERT_EQ(received_.size(), 1u);
        EXPECT_EQ(std::vector<uint8_t>(received_[0].record.begin(), received_[0].record.begin() + scalars.record.size()),
                  scalars.record);
    }
}

TEST_F(MsgConnTest, WireFormsFromRecordsAndWords) {
    for (const MsgSample& s : MsgTestSamples()) {
        SCOPED_TRACE(s.what);
        CMsgPeer peer;
        MsgConnection* mc = Connect(&peer);
        // Record form, then word form asking for a new batch: bit 15 of the id says which.
        MsgConnSend(mc, static_cast<uint32_t>(s.record.size()), s.record.data());
        MsgConnSendWords(mc, s.words.data(), static_cast<uint32_t>(s.words.size()) | MSGCONN_NEW_BATCH);
        MsgConnFlush(mc);
        std::vector<std::vector<uint8_t>> echo;
        for (const auto& w : g_writes)
            ASSERT_TRUE(peer.Receive(w.data(), w.size(), &echo));
        g_writes.clear();
        const uint32_t id = s.words[0];
        std::vector<uint8_t> expected = {static_cast<uint8_t>(id), 0x80};
        expected.insert(expected.end(), s.wire.begin(), s.wire.end());
        expected.push_back(static_cast<uint8_t>(id));
        expected.push_back(0);
        expected.insert(expected.end(), s.wire.begin(), s.wire.end());
        EXPECT_EQ(peer.Plain(), expected);

        // The echo decodes to the record that was sent, both times.
        const std::vector<uint8_t> back = Cat(echo);
        ASSERT_TRUE(MsgConnReceive(mc, back.data(), static_cast<uint32_t>(back.size()), nullptr));
        ASSERT_EQ(received_.size(), 2u);
        for (const MsgReceived& r : received_) {
            EXPECT_EQ(r.id, id);
            EXPECT_EQ(std::vector<uint8_t>(r.record.begin(), r.record.begin() + s.record.size()), s.record);
        }
        received_.clear();
    }
}

TEST_F(MsgConnTest, AMessageFedOneByteAtATimeDecodesAsWhole) {
    // Every sample in one stream, each fed whole to one connection and byte by byte to
    // another: the handlers see the same records.
    std::vector<uint8_t> plain;
    for (const MsgSample& s : MsgTestSamples()) {
        plain.push_back(static_cast<uint8_t>(s.words[0]));
        plain.push_back(0);
        plain.insert(plain.end(), s.wire.begin(), s.wire.end());
    }
    std::vector<MsgReceived> runs[2];
    for (int byByte = 0; byByte < 2; ++byByte) {
        received_.clear();
        CMsgPeer peer;
        MsgConnection* mc = Connect(&peer);
        const std::vector<uint8_t> wire = peer.Encipher(plain);
        if (byByte) {
            for (uint8_t b : wire)
                ASSERT_TRUE(MsgConnReceive(mc, &b, 1, nullptr));
        } else {
            ASSERT_TRUE(MsgConnReceive(mc, wire.data(), static_cast<uint32_t>(wire.size()), nullptr));
        }
        runs[byByte] = received_;
    }
    ASSERT_EQ(runs[0].size(), MsgTestSamples().size());
    ASSERT_EQ(runs[1].size(), runs[0].size());
    for (size_t i = 0; i < runs[0].size(); ++i) {
        EXPECT_EQ(runs[1][i].id, runs[0][i].id);
        EXPECT_EQ(runs[1][i].record, runs[0][i].record);
    }
}

TEST_F(MsgConnTest, MalformedInputIsRefusedAndEndsTheConnection) {
    struct Case {
        const char* what;
        std::vector<uint8_t> plain;
        bool result;
        size_t handled;
        uint32_t refuseId;  // 0: none
    };
    const Case cases[] = {
        {"an unknown id", {0xFE, 0x7F}, false, 0, 0},
        {"id 0, never defined", {0, 0}, false, 0, 0},
        {"a string of 31 characters", [] {
             std::vector<uint8_t> p = {MSG_TEST_STRING, 0, 31, 0};
             p.resize(4 + 62, 'a');
             return p;
         }(), true, 1, 0},
        {"a string of 32 characters", {MSG_TEST_STRING, 0, 32, 0}, false, 0, 0},
        {"a length above its field", {MSG_TEST_ARRAYS, 0, 17, 0}, false, 0, 0},
        {"a second length above its field", {MSG_TEST_ARRAYS, 0, 0, 0, 5, 0}, false, 0, 0},
        {"a group above its count", {MSG_TEST_GROUP, 0, 1, 0, 0, 0, 5}, false, 0, 0},
        {"a group of 0 items", {MSG_TEST_GROUP, 0, 1, 0, 0, 0, 0}, true, 1, 0},
        {"a handler's refusal", {MSG_TEST_EMPTY, 0}, false, 1, MSG_TEST_EMPTY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        received_.clear();
        refuse_ = c.refuseId ? std::vector<uint32_t>{c.refuseId} : std::vector<uint32_t>{};
        CLogCapture log;
        CMsgPeer peer;
        MsgConnection* mc = Connect(&peer);
        const std::vector<uint8_t> wire = peer.Encipher(c.plain);
        EXPECT_EQ(MsgConnReceive(mc, wire.data(), static_cast<uint32_t>(wire.size()), nullptr), c.result);
        EXPECT_EQ(received_.size(), c.handled);
        // Only a refusal is logged.
        const std::vector<std::string> errors = log.Take(LOG_TYPE_ERROR);
        if (c.refuseId)
            EXPECT_EQ(errors, std::vector<std::string>{"DispatchStream - msgId = 1"});
        else
            EXPECT_TRUE(errors.empty());
        if (!c.result) {
            const std::vector<uint8_t> next = peer.Encipher({MSG_TEST_EMPTY, 0});
            refuse_.clear();
            EXPECT_FALSE(MsgConnReceive(mc, next.data(), static_cast<uint32_t>(next.size()), nullptr));
            EXPECT_EQ(received_.size(), c.handled);
        }
    }
    // A group of 0 items: the count word is 0 and the handler ran at once.
    received_.clear();
    refuse_.clear();
    CMsgPeer peer;
    MsgConnection* mc = Connect(&peer);
    const std::vector<uint8_t> wire = peer.Encipher({MSG_TEST_GROUP, 0, 9, 0, 0, 0, 0});
    ASSERT_TRUE(MsgConnReceive(mc, wire.data(), static_cast<uint32_t>(wire.size()), nullptr));
    ASSERT_EQ(received_.size(), 1u);
    EXPECT_EQ(std::vector<uint8_t>(received_[0].record.begin(), received_[0].record.begin() + 12),
              (std::vector<uint8_t>{MSG_TEST_GROUP, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(MsgConnTest, NothingGoesOutBeforeTheKeyReplyAndBatchesMarkTheirIds) {
    MsgConnection* mc = Create();
    const uintptr_t empty[] = {MSG_TEST_EMPTY};
    MsgConnSendWords(mc, empty, 1);
    MsgConnSend(mc, 4, empty);  // dropped as well, the record being only an id
    EXPECT_EQ(g_writes.size(), 1u);  // the public value only
    // An undefined id before the key reply is dropped with the rest.
    const uintptr_t undefined[] = {99};
    MsgConnSendWords(mc, undefined, 1);
    EXPECT_FATAL(MsgConnFlush(mc), "mc->mode == MSGCONN_MODE_ENCRYPTED");

    CMsgPeer peer;
    std::vector<std::vector<uint8_t>> reply;
    ASSERT_TRUE(peer.Receive(g_writes[0].data(), g_writes[0].size(), &reply));
    g_writes.clear();
    ASSERT_TRUE(MsgConnReceive(mc, reply[0].data(), static_cast<uint32_t>(reply[0].size()), nullptr));
    MsgConnSendWords(mc, empty, 1);
    MsgConnSendWords(mc, empty, 1 | MSGCONN_NEW_BATCH);
    MsgConnSendWords(mc, empty, 1);
    MsgConnFlush(mc);
    std::vector<std::vector<uint8_t>> echo;
    ASSERT_EQ(g_writes.size(), 1u);
    ASSERT_TRUE(peer.Receive(g_writes[0].data(), g_writes[0].size(), &echo));
    EXPECT_EQ(peer.Plain(), (std::vector<uint8_t>{1, 0x80, 1, 0, 1, 0x80}));
}

TEST_F(MsgConnTest, SendersMistakesAreFatal) {
    CMsgPeer peer;
    MsgConnection* mc = Connect(&peer);
    const std::vector<MsgSample> samples = MsgTestSamples();
    std::vector<uint8_t> longRecord = samples[1].record;
    longRecord.push_back(0);
    std::vector<uint8_t> shortRecord = samples[1].record;
    shortRecord.pop_back();
    std::vector<uint8_t> fullString = samples[5].record;  // 31 characters: make it 32
    fullString[fullString.size() - 2] = 'x';
    std::vector<uint8_t> bigGroup = samples[7].record;
    bigGroup[8] = 5;
    const uint8_t undefined[] = {8, 0, 0, 0};
    const std::u16string text32(32, u'x');
    const uintptr_t longWords[] = {MSG_TEST_STRING, reinterpret_cast<uintptr_t>(text32.c_str())};
    const uint8_t bytes[17] = {};
    const uintptr_t longArray[] = {MSG_TEST_ARRAYS, 17, reinterpret_cast<uintptr_t>(bytes), 0, 0};
    const uintptr_t extraWord[] = {MSG_TEST_EMPTY, 5};
    const uintptr_t fewWords[] = {MSG_TEST_ARRAYS, 1};
    EXPECT_FATAL(MsgConnSend(mc, sizeof(undefined), undefined), "messageId < channel->m_sendMsgs.Count()");
    EXPECT_FATAL(MsgConnSend(mc, 3, undefined), "bytes >= sizeof(dword)");
    EXPECT_FATAL(MsgConnSend(mc, static_cast<uint32_t>(longRecord.size()), longRecord.data()), "MsgDefErr: 2");
    EXPECT_FATAL(MsgConnSend(mc, static_cast<uint32_t>(shortRecord.size()), shortRecord.data()), "MsgDefErr: 2");
    EXPECT_FATAL(MsgConnSend(mc, static_cast<uint32_t>(fullString.size()), fullString.data()),
                 "strLen < MSG_FIELD_COUNT_GET(*cmd)");
    EXPECT_FATAL(MsgConnSend(mc, static_cast<uint32_t>(bigGroup.size()), bigGroup.data()),
                 "structCount <= MSG_FIELD_COUNT_GET(*cmd)");
    EXPECT_FATAL(MsgConnSendWords(mc, longWords, 2), "strLen < MSG_FIELD_COUNT_GET(*cmd)");
    EXPECT_FATAL(MsgConnSendWords(mc, longArray, 5), "*msg <= MSG_FIELD_COUNT_GET(*cmd)");
    EXPECT_FATAL(MsgConnSendWords(mc, extraWord, 2), "MsgDefErr: 1");
    EXPECT_FATAL(MsgConnSendWords(mc, fewWords, 2), "MsgDefErr: 3");
    EXPECT_FATAL(MsgConnSendWords(mc, extraWord, 0), "count");
}

TEST_F(MsgConnTest, AFullSendBufferGoesOutAtOnce) {
    CMsgPeer peer;
    MsgConnection* mc = Connect(&peer);
    // 514 + 514 + 432 = 1460 bytes on the wire.
    std::vector<uint8_t> block(4 + 512, 0x42);
    block[0] = MSG_TEST_BLOCK;
    block[1] = block[2] = block[3] = 0;
    std::vector<uint8_t> var(4 + 4 + 512, 0x24);
    const uint32_t length = 428;
    const uint32_t varId = MSG_TEST_VAR;
    memcpy(var.data(), &varId, 4);
    memcpy(var.data() + 4, &length, 4);
    MsgConnSend(mc, static_cast<uint32_t>(block.size()), block.data());
    MsgConnSend(mc, static_cast<uint32_t>(block.size()), block.data());
    EXPECT_TRUE(g_writes.empty());
    MsgConnSend(mc, static_cast<uint32_t>(var.size()), var.data());
    ASSERT_EQ(g_writes.size(), 1u);
    EXPECT_EQ(g_writes[0].size(), MSGCONN_SEND_BUFFER_BYTES);
    // The next message starts a new buffer, written on request.
    const uintptr_t empty[] = {MSG_TEST_EMPTY};
    MsgConnSendWords(mc, empty, 1);
    EXPECT_EQ(g_writes.size(), 1u);
    MsgConnFlushIfPending(mc);
    ASSERT_EQ(g_writes.size(), 2u);
    EXPECT_EQ(g_writes[1].size(), 2u);
    MsgConnFlushIfPending(mc);
    EXPECT_EQ(g_writes.size(), 2u);
    EXPECT_TRUE(Echo(mc, &peer));
    ASSERT_EQ(received_.size(), 4u);
    EXPECT_EQ(received_[2].id, MSG_TEST_VAR);
    EXPECT_EQ(std::vector<uint8_t>(received_[2].record.begin(), received_[2].record.begin() + 8 + length),
              std::vector<uint8_t>(var.begin(), var.begin() + 8 + length));
}

TEST_F(MsgConnTest, FlushQueueOnTheInjectedClock) {
    MsgQueue* queue = MsgQueueCreate(16);
    EXPECT_TRUE(std::isinf(MsgQueueGetTimeout(queue)));  // nothing listed
    CMsgPeer peers[2];
    MsgConnection* a = Connect(&peers[0]);
    MsgConnection* b = Connect(&peers[1]);
    MsgConnSetQueue(a, queue);
    MsgConnSetQueue(b, queue);
    const uintptr_t empty[] = {MSG_TEST_EMPTY};
    MsgConnSendWords(b, empty, 1);
    MsgConnSendWords(a, empty, 1);
    MsgConnSendWords(b, empty, 1);  // b moves behind a
    // A new queue is due at once.
    EXPECT_FLOAT_EQ(MsgQueueGetTimeout(queue), -0.001f);
    MsgQueueFlush(queue);
    ASSERT_EQ(g_writes.size(), 2u);
    EXPECT_EQ(g_writes[0].size(), 2u);  // a first
    EXPECT_EQ(g_writes[1].size(), 4u);
    EXPECT_TRUE(std::isinf(MsgQueueGetTimeout(queue)));

    MsgConnSendWords(a, empty, 1);
    EXPECT_FLOAT_EQ(MsgQueueGetTimeout(queue), 0.016f);
    g_now += 15;
    EXPECT_FLOAT_EQ(MsgQueueGetTimeout(queue), 0.001f);
    g_now += 1;
    EXPECT_FLOAT_EQ(MsgQueueGetTimeout(queue), 0.0f);  // due
    MsgQueueFlush(queue);
    EXPECT_EQ(g_writes.size(), 3u);
    MsgQueueFlush(queue);  // nothing listed: nothing written
    EXPECT_EQ(g_writes.size(), 3u);

    MsgQueueSetDelay(queue, 100);
    MsgConnSendWords(a, empty, 1);
    g_now += 150;
    EXPECT_FLOAT_EQ(MsgQueueGetTimeout(queue), -0.05f);
    MsgQueueDestroy(queue);
}

TEST_F(MsgConnTest, TrafficRatesAcrossTheRing) {
    MsgPerfReset();
    g_now = 0xFFFFF000u;  // bucket-aligned; the clock wraps after 8 buckets
    EXPECT_EQ(MsgPerfGetRate(MSGPERF_RECV), 0u);
    // 1000 bytes in each of ten 512-ms buckets: the ring of 8 rolls over.
    for (uint32_t k = 0; k < 10; ++k) {
        MsgPerfAddBytes(MSGPERF_RECV, 600);
        g_now += 100;
        MsgPerfAddBytes(MSGPERF_RECV, 400);  // same bucket
        g_now += 412;
    }
    g_now -= 512;  // back in the bucket of the last additions
    // The oldest bucket within 4096 ms is 7 buckets back: (10000 - 3000) bytes over 3584 ms.
    EXPECT_EQ(MsgPerfGetRate(MSGPERF_RECV), 7000u * 1000 / 3584);
    g_now += 512;  // one bucket later, nothing added: 8 buckets back is still within reach
    EXPECT_EQ(MsgPerfGetRate(MSGPERF_RECV), 7000u * 1000 / 4096);
    g_now += 512;  // the oldest bucket is too old now; the next one serves
    EXPECT_EQ(MsgPerfGetRate(MSGPERF_RECV), 6000u * 1000 / 4096);
    g_now += 6 * 512;  // every remembered bucket is too old
    EXPECT_EQ(MsgPerfGetRate(MSGPERF_RECV), 0u);
    EXPECT_EQ(MsgPerfGetRate(MSGPERF_SEND), 0u);  // the other counter saw nothing
    EXPECT_FATAL(MsgPerfGetRate(2), "counter < arrsize(s_tables)");
}

TEST_F(MsgConnTest, TrafficIsCountedOnInteractiveContextsOnly) {
    CMsgPeer peer;
    MsgConnection* mc = Connect(&peer);
    const uintptr_t empty[] = {MSG_TEST_EMPTY};
    const std::vector<uint8_t> plain = {MSG_TEST_EMPTY, 0, MSG_TEST_EMPTY, 0, MSG_TEST_EMPTY, 0};
    auto exchange = [&] {
        MsgConnSendWords(mc, empty, 1);
        MsgConnFlush(mc);  // 2 bytes
        const std::vector<uint8_t> wire = peer.Encipher(plain);
        EXPECT_TRUE(MsgConnReceive(mc, wire.data(), static_cast<uint32_t>(wire.size()), nullptr));
    };
    // Bucket 512 against the empty slots of bucket 0: rate = bytes x 1000 / 512. Each
    // write and receive counts its TCP/IP headers too.
    MsgPerfReset();
    g_now = 512;
    exchange();
    EXPECT_EQ(MsgPerfGetRate(MSGPERF_SEND), (2u + MSGPERF_PACKET_OVERHEAD) * 1000 / 512);
    EXPECT_EQ(MsgPerfGetRate(MSGPERF_RECV), (6u + MSGPERF_PACKET_OVERHEAD) * 1000 / 512);
    PropContext* background = PropContextCreate(PROP_FLAG_NO_CREATE);
    PropContextSet(background);
    exchange();
    PropContextSet(nullptr);
    PropContextDestroy(background);
    EXPECT_EQ(MsgPerfGetRate(MSGPERF_SEND), (2u + MSGPERF_PACKET_OVERHEAD) * 1000 / 512);
    EXPECT_EQ(MsgPerfGetRate(MSGPERF_RECV), (6u + MSGPERF_PACKET_OVERHEAD) * 1000 / 512);
}

}  // namespace

}  // namespace MsgConnTest_cpp
