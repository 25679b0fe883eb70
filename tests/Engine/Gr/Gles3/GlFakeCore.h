// The OpenGL ES 3 back end's device on the shared scripted renderer core.
#pragma once

#include "GlTestDevice.h"

#include "Engine/Gr/DdiFakeCore.h"

using GlFakeTexture = DdiFakeTexture;
using GlFakeGeoset = DdiFakeGeoset;
using GlFakeMaterial = DdiFakeMaterial;
using GlFakeCore = DdiFakeCore;

// A device on the fake core at a device index, windowed width x height with its surface.
class GlFakeDeviceTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    void MakeDevice(uint32_t width = 64, uint32_t height = 48);
    GlContext* Context() const { return GlDdiGetContext(kIndex); }
    int32_t Run(GlTestCommands& cmds) { return cmds.Run(kIndex); }

    static constexpr uint32_t kIndex = 3;
    GlFakeCore m_core;
    bool m_made = false;
};
