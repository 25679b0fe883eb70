// gtest before Xlib: Xlib's macros (None, Bool) clash with gtest's names.
#include <gtest/gtest.h>

#include "Download/DnCtl.h"

#include "Base/Compress/CmpApi.h"
#include "Base/Rtl/Crc.h"
#include "Support/Fatal.h"
#include "Support/Golden.h"
#include "Support/XServer.h"
#include "Support/XTestInput.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace DnDlgTest_cpp {

namespace {

// A toolkit window that keeps what it painted and the commands it received.
class CTestDlg : public CDnDlg {
public:
    // The base class draws first, then the finished buffer is copied, so the pixels can still be
    // examined after painting. Rows follow each other without gaps at three bytes a pixel, and
    // width is that of the buffer, which can exceed the window's because it is rounded up to a
    // multiple of 4.
    void Paint(uint8_t* bits, uint32_t width, uint32_t height) override {
        CDnDlg::Paint(bits, width, height);
        pixels.assign(bits, bits + static_cast<size_t>(width) * height * 3);
        bufWidth = width;
        bufHeight = height;
    }
    // Only records the id and does not call the base class, so activating a control has no other
    // effect here and the order of commands can be compared.
    void Command(uint32_t id) override { commands.push_back(id); }
    uint32_t Hash() const { return CrcCompute(0, pixels.data(), pixels.size()); }
    std::vector<uint8_t> pixels;
    uint32_t bufWidth = 0, bufHeight = 0;
    std::vector<uint32_t> commands;
};

// A 4 x 2 image file (PPM) of distinct colours.
std::string ImageFile() {
    std::string f = "P6\n4 2\n255\n";
    const uint8_t rgb[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0,
                           0, 255, 255, 255, 0, 255, 40, 40, 40, 200, 200, 200};
    // Appended with an explicit length because the colours contain zero bytes, at which a plain C
    // string would end.
    f.append(reinterpret_cast<const char*>(rgb), sizeof rgb);
    return f;
}

// An 8 x 4 picture of two colour blocks: the first in the four-colour mode, the second
// in the three-colour mode with transparent texels, compressed as the program stores it.
struct Picture {
    std::vector<uint8_t> compressed;
    uint32_t size;
    // The record points into the compressed vector, so the Picture has to outlive whatever uses
    // the record. The size is that of the data before compression.
    DnPictureRec Rec() const { return {compressed.data(), static_cast<uint32_t>(compressed.size()), size}; }
};
Picture MakePicture() {
    // The raw data starts with width 8 and height 4 as 32-bit little-endian numbers. Two blocks of
    // 8 bytes follow, each covering 4 x 4 texels, which makes 24 bytes in all.
    std::vector<uint8_t> raw = {8, 0, 0, 0, 4, 0, 0, 0};
    const uint8_t blocks[16] = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0xE4, 0x1B, 0x1B,   // red > blue: 4 colours
                                0x1F, 0x00, 0xE0, 0x07, 0xFF, 0x00, 0xE4, 0x55};  // blue < green: 3 + clear
    raw.insert(raw.end(), blocks, blocks + 16);
    Picture p;
    p.size = static_cast<uint32_t>(raw.size());
    // The buffer starts at the raw size of 24 bytes and is cut to the length the compressor
    // reports, since Rec passes the vector's size on as the compressed length.
    p.compressed.resize(raw.size());
    uint32_t out = 0;
    CmpCompress(p.compressed.data(), &out, raw.data(), p.size, nullptr, 0, 0);
    p.compressed.resize(out);
    return p;
}

// Colours are 0xAARRGGBB: an alpha of 0xFF is opaque, and the 0x80 in some scenes below blends
// about half.
constexpr uint32_t FACE = 0xFFC0C0C0, BLACK = 0xFF000000, BLUE = 0xFF2040A0;
constexpr DnRect kButtonRect = {20, 20, 120, 50};

// One picture to draw: build fills a window that has been created empty. The name also becomes
// part of the golden file's name, so renaming a scene makes it look for another file.
struct Scene {
    const char* name;
    std::function<void(CTestDlg&)> build;
};

