// gtest before Xlib: Xlib's macros (None, Bool) clash with gtest's names.
#include <gtest/gtest.h>

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ErrDump/EdError.h"
#include "Support/TempFolder.h"
#include "Support/XServer.h"
#include "Support/XTestInput.h"

#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace {

// The crash dialog's window on the test's server (0 while there is none).
Window FindDialog() {
    Display* d = TestXDisplay();
    Window root, parent, *children = nullptr, found = 0;
    unsigned int count = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count))
        return 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XClassHint hint{};
        if (!XGetClassHint(d, children[i], &hint))
            continue;
        XWindowAttributes attrs;
        if (!strcmp(hint.res_class, "Morvanta_Dialog_Class") && XGetWindowAttributes(d, children[i], &attrs) &&
            attrs.map_state == IsViewable)
            found = children[i];
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    if (children)
        XFree(children);
    return found;
}

TEST(EdDialog, ACrashShowsTheDialogAndDontSendEndsIt) {
    if (!TestStartXServer())
        GTEST_SKIP() << "no X server";
    TestXSetDpi(0);
    CTempFolder folder;
    // No deployment settings: the dialog offers no send.
    setenv("XDG_CONFIG_HOME", folder.Sys().c_str(), 1);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ErrSetFatalHook(nullptr);
        ErrSetDialogEnabled(true);
        OsSetLogFolder(folder.Path());
        FATAL("Crash dialog test");
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    Window dialog = 0;
    while (!(dialog = FindDialog()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_NE(dialog, 0u) << "no crash dialog appeared";
    char* name = nullptr;
    ASSERT_TRUE(XFetchName(TestXDisplay(), dialog, &name));
    EXPECT_STREQ(name, "BaseTests");
    XFree(name);

    // "Don't send" (at 96 DPI its logical place is its place in pixels).
    int x, y;
    uint32_t w, h;
    TestXGeometry(dialog, &x, &y, &w, &h);
    EXPECT_EQ(w, 630u);
    TestXMove(x + 560, y + 108);
    TestXButton(1, true);
    TestXButton(1, false);
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (done != child) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "the crashed process did not end after the dialog";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
