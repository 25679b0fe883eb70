/*
 * Forwards model creation, animation and sequence playing to whichever operations table s_ops
 * points at, the built-in one until ModelSetOps replaces it. The built-in entries adapt the public
 * arguments first: a raw position becomes a vector and seconds become ticks. The switches are
 * plain file-level variables without a lock, and ModelShutdown zeroes them after shutting down the
 * model subsystems. The chosen table survives a shutdown.
 */
#include "Engine/Model/ModelApi.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Model/ModelAnim.h"
#include "Engine/Model/ModelImpostor.h"
#include "Engine/Model/ModelMaterialSet.h"
#include "Engine/Model/ModelSeq.h"
#include "Engine/Model/ModelTrack.h"
#include "Engine/Model/ModelObj.h"

namespace {

uint32_t s_keepUnused;
int32_t s_suppressImpostors, s_suppressLod;  // counts: suppressed while above zero
uint32_t s_debugFlag;

HModel CreateFromFile(const char16_t* filename, const float* position, uint32_t flags, const HGrTexture* textures) {
    // A null position places the model at the origin.
    const Coord3f at = position ? Coord3f{position[0], position[1], position[2]} : Coord3f{0.0f, 0.0f, 0.0f};
    return ModelCreateFromFile(filename, at, flags, textures);
}
void Animate(HModel model, float seconds, TArray<HGrModel>* renderList, uint32_t flags) {
    ModelAnimateModel(ModelFromHandle(model), ModelSecondsToTicks(seconds), renderList, flags);
}

constexpr ModelOps kBuiltIn{CreateFromFile, Animate, ModelPlaySequenceId};
const ModelOps* s_ops = &kBuiltIn;

}  // namespace

const ModelOps* ModelSetOps(const ModelOps* ops) {
    const ModelOps* old = s_ops;
    // s_ops is never null, so the forwarding calls need no check; the returned table lets a caller
    // put the earlier one back.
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
// Calls must pair up: two suppressions and one release leave the count at 1, still in force.
void ModelSuppressImpostors(uint32_t suppress) { s_suppressImpostors += suppress ? 1 : -1; }
void ModelSuppressLod(uint32_t suppress) { s_suppressLod += suppress ? 1 : -1; }
uint32_t ModelGetKeepUnused() { return s_keepUnused; }
uint32_t ModelGetSuppressImpostors() { return s_suppressImpostors > 0; }
void ModelToggleDebugFlag() { s_debugFlag ^= 1; }
uint32_t ModelGetDebugFlag() { return s_debugFlag; }
uint32_t ModelGetSuppressLod() { return s_suppressLod > 0; }

void ModelShutdown() {
    ModelObjShutdown();
    ImpostorsShutdown();
    ModelMaterialsShutdown();
    ModelSeqShutdown();
    ModelAnimResetClock();
    ModelSetWind({0.0f, 0.0f, 0.0f});
    s_keepUnused = 0;
    s_suppressImpostors = s_suppressLod = 0;
    s_debugFlag = 0;
}
