/*
 * Creates and destroys the fake-core device around a test, and skips the test without an X server.
 * MakeDevice stores the size metrics before its create command runs.
 */
#include "GlFakeCore.h"

#include "Support/XServer.h"

void GlFakeDeviceTest::SetUp() {
    if (!TestStartXServer())
        GTEST_SKIP() << "no X server";
}

void GlFakeDeviceTest::TearDown() {
    if (!m_made)
        return;
    GlTestCommands cmds;
    cmds.AddBare(DDI_CMD_DESTROY_DEVICE);
    Run(cmds);
}

void GlFakeDeviceTest::MakeDevice(uint32_t width, uint32_t height) {
    m_core.metrics[10] = static_cast<int32_t>(width);
    m_core.metrics[11] = static_cast<int32_t>(height);
    GlTestCommands cmds;
    auto* create = cmds.Add<DdiCmdCreateDevice>(DDI_CMD_CREATE_DEVICE);
    create->callbacks = m_core.Table();
    cmds.Add<DdiCmdApplyState>(DDI_CMD_APPLY_STATE)->value = GL_APPLY_WINDOW_MODE | GL_APPLY_VIEWPORT;
    ASSERT_EQ(Run(cmds), DDI_STATUS_OK);
    // Set before the surface check, so TearDown still destroys a device that fails it.
    m_made = true;
    ASSERT_NE(Context()->devSurface, EGL_NO_SURFACE);
}
