// The file-server connection layer against the loopback test server (tools/FileServer),
// with a fake file client above it, a fake tick clock and the timer driven by hand.
#include "Net/FileCli/FcSrv.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Base/Compress/CmpApi.h"
#include "Base/Os/Exe/ExeAddr.h"
#include "Base/Os/Exe/ExeIo.h"
#include "Base/Os/Exe/ExeTime.h"
#include "Base/Os/Exe/ExeTimer.h"
#include "Base/Os/Exe/Nt/Nt.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Product.h"
#include "Base/Services/Profile.h"
#include "Base/Services/Settings.h"
#include "Support/Fatal.h"
#include "Net/FileCli/FcTestServer.h"
#include "Support/TempFolder.h"

namespace FcSrvTest_cpp {

namespace {

// ---- The fake file client -----------------------------------------------------------------

struct Received {
    // outputBytes is the size after decompression, while data holds a copy of the compressedBytes
    // bytes as they arrived.
    uint32_t fileId, crc, outputBytes, compressedBytes;
    std::vector<uint8_t> data;
};

// The callbacks fill this while the test polls it, so every access takes the mutex.
struct FakeClient {
    std::mutex mutex;
    std::vector<std::array<uint32_t, 3>> changes;
    std::vector<Received> files;
    std::vector<uint32_t> cancels;
    std::set<uint32_t> wanted;  // files the client asked for
};
FakeClient g_client;

void OnServerChange(uint32_t program, uint32_t depend, uint32_t value) {
    std::lock_guard<std::mutex> lock(g_client.mutex);
    g_client.changes.push_back({program, depend, value});
}

// Takes ownership of data: the bytes are copied and the array is freed here. The result says
// whether the file was asked for, and false makes the connection drop the server. Ids stay in
// wanted after delivery, so the same file can be requested again.
bool OnFileReceived(uint32_t fileId, uint32_t crc, uint32_t outputBytes, uint32_t compressedBytes, uint8_t* data) {
    std::lock_guard<std::mutex> lock(g_client.mutex);
    g_client.files.push_back({fileId, crc, outputBytes, compressedBytes, {data, data + compressedBytes}});
    delete[] data;
    return g_client.wanted.count(fileId) != 0;
}

void OnServerCancel(uint32_t fileId) {
    std::lock_guard<std::mutex> lock(g_client.mutex);
    g_client.cancels.push_back(fileId);
}

const FcSrvClient kClient = {OnServerChange, OnFileReceived, OnServerCancel, nullptr};

size_t Changes() {
    std::lock_guard<std::mutex> lock(g_client.mutex);
    return g_client.changes.size();
}
// Without any change it gives all ones, because {0, 0, 0} is a real report: the loss of the
// current server.
std::array<uint32_t, 3> LastChange() {
    std::lock_guard<std::mutex> lock(g_client.mutex);
    return g_client.changes.empty() ? std::array<uint32_t, 3>{~0u, ~0u, ~0u} : g_client.changes.back();
}
size_t Files() {
    std::lock_guard<std::mutex> lock(g_client.mutex);
    return g_client.files.size();
}

// Returns a snapshot, so a waiting test must call it again to see progress. The count is capped at
// the array size before copying.
std::vector<FcSrvServerInfo> Servers() {
    FcSrvServerInfo info[32];
    const uint32_t n = FcSrvGetServersForTest(info, 32);
    return std::vector<FcSrvServerInfo>(info, info + std::min(n, 32u));
}

// The result points into the given vector and is valid only as long as that vector. Passing a
// temporary works only within the same full expression.
const FcSrvServerInfo* ServerOnPort(const std::vector<FcSrvServerInfo>& servers, uint32_t port) {
    for (const FcSrvServerInfo& s : servers)
        if (s.port == port)
            return &s;
    return nullptr;
}

// Each test starts with an empty fake client. Servers, names and a saved profile have to be in
// place before Start, which reads them.
class FcSrvTest : public FcServerTest {
protected:
    void SetUp() override {
        FcServerTest::SetUp();
        std::lock_guard<std::mutex> lock(g_client.mutex);
        g_client.changes.clear();
        g_client.files.clear();
        g_client.cancels.clear();
        g_client.wanted.clear();
    }
    void Start() {
        FcSrvStart(0, &kClient);
        started_ = true;
    }
    // Does nothing unless Start ran since the last Stop, so a test may stop and start several
    // times and the closing Stop does no harm.
    void Stop() override {
        if (started_)
            FcSrvShutdown();
        started_ = false;
    }
    void Content(uint32_t fileId, const std::string& data) { Put(fileId, data); }
    // The ids are marked as wanted before sending, since a fast answer could otherwise reach
    // OnFileReceived first and be refused. The inner block releases the mutex before the send, so
    // that a callback can take it.
    static void Request(std::vector<FcRequestEntry> entries) {
        {
            std::lock_guard<std::mutex> lock(g_client.mutex);
            for (const FcRequestEntry& e : entries)
                g_client.wanted.insert(e.fileId);
        }
        ASSERT_TRUE(FcSrvSendRequests(static_cast<uint32_t>(entries.size()), entries.data()));
    }
    static void Tick() { FcSrvTimerProc(nullptr); }
    // The profile of archive file id 1, as saved.
    static uint32_t SavedPort(const char16_t* section, const char16_t* key) {
        // Opens a fresh profile on each call, so that it sees what is on disk now. A file that
        // does not exist yet reads as 0, which lets a test poll until the save is done.
        char16_t path[FILE_ID_PATH_CHARS];
        FileMakeIdPath(1, path);
        if (!FileIdExists(nullptr, 1, 0))
            return 0;
        HProfile profile = ProfileCreate();
        ProfileAddFile(profile, path);
        const uint32_t value = ProfileGetUnsigned(profile, section, key, 0, 0);
        HandleClose(profile);
        return value;
    }
    // Has to run before Start if the connection layer is to pick up the values.
    static void SaveProfile(const std::string& text) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileMakeIdPath(1, path);
        uint32_t error = 0;
        HFile file = FileOpen(path, FILE_OPEN_WRITE, &error);
        ASSERT_TRUE(file);
        FileWrite(file, text.data(), static_cast<uint32_t>(text.size()));
        HandleClose(file);
    }