void Button(CTestDlg& d, uint32_t states, const DnRect& rect = kButtonRect) {
    auto* b = new CDnCtlButton(1, rect, FACE, BLACK, 0);
    d.AddControls({b});
    // Adding the first focusable control gives it focus and default state, so the states are
    // forced afterwards. The first argument is the mask of bits to change and the second their new
    // values; with 0 all four are cleared.
    b->SetState(DNCTL_STATE_DEFAULT | DNCTL_STATE_FOCUS | DNCTL_STATE_PRESSED | DNCTL_STATE_HOT, states);
    d.SetText(1, "Send");
}

void Option(CTestDlg& d, uint32_t states) {
    auto* o = new CDnCtlOption(2, {10, 10, 150, 40}, BLACK, BLUE, DNTEXT_VCENTER | DNTEXT_SIZE1, 0);
    // The control has to be in the window before SetText, which finds it by id and ends in a fatal
    // error for an unknown one.
    d.AddControls({o});
    o->SetState(DNCTL_STATE_FOCUS | DNCTL_STATE_HOT | DNCTL_STATE_DEFAULT, states);
    d.SetText(2, "Repair the archive");
}

std::vector<Scene> Scenes() {
    // Static because the scene functions refer to these objects without capturing them and run
    // after this function has returned. The image controls are also handed pointers to the data.
    static const std::string image = ImageFile();
    static const Picture picture = MakePicture();
    return {
        {"button", [](CTestDlg& d) { Button(d, 0); }},
        {"button default", [](CTestDlg& d) { Button(d, DNCTL_STATE_DEFAULT); }},
        {"button pressed", [](CTestDlg& d) { Button(d, DNCTL_STATE_PRESSED); }},
        {"button default pressed", [](CTestDlg& d) { Button(d, DNCTL_STATE_DEFAULT | DNCTL_STATE_PRESSED); }},
        {"button focused", [](CTestDlg& d) { Button(d, DNCTL_STATE_DEFAULT | DNCTL_STATE_FOCUS); }},
        {"option", [](CTestDlg& d) { Option(d, 0); }},
        {"option focused", [](CTestDlg& d) { Option(d, DNCTL_STATE_FOCUS); }},
        {"option hot", [](CTestDlg& d) { Option(d, DNCTL_STATE_HOT); }},
        {"text wrapped",
         [](CTestDlg& d) {
             // The sentence is far wider than the 105 units of the box, so this scene depends on
             // line wrapping.
             d.AddControls({new CDnCtlText(3, {5, 5, 110, 75}, BLACK, DNTEXT_WRAP)});
             d.SetText(3, "A serious error has occurred that prevents the program from continuing.");
         }},
        {"text right bottom bold large",
         [](CTestDlg& d) {
             d.AddControls({new CDnCtlText(3, {0, 0, 160, 80}, BLUE, DNTEXT_RIGHT | DNTEXT_BOTTOM | DNTEXT_BOLD | DNTEXT_SIZE3)});
             d.SetText(3, "Ok");
         }},
        {"pattern", [](CTestDlg& d) {
             d.AddControls({new CDnCtlPattern(0, {0, 0, 160, 80}, {0xFF102030, 0xFF405060, 0x80FFFFFF, 0xFF000000})});
         }},
        {"fill blended", [](CTestDlg& d) { d.AddControls({new CDnCtlFill(0, {10, 10, 150, 70}, 0x80FF0000)}); }},
        {"frame", [](CTestDlg& d) { d.AddControls({new CDnCtlFrame(0, {10, 10, 150, 70}, BLUE)}); }},
        {"bar",
         [](CTestDlg& d) {
             d.AddControls({new CDnCtlBar(4, {10, 30, 150, 50}, BLUE)});
             // Values go to a control as an address and a byte count, here the 4 bytes of a
             // uint32_t.
             uint32_t v = 2048;
             d.SetData(4, &v, 4);
         }},
        {"percent bar",
         [](CTestDlg& d) {
             d.AddControls({new CDnCtlPercentBar(4, {10, 20, 150, 60}, BLUE, BLACK)});
             uint32_t v = 42;
             d.SetData(4, &v, 4);
         }},
        {"sheen",
         [](CTestDlg& d) {
             d.AddControls({new CDnCtlFill(0, {0, 0, 160, 80}, 0xFF606060),
                            new CDnCtlSheen(5, {0, 0, 160, 80}, 0xFFE0E0E0, 0xFF505050, 0xFF707070)});
             uint32_t position = 150;
             d.SetData(5, &position, 4);
         }},
        {"image", [](CTestDlg& d) {
             d.AddControls({new CDnCtlImage(0, {10, 10, 90, 70}, image.data(), static_cast<uint32_t>(image.size()))});
         }},
        {"image bar",
         [](CTestDlg& d) {
             d.AddControls({new CDnCtlImageBar(6, {10, 30, 150, 50}, 0xFF202020, image.data(),
                                               static_cast<uint32_t>(image.size()))});
             uint32_t v = 60;
             d.SetData(6, &v, 4);
         }},
        {"picture", [](CTestDlg& d) { d.AddControls({new CDnCtlPicture(0, {20, 20, 28, 24}, picture.Rec())}); }},
        {"picture repeated", [](CTestDlg& d) { d.AddControls({new CDnCtlPicture(0, {0, 0, 160, 80}, picture.Rec())}); }},
        {"picture cut", [](CTestDlg& d) { d.AddControls({new CDnCtlPicture(0, {30, 30, 35, 33}, picture.Rec())}); }},
    };
}

class DnDlgTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_server = TestStartXServer(); }
    // Skipping in SetUp keeps the test body from running, so no test here has to check for a
    // display itself. The DPI setting is reset as well, so that one left by an earlier test does
    // not change window sizes.
    void SetUp() override {
        if (!s_server)
            GTEST_SKIP() << "no X server";
        TestXSetDpi(0);
    }
    static bool s_server;
};
bool DnDlgTest::s_server;

// Each scene's paint buffer at 96 and 144 DPI matches its golden picture to the byte
// (Support/Golden.h; KS_REGEN_GOLDEN=1 writes them anew).
TEST_F(DnDlgTest, EveryControlKindAndStateDrawsItsGoldenPixels) {
    for (uint32_t dpi : {96u, 144u}) {
        TestXSetDpi(dpi);
        // Hash of a window without controls. It serves both ways: a scene has to differ from it,
        // and the tiny button has to equal it. It is taken once per DPI because the buffer's size
        // changes with the scale.
        uint32_t empty = 0;
        {
            CTestDlg d;
            ASSERT_TRUE(d.Create(u"Golden", 160, 80, true));
            OsDialogRedraw(&d);
            empty = d.Hash();
            // The scaled width is rounded up to a multiple of 4. For 160 units that gives 160 at
            // 96 DPI and 240 at 144 DPI, both multiples already.
            EXPECT_EQ(d.bufWidth, (160 * dpi / 96 + 3) & ~3u);
        }
        for (const Scene& scene : Scenes()) {
            CTestDlg d;
            ASSERT_TRUE(d.Create(u"Golden", 160, 80, true));
            scene.build(d);
            OsDialogRedraw(&d);
            EXPECT_NE(d.Hash(), empty) << scene.name << " drew nothing";
            // Spaces turn into dashes, so the scene "button default" at 96 DPI is compared with
            // Download/DnDlg/button-default-96.
            std::string name = std::string("Download/DnDlg/") + scene.name + " " + std::to_string(dpi);
            std::replace(name.begin(), name.end(), ' ', '-');
            std::vector<uint8_t> rgb = d.pixels;  // the buffer is B G R
            for (size_t i = 0; i + 2 < rgb.size(); i += 3)
                std::swap(rgb[i], rgb[i + 2]);
            GoldenCheckRgb(name, rgb, d.bufWidth, d.bufHeight);
        }
        // Too small to draw: a button under 2 x 2 units leaves the buffer as it was.
        CTestDlg tiny;
        ASSERT_TRUE(tiny.Create(u"Golden", 160, 80, true));
        // This rectangle is 1 x 1 unit. Default and focus are set so that their borders would show
        // if anything were drawn.
        Button(tiny, DNCTL_STATE_DEFAULT | DNCTL_STATE_FOCUS, {10, 10, 11, 11});
        OsDialogRedraw(&tiny);
        EXPECT_EQ(tiny.Hash(), empty);
    }
    TestXSetDpi(0);
}

