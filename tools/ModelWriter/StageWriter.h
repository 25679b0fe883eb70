// The pre-game scene's stage, written by our own model writer: simple flat-coloured boxes
// for each of the scene's model roles, the main model carrying the stage point.
#pragma once

#include "CompositeWriter/CpsSampleWriter.h"
#include "ModelWriter.h"

#include <cstdint>
#include <utility>
#include <vector>

// The scene's model roles, in the order of the scene's file list.
enum : uint32_t {
    STAGE_MODEL_MAIN,
    STAGE_MODEL_FOCUS,
    STAGE_MODEL_DETAIL,
    STAGE_MODEL_DETAIL_RICH,
    STAGE_MODEL_REFLECTIVE,
    STAGE_MODEL_MARKER,
    STAGE_MODEL_BACKDROP,
    STAGE_MODEL_PART_A,
    STAGE_MODEL_PART_B,
    STAGE_MODELS,
};

// The stored model of a role. The main model is a platform whose top is z 0 with the
// stage point (attachment stagePoint) at its centre facing +y; the backdrop is a large box
// seen from inside.
MdlBytes ModelWriterStageModel(uint32_t role, uint32_t stagePoint);

// The character's size on the stage: a person 70 units tall, the height the selection
// camera takes a character to be until it has measured one. The camera centres a figure in
// the height it sees at the stage (about 92 units at its standard distance and field of
// view), so a person stands whole with room above the head and below the feet, clear of the
// screen's bottom bar; the sample at full size (120 units) reaches past both edges.
inline constexpr float STAGE_CHARACTER_SIZE = 70.0f / CPS_SAMPLE_HEIGHT;

// The sequence codes the sample character stands and walks in: the character animation
// table's standing (row 2) and walking (row 17) animations with the unarmed letter, which a
// character view in the world plays (running and walking every other way fall back to the
// walk).
CpsSampleMoves StageWriterCharacterMoves();

// Every file the scene needs, by file id: the composite writer's sample character of
// profession 1 with its textures, its stand and walk (StageWriterCharacterMoves) and its
// composite data file (at dataFileId), and the stage models (modelIds by role); the
// character at the size given (1.0: CPS_SAMPLE_HEIGHT tall).
std::vector<std::pair<uint32_t, MdlBytes>> StageWriterFiles(const uint32_t (&modelIds)[STAGE_MODELS],
                                                            uint32_t stagePoint, uint32_t dataFileId,
                                                            float characterScale = STAGE_CHARACTER_SIZE);

// The in-game store's backdrop models, by file id (modelIds in the store's model order):
// model m is a row of m + 2 pillars of differing heights standing across the store's view
// (which looks along +x from 60 units before the origin, z down being up) at depth 40, in
// the model's colour and faded by its alpha.
std::vector<std::pair<uint32_t, MdlBytes>> StageWriterStoreBackdrop(const uint32_t (&modelIds)[5]);

// The model effects file of the sample content: the highlight of a character on the stage
// and the selection of an agent in the world (effect ids 4 and 5), each one colour layer
// over the model's own.
MdlBytes StageWriterEffects();
