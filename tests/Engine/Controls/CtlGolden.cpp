// The golden-picture fixture: see CtlGolden.h.
#include "CtlGolden.h"

#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrFont.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/Img/ImgFmt.h"

namespace {

// Renders a tree of controls on a test device and turns the resulting pixels into a picture that
// is compared with a golden one. StartGround has to run first: it sets up the device, the frame
// system and the scale, then creates the ground frame covering the screen. Picture raises a flag
// and runs one tick, during which the ground's render-end handler copies the pixels into the
// shared buffer.
float g_unit = 1;
std::vector<uint8_t> g_pixels;  // read back at the end of the render tick, B G R A
bool g_read;
HGrDevice g_device;
FrameProc g_groundBase;

uintptr_t GroundProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            if (g_groundBase)
                *static_cast<FrameClassCreateMsg*>(data)->baseProc = g_groundBase;
            // Returns without calling the base; later messages that break out of the switch reach
            // it through FrameCallBaseProc.
            return 0;
        case FRAME_MSG_PAINT: {
            const auto& paint = *static_cast<const FramePaintMsg*>(data);
            // The colour is added before the base procedure gets the same paint message.
            if (paint.layerMask & 1)
                FrameAddContentColor(hdr->frameId, paint.inner, 0xFF202830, 0, 0, nullptr);
            break;
        }
        case FRAME_MSG_RENDER_END:
            if (g_read) {
                g_pixels.assign(size_t{CtlGoldenFixture::kWidth} * CtlGoldenFixture::kHeight * 4, 0);
                const uint32_t dims[2] = {CtlGoldenFixture::kWidth, CtlGoldenFixture::kHeight};
                EXPECT_TRUE(GrDeviceReadPixels(g_device, GR_FORMAT_ARGB8888, dims, g_pixels.data()));
            }
            return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

}  // namespace

float CtlGoldenFixture::Unit() {
    return g_unit;
}

void CtlGoldenFixture::TearDown() {
    // A test may end without having started the ground, so shutdown depends on a valid root.
    if (FrameIsValid(FRAME_ID_ROOT))
        FrameShutdown();
    FrameReleaseModels();
    FrTickReset(nullptr);
    g_device = nullptr;
    GlTestDevice::TearDown();
}

void CtlGoldenFixture::Tick() {
    uint32_t result[2] = {};
    FrTickUpdate(300);
    FrTickRender(result);
}

FrameId CtlGoldenFixture::Make(FrameId parent, FrameProc proc, const void* param, uint32_t styles, Coord2f pos,
                               Coord2f size, int32_t childCode) {
    FrameId id = FrameCreate(parent, styles, childCode, proc, const_cast<void*>(param), nullptr);
    FrameSetRect(id, Coord2f{pos.x * g_unit, pos.y * g_unit}, Coord2f{size.x * g_unit, size.y * g_unit});
    return id;
}

FrameId CtlGoldenFixture::StartGround(FrameProc groundBase) {
    MakeDevice(kWidth, kHeight);
    g_device = m_device;
    EvtOsReset();
    FrFontSetOps(nullptr);
    FrTickReset(m_device);
    FrameStartup();
    FrTickClientSize(kWidth, kHeight);
    // Must precede the first Make, which multiplies by it: at 1.5, position 10 becomes 15.
    g_unit = FrameGetScreenSize().x / kWidth;
    g_groundBase = groundBase;
    FrameId ground = Make(0, GroundProc, nullptr, 0, {0, 0}, {kWidth, kHeight});
    // Without this registration the read-back in GroundProc would not be triggered.
    FrameRegisterBroadcast(ground, FRAME_MSG_RENDER_END);
    return ground;
}

GoldenArt CtlGoldenFixture::Picture() {
    g_read = true;
    Tick();
    g_read = false;
    if (g_pixels.size() != size_t{kWidth} * kHeight * 4) {
        ADD_FAILURE() << "no read-back";
        // The blank picture keeps the usual dimensions after the failure is recorded.
        return GoldenArt(kHeight, std::string(kWidth, ' '));
    }
    return GoldenArtOf(g_pixels.data(), kWidth, kHeight, 4);
}

void CtlGoldenFixture::Check(const std::string& golden, const GoldenArt& picture) {
    GoldenCheck(golden, picture, 200);
}
