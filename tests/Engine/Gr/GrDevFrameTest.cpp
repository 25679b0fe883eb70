/*
 * Follows a device through its frames: state changes, drawing, render targets, presenting,
 * read-back, debug modes and destruction. Calls on the device turn into records; entering a frame
 * sends the state marked in m_dirty, and a flush, a present or a switch to the back buffer sends
 * the drawing. Tests then read the records back from the fake back end, or compare m_dirty and the
 * sub-frame state directly. Time comes from a counter the tests move by hand, and hooks log their
 * calls in s_hookCalls, so both timing and call order can be checked exactly.
 */
#include "Base/Os/Exe/ExeTime.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDebug.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTexMod.h"
#include "GrTexFixture.h"
#include "Support/Fatal.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace GrDevFrameTest_cpp {

namespace {

uint64_t s_nowNs;
// Time stands still unless a test adds to s_nowNs, which makes frame times exact.
uint64_t FakeCounter() {
    return s_nowNs;
}

// Kept outside the fixture because the hook lambdas capture nothing and so can't reach its
// members.
std::vector<std::string> s_hookCalls;

class GrDevFrameTest : public GrTexTest {
protected:
    void SetUp() override {
        GrTexTest::SetUp();
        s_nowNs = 1000000000;
        // The fake counter is in place before the frame time is reset and the device is made, so
        // that no real time gets into the measurements.
        ExeTimeSetCounterSourceForTest(FakeCounter);
        IGrDevResetFrameTime();
        s_hookCalls.clear();
        m_device = Create();
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        EXPECT_TRUE(GrDeviceValidate(m_device));
        m_fake.Clear();
    }
    void TearDown() override {
        // Closing a device calls hooks, so they are removed before the base class closes the
        // remaining devices.
        for (uint32_t slot = 0; slot < GR_DEV_HOOKS; ++slot)
            GrDevSetHook(slot, nullptr);
        GrTexTest::TearDown();
        ExeTimeSetCounterSourceForTest(nullptr);
    }
    // The command types of every buffer handed over, one list per flush call.
    std::vector<std::vector<uint32_t>> Buffers() const {
        std::vector<std::vector<uint32_t>> buffers;
        for (const FakeGrCall& call : m_fake.Calls()) {
            buffers.emplace_back();
            for (const FakeGrRecord& record : call.records)
                buffers.back().push_back(record.cmd);
        }
        return buffers;
    }
    CGrDevice* Device() const { return GrDevFromHandle(m_device); }

