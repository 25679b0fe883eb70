// Address text and records, and host-name lookups on the "ExeLookup" thread.
#include "Base/Os/Exe/ExeAddr.h"

#include <arpa/inet.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "Base/Os/Exe/ExeIo.h"
#include "Support/Fatal.h"
#include "Support/TempFolder.h"

namespace ExeAddrTest_cpp {

namespace {

TEST(ExeAddrTest, AddressText) {
    struct Case {
        const char16_t* text;
        uint32_t defaultPort;
        bool ok;
        const char* address;
        uint32_t port;
    };
    const Case cases[] = {
        {u"127.0.0.1", 21, true, "127.0.0.1", 21},
        {u"127.0.0.1:80", 21, true, "127.0.0.1", 80},
        {u"  \t127.0.0.1", 21, true, "127.0.0.1", 21},
        {u"0x7f.1", 21, true, "127.1.0.0", 21},
        {u"10.5", 21, true, "10.5.0.0", 21},
        {u"010.0x10.1.1:0x50", 21, true, "8.16.1.1", 80},
        {u"10.0.0.1 trailing", 21, true, "10.0.0.1", 21},
        {u"256.1.1.1", 21, false, nullptr, 0},
        {u"1.2.3.4.5", 21, false, nullptr, 0},
        {u"0.0.0.0", 21, false, nullptr, 0},
        {u"1.2.3.4:0", 21, false, nullptr, 0},
        {u"1.2.3.4:65536", 21, false, nullptr, 0},
        {u"1.2.3.4", 0, false, nullptr, 0},
        {u"1,2,3,4", 21, false, nullptr, 0},
        {u"1..2", 21, false, nullptr, 0},
        {u"", 21, false, nullptr, 0},
        {u"host.name", 21, false, nullptr, 0},
        {u"99999999999.1", 21, false, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(U8(c.text));
        NetAddress addr;
        // Filling the record with 0xCC first proves that the zeros checked below were written by
        // the call: family and address after a failure, the padding after a success.
        memset(&addr, 0xCC, sizeof(addr));
        ASSERT_EQ(ExeAddrFromString(&addr, c.text, c.defaultPort), c.ok);
        if (!c.ok) {
            EXPECT_EQ(addr.family, 0);
            EXPECT_EQ(addr.address, 0u);
            continue;
        }
        EXPECT_EQ(addr.family, NET_ADDRESS_FAMILY_IPV4);
        EXPECT_EQ(addr.address, inet_addr(c.address));
        EXPECT_EQ(ExeAddrGetPort(&addr), c.port);
        for (uint8_t b : addr.zero)
            EXPECT_EQ(b, 0);
        char16_t text[32];
        ExeAddrToString(&addr, text, 32, EXE_ADDR_FORMAT_WITH_PORT);
        EXPECT_EQ(U8(text), std::string(c.address) + ":" + std::to_string(c.port));
        ExeAddrToString(&addr, text, 32, EXE_ADDR_FORMAT_ADDRESS);
        EXPECT_EQ(U8(text), c.address);
    }
    // Format 2 lies just past the last valid format; the check has to stop it even with a null
    // buffer of length 0.
    NetAddress addr{};
    EXPECT_FATAL(ExeAddrToString(&addr, nullptr, 0, 2), "format < arrsize(s_fmts)");
}

TEST(ExeAddrTest, CompareOrdersByStoredAddressThenPort) {
    NetAddress a, b;
    ASSERT_TRUE(ExeAddrFromString(&a, u"1.0.0.2:80", 0));
    ASSERT_TRUE(ExeAddrFromString(&b, u"2.0.0.1:80", 0));
    // Stored in network order: a's word is 0x02000001, b's 0x01000002.
    EXPECT_EQ(ExeAddrCompare(&a, &b), 1);
    EXPECT_EQ(ExeAddrCompare(&b, &a), -1);
    EXPECT_FALSE(ExeAddrSameHost(&a, &b));
    ExeAddrSetPort(6112, &b);
    // With the host made equal, only the port is left to decide the comparison. The result is then
    // the difference of the port fields as stored, not just 1 or -1.
    b.address = a.address;
    EXPECT_TRUE(ExeAddrSameHost(&a, &b));
    EXPECT_EQ(ExeAddrCompare(&a, &b), static_cast<int>(a.port) - static_cast<int>(b.port));
    EXPECT_EQ(ExeAddrCompare(&a, &a), 0);
}

// ---- Lookups -----------------------------------------------------------------------------

struct Call {
    void* param;
    std::string name;
    std::vector<NetAddress> addresses;
};
// Guards g_calls and g_resolverOpen. g_cond serves both conditions, the arrival of a call and the
// opening of the resolver, so it is signalled with notify_all and each waiter tests its own
// predicate.
std::mutex g_mutex;
std::condition_variable g_cond;
std::vector<Call> g_calls;
bool g_resolverOpen = true;

// Lookup procedure that copies its arguments under the lock and wakes WaitCalls. A count of 0,
// from an unknown name or a cancelled lookup, leaves an empty list.
void RecordLookup(void* param, const char16_t* name, uint32_t count, const NetAddress* addresses) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_calls.push_back({param, U8(name), std::vector<NetAddress>(addresses, addresses + count)});
    g_cond.notify_all();
}

// Records the same way, but has an address of its own, so a cancel aimed at RecordLookup must
// leave its lookups alone.
void OtherLookup(void* param, const char16_t* name, uint32_t count, const NetAddress* addresses) {
    RecordLookup(param, name, count, addresses);
}

// Gives up with false after ten seconds. The tests then read g_calls without the lock, which holds
// only while no further lookup can report: wait for as many calls as were started.
bool WaitCalls(size_t count) {
    std::unique_lock<std::mutex> lock(g_mutex);
    return g_cond.wait_for(lock, std::chrono::seconds(10), [&] { return g_calls.size() >= count; });
}

// Knows one name with two addresses; holds every resolve until the test opens it.
int ScriptedResolve(const char* name, uint32_t* addresses, uint32_t max, uint32_t* count) {
    {
        std::unique_lock<std::mutex> lock(g_mutex);
        g_cond.wait(lock, [] { return g_resolverOpen; });
    }
    *count = 0;
    if (std::string(name) != "file1.example")
        return -2;
    addresses[0] = inet_addr("10.0.0.1");
    addresses[1] = inet_addr("10.0.0.2");
    *count = max >= 2 ? 2 : max;
    return 0;
}

class ExeAddrLookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_calls.clear();
        g_resolverOpen = true;
    }
    void TearDown() override {
        // The order matters: a lookup held in ScriptedResolve would keep its thread from ending,
        // so the gate opens before IoDestroy. The scripted resolver is replaced only once that
        // thread is gone.
        OpenResolver();
        IoDestroy();
        ExeAddrSetResolverForTest(nullptr);
    }
    static void OpenResolver() {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_resolverOpen = true;
        g_cond.notify_all();
    }
};