TEST_F(DnDlgTest, ThePaintedBufferReachesTheScreen) {
    CTestDlg d;
    ASSERT_TRUE(d.Create(u"Round trip", 160, 80, true));
    // The index depends on the order in Scenes(): 4 is "button focused". A scene inserted before
    // it would silently change what this test shows.
    Scenes()[4].build(d);  // a focused default button
    OsDialogRedraw(&d);
    Display* x = TestXDisplay();
    XImage* image = XGetImage(x, static_cast<Window>(OsDialogGetWindow(&d)), 0, 0, 160, 80, AllPlanes, ZPixmap);
    ASSERT_TRUE(image);
    // Differences are counted rather than checked one by one, so a failure gives one number
    // instead of up to 12800 messages.
    uint32_t mismatches = 0;
    for (uint32_t y = 0; y < 80; ++y)
        for (uint32_t px = 0; px < 160; ++px) {
            // Rows are found by the buffer's width, not by the window's 160, because the buffer
            // may have been rounded up.
            const uint8_t* p = &d.pixels[(y * d.bufWidth + px) * 3];
            uint32_t want = (p[2] << 16) | (p[1] << 8) | p[0];
            // Only the low 24 bits hold the colour. The bytes above them in a screen pixel are not
            // part of the picture and are masked off.
            mismatches += (XGetPixel(image, static_cast<int>(px), static_cast<int>(y)) & 0xFFFFFF) != want;
        }
    XDestroyImage(image);
    EXPECT_EQ(mismatches, 0u);
}

TEST_F(DnDlgTest, PicturePalettesFollowTheColourOrder) {
    uint32_t texels[16];
    // Colour 0 (pure red) > colour 1 (pure blue): two blends, no transparency.
    const uint8_t four[8] = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0, 0, 0};  // indices 0, 1, 2, 3 in the first row
    DnDecodeColourBlock(four, texels);
    EXPECT_EQ(texels[0], 0xFFFF0000u);
    EXPECT_EQ(texels[1], 0xFF0000FFu);
    EXPECT_EQ(texels[2], 0xFFAA0055u);
    EXPECT_EQ(texels[3], 0xFF5500AAu);
    // Colour 0 <= colour 1: one midpoint and a transparent index.
    const uint8_t three[8] = {0x1F, 0x00, 0xE0, 0x07, 0xE4, 0, 0, 0};
    DnDecodeColourBlock(three, texels);
    EXPECT_EQ(texels[0], 0xFF0000FFu);
    EXPECT_EQ(texels[1], 0xFF00FF00u);
    EXPECT_EQ(texels[2], 0xFF008080u);
    EXPECT_EQ(texels[3], 0u);
}

// Runs the window until pred holds.
bool RunUntil(const std::function<bool()>& pred) { return TestXPumpUntil(pred); }

