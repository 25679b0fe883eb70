/*
 * Plays a user at a dialog from a thread of its own, while the test's thread is free to run that
 * dialog. The thread polls every 50 ms for a dialog, hashes its pixels and calls the given action
 * once two hashes in a row agree. CloseBox, Click and Key are actions for it to use, and Wait
 * hands the hash back.
 */
#include "Support/XUser.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <string>

#include "Base/Rtl/Crc.h"
#include "Support/XTestInput.h"
#include "XWindow/XFindWindow.h"

Window TestXFindDialog(Display* d, Window parent) {
    return XFindWindowByClass(d, parent, "Morvanta_Dialog_Class");
}

uint32_t TestXWindowHash(Display* d, Window w) {
    XWindowAttributes attrs{};
    XGetWindowAttributes(d, w, &attrs);
    XImage* image = XGetImage(d, w, 0, 0, attrs.width, attrs.height, AllPlanes, ZPixmap);
    if (!image)
        return 0;
    // Three of each pixel's four bytes are kept; the fourth carries no colour at 24 bits.
    std::string rgb;
    for (int row = 0; row < attrs.height; ++row)
        for (int col = 0; col < attrs.width; ++col)
            rgb.append(image->data + row * image->bytes_per_line + col * 4, 3);
    XDestroyImage(image);
    // Not painted yet: one colour all over.
    bool uniform = true;
    for (size_t i = 3; i < rgb.size() && uniform; i += 3)
        uniform = rgb.compare(i, 3, rgb, 0, 3) == 0;
    return uniform ? 0 : CrcCompute(0, rgb.data(), rgb.size());
}

CUser::CUser(std::function<void(Window)> act) {
    m_thread = std::thread([this, act] {
        Display* d = TestXDisplay();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        Window w = 0;
        uint32_t last = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (!w)
                w = TestXFindDialog(d, DefaultRootWindow(d));
            if (!w)
                continue;
            const uint32_t h = TestXWindowHash(d, w);
            // A hash of 0 means not painted, so two blank looks in a row do not count as settled.
            if (h && h == last) {
                m_hash = h;
                act(w);
                return;
            }
            last = h;
        }
    });
}

// Destroying a std::thread that is still joinable would end the process.
CUser::~CUser() {
    if (m_thread.joinable())
        m_thread.join();
}

uint32_t CUser::Wait() {
    // The join comes before the read, so the thread's write to m_hash is complete. A second call
    // would throw, as nothing is left to join.
    m_thread.join();
    return m_hash;
}

void CloseBox(Window w) {
    Display* d = TestXDisplay();
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    XSendEvent(d, w, False, NoEventMask, &e);
    XFlush(d);
}

void Click(Window w, int x, int y) {
    int left, top;
    uint32_t width, height;
    TestXGeometry(w, &left, &top, &width, &height);
    TestXMove(left + x, top + y);
    TestXButton(1, true);
    TestXButton(1, false);
}

void Key(Window w, uint32_t position) {
    TestXFocus(w);
    TestXKey(position, true);
    TestXKey(position, false);
}
