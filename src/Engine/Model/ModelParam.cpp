#include "Engine/Model/ModelParam.h"

#include "Engine/Gr/GrBuild.h"
#include "Engine/Model/ModelIface.h"
#include "Engine/Model/ModelObj.h"

#include <cstring>

void ModelSetKeyedValue(HModel handle, uint32_t key, uint32_t value) {
    CModel* model = ModelFromHandle(handle);
    for (auto& entry : model->m_keyedValues)
        if (entry.first == key) {
            entry.second = value;
            return;
        }
    model->m_keyedValues.emplace_back(key, value);
}

uint32_t ModelGetKeyedValue(HModel handle, uint32_t key, uint32_t defaultValue) {
    for (const auto& entry : ModelFromHandle(handle)->m_keyedValues)
        if (entry.first == key)
            return entry.second;
    return defaultValue;
}

void ModelSetParam(HModel model, uint32_t index, const float values[4]) {
    uint32_t words[4];
    std::memcpy(words, values, sizeof(words));
    ModelSetMaterialParam(model, index, words);
}

HGrTexture ModelCreateDefaultTexture(uint32_t flags) {
    return GrTextureCreateSolidEx(0xFFFFFFFF, flags);
}
