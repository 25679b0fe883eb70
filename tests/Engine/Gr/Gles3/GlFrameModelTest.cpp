// Frame content drawn by the OpenGL ES 3 device and read back: a patterned outline's
// edge triangles show as dashed lines, and a frame's opacity dims a one-colour quad.
#include "GlTestDevice.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrModel.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"

#include <string>
#include <vector>

namespace GlFrameModelTest_cpp {

namespace {

// Paints an opaque red quad over its whole inner rectangle.
uintptr_t RedProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId != FRAME_MSG_PAINT)
        return FrameCallBaseProc(hdr, data, result);
    FrameAddContentColor(hdr->frameId, static_cast<const FramePaintMsg*>(data)->inner, 0xFFFF0000, 0, 4, nullptr);
    return 0;
}

class GlFrameModelTest : public GlTestDevice {
protected:
    void TearDown() override {
        if (FrameIsValid(FRAME_ID_ROOT))
            FrameShutdown();
        FrameReleaseModels();
        GlTestDevice::TearDown();
    }
    // The read-back as rows of '#' (lit) and '.' from the bottom row up, so that row y is
    // frame y.
    std::vector<std::string> Lit(uint32_t width, uint32_t height) {
        uint32_t w = 0, h = 0;
        std::vector<uint8_t> pixels = ReadPixels(&w, &h);
        EXPECT_EQ(w, width);
        EXPECT_EQ(h, height);
        std::vector<std::string> rows(h, std::string(w, '.'));
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                if (GlTestPixel(pixels, w, x, h - 1 - y)[1] > 0x80)
                    rows[y][x] = '#';
        return rows;
    }
};

TEST_F(GlFrameModelTest, OutlineEdgesShowTheirPatternAsDashes) {
    constexpr uint32_t kWidth = 64, kHeight = 48;
    MakeDevice(kWidth, kHeight);
    const float screen[4] = {0, 0, float(kWidth), float(kHeight)};
    GrTransIdentity(GR_TRANSFORM_PROJECTION);
    GrTransIdentity(GR_TRANSFORM_VIEW);
    GrTransIdentity(GR_TRANSFORM_WORLD);
    GrTransOrtho(GR_TRANSFORM_PROJECTION, screen, 1);
    HGrModel model = FrModelCreateOutline(FrameRect{8, 8, 56, 40}, 0xFFFFFFFF, 0xfcfcfcfc);
    GrModelCaptureFrustum(model);
    GrDeviceClear(m_device, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, 0xFF000000);
    GrDeviceRenderModels(m_device, 1, &model, 1);
    ASSERT_TRUE(GrDeviceFlush(m_device));
    HandleClose(model);
    std::vector<std::string> rows = Lit(kWidth, kHeight);

    // Along each edge from its start: pattern bits 0 and 1 dark, 2 to 7 lit, every 8
    // pixels. A line on a pixel boundary may light the pixels on either side of it.
    auto lit = [&](uint32_t x, uint32_t y) { return rows[y][x] == '#'; };
    auto edge = [&](bool horizontal, uint32_t at, uint32_t from, uint32_t to) {
        std::string seen;
        for (uint32_t i = from; i < to; ++i)
            seen += (horizontal ? lit(i, at - 1) || lit(i, at) : lit(at - 1, i) || lit(at, i)) ? '#' : '.';
        return seen;
    };
    std::string dashes;
    for (uint32_t i = 0; i < 48; ++i)
        dashes += i % 8 >= 2 ? '#' : '.';
    EXPECT_EQ(edge(true, 8, 8, 56), dashes);
    EXPECT_EQ(edge(true, 40, 8, 56), dashes);
    EXPECT_EQ(edge(false, 8, 8, 40), dashes.substr(0, 32));
    EXPECT_EQ(edge(false, 56, 8, 40), dashes.substr(0, 32));
    // Nothing is filled between the edges.
    for (uint32_t y = 10; y < 38; ++y)
        EXPECT_EQ(rows[y].substr(10, 44), std::string(44, '.')) << "row " << y;
}

TEST_F(GlFrameModelTest, OpacityAndFadesDimOneColourQuads) {
    constexpr uint32_t kWidth = 64, kHeight = 48;
    MakeDevice(kWidth, kHeight);
    EvtOsReset();
    FrameStartup();
    FrameSetScreen(Coord2u{kWidth, kHeight}, 1);
    const Coord2f screen = FrameGetScreenSize();
    FrameId parent = FrameCreate(0, 0, 1, FrameCallBaseProc, nullptr, nullptr);
    FrameSetRect(parent, Coord2f{0, 0}, screen);
    FrameId quad = FrameCreate(parent, 0, 1, RedProc, nullptr, nullptr);
    FrameSetRect(quad, Coord2f{0, 0}, screen);
    struct Case {
        float parent, own;
        bool fade;  // fade from 0 to 1 over 2 seconds, resumed at own, half a second on
        int red;
    };
    const Case cases[] = {
        {1, 1, false, 255},
        {1, 0.5f, false, 128},
        {0.5f, 0.5f, false, 64},
        {1, 0.5f, true, 191},
    };
    for (const Case& c : cases) {
        FrameSetOpacity(parent, c.parent);
        FrameSetOpacity(quad, c.own);
        if (c.fade)
            FrameFadeOpacity(quad, 0, 1, 2, 0);
        FrameLayoutPass();
        FrContentUpdate(c.fade ? 0.5f : 0.0f);
        ASSERT_EQ(Clear(0xFF000000), DDI_STATUS_OK);
        FrCacheDraw(m_device, 0);
        ASSERT_TRUE(GrDeviceFlush(m_device));
        uint32_t width = 0, height = 0;
        std::vector<uint8_t> pixels = ReadPixels(&width, &height);
        ASSERT_EQ(width, kWidth);
        const uint8_t* centre = GlTestPixel(pixels, width, kWidth / 2, kHeight / 2);
        EXPECT_NEAR(centre[0], c.red, 2) << c.parent << " " << c.own << " " << c.fade;
        EXPECT_EQ(centre[1], 0);
    }
}

}  // namespace

}  // namespace GlFrameModelTest_cpp
