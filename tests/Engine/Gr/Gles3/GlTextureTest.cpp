// Textures and render targets on a device of the scripted core.
#include "Engine/Gr/Dx9/DxShared.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "GlFakeCore.h"
#include "Support/Fatal.h"

namespace GlTextureTest_cpp {

namespace {

class GlTextureTest : public GlFakeDeviceTest {
protected:
    void Preload(uint32_t id) {
        GlTestCommands cmds;
        auto* preload = cmds.Add<DdiCmdPreload>(DDI_CMD_PRELOAD, 8);
        preload->count = id / 32 + 1;
        DdiCmdPreloadWords(preload)[id / 32] = 1u << (id % 32);
        EXPECT_EQ(Run(cmds), DDI_STATUS_OK);
    }
    int32_t SetTarget(uint32_t id, bool depth) {
        GlTestCommands cmds;
        auto* target = cmds.Add<DdiCmdSetRenderTarget>(DDI_CMD_SET_RENDER_TARGET);
        target->colorId = id;
        target->useDepthBuffer = depth ? 1 : 0;
        return Run(cmds);
    }
    IGles3::GlTexture* Object(uint32_t id) { return Context()->texArray.at(id); }
    // The RGBA bytes of a GL texture's level 0, read through a framebuffer.
    std::vector<uint8_t> ReadTexture(GLuint name, uint32_t width, uint32_t height) {
        GLuint fbo;
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, name, 0);
        std::vector<uint8_t> pixels(size_t{width} * height * 4);
        glReadPixels(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA, GL_UNSIGNED_BYTE,
                     pixels.data());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo);
        return pixels;
    }
};

TEST_F(GlTextureTest, EveryLevelIsConvertedAndUploadedOnce) {
    MakeDevice();
    m_core.textures[5] = {4, 2, 3, 0, DDI_TEXTURE_2D, {GR_FORMAT_ABGR8888}, 0x40};
    Preload(5);
    ASSERT_EQ(m_core.blts.size(), 3u);
    const uint32_t pitches[] = {16, 8, 4};
    for (uint32_t level = 0; level < 3; ++level) {
        EXPECT_EQ(m_core.blts[level].level, level);
        EXPECT_EQ(m_core.blts[level].pitch, pitches[level]);
        EXPECT_EQ(m_core.blts[level].format, GR_FORMAT_ABGR8888);
    }
    EXPECT_NE(Object(5)->name, 0u);
    EXPECT_NE(Object(5)->buffer, nullptr);  // kept for updates
    EXPECT_EQ(m_core.held, (std::vector<std::pair<uint32_t, uint32_t>>{{DDI_TYPE_TEXTURE, 5}}));
    Preload(5);
    EXPECT_EQ(m_core.blts.size(), 3u);

    // 1 x 1 with 3 levels: GL holds one level, so one is uploaded and the texture exists.
    m_core.blts.clear();
    m_core.textures[6] = {1, 1, 3, 0, DDI_TEXTURE_2D, {GR_FORMAT_ABGR8888}, 0x40};
    Preload(6);
    EXPECT_EQ(m_core.blts.size(), 1u);
    EXPECT_NE(Object(6)->name, 0u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A draw binds textures unit after unit and creates the ones it meets for the first time;
// creating one must not replace what an earlier unit of the same set already holds.
TEST_F(GlTextureTest, TexturesFirstMetInABoundSetEachStayOnTheirOwnUnit) {
    MakeDevice();
    const uint32_t ids[3] = {5, 6, 7};
    for (uint32_t id : ids)
        m_core.textures[id] = {4, 4, 1, 0, DDI_TEXTURE_2D, {GR_FORMAT_ABGR8888}, 0x40};
    Preload(ids[1]);  // one of them exists already, the others are made while binding
    GlTextureBindSet(Context(), 3, ids);
    for (uint32_t unit = 0; unit < 3; ++unit) {
        glActiveTexture(GL_TEXTURE0 + unit);
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ(static_cast<GLuint>(bound), Object(ids[unit])->name) << "unit " << unit;
    }
    glActiveTexture(GL_TEXTURE0 + Context()->activeUnit);
    GlTextureUnbindAll(Context());
}

TEST_F(GlTextureTest, FormatFallbackUploadsWhatReadsBack) {
    MakeDevice();
    // ARGB 8888 has no GL format here: the next candidate is taken.
    m_core.textures[2] = {8, 4, 1, DDI_TEXTURE_TRANSFER_DEVICE, DDI_TEXTURE_2D,
                          {GR_FORMAT_ARGB8888, GR_FORMAT_ABGR8888}, 0x5A};
    Preload(2);
    IGles3::GlTexture* t = Object(2);
    EXPECT_EQ(t->format, GR_FORMAT_ABGR8888);
    EXPECT_EQ(t->buffer, nullptr);  // the device holds it: no copy kept
    EXPECT_EQ(m_core.transferred, (std::vector<uint32_t>{2}));
    std::vector<uint8_t> pixels = ReadTexture(t->name, 8, 4);
    EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](uint8_t b) { return b == 0x5A; }));

    // Without any supported candidate: the 4 x 4 placeholder, no longer a render target.
    m_core.textures[3] = {16, 16, 1, DDI_TEXTURE_RENDER_TARGET, DDI_TEXTURE_2D, {GR_FORMAT_ARGB4444}, 0};
    Preload(3);
    EXPECT_NE(Object(3)->name, 0u);
    EXPECT_EQ(Object(3)->flags & DDI_TEXTURE_RENDER_TARGET, 0u);
    EXPECT_TRUE(m_core.blts.size() == 1u);
}

