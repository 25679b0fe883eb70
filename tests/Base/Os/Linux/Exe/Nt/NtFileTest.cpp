// Asynchronous files: opening, ordered completion, flush barriers, notify points,
// transfers split after a resource shortage, disk errors reported to the caller.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "Base/Os/Exe/ExeIo.h"
#include "Base/Os/Linux/Exe/Nt/NtPriv.h"
#include "Base/Os/OsAnsi.h"
#include "Base/Os/OsFileErr.h"
#include "Base/Rtl/Str.h"
#include "Support/Fatal.h"
#include "Support/TempFolder.h"

namespace NtFileTest_cpp {

namespace {

constexpr uint32_t MIB = 1024 * 1024;

struct Note {
    uint32_t code;
    uintptr_t user;
    uint32_t ioId;
    uint32_t result;
    uint64_t offset;
    uint32_t bytes;
};

// What the notify procedure heard, in order; param points at one of these.
struct Recorder {
    std::mutex mutex;
    std::condition_variable cond;
    std::vector<Note> notes;
    std::string fatalText;  // a fatal assertion met inside the notify procedure
    bool probeWait = false;  // the procedure tests an I/O id, which a worker may not

    bool WaitFor(size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return cond.wait_for(lock, std::chrono::seconds(10), [&] { return notes.size() >= count; });
    }
    std::vector<uintptr_t> Users() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<uintptr_t> users;
        for (const Note& note : notes)
            users.push_back(note.user);
        return users;
    }
};

void RecordNotify(NtFileConn* file, uint32_t code, const IoFileNotifyInfo* info, void** param) {
    auto* recorder = static_cast<Recorder*>(*param);
    std::string fatalText;
    if (recorder->probeWait) {
        // The fatal hook throws on this worker: catch it here and hand the text back.
        try {
            IoFileIsIoComplete(file, info->ioId, 0);
        } catch (const FatalError& error) {
            fatalText = error.what();
        }
    }
    std::lock_guard<std::mutex> lock(recorder->mutex);
    recorder->notes.push_back(
        {code, reinterpret_cast<uintptr_t>(info->userPtr), info->ioId, info->result, info->offset, info->bytes});
    if (!fatalText.empty())
        recorder->fatalText = fatalText;
    recorder->cond.notify_all();
}

// Transfers kept back at issue, so the test decides when (and in which order) they run.
std::mutex g_heldMutex;
std::vector<std::pair<NtConn*, NtOp*>> g_held;
std::atomic<bool> g_hold{false};

bool HoldIssue(NtConn* conn, NtOp* op) {
    if (!g_hold.load())
        return false;
    std::lock_guard<std::mutex> lock(g_heldMutex);
    g_held.push_back({conn, op});
    return true;
}

size_t HeldCount() {
    std::lock_guard<std::mutex> lock(g_heldMutex);
    return g_held.size();
}

void Release(size_t index) {
    std::lock_guard<std::mutex> lock(g_heldMutex);
    NtPortPost(g_held[index].first, g_held[index].second, 0);
}

// Every pread/pwrite the files make, and the errors scripted for the next ones.
std::mutex g_ioMutex;
std::vector<std::tuple<bool, uint64_t, uint32_t>> g_ioCalls;
std::vector<int> g_ioErrors;

int ScriptIo(bool write, uint64_t offset, uint32_t bytes) {
    std::lock_guard<std::mutex> lock(g_ioMutex);
    g_ioCalls.emplace_back(write, offset, bytes);
    if (g_ioErrors.empty())
        return 0;
    int err = g_ioErrors.front();
    g_ioErrors.erase(g_ioErrors.begin());
    return err;
}

class NtFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fresh frame: the workers of one that an earlier test left running may still
        // hold that test's closed files for a moment, and they count as alive.
        IoDestroy();
        m_filesAlive = IoGetPerfCounter(IOPERF_FILES_ALIVE);
        ASSERT_FALSE(m_temp.Sys().empty());
        g_held.clear();
        g_ioCalls.clear();
        g_ioErrors.clear();
        NtFileSetIssueHookForTest(HoldIssue);
        NtFileSetIoHookForTest(ScriptIo);
        IoInitialize();
    }
    void TearDown() override {
        g_hold = false;
        IoDestroy();
        NtFileSetIssueHookForTest(nullptr);
        NtFileSetIoHookForTest(nullptr);
    }

    std::u16string Path(const char16_t* name) { return m_temp.Sub(name); }
    std::string SysPath(const char* name) { return m_temp.SysSub(name); }
    void MakeFile(const char* name, const std::string& bytes) {
        int fd = open(SysPath(name).c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(fd);
    }
    std::string ReadFile(const char* name) {
        std::string bytes;
        int fd = open(SysPath(name).c_str(), O_RDONLY);
        char buf[4096];
        for (ssize_t n; fd >= 0 && (n = read(fd, buf, sizeof(buf))) > 0;)
            bytes.append(buf, static_cast<size_t>(n));
        if (fd >= 0)
            close(fd);
        return bytes;
    }
    NtFileConn* Open(const char16_t* name, uint32_t flags, uint32_t* error = nullptr) {
        uint32_t ignored;
        return IoFileOpen(Path(name).c_str(), RecordNotify, error ? error : &ignored, flags, &m_recorder, nullptr,
                          nullptr);
    }

    // Until the worker that finished a closed file's last operation lets go of it, the
    // file stays open (and locked) in the system; true once every file this test opened
    // is gone.
    bool WaitFilesReleased() {
        for (int i = 0; i < 5000 && IoGetPerfCounter(IOPERF_FILES_ALIVE) != m_filesAlive; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return IoGetPerfCounter(IOPERF_FILES_ALIVE) == m_filesAlive;
    }

    CTempFolder m_temp;
    Recorder m_recorder;
    int32_t m_filesAlive = 0;  // files alive before the test
};

TEST_F(NtFileTest, OpenResults) {
    MakeFile("data", "hello");
    MakeFile("shared", "x");
    std::filesystem::create_directory(SysPath("folder"));
    // Another open that reads and lets others read: writing is refused as a sharing violation.
    int other = OsCreateFile(Path(u"shared").c_str(), OS_FILE_ACCESS_READ, OS_FILE_SHARE_READ,
                             OS_FILE_OPEN_EXISTING, 0);
    ASSERT_GE(other, 0);
    struct Case {
        const char16_t* path;  // relative to the folder, or absolute when it starts with '\'
        uint32_t flags;
        bool opened;
        uint32_t error;
    };
    const Case cases[] = {
        {u"missing", 0, false, FILE_ERR_NOT_FOUND},
        {u"missing", IO_FILE_OPEN_WRITE | IO_FILE_OPEN_NO_CREATE, false, FILE_ERR_NOT_FOUND},
        {u"made", IO_FILE_OPEN_WRITE, true, FILE_SUCCESS},
        {u"data", 0, true, FILE_SUCCESS},
        {u"data", IO_FILE_OPEN_READ_ONLY, true, FILE_ERR_SHARING},
        {u"shared", 0, true, FILE_ERR_SHARING},
        {u"shared", IO_FILE_OPEN_WRITE, false, FILE_ERR_SHARING},
        {u"\\dev\\null", 0, false, FILE_ERR_NOT_FOUND},  // not a disk file
        {u"folder", 0, false, FILE_ERR_NOT_FOUND},  // not a disk file either
        {u"folder", IO_FILE_OPEN_WRITE, false, FILE_ERR_NOT_FOUND},
        {u"folder", IO_FILE_OPEN_READ_ONLY, false, FILE_ERR_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path, c.path + StrLen(c.path)));
        std::u16string path = c.path[0] == u'\\' ? std::u16string(c.path) : Path(c.path);
        uint32_t error = 99;
        uint64_t size = 99;
        NtFileConn* file = IoFileOpen(path.c_str(), RecordNotify, &error, c.flags, &m_recorder, &size, nullptr);
        EXPECT_EQ(file != nullptr, c.opened);
        EXPECT_EQ(error, c.error);
        if (file) {
            EXPECT_EQ(size, c.path == std::u16string(u"made") ? 0u : std::u16string(c.path) == u"data" ? 5u : 1u);
            IoFileClose(file, IO_FILE_DONT_TRUNCATE);
        }
    }
    close(other);
    EXPECT_TRUE(IoFileDelete(Path(u"made").c_str()));
    EXPECT_FALSE(IoFileDelete(Path(u"made").c_str()));
}

