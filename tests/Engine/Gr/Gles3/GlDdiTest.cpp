// The entry and dispatch, the device with its window and surface, clear, read-back and
// present on Mesa.
#include "Engine/Gr/Gles3/GlDdi.h"
#include "Engine/Gr/Gles3/GlDisplay.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTexCube.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "GlTestDevice.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"
#include "Support/XDisplayModes.h"
#include "fakes/FakeIme.h"

// X11 last: its macros (None, Bool) would break the test framework's headers.
#include "Base/Os/Linux/OsX11.h"
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <cmath>
#include <cstdlib>
#include <thread>

namespace GlDdiTest_cpp {

namespace {

// The back end remembers the first thread that enters it and refuses others, and that binding
// outlives a test. With no device left, an adapter query drops it, so each test here begins
// unbound.
class GlDdiTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Unbinds the thread again for the next test.
        GlTestCommands cmds;
        cmds.Add<DdiCmdGetAdapterInfo>(DDI_CMD_GET_ADAPTER_INFO);
        cmds.Run(0);
    }
};

// The binding happens on entry, before any record is looked at, so even a call without records
// claims the thread.
TEST_F(GlDdiTest, EmptyBufferReturnsZeroAndBindsTheThread) {
    EXPECT_FALSE(GlDdiIsThreadBound());
    EXPECT_EQ(GlDdiEntry(0, 0, nullptr), DDI_STATUS_OK);
    EXPECT_TRUE(GlDdiIsThreadBound());
}

