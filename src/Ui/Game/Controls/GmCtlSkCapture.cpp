/*
 * Plays a one-shot effect of three turning, shrinking textured quads centred in its frame, then
 * destroys that frame. Creation builds one model holding all three quads. Each prepare message
 * then advances the clock, sets the model's colour and gives every quad its own world transform,
 * while painting only submits the model. The latest colour stays in the instance, where
 * GmCtlSkCaptureGetColor reads it by message.
 */
#include "Ui/Game/Controls/GmCtlSkCapture.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexFile.h"
#include "Engine/Gr/GrTrans.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/UiArt.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr uint32_t CAPTURE_TEXTURE = 85012, CAPTURE_LAYER = 4, MODEL_LAYER = 6;
constexpr uint32_t CAPTURE_MSG_GET_COLOR = 120;
constexpr uint32_t MATERIAL_OP = 7, MATERIAL_LAYER_FLAGS = 0x19A, MATERIAL_FLAGS = 0x20003E0;
constexpr float PI = std::numbers::pi_v<float>;

struct Vertex {
    float x, y, z;
    uint32_t group;
    float u, v;
};
// The geoset takes these vertices as raw memory described by format flags, so field order and size
// must match: 12 bytes of position, 4 of group, 8 of texture coordinates.
static_assert(sizeof(Vertex) == 24);

// Texture rectangles {left, top, right, bottom} of the three quads.
constexpr float QUAD_UV[3][4] = {{-0.0078125f, 0.0234375f, 0.3984375f, 0.4296875f},
                                 {-0.0078125f, 0.0234375f, 0.3984375f, 0.4296875f},
                                 {0.390625f, 0.375f, 1.015625f, 1.0f}};

// Each vertex carries its quad's number as its group, which lets one model move its quads
// separately. The caller owns the returned model and must close it.
HGrModel BuildModel(HGrTexture texture) {
    Vertex vertices[12];
    uint16_t indices[18];
    for (uint32_t q = 0; q < 3; ++q) {
        const float* r = QUAD_UV[q];
        const Vertex quad[4] = {{-1, 1, 0, q, r[0], r[3]}, {1, 1, 0, q, r[2], r[3]},
                                {1, -1, 0, q, r[2], r[1]}, {-1, -1, 0, q, r[0], r[1]}};
        for (uint32_t i = 0; i < 4; ++i)
            vertices[4 * q + i] = quad[i];
        // Indices are shifted to the quad's own four vertices: quad 2 starts at 8 and gets 8, 10,
        // 9, 8, 11, 10.
        const uint16_t base = static_cast<uint16_t>(4 * q);
        const uint16_t tris[6] = {0, 2, 1, 0, 3, 2};
        for (uint32_t i = 0; i < 6; ++i)
            indices[6 * q + i] = static_cast<uint16_t>(base + tris[i]);
    }
    const uint32_t transforms[3] = {0, 1, 2};
    HGrGeoset geoset = GrGeosetCreateGrouped(12, GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_TEXCOORD0, vertices, 18,
                                             indices, 3, nullptr, 3, transforms, 0);
    HGrMaterial material =
        GrMaterialCreate(1, &texture, &MATERIAL_OP, &MATERIAL_LAYER_FLAGS, nullptr, nullptr, MATERIAL_FLAGS, 0);
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    GrModelSetLayer(model, MODEL_LAYER);
    HandleClose(geoset);
    HandleClose(material);
    return model;
}