TEST_F(NtFileTest, FifosAreRefusedWithoutWaitingForAPeer) {
    ASSERT_EQ(mkfifo(SysPath("fifo").c_str(), 0600), 0);
    // A reading open of a FIFO without a writer (the read-only fallback) would wait for one.
    for (uint32_t flags : {0u, IO_FILE_OPEN_READ_ONLY, IO_FILE_OPEN_WRITE}) {
        SCOPED_TRACE(flags);
        std::packaged_task<std::pair<NtFileConn*, uint32_t>()> open([&] {
            uint32_t error = 99;
            NtFileConn* file = Open(u"fifo", flags, &error);
            return std::make_pair(file, error);
        });
        auto result = open.get_future();
        std::thread opener(std::move(open));
        const bool done = result.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        if (!done) {
            // Be the writer it waits for, so that the thread can end.
            int writer = ::open(SysPath("fifo").c_str(), O_WRONLY | O_NONBLOCK);
            result.wait();
            close(writer);
        }
        opener.join();
        EXPECT_TRUE(done) << "the open waited for a peer";
        auto [file, error] = result.get();
        EXPECT_EQ(file, nullptr);
        EXPECT_EQ(error, FILE_ERR_NOT_FOUND);  // not a disk file
        if (file)
            IoFileClose(file, IO_FILE_DONT_TRUNCATE);
    }
}

