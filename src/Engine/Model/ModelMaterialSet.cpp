#include "Engine/Model/ModelMaterialSet.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Model/MdlLoad.h"

CModelMaterialSet* ModelMaterialSetAcquire(CMdlGeometry* geometry, const HGrTexture*, uint32_t, uint32_t type,
                                           uint32_t) {
    auto* set = new CModelMaterialSet{type, {}};
    const size_t count = geometry->m_shaderMtls.size() + geometry->m_binaryMtls.size();
    for (size_t i = 0; i < count; ++i)
        set->mtls.push_back(GrMaterialCreateSolid(type == MODEL_MATERIAL_SET_TRANSLUCENT ? 0x80FFFFFFu : 0xFFFFFFFFu));
    return set;
}

void ModelMaterialSetRelease(CModelMaterialSet* set) {
    for (HGrMaterial material : set->mtls)
        HandleCloseSafe(material);
    delete set;
}
