// The character channel from the server's side: every message the game server may send is
// played through a keyed connection pair (the message peer's mirror of the catalogue) and
// must reach exactly one target of a recording table, converted as the module's readers
// expect; what breaks a field's limit ends the connection before any target runs.
#include "Char/CharMsg.h"

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Char/CharData.h"
#include "Char/Cli/ChCliApi.h"
#include "Char/Cli/ChCliBuff.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"
#include "GamePeer/GamePeer.h"
#include "MsgPeer/MsgPeer.h"
#include "Net/Msg/GameMsgCat.h"
#include "Net/Msg/MsgConn.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"

#include "Support/MsgRecord.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <cstring>
#include <string>
#include <vector>

namespace CharMsgTest_cpp {

namespace {

// Owns copies of everything a call points to, so a test can compare it after Play has returned,
// whatever becomes of the call's own buffers.
struct Recorded {
    uint32_t msgId;
    std::vector<uint32_t> words;
    std::vector<AgentPoint> points;
    std::vector<std::u16string> texts;  // "(null)" for a null text
    std::vector<std::vector<uint8_t>> lists;
    // Elements, not bytes, and kept beside the raw bytes so that a wrong element size shows up.
    // Message 144 must give 16 here with 128 bytes in lists, 8 for each pair of knot coordinates.
    std::vector<uint32_t> listCounts;
};
std::vector<Recorded> g_calls;

void Record(const CharMsgCall& call) {
    // Positional initialisation: the braces follow the order of Recorded's members, so reordering
    // that struct changes what is stored where. The pointer pairs copy the ranges. Texts and lists
    // start empty and are filled below.
    Recorded r{call.msgId, {call.word, call.word + call.wordCount}, {call.point, call.point + call.pointCount}, {}, {},
               {}};
    // A null text is stored as a marker word rather than an empty string, because the tests tell
    // the two apart: 114 must pass null, while 49 with no characters must pass a real, empty text.
    for (uint32_t t = 0; t < call.textCount; ++t)
        r.texts.push_back(call.text[t] ? std::u16string(call.text[t]) : u"(null)");
    for (uint32_t l = 0; l < call.listCount; ++l) {
        const auto* data = static_cast<const uint8_t*>(call.list[l].data);
        // The data is copied untyped, count times elemBytes, so one comparison serves lists of any
        // element type.
        r.lists.emplace_back(data, data + call.list[l].count * call.list[l].elemBytes);
        r.listCounts.push_back(call.list[l].count);
    }
    g_calls.push_back(r);
}

// Puts the same recorder in all slots, so a message routed to any target leaves a record. A
// message that ran two targets would leave two, which the size checks catch. The table is static
// so that the returned pointer stays valid after the function ends.
const CharMsgTarget* RecordingTargets() {
    static CharMsgTarget s_table[CHAR_MSG_IDS];
    for (CharMsgTarget& t : s_table)
        t = Record;
    return s_table;
}

// Channel callback for both ends of the pair; it refuses nothing, so a connection that fails does
// so for another reason.
bool Accept(void*, uint32_t) {
    return true;
}
// A decoded record with what lies beyond each list's count and each text's end zeroed
// (the decoder leaves there whatever an earlier message held).
std::vector<uint8_t> Meaningful(const MsgSendDef& def, std::vector<uint8_t> r) {
    // The decoded record starts with its id in 4 bytes, described by cmds[0]. The walk therefore
    // begins at byte 4 with definition entry 1.
    size_t at = 4;
    // Carried from a length field to the list that follows it. The list entry itself does not hold
    // the count.
    uint32_t count = 0;
    for (uint32_t i = 1; i < def.count; ++i) {
        uint32_t code = def.cmds[i];
        uint32_t n = MSG_FIELD_COUNT_GET(code);
        switch (MSG_FIELD_TYPE_GET(code)) {
            case MSG_FIELD_VAR_LENGTH:
                memcpy(&count, &r[at], 4);
                at += 4;
                break;
            case MSG_FIELD_VAR_BYTES: {
                // Element size and capacity come from the preceding length entry, not from this
                // one. An index of 2 there means 1 << 2 = 4 bytes per element; with a capacity of
                // 16 the list takes 64 bytes.
                uint32_t elem = 1u << MSG_FIELD_INDEX_GET(def.cmds[i - 1]);
                uint32_t max = MSG_FIELD_COUNT_GET(def.cmds[i - 1]) * elem;
                // Needs count to be within the capacity, otherwise the range would run backwards.
                // With two 4-byte values in a 64-byte list, the first 8 bytes stay and the other
                // 56 become zero.
                std::fill(r.begin() + at + count * elem, r.begin() + at + max, 0);
                // Advances by the capacity, not by the used part: fields in a decoded record sit
                // at fixed offsets however short the list is.
                at += max;
                break;
            }
            case MSG_FIELD_WSTRING: {
                uint32_t len = 0;
                // A character ends the text only if both its bytes are zero, so one such as 0x0100
                // with a zero low byte does not cut it short. The bound n also stops a text that
                // fills its field.
                while (len < n && (r[at + 2 * len] | r[at + 2 * len + 1]))
                    ++len;
                std::fill(r.begin() + at + 2 * len, r.begin() + at + 2 * n, 0);
                at += 2 * n;
                break;
            }
            case MSG_FIELD_DWORD2: at += 8; break;
            case MSG_FIELD_DWORD3: at += 12; break;
            case MSG_FIELD_BYTES: at += n; break;
            // The remaining field types take a 4-byte slot in the decoded record, even where the
            // wire form is narrower.
            default: at += 4; break;
        }
    }
    return r;
}

// What the server's side received: the decoded records, each as long as its definition.
std::vector<std::vector<uint8_t>> g_sent;
// Receives each message the mirror decodes and keeps a copy in g_sent. The record comes as a bare
// pointer, so its definition is looked up by id and the value MsgDefValidate returns is used as
// the length to copy.
bool OnServer(const void* record, void*) {
    const auto* r = static_cast<const uint8_t*>(record);
    uint32_t id;
    memcpy(&id, r, 4);
    const MsgSendDef* def = GamePeerFindDef(true, id);
    g_sent.push_back(Meaningful(*def, {r, r + MsgDefValidate(def->cmds, def->count, MSG_MAX_FIELD_BYTES_LARGE)}));
    return true;
}

// Both ends are keyed with the same bytes; with different ones neither side could read the other.
const uint8_t KEY[MSG_KEY_BYTES] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};

using Rec = MsgRec;

// Gives the in-memory bytes of the words, the form in which Record stores a list, so expected
// lists can be written as plain numbers.
std::vector<uint8_t> Words(const std::vector<uint32_t>& words) {
    std::vector<uint8_t> bytes(words.size() * 4);
    memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
}

// Joins two connections through two in-memory pipes: client_ writes into toServer_, server_ into
// toClient_. Nothing moves by itself. Play and Sent carry the bytes across, which lets a test
// alter them or check that there are none.
class CharMsgTest : public ::testing::Test {
protected:
    // Starts by shutting down the channels so that nothing registered by an earlier test remains.
    // The pipe operations must be installed before connecting, since the connections are handed
    // pipes where they would normally have sockets. Targets and message definitions are also in
    // place before the first connection exists.
    void SetUp() override {
        MsgChannelShutdown();
        MsgConnSetSocketOps(GamePeerPipeOps());
        CharMsgSetTargets(RecordingTargets());
        CharMsgRegister();
        GameMsgRegisterRest();
        GamePeerRegisterMirror(OnServer);
        client_ = GamePeerConnect(&toServer_, GAME_MSG_CHANNEL, Accept, KEY, nullptr);
        server_ = GamePeerConnect(&toClient_, GAME_PEER_CHANNEL, Accept, KEY, nullptr);
        // A fatal failure here keeps googletest from running the test body, which would otherwise
        // use a null connection.
        ASSERT_TRUE(client_ && server_);
        g_calls.clear();
        g_sent.clear();
        // The CharMsg senders take no connection argument; they use the one set here. Without this
        // call their requests would be dropped.
        AgentSetConnection(client_);
    }
    // Takes the connection away from the senders before destroying it, so that none can reach a
    // dead one. The socket operations are reset only after both connections are gone, because
    // those still belong to the pipes.
    void TearDown() override {
        AgentSetConnection(nullptr);
        MsgConnDestroy(client_, false, 0);
        MsgConnDestroy(server_, false, 0);
        MsgConnSetSocketOps(nullptr);
        GamePeerUnregisterMirror();
        MsgChannelShutdown();
        CharMsgSetTargets(nullptr);
        g_calls.clear();
    }
    // Sends a record from the server's side; the wire bytes may be changed before the
    // client reads them (byte index, XOR mask of the plaintext change).
    bool Play(const std::vector<uint8_t>& record, uint32_t at = 0, uint8_t flip = 0) {
        // Sending may only queue the record; the flush is what makes its bytes appear in
        // toClient_.
        MsgConnSend(server_, static_cast<uint32_t>(record.size()), record.data());
        MsgConnFlushIfPending(server_);
        std::vector<uint8_t> wire;
        // Taking the bytes by swap also empties the pipe, so the next Play delivers only its own
        // message.
        wire.swap(toClient_.bytes);
        if (flip)
            wire.at(at) ^= flip;
        // False means the client refused the bytes. A message that is merely dropped by its
        // handler still gives true, so tests look at g_calls as well.
        return MsgConnReceive(client_, wire.data(), static_cast<uint32_t>(wire.size()), nullptr);
    }

