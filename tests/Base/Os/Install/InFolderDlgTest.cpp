/*
 * Runs the program's own folder dialog on a test X server. InFolderBrowse keeps the test's thread
 * in the dialog loop, so a second thread finds the window by its title and types the keys of the
 * case. The fixture's picker gives no answer, which is what brings this dialog up.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Base/Os/Install/InFolder.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Str.h"
#include "InstallTestSupport.h"
#include "Support/XServer.h"
#include "Support/XTestInput.h"

// Xlib's macros (None, Bool) clash with GoogleTest's names: after it.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace InFolderDlgTest_cpp {

namespace {

// The viewable top-level window titled name, or 0.
Window FindWindow(Display* display, const char* name) {
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    // Only direct children of the root are listed. The list and each title belong to the caller
    // and are released with XFree, also when nothing matches.
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        char* title = nullptr;
        XWindowAttributes attributes;
        // A window that is not yet viewable is passed over, since X refuses to give it the focus.
        if (XFetchName(display, children[i], &title) && title && std::string(title) == name &&
            XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable)
            found = children[i];
        if (title)
            XFree(title);
    }
    if (children)
        XFree(children);
    return found;
}

// Types keys into the dialog once it shows, from a thread of its own while the dialog
// runs its loop on the test's thread.
void TypeInto(const std::vector<KeySym>& keys) {
    Display* display = TestXDisplay();
    Window window = 0;
    // Waits up to 1000 times 10 ms, about ten seconds.
    for (int i = 0; i < 1000 && !window; ++i) {
        window = FindWindow(display, "Select installation folder");
        if (!window)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!window) {
        ADD_FAILURE() << "no dialog window";
        return;
    }
    TestXFocus(window);
    for (KeySym key : keys) {
        // X keycodes lie 8 above the key positions that TestXKey takes.
        uint32_t position = XKeysymToKeycode(display, key) - 8;
        TestXKey(position, true);
        TestXKey(position, false);
    }
}

using InFolderDialogTest = InstallFixture;

}  // namespace

TEST_F(InFolderDialogTest, TheUserEditsThePathAndAcceptsOrCancels) {
    if (!TestStartXServer())
        GTEST_SKIP() << "no X server";
    // The field starts with the path ending in "x": y, backspace and z make it "xz". With too
    // little space, Return brings up a box and leaves the dialog open, so Escape is needed to end
    // it.
    struct Case {
        const char* what;
        std::vector<KeySym> keys;
        uint64_t freeBytes;
        uint32_t result;
        std::u16string folder;
        size_t boxes;
    } cases[] = {
        {"typed and accepted", {XK_y, XK_BackSpace, XK_z, XK_Return}, 4'000'000'000ull, 1, home_.Path(u"xz"), 0},
        {"cancelled", {XK_y, XK_Escape}, 4'000'000'000ull, 0, home_.Path(u"x"), 0},
        {"refused, then cancelled", {XK_Return, XK_Escape}, 1'000'000ull, 0, home_.Path(u"x"), 1},
    };
    for (const Case& c : cases) {
        s_boxes.clear();
        s_freeBytes = c.freeBytes;
        char16_t folder[MAX_PATH];
        StrCopy(folder, home_.Path(u"x").c_str(), MAX_PATH);
        // Started first, because InFolderBrowse returns only when the dialog has ended.
        std::thread typist(TypeInto, c.keys);
        EXPECT_EQ(InFolderBrowse(MAX_PATH, folder), c.result) << c.what;  // no system picker
        typist.join();
        char16_t expected[MAX_PATH];
        PathFromString(expected, c.folder.c_str(), MAX_PATH);
        // An accepted folder comes back in normalized form; after a cancel the buffer is as it was
        // passed in.
        EXPECT_EQ(U8(folder), U8(c.result ? expected : c.folder.c_str())) << c.what;
        EXPECT_EQ(s_boxes.size(), c.boxes) << c.what;
    }
}

}  // namespace InFolderDlgTest_cpp
