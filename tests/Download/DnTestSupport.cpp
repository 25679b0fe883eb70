// Shared download-test helpers.
#include "DnTestSupport.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>

#include "Base/Os/Exe/ExeIo.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Base/Os/Exe/ExeTime.h"
#include "Base/Os/Exe/ExeTimer.h"
#include "Base/Rtl/Prop.h"
#include "Const/ConstApi.h"
#include "Download/DnApi.h"
#include "Download/DnArchive.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Event/EvtIds.h"
#include "Engine/Event/EvtOs.h"
#include "fakes/QuietEvents.h"
#include "Net/FileCli/FcApi.h"
#include "Net/FileCli/FcArchive.h"
#include "Support/FilesIdle.h"

#include <fstream>

// Gives the download tests archive helpers, a scripted installer and the fixtures that open and
// close the download layer. TestInstall::s is the shared state: a test sets the answers, the kOps
// callbacks return them and record what they were asked. DnServerTest counts archive opens in
// users_ so that Stop can balance them. DnContextTest adds an event context; work for it waits in
// g_work until a Pass lets OnUpdate run it.
extern char** environ;

void WaitFilesClosed(uint32_t keep) {
    WaitFilesIdle(keep);
}

void MakeArchive(const std::u16string& path, const std::map<uint32_t, std::string>& files) {
    // Files already open before the call are counted, so the wait at the end covers only what this
    // function opened.
    const uint32_t keep = ExeFileGetOpenCount();
    uint32_t error = 0;
    HArchive archive = FileArchiveOpen(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    ASSERT_TRUE(archive) << U8(path) << " " << error;
    auto* store = static_cast<ExeArchiveHandle*>(FileGetStore(archive));
    for (const auto& [id, text] : files) {
        bool opened = false;
        ExeFileArchiveWrite(store, id, 0, text.data(), static_cast<uint32_t>(text.size()), 0, &opened);
        ExeFileArchiveCloseStream(store, id, 0, &opened);
    }
    HandleClose(archive);
    WaitFilesClosed(keep);
}

// Returns an empty string for a missing file and for a stream that does not open, so a caller
// cannot tell these from a stored empty file.
std::string StoredText(ExeArchiveHandle* archive, uint32_t id) {
    if (!ExeFileArchiveHasFile(archive, id, 0))
        return {};
    bool opened = false;
    if (!ExeFileArchiveOpenStream(archive, id, 0, STREAM_MODE_READ, &opened))
        return {};
    uint32_t bytes = 0;
    const void* data = ExeFileArchiveGetStreamBytes(archive, id, 0, &bytes);
    // Built from the byte count, so zero bytes inside the file survive, and before the unlock ends
    // access to data.
    std::string out(static_cast<const char*>(data), bytes);
    ExeFileArchiveUnlock(data);
    ExeFileArchiveCloseStream(archive, id, 0, &opened);
    return out;
}

// Starts the helper and returns at once, so it can be called before the dialog exists. The result
// is 0 without a display or when the spawn fails; otherwise the caller passes the pid to
// WaitClosed, which reaps the child.
pid_t CloseNextDialog() {
    if (!getenv("DISPLAY"))
        return 0;
    char program[] = KS_CLOSE_WINDOW, cls[] = "Morvanta_Dialog_Class", timeout[] = "20000";
    char* argv[] = {program, cls, timeout, nullptr};
    pid_t pid = 0;
    return posix_spawn(&pid, program, nullptr, nullptr, argv, environ) == 0 ? pid : 0;
}

bool WaitClosed(pid_t pid) {
    int status = 0;
    // A pid of 0 has to be caught first, since waitpid would take it to mean any child in the
    // process group. A helper killed by a signal or ending with a nonzero code counts as not
    // closed.
    return pid && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TestInstall TestInstall::s;

namespace {

void Copy(const std::u16string& from, char16_t* to, uint32_t chars) {
    StrCopy(to, from.c_str(), chars);
}

// Records the request before calling onPatch, so the hook can already look at it. The callers read
// patchResult or installResult afterwards, so a hook can still change the answer.
void Asked(const void* bytes, uint32_t count, const char16_t* target) {
    TestInstall& s = TestInstall::s;
    s.patchedBytes.assign(static_cast<const char*>(bytes), count);
    s.target = target;
    if (s.onPatch)
        s.onPatch();
}

}  // namespace

// The entries are matched to the fields of DnInstallOps by position. Several share a signature,
// such as the patch and install callbacks, so swapping two of them would still compile.
const DnInstallOps TestInstall::kOps = {
    [] { return s.patchPending; },
    [](const void* bytes, uint32_t count, const char16_t* target, bool) {
        ++s.patchCalls;
        Asked(bytes, count, target);
        return s.patchResult;
    },
    [](const void* bytes, uint32_t count, const char16_t* target, bool) {
        ++s.installCalls;
        Asked(bytes, count, target);
        return s.installResult;
    },
    [] { return s.admin; },
    [](char16_t* path, uint32_t chars) { Copy(s.cdPath, path, chars); },
    [](uint32_t chapter) { s.chapter = chapter; },
    [](char16_t* path, uint32_t chars) {
        Copy(s.installPath, path, chars);
        return !s.installPath.empty();
    },
    [](char16_t* path, uint32_t chars) { Copy(s.defaultFolder, path, chars); },
    [](const char16_t* path) { return s.folderValid && path && path[0]; },
    [](char16_t* path, uint32_t chars) {
        // With no answer set, path keeps its old text and false is returned, as when a chooser is
        // closed without a choice.
        if (s.browseAnswer.empty())
            return false;
        Copy(s.browseAnswer, path, chars);
        return true;
    },
};

void DnServerTest::SetUp() {
    FcServerTest::SetUp();
    // The download layer opens its own data archive in the test's folder.
    CloseArchive();
    // Resets every answer, counter and hook, so nothing carries over from an earlier test; the
    // default folder must therefore be set after it.
    TestInstall::s = TestInstall{};
    TestInstall::s.defaultFolder = std::u16string(temp_.Path()) + u"\\";
    DnInstallSetOps(&TestInstall::kOps);
    DnArchiveSetFolder((std::u16string(temp_.Path()) + u"\\").c_str());
}

bool DnServerTest::Open(bool open) {
    // Counted whatever DnArchiveOpen returns, so each call to Open is paired with one release.
    ++users_;
    return DnArchiveOpen(open);
}

void DnServerTest::Release() {
    ASSERT_TRUE(users_);
    --users_;
    DnArchiveRelease();
}

void DnServerTest::Stop() {
    while (users_)
        Release();
    WaitFilesClosed();
}

void DnServerTest::TearDown() {
    FcServerTest::TearDown();
    // The ops and the folder are reset only after the base teardown, so code running during it
    // still gets the test's answers.
    DnInstallSetOps(nullptr);
    DnArchiveSetFolder(nullptr);
    WaitFilesClosed();
}

namespace {


std::function<void()> g_work;

void OnUpdate(const EvtMsgHdr*, const void*) {
    // Empties the slot before running the work, so it runs once and later updates find nothing to
    // do. OnContext relies on the empty slot to tell that the work was picked up.
    if (auto work = std::exchange(g_work, nullptr))
        work();
}
void OnStart(const EvtMsgHdr*, const void*) {
    EvtRegisterHandler(EVENT_UPDATE, OnUpdate, 0);
}

}  // namespace

void DnContextTest::SetUp() {
    DnServerTest::SetUp();
    QuietEventsInstall();
    FcArchiveSetBloatOps(nullptr);
    DownloadEnable(true);
    ASSERT_TRUE(Open());
    EvtCreateContext(OnStart, 0, nullptr, nullptr);
    live_ = true;
    // Gives the new context a first pass so that OnUpdate is registered before a test calls
    // OnContext, which makes only one pass itself.
    Pass();
}

void DnContextTest::Stop() {
    if (live_) {
        // The flow's own shut-down runs in the default context, after the context ends.
        EvtRequestQuit();
        for (int i = 0; i < 5; ++i)
            Pass();
        live_ = false;
    }
    // DownloadShutdown stands in for one release, so users_ drops without a call to Release. With
    // three opens, the shutdown takes one and the base Stop releases the other two. The shutDown_
    // flag keeps a second Stop from repeating this.
    if (!shutDown_ && users_) {
        DownloadShutdown();
        --users_;
        shutDown_ = true;
    }
    DnServerTest::Stop();
}

void DnContextTest::TearDown() {
    DnServerTest::TearDown();
    EvtShutdown();
    QuietEventsRemove();
    DownloadEnable(true);
}

void DnContextTest::OnContext(const std::function<void()>& work) {
    g_work = work;
    Pass();
    ASSERT_FALSE(g_work) << "the context did not run";
}

void DnContextTest::Pass() {
    // Time moves one tick per pass, and the scheduler gets the new value before the timers run.
    ++g_now;
    EvtSchedulerIdle(g_now, 1);
    ExeTimerRunPass();
}

bool DnContextTest::Passes(const std::function<bool()>& cond) {
    return WaitFor([&] {
        Pass();
        return cond();
    });
}

uint32_t DnContextTest::StartupBase(uint32_t i) const {
    uint32_t count = 0;
    // The index must be below the manifest's count, which is not compared here; ServeStartup uses
    // 0 to 2.
    return ConstManifestGet(0, &count)[i];
}

const CServer& DnContextTest::ServeStartup(uint32_t programId, const std::string& programFile, bool hold,
                                          const std::vector<std::string>& extra) {
    constexpr uint32_t TABLE = 0x6F000;
    std::ofstream table(temp_.SysSub("table"));
    for (uint32_t i = 0; i < 3; ++i) {
        table << StartupFile(i) << " " << StartupBase(i) << "\n";
        Put(StartupFile(i), StartupContent(i));
    }
    table << programId << " " << FILECLI_BASE_PROGRAM << "\n";
    // Closed before the server starts, so the buffered lines are in the file when its path is
    // passed on. The table then holds four lines: three startup files and the program, each an id
    // followed by its base.
    table.close();
    Put(programId, programFile);
    std::vector<std::string> args = {"--program", std::to_string(programId), "--depend", std::to_string(TABLE),
                                     "--table", temp_.SysSub("table")};
    if (hold)
        args.push_back("--greeting-hold");
    args.insert(args.end(), extra.begin(), extra.end());
    const CServer& server = Serve(args);
    Names({At(server)});
    return server;
}