    // What the client queued, as the server's side decodes it.
    std::vector<std::vector<uint8_t>> Sent() {
        MsgConnFlushIfPending(client_);
        std::vector<uint8_t> wire;
        wire.swap(toServer_.bytes);
        // Clears older records first, so the result holds just what was queued since the last
        // call. OnServer refills g_sent while the receive below runs.
        g_sent.clear();
        // Also runs with an empty wire when a test expects no request; receiving zero bytes must
        // then succeed and leave g_sent empty.
        EXPECT_TRUE(MsgConnReceive(server_, wire.data(), static_cast<uint32_t>(wire.size()), nullptr));
        return g_sent;
    }

    MsgConnection* client_ = nullptr;
    MsgConnection* server_ = nullptr;
    GamePeerPipe toServer_;
    GamePeerPipe toClient_;
};

// Agent fields of a generated record hold ids the agent arrays can take.
void TameAgents(const MsgSendDef& def, std::vector<uint8_t>* record) {
    size_t at = 4;
    for (uint32_t i = 1; i < def.count; ++i) {
        uint32_t code = def.cmds[i];
        // Clears the upper two bytes of the little-endian id, so 0x12345678 becomes 0x5678. The
        // largest result, 65535, is well under the cap of 1 << 20 at which a message is dropped
        // without reaching a target.
        if (code == 0x10)
            (*record)[at + 2] = (*record)[at + 3] = 0;
        // Only the fixed-size fields before the first variable one are walked: agents of
        // the character messages never follow a list.
        switch (MSG_FIELD_TYPE_GET(code)) {
            case MSG_FIELD_DWORD: case MSG_FIELD_DWORD_B: case MSG_FIELD_INT: at += 4; break;
            case MSG_FIELD_DWORD2: at += 8; break;
            case MSG_FIELD_DWORD3: at += 12; break;
            case MSG_FIELD_WSTRING: at += MSG_FIELD_COUNT_GET(code) * 2; break;
            default: return;
        }
    }
}

TEST_F(CharMsgTest, EveryServerMessageReachesExactlyOneTarget) {
    const GameMsgModuleDefs& defs = GAME_MSG_MODULE_DEFS[GAME_MSG_CHAR];
    // Pinned counts: a definition added to or removed from the catalogue has to be matched here,
    // and a new request also needs an entry in EveryRequestCanBeSent.
    ASSERT_EQ(defs.recvCount, 202u);
    ASSERT_EQ(defs.sendCount, 86u);
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < defs.recvCount; ++i) {
        const MsgSendDef& def = defs.recv[i];
        uint32_t id = def.cmds[0];
        ids.push_back(id);
        SCOPED_TRACE(id);
        // The seed depends only on the id, so a failure repeats with the same record, while
        // different messages get different contents.
        std::vector<uint8_t> record = GamePeerFillRecord(def, 0x5EED ^ id);
        TameAgents(def, &record);
        g_calls.clear();
        // Fatal rather than an expectation, since a refused connection stays refused and would
        // make the remaining messages fail as well.
        ASSERT_TRUE(Play(record));
        ASSERT_EQ(g_calls.size(), 1u);
        EXPECT_EQ(g_calls[0].msgId, id);
    }
    // The loop above shows that the defined messages work; this one shows that the id range is
    // covered. Each id must be defined once, and the three gaps not at all, so a duplicate or a
    // forgotten id is named.
    for (uint32_t id = CHAR_MSG_FIRST; id <= CHAR_MSG_LAST; ++id) {
        bool absent = id == 78 || id == 84 || id == 126;
        EXPECT_EQ(std::count(ids.begin(), ids.end(), id), absent ? 0 : 1) << id;
    }
}