TEST_F(DnDlgTest, KeyboardAndMouseMoveFocusAndActivate) {
    CTestDlg d;
    ASSERT_TRUE(d.Create(u"Keys", 300, 100, true));
    auto* first = new CDnCtlButton(11, {10, 10, 90, 40}, FACE, BLACK, 0);
    auto* label = new CDnCtlText(0, {10, 50, 290, 90}, BLACK, 0);
    auto* second = new CDnCtlButton(12, {100, 10, 190, 40}, FACE, BLACK, DNCTL_FLAG_DEFAULT);
    auto* third = new CDnCtlOption(13, {200, 10, 290, 40}, BLACK, BLUE, 0, 0);
    d.AddControls({first, label, second, third});
    EXPECT_TRUE(first->m_flags & DNCTL_STATE_FOCUS);
    // The second button carries the default flag, yet the first is drawn as default, because a
    // focused command control takes that state over.
    EXPECT_TRUE(first->m_flags & DNCTL_STATE_DEFAULT);
    // Waits for the first paint before moving the keyboard focus, since an X window can take the
    // focus only once it is viewable.
    ASSERT_TRUE(RunUntil([&] { return !d.pixels.empty(); }));
    Window w = static_cast<Window>(OsDialogGetWindow(&d));
    TestXFocus(w);

    auto focused = [&] { return d.FindByFlags(DNCTL_STATE_FOCUS); };
    // Presses and releases one key by its position: 15 is Tab and 28 is Enter. Shift, 42, is sent
    // by hand below because it has to stay down around the Tab.
    auto key = [&](uint32_t position) {
        TestXKey(position, true);
        TestXKey(position, false);
    };
    // Tab from the last focusable control wraps to the first; Shift+Tab back again.
    key(15);
    // Focus passes over the label, which lies between the two buttons in the list but is no tab
    // stop.
    ASSERT_TRUE(RunUntil([&] { return focused() == second; }));
    EXPECT_TRUE(second->m_flags & DNCTL_STATE_DEFAULT);
    key(15);
    ASSERT_TRUE(RunUntil([&] { return focused() == third; }));
    // An option is a command control: it, not the default button, is drawn as the default.
    EXPECT_TRUE(third->m_flags & DNCTL_STATE_DEFAULT);
    EXPECT_FALSE(second->m_flags & DNCTL_STATE_DEFAULT);
    key(15);
    ASSERT_TRUE(RunUntil([&] { return focused() == first; }));
    TestXKey(42, true);  // Shift
    key(15);
    TestXKey(42, false);
    ASSERT_TRUE(RunUntil([&] { return focused() == third; }));

    // Enter presses the default button (the focus is on an option, a command control:
    // the focused command control takes it), and its release activates.
    key(28);
    ASSERT_TRUE(RunUntil([&] { return !d.commands.empty(); }));
    EXPECT_EQ(d.commands, std::vector<uint32_t>{13});

    // A press released over another control activates nothing.
    d.commands.clear();
    int x, y;
    uint32_t cw, ch;
    // The pointer is moved in screen coordinates, so the window's origin is needed. The point (50,
    // 25) lies in the first button and (150, 25) in the second.
    TestXGeometry(w, &x, &y, &cw, &ch);
    TestXMove(x + 50, y + 25);
    TestXButton(1, true);
    // The press has to be processed before the pointer moves on; otherwise the test would not show
    // that the first button had been pressed at all.
    ASSERT_TRUE(RunUntil([&] { return (first->m_flags & DNCTL_STATE_PRESSED) != 0; }));
    TestXMove(x + 150, y + 25);
    TestXButton(1, false);
    ASSERT_TRUE(RunUntil([&] { return !(first->m_flags & DNCTL_STATE_PRESSED); }));
    EXPECT_TRUE(d.commands.empty());
    // Pressed and released on the same control: activated.
    TestXButton(1, true);
    TestXButton(1, false);
    ASSERT_TRUE(RunUntil([&] { return !d.commands.empty(); }));
    // The pointer still rests on the second button from the drag before, hence its id.
    EXPECT_EQ(d.commands, std::vector<uint32_t>{12});
}

TEST_F(DnDlgTest, EnterActivatesTheDefaultButtonWhenTheFocusIsNoCommand) {
    CTestDlg d;
    ASSERT_TRUE(d.Create(u"Default", 200, 100, true));
    auto* check = new CDnCtlText(0, {0, 0, 10, 10}, BLACK, 0);
    check->m_flags |= DNCTL_FLAG_TABSTOP;  // focusable without a command
    auto* ok = new CDnCtlButton(7, {10, 20, 90, 50}, FACE, BLACK, DNCTL_FLAG_DEFAULT);
    d.AddControls({check, ok});
    EXPECT_EQ(d.FindByFlags(DNCTL_STATE_FOCUS), check);
    EXPECT_TRUE(ok->m_flags & DNCTL_STATE_DEFAULT);
    // Events are passed straight to the window from here on, without the X server, so their effect
    // can be checked at once. The key's press and release are separate because the release is what
    // activates.
    d.Input({OS_INPUT_EVENT_KEY_DOWN, 0, 0, OS_KEY_ENTER, 0, 0});
    d.Input({OS_INPUT_EVENT_KEY_UP, 0, 0, OS_KEY_ENTER, 1, 0});
    EXPECT_EQ(d.commands, std::vector<uint32_t>{7});
    // While a control is pressed the focus stays.
    d.Input({OS_INPUT_EVENT_BUTTON_DOWN, 15, 25, 0, 0, 0});
    d.Input({OS_INPUT_EVENT_KEY_DOWN, 0, 0, OS_KEY_TAB, 0, 0});
    EXPECT_EQ(d.FindByFlags(DNCTL_STATE_FOCUS), check);
    // The mistakes that end in a fatal error: an id no control has, data that is no image, and a
    // pattern without colours.
    EXPECT_FATAL(d.SetText(99, "x"), "control");
    EXPECT_FATAL(CDnCtlImage(0, {0, 0, 1, 1}, "junk", 4), "m_image");
    EXPECT_FATAL(CDnCtlPattern(0, {0, 0, 1, 1}, {}), "patternCount");
}