    HGrDevice m_device = nullptr;
};

TEST_F(GrDevFrameTest, HazeInsideAndOutsideAFrame) {
    GrDeviceSetHaze(m_device, 0xFF102030, 10, 100);
    // Outside a frame the haze record carries inFrame 0 and the change is also noted in m_dirty.
    // Entering the frame sends that mask as the value of DDI_CMD_APPLY_STATE and clears it.
    EXPECT_EQ(Device()->m_dirty, uint32_t(GR_DIRTY_HAZE));
    GrDeviceClear(m_device, DDI_CLEAR_DEPTH, 0);  // enters the frame, sending the dirty state
    EXPECT_EQ(Device()->m_dirty, 0u);
    // Inside a frame the record is enough: it carries inFrame 1 and no dirty bit is set.
    GrDeviceSetHazeHeight(m_device, 1, 2);
    EXPECT_EQ(Device()->m_dirty, 0u);
    GrDeviceFlush(m_device);
    std::vector<FakeGrRecord> haze = m_fake.Records(DDI_CMD_SET_HAZE);
    ASSERT_EQ(haze.size(), 1u);
    EXPECT_EQ(haze[0].As<DdiCmdSetHaze>().inFrame, 0u);
    EXPECT_EQ(haze[0].As<DdiCmdSetHaze>().color, 0xFF102030u);
    std::vector<FakeGrRecord> height = m_fake.Records(DDI_CMD_SET_HAZE_HEIGHT);
    ASSERT_EQ(height.size(), 1u);
    EXPECT_EQ(height[0].As<DdiCmdSetHazeHeight>().inFrame, 1u);
    EXPECT_EQ(m_fake.Records(DDI_CMD_APPLY_STATE)[0].As<DdiCmdApplyState>().value, uint32_t(GR_DIRTY_HAZE));
}

TEST_F(GrDevFrameTest, PushAndPopHaze) {
    // The stack keeps its bottom entry, so a pop without an earlier push is refused.
    EXPECT_FATAL(GrDevicePopHaze(m_device), "m_hazeStack.Count() > 1");
    GrDeviceSetHaze(m_device, 0xFF000001, 1, 2);
    GrDevicePushHaze(m_device);
    GrDeviceSetHaze(m_device, 0xFF000002, 3, 4);
    GrDevicePopHaze(m_device);
    GrDeviceValidate(m_device);
    std::vector<FakeGrRecord> haze = m_fake.Records(DDI_CMD_SET_HAZE);
    ASSERT_EQ(haze.size(), 3u);
    EXPECT_EQ(haze[2].As<DdiCmdSetHaze>().color, 0xFF000001u);  // the previous record again
    EXPECT_EQ(haze[2].As<DdiCmdSetHaze>().end, 2.0f);
    // The test sets no height, and GrDeviceSetHaze sends no height record, so this one belongs to
    // restoring the earlier state.
    EXPECT_EQ(m_fake.Records(DDI_CMD_SET_HAZE_HEIGHT).size(), 1u);
}

TEST_F(GrDevFrameTest, FrameTimeSmoothingAndHitches) {
    struct Case {
        uint64_t frameNs;
        bool hitch;
    };
    GrDevicePresent(m_device);  // the first present sets the time base
    // A frame of 250 ms counts as a hitch, one of 249.9 ms doesn't. The order of the cases
    // matters: a smoothed time differs from the new one because the time shown before it was
    // different, here 0.25 before 0.249 and then 0.016.
    for (const Case& c : {Case{250000000, true}, Case{249900000, false}, Case{16000000, false}}) {
        float shownBefore, remainderBefore;
        IGrDevGetFrameTime(&shownBefore, &remainderBefore);
        s_nowNs += c.frameNs;
        m_fake.Clear();
        GrDevicePresent(m_device);
        float shown, remainder;
        IGrDevGetFrameTime(&shown, &remainder);
        // Integer division drops the part milliseconds first: 249900000 ns becomes 249 and then
        // 0.249 s.
        float s = static_cast<float>(c.frameNs / 1000000) / 1000.0f;
        if (c.hitch) {
            EXPECT_EQ(remainder, 0.0f);
            // A hitch is shown at its full length plus the remainder carried over from before,
            // which is then used up.
            EXPECT_EQ(shown, s + remainderBefore);
        } else {
            EXPECT_NE(shown, s) << c.frameNs;  // smoothed towards the new time
        }
        std::vector<FakeGrRecord> graph = m_fake.Records(DDI_CMD_PERF_GRAPH);
        ASSERT_EQ(graph.size(), 1u) << c.frameNs;
    }
}

TEST_F(GrDevFrameTest, BackToTheBackBufferFlushesTheTexturesDrawing) {
    HGrTexture target = Keep(GrTextureCreateRenderTarget({64, 64}, true));
    GrDeviceSetRenderTarget(m_device, target, true, nullptr);
    EXPECT_TRUE(Device()->InSubFrame());
    EXPECT_EQ(Device()->m_colorTarget, IGrTextureFromHandle(target));
    GrDeviceClear(m_device, DDI_CLEAR_COLOR, 0xFF00FF00);
    // Moving to a texture is refused inside a sub-frame, while the switch to the back buffer below
    // is allowed and ends the sub-frame itself.
    EXPECT_FATAL(GrDeviceSetRenderTarget(m_device, target, true, nullptr), "!ptr->InSubFrame()");
    // The first switch and the clear are still queued at this point, so they appear in the first
    // buffer below.
    m_fake.Clear();
    GrDeviceSetRenderTarget(m_device, nullptr, true, nullptr);
    EXPECT_FALSE(Device()->InSubFrame());
    EXPECT_EQ(Device()->m_colorTarget, nullptr);
    // The texture's drawing goes out before the switch; the switch with the flush that ends
    // the sub-frame.
    EXPECT_EQ(Buffers(), (std::vector<std::vector<uint32_t>>{{DDI_CMD_SET_RENDER_TARGET, DDI_CMD_CLEAR},
                                                            {DDI_CMD_SET_RENDER_TARGET}}));
    std::vector<FakeGrRecord> switches = m_fake.Records(DDI_CMD_SET_RENDER_TARGET);
    EXPECT_EQ(switches[0].As<DdiCmdSetRenderTarget>().colorId, Id(target));
    EXPECT_EQ(switches[1].As<DdiCmdSetRenderTarget>().colorId, uint32_t(DDI_INVALID_ID));
    EXPECT_FATAL(GrDeviceSetRenderTarget(m_device, nullptr, false, nullptr), "texture || useDepthBuffer");
}

TEST_F(GrDevFrameTest, PresentWithoutDrawingStillEntersASubFrame) {
    GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_GAMMA, 5);  // dirty state to send
    const uint32_t presentOrder[] = {GR_DEV_HOOK_FONT_FRAME_UPDATE, GR_DEV_HOOK_LIGHT_FRAME_STATS,
                                     GR_DEV_HOOK_MATERIAL_FRAME_UPDATE, GR_DEV_HOOK_GLYPH_CACHE_AGE,
                                     GR_DEV_HOOK_RELEASE_RENDER_QUEUE, GR_DEV_HOOK_LIGHT_UPDATE};
    // Each slot first gets a hook that logs its argument; four are then replaced by named ones,
    // which leaves the glyph cache and render queue hooks. The order of the slots in the array has
    // no effect on the order of the calls.
    for (uint32_t slot : presentOrder)
        GrDevSetHook(slot, [](uint32_t arg) { s_hookCalls.push_back(std::to_string(arg)); });
    GrDevSetHook(GR_DEV_HOOK_FONT_FRAME_UPDATE, [](uint32_t) { s_hookCalls.push_back("font"); });
    GrDevSetHook(GR_DEV_HOOK_LIGHT_FRAME_STATS, [](uint32_t) { s_hookCalls.push_back("light stats"); });
    GrDevSetHook(GR_DEV_HOOK_MATERIAL_FRAME_UPDATE, [](uint32_t) {
        // The texture budget is reset before the materials' step.
        s_hookCalls.push_back("material " + std::to_string(IGrTextureGetModifyCount()));
    });
    GrDevSetHook(GR_DEV_HOOK_LIGHT_UPDATE, [](uint32_t) { s_hookCalls.push_back("lights"); });
    HGrTexture texture = MakeArgb({4, 4}, 0, GR_TEXTURE_ENABLE_MODIFICATION);
    // Unpacking is there to use some of the texture budget, so that the 0 seen by the material
    // hook means the reset came first.
    GrTextureUnpack(texture, 1);
    GrDevicePresent(m_device);
    EXPECT_FALSE(Device()->InFrame());
    EXPECT_EQ(Buffers(),
              (std::vector<std::vector<uint32_t>>{{DDI_CMD_APPLY_STATE}, {DDI_CMD_PERF_GRAPH, DDI_CMD_PRESENT}}));
    // The state sent on entering the sub-frame is a flush of its own: the lights are forgotten there too.
    EXPECT_EQ(s_hookCalls, (std::vector<std::string>{"lights", std::to_string(IdOf(m_device)), "lights", "font",
                                                     "light stats", "material 0", "0"}));
}

