#include "Engine/Model/ModelApi.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"

namespace {

uint32_t s_keepUnused, s_suppressImpostors, s_suppressLod;

// Until the model cache lands no model file is read.
HModel NoCreate(const char16_t* filename, const float*, uint32_t, const HGrTexture*) {
    LogMsg(2, u"ModelCreate: no model loader for \"%s\"", filename);
    return nullptr;
}
void NoAnimate(HModel, float, TArray<HGrModel>*, uint32_t) {}
void NoPlaySequence(HModel, uint32_t, uint32_t) {}

constexpr ModelOps kBuiltIn{NoCreate, NoAnimate, NoPlaySequence};
const ModelOps* s_ops = &kBuiltIn;

}  // namespace

const ModelOps* ModelSetOps(const ModelOps* ops) {
    const ModelOps* old = s_ops;
    s_ops = ops ? ops : &kBuiltIn;
    return old;
}

HModel ModelCreate(const char16_t* filename, const float position[3], uint32_t flags, const HGrTexture* textures) {
    ASSERTMSG(filename, "filename");
    return s_ops->create(filename, position, flags, textures);
}

void ModelAnimate(HModel model, float seconds, TArray<HGrModel>* renderList, uint32_t flags) {
    ASSERTMSG(model, "model");
    s_ops->animate(model, seconds, renderList, flags);
}

void ModelPlaySequence(HModel model, uint32_t sequenceId, uint32_t playFlags) {
    ASSERTMSG(model, "model");
    s_ops->playSequence(model, sequenceId, playFlags);
}

void ModelSetKeepUnused(uint32_t keep) { s_keepUnused = keep; }
void ModelSuppressImpostors(uint32_t suppress) { s_suppressImpostors = suppress; }
void ModelSuppressLod(uint32_t suppress) { s_suppressLod = suppress; }
uint32_t ModelGetKeepUnused() { return s_keepUnused; }
uint32_t ModelGetSuppressImpostors() { return s_suppressImpostors; }
uint32_t ModelGetSuppressLod() { return s_suppressLod; }

void ModelShutdown() {
    s_keepUnused = s_suppressImpostors = s_suppressLod = 0;
}
