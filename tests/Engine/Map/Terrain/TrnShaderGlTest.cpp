// The terrain's and the sprite clusters' built-in materials on the OpenGL ES 3 device (Mesa
// under the test process's X server): every material file validates over the textures its
// users give it, every program translates and compiles, and the materials the terrain
// chooses for this device validate.
#include "Engine/Gr/Gles3/GlTestDevice.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/GrTexCube.h"
#include "Engine/Gr/Gles3/GlShader.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Map/Terrain/TrnGeo.h"
#include "Engine/Map/Terrain/TrnShaderData.h"
#include "Engine/Map/Terrain/TrnTerrain.h"
#include "Engine/Map/Terrain/TrnTexMaterial.h"
#include "Engine/Map/Zones/ZnShaderData.h"
#include "Support/LogCapture.h"

namespace {

struct Blob {
    const uint8_t* data;
    uint32_t size;
    const char* const* names;
    uint32_t count;
};

Blob Terrain(uint32_t id) {
    TrnShaderBlob b = TrnShaderGet(id);
    Blob out{b.data, b.size, nullptr, 0};
    out.names = TrnShaderGetConstants(id, &out.count);
    return out;
}

Blob Cluster(uint32_t id) {
    ZnShaderBlob b = ZnShaderGet(id);
    Blob out{b.data, b.size, nullptr, 0};
    out.names = ZnShaderGetConstants(id, &out.count);
    return out;
}

class TrnShaderGlTest : public GlTestDevice {
protected:
    void TearDown() override {
        for (HandleRec* handle : m_handles)
            HandleClose(handle);
        GlTestDevice::TearDown();
    }
    HandleRec* Hold(HandleRec* handle) {
        m_handles.push_back(handle);
        return handle;
    }
    HandleRec* Cube() {
        uint32_t texels[16];
        void* level[1] = {texels};
        void* const* faces[6] = {level, level, level, level, level, level};
        for (uint32_t& t : texels)
            t = 0xFF8090A0u;
        return Hold(GrTextureCubeCreate(faces, GR_FORMAT_ARGB8888, {4, 4}, 1, GR_TEXTURE_SINGLE_LEVEL));
    }
    std::vector<HandleRec*> m_handles;
};

TEST_F(TrnShaderGlTest, EveryProgramTranslatesAndCompiles) {
    MakeDevice();
    const struct {
        const char* name;
        Blob blob;
    } programs[] = {
        {"HI_PS", Terrain(TRN_SHADER_HI_PS)},
        {"LO_PS", Terrain(TRN_SHADER_LO_PS)},
        {"SHINY_PS", Terrain(TRN_SHADER_SHINY_PS)},
        {"SHINY_VS", Terrain(TRN_SHADER_SHINY_VS)},
        {"SHINY_SIMPLE_PS", Terrain(TRN_SHADER_SHINY_SIMPLE_PS)},
        {"SHINY_SIMPLE_VS", Terrain(TRN_SHADER_SHINY_SIMPLE_VS)},
        {"CLUSTER_VS", Cluster(ZN_SHADER_CLUSTER_VS)},
        {"CLUSTER_PS", Cluster(ZN_SHADER_CLUSTER_PS)},
        {"CLUSTER_FLAGGED_PS", Cluster(ZN_SHADER_CLUSTER_FLAGGED_PS)},
    };
    for (const auto& p : programs) {
        std::vector<uint32_t> tokens(p.blob.size / 4);
        std::memcpy(tokens.data(), p.blob.data, p.blob.size);
        std::vector<uint32_t> ranges;  // constant i in register i
        for (uint32_t i = 0; i < p.blob.count; ++i)
            ranges.push_back(i | 1u << 16);
        const GlShaderRanges named = {p.blob.count, p.blob.names, ranges.data()};
        GLenum type = 0;
        std::string text;
        ASSERT_TRUE(GlShaderGlslTranslate(tokens.data(), uint32_t(tokens.size()), named,
                                          GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORDS(4), 0, 0, &type, &text))
            << p.name;
        GLuint shader = GlShaderCompileSource(type, text.c_str(), uint32_t(text.size()));
        EXPECT_NE(shader, 0u) << p.name << "\n" << text;
        if (shader)
            glDeleteShader(shader);
    }
}

TEST_F(TrnShaderGlTest, EveryMaterialValidatesOverItsTextures) {
    MakeDevice();
    CLogCapture log;
    HandleRec* plain = Hold(GrTextureCreateSolid(0xFF808080u));
    HandleRec* light = Hold(GrTextureCreateSolid(0x40000000u));
    HandleRec* cube = Cube();
    const std::vector<HandleRec*> hi = {plain, plain, plain, light}, lo = {plain, light};
    auto with = [](std::vector<HandleRec*> base, std::vector<HandleRec*> more) {
        base.insert(base.end(), more.begin(), more.end());
        return base;
    };
    const struct {
        const char* name;
        Blob blob;
        std::vector<HandleRec*> textures;
        uint32_t transforms;
    } files[] = {
        {"HI_PLAIN_MAT0", Terrain(TRN_SHADER_HI_PLAIN_MAT0), hi, 0},
        {"HI_PLAIN_MAT1", Terrain(TRN_SHADER_HI_PLAIN_MAT1), hi, 0},
        {"HI_SHINY_MAT", Terrain(TRN_SHADER_HI_SHINY_MAT), with(hi, {plain, cube}), 0},
        {"HI_SHINY_SIMPLE_MAT", Terrain(TRN_SHADER_HI_SHINY_SIMPLE_MAT), with(hi, {cube}), 0},
        {"LO_PLAIN_MAT0", Terrain(TRN_SHADER_LO_PLAIN_MAT0), lo, 0},
        {"LO_PLAIN_MAT1", Terrain(TRN_SHADER_LO_PLAIN_MAT1), lo, 0},
        {"LO_SHINY_MAT", Terrain(TRN_SHADER_LO_SHINY_MAT), with(lo, {plain, cube}), 0},
        {"LO_SHINY_SIMPLE_MAT", Terrain(TRN_SHADER_LO_SHINY_SIMPLE_MAT), with(lo, {cube}), 0},
        {"CLUSTER_MAT0", Cluster(ZN_SHADER_CLUSTER_MAT0), lo, 1},
        {"CLUSTER_MAT1", Cluster(ZN_SHADER_CLUSTER_MAT1), lo, 1},
        {"CLUSTER_FLAGGED_MAT0", Cluster(ZN_SHADER_CLUSTER_FLAGGED_MAT0), lo, 1},
        {"CLUSTER_FLAGGED_MAT1", Cluster(ZN_SHADER_CLUSTER_FLAGGED_MAT1), lo, 1},
    };
    const uint32_t transform = 0;
    for (const auto& f : files) {
        HandleRec* m = Hold(GrMaterialCreateFromData(f.blob.size, f.blob.data, uint32_t(f.textures.size()),
                                                     f.textures.data(), f.transforms, &transform, 0));
        EXPECT_TRUE(GrDeviceValidateMaterial(m_device, m)) << f.name;
    }
    // This device draws material files but no pixel programs: the terrain and the clusters
    // choose the files here, and what they build validates.
    ASSERT_EQ(GrDeviceGetMetric(m_device, GR_METRIC_CAPS) & 0x2008200, 0x2008000);
    CTrnTex tex;
    tex.atlas.atlasTexture = plain;
    for (uint32_t variant = 0; variant < 2; ++variant) {
        tex.materialVariant = variant;
        HandleRec* built[4] = {Hold(TrnTexMaterialHi(&tex, light)), Hold(TrnTexMaterialLo(&tex, plain, light)),
                               Hold(TrnTexMaterialHiShiny(&tex, light, cube)),
                               Hold(TrnTexMaterialLoShiny(&tex, plain, light, cube))};
        for (HandleRec* m : built) {
            EXPECT_TRUE(GrDeviceValidateMaterial(m_device, m)) << variant;
            // The ground draws first: overlays and water drawn over it do not write depth.
            uint32_t shader = 0, state = 0, collage = 0, flags = 0, sortOrder = 0;
            IGrMaterialGetRenderInfo(IGrMaterialFromHandle(m), &shader, &state, &collage, &flags, &sortOrder);
            EXPECT_EQ(sortOrder, 1u) << variant;
        }
    }
    tex.atlas.atlasTexture = nullptr;
    for (std::string line : log.Take(LOG_TYPE_ERROR))
        ADD_FAILURE() << line;
}

// The plain files on a chunk's own vertex layouts: a square over the whole view (wound both
// ways, so culling leaves one) shows the atlas under the light texture, darkened by its alpha
// (squared in variant 1), hazed by its depth (half way between the haze's start and end).
TEST_F(TrnShaderGlTest, ThePlainFilesDrawTheAtlasUnderTheLightOnAChunksVertices) {
    constexpr uint32_t kWidth = 32, kHeight = 24;
    MakeDevice(kWidth, kHeight);
    CLogCapture log;
    constexpr uint32_t kAtlas = 0xFF3060C0u, kHaze = 0xFF20E040u;
    GrDeviceSetHaze(m_device, kHaze, 0.25f, 0.75f);
    const struct {
        const char* name;
        uint32_t id, fvf, variant, light;
    } cases[] = {
        {"HI_PLAIN_MAT0", TRN_SHADER_HI_PLAIN_MAT0, TRN_FVF_HI, 0, 0x00000000u},
        {"HI_PLAIN_MAT0", TRN_SHADER_HI_PLAIN_MAT0, TRN_FVF_HI, 0, 0x80F01020u},
        {"HI_PLAIN_MAT1", TRN_SHADER_HI_PLAIN_MAT1, TRN_FVF_HI, 1, 0x80F01020u},
        {"LO_PLAIN_MAT0", TRN_SHADER_LO_PLAIN_MAT0, TRN_FVF, 0, 0x00000000u},
        {"LO_PLAIN_MAT0", TRN_SHADER_LO_PLAIN_MAT0, TRN_FVF, 0, 0xC0102030u},
        {"LO_PLAIN_MAT1", TRN_SHADER_LO_PLAIN_MAT1, TRN_FVF, 1, 0xC0102030u},
    };
    HandleRec* atlas = Hold(GrTextureCreateSolid(kAtlas));
    GrTransIdentity(GR_TRANSFORM_PROJECTION);
    GrTransIdentity(GR_TRANSFORM_VIEW);
    GrTransIdentity(GR_TRANSFORM_WORLD);
    for (const auto& c : cases) {
        // Corners in clip space, every coordinate set at the texture's centre.
        const uint32_t floats = GrFvfGetVertexSize(c.fvf) / 4;
        std::vector<float> vertices(4 * floats, 0.5f);
        for (uint32_t v = 0; v < 4; ++v) {
            float* at = &vertices[v * floats];
            at[0] = v & 1 ? 1.0f : -1.0f, at[1] = v & 2 ? 1.0f : -1.0f, at[2] = 0.5f;
            at[3] = 0.0f, at[4] = 0.0f, at[5] = -1.0f;
        }
        const uint16_t indices[12] = {0, 1, 2, 2, 1, 3, 0, 2, 1, 2, 3, 1};
        HandleRec* light = Hold(GrTextureCreateSolid(c.light));
        HandleRec* const textures[4] = {atlas, atlas, atlas, light};
        HandleRec* const* used = c.fvf == TRN_FVF_HI ? textures : textures + 2;
        TrnShaderBlob blob = TrnShaderGet(c.id);
        HandleRec* material =
            Hold(GrMaterialCreateFromData(blob.size, blob.data, c.fvf == TRN_FVF_HI ? 4 : 2, used, 0, nullptr, 0));
        HandleRec* geoset = Hold(GrGeosetCreate(4, c.fvf, vertices.data(), 12, indices, 0));
        HandleRec* model = Hold(GrModelCreate(1, &geoset, &material, nullptr, nullptr));
        GrModelSetWorldTransform(model, 0);
        GrModelCaptureFrustum(model);
        ASSERT_EQ(Clear(0xFF000000), DDI_STATUS_OK);
        GrDeviceRenderModels(m_device, 1, &model, 0);
        ASSERT_TRUE(GrDeviceFlush(m_device));
        uint32_t width = 0, height = 0;
        std::vector<uint8_t> pixels = ReadPixels(&width, &height);
        ASSERT_EQ(width, kWidth);
        const uint8_t* centre = GlTestPixel(pixels, width, kWidth / 2, kHeight / 2);
        float dark = float(c.light >> 24) / 255.0f;
        if (c.variant)
            dark *= dark;
        for (uint32_t i = 0; i < 3; ++i) {
            const uint32_t shift = 16 - 8 * i;
            const float a = float((kAtlas >> shift) & 0xFF), l = float((c.light >> shift) & 0xFF);
            const float ground = a + (l - a) * dark, haze = float((kHaze >> shift) & 0xFF);
            EXPECT_NEAR(centre[i], std::lround((ground + haze) / 2), 3) << c.name << " light " << std::hex << c.light
                                                                      << " channel " << i;
        }
    }
    for (std::string line : log.Take(LOG_TYPE_ERROR))
        ADD_FAILURE() << line;
}

}  // namespace