class CCapture : public CUiCtlInstance {
public:
    void OnCreate(void*) override {
        HGrTexture texture = GrTextureCreateFromFile(UiArtName(CAPTURE_TEXTURE), 0);
        m_model = BuildModel(texture);
        HandleClose(texture);
        FrameSetMouseFlags(m_frameId, 0, ~0u);
        // The prepare broadcast drives the clock; without it the effect would neither move nor
        // end.
        FrameRegisterBroadcast(m_frameId, FRAME_MSG_PREPARE);
    }
    void OnDestroy() override { HandleCloseSafe(m_model); }
    void OnFramePrepare(void* data) override {
        m_t += data ? *static_cast<const float*>(data) : 0.0f;
        const float p = std::min(1.0f, m_t / GM_CTL_SKILL_CAPTURE_SECONDS);
        const auto level = static_cast<uint32_t>(std::floor(GmCtlSkCaptureBrightness(m_t) * 255));
        // Copies the level into all four bytes: brightness 0.5 gives 127 and the colour
        // 0x7F7F7F7F.
        m_color = level * 0x01010101u;
        GrModelSetColor(m_model, m_color);
        Coord2f size{};
        FrameGetPlacement(m_frameId, nullptr, &size, nullptr, nullptr);
        // This is 40% of the mean side, so a 64 by 64 frame gives 25.6. The quads span -1 to 1,
        // which makes it their half width before scaling.
        const float radius = (size.x + size.y) / 2 * 0.5f * 0.8f;
        // The first two quads shrink from 1 to 0.75 and the third from 1.5 to 0.75, so all end at
        // the same size. The second turns against the others.
        const float scales[3] = {1 - 0.25f * p, 1 - 0.25f * p, ((1 - p) * 0.5f + 0.5f) * 1.5f};
        const float angles[3] = {PI * p, -3 * PI * p / 5, 0.5f * PI * p};
        const float axis[3] = {0, 0, -1};
        for (uint32_t i = 0; i < 3; ++i) {
            // Starting from identity keeps one quad's transform from building on the previous
            // one's.
            GrTransIdentity(GR_TRANSFORM_WORLD);
            const float centre[3] = {size.x / 2, size.y / 2, 0};
            GrTransTranslate(GR_TRANSFORM_WORLD, centre);
            GrTransRotate(GR_TRANSFORM_WORLD, angles[i], axis);
            const float s = radius * scales[i];
            const float scale[3] = {s, s, 1};
            GrTransScale(GR_TRANSFORM_WORLD, scale);
            GrModelSetWorldTransform(m_model, i);
        }
        // The world transform is shared state, so it is reset rather than left at the last quad's
        // values.
        GrTransIdentity(GR_TRANSFORM_WORLD);
        FrameInvalidateLayers(m_frameId, 1u << CAPTURE_LAYER);
        // Destruction stays the last step, as no member may be used once the frame is gone.
        if (m_t > GM_CTL_SKILL_CAPTURE_SECONDS)
            FrameDestroy(m_frameId);
    }
    void OnPaint(void*) override { FrameAddContentModels(m_frameId, 1, &m_model, CAPTURE_LAYER); }

    HGrModel m_model = nullptr;
    float m_t = 0;
    uint32_t m_color = 0;
};

}  // namespace

// Brightness rises over the first tenth, holds at 1, and falls over the last tenth: 5% and 95% of
// the duration both give about 0.5. The clamp turns negative times into 0.
float GmCtlSkCaptureBrightness(float seconds) {
    const float p = std::min(1.0f, seconds / GM_CTL_SKILL_CAPTURE_SECONDS);
    const float b = p <= 0.1f ? p / 0.1f : p <= 0.9f ? 1.0f : 1 - (p - 0.9f) / 0.1f;
    return std::clamp(b, 0.0f, 1.0f);
}

uintptr_t GmCtlSkCaptureProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // Answered here, ahead of the instance's own dispatch; result must point to a uint32_t. The
    // value is 0 until the first prepare.
    if (hdr->msgId == CAPTURE_MSG_GET_COLOR) {
        *static_cast<uint32_t*>(result) = UiCtlInstanceGet<CCapture>(hdr)->m_color;
        return 0;
    }
    return UiCtlInstanceProc<CCapture>(hdr, data, result);
}

uint32_t GmCtlSkCaptureGetColor(FrameId frameId) {
    // The message number has this meaning only for this class, hence the check before sending.
    ASSERTMSG(FrameHasClass(frameId, GmCtlSkCaptureProc), "FrameHasClass(frameId, GmCtlSkCaptureProc)");
    uint32_t color = 0;
    FrameSendMsg(frameId, CAPTURE_MSG_GET_COLOR, nullptr, &color);
    return color;
}
