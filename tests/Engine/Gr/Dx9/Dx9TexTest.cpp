// Textures over the stand-in device: budget sizes and the level bias, the budget's
// shrinking and growing, format choice, re-creation order after a reset, partial updates,
// binding and preloads.
#include "Engine/Gr/Dx9/Dx9DevFixture.h"
#include "Engine/Gr/Dx9/DxShared.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Support/Fatal.h"

#include <algorithm>

namespace Dx9TexTest_cpp {

namespace {

using Dx9TexTest = Dx9DevTest;

constexpr uint32_t MIB = 1u << 20;

TEST_F(Dx9TexTest, BudgetBytesAndTheLevelBias) {
    struct Size {
        uint32_t width, height, bits, levels, lod, bytes;
    };
    // A mip chain counts as 4/3 of its top level, rounded down: 1024 x 1024 at 4 bits is 524288
    // bytes, with mips 699050. At lod 1 the top is 512 x 512, 131072 bytes, giving 174762. The
    // last row is one 4-byte pixel, 4 * 4 / 3 = 5.
    const Size sizes[] = {
        {1024, 1024, 4, 11, 0, 699050},
        {1024, 1024, 4, 11, 1, 174762},
        {1024, 1024, 4, 1, 3, 524288},  // one level: no lod, no mips
        {2, 1, 32, 2, 4, 5},            // past the smallest level: one pixel, with mips
    };
    for (const Size& s : sizes) {
        SCOPED_TRACE(s.bytes);
        EXPECT_EQ(DxTexGetLevelSize(s.bits, s.width, s.height, s.levels, s.lod), s.bytes);
    }

    Dx9Context* context = MakeDevice();
    context->textureLodBias = 2;
    struct Case {
        const char* what;
        uint32_t width, height, levels, flags, lod;
    };
    // With a bias of 2, flag 0x8 takes one level off the reduction and 0x10 cancels it. One side
    // above 4 is enough for a texture to be reduced, as 8 x 4 shows. Two levels allow at most lod
    // 1, so that a level remains.
    const Case cases[] = {
        {"the bias", 64, 64, 7, 0, 2},
        {"one level less", 64, 64, 7, 0x8, 1},
        {"never reduced", 64, 64, 7, 0x10, 0},
        {"4 x 4 is never reduced", 4, 4, 3, 0, 0},
        {"8 x 4 is", 8, 4, 4, 0, 2},
        {"at most the last level", 64, 64, 2, 0, 1},
        {"render targets keep their levels", 64, 64, 1, DDI_TEXTURE_RENDER_TARGET, 0},
    };
    uint32_t id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_core.textures[id] = {c.width, c.height, c.levels, c.flags, DDI_TEXTURE_2D, {GR_FORMAT_ARGB8888}, 0};
        // The description must be in m_core before this call, which creates the texture from it.
        // Ids run from 1 in the order of the cases, and the checks after the loop rely on that.
        Dx9Texture* t = Dx9TexGet(context, id++);
        ASSERT_NE(t->texture, nullptr);
        EXPECT_EQ(t->lod, c.lod);
        EXPECT_EQ(D3d9TextureDescribe(t->texture).lod, c.lod);
        EXPECT_EQ(t->bytes, DxTexGetLevelSize(32, c.width, c.height, c.levels, c.lod));
    }
    // Textures made later than the bias follow it; a new bias applies to all.
    Dx9TexSetLevelBias(context, 1);
    // The flags still count under the new bias: texture 1 takes the full 1, texture 2 with flag
    // 0x8 gets 1 - 1 = 0, and texture 3 with 0x10 stays at 0.
    EXPECT_EQ(context->texArray[1]->lod, 1u);
    EXPECT_EQ(context->texArray[2]->lod, 0u);
    EXPECT_EQ(context->texArray[3]->lod, 0u);
}

TEST_F(Dx9TexTest, OverBudgetFourTexturesShrinkPerFrameAndOneGrowsBackAfter600Frames) {
    Dx9Context* context = MakeDevice();
    // big is 5592405 bytes and small 1398101, so one reduction saves exactly 4 MiB. Six big
    // textures take about 32 MiB, which is what the 12 MiB budget below is measured against.
    const uint32_t big = DxTexGetLevelSize(32, 1024, 1024, 11, 0), small = DxTexGetLevelSize(32, 1024, 1024, 11, 1);
    // Plays the texture use of one frame. The byte counter is zeroed by hand, and the textures are
    // bound one at a time so that each can have its own priority.
    auto useAll = [&] {
        context->frameTextureBytes = 0;
        for (uint32_t id = 1; id <= 6; ++id) {
            const uint32_t ids[] = {id};
            Dx9TexBind(context, 1, ids, static_cast<float>(id));  // priority: the id
        }
    };
    for (uint32_t id = 1; id <= 6; ++id)
        m_core.textures[id] = {1024, 1024, 11, 0, DDI_TEXTURE_2D, {GR_FORMAT_ARGB8888}, 0};
    context->frameNumber = 10;
    useAll();
    context->frameNumber = 11;
    useAll();
    EXPECT_EQ(context->frameTextureBytes, 6 * big);
    // Over by about 20 MiB: five reductions would be needed, four are made, from the
    // highest priority value down.
    context->videoMemory = 12 * MIB;
    Dx9TexBudget(context, 0);
    for (uint32_t id = 1; id <= 6; ++id) {
        SCOPED_TRACE(id);
        // Ids 6, 5, 4 and 3 take the four reductions; 1 and 2, with the lowest priority values,
        // keep their full size.
        EXPECT_EQ(context->texArray[id]->lod, id >= 3 ? 1u : 0u);
    }
    EXPECT_EQ(context->reducedTextureCount, 4u);
    EXPECT_EQ(context->lastReduceFrame, 11u);
    EXPECT_EQ(context->texArray[6]->bytes, small);

    // With room again, growing waits more than 600 frames, then one texture a frame, the
    // lowest priority value first.
    context->videoMemory = 64 * MIB;
    struct Frame {
        uint32_t frame;
        std::vector<uint32_t> lods;  // ids 3 to 6
    };
    // The last reduction was in frame 11. Frame 611 is exactly 600 later and still too early; in
    // 612 texture 3 grows back, and in 613 texture 4. Both steps fit easily, as all six at full
    // size need about 32 of the 64 MiB.
    const Frame frames[] = {{611, {1, 1, 1, 1}}, {612, {0, 1, 1, 1}}, {613, {0, 0, 1, 1}}};
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.frame);
        context->frameNumber = f.frame;
        useAll();
        Dx9TexBudget(context, 0);
        std::vector<uint32_t> lods;
        for (uint32_t id = 3; id <= 6; ++id)
            lods.push_back(context->texArray[id]->lod);
        EXPECT_EQ(lods, f.lods);
    }
    // Growing back lowers the count again: four reductions less two restored textures.
    EXPECT_EQ(context->reducedTextureCount, 2u);
    EXPECT_EQ(context->texArray[3]->bytes, big);
}

