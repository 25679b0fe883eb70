/*
 * Builds one unit square with three texture stages and fits it to the compass rectangle. The model
 * is made once; afterwards CompassModelPlace changes only its world transform and CompassModelTurn
 * only the first stage's texture transform, so the two can be called in either order. The
 * transform stacks are shared state, so each push here is matched by a pop.
 */
#include "Ui/Game/Compass/CompassModel.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexFile.h"
#include "Engine/Gr/GrTrans.h"
#include "Ui/Game/Compass/CompassInt.h"
#include "Ui/UiArt.h"

struct CompassModel {
    HGrModel model = nullptr;
    FrameRect rect{};
};

namespace {

constexpr uint32_t DIAL_LAYER = 5;
constexpr uint32_t STAGE_OPS[3] = {7, 7, 7};
constexpr uint32_t STAGE_FLAGS[3] = {0x12 | GR_TEXFLAG_TRANSFORM, 0x12 | GR_TEXFLAG_TRANSFORM, 0x12};
// The slot each stage reads: CompassModelTurn writes slot 0, slot 1 is set once at creation, and
// -1 gives the third stage none.
constexpr int32_t STAGE_TRANSFORMS[3] = {0, 1, -1};
constexpr uint32_t MATERIAL_FLAGS = 0x20003E0;

// Rows (a, b, 0, 0.5) and (c, d, 0, 0.5) after a uniform scale of 0.5 into slot.
void SetStageTransform(HGrModel model, uint32_t slot, float a, float b, float c, float d) {
    const float row0[4] = {a, b, 0, 0.5f}, row1[4] = {c, d, 0, 0.5f}, row2[4] = {0, 0, 1, 0};
    GrTransPush(GR_TRANSFORM_TEXTURE);
    GrTransIdentity(GR_TRANSFORM_TEXTURE);
    // The net effect is u = (a x + b y) / 2 + 0.5, and likewise v with c and d, which brings
    // coordinates of -1 to 1 into 0 to 1.
    GrTransMultiply(GR_TRANSFORM_TEXTURE, row0, row1, row2);
    GrTransScaleUniform(GR_TRANSFORM_TEXTURE, 0.5f);
    GrModelSetTextureTransform(model, slot);
    GrTransPop(GR_TRANSFORM_TEXTURE, 1);
}

}  // namespace

CompassModel* CompassModelCreate(const FrameRect& rect) {
    auto* dial = new CompassModel;
    HGrTexture textures[3];
    for (int i = 0; i < 3; ++i)
        textures[i] = GrTextureCreateFromFile(UiArtName(COMPASS_DIAL_ART[i]), 0);
    HGrMaterial material =
        GrMaterialCreate(3, textures, STAGE_OPS, STAGE_FLAGS, nullptr, STAGE_TRANSFORMS, MATERIAL_FLAGS, 0);
    for (HGrTexture texture : textures)
        HandleClose(texture);
    // Texture coordinates run from -1 to 1, so that the transforms turn about the middle.
    const float square[4] = {0, 0, 1, 1};
    dial->model = GrBuildModelRect(square, 0, 0, material);
    HandleClose(material);
    GrModelSetLayer(dial->model, COMPASS_MODEL_LAYER);
    SetStageTransform(dial->model, 1, 1, 0, 0, -1);
    CompassModelTurn(dial, {0, 1});
    CompassModelPlace(dial, rect);
    return dial;
}

void CompassModelPlace(CompassModel* dial, const FrameRect& rect) {
    dial->rect = rect;
    const float offset[3] = {rect.x0, rect.y0, 0};
    GrTransPush(GR_TRANSFORM_WORLD);
    GrTransIdentity(GR_TRANSFORM_WORLD);
    GrTransTranslate(GR_TRANSFORM_WORLD, offset);
    // Only the width counts: the dial stays square whatever the rectangle's height.
    GrTransScaleUniform(GR_TRANSFORM_WORLD, rect.x1 - rect.x0);
    GrModelSetWorldTransform(dial->model, 0);
    GrTransPop(GR_TRANSFORM_WORLD, 1);
}

void CompassModelAddContent(CompassModel* dial, FrameId frameId) {
    FrameAddContentModels(frameId, 1, &dial->model, DIAL_LAYER);
}

void CompassModelTurn(CompassModel* dial, Coord2f rotation) {
    // Needs a unit vector, or the picture changes size as it turns. (0, 1) gives the rows (1, 0)
    // and (0, -1), the same setting that slot 1 keeps.
    SetStageTransform(dial->model, 0, rotation.y, rotation.x, rotation.x, -rotation.y);
}

void CompassModelDestroy(CompassModel* dial) {
    HandleClose(dial->model);
    delete dial;
}

HGrModel CompassModelGetModel(const CompassModel* dial) {
    return dial->model;
}
