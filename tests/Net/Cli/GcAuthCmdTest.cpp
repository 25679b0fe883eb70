// The authentication channel's own state: the remembered server and the client GUID in
// the archive, the message-of-the-day file kept in step with the server, the CRC the
// client reports and the keep-alive.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "Base/Os/Exe/ExeTime.h"
#include "Base/Os/OsTime.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Net/Cli/GcApi.h"
#include "Net/Cli/GcAuthCmd.h"
#include "Net/Cli/GcAuthMsg.h"
#include "Net/Cli/GcTestSupport.h"
#include "Param/Param.h"

namespace GcAuthCmdTest_cpp {

namespace {

// The ull suffix keeps the product in 64 bits; 700000000 seconds in FILETIME units would not fit
// in 32.
constexpr uint64_t kNow = TIME_EPOCH_FILETIME + 700000000ull * TIME_FILETIME_PER_SECOND;
uint64_t FixedTime() {
    return kNow;
}

// The loop variable is unsigned char so that both table indexes stay within 0 to 15: byte 0x9F
// gives "9f", where a negative char would index before the table.
std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Copies the four bytes in host order, so the result is little-endian only on a little-endian
// host.
std::string Le32(uint32_t v) {
    return std::string(reinterpret_cast<const char*>(&v), 4);
}

class GcAuthCmdTest : public GcTest {
protected:
    // The channel's state and the fixed clock outlive a test object, so both are dropped here,
    // before the base fixture is taken down. A clock left at kNow would carry over into the next
    // test.
    void TearDown() override {
        GcAuthCmdUnregister();
        ExeTimeSetSystemTimeSourceForTest(nullptr);
        GcTest::TearDown();
    }
};

TEST_F(GcAuthCmdTest, ARememberedServerIsUsedForLessThan43200Seconds) {
    ExeTimeSetSystemTimeSourceForTest(FixedTime);
    struct Case {
        uint32_t age;
        bool used;
    };
    // The limit is exclusive: 43199 is the last age accepted. Subtracting 0xFFFFFFFF in 32 bits is
    // the same as adding 1, so the last record is dated one second in the future and must be
    // refused as well.
    for (const Case c : {Case{0, true}, Case{43199, true}, Case{43200, false}, Case{0xFFFFFFFFu, false}}) {
        SCOPED_TRACE(c.age);
        NetAddress a;
        ASSERT_TRUE(ExeAddrFromString(&a, u"10.1.2.3:6112", 0));
        // The record is the 24 bytes of the address followed by the 4-byte time of writing, 28
        // bytes in all.
        std::string record(reinterpret_cast<const char*>(&a), 24);
        record += Le32(TimeGetSeconds() - c.age);
        Store(GC_AUTH_FILE_ID, GC_AUTH_STREAM_SERVER, record);
        const NetAddress got = GcAuthCmdLoadServerAddress();
        EXPECT_EQ(got.address, c.used ? a.address : 0u);
    }
    // Saving writes the address with the time; the same address again writes nothing.
    NetAddress b;
    ASSERT_TRUE(ExeAddrFromString(&b, u"10.9.9.9:7000", 0));
    GcAuthCmdSaveServerAddress(&b);
    const std::string saved = Stored(GC_AUTH_FILE_ID, GC_AUTH_STREAM_SERVER);
    ASSERT_EQ(saved.size(), 28u);
    EXPECT_EQ(memcmp(saved.data(), &b, 24), 0);
    EXPECT_EQ(saved.substr(24), Le32(TimeGetSeconds()));
    // The marker shows whether a write happens: a second save of b that wrote would replace "x"
    // with 28 bytes. As the archive no longer holds b, the decision to skip cannot come from
    // reading it back.
    Store(GC_AUTH_FILE_ID, GC_AUTH_STREAM_SERVER, "x");
    GcAuthCmdSaveServerAddress(&b);
    EXPECT_EQ(Stored(GC_AUTH_FILE_ID, GC_AUTH_STREAM_SERVER), "x");
}

TEST_F(GcAuthCmdTest, ARenamedComputerGetsANewGuidUntilGeneration3) {
    char16_t name[256] = {};
    OsGetComputerName(256, name);
    const uint32_t hash = StrHashI(name, 256);
    const std::string stored(16, '\x5A');
    struct Case {
        uint32_t generation;
        uint32_t nameHash;
        bool kept;
    };
    // Adding 1 to the hash stands for any other computer name. The last case differs from the
    // third only in its generation, which shows that the name no longer counts from 3 on.
    const Case cases[] = {
        {1, hash, true},       // the same computer
        {1, hash + 1, false},  // renamed: a new GUID, generation 2
        {2, hash + 1, false},
        {3, hash + 1, true},  // from generation 3 on the GUID stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.generation);
        GcAuthCmdUnregister();  // forgets the loaded GUID
        Store(GC_AUTH_FILE_ID, GC_AUTH_STREAM_GUID, stored + Le32(c.generation) + Le32(c.nameHash));
        uint8_t guid[16];
        GcAuthCmdGetClientGuid(guid);
        const std::string got(reinterpret_cast<const char*>(guid), 16);
        const std::string record = Stored(GC_AUTH_FILE_ID, GC_AUTH_STREAM_GUID);
        // The record is 16 bytes of GUID, then the generation at offset 16 and the name hash at
        // offset 20.
        ASSERT_EQ(record.size(), 24u);
        if (c.kept) {
            EXPECT_EQ(got, stored);
            EXPECT_EQ(record.substr(16, 4), Le32(c.generation));
        } else {
            EXPECT_NE(got, stored);
            EXPECT_EQ(record.substr(0, 16), got);
            // A replacement raises the generation by one, 1 to 2 or 2 to 3, so a computer renamed
            // again and again gets at most two new GUIDs before the value stays.
            EXPECT_EQ(record.substr(16, 4), Le32(c.generation + 1));
            EXPECT_EQ(record.substr(20, 4), Le32(hash));
        }
    }
}

TEST_F(GcAuthCmdTest, TheMessageOfTheDayIsReplacedOnlyByAWholeCheckedTransfer) {
    const std::string content(3000, 'm');
    const std::string motdPath = home_.Sys("motd.txt");
    std::ofstream(motdPath, std::ios::binary) << content;
    const std::string small = "hello";
    const uint32_t emptyCrc = CrcCompute(0, "", 0);
    struct Case {
        const char* what;
        std::string line;
        std::string expected;  // file 10 afterwards ("" absent)
    };
    // The raw payload is the unpacked size, the CRC and then the packed bytes. "abc" is shorter
    // than those 8 leading bytes, and "abcd" is 4 packed bytes for a text of 2. A refused transfer
    // leaves "old" in place, while a size of 0 with the matching CRC removes the file.
    const Case cases[] = {
        {"whole", "motd " + motdPath, content},
        {"empty with its CRC deletes", "motd-raw " + Hex(Le32(0) + Le32(emptyCrc)), ""},
        {"bad CRC", "motd-raw " + Hex(Le32(0) + Le32(emptyCrc ^ 1)), "old"},
        {"short", "motd-raw " + Hex("abc"), "old"},
        {"output too large", "motd-raw " + Hex(Le32(32769) + Le32(0) + "zz"), "old"},
        {"packed part longer than the text", "motd-raw " + Hex(Le32(2) + Le32(0) + "abcd"), "old"},
        {"transfer too large", "motd-raw " + Hex(Le32(5) + Le32(0) + std::string(70000, 'q')), "old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starting from "old" each time tells a file left alone from one deleted, which reads back
        // as "".
        Store(GC_MOTD_FILE_ID, 0, "old");
        ServeAuth({"session 1 2", c.line});
        // The done event is expected for refused transfers too, so a caller waiting for it is not
        // left hanging, and the state below is 0 in every case.
        ASSERT_TRUE(Passes([this] { return Has(GC_EVENT_MOTD_DONE); }));
        EXPECT_EQ(Stored(GC_MOTD_FILE_ID, 0), c.expected);
        Run([] { EXPECT_EQ(GcApiGetMotdState(), 0); });
        // The client reported the CRC of the file it held.
        for (const auto& line : Sent()) {
            if (line[0] == AUTH_CLI_MOTD_CRC) {
                EXPECT_EQ(line[2], CrcCompute(0, "old", 3));
            }
        }
        Reset();
    }
}

TEST_F(GcAuthCmdTest, WithoutTheFileTheReportedCrcIs0) {
    ServeAuth({"session 1 2"});
    ASSERT_TRUE(Passes([this] { return server_->Count(AUTH_CLI_MOTD_CRC) == 1; }));
    for (const auto& line : Sent()) {
        if (line[0] == AUTH_CLI_MOTD_CRC) {
            EXPECT_EQ(line[2], 0u);
        }
    }
    // This script offers no message, so no transfer completes and the state stays at -1 instead of
    // the 0 seen after one.
    Run([] { EXPECT_EQ(GcApiGetMotdState(), -1); });
}

TEST_F(GcAuthCmdTest, TheKeepAliveGoesOutEvery120Seconds) {
    ServeAuth({"session 1 2"});
    ASSERT_TRUE(Passes([this] { return server_->Count(AUTH_CLI_KEEP_ALIVE) == 1; }));
    Advance(119000);
    // The passes give a message sent too early, at 119 s, the chance to reach the server before
    // the count is checked.
    for (int i = 0; i < 10; ++i)
        Pass();
    EXPECT_EQ(server_->Count(AUTH_CLI_KEEP_ALIVE), 1u);
    Advance(1000);
    ASSERT_TRUE(Passes([this] { return server_->Count(AUTH_CLI_KEEP_ALIVE) == 2; }));
    // The interval runs from the last keep-alive: another full 120 s brings exactly the third.
    Advance(120000);
    ASSERT_TRUE(Passes([this] { return server_->Count(AUTH_CLI_KEEP_ALIVE) == 3; }));
    for (const auto& line : Sent()) {
        if (line[0] == AUTH_CLI_KEEP_ALIVE) {
            EXPECT_EQ(line[2] & 1, 1u);  // the tick count, odd
        }
    }
}

}  // namespace

}  // namespace GcAuthCmdTest_cpp