TEST_F(GrDevFrameTest, ReadBackConvertsOrZeroFills) {
    std::vector<uint32_t> source = {0xFF112233, 0xFF445566, 0xFF778899, 0xFFAABBCC};
    bool withPixels = true;
    // Plays the back end's part: it passes a 2 x 2 image, 8 bytes to a row, to the convert
    // callback stored in the record, or null when there are no pixels.
    m_fake.OnCommand(DDI_CMD_READ_PIXELS, [&](const FakeGrRecord& record, uint32_t) {
        auto cmd = record.As<DdiCmdReadPixels>();
        const uint32_t pixelDims[2] = {2, 2};
        cmd.convert(cmd.bits, cmd.format, cmd.dims, withPixels ? source.data() : nullptr, GR_FORMAT_ARGB8888,
                    pixelDims, 8);
    });
    // A 3 x 1 destination: the overlap is 2 x 1; the third pixel stays.
    std::vector<uint8_t> rgb(9, 0xEE);
    const uint32_t dims[2] = {3, 1};
    GrDeviceClear(m_device, DDI_CLEAR_COLOR, 0);
    EXPECT_TRUE(GrDeviceReadPixels(m_device, GR_FORMAT_RGB888, dims, rgb.data()));
    EXPECT_FALSE(Device()->InSubFrame());
    // Pixel 0xFF112233 lands as bytes 33 22 11: lowest byte first, alpha dropped. The second
    // source row isn't used, as the destination has one row.
    EXPECT_EQ(rgb, (std::vector<uint8_t>{0x33, 0x22, 0x11, 0x66, 0x55, 0x44, 0xEE, 0xEE, 0xEE}));
    withPixels = false;
    // Without source pixels the whole destination is zeroed, including the third pixel that was
    // kept before, and the call still succeeds.
    EXPECT_TRUE(GrDeviceReadPixels(m_device, GR_FORMAT_RGB888, dims, rgb.data()));
    EXPECT_EQ(rgb, std::vector<uint8_t>(9, 0));
    EXPECT_FATAL(GrDeviceReadPixels(m_device, GR_FORMAT_DXT1, dims, rgb.data()), "!(flags & IMG_FMT_COMPRESSED)");
}