TEST_F(NtFileTest, OpenMisuseIsFatal) {
    uint32_t error;
    EXPECT_FATAL(IoFileOpen(Path(u"a").c_str(), RecordNotify, &error, IO_FILE_OPEN_WRITE | IO_FILE_OPEN_READ_ONLY,
                            nullptr, nullptr, nullptr),
                 "(flags & FLAGS) != FLAGS");
    EXPECT_FATAL(IoFileOpen(u"relative\\name", RecordNotify, &error, 0, nullptr, nullptr, nullptr),
                 "!StrCmpI(fullPath, temp)");
    NtFileConn* file = Open(u"b", IO_FILE_OPEN_WRITE);
    EXPECT_FATAL(NtFileGetSectorSize(file), "file->sectorSizeMask");  // buffered files have none
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
}

TEST_F(NtFileTest, OperationsOnAClosedOrForeignObjectAreFatal) {
    // A held read keeps the closed file's object alive for the calls below.
    NtFileConn* closed = Open(u"c", IO_FILE_OPEN_WRITE);
    char buf[1];
    g_hold = true;
    IoFileRead(closed, buf, 0, 1, 0, nullptr);
    IoFileClose(closed, IO_FILE_DONT_TRUNCATE);
    // A connection that is not a file.
    NtConn foreign;
    foreign.ioType = NT_SOCKET;
    auto* socket = reinterpret_cast<NtFileConn*>(&foreign);
    const char* const notOpen = "file->fileHandle != INVALID_HANDLE_VALUE";
    const char* const notFile = "file->ioType == NT_FILE";
    struct Case {
        NtFileConn* file;
        int call;
        const char* text;
    };
    const Case cases[] = {
        {closed, 0, notOpen}, {closed, 1, notOpen}, {closed, 2, notOpen}, {closed, 3, notOpen},
        {socket, 0, notFile}, {socket, 1, notFile}, {socket, 2, notFile}, {socket, 4, notFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        switch (c.call) {
            case 0:
                EXPECT_FATAL(IoFileRead(c.file, buf, 0, 1, 0, nullptr), c.text);
                break;
            case 1:
                EXPECT_FATAL(IoFileWrite(c.file, "x", 0, 1, 0, nullptr), c.text);
                break;
            case 2:
                EXPECT_FATAL(IoFileFlush(c.file, false, IO_FILE_DONT_TRUNCATE, nullptr), c.text);
                break;
            case 3:
                EXPECT_FATAL(IoFileClose(c.file, IO_FILE_DONT_TRUNCATE), c.text);
                break;
            case 4:
                EXPECT_FATAL(IoFileNotify(c.file, false, nullptr), c.text);
                break;
        }
    }
    Release(0);
    EXPECT_TRUE(WaitFilesReleased());
}

TEST_F(NtFileTest, ReadOnlyPermissionOpensForReadingOnly) {
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the superuser";
    MakeFile("locked", "x");
    chmod(SysPath("locked").c_str(), 0400);
    uint32_t error;
    NtFileConn* file = Open(u"locked", 0, &error);
    EXPECT_NE(file, nullptr);
    EXPECT_EQ(error, FILE_ERR_ACCESS);
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
    EXPECT_EQ(Open(u"locked", IO_FILE_OPEN_WRITE, &error), nullptr);
    EXPECT_EQ(error, FILE_ERR_ACCESS);
}

TEST_F(NtFileTest, CompletionsArrivingInReverseFinishInIssueOrder) {
    NtFileConn* file = Open(u"f", IO_FILE_OPEN_WRITE);
    g_hold = true;
    uint32_t id1 = IoFileWrite(file, "AAAA", 0, 4, IO_FILE_RW_NOTIFY, reinterpret_cast<void*>(1));
    uint32_t id2 = IoFileWrite(file, "BBBB", 4, 4, IO_FILE_RW_NOTIFY, reinterpret_cast<void*>(2));
    EXPECT_EQ(id2, id1 + 1);
    ASSERT_EQ(HeldCount(), 2u);
    Release(1);
    ASSERT_TRUE(m_recorder.WaitFor(1));
    // The second write has been reported but waits for the first.
    EXPECT_FALSE(IoFileIsIoComplete(file, id2, 0));
    EXPECT_FALSE(IoFileIsIoComplete(file, id1, 0));
    Release(0);
    EXPECT_TRUE(IoFileIsIoComplete(file, id2, 5000));
    EXPECT_TRUE(IoFileIsIoComplete(file, id1, 0));
    EXPECT_EQ(m_recorder.Users(), (std::vector<uintptr_t>{2, 1}));
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
    EXPECT_EQ(ReadFile("f"), "AAAABBBB");
}

TEST_F(NtFileTest, FlushHoldsLaterWritesButNotReads) {
    NtFileConn* file = Open(u"f", IO_FILE_OPEN_WRITE);
    char readBuf[4] = {};
    g_hold = true;
    IoFileWrite(file, "1111", 0, 4, IO_FILE_RW_NOTIFY, reinterpret_cast<void*>(1));
    uint32_t flushId = IoFileFlush(file, true, 6, reinterpret_cast<void*>(10));
    uint32_t laterId = IoFileWrite(file, "2222", 4, 4, IO_FILE_RW_NOTIFY, reinterpret_cast<void*>(2));
    EXPECT_EQ(HeldCount(), 1u);  // the later write is held by the flush, not issued
    uint32_t readId = IoFileRead(file, readBuf, 0, 4, IO_FILE_RW_NOTIFY, reinterpret_cast<void*>(3));
    EXPECT_EQ(HeldCount(), 2u);  // a read behind the flush starts at once
    EXPECT_FALSE(IoFileIsIoComplete(file, flushId, 0));
    g_hold = false;
    Release(0);
    Release(1);
    EXPECT_TRUE(IoFileIsIoComplete(file, laterId, 5000));
    // The read completes on its own schedule; the file may close only after it.
    EXPECT_TRUE(IoFileIsIoComplete(file, readId, 5000));
    std::vector<uintptr_t> users = m_recorder.Users();
    users.erase(std::remove(users.begin(), users.end(), 3u), users.end());
    // The flush reports after the first write; the write it released may report before
    // the flush does, but its data moved only after the flush (see the contents below).
    ASSERT_EQ(users.size(), 3u);
    EXPECT_EQ(users[0], 1u);
    std::sort(users.begin(), users.end());
    EXPECT_EQ(users, (std::vector<uintptr_t>{1, 2, 10}));
    {
        std::lock_guard<std::mutex> lock(m_recorder.mutex);
        for (const Note& note : m_recorder.notes) {
            if (note.user == 10) {
                EXPECT_EQ(note.code, NOTIFY_FILE_FLUSH);
                EXPECT_EQ(note.ioId, flushId);
                EXPECT_EQ(note.result, FILE_SUCCESS);
            }
        }
    }
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
    // Truncated to 6 by the flush, then the held write went after it.
    EXPECT_EQ(ReadFile("f"), "11112222");
}

TEST_F(NtFileTest, NotifyMarksAPointInTheSequence) {
    MakeFile("f", "abcd");
    NtFileConn* file = Open(u"f", 0);
    // Nothing outstanding: posted at once.
    uint32_t first = IoFileNotify(file, true, reinterpret_cast<void*>(1));
    EXPECT_TRUE(IoFileIsIoComplete(file, first, 5000));
    char buf[4];
    g_hold = true;
    uint32_t readId = IoFileRead(file, buf, 0, 4, IO_FILE_RW_NOTIFY, reinterpret_cast<void*>(2));
    uint32_t behind = IoFileNotify(file, true, reinterpret_cast<void*>(3));
    EXPECT_FALSE(IoFileIsIoComplete(file, behind, 20));
    Release(0);
    EXPECT_TRUE(IoFileIsIoComplete(file, behind, 5000));
    EXPECT_TRUE(IoFileIsIoComplete(file, readId, 0));
    std::lock_guard<std::mutex> lock(m_recorder.mutex);
    ASSERT_EQ(m_recorder.notes.size(), 3u);
    EXPECT_EQ(m_recorder.notes[1].code, NOTIFY_FILE_READ);
    EXPECT_EQ(m_recorder.notes[2].code, NOTIFY_FILE_NOTIFY);
    EXPECT_EQ(m_recorder.notes[2].ioId, behind);
    EXPECT_EQ(std::string(buf, 4), "abcd");
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
}

TEST_F(NtFileTest, ShortageSplitsIntoPiecesAndRetries) {
    const uint64_t offset = 4096;
    const uint32_t bytes = 10 * MIB;
    std::string content(offset + bytes, '\0');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 7 + i / 4096);
    struct Case {
        bool write;
        uint32_t flags;
        int shortage;
    };
    // An asynchronous read queued for the retry timer; a synchronous write retried by its caller.
    const Case cases[] = {{false, IO_FILE_RW_NOTIFY, ENOMEM}, {true, IO_FILE_RW_SYNC, EAGAIN}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.write);
        MakeFile("big", c.write ? std::string(offset + bytes, 'z') : content);
        NtFileConn* file = Open(u"big", IO_FILE_OPEN_WRITE);
        std::vector<char> buffer(bytes);
        if (c.write)
            memcpy(buffer.data(), content.data() + offset, bytes);
        {
            std::lock_guard<std::mutex> lock(g_ioMutex);
            g_ioCalls.clear();
            g_ioErrors = {c.shortage};
        }
        uint32_t syncResult = ~0u;
        uint32_t id = c.write ? IoFileWrite(file, buffer.data(), offset, bytes, c.flags, &syncResult)
                              : IoFileRead(file, buffer.data(), offset, bytes, c.flags, nullptr);
        if (c.write) {
            // Moved when the call returns, every piece of it.
            EXPECT_EQ(syncResult, FILE_SUCCESS);
            EXPECT_EQ(ReadFile("big").substr(offset, 64), content.substr(offset, 64));
        }
        EXPECT_TRUE(IoFileIsIoComplete(file, id, 5000));
        if (!c.write) {
            ASSERT_TRUE(m_recorder.WaitFor(1));
            std::lock_guard<std::mutex> lock(m_recorder.mutex);
            ASSERT_EQ(m_recorder.notes.size(), 1u);  // once, for the whole transfer
            EXPECT_EQ(m_recorder.notes[0].offset, offset);
            EXPECT_EQ(m_recorder.notes[0].bytes, bytes);
            EXPECT_EQ(m_recorder.notes[0].result, FILE_SUCCESS);
            EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), content.begin() + offset));
        }
        std::vector<std::tuple<bool, uint64_t, uint32_t>> calls;
        {
            std::lock_guard<std::mutex> lock(g_ioMutex);
            calls = g_ioCalls;
        }
        ASSERT_GE(calls.size(), 4u);
        EXPECT_EQ(calls[0], std::make_tuple(c.write, offset, bytes));  // the one that failed
        std::vector<std::tuple<bool, uint64_t, uint32_t>> pieces(calls.begin() + 1, calls.end());
        std::sort(pieces.begin(), pieces.end());
        EXPECT_EQ(pieces, (std::vector<std::tuple<bool, uint64_t, uint32_t>>{{c.write, offset, 4 * MIB},
                                                                             {c.write, offset + 4 * MIB, 4 * MIB},
                                                                             {c.write, offset + 8 * MIB, 2 * MIB}}));
        IoFileClose(file, IO_FILE_DONT_TRUNCATE);
        EXPECT_EQ(IoGetPerfCounter(IOPERF_FILE_READ_BYTES) + IoGetPerfCounter(IOPERF_FILE_WRITE_BYTES), 0);
        if (c.write) {
            EXPECT_TRUE(ReadFile("big") == std::string(offset, 'z') + content.substr(offset));
        }
        m_recorder.notes.clear();
    }
}

