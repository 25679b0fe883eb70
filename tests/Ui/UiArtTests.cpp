// Shared UI art: the bottom banner's caps, the highlight's states, the rectangle geoset's
// texture sets, and the panel, marker and three-state button classes.
#include "UiTest.h"

#include "Engine/Gr/GrGeoInt.h"
#include "Engine/Gr/GrModelInt.h"
#include "Ui/UiArt.h"

#include <cstring>
#include <vector>

namespace UiArtTests_cpp {

namespace {

enum class Paint { None, Banner, Highlight, Selected, Both };
// ArtProc gets its choice through file-level variables, so they must be set before the frame is
// painted.
Paint s_paint;
Coord2f s_bannerSize;

// Adds the art under test on layer 0 when it is rebuilt.
uintptr_t ArtProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // Bit 0 of the mask is layer 0. Paint messages for other layers alone go to the base
    // procedure.
    if (hdr->msgId == FRAME_MSG_PAINT && (static_cast<const FramePaintMsg*>(data)->layerMask & 1)) {
        const FrameRect rect{10, 10, 50, 30};
        switch (s_paint) {
            case Paint::Banner: UiArtAddBottomBanner(hdr->frameId, s_bannerSize, 0); break;
            case Paint::Highlight: UiArtAddHighlight(hdr->frameId, rect, 0, false, true, nullptr); break;
            case Paint::Selected: UiArtAddHighlight(hdr->frameId, rect, 0, true, false, nullptr); break;
            case Paint::Both: UiArtAddHighlight(hdr->frameId, rect, 0, true, true, nullptr); break;
            // None still calls the highlight, with both states off, so the test sees the art
            // itself adding nothing rather than a call left out.
            case Paint::None: UiArtAddHighlight(hdr->frameId, rect, 0, false, false, nullptr); break;
        }
        return 0;
    }
    return FrameCallBaseProc(hdr, data, result);
}

class UiArtTest : public UiFrameTest {
protected:
    // Sets the choice, makes a frame and ticks once so that it paints. The models are counted
    // before the frame is destroyed, and each call starts from a new frame, so counts do not add
    // up.
    size_t PaintedModels(Paint paint) {
        s_paint = paint;
        FrameId id = Make(ArtProc, nullptr, 0, {0, 0}, {640, 200});
        Tick();
        const size_t count = Models(id, 0).size();
        FrameDestroy(id);
        return count;
    }
};

}  // namespace

TEST_F(UiArtTest, BottomBannerCapsShrinkOnNarrowAreas) {
    // A cap is half the width but at most 384: width 600 gives two caps of 300 that meet, 1000
    // gives 384 on each side with a middle from 384 to 616, and 768 is the border where full caps
    // just touch. Below that border capU is the cap's width over 384, as in 300 / 384 = 0.78125;
    // from it on 0.75 is expected.
    const struct {
        float width, height;
        float xs[4];
        float capU;
    } cases[] = {
        {600, 480, {0, 300, 300, 600}, 0.78125f},  // no visible middle
        {1000, 768, {0, 384, 616, 1000}, 0.75f},
        {768, 480, {0, 384, 384, 768}, 0.75f},
        {700, 200, {0, 350, 350, 700}, 350.0f / 384},
    };
    for (const auto& c : cases) {
        FrModelVertex v[8];
        UiArtBottomBannerVertices(Coord2f{c.width, c.height}, v);
        // Vertices 0 to 3 run left to right along the top edge and 4 to 7 along the bottom, so i
        // and i + 4 share a column.
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(v[i].x, c.xs[i]) << c.width << " column " << i;
            EXPECT_FLOAT_EQ(v[i + 4].x, c.xs[i]) << c.width << " column " << i;
            // The bottom 128 units (y counts up), whatever the area's height.
            EXPECT_FLOAT_EQ(v[i].y, 128) << c.height;
            EXPECT_FLOAT_EQ(v[i + 4].y, 0) << c.height;
        }
        EXPECT_FLOAT_EQ(v[0].u, 1.0f / 1024);
        EXPECT_FLOAT_EQ(v[1].u, c.capU);
        EXPECT_FLOAT_EQ(v[2].u, c.capU);  // the middle stretches one texel column
        EXPECT_FLOAT_EQ(v[3].u, 0);       // the right cap mirrors the left
        EXPECT_FLOAT_EQ(v[0].v, 1.0f / 256);
        EXPECT_FLOAT_EQ(v[4].v, 255.0f / 256);
    }
    // Set before painting, since ArtProc reads it then. Caps and middle together are expected to
    // make one model.
    s_bannerSize = Coord2f{600, 200};
    EXPECT_EQ(PaintedModels(Paint::Banner), 1u);
}