TEST_F(GlDdiTest, StatusIsTheLastRecordsAndEveryRecordRuns) {
    CLogCapture log;
    uint32_t caps = 0;
    GlTestCommands cmds;
    cmds.Add<DdiCmdDisableCaps>(DDI_CMD_DISABLE_CAPS);
    // Results come back through pointers in the record, so the variable has to live until Run has
    // returned.
    cmds.Add<DdiCmdGetAdapterInfo>(DDI_CMD_GET_ADAPTER_INFO)->caps = &caps;
    cmds.Add<DdiCmdGetDeviceText>(DDI_CMD_GET_DEVICE_TEXT);
    // The middle record succeeds between two that do not, yet its result is written and both
    // failures are logged in order. A failing record therefore neither stops the walk nor shows in
    // the status unless it is the last.
    EXPECT_EQ(cmds.Run(0), DDI_STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(caps, GL_CAPS);
    std::vector<std::string> expected = {"GlES DDI command not implemented: 6", "GlES DDI command not implemented: 7"};
    EXPECT_EQ(log.Take(LOG_TYPE_DEBUG), expected);
}

TEST_F(GlDdiTest, AdapterInfoReportsTheCapabilitiesAndUnbinds) {
    uint32_t caps = 0;
    GlTestCommands cmds;
    cmds.Add<DdiCmdGetAdapterInfo>(DDI_CMD_GET_ADAPTER_INFO)->caps = &caps;
    // Context id 3 does not exist. The query needs no context and must not create one, so the
    // count stays 0.
    EXPECT_EQ(cmds.Run(3), DDI_STATUS_OK);
    // The literal pins the capability bits themselves; comparing with GL_CAPS would let a change
    // of that constant pass unnoticed.
    EXPECT_EQ(caps, 0x07B3C1F1u);
    EXPECT_FALSE(GlDdiIsThreadBound());
    EXPECT_EQ(GlDdiContextCount(), 0u);
}

TEST_F(GlDdiTest, DisplayModesAndUnknownTypes) {
    struct Case {
        uint32_t cmd;
        int32_t status;
    };
    // Types 19, 31 and 35 have no handler and answer with status 9 instead of being fatal. The
    // same record layout serves all cases, as the type alone decides here.
    for (Case c : {Case{DDI_CMD_GET_DISPLAY_MODE, DDI_STATUS_BAD_MODE}, Case{DDI_CMD_PERF_HUD, DDI_STATUS_OK},
                   Case{DDI_CMD_PERF_GRAPH, DDI_STATUS_OK}, Case{19, 9}, Case{31, 9},
                   Case{35, 9}}) {
        GlTestCommands cmds;
        cmds.Add<DdiCmdGetDisplayMode>(c.cmd);
        EXPECT_EQ(cmds.Run(0), c.status) << c.cmd;
    }
}

TEST_F(GlDdiTest, InputMethodCommandsReachTheInputMethod) {
    FakeImeReset();
    ImeSetBackend(FakeImeBackend(false));
    GlTestCommands cmds;
    // Command 1 turns the input method's association on, and command 5 cancels the running
    // composition. The fake records both calls for the checks below.
    cmds.Add<DdiCmdIme>(DDI_CMD_IME)->command = 1;
    DdiCmdIme* cancel = cmds.Add<DdiCmdIme>(DDI_CMD_IME);
    cancel->command = 5;
    EXPECT_EQ(cmds.Run(0), DDI_STATUS_OK);
    EXPECT_EQ(FakeIme().associations, (std::vector<bool>{true}));
    EXPECT_EQ(FakeIme().notifies,
              (std::vector<std::array<uint32_t, 3>>{{IME_NI_COMPOSITIONSTR, IME_CPS_CANCEL, 0}}));
    // The input method's back end is set outside the fixture, so the test has to take its fake out
    // again itself.
    ImeSetBackend(nullptr);
    FakeImeReset();
}

TEST_F(GlDdiTest, DrawRecordsOutsideABatchAndBadRecordsAreFatal) {
    // A fatal check leaves the walk in the middle of the buffer, so each type gets a buffer of its
    // own.
    for (uint32_t cmd : {DDI_CMD_BATCH_COLLAGE, DDI_CMD_BATCH_DRAW_DYNASET, DDI_CMD_BATCH_DRAW_GEOSET}) {
        GlTestCommands cmds;
        cmds.Add<DdiCmdBatchDraw>(cmd);
        EXPECT_FATAL(cmds.Run(0), "Encountered draw command outside of draw batch");
    }
    // A size word that leaves the buffer, or one too short to move on, never walks.
    uint32_t record[4] = {64, DDI_CMD_PERF_HUD, 0, 0};
    EXPECT_FATAL(GlDdiEntry(0, sizeof record, record), "step >= sizeof(DdiCmdRecord) && step <= remaining");
    // The first word is the size by which the walk advances. 64 would run past the 16-byte buffer,
    // and 4 would land inside the record's own header. The third call passes 4 bytes in all, which
    // must be caught before a header is read from them.
    record[0] = 4;
    EXPECT_FATAL(GlDdiEntry(0, sizeof record, record), "step >= sizeof(DdiCmdRecord) && step <= remaining");
    EXPECT_FATAL(GlDdiEntry(0, 4, record), "remaining >= sizeof(DdiCmdRecord)");
}

TEST_F(GlDdiTest, ReleaseOfAnUnknownTypeIsFatal) {
    GlTestCommands cmds;
    auto* release = cmds.Add<DdiCmdRelease>(DDI_CMD_RELEASE);
    // The back end keeps nothing of its own for a model, so its release has no case to go to and
    // must not pass silently.
    release->type = DDI_TYPE_MODEL;
    EXPECT_FATAL(cmds.Run(0), "No valid case for switch variable 'cmd.type'");
}

TEST_F(GlDdiTest, SecondThreadIsFatal) {
    // This call makes the main thread the owner; the fixture's TearDown gives it up again.
    GlDdiEntry(0, 0, nullptr);
    std::string fatal;
    std::thread other([&] {
        // An exception that leaves a thread's function ends the process, so it is caught here and
        // its text is checked after the join.
        try {
            GlDdiEntry(0, 0, nullptr);
        } catch (const FatalError& e) {
            fatal = e.what();
        }
    });
    other.join();
    EXPECT_EQ(fatal, "s_threadId == threadId");
}

// ---- With a device ----

class GlDeviceTest : public GlTestDevice {};

// A refused device still leaves its context behind, without a window, so the caller has to send
// the destroy record after a failed create as well. The context count is the highest id plus one:
// id 7 gives 8, and 0 again once it is destroyed.
TEST_F(GlDeviceTest, AdapterOneIsRefusedAndKeepsItsContextUntilDestroyed) {
    uint32_t id = 7;
    GlTestCommands cmds;
    auto* create = cmds.Add<DdiCmdCreateDevice>(DDI_CMD_CREATE_DEVICE);
    create->adapter = 1;
    create->callbacks = GrDdiGetCallbacks();
    EXPECT_EQ(cmds.Run(id), DDI_STATUS_NO_DEVICE);
    ASSERT_NE(GlDdiGetContext(id), nullptr);
    EXPECT_EQ(GlDdiContextCount(), id + 1);
    EXPECT_EQ(GlDdiGetContext(id)->devWindow, nullptr);
    // Run does not empty the list, and without this the create record would be sent a second time.
    cmds.Clear();
    cmds.AddBare(DDI_CMD_DESTROY_DEVICE);
    EXPECT_EQ(cmds.Run(id), DDI_STATUS_OK);
    EXPECT_EQ(GlDdiContextCount(), 0u);
    EXPECT_FALSE(GlDdiIsThreadBound());
}

TEST_F(GlDeviceTest, DestroyingOneOfTwoDevicesKeepsTheBinding) {
    MakeDevice();
    HGrDevice second = GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr);
    ASSERT_NE(second, nullptr);
    // One device is still open, so the thread stays bound; closing the last one frees it.
    HandleClose(second);
    EXPECT_TRUE(GlDdiIsThreadBound());
    HandleClose(m_device);
    // The fixture's handle is cleared along with the close so that nothing closes it twice.
    m_device = nullptr;
    EXPECT_FALSE(GlDdiIsThreadBound());
    // Another thread may drive the back end now.
    int32_t status = -1;
    bool bound = false;
    std::thread other([&] {
        status = GlDdiEntry(0, 0, nullptr);
        bound = GlDdiIsThreadBound();
        GlTestCommands unbind;
        // The binding now belongs to this thread, which is about to end. It has to let go itself,
        // or the next entry from the main thread would be fatal.
        unbind.Add<DdiCmdGetAdapterInfo>(DDI_CMD_GET_ADAPTER_INFO);
        unbind.Run(0);
    });
    other.join();
    EXPECT_EQ(status, DDI_STATUS_OK);
    EXPECT_TRUE(bound);
}