TEST_F(CharMsgTest, MessagesReachTheirTargetsConverted) {
    // The fourth member is not carried by message 70. It must still arrive as 0, because points
    // are compared byte by byte.
    const AgentPoint pt = {12.5f, -3.25f, 7, 0};
    struct Case {
        const char* what;
        std::vector<uint8_t> record;
        Recorded expected;
    };
    std::vector<uint32_t> knots;
    std::vector<uint32_t> knotPairs;
    for (uint32_t k = 0; k < 16; ++k) {
        // The values cover both signs. For k = 0, x is 0x8000 (-32768) and y is 0xFFF0 (-16),
        // packed as 0xFFF08000. For k = 8, x wraps to 0 and y is 0x7FF0 (32752).
        uint32_t x = (0x8000 + k * 0x1000) & 0xFFFF, y = 0xFFF0 - 0x1000 * k;
        knots.push_back(y << 16 | x);
        // Narrowing to 16 bits and widening again extends the sign, so 0x8000 is expected as
        // 0xFFFF8000. A reader that treated knots as unsigned would fail here.
        knotPairs.push_back(uint32_t(int32_t(int16_t(x))));
        knotPairs.push_back(uint32_t(int32_t(int16_t(y))));
    }
    uint32_t appearance = CharDataAppearancePack(CHAR_APPEARANCE_PROFESSION, 9) | 0x1E;
    // Several rows pin conversions that are easy to break. Message 58 divides seven values by
    // three, giving runs of two and dropping the seventh. Messages 114 and 115 yield the same 19
    // words, with 114 filling the last eleven with zeros. Message 158 puts a zero where 159 has
    // its source, so both give four words. Message 85 gains a zero before its eighth value.
    const Case cases[] = {
        {"a position becomes a point", Rec(70).F32(1.5f).F32(2.5f).F32(pt.x).F32(pt.y).U32(7).bytes,
         {70, {std::bit_cast<uint32_t>(1.5f), std::bit_cast<uint32_t>(2.5f)}, {pt}, {}, {}, {}}},
        {"58 splits its list into three runs", Rec(58).U32(4).List({1, 2, 3, 4, 5, 6, 7}, 48).bytes,
         {58, {4, 2}, {}, {}, {Words({1, 2}), Words({3, 4}), Words({5, 6})}, {2, 2, 2}}},
        {"88 builds the player data",
         Rec(88).U32(5).U32(9).U32(appearance).U32(3).U32(0x800).U32(77).Text(u"Name", 32).bytes,
         {88, {5, 9, 0, 0, 0, appearance, 0x800, 9, 3, 0}, {}, {u"Name"}, {}, {}}},
        {"114 passes no looks", Rec(114).U32(1).U32(2).U32(3).U32(4).U32(5).U32(6).U32(7).U32(8).bytes,
         {114, {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {}, {u"(null)"}, {}, {}}},
        {"115 passes its looks",
         Rec(115).U32(1).U32(2).U32(3).U32(4).U32(5).U32(6).U32(7).U32(8).U32(9).U32(10).U32(11).U32(12).U32(13)
             .U32(14).U32(15).U32(16).U32(17).U32(18).U32(19).Text(u"Owner", 32).bytes,
         {115, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}, {}, {u"Owner"}, {}, {}}},
        {"144 gives signed knots", Rec(144).U32(3).U32(4).List(knots, 16).bytes,
         {144, {3, 4}, {}, {}, {Words(knotPairs)}, {16}}},
        {"158 has no source", Rec(158).U32(1).U32(6).U32(2).bytes, {158, {1, 6, 0, 2}, {}, {}, {}, {}}},
        {"159 has its source", Rec(159).U32(1).U32(6).U32(8).U32(2).bytes, {159, {1, 6, 8, 2}, {}, {}, {}, {}}},
        {"161 has no source", Rec(161).U32(1).U32(6).F32(0.5f).bytes,
         {161, {1, 6, 0, std::bit_cast<uint32_t>(0.5f)}, {}, {}, {}, {}}},
        {"an empty text arrives empty", Rec(49).Text(u"", 32).bytes, {49, {}, {}, {u""}, {}, {}}},
        {"85's class record", Rec(85).U32(1).U32(2).U32(3).U32(4).U32(5).U32(6).U32(7).U32(8).Text(u"Cls", 8).bytes,
         {85, {1, 2, 3, 4, 5, 6, 7, 0, 8}, {}, {u"Cls"}, {}, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_calls.clear();
        ASSERT_TRUE(Play(c.record));
        ASSERT_EQ(g_calls.size(), 1u);
        const Recorded& got = g_calls[0];
        EXPECT_EQ(got.msgId, c.expected.msgId);
        EXPECT_EQ(got.words, c.expected.words);
        // The sizes must agree before the loop indexes both vectors.
        ASSERT_EQ(got.points.size(), c.expected.points.size());
        // The byte comparison is stricter than comparing floats: it also covers the member the
        // message does not carry.
        for (size_t p = 0; p < got.points.size(); ++p)
            EXPECT_EQ(memcmp(&got.points[p], &c.expected.points[p], sizeof(AgentPoint)), 0);
        EXPECT_EQ(got.texts, c.expected.texts);
        EXPECT_EQ(got.lists, c.expected.lists);
        EXPECT_EQ(got.listCounts, c.expected.listCounts);
    }
}

// An agent id out of range costs only the message, not the connection: Play still returns true,
// one line is logged for each, and the last message goes through on the same pair.
TEST_F(CharMsgTest, AgentIdsAtTheCapReachNoTarget) {
    CLogCapture log;
    ASSERT_TRUE(Play(Rec(61).U32(1u << 20).bytes));
    // In message 62 the agent is the second field; the 3 before it is a valid id and must not be
    // the one reported.
    ASSERT_TRUE(Play(Rec(62).U32(3).U32(0xFFFFFFFF).U32(1).U32(2).U32(3).bytes));
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(log.Take(2), (std::vector<std::string>{"CharMsg 61 (agent 1048576): Agent id out of range",
                                                     "CharMsg 62 (agent 4294967295): Agent id out of range"}));
    // 1048575 is the largest id accepted, one below the 1048576 refused above.
    ASSERT_TRUE(Play(Rec(61).U32((1u << 20) - 1).bytes));
    EXPECT_EQ(g_calls.size(), 1u);
}

// Message 119: a byte, then a group of up to 32 items {u16, u8, u32, u32, u8}.
std::vector<uint8_t> Group119(uint32_t items) {
    Rec r(119);
    r.U32(5).U32(items);
    // Writes 32 item slots whatever the count, because the decoded group has a fixed size. The
    // values of an item each take a 4-byte slot, even the u8 and u16 ones.
    for (uint32_t i = 0; i < 32; ++i)
        r.U32(i < items ? i : 0).U32(i < items ? 1 : 0).U32(i).U32(i).U32(0);
    return r.bytes;
}

TEST_F(CharMsgTest, OverlongFieldsEndTheConnectionBeforeAnyTarget) {
    // The wire carries the 16-bit id, then the field's 16-bit length or count (an item
    // count of a group is one byte, after the byte field before it). The cipher is a
    // stream: changing a plaintext byte changes the same ciphertext byte.
    struct Case {
        const char* what;
        std::vector<uint8_t> record;
        uint32_t at;
        // XOR of the old and the wanted value: 31 ^ 32 is 0x3F, which turns a length of 31 into
        // 32. For 64 to 65 and 32 to 33 the mask is 1.
        uint8_t flip;
    };
    // Exactly the 64 values the list can hold, so that raising the count by one is enough to break
    // the limit.
    std::vector<uint32_t> full(64, 1);
    const Case cases[] = {
        {"a text of 32 characters where 31 fit", Rec(49).Text(std::u16string(31, u'x'), 32).bytes, 2, 31 ^ 32},
        {"a list of 65 values where 64 fit", Rec(74).List(full, 64).bytes, 2, 64 ^ 65},
        {"a group of 33 items where 32 fit", Group119(32), 3, 32 ^ 33},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Shows that the record at its limit is accepted, so the refusal that follows can only
        // come from the changed byte.
        ASSERT_TRUE(Play(c.record));  // as sent, the record passes
        EXPECT_EQ(g_calls.size(), 1u);
        g_calls.clear();
        EXPECT_FALSE(Play(c.record, c.at, c.flip));
        EXPECT_TRUE(g_calls.empty());
        // The connection stays refused; a fresh pair serves the next case.
        TearDown();
        // Needed after the last case too: the fixture's own TearDown runs once more and expects a
        // live pair to destroy.
        SetUp();
    }
}

// Ids in the order they were heard, duplicates included.
std::vector<uint32_t> g_heard;

// Notes the ids of the UI range, whose upper bound is excluded, and hands the message on to the
// base procedure whether or not it was noted.
uintptr_t ListenProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId >= FRAME_UI_MSG && hdr->msgId < FRAME_UI_MSG_INTERFACE)
        g_heard.push_back(hdr->msgId);
    return FrameCallBaseProc(hdr, data, result);
}