// Either state alone is enough, and both together still give one model, not two.
TEST_F(UiArtTest, AHighlightNeedsAState) {
    EXPECT_EQ(PaintedModels(Paint::None), 0u);
    EXPECT_EQ(PaintedModels(Paint::Highlight), 1u);
    EXPECT_EQ(PaintedModels(Paint::Selected), 1u);
    EXPECT_EQ(PaintedModels(Paint::Both), 1u);
}

TEST_F(UiArtTest, RectGeosetCarriesEveryTextureSet) {
    const Coord2f sizes[2] = {{1, 1}, {0.5f, 0.25f}};
    const Coord2f origins[2] = {{0, 0}, {0.25f, 0.5f}};
    HGrGeoset geoset = UiArtBuildRectGeoset(Coord2f{40, 20}, 2, sizes, origins);
    ASSERT_NE(geoset, nullptr);
    const CGrGeosetData* data = static_cast<CGrGeoset*>(geoset->object)->m_data;
    ASSERT_EQ(data->m_vertexCount, 4u);
    std::vector<float> v(4 * 7);
    // The copy takes 28 floats whatever the geoset holds, which is why the vertex count is
    // asserted first.
    std::memcpy(v.data(), &data->m_vertices[0], v.size() * sizeof(float));
    const float expected[4][7] = {
        {0, 20, 0, 0, 0, 0.25f, 0.5f},
        {40, 20, 0, 1, 0, 0.75f, 0.5f},
        {0, 0, 0, 0, 1, 0.25f, 0.75f},
        {40, 0, 0, 1, 1, 0.75f, 0.75f},
    };
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 7; ++k)
            EXPECT_FLOAT_EQ(v[i * 7 + k], expected[i][k]) << "vertex " << i << " value " << k;
    HandleClose(geoset);
}

TEST_F(UiArtTest, PanelMarkerAndThreeStateButton) {
    FrameId panel = Make(UiArtPanelProc, nullptr, 0, {100, 100}, {200, 100});
    float insets[4] = {};
    FrameGetInsets(panel, insets);
    EXPECT_EQ(std::vector<float>(insets, insets + 4), (std::vector<float>{8, 14, 16, 10}));
    // Starts at 1 so that the 0 expected below proves the procedure wrote its answer.
    uint32_t code = 1;
    FrameHitTestMsg hit{50, 50, 200, 100, &code};
    // The header is filled by hand because the procedure is called directly, not through the frame
    // system.
    FrameMsgHdr hdr{panel, FRAME_MSG_HIT_TEST, nullptr, 0, 0, 0};
    UiArtPanelProc(&hdr, &hit, nullptr);
    EXPECT_EQ(code, 0u);  // outside: clicks reach the frames below

    FrameId marker = Make(UiArtMarkerProc, nullptr, 0, {300, 100}, {100, 20});
    Tick();
    ASSERT_EQ(Models(marker, 0).size(), 1u);
    // The marker is a 16 by 16 square whatever the frame's 100 by 20, and it ends at x 0, so it
    // lies wholly left of the frame's own area.
    const Quad quad = QuadOf(Models(marker, 0)[0]);
    EXPECT_FLOAT_EQ(quad.rect.x0, -16);
    EXPECT_FLOAT_EQ(quad.rect.x1, 0);
    EXPECT_FLOAT_EQ(quad.rect.y0, -4);
    EXPECT_FLOAT_EQ(quad.rect.y1, 12);

    // Made 10 by 10, so the 32 by 16 below cannot be an echo of the size given.
    FrameId button = Make(UiArtTriStateButtonProc, nullptr, 0, {300, 300}, {10, 10});
    Coord2f size{};
    FrameGetPreferredSize(&size, button);
    EXPECT_EQ(size.x, 32);
    EXPECT_EQ(size.y, 16);
}

}  // namespace UiArtTests_cpp