TEST_F(GlDeviceTest, ClearReadBackAndPresentShowTheColour) {
    MakeDevice(64, 48);
    GlContext* context = Context();
    ASSERT_NE(context->devWindow, nullptr);
    EXPECT_EQ(context->surfaceWidth, 64);
    EXPECT_EQ(context->surfaceHeight, 48);
    EXPECT_EQ(GrDeviceGetMetric(m_device, GR_METRIC_CAPS), static_cast<int32_t>(GL_CAPS));

    // Left half red, right half green: the read-back is full size and top-down.
    EXPECT_EQ(Clear(0xFFFF0000), DDI_STATUS_OK);
    // Clear leaves the scissor box as it is set, so the second clear paints 24 of the 48 rows. GL
    // counts rows from the bottom while the read-back counts from the top, which is why row 5 is
    // red and row 40 green.
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 64, 24);  // GL's bottom half
    EXPECT_EQ(Clear(0xFF00FF00), DDI_STATUS_OK);
    glDisable(GL_SCISSOR_TEST);
    uint32_t width, height;
    std::vector<uint8_t> pixels = ReadPixels(&width, &height);
    ASSERT_EQ(width, 64u);
    ASSERT_EQ(height, 48u);
    const uint8_t* top = GlTestPixel(pixels, width, 5, 5);
    const uint8_t* bottom = GlTestPixel(pixels, width, 5, 40);
    EXPECT_EQ((std::vector<uint8_t>{top[0], top[1], top[2]}), (std::vector<uint8_t>{255, 0, 0}));
    EXPECT_EQ((std::vector<uint8_t>{bottom[0], bottom[1], bottom[2]}), (std::vector<uint8_t>{0, 255, 0}));

    // The window shows the cleared colour after the present.
    EXPECT_EQ(Clear(0xFF3366CC), DDI_STATUS_OK);
    EXPECT_EQ(Present(false), DDI_STATUS_OK);
    Display* d = OsX11Display();
    // Waits until the X server has handled the requests sent so far, so that the image is taken
    // after the present.
    XSync(d, False);
    Window window = static_cast<Window>(context->devWindow->ops->Handle(context->devWindow));
    XImage* image = XGetImage(d, window, 0, 0, 64, 48, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    unsigned long px = XGetPixel(image, 32, 24);
    XDestroyImage(image);
    // The mask keeps one channel after the shift, and a difference of 2 allows for rounding in the
    // window's pixel format.
    auto near = [](unsigned long v, int want) { return std::abs(static_cast<int>(v & 0xFF) - want) <= 2; };
    EXPECT_TRUE(near(px >> 16, 0x33) && near(px >> 8, 0x66) && near(px, 0xCC)) << std::hex << px;
}

