// The file client and the archive store against the loopback test server, with a
// temporary archive, a fake tick clock and every timer pass run by the test.
#include "Net/FileCli/FcApi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Base/Compress/CmpApi.h"
#include "Base/Os/Exe/ExeIo.h"
#include "Base/Os/Exe/ExeTime.h"
#include "Base/Os/Exe/ExeTimer.h"
#include "Base/Os/Exe/Nt/Nt.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Exe/ExeArchive.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Product.h"
#include "Base/Rtl/Prop.h"
#include "Base/Services/Settings.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Event/EvtOs.h"
#include "fakes/QuietEvents.h"
#include "Net/FileCli/FcArchive.h"
#include "Net/FileCli/FcDep.h"
#include "Net/FileCli/FcSrv.h"
#include "Net/FileCli/FcTestServer.h"
#include "Net/FileCli/FcWire.h"
#include "Support/LogCapture.h"
#include "Support/Memory.h"
#include "Support/TempFolder.h"

namespace FcApiTest_cpp {

namespace {

using Words = std::vector<uint32_t>;

// Each word becomes four bytes through FcPut32, so {0, FA, A} gives 12 bytes. The result serves
// both as a file for the server to send and as the expected value when a stored table is compared
// byte for byte.
std::string TableBytes(const Words& words) {
    std::string out(4 * words.size(), '\0');
    for (size_t i = 0; i < words.size(); ++i)
        FcPut32(reinterpret_cast<uint8_t*>(out.data()) + 4 * i, words[i]);
    return out;
}

// The bytes depend only on seed and position, so a test can call this again with the same
// arguments to get the expected data instead of keeping it. Bytes 0, 5, 10 and so on come from the
// generator; the others step through 'a' to 'k', so the result is partly regular and partly noise.
// For seed 4, index 1 gives 'a' + 5 = 'f'.
std::string Content(size_t bytes, uint32_t seed) {
    std::string s;
    uint32_t x = seed;
    for (size_t i = 0; i < bytes; ++i) {
        // The multiplication is meant to wrap: uint32_t arithmetic is modulo 2^32, so the sequence
        // is the same on each platform.
        x = x * 1103515245 + 12345;
        // The shift takes bits 16 to 23, because the low bits of such a generator repeat after
        // very short periods.
        s.push_back(static_cast<char>(i % 5 == 0 ? (x >> 16) : 'a' + (i + seed) % 11));
    }
    return s;
}

// Both values reach the server through its --program and --depend arguments, and the client learns
// them from there.
constexpr uint32_t PROGRAM = 0x5000;
constexpr uint32_t TABLE = 0x6000;
// Bases A, B, C, D and their file ids; A -> (C, D), B -> C.
constexpr uint32_t A = 0x3000, B = 0x3001, C = 0x3002, D = 0x3003;
// Each file id is its base plus 0x1000. Loops below rely on this when they compute base + (FA -
// A), as in 0x3002 + 0x1000 = 0x4002 for C, so a change to one id has to keep the offset.
constexpr uint32_t FA = 0x4000, FB = 0x4001, FC = 0x4002, FD = 0x4003;
// A table opens with a 0, then each record holds a file id, its base id, the base ids it depends
// on, and a closing 0. Here FA, A, C, D, 0 says that file FA is the version of A and that A needs
// C and D.
const Words kTable = {0, FA, A, C, D, 0, FB, B, C, 0, FC, C, 0, FD, D, 0};

// Shared fixture for the tests that follow. A test fills the server with Put, starts it with
// Serve, points the client at it with Names, calls Start, and then moves the work along with Pump
// until a request reaches the state it wants.
class FcApiTest : public FcServerTest {
protected:
    void SetUp() override {
        FcServerTest::SetUp();
        PropSet(PROP_ID_FILECLI, nullptr);  // sequences start again
        // Some tests set options before they call Start, so the value is put back here and cannot
        // carry over into the next test.
        FcApiSetOptions(0);
    }
    // The expansion hooks are reset only after the base teardown, so work that still runs during
    // it sees the same hooks as the test did.
    void TearDown() override {
        FcServerTest::TearDown();
        FcArchiveSetBloatOps(nullptr);
    }
    // The store is looked up on each call, so the result stays right when a test closes and
    // reopens the archive. Do not keep the pointer across CloseArchive and OpenArchive.
    ExeArchiveHandle* Primary() { return static_cast<ExeArchiveHandle*>(FileGetStore(archive_)); }
    void Start(ExeArchiveHandle* staticArchive = nullptr) {
        FcApiStart(Primary(), staticArchive, 0);
        started_ = true;
    }
    // The flag makes a second call harmless: a test may stop the client itself, and a test that
    // never started it causes no shutdown at all.
    void Stop() override {
        if (started_)
            FcApiShutdown();
        started_ = false;
    }
    // Turns servers into address strings in the given order. This overload hides the base method
    // of the same name, so the call at the end must be qualified.
    void Names(const std::vector<const CServer*>& servers) {
        std::vector<std::string> names;
        for (const CServer* server : servers)
            names.push_back(At(*server));
        FcServerTest::Names(names);
    }
    // Runs the timers (writer, table load) until cond holds; false after 10 s.
    static bool Pump(const std::function<bool()>& cond) {
        // The pass runs before each look at the condition, so the condition sees what that pass
        // did. The fake clock is not moved here, which means that a test relying on a time-out has
        // to advance g_now itself.
        return WaitFor([&] {
            ExeTimerRunPass();
            return cond();
        });
    }
    // The stored content of id (stream 0), empty when absent.
    std::string Stored(uint32_t id) {
        ExeArchiveHandle* archive = Primary();
        // An absent file and a stored file of zero bytes both come back as an empty string, so
        // tests that compare with an empty string use contents that are never empty.
        if (!ExeFileArchiveHasFile(archive, id, 0))
            return {};
        // The flag is filled in by the open and handed back to the close, so both calls must share
        // the same variable.
        bool opened = false;
        if (!ExeFileArchiveOpenStream(archive, id, 0, STREAM_MODE_READ, &opened))
            return {};
        uint32_t bytes = 0;
        const void* data = ExeFileArchiveGetStreamBytes(archive, id, 0, &bytes);
        // The bytes are copied out before the unlock, since the pointer is only to be used while
        // the lock is held.
        std::string out(static_cast<const char*>(data), bytes);
        ExeFileArchiveUnlock(data);
        ExeFileArchiveCloseStream(archive, id, 0, &opened);
        return out;
    }
    // Gives the lowest and the highest id that share one stored file. With FA stored and A linked
    // to it the result is (A, FA). Both values start at 0, and (0, 0) is what tests expect for an
    // id that is gone.
    std::pair<uint32_t, uint32_t> Range(uint32_t id) {
        uint32_t lo = 0, hi = 0;
        ExeFileArchiveGetAliasRange(Primary(), id, &lo, &hi);
        return {lo, hi};
    }
    // The file ids the server was asked for, with their delta file ids, in order.
    static std::vector<std::pair<uint32_t, uint32_t>> Asked(const CServer& server) {
        // A second value of 0 means that the file was asked for whole; any other value is the id
        // of the older file that the delta builds on.
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const auto& l : server.Log())
            if (l[0] == 103)
                out.emplace_back(l[1], l[2]);
        return out;
    }

