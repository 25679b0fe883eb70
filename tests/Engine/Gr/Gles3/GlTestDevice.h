// Tests of the OpenGL ES 3 back end run against Mesa under the test process's own X
// server. GlTestDevice makes a real device through the front end (interface 2) and
// drives it with hand-made command records; tests skip when no X server can start.
#pragma once

#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrDevInt.h"
#include "Engine/Gr/Gles3/GlInt.h"
#include "Engine/Gr/DdiTestCommands.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// A command buffer built by the test, run through this back end's entry.
class GlTestCommands : public DdiTestCommands {
public:
    int32_t Run(uint32_t deviceIndex);
};

// A draw batch built by the test: material, texture-set and draw records after the
// header, whose byte count is set when it runs.
class GlTestBatch {
public:
    GlTestBatch() { m_cmds.Add<DdiCmdDrawBatch>(DDI_CMD_DRAW_BATCH); }
    void Material(uint32_t id, uint32_t flags) {
        auto* rec = m_cmds.Add<DdiCmdBatchMaterial>(DDI_CMD_BATCH_MATERIAL);
        rec->materialId = id;
        rec->stateFlags = flags;
    }
    void Textures(uint32_t id) { m_cmds.Add<DdiCmdBatchCollage>(DDI_CMD_BATCH_COLLAGE)->collageId = id; }
    DdiCmdBatchDraw* Draw(uint32_t cmd, uint32_t model, uint32_t geometry, uint32_t group, uint32_t flags = 0,
                          uint32_t lights = 0) {
        auto* rec = m_cmds.Add<DdiCmdBatchDraw>(cmd);
        rec->modelId = model;
        rec->geometryId = geometry;
        rec->sequence = group;
        rec->materialFlags = flags;
        rec->lightSet = lights;
        rec->color = 0xFFFFFFFF;
        return rec;
    }
    DdiCmdBatchDraw* Geoset(uint32_t model, uint32_t geoset, uint32_t group, uint32_t flags = 0, uint32_t lights = 0) {
        return Draw(DDI_CMD_BATCH_DRAW_GEOSET, model, geoset, group, flags, lights);
    }
    // A record of another type where a draw would be: it draws nothing.
    void Other() { m_cmds.Add<DdiCmdFlag>(DDI_CMD_PERF_HUD); }
    int32_t Run(uint32_t deviceIndex) {
        m_cmds.At<DdiCmdDrawBatch>(0)->bytes = static_cast<uint32_t>(m_cmds.Size());
        return m_cmds.Run(deviceIndex);
    }

private:
    GlTestCommands m_cmds;
};

class GlTestDevice : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Makes the device windowed at width x height and its surface current.
    void MakeDevice(uint32_t width = 64, uint32_t height = 48);
    GlContext* Context() const;
    uint32_t Id() const;
    // Runs one clear, read-back and present; the read-back pixels top-down, RGBA bytes.
    int32_t Clear(uint32_t argb);
    std::vector<uint8_t> ReadPixels(uint32_t* width, uint32_t* height);
    int32_t Present(bool skip);
    // Keeps a handle the test made, closed at tear-down before the device goes.
    HandleRec* Hold(HandleRec* handle) {
        m_held.push_back(handle);
        return handle;
    }

    HGrDevice m_device = nullptr;
    std::vector<HandleRec*> m_held;
};

// Bytes of the pixel at (x, y) of a top-down RGBA image of width.
inline const uint8_t* GlTestPixel(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t x, uint32_t y) {
    return &pixels[(size_t{y} * width + x) * 4];
}