TEST_F(NtFileTest, DiskErrorsAreReportedNotFatal) {
    MakeFile("f", "abcd");
    struct Case {
        bool write;
        uint64_t offset;
        int error;  // scripted errno, or 0 for a read past the end
        uint32_t result;
    };
    const Case cases[] = {
        {false, 2, 0, FILE_ERR_PATH},  // a short read
        {true, 0, ENOSPC, OsFileErrFromErrno(ENOSPC)},
        {false, 0, EIO, OsFileErrFromErrno(EIO)},
    };
    NtFileConn* file = Open(u"f", IO_FILE_OPEN_WRITE);
    char buf[4];
    size_t count = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(count);
        {
            std::lock_guard<std::mutex> lock(g_ioMutex);
            g_ioErrors = {c.error};
        }
        uint32_t id = c.write ? IoFileWrite(file, "wxyz", c.offset, 4, IO_FILE_RW_NOTIFY, nullptr)
                              : IoFileRead(file, buf, c.offset, 4, IO_FILE_RW_NOTIFY, nullptr);
        ASSERT_TRUE(m_recorder.WaitFor(++count));
        EXPECT_TRUE(IoFileIsIoComplete(file, id, 5000));
        std::lock_guard<std::mutex> lock(m_recorder.mutex);
        EXPECT_EQ(m_recorder.notes.back().result, c.result);
        EXPECT_NE(c.result, FILE_SUCCESS);
    }
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
    EXPECT_EQ(ReadFile("f"), "abcd");
}