TEST_F(GlDeviceTest, FrontEndClearPresentAndReadBack) {
    MakeDevice(64, 48);
    GrDeviceClear(m_device, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, 0xFF3366CC);
    GrDevicePresent(m_device);
    Display* d = OsX11Display();
    XSync(d, False);
    GlContext* context = Context();
    Window window = static_cast<Window>(context->devWindow->ops->Handle(context->devWindow));
    XImage* image = XGetImage(d, window, 0, 0, 64, 48, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    unsigned long px = XGetPixel(image, 32, 24);
    XDestroyImage(image);
    auto near = [](unsigned long v, int want) { return std::abs(static_cast<int>(v & 0xFF) - want) <= 2; };
    EXPECT_TRUE(near(px >> 16, 0x33) && near(px >> 8, 0x66) && near(px, 0xCC)) << std::hex << px;

    // A red top half over green: the caller's bytes come back top-down, converted (B, G, R).
    GrDeviceClear(m_device, DDI_CLEAR_COLOR, 0xFF00FF00);
    // The front end queues its clears. Without the flush the green clear would still be waiting
    // while the direct GL calls paint the red half, and would then wipe it out.
    GrDeviceFlush(m_device);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 24, 64, 24);  // GL's top half
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    const uint32_t dims[2] = {64, 48};
    // The filler differs from every expected byte, so pixels that are never written show up.
    std::vector<uint8_t> rgb(64 * 48 * 3, 0xEE);
    ASSERT_TRUE(GrDeviceReadPixels(m_device, GR_FORMAT_RGB888, dims, rgb.data()));
    auto Pixel = [&](uint32_t x, uint32_t y) {
        // Rows are packed without padding, 64 x 3 bytes each: pixel (5, 5) starts at (5 x 64 + 5)
        // x 3 = 975.
        const uint8_t* p = &rgb[(size_t{y} * 64 + x) * 3];
        return std::vector<uint8_t>{p[0], p[1], p[2]};
    };
    EXPECT_EQ(Pixel(5, 5), (std::vector<uint8_t>{0, 0, 255}));
    EXPECT_EQ(Pixel(5, 40), (std::vector<uint8_t>{0, 255, 0}));
}

TEST_F(GlDeviceTest, CubeFacesReachTheirOwnFaceTargets) {
    // Six different colours make a swapped pair of faces visible, which equal ones would hide.
    MakeDevice();
    // Six 4 x 4 faces of one colour each (B, G, R, A bytes), +x first.
    const uint32_t colours[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};
    std::vector<uint32_t> texels[6];
    void* levels[6][1];
    void* const* faces[6];
    for (uint32_t face = 0; face < 6; ++face) {
        texels[face].assign(16, colours[face]);
        levels[face][0] = texels[face].data();
        faces[face] = levels[face];
    }
    HGrTextureCube cube = GrTextureCubeCreate(faces, GR_FORMAT_ARGB8888, {4, 4}, 1, GR_TEXTURE_SINGLE_LEVEL);
    ASSERT_NE(cube, nullptr);
    // Uploads the texture at once; otherwise there might be no GL name yet for the checks below to
    // look at.
    GrDevicePreloadTextures(m_device, 1, &cube);
    uint32_t id = IGrTextureGetId(IGrTextureFromHandle(cube));
    GlContext* context = Context();
    ASSERT_LT(id, context->texArray.size());
    ASSERT_NE(context->texArray[id], nullptr);
    GLuint name = context->texArray[id]->name;
    ASSERT_NE(name, 0u);
    GLuint fbo;
    glGenFramebuffers(1, &fbo);
    // GLES cannot read a texture's texels directly, so each face is attached to a framebuffer and
    // read from there.
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    for (uint32_t face = 0; face < 6; ++face) {
        // The six face targets are consecutive values starting at +x, in the order +x, -x, +y, -y,
        // +z, -z, so the face number is the offset.
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, name, 0);
        uint8_t rgba[4] = {};
        glReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        uint32_t c = colours[face];
        EXPECT_EQ((std::vector<uint8_t>{rgba[0], rgba[1], rgba[2]}),
                  (std::vector<uint8_t>{uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)}))
            << face;
    }
    // Goes back to the window's own framebuffer before the temporary one is deleted.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    HandleClose(cube);
}