TEST_F(CharMsgTest, BuffMessagesFromTheServerReachTheBuffTable) {
    PropContext* previous = PropContextGet();
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContextSet(context);
    // The clock stands at 1000 and moves only by TimeAdvance, which makes the later start time
    // exact: 1000 + 250 = 1250.
    TimeSetRealTime(0x01D0000000000000, 1000);
    TimeUseContextClock();
    FrameStartup();
    FrameId listener = FrameCreate(0, 0, 1, ListenProc, nullptr, nullptr);
    for (uint32_t id : {UI_MSG_BUFF_SOURCE_ADD, UI_MSG_BUFF_SOURCE_REMOVE, UI_MSG_BUFF_TARGET_ADD,
                        UI_MSG_BUFF_TARGET_EXTEND, UI_MSG_BUFF_TARGET_REMOVE})
        FrameRegisterBroadcast(listener, id);
    // Drops the recorder so that messages reach the module's own targets, which change the buff
    // table and broadcast.
    CharMsgSetTargets(nullptr);
    // Forgets whatever the listener heard while it was being created and registered.
    g_heard.clear();
    CLogCapture log;

    EXPECT_TRUE(Play(Rec(62).U32(8).U32(7).U32(100).U32(1).U32(11).bytes));
    EXPECT_TRUE(Play(Rec(63).U32(7).U32(11).bytes));
    // Gives agent 7 a buff with id 12 from source agent 8; the next message adds a timed one with
    // id 13 and no source. Both are announced as a target add.
    EXPECT_TRUE(Play(Rec(64).U32(7).U32(8).U32(101).U32(2).U32(12).bytes));
    EXPECT_TRUE(Play(Rec(65).U32(7).U32(102).U32(3).U32(13).F32(5.0f).bytes));
    TimeAdvance(250);
    EXPECT_TRUE(Play(Rec(66).U32(7).U32(4).U32(13).F32(8.0f).bytes));
    uint32_t it = 0;
    // The iterator starts at 0 and is moved on by the calls, so the second one returns the next
    // buff. The checks below rely on the sourced buff coming before the timed one.
    const CharBuffTarget* first = BuffEnumTargets(7, &it);
    const CharBuffTarget* timed = BuffEnumTargets(7, &it);
    ASSERT_TRUE(first && timed);
    EXPECT_EQ(first->sourceAgent, 8u);
    EXPECT_EQ(timed->duration, 8.0f);
    // The extension replaced the duration of 5 with 8 and restarted the buff at the time it
    // arrived, not at the time it was added.
    EXPECT_EQ(timed->startTime, 1250u);
    // A buff kept by a source agent is not the server's to extend: dropped, logged.
    EXPECT_TRUE(Play(Rec(66).U32(7).U32(4).U32(12).F32(8.0f).bytes));
    EXPECT_EQ(log.Take(2), std::vector<std::string>{"BuffTargetExtendTimed (agent 7, buffId 12): !buffTarget->sourceAgent"});
    EXPECT_TRUE(Play(Rec(67).U32(7).U32(12).bytes));
    // Seven messages but six broadcasts: the refused extension announces nothing, and 0x10000055
    // occurs twice because 64 and 65 both add a target buff.
    EXPECT_EQ(g_heard, (std::vector<uint32_t>{0x10000062, 0x10000063, 0x10000055, 0x10000055, 0x10000056, 0x10000057}));
    // Forgetting the agent takes its buffs.
    EXPECT_TRUE(Play(Rec(247).U32(7).bytes));
    // Enumeration has to restart from 0. Buff 13 was never removed by itself, so finding nothing
    // shows that message 247 took it.
    it = 0;
    EXPECT_EQ(BuffEnumTargets(7, &it), nullptr);

    // The frames are shut down while their property context is still current. The previous context
    // is put back before this one is destroyed, so the current one is never a destroyed one.
    FrameShutdown();
    TimeUseSystemClock();
    PropContextSet(previous);
    PropContextDestroy(context);
    g_heard.clear();
}

