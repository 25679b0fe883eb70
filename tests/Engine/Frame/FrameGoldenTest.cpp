// A small frame tree drawn by the frame system's own update and render ticks on the OpenGL
// ES 3 device under Xvfb, read back at the end of a render tick and compared with a golden
// picture within a tolerance. The tree: a panel with a colour quad, a nine-grid and a quad of
// a small TGA, a dashed outline and text, under a popup half way through a fade. The golden is
// a PNG file of text art (Support/Golden.h); KS_REGEN_GOLDEN=1 writes it anew.
#include "Engine/Gr/Gles3/GlTestDevice.h"

#include "Base/Os/Exe/ExeIo.h"
#include "Base/Rtl/Exe/FileTestSupport.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrModel.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTexFile.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Support/Golden.h"

#include <string>
#include <vector>

namespace FrameGoldenTest_cpp {

namespace {

constexpr uint32_t kWidth = 320, kHeight = 240;

std::u16string g_art;
std::vector<uint8_t> g_pixels;  // read back at the end of the render tick, B G R A
bool g_read;
HGrDevice g_frameGoldenDevice;

uintptr_t PanelProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_PAINT) {
        const auto& paint = *static_cast<const FramePaintMsg*>(data);
        const FrameRect& r = paint.inner;
        float w = r.x1, h = r.y1;
        FrameAddContentColor(hdr->frameId, r, 0xFF203048, 0, 0, nullptr);
        const float borders[4] = {4, 4, 4, 4};
        FrameAddContentNineGrid(hdr->frameId, FrameRect{w * 0.05f, h * 0.1f, w * 0.45f, h * 0.9f}, borders,
                                g_art.c_str(), Coord2f{16, 16}, 7, 0, 1, nullptr);
        FrameAddContentArt(hdr->frameId, FrameRect{w * 0.55f, h * 0.5f, w * 0.95f, h * 0.9f}, g_art.c_str(),
                           Coord2f{16, 16}, Coord2f{0, 0}, Coord2f{16, 16}, 7, 0, 2, nullptr);
        HGrModel outline = FrModelCreateOutline(FrameRect{w * 0.02f, h * 0.03f, w * 0.98f, h * 0.97f}, 0xFFFFFF00,
                                                0xfcfcfcfc);
        FrameAddContentModels(hdr->frameId, 1, &outline, 3);
        HandleClose(outline);
        FrameAddContentText(hdr->frameId, u"FRAMES", 0xFFFFFFFF, FrameRect{w * 0.55f, h * 0.1f, w, h * 0.45f}, 0,
                            FRAME_TEXT_STYLE_DEFAULT, 0, 0xFFFFFFFF, nullptr, nullptr, 6);
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_RENDER_END && g_read) {
        g_pixels.assign(size_t{kWidth} * kHeight * 4, 0);
        const uint32_t dims[2] = {kWidth, kHeight};
        EXPECT_TRUE(GrDeviceReadPixels(g_frameGoldenDevice, GR_FORMAT_ARGB8888, dims, g_pixels.data()));
        return 0;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t PopupProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_PAINT) {
        FrameAddContentColor(hdr->frameId, static_cast<const FramePaintMsg*>(data)->inner, 0xFFF0F0F0, 0, 0, nullptr);
        return 0;
    }
    return FrameCallBaseProc(hdr, data, result);
}

class FrameGoldenTest : public GlTestDevice {
protected:
    void TearDown() override {
        if (FrameIsValid(FRAME_ID_ROOT))
            FrameShutdown();
        FrameReleaseModels();
        FrTickReset(nullptr);
        g_frameGoldenDevice = nullptr;
        EXPECT_TRUE(FileTestDir::WaitIdle());
        GlTestDevice::TearDown();
    }
    // One update and render tick of 300 ms: a long frame passes through unsmoothed.
    static void Tick() {
        uint32_t result[2] = {};
        FrTickUpdate(300);
        FrTickRender(result);
    }
    CTempFolder m_folder;
};

}  // namespace

TEST_F(FrameGoldenTest, AFrameTreeDrawnByTheTicksMatchesItsGolden) {
    MakeDevice(kWidth, kHeight);
    g_frameGoldenDevice = m_device;
    // The art: four 8 x 8 quadrants of white, light grey, dark grey and black.
    std::vector<uint32_t> art(16 * 16);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            art[y * 16 + x] = y < 8 ? (x < 8 ? 0xFFFFFFFF : 0xFFB0B0B0) : (x < 8 ? 0xFF606060 : 0xFF000000);
    void* levels[1] = {art.data()};
    g_art = m_folder.Sub(u"quadrants.tga");
    ASSERT_TRUE(GrImageWriteFile(g_art.c_str(), levels, nullptr, GR_FORMAT_ARGB8888, Coord2u{16, 16}, 1));
    ASSERT_TRUE(FileTestDir::WaitIdle());

    EvtOsReset();
    FrFontSetOps(nullptr);
    FrTickReset(m_device);
    FrameStartup();
    FrTickClientSize(kWidth, kHeight);
    Coord2f screen = FrameGetScreenSize();
    FrameId panel = FrameCreate(0, 0, 1, PanelProc, nullptr, nullptr);
    // The panel covers the screen: nothing of the frame system clears the colour buffer.
    FrameSetRect(panel, Coord2f{0, 0}, screen);
    FrameRegisterBroadcast(panel, FRAME_MSG_RENDER_END);
    // Ticks until the art has loaded.
    Tick();
    for (int i = 0; i < 2000 && IGrTextureFileGetPendingCount(); ++i) {
        IoSleep(1);
        Tick();
    }
    ASSERT_EQ(IGrTextureFileGetPendingCount(), 0u);
    // The popup fades in over a second: 0.6 after two ticks.
    FrameId popup = FrameCreate(0, FRAME_STYLE_POPUP, 2, PopupProc, nullptr, nullptr);
    FrameSetRect(popup, Coord2f{screen.x * 0.6f, screen.y * 0.12f}, Coord2f{screen.x * 0.3f, screen.y * 0.2f});
    FrameFadeOpacity(popup, 0, 1, 1, 4);  // from 0
    Tick();
    g_read = true;
    Tick();
    g_read = false;
    EXPECT_NEAR(FrameGetOpacity(popup), 0.6f, 1e-4f);
    ASSERT_EQ(g_pixels.size(), size_t{kWidth} * kHeight * 4);

    GoldenCheck("Engine/Frame/Frame", GoldenArtOf(g_pixels.data(), kWidth, kHeight, 4), 200);
}

}  // namespace FrameGoldenTest_cpp