TEST_F(GlDeviceTest, SkippedSwapStillEndsTheFrame) {
    MakeDevice();
    uint32_t frame = Context()->frame;
    // The argument leaves out the swap alone; the work at the end of a frame must still run, so
    // the frame number moves either way.
    EXPECT_EQ(Present(true), DDI_STATUS_OK);
    EXPECT_EQ(Context()->frame, frame + 1);
    EXPECT_EQ(Present(false), DDI_STATUS_OK);
    EXPECT_EQ(Context()->frame, frame + 2);
}

TEST_F(GlDeviceTest, ViewportFractionsOfTheSurface) {
    int32_t rect[4];
    float half[4] = {0.0f, 0.0f, 0.5f, 0.5f};
    GlViewportRect(half, 800, 600, rect);
    EXPECT_EQ((std::vector<int32_t>{rect[0], rect[1], rect[2], rect[3]}), (std::vector<int32_t>{0, 0, 400, 300}));
    // The input is two corners as fractions, the output an origin and a size: x = 0.25 x 800 =
    // 200, y = 0.5 x 600 = 300, width = 0.75 x 800 = 600, height = 0.5 x 600 = 300.
    float quarter[4] = {0.25f, 0.5f, 1.0f, 1.0f};
    GlViewportRect(quarter, 800, 600, rect);
    EXPECT_EQ((std::vector<int32_t>{rect[0], rect[1], rect[2], rect[3]}), (std::vector<int32_t>{200, 300, 600, 300}));

    MakeDevice(800, 600);
    GlTestCommands cmds;
    auto* viewport = cmds.Add<DdiCmdSetViewport>(DDI_CMD_SET_VIEWPORT);
    // The near corner is not set, so the expected origin of 0, 0 relies on a new record being
    // zeroed.
    viewport->x1 = viewport->y1 = 0.5f;
    viewport->inFrame = 1;
    EXPECT_EQ(cmds.Run(Id()), DDI_STATUS_OK);
    GLint gl[4];
    glGetIntegerv(GL_VIEWPORT, gl);
    EXPECT_EQ((std::vector<GLint>{gl[0], gl[1], gl[2], gl[3]}), (std::vector<GLint>{0, 0, 400, 300}));
}

TEST_F(GlDeviceTest, WindowMovesAndDestructionReachTheDevice) {
    MakeDevice();
    GlContext* context = Context();
    uintptr_t handle = 0;
    GlTestCommands cmds;
    cmds.Add<DdiCmdGetWindow>(DDI_CMD_GET_WINDOW)->window = &handle;
    EXPECT_EQ(cmds.Run(Id()), DDI_STATUS_OK);
    EXPECT_EQ(handle, context->devWindow->ops->Handle(context->devWindow));

    // A move by someone else is what the next placement keeps.
    Display* d = OsX11Display();
    // The move is made through X directly, past the device. The device learns of it from the
    // window's event, so the queue has to be pumped before the metrics are read.
    XMoveWindow(d, static_cast<Window>(handle), 123, 77);
    XSync(d, False);
    bool quit;
    while (OsInputPumpMessage(&quit)) {
    }
    EXPECT_EQ(GrDeviceGetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WINDOW_X), 123);
    EXPECT_EQ(GrDeviceGetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WINDOW_Y), 77);

    cmds.Clear();
    cmds.AddBare(DDI_CMD_DESTROY_WINDOW);
    EXPECT_EQ(cmds.Run(Id()), DDI_STATUS_OK);
    EXPECT_EQ(context->devWindow, nullptr);
    EXPECT_EQ(context->devMode, GR_MODE_HIDDEN);
    // The surface went before its window; drawing and showing then do nothing and succeed.
    EXPECT_EQ(context->devSurface, EGL_NO_SURFACE);
    EXPECT_EQ(Clear(0xFF00FF00), DDI_STATUS_OK);
    EXPECT_EQ(Present(false), DDI_STATUS_OK);  // nothing to show without a window
    // Takes the destroyed window's remaining events out of the queue so that a later test does not
    // receive them.
    while (OsInputPumpMessage(&quit)) {
    }
}

}  // namespace