TEST_F(CharMsgTest, RequestsGoOutAsTheServerExpectsThem) {
    // Twenty entries against the 16 that message 16 can carry, so the sender has to cut both lists
    // at the same place.
    std::vector<uint32_t> attribs, ranks;
    for (uint32_t i = 0; i < 20; ++i) {
        attribs.push_back(100 + i);
        ranks.push_back(i % 13);
    }
    std::vector<uint32_t> skills = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    CharKnot knots[16];
    std::vector<uint32_t> packed;
    for (uint32_t k = 0; k < 16; ++k) {
        // x runs from -100 up to 5 and y from 300 down to 285, so both signs of x are packed.
        knots[k] = {static_cast<int16_t>(-100 + 7 * int(k)), static_cast<int16_t>(300 - int(k))};
        // The casts to uint16_t keep a negative x in the low half: (-100, 300) gives 0x012CFF9C.
        // Sign extension would overwrite y with ones.
        packed.push_back(uint32_t(uint16_t(knots[k].y)) << 16 | uint16_t(knots[k].x));
    }
    const std::u16string longName(40, u'n');
    // Longer than the field of 122 units; 121 characters are expected because the last unit is
    // kept for the terminator. In the same way the name is cut to 31 and the tag to 5.
    const std::u16string longText(130, u't');
    const uint32_t give[2] = {11, 12}, recv[1] = {21};
    const uint8_t data[3] = {9, 8, 7};
    struct Case {
        const char* what;
        std::function<void()> send;
        std::vector<uint8_t> expected;
    };
    const std::vector<uint32_t> first16(attribs.begin(), attribs.begin() + 16), ranks16(ranks.begin(), ranks.begin() + 16);
    // The expected records rely on Meaningful having zeroed unused space, as Rec pads short lists
    // and texts with zeros. Excess attributes and skills are cut without complaint, a null pointer
    // is accepted when the count is 0, and 76 turns the 7 it is given into 1.
    const Case cases[] = {
        {"16 sends 16 of each list", [&] { CharMsgAttribSet(5, 20, attribs.data(), ranks.data()); },
         Rec(16).U32(5).List(first16, 16).List(ranks16, 16).bytes},
        {"93 with no skill", [&] { CharMsgSkillBarSet(5, 0, nullptr); }, Rec(93).U32(5).List({}, 8).bytes},
        {"93 with ten skills sends eight", [&] { CharMsgSkillBarSet(5, 10, skills.data()); },
         Rec(93).U32(5).List({1, 2, 3, 4, 5, 6, 7, 8}, 8).bytes},
        {"43 packs its knots", [&] { CharMsgCompassDraw(3, 16, knots); }, Rec(43).U32(3).List(packed, 16).bytes},
        {"43 without knots", [&] { CharMsgCompassDraw(3, 0, knots); }, Rec(43).U32(3).List({}, 16).bytes},
        {"54 cuts name and tag", [&] { CharMsgGuildRegister(2, longName.c_str(), u"TAGTAGTAG"); },
         Rec(54).U32(2).Text(longName.substr(0, 31), 32).Text(u"TAGTA", 6).bytes},
        {"78 cuts its text", [&] { CharMsgAcctNameRequest(1, longText.c_str()); },
         Rec(78).U32(1).Text(longText.substr(0, 121), 122).bytes},
        {"76's flag is 1 for any non-zero", [&] { CharMsgTradeRequest76(4, 7, 100, 2, give, 200, 1, recv); },
         Rec(76).U32(4).U32(1).U32(100).List({11, 12}, 16).U32(200).List({21}, 16).bytes},
        {"69 carries its bytes", [&] { CharMsgPrefUpload(3, data); }, Rec(69).Bytes({9, 8, 7}, 256).bytes},
        {"61 sends position and walking vector",
         [&] {
             const float dir[2] = {0.5f, -0.5f};
             CharMsgMoveDirection({1.0f, 2.0f, 3, 0}, dir, 4);
         },
         Rec(61).F32(1.0f).F32(2.0f).U32(3).F32(0.5f).F32(-0.5f).U32(4).bytes},
        {"64 sends two floats", [&] { CharMsgTurn(1.25f, 0.5f); }, Rec(64).F32(1.25f).F32(0.5f).bytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.send();
        std::vector<std::vector<uint8_t>> sent = Sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0], c.expected);
    }
    // One byte more than the 256 the message holds. Unlike the lists cut above, too many bytes or
    // knots are a fatal error.
    uint8_t big[257] = {};
    EXPECT_FATAL(CharMsgPrefUpload(257, big), "bytes <= sizeof(message.data)");
    EXPECT_FATAL(CharMsgCompassDraw(0, 17, knots), "knotCount <= arrsize(message.knotData)");
    // The failed calls must stop before queuing even a part of their message.
    EXPECT_TRUE(Sent().empty());
}

