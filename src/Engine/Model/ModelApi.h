// The model services the rest of the engine calls: building a model from a model file,
// animating it into a render list, playing its sequences; the switches that the client
// start-up sets (keep unused models loaded, suppress impostors, suppress level of detail);
// and the models' shutdown. Creation, animation and sequences go through one operations
// table that tests replace; the built-in one creates models from files (ModelObj.h) and
// does not animate them yet.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

struct HandleRec;
using HModel = HandleRec*;
using HGrModel = HandleRec*;
using HGrTexture = HandleRec*;

struct ModelOps {
    HModel (*create)(const char16_t* filename, const float position[3], uint32_t flags, const HGrTexture* textures);
    // Appends the model's drawable parts (borrowed) to renderList when one is given.
    void (*animate)(HModel model, float seconds, TArray<HGrModel>* renderList, uint32_t flags);
    void (*playSequence)(HModel model, uint32_t sequenceId, uint32_t playFlags);
};

// Replaces the operations (null: the built-in ones); the previous table.
const ModelOps* ModelSetOps(const ModelOps* ops);
// A model of the file (released with HandleClose); a placeholder when the file is unusable.
HModel ModelCreate(const char16_t* filename, const float position[3], uint32_t flags, const HGrTexture* textures);
void ModelAnimate(HModel model, float seconds, TArray<HGrModel>* renderList, uint32_t flags);
void ModelPlaySequence(HModel model, uint32_t sequenceId, uint32_t playFlags);

// Nonzero: model file records outlive their last model until a purge frees them.
void ModelSetKeepUnused(uint32_t keep);
// Counting switches: nonzero adds one, zero takes one away; in force while above zero.
void ModelSuppressImpostors(uint32_t suppress);
void ModelSuppressLod(uint32_t suppress);
uint32_t ModelGetKeepUnused();
uint32_t ModelGetSuppressImpostors();
uint32_t ModelGetSuppressLod();
// Flips the debug switch the game view's debug key keeps; nothing in the models reads it.
void ModelToggleDebugFlag();
uint32_t ModelGetDebugFlag();
// Frees the unused model file records and forgets the switches.
void ModelShutdown();
