// What the download tests share: the file-server fixture with the download layer's
// archives in its folder, archives made by the test, an installation table the test
// controls, and a user closing the next dialog window.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Download/DnInstall.h"
#include "Net/FileCli/FcTestServer.h"

// Writes an archive at path holding each id's text as stream 0, and closes it.
void MakeArchive(const std::u16string& path, const std::map<uint32_t, std::string>& files);
// Waits until no more than keep file objects are open (archives close in the background).
void WaitFilesClosed(uint32_t keep = 0);
// The stored text of id in the archive store (empty when absent).
std::string StoredText(ExeArchiveHandle* archive, uint32_t id);

// Starts a helper that closes the next dialog window as a window manager would; 0
// without a display.
pid_t CloseNextDialog();
// Waits for the helper; true when it closed a window.
bool WaitClosed(pid_t pid);

// The installation table of the tests: every answer comes from the fields.
struct TestInstall {
    static TestInstall s;
    static const DnInstallOps kOps;
    bool patchPending = false;
    bool admin = true;
    std::u16string cdPath;
    std::u16string installPath;
    std::u16string defaultFolder;
    uint32_t chapter = ~0u;
    uint32_t patchCalls = 0, installCalls = 0;
    std::string patchedBytes;
    std::u16string target;  // where the last replacement or install was to write
    bool patchResult = true, installResult = true;
    bool folderValid = true;     // a named folder passes validation
    std::u16string browseAnswer;  // the folder the user picks; empty: none
    std::function<void()> onPatch;  // runs when the replacement or the install is asked for
};

// The fixture: the data archive is the download layer's, in the test's folder.
class DnServerTest : public FcServerTest {
protected:
    void SetUp() override;
    void TearDown() override;
    void Stop() override;
    // DnArchiveOpen, counted so that the fixture releases every user at the end.
    bool Open(bool open = true);
    void Release();
    std::u16string Path(const char16_t* name) const { return temp_.Sub(name); }

    uint32_t users_ = 0;
};

// The download flows run on a live interactive event context that the test drives:
// each pass runs the context once (with the work given to OnContext) and the timers.
class DnContextTest : public DnServerTest {
protected:
    void SetUp() override;
    void TearDown() override;
    void Stop() override;
    // Runs work on the context during one pass.
    void OnContext(const std::function<void()>& work);
    void Pass();
    // Passes until cond holds; false after 10 s.
    bool Passes(const std::function<bool()>& cond);
    // Serves the start-up content: the first three base ids of the start-up manifest
    // (one file each) and the program file programFile as the program id; with hold
    // the server keeps its greeting back, so requests stay outstanding; extra goes to
    // the server (a misbehaviour mode).
    const CServer& ServeStartup(uint32_t programId, const std::string& programFile, bool hold = false,
                                const std::vector<std::string>& extra = {});
    uint32_t StartupBase(uint32_t i) const;
    static uint32_t StartupFile(uint32_t i) { return 0x70000 + i; }
    static std::string StartupContent(uint32_t i) { return "start-up file " + std::to_string(i); }

    bool live_ = false;
    bool shutDown_ = false;
};
