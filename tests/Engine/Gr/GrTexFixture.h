// Texture tests: handles made through Keep are closed after the test, which then checks that
// no texture data object is left alive.
#pragma once

#include "Base/Rtl/FourCC.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTex2dInt.h"
#include "Engine/Gr/GrTexMod.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "GrDevFixture.h"

#include <vector>

class GrTexTest : public GrDevTest {
protected:
    void SetUp() override {
        GrDevTest::SetUp();
        // Each test starts a fresh frame's modification budget: what earlier tests spent
        // would defer this test's blits.
        GrTextureSetModifyBudget(1);
        IGrTextureResetModifyCount();
        m_startCount = IGrTextureGetCount();
    }
    void TearDown() override {
        for (HGrTexture texture : m_textures)
            HandleClose(texture);
        EXPECT_EQ(IGrTextureGetCount(), m_startCount);
        GrDevTest::TearDown();
    }
    HGrTexture Keep(HGrTexture texture) {
        m_textures.push_back(texture);
        return texture;
    }
    // A full-chain ARGB 8888 image whose level 0 is filled with colour.
    HGrTexture MakeArgb(Coord2u dims, uint32_t colour, uint32_t flags = 0) {
        std::vector<uint32_t> pixels(dims.x * dims.y, colour);
        void* levels[1] = {pixels.data()};
        return Keep(GrTextureCreate(levels, GR_FORMAT_ARGB8888, dims, 1, flags));
    }
    // A modifiable texture whose data has not arrived yet (as while its file loads); the
    // data object is returned so the test can deliver the bits.
    HGrTexture MakeLoading(CIGrTexture2dData** data, uint32_t flags = GR_TEXTURE_ENABLE_MODIFICATION) {
        *data = new CIGrTexture2dData(flags);
        return Keep(HandleCreate(IGrTextureCreateHandleObject(*data, false), "HGrTexture", FourCC("grtx"), nullptr,
                                 nullptr));
    }
    static CIGrTexture2dData* Data(HGrTexture texture) { return IGrTexture2dData(IGrTextureFromHandle(texture)); }
    static uint32_t Pixel(HGrTexture texture, uint32_t level, uint32_t x, uint32_t y) {
        CIGrTexture2dData* data = Data(texture);
        return static_cast<const uint32_t*>(data->m_bits[level])[y * data->LevelDims(level).x + x];
    }
    static uint32_t Id(HGrTexture texture) { return IGrTextureGetId(IGrTextureFromHandle(texture)); }

    const GrDdiCallbacks* m_callbacks = GrDdiGetCallbacks();
    std::vector<HGrTexture> m_textures;
    uint32_t m_startCount = 0;
};

