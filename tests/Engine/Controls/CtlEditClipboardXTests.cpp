// The edit control's copy and paste through the X server's CLIPBOARD selection: what one
// edit copies another client reads, and what another client owns an edit pastes.
#include "CtlTest.h"

#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlEdit.h"
#include "Support/XServer.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

// Xlib's macros (None, Bool) clash with GoogleTest's names: after it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace CtlEditClipboardXTests_cpp {

namespace {

constexpr uint32_t KEY_C = 67, KEY_V = 86;

class CtlEditClipboardXTest : public CtlTest {
protected:
    bool RoundTrip();
};

// The round trip, in a process of its own: false (with the reason on stderr) when it fails.
bool CtlEditClipboardXTest::RoundTrip() {
    FrameId from = Make(CtlEditProc, nullptr, 0, {10, 10}, {200, 28});
    CtlEditSetText(from, u"caf\u00e9 \u4e2d");
    FrameSetFocus(from);  // all selected
    Press(KEY_C, CTL_MOD_CTRL);
    const std::string copied = TestReadClipboard();
    if (copied != "caf\xc3\xa9 \xe4\xb8\xad") {
        fprintf(stderr, "copied: %s\n", copied.c_str());
        return false;
    }
    // Another client takes the clipboard and serves every request until told to stop.
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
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
    const bool pasted = text() == u"fr\u00e9mde";
    if (!pasted)
        fprintf(stderr, "the foreign text was not pasted\n");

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
    return pasted;
}

// The X server's clipboard is one for all its clients, and this process's clipboard
// serves on the display it first meets: the round trip runs in a child process with a
// private server, so no other test's copy and paste can meet it.
TEST_F(CtlEditClipboardXTest, CopiedTextReachesOtherClientsAndTheirsIsPasted) {
    EXPECT_EXIT(
        {
            const bool ok = !TestStartXServer() || RoundTrip();
            // The fixture is taken down before the process ends (its exit steps check it).
            TearDown();
            exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace

}  // namespace CtlEditClipboardXTests_cpp
