// The terrain's, the sprite clusters', the sky's and the water's built-in materials on the
// OpenGL ES 3 device (Mesa under the test process's X server): every material file validates
// over the textures its users give it, every program translates and compiles, the materials
// the terrain chooses for this device validate, and the files draw what they shade.
#include "Engine/Gr/Gles3/GlTestDevice.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/GrTexCube.h"
#include "Engine/Gr/Gles3/GlShader.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Map/MapShaderData.h"
#include "Engine/Map/Terrain/TrnGeo.h"
#include "Engine/Map/Terrain/TrnShaderData.h"
#include "Engine/Map/Terrain/TrnTerrain.h"
#include "Engine/Map/Terrain/TrnTexMaterial.h"
#include "Engine/Map/Zones/ZnShaderData.h"
#include "Support/LogCapture.h"

namespace TrnShaderGlTest_cpp {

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
    HandleRec* Cube() {
        uint32_t texels[16];
        void* level[1] = {texels};
        void* const* faces[6] = {level, level, level, level, level, level};
        for (uint32_t& t : texels)
            t = 0xFF8090A0u;
        return Hold(GrTextureCubeCreate(faces, GR_FORMAT_ARGB8888, {4, 4}, 1, GR_TEXTURE_SINGLE_LEVEL));
    }
    // Draws a square over the whole view (wound both ways, so culling leaves one) at depth
    // 0.5 under identity transforms, every coordinate set at 0.5 and the vertex colour
    // `diffuse`, over `background`; the centre pixel's red, green and blue.
    std::array<uint8_t, 3> DrawSquare(uint32_t fvf, HandleRec* material, uint32_t diffuse = 0,
                                      uint32_t modelColour = 0xFFFFFFFFu, uint32_t background = 0xFF000000u,
                                      bool bothWindings = true) {
        GrTransIdentity(GR_TRANSFORM_PROJECTION);
        GrTransIdentity(GR_TRANSFORM_VIEW);
        GrTransIdentity(GR_TRANSFORM_WORLD);
        const uint32_t floats = GrFvfGetVertexSize(fvf) / 4;
        std::vector<float> vertices(4 * floats, 0.5f);
        for (uint32_t v = 0; v < 4; ++v) {
            float* at = &vertices[v * floats];
            at[0] = v & 1 ? 1.0f : -1.0f, at[1] = v & 2 ? 1.0f : -1.0f, at[2] = 0.5f;
            if (fvf & GR_FVF_NORMAL)
                at[3] = 0.0f, at[4] = 0.0f, at[5] = -1.0f;
            if (fvf & GR_FVF_DIFFUSE)
                std::memcpy(&at[fvf & GR_FVF_NORMAL ? 6 : 3], &diffuse, 4);
        }
        // Both windings, so that a culling material still shows one; a blended one, which
        // culls nothing, is drawn once (each winding would blend over the other).
        const uint16_t indices[12] = {0, 1, 2, 2, 1, 3, 0, 2, 1, 2, 3, 1};
        HandleRec* geoset = Hold(GrGeosetCreate(4, fvf, vertices.data(), bothWindings ? 12 : 6, indices, 0));
        HandleRec* model = Hold(GrModelCreate(1, &geoset, &material, nullptr, nullptr));
        GrModelSetWorldTransform(model, 0);
        GrModelSetColor(model, modelColour);
        GrModelCaptureFrustum(model);
        std::array<uint8_t, 3> out{};
        EXPECT_EQ(Clear(background), DDI_STATUS_OK);
        GrDeviceRenderModels(m_device, 1, &model, 0);
        EXPECT_TRUE(GrDeviceFlush(m_device));
        uint32_t width = 0, height = 0;
        std::vector<uint8_t> pixels = ReadPixels(&width, &height);
        if (!width || !height)
            return out;
        std::memcpy(out.data(), GlTestPixel(pixels, width, width / 2, height / 2), 3);
        return out;
    }
    void SetConstant(const char* name, float x, float y, float z, float w) {
        const float v[4] = {x, y, z, w};
        GrDeviceSetConstant(m_device, GrMatConstRegister(name), v);
    }
};

