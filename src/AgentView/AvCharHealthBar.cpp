// The health bar drawn over a character: one material over the bar atlas and one bar model
// for the class, and per view a vertex set of its own with two clones of that model on it
// (the bar, and a second smaller one higher up that bobs). Bars face the camera.
#include <algorithm>
#include <cmath>
#include <vector>

#include "AgentView/AvApi.h"
#include "AgentView/AvChar.h"
#include "AgentView/AvCharQuery.h"
#include "AgentView/AvHealthBar.h"
#include "AgentView/AvManager.h"
#include "AgentView/AvTrigger.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatFlags.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/Img/ImgFmt.h"

namespace {

constexpr uint32_t kFvf = GR_FVF_POSITION | GR_FVF_TEXCOORD0;
constexpr uint32_t kHighlightFlags = 0x190;
constexpr uint32_t kSecondBarFlag = 0x80;
constexpr float kNearest = 100.0f, kFarthest = 3000.0f;
constexpr float kAboveHead = 16.0f, kSecondAboveHead = 29.0f;
constexpr float kHighlightScale = 2.25f, kSecondScale = 1.5f;
constexpr float kBob = 2.5f;  // units the second bar moves up and down, once a second
constexpr float kTwoPi = 6.28318530718f;

HGrMaterial s_material = nullptr;
HGrModel s_modelPointer = nullptr;
HGrDynaset s_templateSet = nullptr;

// Places a bar facing the camera: its x across the view, its y up (z points down), centred
// `above` units over the head.
void Place(HGrModel model, const float pos[3], float top, float above, float scale) {
    // The camera's direction is kept to a fast estimate of unit length: the bar's size is exact.
    const float* view = AvGetCameraDir2();
    const float length = std::hypot(view[0], view[1]);
    const float d[2] = {length > 0.0f ? view[0] / length : 1.0f, length > 0.0f ? view[1] / length : 0.0f};
    const float right[3] = {d[1], -d[0], 0.0f}, up[3] = {0.0f, 0.0f, -1.0f}, back[3] = {-d[0], -d[1], 0.0f};
    const float at[3] = {pos[0], pos[1], top - above};
    float rows[3][4];
    for (int i = 0; i < 3; ++i) {
        rows[i][0] = right[i] * scale;
        rows[i][1] = up[i] * scale;
        rows[i][2] = back[i] * scale;
        rows[i][3] = at[i];
    }
    GrTransPush(GR_TRANSFORM_WORLD);
    GrTransIdentity(GR_TRANSFORM_WORLD);
    GrTransMultiply(GR_TRANSFORM_WORLD, rows[0], rows[1], rows[2]);
    GrModelSetWorldTransform(model, 0);
    GrTransPop(GR_TRANSFORM_WORLD, 1);
}

}  // namespace

void AvCharHealthBarInit() {
    ASSERTMSG(!s_material, "!s_material");
    // The atlas's RGBA bytes as the device's ARGB words.
    const uint8_t* rgba = AvHealthBarAtlas();
    std::vector<uint32_t> argb(size_t{AV_HEALTH_BAR_ATLAS_WIDTH} * AV_HEALTH_BAR_ATLAS_HEIGHT);
    for (size_t i = 0; i < argb.size(); ++i) {
        const uint8_t* p = rgba + 4 * i;
        argb[i] = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    void* levels[1] = {argb.data()};
    HGrTexture texture = GrTextureCreate(levels, GR_FORMAT_ARGB8888,
                                         {AV_HEALTH_BAR_ATLAS_WIDTH, AV_HEALTH_BAR_ATLAS_HEIGHT}, 1, 0);
    // Alpha-blended, the atlas tinted by the bar's colour, seen from either side.
    const uint32_t op = 7, flags = 0x1 | GR_TEXFLAG_ARG_COLOR_DIFFUSE | GR_TEXFLAG_ARG_ALPHA_DIFFUSE;
    s_material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, GR_MATERIAL_DISABLE_CULLING, 4);
    HandleCloseSafe(texture);
    s_templateSet = GrDynasetCreate(kFvf, 0);
    s_modelPointer = GrModelCreate(1, &s_templateSet, &s_material, nullptr, nullptr);
}

