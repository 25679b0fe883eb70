// The game's cursor art on the game window, on the test process's own X server: a frame's
// cursor art goes through the frame system, the OpenGL ES 3 device and the window layer to
// the X server, which shows it in the art's own colours with its transparency, as the
// server's own cursor image (XFixes) reads back.
// gtest before Xlib: Xlib's macros clash with gtest's names.
#include <gtest/gtest.h>

#include "Engine/Event/EvtApi.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrCursor.h"
#include "Support/TempFolder.h"
#include "Support/XGameWindow.h"
#include "Support/XServer.h"
#include "Support/XTestInput.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace FrameCursorXTests_cpp {

namespace {

constexpr uint32_t kSide = 32;
constexpr uint32_t kRed = 0xFFE02010, kBlue = 0xFF1030C0;
FrameId g_frame;
std::u16string g_art;

// The art: a 32 x 32 uncompressed 32-bit TGA, top down; the left half opaque, red above the
// middle and blue below it, the right half fully transparent.
uint32_t ArtPixel(uint32_t x, uint32_t y) {
    if (x >= kSide / 2)
        return 0x00FFFFFF;  // white, but clear
    return y < kSide / 2 ? kRed : kBlue;
}

void WriteArt(const std::string& path) {
    std::vector<uint8_t> bytes(18, 0);
    bytes[2] = 2;  // uncompressed true colour
    bytes[12] = kSide, bytes[14] = kSide;
    bytes[16] = 32;
    bytes[17] = 0x28;  // top-down rows, 8 alpha bits
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x) {
            const uint32_t p = ArtPixel(x, y);
            for (int shift : {0, 8, 16, 24})
                bytes.push_back(static_cast<uint8_t>(p >> shift));
        }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

void OnQuit(const EvtMsgHdr*, const void*) {
    FrameShutdownTicks();
}

// The context's start: the frame system on the window's device, a frame over the whole
// screen wearing the art.
void OnStart(const EvtMsgHdr*, const void*) {
    FrameStartup(CXGameWindow::Device());
    EvtRegisterHandler(EVENT_QUIT, OnQuit, 0);
    g_frame = FrameCreate(0, 0, 1, FrameCallBaseProc, nullptr, nullptr);
    FrameSetAnchors(g_frame, {0, 0}, FrameGetScreenSize(), FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    FrameSetCursorArt(g_frame, g_art.c_str(), {2, 3});
}

// The cursor the server shows now (32 x 32 ARGB words), empty while it is another size.
struct Shown {
    std::vector<uint32_t> pixels;
    int hotX = 0, hotY = 0;
};
Shown ShownCursor() {
    Shown shown;
    XFixesCursorImage* image = XFixesGetCursorImage(TestXDisplay());
    if (!image)
        return shown;
    if (image->width == kSide && image->height == kSide) {
        for (uint32_t i = 0; i < kSide * kSide; ++i)
            shown.pixels.push_back(static_cast<uint32_t>(image->pixels[i]));
        shown.hotX = image->xhot, shown.hotY = image->yhot;
    }
    XFree(image);
    return shown;
}

class FrameCursorX : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TestStartXServer())
            GTEST_SKIP() << "no X server";
        int event = 0, error = 0;
        if (!XFixesQueryExtension(TestXDisplay(), &event, &error))
            GTEST_SKIP() << "the X server reads back no cursor image";
        const std::string path = m_folder.SysSub("cursor.tga");
        WriteArt(path);
        g_art = m_folder.Sub(u"cursor.tga");
    }
    void TearDown() override { g_frame = 0; }
    CTempFolder m_folder;
};

}  // namespace

TEST_F(FrameCursorX, TheGamesCursorArtIsShownInItsColoursWithItsTransparency) {
    CXGameWindow window;
    ASSERT_TRUE(window.Start("cursor", 800, 600, OnStart));
    window.PointAt(g_frame);
    Shown shown;
    uint32_t polls = 0;
    const bool arrived = CXGameWindow::PassUntil([&] {
        // A pointer that was moved before the window stood mapped under it sent the window
        // no motion: move it off and back now and then, so the frame hears where it is.
        if (++polls % 64 == 0) {
            TestXMove(0, 0);
            window.PointAt(g_frame);
        }
        shown = ShownCursor();
        return !shown.pixels.empty() && shown.pixels[5 * kSide + 5] == kRed;
    });
    ASSERT_TRUE(arrived) << "the server never showed the art's red";
    EXPECT_EQ(shown.hotX, 2);
    EXPECT_EQ(shown.hotY, 3);
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x) {
            // The server's words are premultiplied: a clear pixel is 0 whatever its colour.
            const uint32_t art = ArtPixel(x, y);
            const uint32_t expected = (art >> 24) ? art : 0;
            ASSERT_EQ(shown.pixels[y * kSide + x], expected) << x << ", " << y;
        }
}

}  // namespace FrameCursorXTests_cpp