    bool started_ = false;
};

// No names are set, so there is nothing to look up and the state is already final when Start
// returns; no waiting is needed.
TEST_F(FcSrvTest, WithoutNamesTheFailureIsReportedAtOnce) {
    Start();
    EXPECT_EQ(FcSrvGetState(), FC_SRV_STATE_FAILED);
}

TEST_F(FcSrvTest, GreetingMakesItCurrentAndThePortIsSavedAfterSeventeenTicks) {
    const CServer& server = Serve({"--program", "77", "--depend", "88", "--value", "99"});
    Names({At(server)});
    SaveProfile("[Other]\nKey=5\n");
    Start();
    ASSERT_TRUE(WaitFor([] { return Changes() == 1; }));
    EXPECT_EQ(LastChange(), (std::array<uint32_t, 3>{77, 88, 99}));
    EXPECT_EQ(FcSrvGetState(), FC_SRV_STATE_CURRENT);
    EXPECT_EQ(FcSrvGetClientPort(), server.Port());
    // The fake clock stands still here: the number of ticks alone brings on the save. Sixteen
    // ticks stand for 16 x 300 ms = 4.8 s, which is still too early.
    for (int i = 0; i < 16; ++i)
        Tick();
    EXPECT_EQ(SavedPort(u"File", u"ClientPort"), 0u);
    Tick();  // 17 x 300 ms: about 5.1 s after the switch
    EXPECT_TRUE(WaitFor([&] { return SavedPort(u"File", u"ClientPort") == server.Port(); }));
    EXPECT_EQ(SavedPort(u"Other", u"Key"), 5u);  // the rest of the profile stays
}

TEST_F(FcSrvTest, SeventeenFilesGoOutAsOnePacketOfSixteenAndOneOfOne) {
    const CServer& server = Serve({});
    Names({At(server)});
    Start();
    ASSERT_TRUE(WaitFor([] { return FcSrvGetState() == FC_SRV_STATE_CURRENT; }));
    std::vector<FcRequestEntry> entries;
    for (uint32_t i = 0; i < 17; ++i)
        entries.push_back({900 + i, 0});
    Request(entries);
    // Log entries begin with the packet type and its length; type 3 is the file request.
    ASSERT_TRUE(WaitFor([&] { return server.Count(3) == 2; }));
    std::vector<uint32_t> lengths;
    for (const auto& l : server.Log())
        if (l[0] == 3)
            lengths.push_back(l[1]);
    // Each entry takes 8 bytes behind the 4-byte header: 4 + 16 x 8 = 132 for the full packet and
    // 4 + 8 = 12 for the one left over.
    EXPECT_EQ(lengths, (std::vector<uint32_t>{132, 12}));
}

// Gives the same bytes for the same seed. Every seventh byte comes from the generator and the
// others repeat with a period of 13, so the text compresses well but not to nothing.
std::string Pattern(size_t bytes, uint32_t seed) {
    std::string s;
    uint32_t x = seed;
    for (size_t i = 0; i < bytes; ++i) {
        x = x * 1103515245 + 12345;
        s.push_back(static_cast<char>(i % 7 == 0 ? (x >> 16) : 'a' + i % 13));
    }
    return s;
}

TEST_F(FcSrvTest, FilesArriveWholeAsFullCopiesOrDeltas) {
    const std::string old = Pattern(6000, 1);
    std::string next = old;
    // The new text has 21 characters for the 20 it replaces, so the content grows to 6001 bytes
    // and everything behind the change shifts by one.
    next.replace(100, 20, "a change in the text!");
    const std::string big = Pattern(120000, 7);  // more than a window
    Content(4999, old);
    Content(5000, next);
    Content(6000, big);
    const CServer& server = Serve({});
    Names({At(server)});
    Start();
    ASSERT_TRUE(WaitFor([] { return FcSrvGetState() == FC_SRV_STATE_CURRENT; }));
    FcSrvSetBusy(true);
    uint32_t received, compressed;
    uint64_t totalBefore, total;
    FcSrvGetProgress(&received, &compressed, &totalBefore);
    // The second number is the file id of an older copy to build on; 0 asks for the whole file.
    // The answers are expected in the order of the request.
    Request({{5000, 0}, {5000, 4999}, {6000, 0}});
    ASSERT_TRUE(WaitFor([] { return Files() == 3; }));
    struct Expect {
        const std::string* content;
        const std::string* dictionary;
        uint32_t fileId;
    };
    const Expect expects[] = {{&next, nullptr, 5000}, {&next, &old, 5000}, {&big, nullptr, 6000}};
    // Held to the end of the test, because the references below point into the shared vector.
    std::lock_guard<std::mutex> lock(g_client.mutex);
    for (size_t i = 0; i < 3; ++i) {
        const Received& r = g_client.files[i];
        const Expect& e = expects[i];
        EXPECT_EQ(r.fileId, e.fileId);
        ASSERT_EQ(r.outputBytes, e.content->size());
        uint8_t idBytes[4];
        FcPut32(idBytes, e.fileId);
        // The checksum runs over the content and then over the four bytes of the file id, so equal
        // content under another id has another checksum.
        EXPECT_EQ(r.crc, CrcCompute(CrcCompute(0, e.content->data(), e.content->size()), idBytes, 4));
        std::string out(r.outputBytes, '\0');
        // A delta unpacks only with the old content as dictionary, the same bytes the server
        // packed it against; full copies use none.
        EXPECT_TRUE(CmpDecompress(out.data(), r.outputBytes, r.data.data(), r.compressedBytes,
                                  e.dictionary ? e.dictionary->data() : nullptr,
                                  e.dictionary ? static_cast<uint32_t>(e.dictionary->size()) : 0));
        EXPECT_EQ(out, *e.content) << i;
    }
    // Both entries lead to the same content, so the smaller size shows that the second one really
    // came as a delta.
    EXPECT_LT(g_client.files[1].compressedBytes, g_client.files[0].compressedBytes);
    FcSrvGetProgress(&received, &compressed, &total);
    // With no file under way the received count is back at 0, while the running total has grown by
    // the compressed size of all three files.
    EXPECT_EQ(received, 0u);
    EXPECT_EQ(total - totalBefore, g_client.files[0].compressedBytes + g_client.files[1].compressedBytes +
                         uint64_t{g_client.files[2].compressedBytes});
}

TEST_F(FcSrvTest, FourFastBatchesDoubleTheWindowOnce) {
    Content(10, "ten");
    const CServer& server = Serve({});
    Names({At(server)});
    Start();
    ASSERT_TRUE(WaitFor([] { return FcSrvGetState() == FC_SRV_STATE_CURRENT; }));
    // The window packet (type 16) is due after the fourth batch. Batches five to eight are just as
    // fast and must not bring another.
    for (size_t batch = 1; batch <= 8; ++batch) {
        Request({{10, 0}});
        ASSERT_TRUE(WaitFor([&] { return Files() == batch; }));
        // Each batch is acknowledged by the server's next id, well within 10 s.
        if (batch == 4) {
            ASSERT_TRUE(WaitFor([&] { return server.Count(16) == 1; }));
        }
    }
    // The answer to the cancel shows that the server has got past the packets sent before it, so a
    // second window packet would be in its log by now.
    FcSrvSendCancel();
    ASSERT_TRUE(WaitFor([] {
        std::lock_guard<std::mutex> lock(g_client.mutex);
        return g_client.cancels.size() == 1;
    }));
    std::vector<std::array<uint32_t, 4>> windows;
    for (const auto& l : server.Log())
        if (l[0] == 16)
            windows.push_back(l);
    // One packet of 12 bytes, the 4-byte header and two words, the last of them being the new
    // window of 32768 bytes.
    EXPECT_EQ(windows, (std::vector<std::array<uint32_t, 4>>{{16, 12, 4, 32768}}));
}

TEST_F(FcSrvTest, EachProtocolViolationDropsTheServerAndAnotherTakesOver) {
    struct Case {
        const char* mode;
        bool inGreeting;
    };
    // The first three modes break the rules before the server can become current, so the client
    // hears nothing. The others greet properly and misbehave only when a file is requested.
    const Case cases[] = {
        {"bad-id", true},           {"oversize", true},      {"short-greeting", true},
        {"data-without-header", false}, {"second-header", false}, {"unrequested-file", false},
    };
    Content(20, Pattern(3000, 3));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        {
            std::lock_guard<std::mutex> lock(g_client.mutex);
            g_client.changes.clear();
        }
        const CServer& bad = Serve({"--mode", c.mode, "--program", "1"});
        const CServer& good = Serve({"--program", "2"});
        // Only the bad server is named at first, so the good one cannot become current before the
        // violation. Their program ids, 1 and 2, tell them apart later.
        Names({At(bad)});
        Start();
        if (c.inGreeting) {
            // The server stays in the list after the drop; both flags being false shows that its
            // connection has ended and no new attempt runs.
            ASSERT_TRUE(WaitFor([&] {
                auto servers = Servers();
                const FcSrvServerInfo* s = ServerOnPort(servers, bad.Port());
                return s && !s->connected && !s->connecting;
            }));
            EXPECT_EQ(Changes(), 0u);
        } else {
            ASSERT_TRUE(WaitFor([] { return Changes() == 1; }));
            Request({{20, 0}});
            // The first change was the greeting; the second reports the loss of the current
            // server, with all values 0.
            ASSERT_TRUE(WaitFor([] { return Changes() == 2; }));
            EXPECT_EQ(LastChange(), (std::array<uint32_t, 3>{0, 0, 0}));
            uint32_t received, compressed;
            uint64_t total;
            FcSrvGetProgress(&received, &compressed, &total);
            // What had arrived of the unfinished file no longer counts as progress.
            EXPECT_EQ(compressed, 0u);
        }
        // The dropped server is tried again on its own port (held back here, so that the
        // next lookup pass's server, which becomes current, is not raced).
        NtSocketHoldConnectsToPortForTest(bad.Port(), true);
        Names({At(bad), At(good)});
        g_now += 30000;
        Tick();
        ASSERT_TRUE(WaitFor([] { return LastChange()[0] == 2; }));
        const std::vector<FcSrvServerInfo> known = Servers();
        const FcSrvServerInfo* again = ServerOnPort(known, bad.Port());
        ASSERT_TRUE(again);
        EXPECT_EQ(again->failures, 1u);
        // Stops before the hold is lifted, so that the held connect cannot complete against a
        // running client and disturb the next case.
        Stop();
        NtSocketHoldConnectsToPortForTest(bad.Port(), false);
    }
}