// Channel i (0 red, 1 green, 2 blue) of an ARGB colour, and its alpha, in 0..1.
float Channel(uint32_t argb, uint32_t i) {
    return float((argb >> (16 - 8 * i)) & 0xFF) / 255.0f;
}
float Alpha(uint32_t argb) {
    return float(argb >> 24) / 255.0f;
}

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
    for (const auto& c : cases) {
        HandleRec* light = Hold(GrTextureCreateSolid(c.light));
        HandleRec* const textures[4] = {atlas, atlas, atlas, light};
        HandleRec* const* used = c.fvf == TRN_FVF_HI ? textures : textures + 2;
        TrnShaderBlob blob = TrnShaderGet(c.id);
        HandleRec* material =
            Hold(GrMaterialCreateFromData(blob.size, blob.data, c.fvf == TRN_FVF_HI ? 4 : 2, used, 0, nullptr, 0));
        const std::array<uint8_t, 3> centre = DrawSquare(c.fvf, material);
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

// The sky's files: the dome shows its ramps (times their alpha) under its clouds, layer one
// weighed against layer two, hazed by the vertex grey times the haze scale plus its offset;
// the cloud dome blends its texture towards the haze colour by the same factor itself.
TEST_F(TrnShaderGlTest, TheSkyFilesDrawTheirRampsAndCloudsHazedByTheVertexGrey) {
    MakeDevice(32, 24);
    CLogCapture log;
    constexpr uint32_t kHaze = 0xFF20E040u, kFvf = GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORDS(1);
    GrDeviceSetHaze(m_device, kHaze, 0.25f, 0.75f);
    const uint32_t ramps[2] = {0xC0C06030u, 0xFF3080F0u}, clouds[2] = {0x40F0F0F0u, 0x80102040u};
    HandleRec* textures[4];
    for (uint32_t i = 0; i < 2; ++i)
        textures[2 * i] = Hold(GrTextureCreateSolid(ramps[i])), textures[2 * i + 1] = Hold(GrTextureCreateSolid(clouds[i]));
    const struct {
        uint32_t layers, grey;
        float scale, offset, weight;
    } cases[] = {{1, 0xFF808080u, 1.0f, 0.0f, 1.0f}, {1, 0xFF404040u, 2.0f, 0.1f, 1.0f}, {2, 0xFF808080u, 1.0f, 0.2f, 0.25f}};
    for (const auto& c : cases) {
        SetConstant("skyHazeScale", c.scale, c.offset, 0, 0);
        SetConstant("skyBlendWeights0", 0, 0, 0, c.weight);
        SetConstant("skyCloudScroll1", 0, 0, 0, 0);
        MapShaderBlob blob = MapShaderGet(c.layers == 1 ? MAP_SHADER_SKY_DOME_MAT1 : MAP_SHADER_SKY_DOME_MAT2);
        HandleRec* dome = Hold(GrMaterialCreateFromData(blob.size, blob.data, 2 * c.layers, textures, 0, nullptr, 0xC0));
        const std::array<uint8_t, 3> centre = DrawSquare(kFvf, dome, c.grey);
        const float haze = std::clamp(Channel(c.grey, 0) * c.scale + c.offset, 0.0f, 1.0f);
        for (uint32_t i = 0; i < 3; ++i) {
            auto mix = [&](float a, float b) { return c.weight * a + (1 - c.weight) * b; };
            const float ramp = mix(Channel(ramps[0], i) * Alpha(ramps[0]), Channel(ramps[1], i) * Alpha(ramps[1]));
            const float cloud = mix(Channel(clouds[0], i) * Alpha(clouds[0]), Channel(clouds[1], i) * Alpha(clouds[1]));
            const float cover = mix(Alpha(clouds[0]), Alpha(clouds[1]));
            // One layer: the cloud over the ramp by its alpha; two: premultiplied clouds over ramps.
            const float sky = c.layers == 1 ? cover * Channel(clouds[0], i) + (1 - cover) * ramp : ramp * (1 - cover) + cloud;
            const float shown = Channel(kHaze, i) + (sky - Channel(kHaze, i)) * haze;
            EXPECT_NEAR(centre[i], std::lround(shown * 255), 3) << "dome layers " << c.layers << " channel " << i;
        }
    }
    // A cloud: its colour towards the haze colour, with no device haze on top, over the dome
    // below by its alpha.
    const uint32_t grey = 0xFF606060u, below = 0xFF4080C0u;
    SetConstant("skyHazeScale", 1.0f, 0.1f, 0, 0);
    SetConstant("skyCloudScroll2", 0, 0, 0, 0);
    for (const uint32_t cloud : {0xFFF08020u, 0x80F08020u}) {
        HandleRec* cloudTexture = Hold(GrTextureCreateSolid(cloud));
        MapShaderBlob blob = MapShaderGet(MAP_SHADER_SKY_CLOUD_MAT1);
        HandleRec* material = Hold(GrMaterialCreateFromData(blob.size, blob.data, 1, &cloudTexture, 0, nullptr, 0x1C1));
        const std::array<uint8_t, 3> centre = DrawSquare(kFvf, material, grey, 0xFFFFFFFFu, below, false);
        const float haze = Channel(grey, 0) + 0.1f, alpha = Alpha(cloud);
        for (uint32_t i = 0; i < 3; ++i) {
            const float coloured = Channel(kHaze, i) + (Channel(cloud, i) - Channel(kHaze, i)) * haze;
            EXPECT_NEAR(centre[i], std::lround((alpha * coloured + (1 - alpha) * Channel(below, i)) * 255), 3)
                << "cloud alpha " << alpha << " channel " << i;
        }
    }
    for (std::string line : log.Take(LOG_TYPE_ERROR))
        ADD_FAILURE() << line;
}

// The water's file: the pattern (times its constant) over the reflection (times the
// absorption); the sprite
// clusters' files: the atlas under the light texture (darkness squared in variant 1), the
// flagged ones tinted by the model colour, hazed by depth.
TEST_F(TrnShaderGlTest, TheWaterAndClusterFilesDrawTheirTextures) {
    MakeDevice(32, 24);
    CLogCapture log;
    constexpr uint32_t kHaze = 0xFF20E040u;
    GrDeviceSetHaze(m_device, kHaze, 0.25f, 0.75f);
    const uint32_t reflection = 0xFFF0C080u, pattern = 0x6040A0E0u;
    const float patternScale[4] = {1.0f, 0.5f, 1.0f, 1.0f};
    HandleRec* water[4] = {Hold(GrTextureCreateSolid(0xFF000000u)), Hold(GrTextureCreateSolid(reflection)),
                           Hold(GrTextureCreateSolid(0xFFFFFFFFu)), Hold(GrTextureCreateSolid(pattern))};
    // The water hazes itself (its material takes no device haze), as its programs do. Its colour
    // is the pattern over the reflection, both over what lies below, each by its alpha; the
    // reflection's alpha is the water colour's (absorption).
    const uint32_t below = 0xFF4080C0u;  // what the water and the sprites are drawn over
    SetConstant("waterPattern", patternScale[0], patternScale[1], patternScale[2], patternScale[3]);
    MapShaderBlob blob = MapShaderGet(MAP_SHADER_WATER_MAT);
    HandleRec* surface = Hold(GrMaterialCreateFromData(blob.size, blob.data, 4, water, 0, nullptr, 1));
    for (const float absorptionAlpha : {1.0f, 0.5f, 0.0f}) {
        const float absorption[4] = {0.5f, 1.0f, 0.75f, absorptionAlpha};
        SetConstant("waterAbsorption", absorption[0], absorption[1], absorption[2], absorption[3]);
        const std::array<uint8_t, 3> shown =
            DrawSquare(GR_FVF_POSITION | GR_FVF_NORMAL, surface, 0, 0xFFFFFFFFu, below, false);
        const float top = Alpha(pattern) * patternScale[3], reflected = absorption[3];
        for (uint32_t i = 0; i < 3; ++i) {
            const float expected = top * Channel(pattern, i) * patternScale[i] +
                                   (1 - top) * reflected * Channel(reflection, i) * absorption[i] +
                                   (1 - top) * (1 - reflected) * Channel(below, i);
            EXPECT_NEAR(shown[i], std::lround(expected * 255), 3) << "water channel " << i << " alpha " << reflected;
        }
    }
    SetConstant("znConst1", 6.2831854820251465f, -3.1415927410125732f, 1.0f, -0.5f);
    SetConstant("znConst2", -2.5239850742764247e-07f, 2.476090048730839e-05f, -0.001388839678838849f,
                0.0416666641831398f);
    SetConstant("znConst3", 0.15915493667125702f, 0.25f, 0.0010000000474974513f, 0.0f);
    SetConstant("znAfs", 0.0f, 0.0f, 0.0f, 0.0f);
    // The sprite's alpha is its own times the submodel colour's, whatever the light's alpha:
    // shadowed sprites keep their shape and a faded cluster lets the ground through.
    const uint32_t atlasColour = 0xFF3060C0u;
    HandleRec* atlas = Hold(GrTextureCreateSolid(atlasColour));
    const struct {
        uint32_t id, variant, lightColour, tint;
        bool flagged;
    } cases[] = {{ZN_SHADER_CLUSTER_MAT0, 0, 0xA0F01020u, 0xFF80FF40u, false},
                 {ZN_SHADER_CLUSTER_MAT1, 1, 0xA0F01020u, 0x8080FF40u, false},
                 {ZN_SHADER_CLUSTER_FLAGGED_MAT0, 0, 0x00F01020u, 0xFF80FF40u, true},
                 {ZN_SHADER_CLUSTER_FLAGGED_MAT0, 0, 0xA0F01020u, 0xFF80FF40u, true},
                 {ZN_SHADER_CLUSTER_FLAGGED_MAT1, 1, 0xA0F01020u, 0x8080FF40u, true}};
    const uint32_t transform = 0;
    for (const auto& c : cases) {
        const uint32_t lightColour = c.lightColour;
        HandleRec* const textures[2] = {atlas, Hold(GrTextureCreateSolid(lightColour))};
        ZnShaderBlob cluster = ZnShaderGet(c.id);
        HandleRec* material = Hold(GrMaterialCreateFromData(cluster.size, cluster.data, 2, textures, 1, &transform, 0));
        const std::array<uint8_t, 3> centre =
            DrawSquare(GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(1), material, 0, c.tint, below, false);
        float dark = Alpha(lightColour);
        if (c.variant)
            dark *= dark;
        const float alpha = Alpha(atlasColour) * Alpha(c.tint);
        for (uint32_t i = 0; i < 3; ++i) {
            float sprite = Channel(atlasColour, i) + (Channel(lightColour, i) - Channel(atlasColour, i)) * dark;
            if (c.flagged)
                sprite *= Channel(c.tint, i);
            const float expected = alpha * (sprite + Channel(kHaze, i)) / 2 + (1 - alpha) * Channel(below, i);
            EXPECT_NEAR(centre[i], std::lround(expected * 255), 3)
                << "cluster " << c.id << " light " << std::hex << lightColour << " channel " << i;
        }
    }
    for (std::string line : log.Take(LOG_TYPE_ERROR))
        ADD_FAILURE() << line;
}

}  // namespace

}  // namespace TrnShaderGlTest_cpp
