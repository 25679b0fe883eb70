// The device's state commands over the stand-in: viewports counted from the bottom edge,
// clears of what the depth buffer has, render targets growing their shared depth surface,
// read-backs that always call back once, haze, the cursor, and the small queries.
#include "Engine/Gr/Dx9/Dx9DevFixture.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Support/Fatal.h"

#include <cstring>

namespace Dx9DevStateTest_cpp {

namespace {

// Adds a device of a chosen back-buffer size and one-line senders for the commands that the tests
// below repeat.
class Dx9DevStateTest : public Dx9DevTest {
protected:
    // A device whose back buffer is width x height (the update reads its description).
    Dx9Context* MakeSized(uint32_t width, uint32_t height, D3d9StandInAdapter adapter = Adapter()) {
        // Create makes only the context. The Direct3D device comes from the state command that
        // follows, so the client size has to be set in between.
        EXPECT_EQ(Create({adapter}), DDI_STATUS_OK);
        m_os.clientRect = {0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
        DdiTestCommands cmds;
        cmds.Add<DdiCmdApplyState>(DDI_CMD_APPLY_STATE)->value = 0x80;
        EXPECT_EQ(Run(cmds), DDI_STATUS_OK);
        // Both logs are emptied so that a test sees nothing of the device's creation.
        D3d9StandInTakeLog();
        m_os.windowCalls.clear();
        return Context();
    }
    // Sends one viewport command. The whole record is assigned at once, so the header that Add
    // filled in is passed back through the assignment.
    int32_t Viewport(float x0, float y0, float x1, float y1, uint32_t inFrame = 1) {
        DdiTestCommands cmds;
        auto* v = cmds.Add<DdiCmdSetViewport>(DDI_CMD_SET_VIEWPORT);
        *v = {v->hdr, x0, y0, x1, y1, inFrame};
        return Run(cmds);
    }
    // Sends one render-target command; DDI_INVALID_ID as the colour selects the back buffer.
    int32_t Target(uint32_t colour, uint32_t depth = DDI_INVALID_ID, uint32_t useDepth = 1) {
        DdiTestCommands cmds;
        auto* t = cmds.Add<DdiCmdSetRenderTarget>(DDI_CMD_SET_RENDER_TARGET);
        t->colorId = colour;
        t->depthId = depth;
        t->useDepthBuffer = useDepth;
        return Run(cmds);
    }
    // Registers a render-target texture with the scripted core, under the id that a later command
    // names.
    void AddTarget(uint32_t id, uint32_t width, uint32_t height) {
        m_core.textures[id] = {width, height, 1, DDI_TEXTURE_RENDER_TARGET, DDI_TEXTURE_2D, {GR_FORMAT_ARGB8888}, 0};
    }
    template <typename T>
    int32_t One(uint32_t type, void (*fill)(T*)) {
        DdiTestCommands cmds;
        fill(cmds.Add<T>(type));
        return Run(cmds);
    }
};

// Direct3D counts a viewport's top from the upper edge, while the command's y runs upward. For y 0
// to 0.5 on 768 lines the top is 768 - 384 = 384 and the height 384; for y 0.5 to 1 the top is 0.
TEST_F(Dx9DevStateTest, ViewportFractionsCountUpwardFromTheBottomEdge) {
    struct Case {
        const char* what;
        float x0, y0, x1, y1;
        uint32_t inFrame;
        bool lost;
        const char* call;  // null: none
    };
    const Case cases[] = {
        {"whole target", 0, 0, 1, 1, 1, false, "SetViewport(0, 0, 1024, 768, 0, 1) = 0x0"},
        {"lower left quarter", 0, 0, 0.5f, 0.5f, 1, false, "SetViewport(0, 384, 512, 384, 0, 1) = 0x0"},
        {"upper right quarter", 0.5f, 0.5f, 1, 1, 1, false, "SetViewport(512, 0, 512, 384, 0, 1) = 0x0"},
        {"stored for later outside a frame", 0, 0, 1, 1, 0, false, nullptr},
        {"a lost device applies nothing", 0, 0, 1, 1, 1, true, nullptr},
    };
    Dx9Context* context = MakeSized(1024, 768);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        context->devLost = c.lost;
        EXPECT_EQ(Viewport(c.x0, c.y0, c.x1, c.y1, c.inFrame), DDI_STATUS_OK);
        const auto calls = Calls("SetViewport");
        if (c.call)
            EXPECT_EQ(calls, std::vector<std::string>{c.call});
        else
            EXPECT_TRUE(calls.empty());
        // The fractions are kept even when no call was made, outside a frame or on a lost device.
        EXPECT_EQ(context->viewport[2], c.x1);
    }
    context->devLost = 0;
    // On a texture target the fractions are of the texture.
    AddTarget(5, 256, 128);
    EXPECT_EQ(Target(5), DDI_STATUS_OK);
    // Drops what the target change logged. Half of the 256 x 128 texture is then 128 x 64, with
    // its top at 128 - 64 = 64.
    D3d9StandInTakeLog();
    EXPECT_EQ(Viewport(0, 0, 0.5f, 0.5f), DDI_STATUS_OK);
    EXPECT_EQ(Calls("SetViewport"), std::vector<std::string>{"SetViewport(0, 64, 128, 64, 0, 1) = 0x0"});
}

// The expected flags are Direct3D's own: 1 for the target, 2 for depth and 4 for stencil. Without
// a stencil, 7 loses its 4 and becomes 3, and 4 becomes 0, which is still passed to Clear.
// Compatibility flag 0x80000 turns a depth-only 2 into 3 on the back buffer.
TEST_F(Dx9DevStateTest, ClearsTouchOnlyWhatTheTargetHas) {
    struct Case {
        const char* what;
        bool d16;
        uint32_t flags;
        uint32_t compat;
        const char* clear;
    };
    const Case cases[] = {
        {"all three with a stencil", false, 7, 0, "Clear(0x7, 0xff102030, 1, 0) = 0x0"},
        {"stencil on D16 clears the rest", true, 7, 0, "Clear(0x3, 0xff102030, 1, 0) = 0x0"},
        {"only stencil on D16 clears nothing", true, 4, 0, "Clear(0x0, 0xff102030, 1, 0) = 0x0"},
        {"the back buffer's colour by compatibility", false, 2, 0x80000, "Clear(0x3, 0xff102030, 1, 0) = 0x0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        D3d9StandInAdapter adapter = Adapter();
        // With D24S8 refused the device ends up with a depth format that has no stencil.
        if (c.d16)
            adapter.refusedDepthFormats = {D3DFMT_D24S8};
        Dx9Context* context = MakeSized(640, 480, adapter);
        // Set after the device is made, because Create zeroes the flags.
        context->adapterInfo.compatFlags = c.compat;
        DdiTestCommands cmds;
        auto* clear = cmds.Add<DdiCmdClear>(DDI_CMD_CLEAR);
        clear->flags = c.flags;
        clear->color = 0xFF102030;
        EXPECT_EQ(Run(cmds), DDI_STATUS_OK);
        EXPECT_EQ(Calls("Clear"), std::vector<std::string>{c.clear});
        EXPECT_TRUE(context->inScene);  // the clear opened the frame's scene
        // The next case creates a device at the same index, and creating one on a live index is
        // fatal.
        Destroy();
    }
    // Depth on a target made without one is the caller's mistake.
    Dx9Context* context = MakeSized(640, 480);
    // Set by hand in place of selecting a target without depth; the fatal check looks only at this
    // field.
    context->depthDisabled = 1;
    DdiTestCommands cmds;
    cmds.Add<DdiCmdClear>(DDI_CMD_CLEAR)->flags = DDI_CLEAR_DEPTH;
    EXPECT_FATAL(Run(cmds), "!context->depthDisabled");
}

// The steps build on one another: the shared depth surface and its remembered size carry over from
// each step to the next, so their order matters.
TEST_F(Dx9DevStateTest, LargeTargetsShareOneGrowingDepthSurface) {
    D3d9StandInAdapter adapter = Adapter();
    // Room for the four targets (97 MiB) and a 2048 x 4096 depth surface, not a 4096 x 4096 one.
    adapter.videoMemory = 144u << 20;
    Dx9Context* context = MakeSized(1280, 1024, adapter);
    AddTarget(1, 2048, 2048);
    AddTarget(2, 1024, 4096);
    AddTarget(3, 512, 512);
    AddTarget(4, 4096, 4096);
    struct Step {
        uint32_t target;
        int32_t status;
        const char* created;  // CreateDepthStencilSurface, or null
        const char* depth;    // SetDepthStencilSurface's argument
    };
    // The surface grows by the larger of each side: 2048 x 2048 and then 1024 x 4096 give 2048 x
    // 4096. At four bytes a pixel a 4096 x 4096 depth surface takes 64 MiB, which with 97 MiB of
    // targets passes the 144 MiB limit. The size that failed is remembered all the same, so the
    // last step tries no new surface and binds null.
    const Step steps[] = {
        {1, DDI_STATUS_OK, "CreateDepthStencilSurface(2048, 2048, 75, 0, 0, 1) = 0x0", "2048x2048"},
        {2, DDI_STATUS_OK, "CreateDepthStencilSurface(2048, 4096, 75, 0, 0, 1) = 0x0", "2048x4096"},
        {3, DDI_STATUS_OK, nullptr, "1280x1024"},  // fits the back buffer: its own depth
        {4, DDI_STATUS_OUT_OF_VIDEO_MEMORY, "CreateDepthStencilSurface(4096, 4096, 75, 0, 0, 1) = 0x8876017c", "null"},
        {1, DDI_STATUS_OK, nullptr, "null"},  // fits the remembered size, which has no surface
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.target);
        EXPECT_EQ(Target(s.target), s.status);
        // The log is taken once and sorted here, because Calls would throw away the lines of the
        // other kind.
        const auto log = D3d9StandInTakeLog();
        std::vector<std::string> created, depth;
        for (const std::string& line : log) {
            if (line.rfind("CreateDepthStencilSurface", 0) == 0)
                created.push_back(line);
            if (line.rfind("SetDepthStencilSurface", 0) == 0)
                depth.push_back(line);
        }
        EXPECT_EQ(created, s.created ? std::vector<std::string>{s.created} : std::vector<std::string>{});
        // Each step binds a depth surface exactly once, even when that surface is null.
        EXPECT_EQ(depth, std::vector<std::string>{std::string("SetDepthStencilSurface(") + s.depth + ") = 0x0"});
        // The field follows the caller's request for no depth, not a surface that could not be
        // made, so it stays 0 after the failed step too.
        EXPECT_EQ(context->depthDisabled, 0u);
    }
    // Without depth the target is drawn without a depth test; the back buffer brings it back.
    EXPECT_EQ(Target(3, DDI_INVALID_ID, 0), DDI_STATUS_OK);
    EXPECT_EQ(context->depthDisabled, 1u);
    EXPECT_EQ(Target(DDI_INVALID_ID), DDI_STATUS_OK);
    EXPECT_EQ(context->depthDisabled, 0u);
    // The log also holds the earlier switch to target 3, so only the last call is compared.
    EXPECT_EQ(Calls("SetRenderTarget").back(), "SetRenderTarget(0, 1280x1024) = 0x0");
}

// What the conversion callback was given, copied out because the pixels need not outlive the call.
struct ReadBack {
    uint32_t calls = 0;
    bool pixels = false;
    uint32_t format = 0, width = 0, height = 0, pitch = 0;
    uint8_t first = 0;
};
// Points at the current case's local record; it is set before the command and cleared before that
// record goes out of scope.
ReadBack* s_readBack;

// Counts its calls and copies its arguments. Pixels may be null when the read failed, while the
// format and dimensions are still filled in, so only the first byte needs the check.
void Convert(void*, uint32_t, const uint32_t*, const void* pixels, uint32_t format, const uint32_t* dims,
             uint32_t pitch) {
    ++s_readBack->calls;
    s_readBack->pixels = pixels != nullptr;
    s_readBack->format = format;
    s_readBack->width = dims[0];
    s_readBack->height = dims[1];
    s_readBack->pitch = pitch;
    s_readBack->first = pixels ? *static_cast<const uint8_t*>(pixels) : 0;
}

// The callback runs exactly once whether or not the read works, with null pixels on failure. The
// status tells the failures apart only in part: a refused copy gives DDI_STATUS_NULL, a failed one
// DDI_STATUS_FAILED, and a failed lock still DDI_STATUS_OK, so there the null pixels are the only
// sign.
TEST_F(Dx9DevStateTest, ReadBacksCallBackOnceWithTheBackBuffersFormat) {
    struct Case {
        const char* what;
        uint32_t desktop;
        uint32_t multisample;  // metric 5 level
        const char* fault;     // a stand-in call that fails, or null
        D3dResult faultResult;
        int32_t status;
        uint32_t format;
        bool pixels;
    };
    const Case cases[] = {
        {"32-bit", D3DFMT_X8R8G8B8, 0, nullptr, D3D_OK, DDI_STATUS_OK, GR_FORMAT_ARGB8888, true},
        {"16-bit X1R5G5B5", D3DFMT_X1R5G5B5, 0, nullptr, D3D_OK, DDI_STATUS_OK, GR_FORMAT_ARGB1555, true},
        {"multisampled, resolved first", D3DFMT_X8R8G8B8, 2, nullptr, D3D_OK, DDI_STATUS_OK, GR_FORMAT_ARGB8888, true},
        {"the copy refused", D3DFMT_X8R8G8B8, 0, "GetRenderTargetData", D3DERR_NOTAVAILABLE, DDI_STATUS_NULL,
         GR_FORMAT_ARGB8888, false},
        {"the copy failed", D3DFMT_X8R8G8B8, 0, "GetRenderTargetData", D3D_E_FAIL, DDI_STATUS_FAILED,
         GR_FORMAT_ARGB8888, false},
        {"the lock failed", D3DFMT_X8R8G8B8, 0, "SurfaceLockRect", D3DERR_INVALIDCALL, DDI_STATUS_OK,
         GR_FORMAT_ARGB8888, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        D3d9StandInAdapter adapter = Adapter();
        adapter.desktop.format = c.desktop;
        // The core outlives the cases, so a level left from the case before must be erased. The
        // metric has to be in place before the device is made.
        if (c.multisample)
            m_core.metrics[GR_METRIC_MULTISAMPLE] = static_cast<int32_t>(c.multisample);
        else
            m_core.metrics.erase(GR_METRIC_MULTISAMPLE);
        Dx9Context* context = MakeSized(320, 200, adapter);
        // A known byte in the back buffer shows that the callback received its contents and not
        // just some memory.
        D3d9DeviceFillBackBuffer(context->device, 0x5A);
        // The fault is armed only after the device exists, so that it hits the read-back and not
        // the setup.
        if (c.fault)
            D3d9StandInFault(c.fault, c.faultResult);
        ReadBack seen;
        s_readBack = &seen;
        DdiTestCommands cmds;
        cmds.Add<DdiCmdReadPixels>(DDI_CMD_READ_PIXELS)->convert = Convert;
        EXPECT_EQ(Run(cmds), c.status);
        EXPECT_EQ(seen.calls, 1u);
        EXPECT_EQ(seen.format, c.format);
        EXPECT_EQ(seen.width, 320u);
        EXPECT_EQ(seen.height, 200u);
        EXPECT_EQ(seen.pixels, c.pixels);
        if (c.pixels) {
            EXPECT_EQ(seen.first, 0x5A);
            // The rows are tightly packed here: 320 x 4 = 1280 bytes for 32-bit pixels and 320 x 2
            // = 640 for 16-bit ones.
            EXPECT_EQ(seen.pitch, 320u * (c.desktop == D3DFMT_X8R8G8B8 ? 4 : 2));
        }
        // A multisampled back buffer needs one extra render target to resolve into; the others are
        // copied directly and create none.
        const auto resolves = Calls("CreateRenderTarget");
        EXPECT_EQ(resolves.size(), c.multisample ? 1u : 0u);
        s_readBack = nullptr;
        Destroy();
    }
}

// A failed copy still calls back once, with null pixels and the texture's own 64 x 32 size rather
// than the back buffer's.
TEST_F(Dx9DevStateTest, ATextureTargetIsReadThroughASystemMemoryCopy) {
    struct Case {
        const char* what;
        D3dResult fault;  // of the copy
        int32_t status;
        bool pixels;
        uint32_t driverError;
    };
    const Case cases[] = {
        {"copied", D3D_OK, DDI_STATUS_OK, true, 0},
        {"a driver error", D3DERR_DRIVERINTERNALERROR, DDI_STATUS_SKIPPED, false, 1},
        {"a lost device", D3DERR_DEVICELOST, DDI_STATUS_DEVICE_LOST, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Dx9Context* context = MakeSized(640, 480);
        AddTarget(6, 64, 32);
        EXPECT_EQ(Target(6), DDI_STATUS_OK);
        // Armed after the target is selected, so that only the read's copy fails.
        if (c.fault != D3D_OK)
            D3d9StandInFault("GetRenderTargetData", c.fault);
        ReadBack seen;
        s_readBack = &seen;
        // Straight to the handler: the entry counts 2 and 3 as done.
        DdiTestCommands cmds;
        auto* read = cmds.Add<DdiCmdReadPixels>(DDI_CMD_READ_PIXELS);
        read->convert = Convert;
        EXPECT_EQ(Dx9DevReadPixels(context, read), c.status);
        EXPECT_EQ(seen.calls, 1u);
        EXPECT_EQ(seen.pixels, c.pixels);
        EXPECT_EQ(seen.format, static_cast<uint32_t>(GR_FORMAT_ARGB8888));
        EXPECT_EQ(seen.width, 64u);
        EXPECT_EQ(seen.height, 32u);
        if (c.pixels) {
            EXPECT_EQ(seen.pitch, 64u * 4);
        }
        // Only the driver's internal error marks the context; a lost device is told by the status
        // alone. Each case has a fresh context, so no mark carries over.
        EXPECT_EQ(context->driverError, c.driverError);
        s_readBack = nullptr;
        Destroy();
    }
}

// The four values are start, end, 1 / (end - start) and end / (end - start). For 10 to 110 that
// gives 0.01 and 1.1, so 1.1 - 0.01 x distance falls from 1 at the start to 0 at the end.
TEST_F(Dx9DevStateTest, HazeKeepsItsValuesWhenTurnedOffAndHeightHazeFollowsCompatibility) {
    Dx9Context* context = MakeSized(640, 480);
    struct Case {
        const char* what;
        float start, end;
        uint32_t enabled;
        float params[4];  // expected afterwards
    };
    // The cases share one context: the second and third expect the numbers the first one stored.
    // An equal start and end would divide by zero, which turning haze off avoids.
    const Case cases[] = {
        {"on", 10, 110, 1, {10, 110, 0.01f, 1.1f}},
        {"end 0 turns it off and keeps the values", 20, 0, 0, {10, 110, 0.01f, 1.1f}},
        {"an empty range is off as well", 50, 50, 0, {10, 110, 0.01f, 1.1f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DdiTestCommands cmds;
        auto* haze = cmds.Add<DdiCmdSetHaze>(DDI_CMD_SET_HAZE);
        haze->color = 0x00FF8000;
        haze->start = c.start;
        haze->end = c.end;
        EXPECT_EQ(Run(cmds), DDI_STATUS_OK);
        EXPECT_EQ(context->hazeEnabled, c.enabled);
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(context->hazeParams[i], c.params[i]);
        // 0x00FF8000 splits into red 255, green 128 and blue 0, each divided by 255. Its alpha
        // byte is 0, yet the stored fourth component is 1.
        EXPECT_FLOAT_EQ(context->hazeColor[0], 1.0f);
        EXPECT_FLOAT_EQ(context->hazeColor[1], 128.0f / 255.0f);
        EXPECT_FLOAT_EQ(context->hazeColor[3], 1.0f);
    }
    for (uint32_t compat : {0u, 0x8u}) {
        SCOPED_TRACE(compat);
        context->adapterInfo.compatFlags = compat;
        // Cleared each time so that the result comes from this command and not from the previous
        // pass; with flag 0x8 it stays off.
        context->hazeHeightEnabled = 0;
        DdiTestCommands cmds;
        auto* height = cmds.Add<DdiCmdSetHazeHeight>(DDI_CMD_SET_HAZE_HEIGHT);
        height->first = 10;
        height->second = 30;
        EXPECT_EQ(Run(cmds), DDI_STATUS_OK);
        EXPECT_EQ(context->hazeHeightEnabled, compat ? 0u : 1u);
        if (!compat) {
            // For 10 and 30 the factors are 1 / (10 + 30), 1 / (30 - 10) and 30 / (30 - 10) = 1.5.
            const float expected[4] = {10, 1.0f / 40, 1.0f / 20, 1.5f};
            for (int i = 0; i < 4; ++i)
                EXPECT_FLOAT_EQ(context->hazeHeight[i], expected[i]);
        }
    }
}

// The recorded text gives format, corner colour, corner alpha and hot spot. A fill of 0xC8 makes
// the four-byte colour 0xC8C8C8C8, printed as 3368601800, and the alpha 200.
TEST_F(Dx9DevStateTest, CursorsNeedTheHardwareCapabilityAndDropTransparentColour) {
    Dx9Context* context = MakeSized(640, 480);
    // A 64 x 64 cursor texture: larger than the cursor, so only its top-left corner shows.
    m_core.textures[8] = {64, 64, 1, 0, DDI_TEXTURE_2D, {GR_FORMAT_ARGB8888}, 0xC8};
    struct Case {
        const char* what;
        uint32_t caps;
        uint32_t texture;
        int32_t status;
        std::vector<std::string> window;
    };
    const Case cases[] = {
        {"no hardware cursor", 0, 8, DDI_STATUS_NULL, {}},
        {"the texture's image", 0x40, 8, DDI_STATUS_OK, {"SetCursor(0, 3368601800, 200, 3, 4)"}},
        {"the system cursor", 0x40, DDI_INVALID_ID, DDI_STATUS_OK, {"ClearCursor()"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Written straight into the context; without 0x40 the command answers DDI_STATUS_NULL and
        // the window is not asked for anything.
        context->adapterInfo.devCaps = c.caps;
        m_os.windowCalls.clear();
        DdiTestCommands cmds;
        auto* cursor = cmds.Add<DdiCmdSetCursor>(DDI_CMD_SET_CURSOR);
        cursor->textureId = c.texture;
        cursor->hotSpotX = 3;
        cursor->hotSpotY = 4;
        EXPECT_EQ(Run(cmds), c.status);
        EXPECT_EQ(m_os.windowCalls, c.window);
    }
    // A fill below alpha 128 clears the colour.
    m_core.textures[8].fill = 0x40;
    m_os.windowCalls.clear();
    // The last case chose the system cursor, so the texture is put back by hand. Its hot spot and
    // capability are still in the context, and the direct call uses them.
    context->cursorTextureId = 8;
    Dx9DevApplyCursor(context);
    // The fill's alpha 64 is kept while the colour becomes 0.
    EXPECT_EQ(m_os.windowCalls, std::vector<std::string>{"SetCursor(0, 0, 64, 3, 4)"});
}

TEST_F(Dx9DevStateTest, CapsTextWindowAndInputMethodCommands) {
    Dx9Context* context = MakeSized(640, 480);
    context->adapterInfo.devCaps = 0x3008040;
    context->stencilAvailable = 1;
    DdiTestCommands caps;
    caps.Add<DdiCmdDisableCaps>(DDI_CMD_DISABLE_CAPS)->disabledDevCaps = 0x2000000;
    EXPECT_EQ(Run(caps), DDI_STATUS_OK);
    // 0x3008040 without 0x2000000 and 0x1000000 leaves 0x8040.
    EXPECT_EQ(context->adapterInfo.devCaps, 0x8040u);  // 0x2000000 takes 0x1000000 with it
    // The written metric holds 0x800000 on top of the remaining 0x8040. The inner parentheses keep
    // the macro from splitting its argument at the comma in the braces.
    EXPECT_EQ((m_core.written[{GR_MODE_WINDOWED, GR_METRIC_CAPS}]), static_cast<int32_t>(0x808040));
    DdiTestCommands bad;
    // 0x40 is not among the capabilities that may be disabled, so asking for it is fatal.
    bad.Add<DdiCmdDisableCaps>(DDI_CMD_DISABLE_CAPS)->disabledDevCaps = 0x40;
    EXPECT_FATAL(Run(bad), "cmd.disabledDevCaps & allowDisable");

    std::u16string expected = u"Stand-in Adapter";
    for (uint32_t compat : {0u, 0x400000u}) {
        context->adapterInfo.compatFlags = compat;
        // The description is 16 characters long; one more is copied for the terminator, 34 bytes
        // in all.
        std::memcpy(context->adapterInfo.description, expected.c_str(), (expected.size() + 1) * 2);
        // Starts at a value that neither outcome uses, so the check proves the command wrote it: 0
        // with compatibility flag 0x400000, 1 without.
        uint32_t flag = 7;
        char16_t text[8] = {};
        DdiTestCommands cmds;
        auto* get = cmds.Add<DdiCmdGetDeviceText>(DDI_CMD_GET_DEVICE_TEXT);
        get->flag = &flag;
        get->capacity = 8;
        get->text = text;
        EXPECT_EQ(Run(cmds), DDI_STATUS_OK);
        EXPECT_EQ(flag, compat ? 0u : 1u);
        EXPECT_EQ(std::u16string(text), expected.substr(0, 7));  // terminated inside the capacity
    }

    uintptr_t handle = 0;
    DdiTestCommands window;
    window.Add<DdiCmdGetWindow>(DDI_CMD_GET_WINDOW)->window = &handle;
    EXPECT_EQ(Run(window), DDI_STATUS_OK);
    // The fixture's Handle returns the window's own address, so the handle can be compared with
    // the context's pointer.
    EXPECT_EQ(handle, reinterpret_cast<uintptr_t>(context->devWindow));

    // Commands 0 to 6 reach the operating-system table with their arguments unchanged. The first
    // argument differs each time, 13 for command 3, so an older entry cannot pass for the new one.
    for (uint32_t command = 0; command <= 6; ++command) {
        DdiTestCommands cmds;
        auto* ime = cmds.Add<DdiCmdIme>(DDI_CMD_IME);
        ime->command = command;
        ime->arg1 = 10 + command;
        ime->arg2 = 20;
        EXPECT_EQ(Run(cmds), DDI_STATUS_OK);
        EXPECT_EQ(m_os.imeCommands.back(), (std::vector<uint32_t>{command, 10 + command, 20}));
    }
    DdiTestCommands unknown;
    // 7 is the first value past the accepted range.
    unknown.Add<DdiCmdIme>(DDI_CMD_IME)->command = 7;
    EXPECT_FATAL(Run(unknown), "No valid case for switch variable 'command'");
}

}  // namespace

}  // namespace Dx9DevStateTest_cpp