TEST_F(FcSrvTest, SlowServerWaitsForTheOtherGroupsToSettle) {
    // Name 1 is group 1; names 0 and 2 (groups 0 and 2) reach servers that never greet.
    const CServer& silent0 = Serve({"--mode", "silence"});
    const CServer& slow = Serve({"--greeting-hold", "--program", "3"});
    const CServer& silent2 = Serve({"--mode", "silence"});
    Names({At(silent0), At(slow), At(silent2)});
    const uint32_t start = g_now;
    Start();
    // The clock must not move until all three are connected, since the latency and the age of an
    // attempt are measured from its start.
    ASSERT_TRUE(WaitFor([] {
        auto servers = Servers();
        return servers.size() == 3 && std::all_of(servers.begin(), servers.end(),
                                                  [](const FcSrvServerInfo& s) { return s.connected; });
    }));
    // The clock is set before the greeting is released, because the greeting may arrive at once
    // and its latency is taken from this value.
    g_now = start + 250;
    slow.ReleaseGreetings();
    ASSERT_TRUE(WaitFor([&] {
        auto servers = Servers();
        const FcSrvServerInfo* s = ServerOnPort(servers, slow.Port());
        // This flag is set once the greeting has been handled, so the latency can be read from
        // here on.
        return s && (s->flags & 1);
    }));
    EXPECT_EQ(ServerOnPort(Servers(), slow.Port())->latency, 250u);
    EXPECT_EQ(ServerOnPort(Servers(), slow.Port())->group, 1u);
    EXPECT_EQ(FcSrvGetState(), FC_SRV_STATE_KNOWN);
    // An attempt exactly 3000 ms old still counts as open, so the server that greeted stays merely
    // known for one more tick.
    g_now = start + 3000;
    Tick();
    EXPECT_EQ(FcSrvGetState(), FC_SRV_STATE_KNOWN);
    g_now = start + 3001;  // both silent servers' attempts are now 3 s old: settled
    Tick();
    EXPECT_EQ(FcSrvGetState(), FC_SRV_STATE_CURRENT);
    EXPECT_EQ(LastChange()[0], 3u);
}