TEST_F(GlDeviceTest, DisplayModesRefreshAndAdapterIdsAreReported) {
    MakeDevice();
    // The test's X server has one screen of 1280 x 1024 at 24 bits.
    bool screenSize = false;
    uint32_t count = 0, w, h, bits, rate;
    // The index runs until the enumeration says no, so afterwards count is the number of modes.
    for (; GrDeviceEnumModes(GR_INTERFACE_GLES3, 0, count, &w, &h, &bits, &rate); ++count) {
        EXPECT_EQ(bits, 24u);
        screenSize = screenSize || (w == 1280 && h == 1024);
    }
    EXPECT_GT(count, 0u);
    EXPECT_TRUE(screenSize);
    EXPECT_FALSE(GrDeviceEnumModes(GR_INTERFACE_GLES3, 1, 0, &w, &h, &bits, &rate));
    // The same answers in every mode; the refresh rate is the current mode's.
    uint32_t currentRefresh = 0;
    // If the size were listed at several rates, the last one would be kept.
    for (uint32_t i = 0; GrDeviceEnumModes(GR_INTERFACE_GLES3, 0, i, &w, &h, &bits, &rate); ++i)
        if (w == 1280 && h == 1024)
            currentRefresh = rate;
    for (uint32_t mode : {GR_MODE_FULLSCREEN, GR_MODE_WINDOWED}) {
        EXPECT_EQ(GrDeviceGetModeMetric(m_device, mode, GR_METRIC_DISPLAY_REFRESH),
                  GrDeviceGetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_DISPLAY_REFRESH));
        EXPECT_EQ(GrDeviceGetModeMetric(m_device, mode, GR_METRIC_VENDOR_ID),
                  GrDeviceGetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_VENDOR_ID));
    }
    const int32_t refresh = GrDeviceGetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_DISPLAY_REFRESH);
    // A refresh rate is rarely a whole number, and the two ways of asking may round it
    // differently, hence the difference of 1.
    EXPECT_NEAR(refresh, static_cast<int32_t>(currentRefresh), 1);
}

namespace {

// The first CRTC's ramp entries (empty without CRTC gamma).
std::vector<unsigned short> FirstRamp() {
    Display* display = OsX11Display();
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
    std::vector<unsigned short> entries;
    if (resources && resources->ncrtc > 0)
        if (XRRCrtcGamma* ramp = XRRGetCrtcGamma(display, resources->crtcs[0])) {
            // Copies the red channel before the ramp is freed, so the gamma checks compare that
            // channel alone.
            entries.assign(ramp->red, ramp->red + ramp->size);
            XRRFreeGamma(ramp);
        }
    if (resources)
        XRRFreeScreenResources(resources);
    return entries;
}

}  // namespace

