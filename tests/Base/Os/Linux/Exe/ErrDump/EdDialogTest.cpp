// gtest before Xlib: Xlib's macros (None, Bool) clash with gtest's names.
#include <gtest/gtest.h>

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ErrDump/EdError.h"
#include "Support/TempFolder.h"
#include "Support/XServer.h"
#include "Support/XTestInput.h"

#include "MailPeer.h"

#include <X11/Xutil.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace EdDialogTest_cpp {

namespace {

// Waits for the child until the deadline; true with its status when it ended, false
// (the child killed) when it did not.
bool AwaitExit(pid_t child, const std::chrono::steady_clock::time_point& deadline, int* status) {
    // Polls without blocking, as waitpid gives 0 while the child still runs. A child that
    // overstays is killed and then waited for, so that it does not remain as a zombie or keep its
    // window on the server for the next test.
    pid_t done = 0;
    while ((done = waitpid(child, status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (done == child)
        return true;
    kill(child, SIGKILL);
    waitpid(child, status, 0);
    return false;
}

// The crash dialog's window on the test's server (0 while there is none).
Window FindDialog() {
    // Looks for the window class and not the title, because the title changes with the program's
    // caption. Windows without a class are skipped, and so is a dialog that is not viewable yet
    // and could not be clicked.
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
        // XGetClassHint allocates both strings, and they are released whether or not the window
        // matched.
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    if (children)
        XFree(children);
    return found;
}

// The crash happens in a forked child, since it ends the process. The parent acts as the user: it
// finds the dialog, clicks and checks how the child ended.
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
        // The child inherits the test program's fatal hook. It is removed so that FATAL takes the
        // real path to the dialog.
        ErrSetFatalHook(nullptr);
        ErrSetDialogEnabled(true);
        OsSetLogFolder(folder.Path());
        FATAL("Crash dialog test");
    }
    // One deadline covers both the wait for the dialog and the wait for the child's end.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    Window dialog = 0;
    while (!(dialog = FindDialog()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_NE(dialog, 0u) << "no crash dialog appeared";
    char* name = nullptr;
    ASSERT_TRUE(XFetchName(TestXDisplay(), dialog, &name));
    // No caption was set, so the title is the name of the test program.
    EXPECT_STREQ(name, "BaseTests");
    XFree(name);

    // "Don't send" (at 96 DPI its logical place is its place in pixels).
    int x, y;
    uint32_t w, h;
    TestXGeometry(dialog, &x, &y, &w, &h);
    EXPECT_EQ(w, 630u);
    // The pointer moves in screen coordinates, so the window's own position is added to the place
    // of the button.
    TestXMove(x + 560, y + 108);
    TestXButton(1, true);
    TestXButton(1, false);
    int status = 0;
    ASSERT_TRUE(AwaitExit(child, deadline, &status)) << "the crashed process did not end after the dialog";
    // The process must end by a normal exit with code 1, not by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    unsetenv("XDG_CONFIG_HOME");
}

// The dialog tells the user where the report was saved: the log path it is handed is the
// system's spelling (with '/'), not the program's internal one. A stand-in dialog program
// records what it was given.
TEST(EdDialog, TheDialogIsGivenTheLogPathAsTheSystemSpellsIt) {
    CTempFolder folder;
    const std::string shown = folder.Sys() + "/shown", program = folder.Sys() + "/dialog";
    {
        // The inner block closes the file before it is run: the text must be on disk, and a file
        // still open for writing cannot be executed. The script stores its seventh argument, the
        // log path, without adding a newline.
        std::ofstream script(program);
        script << "#!/bin/sh\nprintf '%s' \"$7\" > '" << shown << "'\n";
    }
    ASSERT_EQ(chmod(program.c_str(), 0700), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The last argument 0 keeps a DISPLAY that is already set.
        setenv("DISPLAY", ":99", 0);  // the stand-in needs no server
        ErrSetFatalHook(nullptr);
        ErrSetDialogEnabled(true);
        ErrSetDialogProgram(program.c_str());
        OsSetLogFolder(folder.Path());
        FATAL("Log path test");
    }
    int status = 0;
    // The output is read only after the child has ended.
    ASSERT_TRUE(AwaitExit(child, std::chrono::steady_clock::now() + std::chrono::seconds(60), &status));
    std::ifstream in(shown);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, folder.Sys() + "/Morvanta.log");
}

// Waits for a dialog window; 0 when none came.
Window AwaitDialog(const std::chrono::steady_clock::time_point& deadline) {
    Window dialog = 0;
    while (!(dialog = FindDialog()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return dialog;
}

// Takes a place inside the window and adds the window's position on the screen, then presses and
// releases the first button there.
void Click(Window window, int x, int y) {
    int wx, wy;
    uint32_t w, h;
    TestXGeometry(window, &wx, &wy, &w, &h);
    TestXMove(wx + x, wy + y);
    TestXButton(1, true);
    TestXButton(1, false);
}

TEST(EdDialog, TheHardwareStopShowsItsMessage) {
    if (!TestStartXServer())
        GTEST_SKIP() << "no X server";
    TestXSetDpi(0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ErrSetDialogEnabled(true);
        OsSetAppCaption("Kesterun Ascendant");
        // Must not return, or the child would run on into the parent's half of the test.
        OsFatalHardwareError();
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    Window box = AwaitDialog(deadline);
    ASSERT_NE(box, 0u);
    char* name = nullptr;
    ASSERT_TRUE(XFetchName(TestXDisplay(), box, &name));
    EXPECT_STREQ(name, "Kesterun Ascendant");
    XFree(name);
    Click(box, 210, 84);
    int status = 0;
    ASSERT_TRUE(AwaitExit(child, deadline, &status)) << "the message did not end the process";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
}

// Takes a report all the way: the settings name a mail server run by this test, the child crashes
// and sends, and the parent checks what the server received.
TEST(EdDialog, SendMailsTheReportAndSaysSo) {
    if (!TestStartXServer())
        GTEST_SKIP() << "no X server";
    TestXSetDpi(0);
    CTempFolder folder;
    TestCert cert;
    uint16_t port;
    // Listen fills in the port, so it has to come before the settings that name it.
    int listener = Listen(&port);
    // The deployment names the report server, its recipients and the authority.
    std::filesystem::create_directories(folder.SysSub("config/Kesterun"));
    std::ofstream(folder.SysSub("config/Kesterun/Settings.ini"))
        << "[Reports]\nServer=localhost:" << port << "\nRecipients=crash@reports.example\n"
        << "Sender=noreply@reports.example\nMailDomain=client.example\nCaFile=" << cert.file << "\n";
    // Set before the fork so that the child inherits it and finds the settings.
    setenv("XDG_CONFIG_HOME", folder.SysSub("config").c_str(), 1);
    MailPeer peer;
    // Runs in the parent only, as a fork copies just the calling thread. It fills peer by
    // reference, so peer may be read only after the join.
    std::thread server([&] { peer.Serve(listener, cert); });
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ErrSetFatalHook(nullptr);
        ErrSetDialogEnabled(true);
        OsSetLogFolder(folder.Path());
        FATAL("Crash dialog send test");
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    Window dialog = AwaitDialog(deadline);
    ASSERT_NE(dialog, 0u) << "no crash dialog appeared";
    Click(dialog, 408, 108);  // the send button
    // Returns when the mail exchange is over, so the success message is looked for only after
    // that.
    server.join();
    close(listener);
    // The success message replaces the dialog; its button ends it.
    Window message = 0;
    // The first dialog has the same class and may still be showing. The width tells them apart:
    // the message is 420 wide, the crash dialog 630.
    while (std::chrono::steady_clock::now() < deadline) {
        message = AwaitDialog(deadline);
        int x, y;
        uint32_t w, h;
        if (message)
            TestXGeometry(message, &x, &y, &w, &h);
        if (message && w == 420)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_NE(message, 0u);
    // Half of the width 420 puts the click in the middle of the message, on its button.
    Click(message, 210, 84);
    int status = 0;
    ASSERT_TRUE(AwaitExit(child, deadline, &status)) << "the crashed process did not end after the dialog";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    unsetenv("XDG_CONFIG_HOME");
    ASSERT_FALSE(peer.commands.empty());
    EXPECT_EQ(peer.commands.front(), "helo client.example\r\n");
    EXPECT_EQ(peer.commands.back(), "quit\r\n");
    EXPECT_NE(peer.message.find("Assertion: Crash dialog send test"), std::string::npos);
    EXPECT_NE(peer.message.find("Subject: Error:Assertion BaseTests (EdDialogTest.cpp:"), std::string::npos);
    // The mail carries the assertion text but not the stack section.
    EXPECT_EQ(peer.message.find("*--> Stack <--*"), std::string::npos);
}

}  // namespace

}  // namespace EdDialogTest_cpp