// Names "s<i>.test" resolve to loopback, one at a time on the lookup thread. The k-th
// lookup to resolve moves the clock to kAttemptAt[k] before its connect starts and, after
// the first, holds that connect back, so that connects start at known times and complete
// when the test says.
constexpr uint32_t kAttemptAt[3] = {0, 50, 70};
// Guards the resolve order and the ports, which the test fills and reads while the lookup thread
// runs the resolver.
std::mutex g_resolveMutex;
std::vector<uint32_t> g_resolveOrder;  // name indices in the order they resolved
std::vector<uint32_t> g_resolvePorts;  // the port of each name
uint32_t g_resolveStart = 0;

// Returns 0 on success and 1 for a name it does not know. A fourth lookup is refused too, since
// kAttemptAt has only three entries.
int StaggeredResolve(const char* name, uint32_t* addresses, uint32_t max, uint32_t* count) {
    unsigned index = 0;
    if (max < 1 || sscanf(name, "s%u.test", &index) != 1)
        return 1;
    std::lock_guard<std::mutex> lock(g_resolveMutex);
    const size_t k = g_resolveOrder.size();
    if (index >= g_resolvePorts.size() || k >= 3)
        return 1;
    g_resolveOrder.push_back(index);
    g_now = g_resolveStart + kAttemptAt[k];
    // The hold is in place before the address is returned, so the connect that follows cannot slip
    // through. The first lookup is left free to connect.
    if (k)
        NtSocketHoldConnectsToPortForTest(g_resolvePorts[index], true);
    addresses[0] = htonl(INADDR_LOOPBACK);
    *count = 1;
    return 0;
}