TEST_F(GlTextureTest, SizeEstimateAndDetail) {
    MakeDevice();
    m_core.textures[4] = {256, 128, 9, 0, DDI_TEXTURE_2D, {GR_FORMAT_ABGR8888}, 0};
    Preload(4);
    EXPECT_EQ(Object(4)->sizeEstimate, 174762u);
    GlTextureSetDetail(Context(), 2);
    EXPECT_EQ(Object(4)->firstLevel, 2u);
    EXPECT_EQ(Object(4)->sizeEstimate, DxTexGetLevelSize(32, 256, 128, 9, 2));
}

TEST_F(GlTextureTest, UpdateClampsToTheTexture) {
    MakeDevice();
    m_core.textures[6] = {8, 8, 2, 0, DDI_TEXTURE_2D, {GR_FORMAT_ABGR8888}, 0};
    Preload(6);
    struct Case {
        uint32_t left, top, right, bottom;
        std::vector<std::vector<uint32_t>> rects;
    };
    const Case cases[] = {
        {2, 2, 100, 6, {{2, 2, 8, 6}}},  // right beyond the width
        {3, 1, 3, 5, {}},                 // left equal to right: nothing
        {1, 7, 4, 9, {{1, 7, 4, 8}}},     // bottom clamped
    };
    for (const Case& c : cases) {
        m_core.rects.clear();
        GlTestCommands cmds;
        auto* update = cmds.Add<DdiCmdUpdateTexture>(DDI_CMD_UPDATE_TEXTURE);
        *update = {update->hdr, 6, c.left, c.top, c.right, c.bottom};
        EXPECT_EQ(Run(cmds), DDI_STATUS_OK);
        EXPECT_EQ(m_core.rects, c.rects) << c.left << "," << c.top;
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    // An id without an object is left alone.
    GlTestCommands cmds;
    cmds.Add<DdiCmdUpdateTexture>(DDI_CMD_UPDATE_TEXTURE)->textureId = 40;
    EXPECT_EQ(Run(cmds), DDI_STATUS_OK);
}

TEST_F(GlTextureTest, RenderTargetClearsAndReadsBack) {
    MakeDevice(64, 48);
    m_core.textures[7] = {16, 8, 1, DDI_TEXTURE_RENDER_TARGET, DDI_TEXTURE_2D, {GR_FORMAT_ABGR8888}, 0};
    m_core.textures[8] = {16, 8, 1, 0, DDI_TEXTURE_2D, {GR_FORMAT_ABGR8888}, 0};
    EXPECT_EQ(SetTarget(8, false), 7);  // not a render target
    ASSERT_EQ(SetTarget(7, true), DDI_STATUS_OK);
    EXPECT_EQ(Context()->devRenderTarget, 7u);
    EXPECT_EQ(Context()->rtDepthWidth, 16u);

    GlTestCommands cmds;
    auto* clear = cmds.Add<DdiCmdClear>(DDI_CMD_CLEAR);
    clear->flags = DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH;
    clear->color = 0x80102030;
    EXPECT_EQ(Run(cmds), DDI_STATUS_OK);
    std::vector<uint8_t> pixels = ReadTexture(Object(7)->name, 16, 8);
    EXPECT_EQ((std::vector<uint8_t>(pixels.begin(), pixels.begin() + 4)), (std::vector<uint8_t>{0x10, 0x20, 0x30, 0x80}));
    // A render target is not a source.
    GLuint name = 0;
    EXPECT_EQ(GlTextureGetView(Context(), Object(7), true, &name, nullptr), 7);

    EXPECT_FATAL(GlTextureRelease(Context(), 7), "textureId != IGlDeviceGetRenderTarget(context)");
    // Back to the window: a depth texture of another size than the surface is forgotten.
    EXPECT_EQ(SetTarget(DDI_INVALID_ID, false), DDI_STATUS_OK);
    EXPECT_EQ(Context()->rtDepthTexture, 0u);
    GlTextureRelease(Context(), 7);
    EXPECT_EQ(Context()->depthCache.size(), 0u);
}

// Pictures share a target in regions: clearing one region's viewport leaves the others, and a
// clear after a pass that switched colour writes off still fills the colour buffer.
TEST_F(GlTextureTest, AClearFillsTheViewportAndNothingElse) {
    MakeDevice(64, 48);
    m_core.textures[7] = {16, 8, 1, DDI_TEXTURE_RENDER_TARGET, DDI_TEXTURE_2D, {GR_FORMAT_ABGR8888}, 0};
    ASSERT_EQ(SetTarget(7, true), DDI_STATUS_OK);
    auto clearIn = [&](float x0, float x1, uint32_t color) {
        GlTestCommands cmds;
        auto* viewport = cmds.Add<DdiCmdSetViewport>(DDI_CMD_SET_VIEWPORT);
        viewport->x0 = x0;
        viewport->x1 = x1;
        viewport->y1 = 1.0f;
        viewport->inFrame = 1;
        auto* clear = cmds.Add<DdiCmdClear>(DDI_CMD_CLEAR);
        clear->flags = DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH;
        clear->color = color;
        return Run(cmds);
    };
    ASSERT_EQ(clearIn(0.0f, 1.0f, 0xFF102030), DDI_STATUS_OK);
    ASSERT_EQ(clearIn(0.0f, 0.25f, 0xFF405060), DDI_STATUS_OK);  // texels 0..3 of every row
    // A draw pass that writes depth only left the colour writes off.
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    Context()->drawSelected.colorMask = 0;
    ASSERT_EQ(clearIn(0.75f, 1.0f, 0xFF708090), DDI_STATUS_OK);  // texels 12..15
    const std::vector<uint8_t> pixels = ReadTexture(Object(7)->name, 16, 8);
    const struct {
        uint32_t x, y;
        std::vector<uint8_t> rgb;
    } cases[] = {{0, 0, {0x40, 0x50, 0x60}}, {3, 7, {0x40, 0x50, 0x60}}, {4, 0, {0x10, 0x20, 0x30}},
                 {11, 5, {0x10, 0x20, 0x30}}, {12, 2, {0x70, 0x80, 0x90}}, {15, 7, {0x70, 0x80, 0x90}}};
    for (const auto& c : cases) {
        const uint8_t* p = &pixels[(size_t{c.y} * 16 + c.x) * 4];
        EXPECT_EQ((std::vector<uint8_t>{p[0], p[1], p[2]}), c.rgb) << c.x << ", " << c.y;
    }
    // Back on the window a whole-surface clear reaches every pixel again.
    ASSERT_EQ(SetTarget(DDI_INVALID_ID, false), DDI_STATUS_OK);
    ASSERT_EQ(clearIn(0.0f, 1.0f, 0xFFA0B0C0), DDI_STATUS_OK);
    uint8_t corner[8] = {};
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, corner);
    glReadPixels(63, 47, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, corner + 4);
    EXPECT_EQ((std::vector<uint8_t>{corner[0], corner[1], corner[2], corner[4], corner[5], corner[6]}),
              (std::vector<uint8_t>{0xA0, 0xB0, 0xC0, 0xA0, 0xB0, 0xC0}));
}