TEST_F(GrDevFrameTest, DebugModes) {
    // Mode 1 switches the HUD on and installs no hook; going on to mode 2 switches it off, hence
    // the values 1 and 0 below.
    GrDeviceSetDebugMode(m_device, 1);
    EXPECT_EQ(Device()->m_debugHook, nullptr);
    GrDeviceSetDebugMode(m_device, 2);
    // Asks for depth only. In mode 2 the record also clears the colour, to 0x00000080 instead of
    // the value passed in.
    GrDeviceClear(m_device, DDI_CLEAR_DEPTH, 0xFFFFFFFF);
    GrDeviceFlush(m_device);
    std::vector<FakeGrRecord> hud = m_fake.Records(DDI_CMD_PERF_HUD);
    ASSERT_EQ(hud.size(), 2u);
    EXPECT_EQ(hud[0].As<DdiCmdPerfHud>().value, 1u);
    EXPECT_EQ(hud[1].As<DdiCmdPerfHud>().value, 0u);
    auto clear = m_fake.Records(DDI_CMD_CLEAR)[0].As<DdiCmdClear>();
    EXPECT_EQ(clear.flags, uint32_t(DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH));
    EXPECT_EQ(clear.color, 0x00000080u);
    GrDeviceSetDebugMode(m_device, 5);
    // 0x80 alone picks slot 1, but together with 0x20000 it picks slot 5, so the combination has
    // to win over the single flag.
    EXPECT_EQ(Device()->m_debugHook->ChooseSlot(0x20000 | 0x80, 0), 5u);
    EXPECT_EQ(Device()->m_debugHook->ChooseSlot(0, 0x4000000), 2u);
    EXPECT_EQ(Device()->m_debugHook->ChooseSlot(0x80, 0), 1u);
    EXPECT_FATAL(GrDeviceSetDebugMode(m_device, GR_DEBUGS), "debugMode < GR_DEBUGS");
    GrDeviceSetDebugMode(m_device, 0);
}

// The colour (0xRRGGBB) of every texel of a debug slot's layers, rounded to 16 steps per
// channel so that RGB 565 storage does not matter.
std::vector<uint32_t> DebugLayerColours(const GrDebugSlot& slot) {
    uint32_t count = 0;
    const uint32_t* ids = nullptr;
    IGrIdObjectQuery(slot.textureSet, &count, &ids);
    std::vector<uint32_t> colours;
    for (uint32_t layer = 0; layer < count; ++layer) {
        uint32_t pixels[16] = {};
        GrDdiGetCallbacks()->DdiTextureBlt(ids[layer], pixels, GR_FORMAT_ARGB8888, 16, 0);
        EXPECT_EQ(std::count(pixels, pixels + 16, pixels[0]), 16);
        // Each channel gets 8 added, is capped at 0xFF and keeps its high four bits: 0x1C becomes
        // 0x20. Without the cap 0xF8 would reach 0x100, which masks to 0 instead of 0xF0.
        uint32_t rgb = 0;
        for (uint32_t shift : {16u, 8u, 0u})
            rgb |= (std::min(((pixels[0] >> shift) & 0xFF) + 8, 0xFFu) & 0xF0) << shift;
        colours.push_back(rgb);
    }
    return colours;
}