// Spells the log line of a successful creation of a square texture, so size stands for width and
// height. Even with the largest values the text is 91 characters long, which fits the buffer.
std::string CreateTexture(uint32_t size, uint32_t levels, uint32_t usage, uint32_t format, uint32_t pool) {
    char text[96];
    std::snprintf(text, sizeof(text), "CreateTexture(%u, %u, %u, 0x%x, 0x%x, %u) = 0x0", size, size, levels, usage,
                  format, pool);
    return text;
}

TEST_F(Dx9TexTest, FormatsTheAdapterOrItsRulesRefuseAreSkipped) {
    struct Case {
        const char* what;
        uint32_t compat;
        uint32_t flags;
        std::vector<uint32_t> candidates;
        uint32_t chosen;
        std::string created;
    };
    // Candidates are tried in their order and the first acceptable one wins. When none is left,
    // the format reads GR_FORMATS and a small managed texture is made without the render target
    // usage, even though a render target was asked for.
    const Case cases[] = {
        {"32-bit formats dropped by the rules", 0x8000, 0, {GR_FORMAT_ARGB8888, GR_FORMAT_ARGB4444},
         GR_FORMAT_ARGB4444, CreateTexture(16, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED)},
        {"a 16-bit render target on a 32-bit display", 0x4, DDI_TEXTURE_RENDER_TARGET,
         {GR_FORMAT_RGB565, GR_FORMAT_XRGB8888}, GR_FORMAT_XRGB8888,
         CreateTexture(16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT)},
        {"the same without the rule", 0, DDI_TEXTURE_RENDER_TARGET, {GR_FORMAT_RGB565, GR_FORMAT_XRGB8888},
         GR_FORMAT_RGB565, CreateTexture(16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_R5G6B5, D3DPOOL_DEFAULT)},
        {"DXT1 refused for a flagged texture", 0x200000, 0x80, {GR_FORMAT_DXT1, GR_FORMAT_DXT5}, GR_FORMAT_DXT5,
         CreateTexture(16, 1, 0, D3DFMT_DXT5, D3DPOOL_MANAGED)},
        {"no candidate: a 4 x 4 stand-in", 0, DDI_TEXTURE_RENDER_TARGET, {GR_FORMAT_P8}, GR_FORMATS,
         CreateTexture(4, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The rules are handed over when the device is made, so each case needs a device of its
        // own.
        Dx9Context* context = MakeDevice(Adapter(), c.compat);
        m_core.textures[9] = {16, 16, 1, c.flags, DDI_TEXTURE_2D, c.candidates, 0};
        Dx9Texture* t = Dx9TexGet(context, 9);
        EXPECT_EQ(t->format, c.chosen);
        // Exactly one creation is expected, so a refused format must be skipped before the device
        // is asked for it.
        EXPECT_EQ(Calls("CreateTexture"), std::vector<std::string>{c.created});
        EXPECT_EQ((context->adapterInfo.devCaps & DEVCAPS_RT_TEXTURES) != 0, true);
        Destroy();
    }
}

TEST_F(Dx9TexTest, AfterAResetRenderTargetsComeBackFirstThenHighPriorityThenLarger) {
    Dx9Context* context = MakeDevice();
    struct Made {
        uint32_t id, size, flags;
        bool fails;  // the first creation fails: the object waits without its texture
    };
    // Ids and sizes are mixed so that creation order cannot pass for the expected one. Of the
    // render targets, 64 comes before 16. Then flag 0x200 puts the 8-pixel texture ahead of the
    // 128-pixel one, although it is smaller.
    const Made made[] = {
        {1, 16, DDI_TEXTURE_RENDER_TARGET, false},
        {2, 64, DDI_TEXTURE_RENDER_TARGET, false},
        {3, 8, 0x200, true},
        {4, 128, 0, true},
        {5, 256, 0, false},  // managed: keeps its texture through the reset
    };
    for (const Made& m : made) {
        m_core.textures[m.id] = {m.size, m.size, 1, m.flags, DDI_TEXTURE_2D, {GR_FORMAT_ARGB8888}, 0};
        // Set right before the creation it is meant to break; the object exists afterwards, but
        // its texture is null.
        if (m.fails)
            D3d9StandInFault("CreateTexture", D3DERR_OUTOFVIDEOMEMORY);
        EXPECT_EQ(Dx9TexGet(context, m.id)->texture == nullptr, m.fails);
    }
    D3d9StandInTakeLog();
    // The failed present marks the device as lost. The next BeginScene then resets it and makes
    // the textures that are absent, so the creations logged from here on are the ones done after
    // the reset.
    D3d9StandInFault("Present", D3DERR_DEVICELOST);
    Present();
    ASSERT_EQ(Dx9DevBeginScene(context), DDI_STATUS_OK);
    const uint32_t rt = D3DUSAGE_RENDERTARGET;
    EXPECT_EQ(Calls("CreateTexture"),
              (std::vector<std::string>{CreateTexture(64, 1, rt, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT),
                                        CreateTexture(16, 1, rt, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT),
                                        CreateTexture(8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED),
                                        CreateTexture(128, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED)}));
    for (const Made& m : made)
        EXPECT_NE(context->texArray[m.id]->texture, nullptr);
}

TEST_F(Dx9TexTest, UpdatesClampTheirRectangleAndAnEmptyOneCopiesNothing) {
    struct Case {
        const char* what;
        uint32_t flags;
        uint32_t rect[4];
        std::vector<uint32_t> copied;  // empty: nothing
        bool staged;
    };
    // The texture is 64 x 32 and a rectangle is left, top, right, bottom. A right edge of 100 is
    // cut to 64 and a bottom edge of 99 to 32. With left and right both 20 nothing is left to
    // copy, yet the command still succeeds.
    const Case cases[] = {
        {"x1 past the width", 0, {10, 4, 100, 20}, {10, 4, 64, 20}, false},
        {"y1 past the height", 0, {0, 0, 8, 99}, {0, 0, 8, 32}, false},
        {"x0 = x1", 0, {20, 0, 20, 32}, {}, false},
        {"a render target through its staging copy", DDI_TEXTURE_RENDER_TARGET, {0, 0, 64, 32}, {0, 0, 64, 32}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Dx9Context* context = MakeDevice();
        // m_core outlives the device made in the loop, so rectangles recorded by an earlier case
        // have to be removed.
        m_core.rects.clear();
        m_core.textures[3] = {64, 32, 1, c.flags, DDI_TEXTURE_2D, {GR_FORMAT_ARGB8888}, 0};
        Dx9TexGet(context, 3);
        D3d9StandInTakeLog();
        DdiTestCommands cmds;
        auto* update = cmds.Add<DdiCmdUpdateTexture>(DDI_CMD_UPDATE_TEXTURE);
        update->textureId = 3;
        update->left = c.rect[0];
        update->top = c.rect[1];
        update->right = c.rect[2];
        update->bottom = c.rect[3];
        EXPECT_EQ(Run(cmds), DDI_STATUS_OK);
        if (c.copied.empty()) {
            EXPECT_TRUE(m_core.rects.empty());
        } else {
            EXPECT_EQ(m_core.rects, std::vector<std::vector<uint32_t>>{c.copied});
        }
        // Taken once and kept, because taking the log empties it and two kinds of call are counted
        // from it.
        const std::vector<std::string> log = D3d9StandInTakeLog();
        auto count = [&](const std::string& call) {
            return std::count_if(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(call, 0) == 0; });
        };
        EXPECT_EQ(count("AddDirtyRect"), c.copied.empty() ? 0 : 1);
        EXPECT_EQ(count("UpdateTexture"), c.staged ? 1 : 0);
        Destroy();
    }
}

TEST_F(Dx9TexTest, BindingPreloadsAndReleases) {
    Dx9Context* context = MakeDevice();
    // The last field is the byte that fills the pixels, here the id itself, so the content of a
    // texture tells which one was loaded.
    for (uint32_t id : {0u, 2u, 5u, 32u})
        m_core.textures[id] = {8, 8, 1, 0, DDI_TEXTURE_2D, {GR_FORMAT_ARGB8888}, uint8_t(id)};
    // Level 0 comes from the core's pixels.
    EXPECT_EQ(D3d9TextureBytes(Dx9TexGet(context, 5)->texture, 0, 0)[0], 5);
    const uint32_t two[] = {2, 5};
    const uint32_t one[] = {5};
    Dx9TexBind(context, 2, two, 1.0f);
    EXPECT_NE(D3d9DeviceBoundTexture(context->device, 1), nullptr);
    D3d9StandInTakeLog();
    Dx9TexBind(context, 1, one, 1.0f);
    // Stage 1 is emptied; stage 0 changes to texture 5.
    EXPECT_EQ(Calls("SetTexture"), (std::vector<std::string>{"SetTexture(1, 0) = 0x0", "SetTexture(0, 1) = 0x0"}));
    // The logged call shows that stage 0 got a texture but not which one, so the device is asked
    // for it.
    EXPECT_EQ(D3d9DeviceBoundTexture(context->device, 0), context->texArray[5]->texture);

    // Preloads visit each word's bits from the highest down and count a frame's use once.
    Dx9TexGet(context, 0);
    Dx9TexGet(context, 32);
    // A new frame number makes the earlier creations and binds belong to a past frame, so the byte
    // count below comes from the preload alone.
    context->frameNumber += 1;
    context->frameTextureBytes = 0;
    DdiTestCommands preload;
    auto* rec = preload.Add<DdiCmdPreload>(DDI_CMD_PRELOAD, 8);
    rec->count = 2;
    // Bit n of word w stands for id 32 * w + n: 0x5 in word 0 gives ids 2 and 0, and 0x1 in word 1
    // gives id 32. The 8 extra bytes requested above hold these two words.
    DdiCmdPreloadWords(rec)[0] = 0x5;  // ids 2 and 0
    DdiCmdPreloadWords(rec)[1] = 0x1;  // id 32
    EXPECT_EQ(Run(preload), DDI_STATUS_OK);
    EXPECT_EQ(context->frameTextureBytes, 3 * DxTexGetLevelSize(32, 8, 8, 1, 0));
    // Using a texture moves it to the tail of the list. The visits went 2, 0, 32, so 32 is last
    // with 0 before it; going from the lowest bit up would have left 2 there.
    EXPECT_EQ(context->textureList.Tail(), context->texArray[32]);
    EXPECT_EQ(context->textureList.Prev(context->texArray[32]), context->texArray[0]);
    // The frame number has not changed, so running the same preload again adds no bytes.
    EXPECT_EQ(Run(preload), DDI_STATUS_OK);
    EXPECT_EQ(context->frameTextureBytes, 3 * DxTexGetLevelSize(32, 8, 8, 1, 0));

    // Releasing: unknown ids are ignored, the current render target is fatal.
    DdiTestCommands release;
    auto* r = release.Add<DdiCmdRelease>(DDI_CMD_RELEASE);
    r->type = DDI_TYPE_TEXTURE;
    r->id = 2;
    EXPECT_EQ(Run(release), DDI_STATUS_OK);
    EXPECT_EQ(context->texArray[2], nullptr);
    EXPECT_EQ(Run(release), DDI_STATUS_OK);
    // The field is set directly to make texture 32 the current render target without a scene, and
    // put back once the check is done.
    context->devRenderTarget = 32;
    EXPECT_FATAL(Dx9TexRelease(context, 32), "textureId != IDxDeviceGetRenderTarget(context)");
    context->devRenderTarget = DDI_INVALID_ID;
}

// Block formats lock as rows of whole 4 x 4 blocks even below 4 pixels, and the lock holds
// every row it reports (the address checker sees a write past it).
TEST_F(Dx9TexTest, TheStandInLocksBlockFormatsAsWholeBlocks) {
    Dx9Context* context = MakeDevice();
    struct Case {
        uint32_t format, width, height, level, pitch, rows;
    };
    // Pitch is blocks across times block size, 8 bytes for DXT1 and 16 for DXT3 and DXT5. DXT5 at
    // 8 x 6 has two blocks across, 32 bytes, and two rows, since 6 rounds up to 8. DXT1 at 8 x 8,
    // level 2, is 2 x 2 pixels but still one whole block.
    const Case cases[] = {
        {D3DFMT_DXT1, 1, 1, 0, 8, 1},  {D3DFMT_DXT1, 8, 8, 2, 8, 1},   {D3DFMT_DXT5, 8, 6, 0, 32, 2},
        {D3DFMT_DXT3, 16, 4, 1, 32, 1}, {D3DFMT_A8R8G8B8, 3, 2, 0, 12, 2}, {D3DFMT_A8R8G8B8, 3, 2, 1, 4, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " level " << c.level);
        D3d9Texture* texture = nullptr;
        // Creating level + 1 levels makes the locked level the last one of the texture.
        ASSERT_FALSE(D3dFailed(D3d9DeviceCreateTexture(context->device, c.width, c.height, c.level + 1, 0, c.format,
                                                       D3DPOOL_MANAGED, false, &texture)));
        void* bits = nullptr;
        uint32_t pitch = 0;
        ASSERT_FALSE(D3dFailed(D3d9TextureLockRect(texture, 0, c.level, &bits, &pitch, 0)));
        EXPECT_EQ(pitch, c.pitch);
        // Writes all the bytes the lock reports, pitch times rows, for example 32 * 2 = 64. A
        // buffer sized from the pixel dimensions alone would be overrun here for the small block
        // levels.
        std::fill_n(static_cast<uint8_t*>(bits), size_t{pitch} * c.rows, uint8_t{0xAB});
        D3d9TextureUnlockRect(texture, 0, c.level);
        D3d9TextureRelease(texture);
    }
}

}  // namespace

}  // namespace Dx9TexTest_cpp