// Without a notify, a synchronous transfer hands its result to the caller.
TEST_F(NtFileTest, SynchronousTransfersReportTheirResult) {
    MakeFile("f", "abcd");
    struct Case {
        bool write;
        uint64_t offset;
        int error;  // scripted errno
        uint32_t result;
    };
    const Case cases[] = {
        {false, 0, 0, FILE_SUCCESS},
        {false, 2, 0, FILE_ERR_PATH},  // a short read
        {false, 0, EIO, OsFileErrFromErrno(EIO)},
        {true, 0, ENOSPC, OsFileErrFromErrno(ENOSPC)},
        {true, 4, 0, FILE_SUCCESS},
    };
    NtFileConn* file = Open(u"f", IO_FILE_OPEN_WRITE);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.write << " at " << c.offset);
        {
            std::lock_guard<std::mutex> lock(g_ioMutex);
            g_ioErrors = {c.error};
        }
        char buf[4] = {};
        uint32_t result = ~0u;
        uint32_t id = c.write ? IoFileWrite(file, "wxyz", c.offset, 4, IO_FILE_RW_SYNC, &result)
                              : IoFileRead(file, buf, c.offset, 4, IO_FILE_RW_SYNC, &result);
        EXPECT_EQ(result, c.result);
        EXPECT_TRUE(IoFileIsIoComplete(file, id, 5000));
    }
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
    EXPECT_EQ(ReadFile("f"), "abcdwxyz");
    std::lock_guard<std::mutex> lock(m_recorder.mutex);
    EXPECT_TRUE(m_recorder.notes.empty());
}