TEST_F(GrDevFrameTest, DebugMaterialsByMode) {
    struct Case {
        uint32_t mode, flagsF, flagsG;
        uint32_t materialFlags;
        std::vector<uint32_t> colours;  // rounded as DebugLayerColours does
    };
    // Bit 0x80 of flagsF comes back in the material flags, 0x180 against 0x100. In mode 5 the
    // flags also choose the colour; modes 3 and 4 give two layers.
    const Case cases[] = {
        {2, 0, 0, 0x100, {0x202020}},
        {3, 0x80, 0, 0x180, {0x202020, 0x202020}},
        {4, 0, 0, 0x100, {0xE0E0F0, 0x303040}},
        {5, 0, 0, 0x100, {0xE0E0E0}},
        {5, 0x80, 0, 0x180, {0x00A0F0}},
        {5, 0, 0x4000000, 0x100, {0xF00000}},
        {5, 0x20000 | 0x80, 0, 0x180, {0xE000E0}},  // magenta
    };
    for (const Case& c : cases) {
        GrDeviceSetDebugMode(m_device, c.mode);
        const GrDebugSlot& slot = Device()->m_debugHook->ChooseMaterial(c.flagsF, c.flagsG);
        ASSERT_NE(slot.material, nullptr);
        EXPECT_EQ(slot.flags & 0x180, c.materialFlags) << c.mode << " " << c.flagsF;
        EXPECT_NE(slot.shader, 0u);
        EXPECT_EQ(DebugLayerColours(slot), c.colours) << c.mode << " " << c.flagsF << " " << c.flagsG;
    }
    // Leaving the mode releases the materials and their textures (the fixture counts them).
    GrDeviceSetDebugMode(m_device, 0);
    EXPECT_EQ(Device()->m_debugHook, nullptr);
}

TEST_F(GrDevFrameTest, DestructionReleasesWhatTheDeviceHolds) {
    HGrTexture cursor = Keep(GrTextureCreateEmpty(GR_FORMAT_ARGB8888, {32, 32}, 0, GR_TEXTURE_CURSOR));
    HGrTexture target = Keep(GrTextureCreateRenderTarget({64, 64}, false));
    const int32_t hotSpot[2] = {3, 4};
    GrDeviceSetCursor(m_device, cursor, hotSpot);
    // One texture serves as both colour and depth target, so destruction has to let go of it in
    // both places.
    GrDeviceSetRenderTarget(m_device, target, true, target);
    GrDeviceFlush(m_device);
    auto setCursor = m_fake.Records(DDI_CMD_SET_CURSOR)[0].As<DdiCmdSetCursor>();
    EXPECT_EQ(setCursor.textureId, Id(cursor));
    EXPECT_EQ(setCursor.hotSpotY, 4);
    GrDeviceSetDebugMode(m_device, 3);
    // The hooks are set after the flush above, so the log holds the calls made by Close and
    // nothing earlier.
    GrDevSetHook(GR_DEV_HOOK_RELEASE_RENDER_QUEUE, [](uint32_t id) { s_hookCalls.push_back("queue " + std::to_string(id)); });
    GrDevSetHook(GR_DEV_HOOK_FONT_FRAME_UPDATE, [](uint32_t) { s_hookCalls.push_back("font"); });
    GrDevSetHook(GR_DEV_HOOK_GLYPH_CACHE_AGE, [](uint32_t all) { s_hookCalls.push_back("glyphs " + std::to_string(all)); });
    uint32_t id = IdOf(m_device);
    Close(m_device);
    // Destruction passes 1 to the glyph cache hook, where a present passes 0.
    EXPECT_EQ(s_hookCalls, (std::vector<std::string>{"queue " + std::to_string(id), "font", "glyphs 1"}));
    // The textures now have their handles as the only references: closing them frees the data
    // (the fixture checks that no texture data is left).
}

}  // namespace