TEST_F(GlDeviceTest, FullScreenRunsTheScreenInItsModeAndAWindowOrTheDevicesEndGivesTheScreenItsOwnBack) {
    const TestDisplayModes offered({{1024, 768, 60}, {1024, 768, 75}, {800, 600, 60}});
    if (!offered.ok())
        GTEST_SKIP() << "the X server has no RandR 1.2";
    // The screen's mode is noted before the device exists, since both the windowed case and the
    // final check expect it back.
    const TestDisplayMode own = TestCurrentDisplayMode();
    MakeDevice();
    struct Case {
        const char* what;
        uint32_t mode;
        int32_t width, height, rate;
        TestDisplayMode screen;
    };
    // The cases build on each other. For the rate 64 the choice is between 60 and 75, which are 4
    // and 11 away, so 60 wins. The size 900 x 700 is not offered, so the screen keeps 800 x 600
    // from the case before it.
    const Case cases[] = {
        {"full screen at a size and rate offered", GR_MODE_FULLSCREEN, 1024, 768, 75, {1024, 768, 75}},
        {"a rate not offered: the size's nearest", GR_MODE_FULLSCREEN, 1024, 768, 64, {1024, 768, 60}},
        {"another size", GR_MODE_FULLSCREEN, 800, 600, 60, {800, 600, 60}},
        {"a size not offered leaves the screen as it is", GR_MODE_FULLSCREEN, 900, 700, 60, {800, 600, 60}},
        {"a window: the screen's own mode", GR_MODE_WINDOWED, 64, 48, 0, own},
        {"full screen again", GR_MODE_FULLSCREEN, 1024, 768, 60, {1024, 768, 60}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Size and rate are stored under the mode they belong to and are set before the mode is
        // entered, so the switch already finds them.
        GrDeviceSetMetric(m_device, c.mode, GR_METRIC_WIDTH, c.width);
        GrDeviceSetMetric(m_device, c.mode, GR_METRIC_HEIGHT, c.height);
        GrDeviceSetMetric(m_device, c.mode, GR_METRIC_REFRESH_RATE, c.rate);
        GrDeviceSetMode(m_device, c.mode);
        ASSERT_TRUE(GrDeviceValidate(m_device));
        EXPECT_EQ(TestCurrentDisplayMode(), c.screen);
        // Asked about the windowed mode even in full screen, the refresh metric gives the rate the
        // screen runs at now.
        EXPECT_EQ(GrDeviceGetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_DISPLAY_REFRESH),
                  static_cast<int32_t>(c.screen.rate));
    }
    // Closed by hand because the check after it is about what the device's end does to the screen.
    HandleClose(m_device);
    m_device = nullptr;
    EXPECT_EQ(TestCurrentDisplayMode(), own);
}

TEST_F(GlDeviceTest, TheSwapIntervalFollowsVerticalSync) {
    MakeDevice();
    // Covers the change in both directions and ends on 0. EGL's own default is 1, so the value
    // expected after the refresh is not simply the default.
    for (int32_t vsync : {0, 1, 0}) {
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_VERTICAL_SYNC, vsync);
        ASSERT_TRUE(GrDeviceValidate(m_device));
        EXPECT_EQ(Context()->swapInterval, vsync);
    }
    // A surface made again keeps the interval.
    GrDeviceRefresh(m_device);
    EXPECT_EQ(Context()->swapInterval, 0);
}

TEST_F(GlDeviceTest, GammaRampsAreTheFullScreensAndTheScreensOwnComeBack) {
    MakeDevice();
    const std::vector<unsigned short> original = FirstRamp();
    // A window never changes the desktop's gamma.
    GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_GAMMA, 0x20000);
    ASSERT_TRUE(GrDeviceValidate(m_device));
    EXPECT_EQ(FirstRamp(), original);
    // What the options ask before offering the slider is what the server holds: a ramp to set.
    const bool can = GlDisplayCanSetGamma();
    // Two entries are the least that can form a ramp: an entry's position is its index divided by
    // size - 1, which would be zero for a single one.
    EXPECT_EQ(can, original.size() >= 2);
    EXPECT_EQ(GlDisplaySetGamma(2.0), can);
    if (!can)
        GTEST_SKIP() << "the X server offers no CRTC gamma";
    const std::vector<unsigned short> bright = FirstRamp();
    ASSERT_EQ(bright.size(), original.size());
    const size_t middle = bright.size() / 2;
    // An entry is its position raised to 1 / gamma, here the square root. With 256 entries the
    // middle one is 65535 x sqrt(128 / 255), about 46431, while the last stays at full scale for
    // any gamma.
    EXPECT_NEAR(bright[middle], 65535.0 * std::sqrt(static_cast<double>(middle) / (bright.size() - 1)), 1.0);
    EXPECT_EQ(bright.back(), 65535);
    GlDisplaySetGamma(0.5);  // a second change still returns to the screen's own
    // Gamma 1.0 has to bring back the ramp saved before the first change. One saved again at the
    // second change would be the brightened ramp.
    GlDisplaySetGamma(1.0);
    EXPECT_EQ(FirstRamp(), original);
    GlDisplaySetGamma(2.0);
    HandleClose(m_device);  // the device's end gives the screen its ramps back
    m_device = nullptr;
    EXPECT_EQ(FirstRamp(), original);
}

}  // namespace GlDdiTest_cpp
