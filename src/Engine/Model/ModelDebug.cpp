/*
 * Stores one debug effect number per model and hands it back; setting asserts the upper limit.
 */
#include "Engine/Model/ModelDebug.h"

#include "Base/Os/Assert.h"
#include "Engine/Model/ModelObj.h"

void ModelSetDebugEffect(HModel model, uint32_t effect) {
    ASSERTMSG(effect <= 10, "effect <= 10");
    ModelFromHandle(model)->m_debugEffect = effect;
}

uint32_t ModelGetDebugEffect(HModel model) {
    return ModelFromHandle(model)->m_debugEffect;
}
