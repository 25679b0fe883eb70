// The edit control's copy and paste through the X server's CLIPBOARD selection: what one
// edit copies another client reads, and what another client owns an edit pastes.
#include "CtlTest.h"

#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlEdit.h"
#include "Support/XServer.h"

#include <cstdlib>
#include <string>
#include <thread>

// Xlib's macros (None, Bool) clash with GoogleTest's names: after it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

constexpr uint32_t KEY_C = 67, KEY_V = 86;


using CtlEditClipboardXTest = CtlTest;

TEST_F(CtlEditClipboardXTest, CopiedTextReachesOtherClientsAndTheirsIsPasted) {
    // Without a display a private server is started; with one, that one is used.
    const char* name = getenv("DISPLAY");
    if (!(name && name[0]) && !TestStartXServer())
        GTEST_SKIP() << "no X server";
    FrameId from = Make(CtlEditProc, nullptr, 0, {10, 10}, {200, 28});
    CtlEditSetText(from, u"caf\u00e9 \u4e2d");
    FrameSetFocus(from);  // all selected
    Press(KEY_C, CTL_MOD_CTRL);
    const std::string copied = TestReadClipboard();
    // The clipboard serves on the display it first met: a test of this process that
    // moved DISPLAY to a private server since leaves it on another one.
    if (copied.empty())
        GTEST_SKIP() << "the clipboard serves another display in this process";
    EXPECT_EQ(copied, "caf\xc3\xa9 \xe4\xb8\xad");

    // Another client takes the clipboard and serves every request until told to stop.
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    Atom stop = XInternAtom(display, "TEST_STOP", False);
    XSetSelectionOwner(display, clipboard, window, CurrentTime);
    XSync(display, False);
    std::thread owner([display, stop] {
        for (;;) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == ClientMessage && event.xclient.message_type == stop)
                return;
            if (event.type != SelectionRequest)
                continue;
            TestAnswerClipboardRequest(&event, "fr\xc3\xa9mde");
        }
    });
    // Our side learns of the loss on its serving thread: paste until the foreign text arrives.
    FrameId to = Make(CtlEditProc, nullptr, 0, {10, 50}, {200, 28});
    FrameSetFocus(to);
    auto text = [&] {
        char16_t buffer[16] = {};
        CtlEditGetText(to, 16, buffer);
        return std::u16string(buffer);
    };
    for (int attempt = 0; attempt < 100000 && text() != u"fr\u00e9mde"; ++attempt) {
        CtlEditSetText(to, u"");  // still our own text: again
        std::this_thread::yield();
        Press(KEY_V, CTL_MOD_CTRL);
    }
    EXPECT_EQ(text(), u"fr\u00e9mde");

    Display* stopper = XOpenDisplay(nullptr);
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = window;
    message.xclient.message_type = stop;
    message.xclient.format = 32;
    XSendEvent(stopper, window, False, 0, &message);
    XFlush(stopper);
    owner.join();
    XCloseDisplay(stopper);
    XCloseDisplay(display);
}

}  // namespace