TEST_F(FcSrvTest, OnlyAServerFiftyMillisecondsFasterReplacesTheCurrentOne) {
    // Whichever name resolves first answers after 160 ms and becomes current; the second
    // answers after 120 ms and does not replace it; the third after 100 ms and does.
    const CServer* servers[3];
    std::vector<std::string> names;
    {
        std::lock_guard<std::mutex> lock(g_resolveMutex);
        g_resolveOrder.clear();
        g_resolvePorts.clear();
        for (uint32_t i = 0; i < 3; ++i) {
            servers[i] = &Serve({"--greeting-hold", "--program", std::to_string(100 + i)});
            g_resolvePorts.push_back(servers[i]->Port());
            names.push_back("s" + std::to_string(i) + ".test:" + std::to_string(servers[i]->Port()));
        }
        g_resolveStart = g_now;
    }
    // Set before Start, since the lookups begin there.
    ExeAddrSetResolverForTest(StaggeredResolve);
    Names(names);
    const uint32_t start = g_now;
    Start();
    // Waits until all three attempts have begun: the first is connected and the other two hang in
    // their held connects. From here on only the test moves the clock.
    ASSERT_TRUE(WaitFor([] {
        auto known = Servers();
        return known.size() == 3 && std::count_if(known.begin(), known.end(), [](const FcSrvServerInfo& s) {
                                        return s.connecting;
                                    }) == 2;
    }));
    std::vector<uint32_t> order;
    {
        std::lock_guard<std::mutex> lock(g_resolveMutex);
        order = g_resolveOrder;
    }
    ASSERT_EQ(order.size(), 3u);
    struct Step {
        uint32_t latency;
        uint32_t currentProgram;  // the current server's program id afterwards
    };
    // 120 ms is only 40 ms better than 160 and changes nothing; 100 ms is 60 ms better and wins.
    // Programs are picked through order, as the names may resolve in any sequence.
    const Step steps[3] = {{160, 100 + order[0]}, {120, 100 + order[0]}, {100, 100 + order[2]}};
    for (uint32_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const CServer& server = *servers[order[k]];
        // Latency counts from the server's own attempt, so the clock reads 160, then 50 + 120 =
        // 170, then 70 + 100 = 170 after the start, and never runs backwards.
        g_now = start + kAttemptAt[k] + steps[k].latency;
        server.ReleaseGreetings();
        if (k)
            NtSocketHoldConnectsToPortForTest(server.Port(), false);
        ASSERT_TRUE(WaitFor([&] {
            auto known = Servers();
            const FcSrvServerInfo* s = ServerOnPort(known, server.Port());
            return s && (s->flags & 1);
        }));
        EXPECT_EQ(ServerOnPort(Servers(), server.Port())->latency, steps[k].latency);
        // For the second server this value was already there beforehand; that no switch took place
        // is settled by the count of changes below.
        ASSERT_TRUE(WaitFor([&] { return LastChange()[0] == steps[k].currentProgram; }));
    }
    // The replaced server was reported lost before the new one came.
    std::lock_guard<std::mutex> lock(g_client.mutex);
    // Three reports in all: the first server, its loss and the third server. A switch to the
    // second would have added more.
    EXPECT_EQ(g_client.changes.size(), 3u);
    EXPECT_EQ(g_client.changes[1], (std::array<uint32_t, 3>{0, 0, 0}));
}