namespace {

TEST_F(GrDevFrameTest, RequestsOutsideSubFrames) {
    HGrTexture a = MakeArgb({4, 4}, 0), b = MakeArgb({4, 4}, 0);
    const HGrTexture both[2] = {a, b};
    GrDevicePreloadTextures(m_device, 2, both);
    // No flush is needed here: outside a sub-frame these requests reach the back end before the
    // call returns, which is how GrDeviceGetWindow can return a value the back end writes.
    std::vector<FakeGrRecord> preload = m_fake.Records(DDI_CMD_PRELOAD);
    ASSERT_EQ(preload.size(), 1u);
    uint32_t words = preload[0].As<DdiCmdPreload>().count;
    // One bit for each texture id: id 37 would be bit 5 of word 1.
    std::vector<uint32_t> bits = preload[0].Tail<DdiCmdPreload>(words);
    for (HGrTexture texture : {a, b})
        EXPECT_TRUE(bits[Id(texture) / 32] >> (Id(texture) % 32) & 1) << Id(texture);
    m_fake.OnCommand(DDI_CMD_GET_WINDOW, [](const FakeGrRecord& record, uint32_t) {
        *record.As<DdiCmdGetWindow>().window = 0x1234;
    });
    EXPECT_EQ(GrDeviceGetWindow(m_device), uintptr_t{0x1234});
    m_fake.SetCommandStatus(DDI_CMD_IME, 5);
    EXPECT_FALSE(GrDeviceImeCommand(m_device, 2, 7, 8));
    EXPECT_EQ(m_fake.Records(DDI_CMD_IME)[0].As<DdiCmdIme>().arg2, 8u);
    EXPECT_TRUE(GrDeviceCopyToTexture(m_device, a));
    EXPECT_EQ(m_fake.Records(DDI_CMD_COPY_TO_TEXTURE)[0].As<DdiCmdCopyToTexture>().textureId, Id(a));
    uint32_t resets = GrDeviceGetResetCount(m_device);
    GrDeviceRefresh(m_device);
    EXPECT_EQ(GrDeviceGetResetCount(m_device), resets + 1);
    EXPECT_EQ(m_fake.Records(DDI_CMD_REFRESH).size(), 1u);
    // The clear opens a sub-frame, in which the three requests below are refused.
    GrDeviceClear(m_device, DDI_CLEAR_COLOR, 0);
    EXPECT_FATAL(GrDeviceGetWindow(m_device), "!ptr->InSubFrame()");
    EXPECT_FATAL(GrDeviceImeCommand(m_device, 0, 0, 0), "!ptr->InSubFrame()");
    EXPECT_FATAL(GrDeviceCopyToTexture(m_device, a), "!ptr->InSubFrame()");
    GrDeviceFlush(m_device);
}

TEST_F(GrDevFrameTest, ClipPlanesAndViewport) {
    const float planes[8] = {1, 0, 0, 5, 0, 1, 0, 6};
    GrDeviceSetClipPlanes(m_device, 2, planes);
    EXPECT_EQ(Device()->m_dirty, uint32_t(GR_DIRTY_CLIP_PLANES));
    const float viewport[4] = {0.25f, 0, 1, 0.5f};
    GrDeviceSetViewport(m_device, viewport);
    GrDeviceValidate(m_device);
    auto clip = m_fake.Records(DDI_CMD_SET_CLIP_PLANES)[0];
    EXPECT_EQ(clip.As<DdiCmdSetClipPlanes>().count, 2u);
    // The planes follow the record as 32-bit words, four to a plane, so words 3 and 7 are the last
    // components. Copying the bytes reads them back as floats without a conversion.
    std::vector<uint32_t> words = clip.Tail<DdiCmdSetClipPlanes>(8);
    float last;
    std::memcpy(&last, &words[7], 4);
    EXPECT_EQ(last, 6.0f);
    std::memcpy(&last, &words[3], 4);
    EXPECT_EQ(last, 5.0f);
    EXPECT_EQ(m_fake.Records(DDI_CMD_SET_VIEWPORT)[0].As<DdiCmdSetViewport>().x0, 0.25f);
    // x0 is the first value and x1 the third, so 0.5 against 0.25 is refused; equal edges would
    // pass this check.
    const float bad[4] = {0.5f, 0, 0.25f, 1};
    EXPECT_FATAL(GrDeviceSetViewport(m_device, bad), "viewport.x1 >= viewport.x0");
}

}  // namespace

}  // namespace GrDevFrameTest_cpp
