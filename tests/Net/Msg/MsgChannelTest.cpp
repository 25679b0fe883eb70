// Definition checks and their limits, and the channel registry: limits by channel and
// direction, one numbering per channel, no registration once a connection holds it.
#include "Net/Msg/MsgChannel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Net/Msg/MsgProp.h"
#include "Support/Fatal.h"

namespace MsgChannelTest_cpp {

namespace {

// Checks message definitions and the registry that holds them, mostly by provoking assertions and
// matching their text with EXPECT_FATAL. A definition is an array of codes whose first entry is
// the message id and whose others describe fields. The tests size definitions directly with
// MsgDefValidate, then register them, acquire the channel and look them up, and finally exercise
// the separate table of connections by player. The registry is global, so the fixture empties it
// around each test.
bool Accept(const void*, void*) {
    return true;
}

uint32_t Code(uint32_t type, uint32_t index, uint32_t count) {
    return MsgFieldCode(type, index, count);
}

// Emptying the registry on both sides lets the tests reuse channel 0 and the same message ids
// without colliding.
class MsgChannelTest : public ::testing::Test {
protected:
    void SetUp() override { MsgChannelShutdown(); }
    void TearDown() override { MsgChannelShutdown(); }
};

TEST_F(MsgChannelTest, DefinitionSizesAndTheirLimits) {
    struct Case {
        const char* what;
        std::vector<uint32_t> codes;
        // The largest size of a single field in bytes; a whole record may exceed it, as 516 does
        // under a limit of 512.
        uint32_t limit;
        uint32_t size;      // when fatal is null
        const char* fatal;  // the assertion text
    };
    // In a hex code the lowest digit is the type, the next the index and the rest the count. So
    // 0x41b is a length (type 11) for 4 elements of 1 << 1 bytes, and the 0xa after it adds 8
    // bytes. Strings need an even count to fill whole words: 6 units give 4 + 12 = 16. A group
    // reserves one spare item: 4 for the id, 4 for the count and 33 x 12 make 404.
    const Case cases[] = {
        {"id alone", {1}, 512, 4, nullptr},
        {"words as the catalogue codes them", {1, 0x1, 0x10, 0x12, 0x21, 0x50, 0x3}, 512, 4 + 4 + 4 + 8 + 4 + 4 + 12,
         nullptr},
        {"integers take a word", {1, 0x104, 0x204, 0x404, 0x308}, 512, 20, nullptr},
        {"integer of 5 bytes", {1, 0x504}, 4096, 0, "cmdBytes <= sizeof(dword)"},
        {"integer of 0 bytes", {1, 0x004}, 4096, 0, "cmdBytes && (cmdBytes <= maxFieldBytes)"},
        {"fixed bytes at the limit", {1, Code(MSG_FIELD_BYTES_B, 0, 512)}, 512, 516, nullptr},
        {"fixed bytes beyond it", {1, Code(MSG_FIELD_BYTES, 0, 513)}, 512, 0, "cmdBytes && (cmdBytes <= maxFieldBytes)"},
        {"string of 6", {1, Code(MSG_FIELD_WSTRING, 1, 6)}, 4096, 16, nullptr},
        {"string of 7", {1, Code(MSG_FIELD_WSTRING, 1, 7)}, 4096, 0,
         "! (strChars & (sizeof(dword) / sizeof(wchar) - 1))"},
        {"string of index 0", {1, Code(MSG_FIELD_WSTRING, 0, 6)}, 4096, 0,
         "1 << MSG_FIELD_INDEX_GET(cmds[i]) == sizeof(wchar)"},
        {"string of 2048 at 4096", {1, Code(MSG_FIELD_WSTRING, 1, 2048)}, 4096, 4100, nullptr},
        {"string of 2050 at 4096", {1, Code(MSG_FIELD_WSTRING, 1, 2050)}, 4096, 0,
         "strChars && (strChars <= maxFieldBytes / sizeof(wchar))"},
        {"string of 256 at 512", {1, Code(MSG_FIELD_WSTRING, 1, 256)}, 512, 516, nullptr},
        {"string of 258 at 512", {1, Code(MSG_FIELD_WSTRING, 1, 258)}, 512, 0,
         "strChars && (strChars <= maxFieldBytes / sizeof(wchar))"},
        {"variable bytes", {1, 0x100b, 0x6, 0x41b, 0xa}, 512, 4 + 4 + 16 + 4 + 8, nullptr},
        {"variable bytes without a length", {1, 0x6}, 512, 0,
         "lastFieldMaxVarBytes && (lastFieldMaxVarBytes <= maxFieldBytes)"},
        {"a length without its bytes", {1, 0x100b}, 512, 0, "!lastFieldMaxVarBytes"},
        {"a field between length and bytes", {1, 0x100b, 0x0, 0x6}, 512, 0, "!lastFieldMaxVarBytes"},
        {"a length beyond the limit", {1, Code(MSG_FIELD_VAR_LENGTH, 2, 129), 0x6}, 512, 0,
         "currFieldMaxVarBytes && (currFieldMaxVarBytes <= maxFieldBytes)"},
        {"a group of 32 twelve-byte items", {1, 0x200c, 0x3}, 512, 404, nullptr},
        {"a group of 129", {1, Code(MSG_FIELD_GROUP, 0, 129), 0x0}, 4096, 0,
         "structMaxCount && (structMaxCount <= MSG_FIELD_MAX_STRUCT_COUNT)"},
        {"a second group", {1, 0x200c, 0x0, 0x200c, 0x0}, 4096, 0, "!structCmdStartBytes"},
        {"a group without items", {1, 0x200c}, 4096, 0, "structItemBytes"},
        {"a type above 12", {1, 0x0d}, 4096, 0, "No valid case for switch variable 'cmds[i]'"},
        {"no codes", {}, 4096, 0, "count"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto count = static_cast<uint32_t>(c.codes.size());
        if (c.fatal)
            EXPECT_FATAL(MsgDefValidate(c.codes.data(), count, c.limit), c.fatal);
        else
            EXPECT_EQ(MsgDefValidate(c.codes.data(), count, c.limit), c.size);
    }
}

TEST_F(MsgChannelTest, DecodedSizeUpTo8192) {
    // 4 + 4096 + 4092 = 8192 bytes; one more byte is too large.
    static const uint32_t fits[] = {1, Code(MSG_FIELD_BYTES, 0, 4096), Code(MSG_FIELD_BYTES, 0, 4092)};
    // Both fields respect the 4096-byte field limit; only their sum, 4 + 4096 + 4093 = 8193 before
    // any rounding, is too much. The id is new, so a duplicate cannot be what fails.
    static const uint32_t over[] = {2, Code(MSG_FIELD_BYTES, 0, 4096), Code(MSG_FIELD_BYTES, 0, 4093)};
    static const uint32_t small[] = {3, 0x0};
    // The small record decodes to 8 bytes and the other to 8192. Acquiring reports the largest of
    // the two, not their sum.
    const MsgRecvDef defs[] = {{small, 2, Accept}, {fits, 3, Accept}};
    MsgChannelRegister(0, 0, nullptr, 0, defs, 2);
    uint32_t decoded = 0;
    MsgChannelInfo* channel = MsgChannelAcquire(0, 0, &decoded);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(decoded, 8192u);
    // Released first, because a channel still held refuses registration and would fail with a
    // different assertion.
    MsgChannelRelease(channel);
    const MsgRecvDef tooLarge = {over, 3, Accept};
    EXPECT_FATAL(MsgChannelRegister(0, 0, nullptr, 0, &tooLarge, 1), "bytes <= MSG_MAX_BUFFER_SIZE");
}

TEST_F(MsgChannelTest, FieldLimitByChannelKeyAndDirection) {
    // 513 bytes: beyond 512, within 4096.
    static const uint32_t codes[] = {1, Code(MSG_FIELD_BYTES, 0, 513)};
    // Both directions use id 1 on the same channel without conflict, since sent and received
    // messages are numbered apart.
    const MsgSendDef send = {codes, 2};
    const MsgRecvDef recv = {codes, 2, Accept};
    const char* tooBig = "cmdBytes && (cmdBytes <= maxFieldBytes)";
    struct Case {
        uint32_t channel;
        uintptr_t key;
        bool sendFits;
        bool recvFits;
    };
    // On channel 3 with key 0, sending is held to 512 and receiving to 4096; key 7 swaps the two.
    // Channel 0x83 allows 4096 both ways under either key.
    const Case cases[] = {{3, 0, false, true}, {0x83, 0, true, true}, {3, 7, true, false}, {0x83, 7, true, true}};
    for (const Case& c : cases) {
        // Combines both values into one distinct number: channel 3 with key 7 shows as 307,
        // channel 0x83 with key 0 as 13100.
        SCOPED_TRACE(c.channel * 100 + c.key);
        if (c.sendFits)
            MsgChannelRegister(c.channel, c.key, &send, 1, nullptr, 0);
        else
            EXPECT_FATAL(MsgChannelRegister(c.channel, c.key, &send, 1, nullptr, 0), tooBig);
        if (c.recvFits)
            MsgChannelRegister(c.channel, c.key, nullptr, 0, &recv, 1);
        else
            EXPECT_FATAL(MsgChannelRegister(c.channel, c.key, nullptr, 0, &recv, 1), tooBig);
        MsgChannelUnregister(c.channel, c.key);
    }
}

TEST_F(MsgChannelTest, OneNumberingAndNoRegistrationOnceAcquired) {
    static const uint32_t a[] = {4, 0x0};
    // Same id as the first array but a different field, so the clash is over the id and not over
    // identical contents.
    static const uint32_t b[] = {4, 0x1};
    static const uint32_t c[] = {9, 0x0};
    const MsgSendDef first = {a, 2};
    const MsgSendDef second = {b, 2};
    MsgChannelRegister(0, 0, &first, 1, nullptr, 0);
    // Another module defining id 4 again stops the program.
    EXPECT_FATAL(MsgChannelRegister(0, 0, &second, 1, nullptr, 0), "!dst->count");
    const MsgRecvDef noHandler = {c, 2, nullptr};
    // A receive definition without a handler is rejected at registration, before any message could
    // be dispatched to it.
    EXPECT_FATAL(MsgChannelRegister(0, 0, nullptr, 0, &noHandler, 1), "src->dispatch");
    const MsgSendDef empty = {a, 0};
    EXPECT_FATAL(MsgChannelRegister(0, 0, &empty, 1, nullptr, 0), "msgs[i].count");

    uint32_t decoded;
    // The acquired reference takes the count above the registry's own 1, which closes the channel
    // to further definitions.
    MsgChannelInfo* channel = MsgChannelAcquire(0, 0, &decoded);
    ASSERT_NE(channel, nullptr);
    // Id 9 is still free among the sent messages and its definition is valid, so the reference
    // count is the only thing left to object.
    const MsgSendDef late = {c, 2};
    EXPECT_FATAL(MsgChannelRegister(0, 0, &late, 1, nullptr, 0), "channel->GetRefCount() == 1");

    // Lookups: a send id must be defined; an unknown receive id is only absent.
    EXPECT_EQ(MsgChannelGetSendDef(channel, 4)->cmds, a);
    // Id 3 lies inside the table, which reaches up to 4, but its slot is empty. Id 5 lies past the
    // end and trips the range check instead.
    EXPECT_FATAL(MsgChannelGetSendDef(channel, 3), "sendMsg->count");
    EXPECT_FATAL(MsgChannelGetSendDef(channel, 5), "messageId < channel->m_sendMsgs.Count()");
    EXPECT_EQ(MsgChannelGetRecvDef(channel, 4), nullptr);
    EXPECT_EQ(MsgChannelGetRecvDef(channel, 5000), nullptr);

    // Unregistered, the channel lives on for its holder; a new registration starts afresh.
    MsgChannelUnregister(0, 0);
    EXPECT_EQ(MsgChannelAcquire(0, 0, &decoded), nullptr);
    // A failed acquire also sets the size to 0, so the value from the earlier success does not
    // linger.
    EXPECT_EQ(decoded, 0u);
    EXPECT_EQ(MsgChannelGetSendDef(channel, 4)->count, 2u);
    // Id 4 was refused for this definition above. It is accepted now because the new channel
    // starts empty, even while the old one is still held.
    MsgChannelRegister(0, 0, &second, 1, nullptr, 0);
    MsgChannelRelease(channel);
}

TEST_F(MsgChannelTest, MessagePropertyEntries) {
    // No objects exist at these addresses, so the entries can only be stored and compared, never
    // followed.
    auto* conn = reinterpret_cast<MsgConnection*>(uintptr_t{0x1000});
    auto* other = reinterpret_cast<MsgConnection*>(uintptr_t{0x2000});
    MsgPropSetConn(70, conn);  // beyond the first 64 entries
    EXPECT_EQ(MsgPropGetConn(70), conn);
    EXPECT_EQ(MsgPropGetConn(69), nullptr);
    // Only the connection that owns an entry may clear it. The failed attempt leaves the entry in
    // place for the valid clear below.
    EXPECT_FATAL(MsgPropClearConn(70, other), "prop->msgConns[playerId] == msgConn");
    // A player with no entry at all fails the same ownership check.
    EXPECT_FATAL(MsgPropClearConn(500, conn), "prop->msgConns[playerId] == msgConn");
    MsgPropClearConn(70, conn);
    EXPECT_EQ(MsgPropGetConn(70), nullptr);
}

}  // namespace

}  // namespace MsgChannelTest_cpp