TEST_F(FcSrvTest, SavedPortIsTriedFirstAndSwitchesAfterAFailure) {
    SaveProfile("[File]\nClientPort=80\n");
    Names({"127.0.0.1"});  // no port: the saved one
    Start();
    EXPECT_EQ(FcSrvGetClientPort(), 80u);
    // Waits for the attempt on the saved port to end, since the port changes only with the next
    // attempt.
    ASSERT_TRUE(WaitFor([] {
        auto servers = Servers();
        return servers.size() == 1 && !servers[0].connecting && (servers[0].flags & 4);
    }));
    EXPECT_EQ(Servers()[0].port, 80u);
    g_now += 10000;
    Tick();
    // Read without waiting, because the tick itself starts the new attempt and puts the other port
    // in the list.
    EXPECT_EQ(Servers()[0].port, 6112u);  // the second attempt
}

TEST_F(FcSrvTest, KeepAliveAndIdleTimeOuts) {
    const CServer& server = Serve({});
    Names({At(server)});
    Start();
    ASSERT_TRUE(WaitFor([] { return Changes() == 1; }));
    const uint32_t start = g_now;
    // One millisecond short of five minutes without traffic; the keep-alive packet (type 8) is due
    // at 300000.
    g_now = start + 299999;
    Tick();
    g_now = start + 300000;
    Tick();
    ASSERT_TRUE(WaitFor([&] { return server.Count(8) == 1; }));
    g_now = start + 359999;
    Tick();
    EXPECT_EQ(FcSrvGetState(), FC_SRV_STATE_CURRENT);
    // Busy: 30 s without data end the connection.
    FcSrvSetBusy(true);
    // The 30 s run from the moment the client turned busy, at start + 359999. Counted from the
    // last data, which is nearly six minutes old, the connection would end at this tick.
    g_now = start + 359999 + 29999;
    Tick();
    EXPECT_EQ(FcSrvGetState(), FC_SRV_STATE_CURRENT);
    g_now = start + 359999 + 30000;
    Tick();
    EXPECT_EQ(LastChange(), (std::array<uint32_t, 3>{0, 0, 0}));
    // The single keep-alive from the five-minute mark is still the only one.
    EXPECT_EQ(server.Count(8), 1u);
}