TEST_F(CharMsgTest, NothingGoesOutBeforeTheConnectionIsEnciphered) {
    GamePeerPipe pipe;
    uint8_t seed[MSG_KEY_BYTES] = {3};
    // Created directly and not taken through the keying that GamePeerConnect completes for the
    // fixture's pair, so it stays short of the encrypted mode.
    MsgConnection* fresh = MsgConnCreate(reinterpret_cast<NtSockConn*>(&pipe), GAME_MSG_CHANNEL, Accept,
                                         MSG_KEY_BLOCK_BYTES, MsgPeerKeyBlock(), sizeof(seed), seed);
    ASSERT_NE(fresh, nullptr);
    ASSERT_NE(MsgConnGetMode(fresh), MSGCONN_MODE_ENCRYPTED);
    // Discards what creating the connection may have written, so that later bytes could only come
    // from the requests.
    pipe.bytes.clear();
    AgentSetConnection(fresh);
    CharMsgTurn(1.0f, 1.0f);
    CharMsgQuestSelectNone();
    EXPECT_TRUE(pipe.bytes.empty());
    AgentSetConnection(nullptr);
    CharMsgTurn(1.0f, 1.0f);  // no connection: dropped too
    MsgConnDestroy(fresh, false, 0);
    // With the keyed connection back in place, nothing may appear: the earlier requests were
    // dropped, not held until a connection could take them.
    AgentSetConnection(client_);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(CharMsgTest, EveryRequestCanBeSent) {
    const uint32_t list[4] = {1, 2, 3, 4};
    const uint8_t bytes[4] = {1, 2, 3, 4};
    const uint32_t tabard[7] = {1, 2, 3, 4, 5, 6, 7};
    const CharKnot knot = {1, 2};
    const float dir[2] = {1, 0};
    const AgentPoint pt = {1, 2, 3, 0};
    // Pairs the id expected on the wire with a call that should produce it. Only the id is
    // compared, so the arguments are small placeholders; contents are checked in the test above.
    // Ids of requests are separate from those of server messages: 78 is a gap there but a request
    // here.
    const std::vector<std::pair<uint32_t, std::function<void()>>> senders = {
        {14, [] { CharMsgAttribLower(1, 2, 3); }}, {15, [] { CharMsgAttribRaise(1, 2, 3); }},
        {16, [&] { CharMsgAttribSet(1, 4, list, list); }}, {17, [] { CharMsgQuestAbandon(1); }},
        {18, [] { CharMsgQuestRequestDetails(1); }}, {19, [] { CharMsgQuestSelectNone(); }},
        {20, [] { CharMsgQuestSetActive(1, 2); }}, {21, [] { CharMsgCommanderSetAiMode(1, 2); }},
        {22, [] { CharMsgCommanderSetTarget(1, 2); }}, {23, [] { CharMsgCommanderDropBundle(1); }},
        {25, [] { CharMsgSkillCall(1, 2); }}, {26, [] { CharMsgCompassSendMarkFor(1, 2, 3, 4); }},
        {27, [] { CharMsgCompassSendMark(1, 2, 3); }}, {28, [] { CharMsgSkillUseOnTarget(1, 2, 3, 4); }},
        {29, [] { CharMsgSkillUse(1, 2, 3); }}, {30, [] { CharMsgHeroAdd(1); }}, {31, [] { CharMsgHeroKick(1); }},
        {32, [] { CharMsgSendByte32(1); }}, {33, [] { CharMsgEffectRequest33(1, 2); }},
        {34, [] { CharMsgEffectRequest34(1, 2); }}, {35, [] { CharMsgTargetCall(1, 2); }},
        {36, [] { CharMsgSkillMonitorRequest(1, 2); }}, {37, [] { CharMsgEquipSetRequest(1, 2, 3); }},
        {38, [] { CharMsgWorldAction38(1, 2); }}, {40, [] { CharMsgSend40(); }},
        {41, [] { CharMsgEffectRequest41(1); }}, {43, [&] { CharMsgCompassDraw(1, 1, &knot); }},
        {44, [] { CharMsgItemRequest44(1, 2); }}, {46, [] { CharMsgRemoveAttached(); }},
        {47, [] { CharMsgRequest47(1); }}, {48, [] { CharMsgItemUse(1); }}, {49, [] { CharMsgItemUseOnAgent(1, 2); }},
        {50, [] { CharMsgEquipSetSwitch(1); }}, {51, [] { CharMsgWorldAction51(1); }},
        {52, [&] { CharMsgGuildAddService(1, 2, 4, list); }}, {53, [] { CharMsgGuildAdjustFaction(1, 2, 3); }},
        {54, [] { CharMsgGuildRegister(1, u"Name", u"Tag"); }}, {56, [&] { CharMsgGuildSetTabard(1, tabard); }},
        {57, [] { CharMsgWorldAction57(1, 2); }}, {59, [] { CharMsgInfoCall(1); }},
        {60, [] { CharMsgSkillUnequip(1); }}, {61, [&] { CharMsgMoveDirection(pt, dir, 1); }},
        {62, [&] { CharMsgMoveToward(pt); }}, {63, [] { CharMsgWorldAction63(1, 2); }},
        {64, [] { CharMsgTurn(1, 2); }}, {65, [] { CharMsgProfessionRequest(1, 2); }},
        {66, [] { CharMsgRequest66(1); }}, {67, [] { CharMsgMarkerSelect(1); }}, {68, [] { CharMsgRequest68(1); }},
        {69, [&] { CharMsgPrefUpload(4, bytes); }}, {71, [&] { CharMsgSyncPosition(pt); }},
        {72, [&] { CharMsgMoveToPoint(pt); }}, {73, [] { CharMsgRequest73(1); }},
        {74, [&] { CharMsgTransactPlain(1, 2, 4, list, 3, 1, list); }}, {75, [] { CharMsgTradeRequest75(1); }},
        {76, [&] { CharMsgTradeRequest76(1, 0, 2, 4, list, 3, 0, nullptr); }},
        {77, [&] { CharMsgTransact(1, 2, 4, list, bytes, 3, 1, list, bytes); }},
        {78, [] { CharMsgAcctNameRequest(1, u"Name"); }}, {79, [] { CharMsgItemMove(1, 2, 3); }},
        {80, [] { CharMsgItemMoveAgent(1, 2, 3, 4); }}, {81, [] { CharMsgWorldAction81(1, 2); }},
        {82, [] { CharMsgRequest82(1, 2); }}, {83, [] { CharMsgNpcAnswer(1); }}, {85, [] { CharMsgRequest85(1); }},
        {86, [] { CharMsgMercenarySlot(1, 2); }}, {87, [] { CharMsgTitleDisplay(1, 2); }},
        {88, [] { CharMsgTitleShow(1); }}, {89, [] { CharMsgTitleHide(); }}, {90, [] { CharMsgSkillCaptureCancel(); }},
        {91, [] { CharMsgSkillCapture(1); }}, {92, [] { CharMsgHotKeySet(1, 2, 3, 4); }},
        {93, [&] { CharMsgSkillBarSet(1, 4, list); }}, {94, [] { CharMsgHotKeySwap(1, 2, 3, 4, 5); }},
        {95, [] { CharMsgHotKeyMove(1, 2, 3, 4); }}, {96, [] { CharMsgCharCreateRequest(1, 2); }},
        {192, [] { CharMsgVote(u"Name", 1); }}, {193, [] { CharMsgTargetSync(1, 2); }},
    };
    for (const auto& [id, send] : senders) {
        SCOPED_TRACE(id);
        send();
        std::vector<std::vector<uint8_t>> sent = Sent();
        // One record per call: a request that was dropped, or sent twice, fails here before its id
        // is read.
        ASSERT_EQ(sent.size(), 1u);
        uint32_t got;
        memcpy(&got, sent[0].data(), 4);
        EXPECT_EQ(got, id);
    }
    // The catalogue's send definitions without a sender: 39 and 70 are not requested, the
    // others are described for the server's sake.
    const GameMsgModuleDefs& defs = GAME_MSG_MODULE_DEFS[GAME_MSG_CHAR];
    // The 77 senders and the 9 definitions without one make up the catalogue's 86. Giving one of
    // those nine a sender means adding it to the list and lowering the 9.
    EXPECT_EQ(defs.sendCount, senders.size() + 9);
}

}  // namespace

}  // namespace CharMsgTest_cpp
