// Golden pictures of frames on the OpenGL ES 3 device under the test's X server: the
// frame system's own ticks draw a 320 x 240 picture under a ground frame (a dark panel)
// that reads the picture back at the end of a render tick; the picture becomes text art
// (Support/Golden.h) compared with its golden PNG, at most 200 pixels more than a step off.
// KS_REGEN_GOLDEN=1 writes the goldens anew.
#pragma once

#include "Engine/Frame/FrApi.h"
#include "Engine/Gr/Gles3/GlTestDevice.h"
#include "Support/Golden.h"

#include <string>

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
    static GoldenArt Picture();
    // Compares with the golden of that name (Support/Golden.h), or writes it anew.
    static void Check(const std::string& golden, const GoldenArt& picture);
};