TEST_F(NtFileTest, WorkersMayNotTestIoIds) {
    NtFileConn* file = Open(u"f", IO_FILE_OPEN_WRITE);
    m_recorder.probeWait = true;
    IoFileWrite(file, "a", 0, 1, IO_FILE_RW_NOTIFY, nullptr);
    ASSERT_TRUE(m_recorder.WaitFor(1));
    EXPECT_EQ(m_recorder.fatalText, "AssertCanWait");
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
}

TEST_F(NtFileTest, CloseEndsSharingWhileAnOpIsStillInFlight) {
    MakeFile("f", "0123456789");
    NtFileConn* file = Open(u"f", IO_FILE_OPEN_WRITE);
    char buf[2];
    g_hold = true;
    IoFileRead(file, buf, 0, 2, 0, nullptr);  // held back, no notification
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
    uint32_t error = 0;
    NtFileConn* again = Open(u"f", IO_FILE_OPEN_WRITE, &error);
    EXPECT_NE(again, nullptr);
    EXPECT_EQ(error, FILE_SUCCESS);
    Release(0);
    if (again)
        IoFileClose(again, IO_FILE_DONT_TRUNCATE);
    EXPECT_TRUE(WaitFilesReleased());
}

TEST_F(NtFileTest, CloseTruncatesAndRefusesNotifyingOps) {
    MakeFile("f", "0123456789");
    NtFileConn* file = Open(u"f", IO_FILE_OPEN_WRITE);
    char buf[2];
    g_hold = true;
    uint32_t id = IoFileRead(file, buf, 0, 2, IO_FILE_RW_NOTIFY, nullptr);
    EXPECT_FATAL(IoFileClose(file, IO_FILE_DONT_TRUNCATE), "IoFileClose");
    Release(0);
    EXPECT_TRUE(IoFileIsIoComplete(file, id, 5000));
    ASSERT_TRUE(m_recorder.WaitFor(1));
    IoFileClose(file, 3);
    EXPECT_EQ(ReadFile("f"), "012");
    // The close ends the file's sharing at once, even while a worker still holds it.
    // A truncation moves the last-write time, so the time is set afterwards.
    const uint64_t writeTime = 132000000000000000ull;  // a file time in 2019, whole seconds
    file = Open(u"f", IO_FILE_OPEN_WRITE);
    NtFileSetTime(file, writeTime);
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
    uint64_t size = 0, time = 0;
    uint32_t error;
    file = IoFileOpen(Path(u"f").c_str(), RecordNotify, &error, 0, &m_recorder, &size, &time);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(time, writeTime);
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
    EXPECT_TRUE(WaitFilesReleased());
}

