/*
 * Drives a real OpenGL ES 3 device with small command buffers and brings its pixels back for tests
 * to compare. MakeDevice has to come first, because the other helpers find their target through
 * the index stored in m_device. Clear, ReadPixels and Present each build a buffer with one record
 * and return or check the status of running it.
 */
#include "GlTestDevice.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/Gles3/GlDdi.h"
#include "Engine/Gr/GrStartup.h"
#include "Support/XServer.h"

namespace {

struct ReadBack {
    std::vector<uint8_t> pixels;
    uint32_t width = 0, height = 0;
};

// Takes the back end's pixels as they come (format 24, top-down rows).
void TakePixels(void* dest, uint32_t, const uint32_t*, const void* pixels, uint32_t format, const uint32_t* dims,
                uint32_t pitch) {
    auto* out = static_cast<ReadBack*>(dest);
    EXPECT_EQ(format, 24u);
    // Rows must be packed without padding, as GlTestPixel finds a pixel at (y * width + x) * 4.
    EXPECT_EQ(pitch, dims[0] * 4);
    out->width = dims[0];
    out->height = dims[1];
    const auto* bytes = static_cast<const uint8_t*>(pixels);
    // At 64 x 48 the pitch is 256, so 12288 bytes are copied.
    out->pixels.assign(bytes, bytes + size_t{pitch} * dims[1]);
}

}  // namespace

int32_t GlTestCommands::Run(uint32_t deviceIndex) {
    return GlDdiEntry(deviceIndex, static_cast<uint32_t>(Size()), Data());
}

void GlTestDevice::SetUp() {
    // A skip still leads to TearDown, which then finds no held handles and a null device.
    if (!TestStartXServer())
        GTEST_SKIP() << "no X server";
    GrStartupInit();
    GrDevShutdown();
}

void GlTestDevice::TearDown() {
    for (HandleRec* handle : m_held)
        HandleClose(handle);
    m_held.clear();
    if (m_device)
        HandleClose(m_device);
    m_device = nullptr;
    GrDevShutdown();
}

void GlTestDevice::MakeDevice(uint32_t width, uint32_t height) {
    m_device = GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr);
    // A failed assertion leaves only this function, so the calling test carries on.
    ASSERT_NE(m_device, nullptr);
    GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
    GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WINDOW_X, 10);
    GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WINDOW_Y, 20);
    GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, static_cast<int32_t>(width));
    GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, static_cast<int32_t>(height));
    ASSERT_TRUE(GrDeviceValidate(m_device));
    ASSERT_NE(Context()->devSurface, EGL_NO_SURFACE);
}

GlContext* GlTestDevice::Context() const {
    return GlDdiGetContext(Id());
}

uint32_t GlTestDevice::Id() const {
    return GrDevFromHandle(m_device)->m_id;
}

int32_t GlTestDevice::Clear(uint32_t argb) {
    GlTestCommands cmds;
    auto* clear = cmds.Add<DdiCmdClear>(DDI_CMD_CLEAR);
    clear->flags = DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH;
    clear->color = argb;
    return cmds.Run(Id());
}

std::vector<uint8_t> GlTestDevice::ReadPixels(uint32_t* width, uint32_t* height) {
    ReadBack back;
    GlTestCommands cmds;
    auto* read = cmds.Add<DdiCmdReadPixels>(DDI_CMD_READ_PIXELS);
    read->convert = TakePixels;
    // TakePixels fills this local during Run; if it isn't called, the size stays 0 x 0 and the
    // pixels empty.
    read->bits = &back;
    EXPECT_EQ(cmds.Run(Id()), DDI_STATUS_OK);
    *width = back.width;
    *height = back.height;
    return back.pixels;
}

int32_t GlTestDevice::Present(bool skip) {
    GlTestCommands cmds;
    cmds.Add<DdiCmdPresent>(DDI_CMD_PRESENT)->value = skip ? 1 : 0;
    return cmds.Run(Id());
}