TEST_F(FcSrvTest, IdleTimeOutWithoutRequests) {
    const CServer& server = Serve({});
    Names({At(server)});
    Start();
    ASSERT_TRUE(WaitFor([] { return Changes() == 1; }));
    const uint32_t start = g_now;
    // Without requests the limit is six minutes: the tick at 359999 ms keeps the server and the
    // one at 360000 ms reports its loss.
    g_now = start + 359999;
    Tick();
    EXPECT_EQ(Changes(), 1u);
    g_now = start + 360000;
    Tick();
    EXPECT_EQ(LastChange(), (std::array<uint32_t, 3>{0, 0, 0}));
}

}  // namespace

namespace {

// The length field may lie, but the buffer always has room for the header, so a claimed length of
// 3 still gives 4 bytes. Words that do not fit are left out and the rest stays 0.
std::vector<uint8_t> Pkt(uint8_t id, uint8_t type, uint32_t length, std::vector<uint32_t> words = {}) {
    std::vector<uint8_t> p(std::max<uint32_t>(length, FC_PACKET_HEADER_BYTES), 0);
    FcPutHeader(p.data(), id, type, length);
    for (size_t i = 0; i < words.size() && 4 + 4 * i + 4 <= p.size(); ++i)
        FcPut32(p.data() + 4 + 4 * i, words[i]);
    return p;
}

// Joins packets into one buffer, so that the receiver has to find their borders itself.
std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(FcSrvReceiveTest, ProtocolViolationsDropTheConnection) {
    std::vector<uint8_t> ids;
    // Fifteen packets, each one id ahead of the last; 0x100 is cut to 0x00 by the cast and so
    // tests the wrap.
    for (uint32_t id = 0xF2; id <= 0x100; ++id) {
        auto p = Pkt(static_cast<uint8_t>(id), FC_MSG_SERVER_1, 8);
        ids.insert(ids.end(), p.begin(), p.end());
    }
    // The whole packet is filled with 0x33 and the header then overwrites the first four bytes;
    // the argument counts only the data behind it.
    auto data = [](uint32_t bytes) {
        std::vector<uint8_t> p(4 + bytes, 0x33);
        FcPutHeader(p.data(), FC_FIRST_ID, FC_MSG_FILE_DATA, 4 + bytes);
        return p;
    };
    // Announces file 7 with 100 bytes unpacked and 10 compressed. Data packets of 4 and 6 bytes
    // complete it, while a single one of 11 runs past its end.
    const auto header = Pkt(FC_FIRST_ID, FC_MSG_FILE_HEADER, 20, {7, 100, 10, 0});
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool alive;
    };
    // A packet may keep the current id or go one ahead, so 0xF1 and 0xF2 pass at the start and
    // 0xF3 does not. The longest packet is 32768 bytes plus the 4-byte header, 32772 in all.
    const Case cases[] = {
        {"type 1", Pkt(0xF1, FC_MSG_SERVER_1, 8), true},
        {"id two ahead", Pkt(0xF3, FC_MSG_SERVER_1, 8), false},
        {"ids up to 0xFF then 0x00", ids, true},
        {"long packet assembled", Pkt(0xF1, FC_MSG_SERVER_9, 1461), true},
        {"longest packet", Pkt(0xF1, FC_MSG_SERVER_9, 32772), true},
        {"too long", Pkt(0xF1, FC_MSG_SERVER_9, 32773), false},
        {"too short", Pkt(0xF1, FC_MSG_SERVER_9, 3), false},
        {"type 1 short", Pkt(0xF1, FC_MSG_SERVER_1, 7), false},
        {"greeting", Pkt(0xF1, FC_MSG_GREETING, 32), true},
        {"greeting of 31 bytes", Pkt(0xF1, FC_MSG_GREETING, 31), false},
        {"no handler", Pkt(0xF1, 4, 8), false},
        {"type above 15", Pkt(0xF1, 16, 8), false},
        {"header of 0 compressed bytes", Pkt(0xF1, FC_MSG_FILE_HEADER, 20, {7, 100, 0, 0}), false},
        {"header of too many bytes", Pkt(0xF1, FC_MSG_FILE_HEADER, 20, {7, 0x3F00001, 10, 0}), false},
        {"header packing more than the file holds", Pkt(0xF1, FC_MSG_FILE_HEADER, 20, {7, 10, 11, 0}), false},
        {"whole file", Cat({header, data(4), data(6)}), true},
        {"data beyond the file", Cat({header, data(11)}), false},
        {"data without header", data(4), false},
        {"second header", Cat({header, header}), false},
        {"unwanted file", Cat({Pkt(0xF1, FC_MSG_FILE_HEADER, 20, {8, 100, 10, 0}), data(10)}), false},
        {"cancel answer", Pkt(0xF1, FC_MSG_CANCEL, 8, {7}), true},
    };
    for (const Case& c : cases) {
        {
            // Released before the bytes are fed in, since the callbacks run during that call and
            // lock the same mutex.
            std::lock_guard<std::mutex> lock(g_client.mutex);
            g_client.files.clear();
            // Only file 7 is wanted. File 8 arrives complete and well formed, and the connection
            // ends just because the client refuses it.
            g_client.wanted = {7};
        }
        EXPECT_EQ(FcSrvReceiveForTest(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), &kClient), c.alive)
            << c.what;
    }
    std::lock_guard<std::mutex> lock(g_client.mutex);
    // The cancel answer is the last case, so its file id is the latest entry; earlier tests may
    // have left others before it.
    EXPECT_EQ(g_client.cancels.back(), 7u);
}

}  // namespace

}  // namespace FcSrvTest_cpp