TEST_F(NtFileTest, IoIdsStepOverZeroAtTheWrap) {
    NtFileConn* file = Open(u"f", IO_FILE_OPEN_WRITE);
    // The file head is the connection head: start its ids just below the wrap.
    NtConn* conn = reinterpret_cast<NtConn*>(file);
    conn->nextIoId = conn->completedIoId = 0xFFFFFFFEu;
    g_hold = true;
    uint32_t ids[3];
    for (uint32_t i = 0; i < 3; ++i)
        ids[i] = IoFileWrite(file, "w", i, 1, IO_FILE_RW_NOTIFY, nullptr);
    EXPECT_EQ(ids[0], 0xFFFFFFFFu);
    EXPECT_EQ(ids[1], 1u);
    EXPECT_EQ(ids[2], 2u);
    EXPECT_TRUE(IoFileIsIoComplete(file, 0xFFFFFFFEu, 0));
    for (uint32_t id : ids)
        EXPECT_FALSE(IoFileIsIoComplete(file, id, 0));
    // Finished in reverse: the ids after the wrap count as later than those before it.
    Release(2);
    Release(1);
    ASSERT_TRUE(m_recorder.WaitFor(2));
    EXPECT_FALSE(IoFileIsIoComplete(file, ids[1], 0));
    Release(0);
    EXPECT_TRUE(IoFileIsIoComplete(file, ids[2], 5000));
    for (uint32_t id : ids)
        EXPECT_TRUE(IoFileIsIoComplete(file, id, 0));
    EXPECT_FALSE(IoFileIsIoComplete(file, 3, 0));
    ASSERT_TRUE(m_recorder.WaitFor(3));
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
    EXPECT_EQ(ReadFile("f"), "www");
}