// The bound target, window or texture, is copied into a render target over the size both share.
TEST_F(GlTextureTest, CopyToTextureCopiesTheBoundTarget) {
    MakeDevice(12, 6);
    m_core.textures[7] = {16, 8, 1, DDI_TEXTURE_RENDER_TARGET, DDI_TEXTURE_2D, {GR_FORMAT_ABGR8888}, 0};
    m_core.textures[8] = {4, 4, 1, DDI_TEXTURE_RENDER_TARGET, DDI_TEXTURE_2D, {GR_FORMAT_ABGR8888}, 0};
    m_core.textures[9] = {16, 8, 1, 0, DDI_TEXTURE_2D, {GR_FORMAT_ABGR8888}, 0};
    auto clearAndCopy = [&](uint32_t color, uint32_t into) {
        GlTestCommands cmds;
        auto* clear = cmds.Add<DdiCmdClear>(DDI_CMD_CLEAR);
        clear->flags = DDI_CLEAR_COLOR;
        clear->color = color;
        cmds.Add<DdiCmdCopyToTexture>(DDI_CMD_COPY_TO_TEXTURE)->textureId = into;
        return Run(cmds);
    };
    ASSERT_EQ(SetTarget(7, false), DDI_STATUS_OK);
    ASSERT_EQ(clearAndCopy(0xFF000000, 7), DDI_STATUS_OK);  // into itself: nothing happens
    ASSERT_EQ(SetTarget(DDI_INVALID_ID, false), DDI_STATUS_OK);
    ASSERT_EQ(clearAndCopy(0xFF102030, 7), DDI_STATUS_OK);
    EXPECT_EQ(clearAndCopy(0xFF102030, 9), 7);  // not a render target
    ASSERT_EQ(SetTarget(8, false), DDI_STATUS_OK);
    ASSERT_EQ(clearAndCopy(0xFF405060, 7), DDI_STATUS_OK);
    ASSERT_EQ(SetTarget(DDI_INVALID_ID, false), DDI_STATUS_OK);
    std::vector<uint8_t> pixels = ReadTexture(Object(7)->name, 16, 8);
    auto at = [&](uint32_t x, uint32_t y) {
        const uint8_t* p = &pixels[(size_t{y} * 16 + x) * 4];
        return std::vector<uint8_t>{p[0], p[1], p[2]};
    };
    EXPECT_EQ(at(3, 3), (std::vector<uint8_t>{0x40, 0x50, 0x60}));   // from the 4 x 4 target
    EXPECT_EQ(at(11, 5), (std::vector<uint8_t>{0x10, 0x20, 0x30}));  // from the 12 x 6 window
    EXPECT_EQ(at(5, 1), (std::vector<uint8_t>{0x10, 0x20, 0x30}));
}

TEST_F(GlTextureTest, WindowTargetKeepsADepthTextureOfItsSize) {
    MakeDevice(32, 16);
    m_core.textures[9] = {32, 16, 1, DDI_TEXTURE_RENDER_TARGET, DDI_TEXTURE_2D, {GR_FORMAT_ABGR8888}, 0};
    ASSERT_EQ(SetTarget(9, true), DDI_STATUS_OK);
    GLuint depth = Context()->rtDepthTexture;
    EXPECT_NE(depth, 0u);
    EXPECT_EQ(SetTarget(DDI_INVALID_ID, false), DDI_STATUS_OK);
    EXPECT_EQ(Context()->rtDepthTexture, depth);
}

}  // namespace

}  // namespace GlTextureTest_cpp
