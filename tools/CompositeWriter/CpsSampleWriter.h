// A writer-made player character for tests, the viewer and benchmarks: a composite data
// file with the lists and records one profession of race 0 needs (skeleton, faces, hair,
// the four body parts, an emblem and a few items), the model files of its parts on one
// three-transform skeleton (their materials draw the model's blit textures), a linkable
// weapon model, and part textures (DDS, each with its half-resolution file at id + 1).
#pragma once

#include "CpsDataWriter.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Composite ids of the sample.
enum : uint32_t {
    CPS_SAMPLE_SKELETON = 1,
    CPS_SAMPLE_FACE_MALE,
    CPS_SAMPLE_FACE_FEMALE,
    CPS_SAMPLE_HAIR_MALE,
    CPS_SAMPLE_HAIR_FEMALE,
    CPS_SAMPLE_BODY_3,
    CPS_SAMPLE_BODY_4,
    CPS_SAMPLE_BODY_5,
    CPS_SAMPLE_BODY_6,
    CPS_SAMPLE_EMBLEM,
    CPS_SAMPLE_CHEST,         // item type 15: component 3
    CPS_SAMPLE_HEADPIECE,     // item type 19: component 1
    CPS_SAMPLE_HAIR_ITEM,     // item type 17: component 2
    CPS_SAMPLE_OTHER_PROFESSION,  // an item of the next profession
    CPS_SAMPLE_DEV,           // a development-only item
    CPS_SAMPLE_RECORDS,
};
// Archive files of the sample, clear of the download's own file tables (0x1000, 0x1001),
// so that a file server can serve them by base id.
enum : uint32_t {
    CPS_SAMPLE_SKELETON_FILE = 0x3000,
    CPS_SAMPLE_PART_FILE = 0x3001,  // 0x3001..0x3007: legs, torso, head, hair, chest, arms, feet
    CPS_SAMPLE_WEAPON_FILE = 0x1100,
    CPS_SAMPLE_SKIN_TEXTURE = 0x2000,   // blit-0 texture of the body parts (and + 1)
    CPS_SAMPLE_FACE_TEXTURE = 0x2010,   // blit-1 texture of the face
    CPS_SAMPLE_CHEST_TEXTURE = 0x2020,  // blit-0 texture of the chest item, with its mask at 0x2030
    CPS_SAMPLE_CHEST_MASK = 0x2030,
};
// The attachment points of the sample skeleton (links 0 and 1 of a composite).
inline constexpr uint32_t CPS_SAMPLE_ATTACH[2] = {0x0932B878, 0x5F19EA9B};
// The point at the middle of the sample's head, on the head's transform: portraits and the
// pre-game stage's focus aim there.
inline constexpr uint32_t CPS_SAMPLE_HEAD_POINT = 39456;
inline constexpr float CPS_SAMPLE_HEAD_Z = -96.0f;
// The point at the shoulders, the top of the middle transform: the creation's sex cards (head
// and shoulders in their view) and the doll's body views aim there.
inline constexpr uint32_t CPS_SAMPLE_BODY_POINT = 36543;
inline constexpr float CPS_SAMPLE_BODY_Z = -80.0f;

struct CpsSampleFiles {
    CpsWriterFile data;
    // Archive file id and the bytes of its stored stream.
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> files;
};

// Sequence codes the sample skeleton also plays as, when not 0: the idle (its sway) and a
// one-second walk cycle whose feet land at events 2 and 6, a quarter and three quarters in.
struct CpsSampleMoves {
    uint32_t idle = 0;
    uint32_t walk = 0;
};
inline constexpr float CPS_SAMPLE_STEP_TIMES[2] = {0.25f, 0.75f};

// The sample's height at size 1.0.
inline constexpr float CPS_SAMPLE_HEIGHT = 120.0f;
// The sample for a profession (1..10); textures only when asked. Its skeleton, parts and
// points are drawn at the size given (CPS_SAMPLE_HEIGHT tall at 1.0; the points' heights
// above are those of size 1.0).
CpsSampleFiles CpsWriterSampleCharacter(uint32_t profession, bool textures, const CpsSampleMoves& moves = {},
                                        float size = 1.0f);
// A stored model of one box on its own one-transform skeleton (a linked item); with an
// armour texture name its layer draws blit texture 1, that file its default.
std::vector<uint8_t> CpsWriterBoxModel(float halfWidth, float height, const std::u16string& armourTexture = {});
// A stored model of a body skeleton for links: a cylinder of the height, the two link
// attachment points and, unless 1.0, a file scale.
std::vector<uint8_t> CpsWriterLinkBody(float height, float fileScale);