void AvCharHealthBarShutdown() {
    HandleCloseSafe(s_modelPointer);
    HandleCloseSafe(s_templateSet);
    HandleCloseSafe(s_material);
    s_modelPointer = s_templateSet = s_material = nullptr;
}

namespace IAgentView {

void CViewChar::MakeHealthBar() {
    ASSERTMSG(s_material, "s_material");
    ASSERTMSG(s_modelPointer, "s_modelPointer");
    m_healthBarSet = GrDynasetCreate(kFvf, 0);
    uint16_t indices[AV_HEALTH_BAR_VERTICES];
    for (uint16_t i = 0; i < AV_HEALTH_BAR_VERTICES; ++i)
        indices[i] = i;
    GrDynasetSetIndices(m_healthBarSet, AV_HEALTH_BAR_VERTICES, indices);
    for (HandleRec*& model : m_healthBarModels) {
        model = GrModelClone(s_modelPointer);
        GrModelSetSubmodelGeometry(model, 0, m_healthBarSet);
    }
    FillHealthBar(m_healthBarFraction < 0.0f ? 1.0f : m_healthBarFraction);
}

void CViewChar::ReleaseHealthBar() {
    for (HandleRec*& model : m_healthBarModels)
        HandleCloseSafe(model);
    HandleCloseSafe(m_healthBarSet);
    m_healthBarModels[0] = m_healthBarModels[1] = m_healthBarSet = nullptr;
}

void CViewChar::FillHealthBar(float fraction) {
    m_healthBarFraction = fraction;
    AvHealthBarFill(m_healthBar, fraction, (m_flags & kHighlightFlags) != 0);
    if (!m_healthBarSet)
        return;
    auto* out = static_cast<AvHealthBarVertex*>(GrDynasetLockVertices(m_healthBarSet, AV_HEALTH_BAR_VERTICES));
    std::copy(m_healthBar, m_healthBar + AV_HEALTH_BAR_VERTICES, out);
    const Coord3f boundMin{-13.5f, -1.5f, 0.0f}, boundMax{13.5f, 1.5f, 0.0f};
    GrDynasetUnlockVertices(m_healthBarSet, &boundMin, &boundMax);
}

void CViewChar::CollectHealthBar(float fraction, AvModelList* out) {
    const bool highlighted = (m_flags & kHighlightFlags) != 0;
    if (AvHealthBarNeedsRedraw(m_healthBarFraction, fraction) || highlighted != m_healthBarHighlighted) {
        m_healthBarHighlighted = highlighted;
        FillHealthBar(fraction);
    }
    if (!m_healthBarSet || !AvQueryMapMode() || (m_state2 & AV_CHAR_OWN) || Dead() || !ManagerIsShown())
        return;
    const float distance = AvCameraDistance(m_pos);
    if (distance < kNearest || distance > kFarthest || (!highlighted && fraction >= 1.0f))
        return;
    const float top = m_pos[2] - Height();
    GrModelSetColor(m_healthBarModels[0], m_healthBarColour);
    Place(m_healthBarModels[0], m_pos, top, kAboveHead, highlighted ? kHighlightScale : 1.0f);
    out->Append(HandleDuplicate(m_healthBarModels[0]));
    if (!(m_flags & kSecondBarFlag))
        return;
    const float bob = kBob * float(std::sin(kTwoPi * std::fmod(AvTriggerGetClock(), 1.0)));
    GrModelSetColor(m_healthBarModels[1], m_healthBarColour);
    Place(m_healthBarModels[1], m_pos, top, kSecondAboveHead + bob, kSecondScale);
    out->Append(HandleDuplicate(m_healthBarModels[1]));
}

}  // namespace IAgentView