// Several threads issue transfers, notify points and flushes on one file at once; every
// id completes, the barriers run in issue order and the data of every write arrives.
TEST_F(NtFileTest, ConcurrentIssuersOnOneFile) {
    NtFileConn* file = Open(u"f", IO_FILE_OPEN_WRITE);
    constexpr uint32_t THREADS = 4;
    constexpr uint32_t ROUNDS = 40;
    std::atomic<uint32_t> notifying{0};
    std::vector<std::thread> issuers;
    for (uint32_t t = 0; t < THREADS; ++t) {
        issuers.emplace_back([&, t] {
            char readBuf[ROUNDS][4];
            uint32_t last = 0;
            for (uint32_t i = 0; i < ROUNDS; ++i) {
                const uint64_t at = (t * ROUNDS + i) * 4;
                last = IoFileWrite(file, "abcd", at, 4, IO_FILE_RW_NOTIFY, nullptr);
                notifying += 1;
                // Behind a flush a synchronous write would be misuse, a synchronous read is not.
                uint32_t readId = IoFileRead(file, readBuf[i], at, 4, i % 2 ? IO_FILE_RW_SYNC : 0, nullptr);
                if (i % 8 == 3) {
                    last = IoFileFlush(file, true, IO_FILE_DONT_TRUNCATE, reinterpret_cast<void*>(1));
                    notifying += 1;
                } else if (i % 8 == 6) {
                    last = IoFileNotify(file, true, reinterpret_cast<void*>(2));
                    notifying += 1;
                }
                if (i % 5 == 0) {
                    EXPECT_TRUE(IoFileIsIoComplete(file, readId, 10000));
                }
            }
            EXPECT_TRUE(IoFileIsIoComplete(file, last, 10000));
        });
    }
    for (std::thread& issuer : issuers)
        issuer.join();
    ASSERT_TRUE(m_recorder.WaitFor(notifying.load()));
    {
        std::lock_guard<std::mutex> lock(m_recorder.mutex);
        EXPECT_EQ(m_recorder.notes.size(), notifying.load());
        uint32_t lastBarrier = 0;
        for (const Note& note : m_recorder.notes) {
            EXPECT_EQ(note.result, FILE_SUCCESS);
            if (note.code == NOTIFY_FILE_FLUSH || note.code == NOTIFY_FILE_NOTIFY) {
                EXPECT_GT(note.ioId, lastBarrier);
                lastBarrier = note.ioId;
            }
        }
    }
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
    EXPECT_TRUE(WaitFilesReleased());
    EXPECT_EQ(IoGetPerfCounter(IOPERF_FILE_READ_BYTES), 0);
    EXPECT_EQ(IoGetPerfCounter(IOPERF_FILE_WRITE_BYTES), 0);
    std::string expected;
    for (uint32_t i = 0; i < THREADS * ROUNDS; ++i)
        expected += "abcd";
    EXPECT_EQ(ReadFile("f"), expected);
}

// Each notify that finishes starts the next one on the same worker: a long run of them
// behind one slow read must not exhaust the worker's stack, and still runs in order.
TEST_F(NtFileTest, LongRunOfNotifyOpsBehindASlowRead) {
    MakeFile("f", "abcd");
    NtFileConn* file = Open(u"f", 0);
    char buf[4];
    g_hold = true;
    IoFileRead(file, buf, 0, 4, 0, nullptr);
    constexpr uint32_t RUN = 100000;
    uint32_t first = 0;
    uint32_t last = 0;
    for (uint32_t i = 0; i < RUN; ++i) {
        // Every thousandth reports, so the order is seen without recording them all.
        last = IoFileNotify(file, i % 1000 == 999, reinterpret_cast<void*>(static_cast<uintptr_t>(i)));
        if (!first)
            first = last;
    }
    EXPECT_FALSE(IoFileIsIoComplete(file, first, 0));
    Release(0);
    EXPECT_TRUE(IoFileIsIoComplete(file, last, 20000));
    ASSERT_TRUE(m_recorder.WaitFor(RUN / 1000));
    {
        std::lock_guard<std::mutex> lock(m_recorder.mutex);
        for (size_t i = 0; i < m_recorder.notes.size(); ++i) {
            EXPECT_EQ(m_recorder.notes[i].code, NOTIFY_FILE_NOTIFY);
            EXPECT_EQ(m_recorder.notes[i].user, i * 1000 + 999);
        }
    }
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
}

}  // namespace

}  // namespace NtFileTest_cpp
