// Model sequences: the main and blend players of a model, crossfades between sequences,
// overlays blended over the main one for a while, the smoothing of a loop's seam, fallback
// ids, deformers (sequences posing some nodes with a weight on top of the main pose), the
// sound and model-spawn events fired on the way, the passing of sequences to linked models,
// and the queries other subsystems make.
// Policies: interactive thread only; a null or stale handle is fatal ("iModel"); a model
// whose skeleton has no sequences ignores every play, blend and deformer call. Spawns are
// refused (with a log line) for a file already in the chain of spawns that led to the
// model, or deeper than MODEL_SPAWN_DEPTH, so a file spawning itself cannot recurse.
#pragma once

#include <cstdint>

#include "Base/Rtl/Array.h"

class CModel;
struct MdlSequence;
struct MdlSeqEvent;
struct HandleRec;
using HModel = HandleRec*;

inline constexpr uint32_t MODEL_SPAWN_DEPTH = 8;
// A spawn event with this time is fired once when the model is built.
inline constexpr int32_t MODEL_SPAWN_AT_BUILD = 0x7FFFFFFF;

// Play flags.
enum : uint32_t {
    MODEL_PLAY_FROM_END = 0x1,
    MODEL_PLAY_CUT = 0x2,
    MODEL_PLAY_ONCE = 0x4,
    MODEL_PLAY_FROZEN = 0x8,
    MODEL_PLAY_KEEP_TIME = 0x10,
};

struct ModelSequenceInfo {
    uint32_t id;
    float seconds;
    float value;
};

void ModelPlaySequenceId(HModel model, uint32_t id, uint32_t flags);
// Plays record index (fatal past the records).
void ModelPlaySequenceIndex(HModel model, uint32_t index, uint32_t flags);
// Blends record index over the main sequence for blendSeconds with the ramps and ratio.
void ModelBlendSequence(HModel model, uint32_t index, float startSeconds, float blendSeconds, float rampInSeconds,
                        float rampOutSeconds, float ratio);
void ModelStartDeformer(HModel model, uint32_t id, float weight, uint32_t flags);
void ModelSeekDeformer(HModel model, uint32_t id, float fraction);
void ModelStopDeformer(HModel model, uint32_t id);
// The run of records with the id.
void ModelGetSequenceRange(HModel model, uint32_t id, uint32_t* seqCount, uint32_t* seqStartIndex);
// Id, length and value of record index (record 0 with an Error line when out of range; zeros
// for a model without records).
void ModelQuerySequence(HModel model, uint32_t index, ModelSequenceInfo* data);
// The record's events (null and 0 out of range).
const MdlSeqEvent* ModelGetSequenceEvents(HModel model, uint32_t index, uint32_t* count);
// Appends every record's id in record order.
void ModelGetSequenceIds(HModel model, TArray<uint32_t>* sequenceArray);
// Installs the fallback ids (pairs {id, fallback}); once only.
void ModelSetSequenceFallbacks(uint32_t count, const uint32_t (*pairs)[2]);
// Forgets the fallback table (shutdown).
void ModelSeqShutdown();

// ---- Inside the model modules ----
// The record with the id, its fallback's, or the first record (null without records).
const MdlSequence* ModelSeqFind(const CModel* model, uint32_t id);
void ModelSeqPlay(CModel* model, const MdlSequence* record, uint32_t flags);
// Plays the id when the skeleton has records.
void ModelSeqPlayId(CModel* model, uint32_t id, uint32_t flags);
// Advances every player once per frame; the blend player's weight (0 when none).
float ModelSeqAdvance(CModel* model, int32_t ticks);
// The skeleton whose tracks a record uses (the model's own or a merged animation file).
const class CMdlSkeleton* ModelSeqSource(const CModel* model, const MdlSequence* record);
// Fires the build-time spawn of the model's own skeleton.
void ModelSeqSpawnAtBuild(CModel* model);
