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
#include "Download/DnArchive.h"

extern char** environ;

void WaitFilesClosed(uint32_t keep) {
    for (int i = 0; i < 5000 && (ExeFileGetOpenCount() > keep || ExeFileGetBytesInFlight() ||
                                 (!keep && IoGetPerfCounter(IOPERF_FILES_ALIVE)));
         ++i)
        IoSleep(1);
}

void MakeArchive(const std::u16string& path, const std::map<uint32_t, std::string>& files) {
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

std::string StoredText(ExeArchiveHandle* archive, uint32_t id) {
    if (!ExeFileArchiveHasFile(archive, id, 0))
        return {};
    bool opened = false;
    if (!ExeFileArchiveOpenStream(archive, id, 0, STREAM_MODE_READ, &opened))
        return {};
    uint32_t bytes = 0;
    const void* data = ExeFileArchiveGetStreamBytes(archive, id, 0, &bytes);
    std::string out(static_cast<const char*>(data), bytes);
    ExeFileArchiveUnlock(data);
    ExeFileArchiveCloseStream(archive, id, 0, &opened);
    return out;
}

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
    return pid && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TestInstall TestInstall::s;

namespace {

void Copy(const std::u16string& from, char16_t* to, uint32_t chars) {
    StrCopy(to, from.c_str(), chars);
}

}  // namespace

const DnInstallOps TestInstall::kOps = {
    [] { return s.patchPending; },
    [](const void* bytes, uint32_t count, const char16_t*, const char16_t*) {
        ++s.patchCalls;
        s.patchedBytes.assign(static_cast<const char*>(bytes), count);
        return s.patchResult;
    },
    [](const void* bytes, uint32_t count, const char16_t*, const char16_t*) {
        ++s.installCalls;
        s.patchedBytes.assign(static_cast<const char*>(bytes), count);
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
    [](const char16_t* path) { return path && path[0]; },
    [](char16_t*, uint32_t) { return false; },
};

void DnServerTest::SetUp() {
    FcServerTest::SetUp();
    // The download layer opens its own data archive in the test's folder.
    CloseArchive();
    TestInstall::s = TestInstall{};
    TestInstall::s.defaultFolder = std::u16string(temp_.Path()) + u"\\";
    DnInstallSetOps(&TestInstall::kOps);
    DnArchiveSetFolder((std::u16string(temp_.Path()) + u"\\").c_str());
}

bool DnServerTest::Open(bool open) {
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
    DnInstallSetOps(nullptr);
    DnArchiveSetFolder(nullptr);
    WaitFilesClosed();
}