TEST_F(DnDlgTest, HoverFocusesAfterTheTimer) {
    CTestDlg d;
    ASSERT_TRUE(d.Create(u"Hover", 200, 100, true));
    auto* a = new CDnCtlOption(1, {0, 0, 100, 50}, BLACK, BLUE, 0, 0);
    auto* b = new CDnCtlOption(2, {100, 0, 200, 50}, BLACK, BLUE, 0, 0);
    d.AddControls({a, b});
    // Moving over an option only marks it hot; the focus follows when the timer event arrives.
    // That event is supplied by hand, so the test does not depend on real time.
    d.Input({OS_INPUT_EVENT_MOUSE_MOVE, 150, 20, 0, 0, 0});
    EXPECT_TRUE(b->m_flags & DNCTL_STATE_HOT);
    EXPECT_TRUE(a->m_flags & DNCTL_STATE_FOCUS);
    d.Input({OS_INPUT_EVENT_TIMER, 0, 0, 0, 0, 0});
    EXPECT_TRUE(b->m_flags & DNCTL_STATE_FOCUS);
    EXPECT_FALSE(a->m_flags & DNCTL_STATE_FOCUS);
    // At y = 80 the pointer is below both options, which end at 50, so the hot state has to go.
    d.Input({OS_INPUT_EVENT_MOUSE_MOVE, 150, 80, 0, 0, 0});
    EXPECT_FALSE(b->m_flags & DNCTL_STATE_HOT);
}

TEST_F(DnDlgTest, CenterRectStaysInsideItsBounds) {
    // Centring leaves half of the spare room on each side: (100 - 20) / 2 = 40 and (100 - 10) / 2
    // = 45.
    DnRect r = CDnDlg::CenterRect({0, 0, 100, 100}, 20, 10, {0, 0, 100, 100});
    EXPECT_EQ(r.left, 40u);
    EXPECT_EQ(r.top, 45u);
    // The centre is 90, so a width of 40 would span 70 to 110. It is shifted back by 10 to end at
    // the bound, giving 60 to 100.
    r = CDnDlg::CenterRect({80, 80, 100, 100}, 40, 40, {0, 0, 100, 100});
    EXPECT_EQ(r.left, 60u);
    EXPECT_EQ(r.bottom, 100u);
}

// A blended fill changes each pixel of the clipped rectangle as one DnBlend would, whole
// runs of pixels and the rest of a row alike, and nothing outside it.
TEST(DnFillBlendTest, EachPixelOfTheClippedRectangleIsBlendedAsAlone) {
    // A width of 53 is three runs of 16 pixels and 5 left over, so a full row passes through both
    // the run code and the tail code.
    constexpr uint32_t W = 53, H = 7;
    struct Case {
        DnPixelRect rect;
        uint32_t colour;
    };
    const Case cases[] = {
        {{0, 0, 53, 7}, 0x80FF8040},     // whole rows: three runs and a tail of five
        {{3, 1, 19, 4}, 0xFF102030},     // one run from an odd start, opaque
        {{-5, -2, 60, 9}, 0x01FFFFFF},   // clipped on every side, nearly clear
        {{2, 2, 17, 3}, 0x00ABCDEF},     // fifteen pixels (tail only), clear: unchanged
        {{7, 0, 39, 7}, 0xFE000000},     // two runs, black
        {{10, 3, 10, 6}, 0x80FFFFFF},    // empty
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> background(W * H * 3);
        // A varying pattern rather than a flat colour, so that a pixel or channel written in the
        // wrong place shows up as a difference.
        for (size_t i = 0; i < background.size(); ++i)
            background[i] = static_cast<uint8_t>(i * 37 + i / 7);
        std::vector<uint8_t> filled = background, expected = background;
        DnFillBlend(filled.data(), W, H, c.rect, c.colour);
        // The expected picture is clipped here independently of DnFillBlend. The limits are
        // compared as int32_t because W and H are unsigned, and a negative edge would otherwise
        // turn into a huge number. The empty rectangle gives no passes and leaves the background.
        for (int32_t y = std::max(c.rect.top, 0); y < std::min<int32_t>(c.rect.bottom, H); ++y)
            for (int32_t x = std::max(c.rect.left, 0); x < std::min<int32_t>(c.rect.right, W); ++x)
                DnBlend(&expected[(static_cast<size_t>(y) * W + x) * 3], c.colour);
        // The whole buffers are compared, which also catches a write outside the rectangle.
        EXPECT_EQ(filled, expected) << std::hex << c.colour;
    }
}

}  // namespace

}  // namespace DnDlgTest_cpp
