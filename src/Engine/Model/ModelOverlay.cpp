#include "Engine/Model/ModelOverlay.h"

#include <cstring>
#include <vector>

#include "Base/Os/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/ModelObj.h"

namespace {

constexpr uint32_t kOverlayFlag = 0x400;  // the overlay shows per-part geometry (kinds 5, 6)

float F32(const uint8_t* p, uint32_t offset) {
    float v;
    std::memcpy(&v, p + offset, 4);
    return v;
}

HGrModel Cylinder(const float slot[3]) {
    const float r = slot[0], h1 = slot[1], h2 = slot[2];
    float a, b;
    if (h1 < 0) {
        a = 0;
        b = h1;
    } else if (h2 <= 0) {
        a = h1;
        b = 0;
    } else {
        a = h1;
        b = h2;
    }
    HGrMaterial material = GrMaterialCreateSolid(0x80808080u);
    const float centre[2] = {0, 0}, heights[2] = {-a, -b};
    HGrModel model = GrBuildModelCylinder(centre, r, heights, 30, material);
    HandleClose(material);
    GrTransPush(GR_TRANSFORM_WORLD);
    GrTransIdentity(GR_TRANSFORM_WORLD);
    GrModelSetWorldTransform(model, 0);
    GrTransPop(GR_TRANSFORM_WORLD, 1);
    return model;
}

HGrModel SoundPositions(const CMdlSkeleton* s) {
    const uint32_t n = s->m_soundEventCount;
    if (!n)
        return nullptr;
    HGrMaterial box = GrMaterialCreateSolidEx(0xA80000FFu, 0x180, 0);
    HGrMaterial range = GrMaterialCreateSolidEx(0x7F00FF00u, 0x140, 0);
    std::vector<HGrGeoset> geosets;
    std::vector<HGrMaterial> materials;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* r = s->m_soundEvents + MDL_SOUND_EVENT_BYTES * i;
        int16_t xyz[3];
        std::memcpy(xyz, r + 12, 6);
        const float x = xyz[0], y = xyz[1], z = xyz[2];
        geosets.push_back(GrBuildBox({x - 5, y - 5, z - 5}, {x + 5, y + 5, z + 5}));
        materials.push_back(box);
        const float radius = F32(r, 8) != 0.0f ? F32(r, 8) : 1080.0f;
        const float centre[2] = {x, y}, heights[2] = {z, z - 50};
        geosets.push_back(GrBuildCylinder(centre, radius, heights, 30));
        materials.push_back(range);
    }
    HGrModel model = GrModelCreate(uint32_t(geosets.size()), geosets.data(), materials.data(), nullptr, nullptr);
    for (HGrGeoset geoset : geosets)
        HandleClose(geoset);
    HandleClose(box);
    HandleClose(range);
    return model;
}

void Clear(CModel* model) {
    HandleCloseSafe(model->m_grEffectModel);
    model->m_grEffectModel = nullptr;
    model->m_flags &= ~kOverlayFlag;
}

}  // namespace

void ModelOverlayEffectBuild(CModel* model, uint32_t kind) {
    ASSERTMSG(!model->m_grEffectModel, "!m_grEffectModel");
    const CMdlSkeleton* s = model->m_skel;
    switch (kind) {
    case 7:
    case 8:
        model->m_grEffectModel = Cylinder(s->m_cylinders[kind - 7]);
        ASSERTMSG(model->m_grEffectModel, "m_grEffectModel");
        break;
    case 9:
        if (model->m_geom->m_lightCount) {
            HGrMaterial material = GrMaterialCreateSolidEx(0xA8FFFF00u, 0x100, 0);
            const float centre[2] = {0, 0}, heights[2] = {-5000, 5000};
            model->m_grEffectModel = GrBuildModelCylinder(centre, 100, heights, 30, material);
            HandleClose(material);
        }
        break;
    case 10: model->m_grEffectModel = SoundPositions(s); break;
    default: break;  // 1 to 6 are not drawn yet; other kinds draw nothing
    }
    if (!model->m_grEffectModel)
        return;
    model->m_flags |= MODEL_FLAG_POSE_DIRTY;
    GrModelSetOwnerTag(model->m_grEffectModel, ExtractArchiveFileId(s->m_name.c_str(), nullptr) | 0xD0000000u);
}

void ModelOverlayEffectSet(CModel* model, uint32_t kind) {
    if (model->m_overlayKind)
        Clear(model);
    model->m_overlayKind = kind;
    ModelOverlayEffectBuild(model, kind);
}

void ModelOverlayEffectRebuild(CModel* model) {
    if (!model->m_overlayKind)
        return;
    Clear(model);
    ModelOverlayEffectBuild(model, model->m_overlayKind);
}

void ModelSetOverlayEffect(HModel handle, uint32_t kind) {
    ModelOverlayEffectSet(ModelFromHandle(handle), kind);
}