    // True between Start and Stop; Stop relies on it to shut the client down once per start.
    bool started_ = false;
};

// The table lists A with C and D, and the requests go out as FD, FC, FA, so a file follows what it
// depends on. B needs only C, which has been asked for already, so FB alone is added.
TEST_F(FcApiTest, BaseRequestFetchesDependenciesFirstAndStoresEveryVersion) {
    // The server builds the table from its description.
    std::ofstream(temp_.SysSub("table.txt")) << "0x4000 0x3000 0x3002 0x3003\n0x4001 0x3001 0x3002\n"
                                                 "0x4002 0x3002\n0x4003 0x3003\n";
    // The sizes run from 9 bytes to 70000, which is more than 65535, so a length squeezed into 16
    // bits would show up as wrong content.
    const std::string a = Content(5000, 1), b = Content(300, 2), c = Content(70000, 3), d = Content(9, 4);
    Put(FA, a);
    Put(FB, b);
    Put(FC, c);
    Put(FD, d);
    const CServer& server = Serve({"--program", std::to_string(PROGRAM), "--depend", std::to_string(TABLE), "--table",
                                   temp_.SysSub("table.txt")});
    Names({&server});
    Start();
    // The counters are not assumed to start at zero in this process, so a first reading is taken
    // and later checks use the difference.
    FcProgress before{};
    FcApiGetProgress(&before);
    const uint32_t bases[] = {A, B};
    const uint32_t sequence = FcApiRequestFiles(bases, 2, 1);
    EXPECT_EQ(sequence, 1u);
    // This must be an ASSERT: the checks below read files that are stored only once the request is
    // done.
    ASSERT_TRUE(Pump([&] { return FcApiGetRequestState(sequence) == FILECLI_STATE_DONE; }));
    using P = std::vector<std::pair<uint32_t, uint32_t>>;
    EXPECT_EQ(Asked(server), (P{{TABLE, 0}, {FD, 0}, {FC, 0}, {FA, 0}, {FB, 0}}));
    EXPECT_EQ(Stored(A), a);
    EXPECT_EQ(Stored(B), b);
    EXPECT_EQ(Stored(C), c);
    EXPECT_EQ(Stored(D), d);
    EXPECT_EQ(Range(A), std::make_pair(A, FA));
    // The table is stored like any other file, under its own id and linked to a fixed base id,
    // which is how a later run finds the version it already has.
    EXPECT_EQ(Range(FILECLI_BASE_DEPEND), std::make_pair(FILECLI_BASE_DEPEND, TABLE));
    EXPECT_EQ(Stored(TABLE), TableBytes(kTable));
    FcProgress progress{};
    // The request being done does not by itself say that the client's overall progress is done, so
    // this pumps on until it is and checks the totals from that same reading.
    ASSERT_TRUE(Pump([&] { return FcApiGetProgress(&progress) == FILECLI_STATE_DONE; }));
    // Five files: the table and the four it names.
    EXPECT_EQ(progress.totalFileCount - before.totalFileCount, 5u);
    EXPECT_EQ(progress.downloadIndex, progress.totalFileCount);
    EXPECT_EQ(progress.bloatIndex, progress.totalFileCount);
    EXPECT_EQ(progress.skipCount, before.skipCount);
    EXPECT_EQ(progress.totalUnknown, 0u);
    uint32_t program = 0;
    EXPECT_EQ(FcApiGetManifestState(&program), FILECLI_STATE_DONE);
    EXPECT_EQ(program, PROGRAM);
}

// The larger id counts as the newer version, both for the tables and for the files of X. Tests on
// deltas, demotion and deletion depend on T1 < T2 and X1 < X2.
constexpr uint32_t T1 = 0x6001, T2 = 0x6002;
constexpr uint32_t X = 0x3100, X1 = 0x4100, X2 = 0x4101;

// Two runs share one archive. The first stores T1 and X1 whole; the second meets T2, which names
// X2 for the same base, and must ask for both files as deltas against what the first run left.
TEST_F(FcApiTest, ANewerVersionArrivesAsADeltaAgainstTheDemotedCopy) {
    const std::string x1 = Content(20000, 5);
    std::string x2 = x1;
    // The inserted text has 31 characters and replaces 30, so x2 is 20001 bytes long and
    // everything behind the change moves by one. A delta that compared equal positions only would
    // gain nothing there.
    x2.replace(5000, 30, "a few bytes changed in between!");
    Put(T1, TableBytes({0, X1, X, 0}));
    Put(T2, TableBytes({0, X2, X, 0}));
    Put(X1, x1);
    Put(X2, x2);
    using P = std::vector<std::pair<uint32_t, uint32_t>>;
    for (uint32_t run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const CServer& server =
            Serve({"--program", std::to_string(PROGRAM), "--depend", std::to_string(run ? T2 : T1)});
        Names({&server});
        Start();
        const uint32_t sequence = FcApiRequestFiles(&X, 1, 2);
        ASSERT_TRUE(Pump([&] { return FcApiGetRequestState(sequence) == FILECLI_STATE_DONE; }));
        // The table is updated by delta just like an ordinary file: in the second run T2 names T1
        // as its older version, and X2 names X1.
        EXPECT_EQ(Asked(server), run ? (P{{T2, T1}, {X2, X1}}) : (P{{T1, 0}, {X1, 0}}));
        EXPECT_EQ(Stored(X), run ? x2 : x1);
        EXPECT_EQ(Range(X), std::make_pair(X, run ? X2 : X1));
        EXPECT_EQ(Range(FILECLI_BASE_DEPEND), std::make_pair(FILECLI_BASE_DEPEND, run ? T2 : T1));
        // The client has to be stopped before the next round calls Start; the archive stays open,
        // and that is what carries T1 and X1 over.
        Stop();
    }
    // The demoted copies served as dictionaries and are gone.
    EXPECT_EQ(Range(X1 | FC_ARCHIVE_DEMOTED), std::make_pair(0u, 0u));
    EXPECT_EQ(Range(X | FC_ARCHIVE_DEMOTED), std::make_pair(0u, 0u));
    EXPECT_EQ(Range(T1 | FC_ARCHIVE_DEMOTED), std::make_pair(0u, 0u));
}

// A first session stores T1 and X1. The second then meets a server that corrupts data, with a good
// one second in the list, and the test follows which files each one is asked for and whether as a
// delta.
TEST_F(FcApiTest, CorruptDataIsRetriedWithoutThePreviousVersionThenOnAnotherServer) {
    const std::string x1 = Content(20000, 5);
    std::string x2 = x1;
    x2.replace(700, 10, "0123456789");
    Put(T1, TableBytes({0, X1, X, 0}));
    Put(T2, TableBytes({0, X2, X, 0}));
    Put(X1, x1);
    Put(X2, x2);
    {
        const CServer& first = Serve({"--program", std::to_string(PROGRAM), "--depend", std::to_string(T1)});
        Names({&first});
        Start();
        const uint32_t sequence = FcApiRequestFiles(&X, 1, 2);
        ASSERT_TRUE(Pump([&] { return FcApiGetRequestState(sequence) == FILECLI_STATE_DONE; }));
        // Ends the first session but keeps its archive, so the next Start finds older versions of
        // both the table and X to build deltas on.
        Stop();
    }
    const std::vector<std::string> args = {"--program", std::to_string(PROGRAM), "--depend", std::to_string(T2)};
    std::vector<std::string> badArgs = args;
    badArgs.insert(badArgs.end(), {"--mode", "corrupt-data"});
    const CServer& bad = Serve(badArgs);
    const CServer& good = Serve(args);
    Names({&bad, &good});
    // The hold has to be in place before Start; otherwise the client could connect to the good
    // server at once and the bad one might never be asked.
    NtSocketHoldConnectsToPortForTest(good.Port(), true);  // it answers only once released
    Start();
    const uint32_t sequence = FcApiRequestFiles(&X, 1, 2);
    using P = std::vector<std::pair<uint32_t, uint32_t>>;
    // The new table arrives corrupt as a delta, then whole, and the server is dropped.
    ASSERT_TRUE(Pump([&] { return FcSrvGetState() != FC_SRV_STATE_CURRENT && Asked(bad).size() == 2; }));
    // Two tries on one server: the delta against T1 fails its check, so the same file is asked for
    // whole, and when that fails too the server is given up.
    EXPECT_EQ(Asked(bad), (P{{T2, T1}, {T2, 0}}));
    NtSocketHoldConnectsToPortForTest(good.Port(), false);
    ASSERT_TRUE(Pump([&] { return FcApiGetRequestState(sequence) == FILECLI_STATE_DONE; }));
    // The table is still asked for whole on the new server, since its delta had already failed. X2
    // was never tried, so it may use X1 as its older version as usual.
    EXPECT_EQ(Asked(good), (P{{T2, 0}, {X2, X1}}));
    EXPECT_EQ(Stored(X), x2);
    EXPECT_EQ(Range(FILECLI_BASE_DEPEND), std::make_pair(FILECLI_BASE_DEPEND, T2));
}

TEST_F(FcApiTest, ACorruptTableInTheStaticArchiveFallsBackToThePrimaryCopy) {
    uint32_t error = 0;
    HArchive staticArchive =
        FileArchiveOpen(temp_.Sub(u"static.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    ASSERT_TRUE(staticArchive);
    auto* staticStore = static_cast<ExeArchiveHandle*>(FileGetStore(staticArchive));
    // This record lacks its closing 0, which makes the table unreadable. Both archives hold their
    // table under the same id, so only the choice of archive decides which content is loaded.
    const std::string corrupt = TableBytes({0, FA, A});
    const std::string good = TableBytes(kTable);
    for (auto [archive, table] : {std::make_pair(staticStore, &corrupt), std::make_pair(Primary(), &good)}) {
        bool opened = false;
        ExeFileArchiveWrite(archive, TABLE, 0, table->data(), static_cast<uint32_t>(table->size()), 0, &opened);
        ExeFileArchiveCloseStream(archive, TABLE, 0, &opened);
    }
    // FB is left out because A needs only C and D; a stray request for B's file would find nothing
    // to serve.
    for (uint32_t id : {FA, FC, FD})
        Put(id, Content(1000, id));
    const CServer& server = Serve({"--program", std::to_string(PROGRAM), "--depend", std::to_string(TABLE)});
    Names({&server});
    // The capture has to exist before Start, because the error is logged while the table is loaded
    // during the pumping.
    CLogCapture log;
    Start(staticStore);
    const uint32_t sequence = FcApiRequestFiles(&A, 1, 1);
    ASSERT_TRUE(Pump([&] { return FcApiGetRequestState(sequence) == FILECLI_STATE_DONE; }));
    using P = std::vector<std::pair<uint32_t, uint32_t>>;
    EXPECT_EQ(Asked(server), (P{{FD, 0}, {FC, 0}, {FA, 0}}));  // the table was not fetched
    // The number in the message is the table's id in decimal: 24576 is 0x6000. The exact text is
    // compared, so a changed wording must be changed here too.
    const std::vector<std::string> errors = log.Take(LOG_TYPE_ERROR);
    EXPECT_NE(std::find(errors.begin(), errors.end(),
                        "Static archive contained corrupt depend table for file 24576. Attempting to load from "
                        "primary archive."),
              errors.end());
    // The client was given the static store's pointer at Start, so it must stop before the handle
    // behind that pointer is closed.
    Stop();
    HandleClose(staticArchive);
}

// A and B both depend on C. The list of requests must hold FC a single time, and its arrival has
// to count for both tasks.
TEST_F(FcApiTest, AFileTwoTasksNeedIsFetchedOnceAndCompletesBoth) {
    Put(TABLE, TableBytes(kTable));
    for (uint32_t id : {FA, FB, FC, FD})
        Put(id, Content(3000, id));
    const CServer& server = Serve({"--program", std::to_string(PROGRAM), "--depend", std::to_string(TABLE)});
    Names({&server});
    Start();
    // Both are made before the table has loaded and are answered after it.
    const uint32_t first = FcApiRequestFiles(&A, 1, 1);
    const uint32_t second = FcApiRequestFiles(&B, 1, 1);
    // No timer pass has run since the requests were made, and the table is loaded by one, so the
    // first task cannot be complete yet.
    EXPECT_NE(FcApiGetRequestState(first), FILECLI_STATE_DONE);
    ASSERT_TRUE(Pump([&] {
        return FcApiGetRequestState(first) == FILECLI_STATE_DONE && FcApiGetRequestState(second) == FILECLI_STATE_DONE;
    }));
    using P = std::vector<std::pair<uint32_t, uint32_t>>;
    EXPECT_EQ(Asked(server), (P{{TABLE, 0}, {FD, 0}, {FC, 0}, {FA, 0}, {FB, 0}}));
}

// The queue is read while files are still coming in: first with the four files in it, then right
// after the cancel, when it must hold what is still under way followed by a 0, and finally when
// the server's answer has emptied it.
TEST_F(FcApiTest, CancellingTheOnlyTaskQueuesAMarkerThatTheServersAnswerClears) {
    Put(TABLE, TableBytes(kTable));
    for (uint32_t id : {FA, FB, FC, FD})
        Put(id, Content(60000, id));
    // The limited rate and the 60000 byte files keep the transfers going long enough for the queue
    // to be seen with its four entries.
    const CServer& server =
        Serve({"--program", std::to_string(PROGRAM), "--depend", std::to_string(TABLE), "--rate", "10000"});
    Names({&server});
    Start();
    const uint32_t bases[] = {A, B};
    const uint32_t sequence = FcApiRequestFiles(bases, 2, 1);
    uint32_t queue[8];
    // Four entries mean that the table has been loaded and that none of the four files has left
    // the queue.
    ASSERT_TRUE(Pump([&] { return FcApiGetQueueForTest(queue, 8) == 4; }));
    const std::vector<uint32_t> before(queue, queue + 4);
    FcApiCancelRequest(sequence);
    // A cancelled sequence reports done at once, without waiting for the server, since no task is
    // left that carries it.
    EXPECT_EQ(FcApiGetRequestState(sequence), FILECLI_STATE_DONE);
    const uint32_t n = FcApiGetQueueForTest(queue, 8);
    // Files can finish between the two readings of the queue, so the count is a range: the marker
    // plus one to four files.
    ASSERT_GE(n, 2u);
    ASSERT_LE(n, 5u);
    EXPECT_EQ(queue[n - 1], 0u);  // the marker, behind what is still under way
    // Files leave from the front, so what remains is the tail of the earlier reading. With n = 3,
    // two files are left, and they must be the last two of the four, in the same order.
    EXPECT_EQ(std::vector<uint32_t>(queue, queue + n - 1), std::vector<uint32_t>(before.end() - (n - 1), before.end()));
    // The server finishes the file under way and names it; the rest and the marker go.
    ASSERT_TRUE(Pump([&] { return FcApiGetQueueForTest(queue, 8) == 0; }));
    EXPECT_EQ(server.Count(15), 1u);
    // The table and the four files were asked for before the cancel, and nothing is asked for
    // after it.
    EXPECT_EQ(Asked(server).size(), 5u);
    // FB was last in the queue, so the cancel reached it before it was delivered, and nothing may
    // be stored under its base.
    EXPECT_EQ(Stored(B), "");
}

// The request names no base itself, so it can only be resolved once the table has arrived. Each
// record of the table then counts as wanted, and the files still go out in dependency order.
TEST_F(FcApiTest, AllFilesFetchesEveryFileOfTheTable) {
    Put(TABLE, TableBytes(kTable));
    for (uint32_t id : {FA, FB, FC, FD})
        Put(id, Content(2000, id));
    const CServer& server = Serve({"--program", std::to_string(PROGRAM), "--depend", std::to_string(TABLE)});
    Names({&server});
    Start();
    // With a count of 0 the pointer names no base at all; the flag alone selects the files. The
    // priority is the 1 that the flag is combined with.
    const uint32_t sequence = FcApiRequestFiles(&A, 0, 1 | FCREQ_ALL_FILES);
    FcProgress progress{};
    FcApiGetProgress(&progress);
    EXPECT_EQ(progress.totalUnknown, 1u);  // until the table names the files
    ASSERT_TRUE(Pump([&] { return FcApiGetRequestState(sequence) == FILECLI_STATE_DONE; }));
    using P = std::vector<std::pair<uint32_t, uint32_t>>;
    EXPECT_EQ(Asked(server), (P{{TABLE, 0}, {FD, 0}, {FC, 0}, {FA, 0}, {FB, 0}}));
    for (uint32_t base : {A, B, C, D})
        EXPECT_EQ(Stored(base), Content(2000, base + (FA - A))) << base;
}

// Data of priority 0 waits parked below the threshold until a later request of higher
// priority raises its record and the records it depends on, and only those.
TEST_F(FcApiTest, AHigherPriorityRequestRaisesAQueuedFileAndItsDependencies) {
    Put(TABLE, TableBytes(kTable));
    for (uint32_t id : {FA, FB, FC, FD})
        Put(id, Content(2000, id));
    const CServer& server = Serve({"--program", std::to_string(PROGRAM), "--depend", std::to_string(TABLE)});
    Names({&server});
    // Sets the threshold to 1, so the request of priority 0 below is downloaded but only parked.
    FcApiSetOptions(1);
    Start();
    const uint32_t bases[] = {A, B};
    const uint32_t low = FcApiRequestFiles(bases, 2, 0);
    // Waits until the four files are parked. Raising the priority earlier would let some of them
    // skip the parked state that this test is about.
    ASSERT_TRUE(Pump([&] {
        for (uint32_t id : {FA, FB, FC, FD})
            if (!ExeFileArchiveHasFile(Primary(), id, FC_ARCHIVE_PARK_STREAM))
                return false;
        return true;
    }));
    // Parked data sits in a separate stream under the file id, so reading the base id still finds
    // nothing.
    EXPECT_EQ(Stored(A), "");
    // Only A is named; C and D rise with it as what it depends on.
    const uint32_t high = FcApiRequestFiles(&A, 1, 2 | FCREQ_NO_DEPENDS);
    ASSERT_TRUE(Pump([&] { return FcApiGetRequestState(high) == FILECLI_STATE_DONE; }));
    for (uint32_t base : {A, C, D})
        EXPECT_EQ(Stored(base), Content(2000, base + (FA - A))) << base;
    // B stays parked although it shares C with A: the raise follows dependencies downwards, from A
    // to C and D, and does not reach other files that need C.
    EXPECT_EQ(Stored(B), "");
    EXPECT_TRUE(ExeFileArchiveHasFile(Primary(), FB, FC_ARCHIVE_PARK_STREAM));
    // The first request also named B, which is still parked, so it must not be reported as done.
    EXPECT_NE(FcApiGetRequestState(low), FILECLI_STATE_DONE);
    EXPECT_EQ(Asked(server).size(), 5u);  // the parked data is not fetched again
}

// Tasks are kept by falling priority, and equal priorities by age, except that a retry goes to the
// end whatever its priority. The test also follows the sequence counter across its wrap past
// 0xFFFFFFFF.
TEST_F(FcApiTest, TasksKeepPriorityOrderRetriesGoLastAndSequencesWrap) {
    Start();  // no server: nothing is sent
    // The last sequence used is kept in the property as a pointer-sized number. Setting it to
    // 0xFFFFFFFE makes the next request take 0xFFFFFFFF and the one after it wrap, where 0 is
    // passed over and 1 is given.
    PropSet(PROP_ID_FILECLI, reinterpret_cast<void*>(uintptr_t{0xFFFFFFFE}));
    EXPECT_EQ(FcApiRequestFiles(&A, 1, 2), 0xFFFFFFFFu);
    EXPECT_EQ(FcApiRequestFiles(&B, 1, 1), 1u);  // 0 is skipped
    // The retry takes sequence 2 from the same counter, which is why the next request gets 3.
    FcApiRetryFile(FC, C);
    EXPECT_EQ(FcApiRequestFiles(&D, 1, 2), 3u);
    uint32_t priorities[8], sequences[8];
    ASSERT_EQ(FcApiGetTasksForTest(priorities, sequences, 8), 4u);
    // D, with priority 2 and sequence 3, goes behind A of the same priority but ahead of B with
    // priority 1. The retry also has priority 2, yet it stays last.
    EXPECT_EQ(std::vector<uint32_t>(priorities, priorities + 4), (std::vector<uint32_t>{2, 2, 1, 2}));
    EXPECT_EQ(std::vector<uint32_t>(sequences, sequences + 4), (std::vector<uint32_t>{0xFFFFFFFF, 3, 1, 2}));
    // Only the task with that sequence goes; the order of the other three is unchanged.
    FcApiCancelRequest(3);
    ASSERT_EQ(FcApiGetTasksForTest(priorities, sequences, 8), 3u);
    EXPECT_EQ(std::vector<uint32_t>(sequences, sequences + 3), (std::vector<uint32_t>{0xFFFFFFFF, 1, 2}));
}

// Requests belong to the property context that was current when they were made. Destroying that
// context must remove its tasks and leave those of other contexts alone.
TEST_F(FcApiTest, TheEndOfAPropertyContextEndsItsTasks) {
    Start();
    FcApiRequestFiles(&A, 1, 1);
    PropContext* context = PropContextCreate(PROP_FLAG_NO_CREATE);
    PropContextSet(context);
    // The default context has a task with sequence 1 as well, so a sequence by itself does not
    // identify a task; the context is part of its identity.
    EXPECT_EQ(FcApiRequestFiles(&B, 1, 1), 1u);  // sequences count per context
    EXPECT_EQ(FcApiRequestFiles(&C, 1, 1), 2u);
    // The default context is made current again before the other one is destroyed, so the final
    // state query asks about the default context's own sequence 1.
    PropContextSet(nullptr);
    uint32_t priorities[4], sequences[4];
    // The list spans contexts: one task from the default context and two from the other.
    EXPECT_EQ(FcApiGetTasksForTest(priorities, sequences, 4), 3u);
    PropContextDestroy(context);
    ASSERT_EQ(FcApiGetTasksForTest(priorities, sequences, 4), 1u);
    EXPECT_NE(FcApiGetRequestState(1), FILECLI_STATE_DONE);  // the default context's task stays
}

// Start is never called here. Making a request must itself arrange for the cleanup that runs at
// the end of a context, or the task would outlive the context it belongs to.
TEST_F(FcApiTest, TasksAskedForBeforeTheStartStillEndWithTheirContext) {
    PropRegisterDestroy(PROP_ID_FILECLI, nullptr);  // as in a process that never started the client
    // The second round shows that the cleanup still works after it has run once, and that a new
    // context counts its sequences from 1 again.
    for (int round = 0; round < 2; ++round) {
        PropContext* context = PropContextCreate(PROP_FLAG_NO_CREATE);
        PropContextSet(context);
        EXPECT_EQ(FcApiRequestFiles(&A, 1, 1), 1u) << round;
        PropContextSet(nullptr);
        PropContextDestroy(context);
        uint32_t priorities[2], sequences[2];
        EXPECT_EQ(FcApiGetTasksForTest(priorities, sequences, 2), 0u) << round;
    }
}

TEST_F(FcApiTest, ATableThatNeverLoadsEndsInAConnectFailure) {
    Put(TABLE, TableBytes({0, FA, A}));  // a record without its 0
    const CServer& server = Serve({"--program", std::to_string(PROGRAM), "--depend", std::to_string(TABLE)});
    Names({&server});
    Start();
    const uint32_t sequence = FcApiRequestFiles(&A, 1, 1);
    ASSERT_TRUE(Pump([&] { return FcApiGetRequestState(sequence) == FILECLI_STATE_CONNECT_FAILURE; }));
    using P = std::vector<std::pair<uint32_t, uint32_t>>;
    // Three tries, each for the whole table as no older version exists, and then the client gives
    // up instead of asking for ever.
    EXPECT_EQ(Asked(server), (P{{TABLE, 0}, {TABLE, 0}, {TABLE, 0}}));
    // The unreadable table must not remain stored, or the next start would find it and take it for
    // a valid copy.
    EXPECT_EQ(Range(TABLE), std::make_pair(0u, 0u));
    FcProgress progress{};
    // The failure shows in the overall progress too, not just in the state of the one request.
    EXPECT_EQ(FcApiGetProgress(&progress), FILECLI_STATE_CONNECT_FAILURE);
}

// A table that names a file under one of the file tables' own base ids would have that file
// stored as a table (and the real table dropped) over and over: the file is refused and
// the download fails, with the table kept.
TEST_F(FcApiTest, AFileUnderATableBaseIdFailsTheDownloadAndKeepsTheTable) {
    constexpr uint32_t FX = 0x4200;
    for (const uint32_t tableBase : {FC_ARCHIVE_BASE_TABLE_0, FC_ARCHIVE_BASE_TABLE_1}) {
        SCOPED_TRACE(tableBase);
        const uint32_t table = TABLE + tableBase;  // a new table each run
        // A lists the table's base id as a dependency, so a request for A alone already leads to
        // FX, the file that must be refused.
        Put(table, TableBytes({0, FA, A, tableBase, 0, FX, tableBase, 0}));
        Put(FA, Content(3000, 1));
        Put(FX, Content(3000, 2));
        const CServer& server = Serve({"--program", std::to_string(PROGRAM), "--depend", std::to_string(table)});
        Names({&server});
        CLogCapture log;
        Start();
        const uint32_t sequence = FcApiRequestFiles(&A, 1, 1);
        ASSERT_TRUE(Pump([&] { return FcApiGetRequestState(sequence) == FILECLI_STATE_CONNECT_FAILURE; }));
        // The request's other file still arrives; the request stays failed, not done.
        ASSERT_TRUE(Pump([&] { return !Stored(FA).empty(); }));
        // The state is read again after FA has arrived, because the completion of another file
        // must not turn a failed request back into a pending or finished one.
        EXPECT_EQ(FcApiGetRequestState(sequence), FILECLI_STATE_CONNECT_FAILURE);
        const auto asked = Asked(server);
        // The refusal comes before any request is sent: the server must never see FX.
        EXPECT_EQ(std::count(asked.begin(), asked.end(), std::make_pair(FX, 0u)), 0);
        EXPECT_EQ(Range(FILECLI_BASE_DEPEND), std::make_pair(FILECLI_BASE_DEPEND, table));
        EXPECT_EQ(Stored(table), TableBytes({0, FA, A, tableBase, 0, FX, tableBase, 0}));
        const std::vector<std::string> errors = log.Take(LOG_TYPE_ERROR);
        char expected[96];
        // The # flag makes printf write the 0x prefix, so the first id reads 0x4200 in the
        // expected line.
        std::snprintf(expected, sizeof(expected), "File %#x:%#x is under a file table's base id, download failed", FX,
                      tableBase);
        EXPECT_NE(std::find(errors.begin(), errors.end(), expected), errors.end());
        // Each round needs a client that is not running, because it serves another table and calls
        // Start again.
        Stop();
    }
}

// The first run downloads X1 at a priority below the threshold and parks it. The second, with a
// lower threshold and a reopened archive, must finish from the parked copy without asking the
// server for anything.
TEST_F(FcApiTest, LowPriorityDataParksAndSurvivesAReopen) {
    const std::string x1 = Content(9000, 8);
    Put(T1, TableBytes({0, X1, X, 0}));
    Put(X1, x1);
    for (uint32_t run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const CServer& server = Serve({"--program", std::to_string(PROGRAM), "--depend", std::to_string(T1)});
        Names({&server});
        // The request has priority 0 in both runs and only the threshold differs: 0 is below 1 and
        // parks, while 0 is not below 0 and is stored normally.
        FcApiSetOptions(run ? 0 : 1);  // the first run parks priority 0
        Start();
        FcProgress before{};
        FcApiGetProgress(&before);
        const uint32_t sequence = FcApiRequestFiles(&X, 1, 0);
        using P = std::vector<std::pair<uint32_t, uint32_t>>;
        if (!run) {
            ASSERT_TRUE(Pump([&] { return ExeFileArchiveHasFile(Primary(), X1, FC_ARCHIVE_PARK_STREAM); }));
            EXPECT_EQ(Stored(X), "");
            EXPECT_NE(FcApiGetRequestState(sequence), FILECLI_STATE_DONE);
            EXPECT_EQ(Asked(server), (P{{T1, 0}, {X1, 0}}));
        } else {
            ASSERT_TRUE(Pump([&] { return FcApiGetRequestState(sequence) == FILECLI_STATE_DONE; }));
            EXPECT_EQ(Asked(server), P{});  // the table is stored and the file was parked
            EXPECT_EQ(Stored(X), x1);
            // Once the file is stored under its base id the parked stream has to be gone, or the
            // same data would be kept twice.
            EXPECT_FALSE(ExeFileArchiveHasFile(Primary(), X1, FC_ARCHIVE_PARK_STREAM));
            FcProgress progress{};
            FcApiGetProgress(&progress);
            EXPECT_EQ(progress.skipCount - before.skipCount, 1u);  // counted without a download
        }
        Stop();
        // The client is stopped first because it uses the open store. Reopening makes the second
        // run depend on what reached the disk, not on what is still in memory.
        CloseArchive();
        OpenArchive();
    }
}

TEST_F(FcApiTest, AnUnreadableParkedCopyIsDeletedAndFetchedAgain) {
    const std::string x1 = Content(900, 9);
    Put(T1, TableBytes({0, X1, X, 0}));
    Put(X1, x1);
    std::string oversized(40, 'z');
    oversized += TableBytes({7, 500, 29});  // crc, output bytes, 29 compressed bytes of 40 - 12 = 28
    const std::string parked[] = {std::string(12, 'q'), oversized};
    for (const std::string& bad : parked) {
        SCOPED_TRACE(bad.size());
        bool opened = false;
        // The raw flag is used because these bytes are meant to be taken as a finished parked
        // copy, just as they stand.
        ExeFileArchiveWrite(Primary(), X1, FC_ARCHIVE_PARK_STREAM, bad.data(), static_cast<uint32_t>(bad.size()),
                            STREAM_WRITE_RAW, &opened);
        ExeFileArchiveCloseStream(Primary(), X1, FC_ARCHIVE_PARK_STREAM, &opened);
        // The round before this one stored X. Left in place, it would satisfy the request at once
        // and the broken parked copy would never be looked at.
        ExeFileArchiveDeleteFile(Primary(), X);
        const CServer& server = Serve({"--program", std::to_string(PROGRAM), "--depend", std::to_string(T1)});
        Names({&server});
        Start();
        const uint32_t sequence = FcApiRequestFiles(&X, 1, 1);
        ASSERT_TRUE(Pump([&] { return FcApiGetRequestState(sequence) == FILECLI_STATE_DONE; }));
        // Checked first because back() on an empty vector is undefined behaviour.
        ASSERT_FALSE(Asked(server).empty());
        // Only the last request is compared: the first round fetches the table before the file,
        // while the second already has the table stored.
        EXPECT_EQ(Asked(server).back(), std::make_pair(X1, 0u));
        EXPECT_EQ(Stored(X), x1);
        Stop();
    }
}

// ---- Hostile servers -----------------------------------------------------------------
// The real client against servers that misbehave: it must end every download, done or
// failed, within a bounded time on the fake clock, keep to the configured address and
// port, and keep its memory and its log bounded; the archive then serves a correct
// server as usual.

class FcHostileTest : public FcApiTest {
protected:
    // A flat list of numbers is enough, since Settle only needs to know whether two looks are
    // equal and not what has changed.
    struct Snapshot {
        std::vector<uint32_t> words;
        bool operator==(const Snapshot&) const = default;
    };
    static Snapshot Observe() {
        Snapshot snap;
        FcSrvServerInfo info[8];
        // The reported count may be larger than the array, so it is cut to 8 before it is used as
        // the loop's limit.
        const uint32_t n = std::min(FcSrvGetServersForTest(info, 8), 8u);
        for (uint32_t i = 0; i < n; ++i)
            snap.words.insert(snap.words.end(), {info[i].port, info[i].flags, info[i].received, info[i].failures,
                                                 info[i].connected, info[i].connecting, info[i].current});
        FcProgress progress{};
        FcApiGetProgress(&progress);
        snap.words.insert(snap.words.end(), {progress.downloadIndex, progress.totalBytes, progress.fileBytesReceived});
        return snap;
    }
    // Lets what the sockets bring arrive: until nothing changes between two looks (or a
    // few looks at most, for a server that never stops sending).
    void Settle() {
        // One unchanged look could fall between two packets, so it takes two in a row. A first
        // look that differs followed by two equal ones ends the wait on the third; a server that
        // keeps sending ends it on the tenth.
        Snapshot last = Observe();
        int stable = 0, looks = 0;
        WaitFor([&] {
            ExeTimerRunPass();
            Snapshot now = Observe();
            stable = now == last ? stable + 1 : 0;
            last = std::move(now);
            // Memory is sampled once per look, so the peak is the largest value seen at these
            // points and not a true maximum.
            peak_ = std::max(peak_, AllocatedBytes());
            return stable >= 2 || ++looks >= 10;
        });
    }
    // Runs the timers on a still clock until the request is done (what must complete
    // needs no time-out, so a slow machine cannot make one fire); false after a minute.
    bool Finish(uint32_t sequence) {
        // Each Pump gives up after 10 seconds, so six of them make the minute.
        for (int i = 0; i < 6; ++i) {
            if (Pump([&] {
                    peak_ = std::max(peak_, AllocatedBytes());
                    return FcApiGetRequestState(sequence) == FILECLI_STATE_DONE;
                }))
                return true;
        }
        return false;
    }
    // Moves the fake clock two seconds at a time, running the timers, until the request is
    // done or has failed, or boundMs have passed; returns its state.
    uint32_t Drive(uint32_t sequence, uint32_t boundMs) {
        // The elapsed time is an unsigned difference, which stays right even if the clock wraps
        // during the run.
        const uint32_t start = g_now;
        for (;;) {
            // Data that has already been sent is let in before the clock moves. Otherwise a jump
            // of two seconds could fire a time-out on a server that had in fact answered.
            Settle();
            const uint32_t state = FcApiGetRequestState(sequence);
            // When the bound is reached the unfinished state is returned, so a caller that expects
            // done or failed sees a mismatch instead of an endless loop. With 600000 ms that is at
            // most 300 steps.
            if (state == FILECLI_STATE_DONE || state == FILECLI_STATE_CONNECT_FAILURE ||
                g_now - start >= boundMs)
                return state;
            g_now += 2000;
        }
    }
    // Every file of the archive reads back after a reopen.
    void ExpectArchiveReadable() {
        // Reopening makes the check read what was really written to disk. The client must be
        // stopped before this is called.
        CloseArchive();
        OpenArchive();
        TArray<ArchiveEnumRecord> files;
        ExeFileArchiveListFiles(Primary(), &files);
        // An empty list would let the loop pass without checking a single file.
        EXPECT_GT(files.Count(), 0u);
        for (const ArchiveEnumRecord& file : files) {
            bool opened = false;
            ASSERT_TRUE(ExeFileArchiveOpenStream(Primary(), file.highFileId, file.stream, STREAM_MODE_READ, &opened))
                << file.highFileId;
            uint32_t bytes = 0;
            const void* data = ExeFileArchiveGetStreamBytes(Primary(), file.highFileId, file.stream, &bytes);
            EXPECT_TRUE(data) << file.highFileId;
            // Only a lock that was obtained is released, while the stream is closed in either
            // case.
            if (data)
                ExeFileArchiveUnlock(data);
            ExeFileArchiveCloseStream(Primary(), file.highFileId, file.stream, &opened);
        }
    }

    // The highest memory use seen by Settle and Finish. A test sets it to its own starting value
    // before it measures.
    size_t peak_ = 0;
};

TEST_F(FcHostileTest, EachMisbehavingOnlyServerEndsTheDownloadAndTheArchiveStaysSound) {
    const std::string x1 = Content(30000, 11);
    Put(T1, TableBytes({0, X1, X, 0}));
    Put(X1, x1);
    // One way to misbehave: the server's mode, further arguments for it, and the state in which
    // the request has to end.
    struct Case {
        const char* mode;
        std::vector<std::string> extra;
        uint32_t outcome;
    };
    const Case cases[] = {
        {"oversize", {}, FILECLI_STATE_CONNECT_FAILURE},       // a length beyond any packet
        {"half-greeting", {}, FILECLI_STATE_CONNECT_FAILURE},  // and then nothing
        {"silence", {}, FILECLI_STATE_CONNECT_FAILURE},        // accepts, never greets
        {"trickle", {"--trickle-ms", "1"}, FILECLI_STATE_CONNECT_FAILURE},
        {"huge-claim", {}, FILECLI_STATE_CONNECT_FAILURE},     // a file of 4 GB
        {"corrupt-data", {}, FILECLI_STATE_CONNECT_FAILURE},
        {"flood", {}, FILECLI_STATE_DONE},                     // noise between the files
    };
    const std::vector<std::string> args = {"--program", std::to_string(PROGRAM), "--depend", std::to_string(T1)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        std::vector<std::string> badArgs = args;
        badArgs.insert(badArgs.end(), {"--mode", c.mode});
        badArgs.insert(badArgs.end(), c.extra.begin(), c.extra.end());
        const CServer& bad = Serve(badArgs);
        Names({&bad});
        CLogCapture log;
        // Taken before Start, so that the client's own allocations count towards the growth that
        // is checked below.
        const size_t base = AllocatedBytes();
        peak_ = base;
        Start();
        const uint32_t sequence = FcApiRequestFiles(&X, 1, 2);
        // A download that has to succeed needs no time-out and runs on a still clock. One that has
        // to fail may only end through time-outs, so there the clock is driven.
        if (c.outcome == FILECLI_STATE_DONE)
            EXPECT_TRUE(Finish(sequence));
        else
            EXPECT_EQ(Drive(sequence, 600000), c.outcome);
        // Only the configured address and port was ever tried.
        FcSrvServerInfo info[4];
        // Exactly one server means that nothing the server sent made the client add another
        // address to its list.
        ASSERT_EQ(FcSrvGetServersForTest(info, 4), 1u);
        EXPECT_EQ(info[0].port, bad.Port());
        // The limit is 64 * 2^20 = 67108864 bytes. A client that reserved memory for the claimed 4
        // GB would go far beyond it.
        EXPECT_LT(peak_ - base, size_t{64} << 20);
        EXPECT_LT(log.TakeAll().size(), 100u);
        Stop();
        // A correct server then completes the download on the same archive.
        const CServer& good = Serve(args);
        Names({&good});
        Start();
        const uint32_t again = FcApiRequestFiles(&X, 1, 2);
        // Measured by completion only: a failure here would mean that the bad server left
        // something in the archive that hinders an ordinary download.
        ASSERT_TRUE(Finish(again));
        EXPECT_EQ(Stored(X), x1);
        Stop();
        // Comes after Stop because it closes the archive that the client would still be using.
        ExpectArchiveReadable();
        ExeFileArchiveDeleteFile(Primary(), X);  // the next case starts without it
        ExeFileArchiveDeleteFile(Primary(), X1);
    }
}

TEST_F(FcHostileTest, ADependencyCycleStillFetchesEveryFileOnce) {
    // A needs B, B needs C and C needs A again. A walk that did not notice this would never end,
    // so the client must break the circle and still fetch each of the three files.
    Put(TABLE, TableBytes({0, FA, A, B, 0, FB, B, C, 0, FC, C, A, 0}));
    for (uint32_t id : {FA, FB, FC})
        Put(id, Content(1500, id));
    const CServer& server = Serve({"--program", std::to_string(PROGRAM), "--depend", std::to_string(TABLE)});
    Names({&server});
    CLogCapture log;
    Start();
    const uint32_t sequence = FcApiRequestFiles(&A, 1, 1);
    ASSERT_TRUE(Finish(sequence));
    for (uint32_t base : {A, B, C})
        EXPECT_EQ(Stored(base), Content(1500, base + (FA - A))) << base;
    EXPECT_EQ(Asked(server).size(), 4u);  // the table and each file once
    // The cycle is reported as an error in the log but does not fail the request. The search
    // compares only the start of the line, since rfind with position 0 can match nowhere else.
    const std::vector<std::string> errors = log.Take(LOG_TYPE_ERROR);
    EXPECT_NE(std::find_if(errors.begin(), errors.end(),
                           [](const std::string& l) { return l.rfind("FcDep cycle at", 0) == 0; }),
              errors.end());
}

// A single record names 2500000 dependencies that the table does not contain. Each one is a failed
// lookup, and neither the log nor the request may suffer from their number.
TEST_F(FcHostileTest, MillionsOfMissingDependenciesLogABoundedNumberOfLines) {
    constexpr uint32_t kMissing = 2500000;
    // The reserve covers the whole table: three words, 2500000 dependencies and the closing 0 make
    // 2500004, or about 10 MB once written as bytes.
    Words table = {0, FA, A};
    table.reserve(kMissing + 8);
    // One id repeated (the table stays small on the wire) or many: each is looked up.
    for (uint32_t i = 0; i < kMissing; ++i)
        table.push_back(0x10000000 + i % 16);
    table.push_back(0);
    Put(TABLE, TableBytes(table));
    table = {};
    Put(FA, Content(700, FA));
    const CServer& server = Serve({"--program", std::to_string(PROGRAM), "--depend", std::to_string(TABLE)});
    Names({&server});
    CLogCapture log;
    Start();
    const uint32_t sequence = FcApiRequestFiles(&A, 1, 1);
    peak_ = AllocatedBytes();
    ASSERT_TRUE(Finish(sequence));
    // Missing dependencies are passed over: the file that names them is still fetched and stored.
    EXPECT_EQ(Stored(A), Content(700, FA));
    const std::vector<std::string> lines = log.TakeAll();
    const size_t missing = std::count_if(lines.begin(), lines.end(),
                                         [](const std::string& l) { return l.rfind("FcDep (", 0) == 0; });
    // Some lines must appear, since a silent client would meet the upper limit as well.
    EXPECT_GT(missing, 0u);
    // The repeat limit applies to the lines about missing records; the further 20 leave room for
    // the client's other messages.
    EXPECT_LE(lines.size(), LOG_REPEAT_LIMIT + 20u);
}

// Separates the arrival of the files from their storage: the server disappears in between, and the
// task must still finish from what was received.
TEST_F(FcHostileTest, ATaskWhoseFilesAreAllStoredCompletesAfterTheServerIsLost) {
    Put(TABLE, TableBytes(kTable));
    for (uint32_t id : {FA, FB, FC, FD})
        Put(id, Content(4000, id));
    // The server closes once it sent the table and the four files.
    const CServer& server = Serve({"--program", std::to_string(PROGRAM), "--depend", std::to_string(TABLE), "--mode",
                                   "close-when-done", "--after", "5"});
    Names({&server});
    Start();
    FcProgress before{};
    FcApiGetProgress(&before);
    const uint32_t bases[] = {A, B};
    const uint32_t sequence = FcApiRequestFiles(bases, 2, 1);
    ASSERT_TRUE(Pump([&] { return Asked(server).size() == 5; }));
    // Everything arrives and the server goes before the store has written the files.
    ASSERT_TRUE(WaitFor([&] {
        // This wait runs no timer pass, so the writer cannot store anything while the files come
        // in. With Pump instead, the task could complete before the server was gone.
        FcProgress progress{};
        FcApiGetProgress(&progress);
        return progress.downloadIndex - before.downloadIndex == 5 && FcSrvGetState() != FC_SRV_STATE_CURRENT;
    }));
    // No server comes back on the frozen clock: the stored files alone complete the task.
    ASSERT_TRUE(Pump([&] { return FcApiGetRequestState(sequence) == FILECLI_STATE_DONE; }));
    for (uint32_t base : {A, B, C, D})
        EXPECT_EQ(Stored(base), Content(4000, base + (FA - A))) << base;
    // Still five: the loss of the server must not lead to a second request for files whose data
    // had already arrived.
    EXPECT_EQ(Asked(server).size(), 5u);
}

}  // namespace

namespace {

// The store's version rules on a prepared archive, without a server.
class FcArchiveTest : public FcApiTest {
protected:
    // The store goes first because it holds pointers to both archives; then the loaded table is
    // cleared and the snapshot closed. The base teardown comes last.
    void TearDown() override {
        if (storeStarted_)
            FcArchiveShutdown();
        FcDepClear();
        if (snapshot_)
            HandleClose(snapshot_);
        FcApiTest::TearDown();
    }
    // Starts only the store, without the client around it. The snapshot is a second, new archive
    // in the temporary folder that stands beside the primary one.
    void StartStore(bool withSnapshot) {
        if (withSnapshot) {
            uint32_t error = 0;
            snapshot_ = FileArchiveOpen(temp_.Sub(u"snap.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error,
                                        nullptr);
            // On failure this returns before the store is started, and storeStarted_ stays false,
            // so the teardown does not shut down what never ran.
            ASSERT_TRUE(snapshot_);
        }
        FcArchiveStart(Primary(), snapshot_ ? static_cast<ExeArchiveHandle*>(FileGetStore(snapshot_)) : nullptr);
        storeStarted_ = true;
    }
    // Stores data as id in archive and links the other ids to it.
    static void Keep(ExeArchiveHandle* archive, uint32_t id, const std::string& data, std::vector<uint32_t> links) {
        // Keep(Primary(), X1, "one", {X}) leaves one stored file with two names, and Range(X) then
        // gives (X, X1). This is how a version looks when it is the current one of its base.
        bool opened = false;
        ExeFileArchiveWrite(archive, id, 0, data.data(), static_cast<uint32_t>(data.size()), 0, &opened);
        ExeFileArchiveCloseStream(archive, id, 0, &opened);
        for (uint32_t link : links)
            ASSERT_TRUE(ExeFileArchiveLinkFile(archive, link, id));
    }
    uint32_t FileCount(ExeArchiveHandle* archive) {
        TArray<ArchiveEnumRecord> files;
        ExeFileArchiveListFiles(archive, &files);
        return files.Count();
    }

    HArchive snapshot_ = nullptr;
    bool storeStarted_ = false;
};

TEST_F(FcArchiveTest, AVersionCurrentInTheSnapshotCountsAsStored) {
    StartStore(true);
    Keep(static_cast<ExeArchiveHandle*>(FileGetStore(snapshot_)), X1, "one", {X});
    // Both start at 9, so the zeros expected below prove that the call has written them.
    uint32_t delta = 9, have = 9;
    // A result of 1 says that nothing needs fetching. The primary archive stays empty and no
    // record is made, so the snapshot's copy is used where it is.
    EXPECT_EQ(FcArchiveRequest(1, X1, X, &delta, &have), 1u);
    EXPECT_EQ(delta, 0u);
    EXPECT_EQ(have, 0u);
    EXPECT_EQ(FileCount(Primary()), 0u);
    EXPECT_EQ(FcArchiveGetRecordCount(), 0u);
}

TEST_F(FcArchiveTest, ANewerVersionDemotesTheCurrentOneAsItsDictionary) {
    StartStore(false);
    Keep(Primary(), X1, "one", {X});
    uint32_t delta = 0, have = 0;
    // The result is 0, as X2 has yet to be fetched, and X1 is offered as the file to build the
    // delta on.
    EXPECT_EQ(FcArchiveRequest(1, X2, X, &delta, &have), 0u);
    EXPECT_EQ(delta, X1);
    EXPECT_EQ(Range(X), std::make_pair(0u, 0u));
    EXPECT_EQ(Range(X1), std::make_pair(0u, 0u));
    // Demotion sets one extra bit in both names of the old version, so its content stays readable
    // while X itself is free for the new file.
    EXPECT_EQ(Range(X1 | FC_ARCHIVE_DEMOTED), std::make_pair(X | FC_ARCHIVE_DEMOTED, X1 | FC_ARCHIVE_DEMOTED));
    EXPECT_EQ(Stored(X1 | FC_ARCHIVE_DEMOTED), "one");
    EXPECT_EQ(FcArchiveRequest(1, X2, X, &delta, &have), 0u);  // the record answers now
    EXPECT_EQ(delta, X1);
    EXPECT_EQ(FcArchiveGetRecordCount(), 1u);
}

// Requesting X1 while X2 is current goes backwards. The newer file is removed outright here,
// whereas the test above keeps the old one for a delta.
TEST_F(FcArchiveTest, AnOlderVersionDeletesTheNewerOneFirst) {
    StartStore(false);
    Keep(Primary(), X2, "two", {X});
    uint32_t delta = 0, have = 0;
    EXPECT_EQ(FcArchiveRequest(1, X1, X, &delta, &have), 0u);
    EXPECT_FALSE(ExeFileArchiveHasFile(Primary(), X2, 0));
    EXPECT_EQ(Stored(X2), "");
}

TEST_F(FcArchiveTest, PurgeDemotesStaleVersionsButNeverLowIds) {
    StartStore(false);
    const uint32_t low = 0x1F00, high = 0x2100;  // 0x1F00 <= 8191 < 0x2100
    // The file ids are the base plus 0x10000, and the table below names the base plus 0x10001, so
    // both of these versions are out of date while X1 is still the one listed.
    Keep(Primary(), low + 0x10000, "low", {low});
    Keep(Primary(), high + 0x10000, "high", {high});
    Keep(Primary(), X1, "current", {X});
    const std::string table = TableBytes({0, low + 0x10001, low, 0, high + 0x10001, high, 0, X1, X, 0});
    ASSERT_EQ(FcDepLoad(static_cast<uint32_t>(table.size()), table.data()), 0u);
    FcArchivePurgeStale();
    EXPECT_EQ(Range(low), std::make_pair(low, low + 0x10000));
    // For 0x2100 both names move to their demoted form, while 0x1F00 keeps its stale version
    // untouched although the table names a newer one.
    EXPECT_EQ(Range(high), std::make_pair(0u, 0u));
    EXPECT_EQ(Range(high | FC_ARCHIVE_DEMOTED), std::make_pair(high | FC_ARCHIVE_DEMOTED, (high + 0x10000) | FC_ARCHIVE_DEMOTED));
    EXPECT_EQ(Range(X), std::make_pair(X, X1));
}

}  // namespace

namespace {

// Scripted expansions: data starting "MAP" is a map (may wait, client context only),
// data starting "BAD" fails to expand the first time.
std::atomic<int> g_expands{0};
std::atomic<int> g_expandsOnClient{0};
std::atomic<int> g_badFailures{0};

// The length is tested first, so memcmp never reads past the end of data shorter than three bytes.
int32_t ScriptedClass(uint32_t bytes, const void* data) {
    return bytes >= 3 && !memcmp(data, "MAP", 3) ? 3 : 0;
}
// Counts the calls, and separately those made while an event context is current, which is how
// tests tell where an expansion ran. The failure counter rises for each BAD input, but only the
// call that finds it at 0 reports a failure.
void ScriptedExpand(uint32_t, uint32_t bytes, const void* data, bool* failed, TArray<uint8_t>* newData, void**) {
    ++g_expands;
    if (FcApiGetEventContext())
        ++g_expandsOnClient;
    newData->SetCount(newData->Alloc(), 0);
    *failed = bytes >= 3 && !memcmp(data, "BAD", 3) && g_badFailures++ == 0;
}
const FcBloatOps kScripted = {ScriptedClass, ScriptedExpand};

TEST_F(FcApiTest, AFailedExpansionFetchesTheVersionAgain) {
    // Without the reset a BAD file expanded earlier in the process would have used up the one
    // scripted failure.
    g_badFailures = 0;
    FcArchiveSetBloatOps(&kScripted);
    const std::string x1 = "BAD" + Content(4000, 3);
    Put(T1, TableBytes({0, X1, X, 0}));
    Put(X1, x1);
    const CServer& server = Serve({"--program", std::to_string(PROGRAM), "--depend", std::to_string(T1)});
    Names({&server});
    Start();
    const uint32_t sequence = FcApiRequestFiles(&X, 1, 1);
    ASSERT_TRUE(Pump([&] { return FcApiGetRequestState(sequence) == FILECLI_STATE_DONE; }));
    using P = std::vector<std::pair<uint32_t, uint32_t>>;
    // The second request for X1 is for the whole file again, since no older version exists to
    // build on.
    EXPECT_EQ(Asked(server), (P{{T1, 0}, {X1, 0}, {X1, 0}}));
    // Two expansions of BAD data: the first failed and led to the second download, the second
    // succeeded and was stored.
    EXPECT_EQ(g_badFailures.load(), 2);
    EXPECT_EQ(Stored(X), x1);
}

// The network thread asks about files while the writer stores them: a delivered file is
// always either still held (its data received) or stored, never seen half-worked as not
// received (which would fetch it again), and every version arrives intact.
TEST_F(FcArchiveTest, RequestsBesideTheWriterSeeEachDeliveredFileWhole) {
    FcArchiveSetBloatOps(&kScripted);
    StartStore(false);
    // The ids lie side by side, so file i is 0x4300 + i under base 0x3300 + i. The sizes grow by
    // 97 bytes, from 3000 to 7559.
    constexpr uint32_t kFiles = 48, kBase = 0x3300, kFile = 0x4300;
    std::vector<std::string> contents;
    for (uint32_t i = 0; i < kFiles; ++i) {
        contents.push_back(Content(3000 + 97 * i, i));
        uint32_t delta = 0, have = 0;
        // The requests are made before the thread starts, so each file already has a record when
        // its data is delivered.
        ASSERT_EQ(FcArchiveRequest(1, kFile + i, kBase + i, &delta, &have), 0u);
    }
    std::atomic<bool> stop{false}, allDelivered{false};
    std::atomic<uint32_t> seenUnreceived{0};
    std::thread network([&] {
        // For a file that was delivered, a result of 0 with have also 0 would mean that it is
        // neither stored nor held. The client would fetch it again, so any such sighting is
        // counted as an error.
        auto check = [&](uint32_t delivered) {
            for (uint32_t j = 0; j < delivered; ++j) {
                uint32_t delta = 0, have = 0;
                if (!FcArchiveRequest(1, kFile + j, kBase + j, &delta, &have) && !have)
                    ++seenUnreceived;
            }
        };
        for (uint32_t i = 0; i < kFiles; ++i) {
            const std::string& c = contents[i];
            const auto bytes = static_cast<uint32_t>(c.size());
            // The buffer is handed to FcArchiveDeliver below, and this thread neither frees nor
            // touches it afterwards.
            auto* packed = new uint8_t[bytes];
            uint32_t packedBytes = 0;
            CmpCompress(packed, &packedBytes, c.data(), bytes, nullptr, 0, 0);
            uint8_t id[4];
            FcPut32(id, kFile + i);
            // The checksum runs over the unpacked content and then over the four bytes of the file
            // id, so the same content delivered under another id would not match.
            const uint32_t crc = CrcCompute(CrcCompute(0, c.data(), bytes), id, 4);
            FcArchiveDeliver(kFile + i, 0, crc, bytes, packedBytes, packed);
            // Asks about each file delivered so far, not just the newest, so that early files are
            // looked at while the writer is somewhere in the middle of them.
            check(i + 1);
        }
        allDelivered = true;
        // Keeps asking after the last delivery, because the writer may still be moving files from
        // memory to the archive then.
        while (!stop)
            check(kFiles);
    });
    // The writer runs until the last delivery is written; its passes are counted only once
    // everything is delivered, however slowly the network thread gets there.
    for (int pass = 0; pass < 1000000 && (!allDelivered || FcArchiveGetRecordCount()); pass += allDelivered ? 1 : 0)
        FcArchiveWriterTimerProc(nullptr);
    // The thread uses this function's variables by reference, so it must have ended before they
    // are read for the final checks and before they go out of scope.
    stop = true;
    network.join();
    EXPECT_EQ(FcArchiveGetRecordCount(), 0u);
    EXPECT_EQ(seenUnreceived.load(), 0u);
    for (uint32_t i = 0; i < kFiles; ++i) {
        EXPECT_EQ(Range(kBase + i), std::make_pair(kBase + i, kFile + i));
        EXPECT_EQ(Stored(kBase + i), contents[i]) << i;
    }
}

// The client runs on an event context driven by the test: requests made there are
// signalled there, and client-context expansions run in its update passes.
std::vector<uint32_t> g_posted;  // the sequences posted back
// The handlers are plain functions that receive no fixture, so what they share with the tests is
// kept in globals, which the fixture resets before each test.
bool g_flushOnUpdate = true;
std::function<void()> g_onStart;


// The sequence is the last four bytes of the message. It is copied with memcpy because that
// position need not be aligned for a uint32_t.
void FcApiOnMessage(const EvtMsgHdr* hdr, const void* data) {
    uint32_t sequence;
    memcpy(&sequence, static_cast<const uint8_t*>(data) + hdr->bytes - 4, 4);
    g_posted.push_back(sequence);
}
// Flushing from the update handler is what gives expansions bound to the client context a chance
// to run there.
void OnUpdate(const EvtMsgHdr*, const void*) {
    if (g_flushOnUpdate)
        FcArchiveFlush();
}
void FcApiOnStart(const EvtMsgHdr*, const void*) {
    // Both handlers are registered before the test's own start function runs, so a request made in
    // it cannot be answered before there is someone to receive the answer.
    EvtRegisterHandler(EVENT_MESSAGE, FcApiOnMessage, 0);
    EvtRegisterHandler(EVENT_UPDATE, OnUpdate, 0);
    g_onStart();
}

class FcApiContextTest : public FcApiTest {
protected:
    // The counters and the list of posted sequences are globals and would otherwise still hold the
    // values of the previous test.
    void SetUp() override {
        FcApiTest::SetUp();
        g_posted.clear();
        g_flushOnUpdate = true;
        g_expands = 0;
        g_expandsOnClient = 0;
        QuietEventsInstall();
        FcArchiveSetBloatOps(&kScripted);
    }
    // The context is let go before the event system shuts down, and the quiet hooks are removed
    // after that. The base teardown comes last. Quit does nothing if the test has already called
    // it.
    void TearDown() override {
        Quit();
        EvtShutdown();
        QuietEventsRemove();
        FcApiTest::TearDown();
    }
    // Creates the context, whose first pass runs start on it.
    void Context(std::function<void()> start) {
        // The function must be set before the context is created, because the start handler calls
        // it. It has run by the time Context returns, so variables it sets by reference can be
        // read right away.
        g_onStart = std::move(start);
        EvtCreateContext(FcApiOnStart, 0, nullptr, nullptr);
        live_ = true;
        Pass();
    }
    // One pass of the context and of the timers.
    void Pass() {
        // The clock moves one tick per pass, in contrast to Pump, so code on the context sees time
        // go by.
        ++g_now;
        EvtSchedulerIdle(g_now, 1);
        ExeTimerRunPass();
    }
    bool Passes(const std::function<bool()>& cond) {
        return WaitFor([&] {
            Pass();
            return cond();
        });
    }
    void Quit() {
        if (!live_)
            return;
        // This only asks for the end; the context needs further passes to act on it, so five are
        // run before it counts as gone.
        EvtRequestQuit();
        for (int i = 0; i < 5; ++i)
            Pass();
        live_ = false;
    }

    bool live_ = false;
};

constexpr uint32_t M = 0x3200, M1 = 0x4200;

TEST_F(FcApiContextTest, ARequestMadeOnAContextIsPostedBackThere) {
    Put(TABLE, TableBytes(kTable));
    for (uint32_t id : {FA, FB, FC, FD})
        Put(id, Content(2000, id));
    const CServer& server = Serve({"--program", std::to_string(PROGRAM), "--depend", std::to_string(TABLE)});
    Names({&server});
    uint32_t sequence = 0;
    Context([&] {
        Start();
        const uint32_t bases[] = {A, B};
        sequence = FcApiRequestFiles(bases, 2, 1 | FCREQ_POST_DONE);
    });
    // The value was set inside the start function, so this also confirms that the first pass
    // really ran it.
    ASSERT_EQ(sequence, 1u);
    ASSERT_TRUE(Passes([] { return !g_posted.empty(); }));
    // Compares the whole list, so a sequence posted twice would fail as well.
    EXPECT_EQ(g_posted, std::vector<uint32_t>{1});
    EXPECT_EQ(Stored(A), Content(2000, FA));
}

TEST_F(FcApiContextTest, ADeferredMapWaitsAndIsStoredOnTheClientContext) {
    const std::string map = "MAP" + Content(3000, 6);
    const std::string other = Content(3000, 7);
    // M and X are separate records without dependencies, so nothing but the expansion rule can
    // hold one of them back.
    Put(T1, TableBytes({0, M1, M, 0, X1, X, 0}));
    Put(M1, map);
    Put(X1, other);
    const CServer& server = Serve({"--program", std::to_string(PROGRAM), "--depend", std::to_string(T1)});
    Names({&server});
    const uint32_t bases[] = {M, X};
    Context([&] {
        Start();
        // The flag is combined with threshold 1 and the request has priority 1, so the map is not
        // parked for its priority; only the deferral keeps it waiting.
        FcApiSetOptions(1 | FCOPT_DEFER_EXPANSION);
        FcApiRequestFiles(bases, 2, 1 | FCREQ_POST_DONE);
    });
    // The other file is stored behind the map; the map waits while expansions defer.
    ASSERT_TRUE(Passes([&] { return Stored(X) == other; }));
    // That something does not happen cannot be waited for, so a fixed number of passes gives a
    // wrong expansion the time to show itself.
    for (int i = 0; i < 50; ++i)
        Pass();
    EXPECT_EQ(Stored(M), "");
    EXPECT_EQ(g_expandsOnClient.load(), 0);
    // X is stored, but the request also names M, so it must not be reported as finished yet.
    EXPECT_TRUE(g_posted.empty());
    // Clearing the flag is all it takes: the waiting map is picked up in a later update pass
    // without a new request.
    FcApiSetOptions(1);
    ASSERT_TRUE(Passes([] { return !g_posted.empty(); }));
    EXPECT_EQ(Stored(M), map);
    // The map is expanded once, on the client context. The file X does not count here, because its
    // class allows it to be expanded elsewhere.
    EXPECT_EQ(g_expandsOnClient.load(), 1);
}

// A map that has been received but not yet expanded would be lost with its context. It must be put
// away as a parked copy, so that a later run need not download it again.
TEST_F(FcApiContextTest, ADeferredMapIsParkedWhenTheContextQuits) {
    const std::string map = "MAP" + Content(3000, 6);
    Put(T1, TableBytes({0, M1, M, 0}));
    Put(M1, map);
    const CServer& server = Serve({"--program", std::to_string(PROGRAM), "--depend", std::to_string(T1)});
    Names({&server});
    FcProgress before{};
    Context([&] {
        Start();
        FcApiGetProgress(&before);
        FcApiSetOptions(1 | FCOPT_DEFER_EXPANSION);
        FcApiRequestFiles(&M, 1, 1);
    });
    // The table and the map arrive; the map moves to the client context and waits there.
    ASSERT_TRUE(Passes([&] {
        FcProgress progress{};
        FcApiGetProgress(&progress);
        // Two files, the table and the map, counted from the reading taken just after the start.
        return progress.downloadIndex - before.downloadIndex == 2;
    }));
    for (int i = 0; i < 50; ++i)
        Pass();
    // While the context lives the map is held in memory only, so the parked copy found after Quit
    // must come from the quitting itself.
    EXPECT_FALSE(ExeFileArchiveHasFile(Primary(), M1, FC_ARCHIVE_PARK_STREAM));
    Quit();
    EXPECT_TRUE(ExeFileArchiveHasFile(Primary(), M1, FC_ARCHIVE_PARK_STREAM));
    EXPECT_EQ(Stored(M), "");
    // Parking keeps the data as it was received; the expansion must not be forced just because the
    // context ends.
    EXPECT_EQ(g_expandsOnClient.load(), 0);
}

}  // namespace

}  // namespace FcApiTest_cpp
