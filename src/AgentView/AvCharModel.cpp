// Model effects switched on the character views' models.
#include "AgentView/AvChar.h"
#include "Engine/Model/ModelEffect.h"
#include "Engine/Model/ModelObj.h"

// A view without a model may call this freely: a null handle changes nothing.
void AvCharModelEffect(HModel model, uint32_t id, bool on) {
    if (!model)
        return;
    if (on)
        ModelEffectAdd(ModelFromHandle(model), id);
    else
        ModelEffectRemove(ModelFromHandle(model), id);
}

// Without a model the key is 0.
uint32_t AvCharModelEffectKey(HModel model) {
    return model ? ModelEffectKey(ModelFromHandle(model)) : 0;
}