TEST_F(ExeAddrLookupTest, PortAfterTheNameReplacesTheDefault) {
    ExeAddrSetResolverForTest(ScriptedResolve);
    int param = 0;
    ExeAddrLookup(nullptr, RecordLookup, u"file1.example:443", 21, &param);
    ExeAddrLookup(nullptr, RecordLookup, u"file1.example", 21, &param);
    ExeAddrLookup(nullptr, RecordLookup, u"unknown.example", 21, nullptr);
    ASSERT_TRUE(WaitCalls(3));
    // The procedure gets the name as it was passed in, port included, although the resolver was
    // asked for file1.example alone.
    EXPECT_EQ(g_calls[0].name, "file1.example:443");
    EXPECT_EQ(g_calls[0].param, &param);
    ASSERT_EQ(g_calls[0].addresses.size(), 2u);
    EXPECT_EQ(ExeAddrGetPort(&g_calls[0].addresses[0]), 443u);
    EXPECT_EQ(g_calls[0].addresses[1].address, inet_addr("10.0.0.2"));
    EXPECT_EQ(ExeAddrGetPort(&g_calls[1].addresses[0]), 21u);
    EXPECT_TRUE(g_calls[2].addresses.empty());
    IoDestroy();  // the lookup thread ends: each lookup has left the count behind it
    EXPECT_EQ(IoGetPerfCounter(IOPERF_LOOKUPS_PENDING), 0);
}

TEST_F(ExeAddrLookupTest, SystemResolverFindsLoopback) {
    ExeAddrLookup(nullptr, RecordLookup, u"localhost:8080", 21, nullptr);
    ASSERT_TRUE(WaitCalls(1));
    ASSERT_FALSE(g_calls[0].addresses.empty());
    EXPECT_EQ(g_calls[0].addresses[0].address, inet_addr("127.0.0.1"));
    EXPECT_EQ(ExeAddrGetPort(&g_calls[0].addresses[0]), 8080u);
}

TEST_F(ExeAddrLookupTest, CancelIdZeroEndsEveryLookupOfTheProcedureWithNoAddresses) {
    ExeAddrSetResolverForTest(ScriptedResolve);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // With the gate shut, the first lookup cannot finish, so all four are still pending when
        // the cancels arrive.
        g_resolverOpen = false;
    }
    int a = 1, b = 2, c = 3, d = 4;
    uint32_t ids[4];
    ExeAddrLookup(&ids[0], RecordLookup, u"file1.example", 21, &a);  // being resolved
    ExeAddrLookup(&ids[1], RecordLookup, u"file1.example", 21, &b);
    ExeAddrLookup(&ids[2], OtherLookup, u"file1.example", 21, &c);
    ExeAddrLookup(&ids[3], RecordLookup, u"file1.example", 21, &d);
    // Cancel ids go up in steps of two.
    EXPECT_EQ(ids[1], ids[0] + 2);
    ExeAddrLookupCancel(RecordLookup, ids[3]);  // one by its id
    ExeAddrLookupCancel(RecordLookup, 0);       // the rest of that procedure
    OpenResolver();
    // A cancelled lookup still calls its procedure, hence four calls: the one through OtherLookup
    // brings two addresses, the other three none.
    ASSERT_TRUE(WaitCalls(4));
    for (const Call& call : g_calls)
        EXPECT_EQ(call.addresses.size(), call.param == &c ? 2u : 0u) << *static_cast<int*>(call.param);
}

// In a fresh process: ends it with 0 when the first two lookups got ids 3 and 5.
void FirstTwoLookups() {
    uint32_t first = 0, second = 0;
    ExeAddrSetResolverForTest(ScriptedResolve);
    ExeAddrLookup(&first, RecordLookup, u"file1.example", 21, nullptr);
    ExeAddrLookup(&second, RecordLookup, u"file1.example", 21, nullptr);
    WaitCalls(2);
    // _Exit skips static destructors and exit handlers, which could otherwise run while the lookup
    // thread still exists.
    _Exit(first == 3 && second == 5 ? 0 : 1);
}

TEST_F(ExeAddrLookupTest, FirstLookupsOfAProcessGetCancelIdsThreeAndFive) {
    // The threadsafe style starts the test program anew for the child. A plain fork would inherit
    // an id counter already moved on by earlier tests, and the first id would not be 3.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(FirstTwoLookups(), ::testing::ExitedWithCode(0), "");
}

}  // namespace

}  // namespace ExeAddrTest_cpp
