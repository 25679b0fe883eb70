/*
 * Checks clipboard text in two settings: kept inside the process when no display is set, and
 * exchanged with other X clients when a server runs. Reads go through one helper that also checks
 * the buffer handed back. The second test moves ownership from this process to a foreign window,
 * whose single request is answered on a separate thread while the main thread keeps reading.
 */
#include "Base/Os/OsClipboard.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <string>
#include <thread>

#include "Base/Rtl/Array.h"
#include "Support/Fatal.h"
#include "Support/TempFolder.h"
#include "Support/XServer.h"

// Xlib's macros (None, Bool) clash with GoogleTest's names: after it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace OsClipboardTest_cpp {

namespace {

// The result must point into the caller's array and end with a terminator; the return copies it
// before the array dies.
std::u16string Get(uint32_t maxChars) {
    TArray<char16_t> text;
    const char16_t* result = OsClipboardGetText(maxChars, &text);
    EXPECT_EQ(result, text.Ptr());
    EXPECT_EQ(text.Last(), 0);
    return result;
}

// Runs the body with DISPLAY unset, restoring it afterwards.
template <class F>
void WithoutDisplay(F body) {
    const char* old = getenv("DISPLAY");
    // Copied because changing the environment can invalidate the pointer getenv returned.
    std::string saved = old ? old : "";
    unsetenv("DISPLAY");
    body();
    if (old)
        setenv("DISPLAY", saved.c_str(), 1);
}

}  // namespace

TEST(OsClipboard, WithoutADisplayTheTextStaysInTheProcess) {
    // The limit counts the terminator: 6 holds all of "hello", 3 leaves room for "he", 1 only for
    // the empty string.
    WithoutDisplay([] {
        struct Case {
            const char16_t* set;
            uint32_t max;
            const char16_t* get;
        } cases[] = {
            {u"hello", 10, u"hello"},
            {u"hello", 6, u"hello"},
            {u"hello", 3, u"he"},
            {u"hello", 1, u""},
            {u"", 10, u""},
        };
        for (const Case& c : cases) {
            OsClipboardSetText(c.set);
            EXPECT_EQ(U8(Get(c.max)), U8(c.get)) << U8(c.set) << " " << c.max;
        }
        // The output array must come in empty, and the limit must be at least 1.
        TArray<char16_t> full;
        full.Append(u'x');
        EXPECT_FATAL(OsClipboardGetText(4, &full), "!text->Count()");
        TArray<char16_t> empty;
        EXPECT_FATAL(OsClipboardGetText(0, &empty), "maxChars");
    });
}

TEST(OsClipboard, OtherClientsReadOurTextAndWeReadTheirs) {
    if (!TestStartXServer())
        GTEST_SKIP() << "no X server";
    OsClipboardSetText(u"caf\u00e9 \u4e2d");
    EXPECT_EQ(TestReadClipboard(), "caf\xc3\xa9 \xe4\xb8\xad");
    EXPECT_EQ(U8(Get(100)), "caf\xc3\xa9 \xe4\xb8\xad");

    // Another client takes the clipboard and serves one request.
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    XSetSelectionOwner(display, clipboard, window, CurrentTime);
    // Makes the server process the ownership change before any read is tried.
    XSync(display, False);
    std::thread owner([display] {
        XEvent event;
        do {
            XNextEvent(display, &event);
        } while (event.type != SelectionRequest);
        TestAnswerClipboardRequest(&event, "from outside");
    });
    // Our serving thread learns of the loss; the read then goes to the new owner.
    std::u16string text;
    // Early reads may still give the old text, so it retries up to 200 times, 10 ms apart.
    for (int i = 0; i < 200 && text != u"from outside"; ++i) {
        text = Get(100);
        if (text != u"from outside")
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The thread uses the display connection, so it must end before the connection closes.
    owner.join();
    EXPECT_EQ(U8(text), "from outside");
    XCloseDisplay(display);
}

}  // namespace OsClipboardTest_cpp
