// Golden pictures of frames on the OpenGL ES 3 device under the test's X server: the
// frame system's own ticks draw a 320 x 240 picture under a ground frame (a dark panel)
// that reads the picture back at the end of a render tick; the picture becomes text art
// (one character per pixel, ten grey steps) compared with a golden within a tolerance.
// KS_REGEN_GOLDEN=1 writes the goldens anew.
#pragma once

#include "Engine/Frame/FrApi.h"
#include "Engine/Gr/Gles3/GlTestDevice.h"

#include <string>
#include <vector>

class CtlGoldenFixture : public GlTestDevice {
public:
    static constexpr uint32_t kWidth = 320, kHeight = 240;
    // Frame units per pixel of the picture.
    static float Unit();

protected:
    void TearDown() override;
    // One update and render tick of 300 ms.
    static void Tick();
    // Positions and sizes in pixels of the picture.
    static FrameId Make(FrameId parent, FrameProc proc, const void* param, uint32_t styles, Coord2f pos,
                        Coord2f size, int32_t childCode = 0);
    // The device, the frame system and the ground over the whole picture, whose base is
    // groundBase (none: no base).
    FrameId StartGround(FrameProc groundBase = nullptr);
    // One tick read back as text art.
    static std::vector<std::string> Picture();
    // Compares with the golden of an .inc file beside source (or writes it anew).
    static void Check(const char* source, const char* inc, const char* suite, const std::vector<std::string>& golden,
                      const std::vector<std::string>& picture);
};
