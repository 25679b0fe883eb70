// Model files for model tests: expanded geometry and skeleton chunks built field by field,
// containers, and a fixture with a temporary archive as the default one, a fake tick clock,
// the recording renderer back end and a log capture; the models a test keeps are closed
// and every file record is freed after it.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <set>
#include <vector>

#include "Base/Os/Exe/ExeTime.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/FourCC.h"
#include "Base/Rtl/Handle.h"
#include "Base/Services/Riff.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Model/MdlDecomp.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Model/ModelBloat.h"
#include "Engine/Model/ModelObj.h"
#include "Support/FilesIdle.h"
#include "Support/LogCapture.h"
#include "Support/TempFolder.h"
#include "fakes/FakeGrBackEnd.h"

namespace ModelTest {


using Bytes = std::vector<uint8_t>;

// Appends the object bytes of value in host order, so T alone decides the stored width. Callers
// name T where the expression has another type: Put<uint16_t>(&out, 1) adds two bytes, while a
// plain int would add four and shift everything after it.
template <typename T>
 void Put(Bytes* out, T value) {
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out->insert(out->end(), bytes, bytes + sizeof(T));
}
// Overwrites bytes already in the buffer and never grows it, so at + sizeof(T) must not pass the
// end. The chunk builders use it for header counts, and since memcpy needs no alignment it also
// serves odd offsets in packed records.
template <typename T>
 void PutAt(Bytes* out, size_t at, T value) {
    std::memcpy(out->data() + at, &value, sizeof(T));
}

// Turns a file id into the path form that Create takes as a model name, so a test can store a
// stream by number and open it by name.
inline std::u16string Coded(uint32_t fileId) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileMakeIdPath(fileId, path);
    return path;
}

// An expanded geometry chunk built field by field.
struct XGeometry {
    uint32_t sections = 0, classFlags = 0;
    // Keep this at 255 or less: the header holds the count in one byte, while the loops in Chunk
    // write a record for the full number.
    uint32_t materials = 1;  // layered materials of one layer each, no texture file
    uint8_t mtlFlags = 0;     // stored material flags, texture flags and operation of them all
    uint16_t texFlags = 0x1 | 0x8 | 0x10 | 0x40;  // no texture, combined with the diffuse colour
    uint8_t op = 0;
    std::vector<int8_t> coordSources;  // per material's layer; default 0
    uint32_t animId = 0;               // of every material: the key of its colour track
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> visLists;  // per visibility track: {type, index}
    struct Geoset {
        uint16_t material = 0;
        std::vector<uint16_t> indices{0, 1, 2};
        // A zero reduced2 takes the first reduced count, not the full one. Both are counts only;
        // the indices themselves are made up in Chunk.
        uint32_t reduced1 = 0, reduced2 = 0;  // 0: as the full list
        uint32_t node = 0;
        uint8_t partFlags = 0;
    };
    std::vector<Geoset> geosets;
    struct Cloud {
        int32_t node = 0;
        uint32_t material = 0;
        // The length of this list is the cloud's emitter count; emitterKinds may be shorter, and
        // the emitters past its end get kind 0.
        std::vector<uint8_t> emitterKeys{0};
        std::vector<uint32_t> emitterKinds;
        std::array<float, 2> lifetime{1.0f, 2.0f};  // a particle's, drawn in [min, max]
    };
    std::vector<Cloud> clouds;
    std::vector<float> meshHeights;  // one position-only triangle mesh per height (z)
    struct Constant {
        uint32_t flags = 0, key = 0;  // flags 0x1 main time; 0x2 and 0x4 the kind of its track
        std::string name;
    };
    struct BinaryMaterial {
        uint8_t flags = 0;
        uint8_t file = 0;  // material file name
        uint32_t animId = 0;
        std::vector<Constant> constants;
    };
    std::vector<BinaryMaterial> binaryMaterials;  // after the layered ones, without textures
    std::vector<Bytes> cloths;       // expanded cloth records
    // Serves both ends of a lightning, but the two are stored as different records, and period is
    // written for sources only.
    struct LightningPoint {
        uint8_t kind = 0;
        uint8_t attach = 0xFF;  // attachment point (0xFF: none)
        std::array<float, 3> at{};
        float period = 0.05f;  // of a source
    };
    struct Lightning {
        uint32_t flags = 0, material = 0, segments = 1;
        std::array<float, 2> lifetime{0.5f, 0.5f};
        std::vector<LightningPoint> sources{LightningPoint{}}, targets{LightningPoint{}};
    };
    std::vector<Lightning> lightnings;
    struct StreakSet {
        uint32_t material = 0;
        int32_t node = 0;
    };
    std::vector<StreakSet> streakSets;
    struct Streak {
        uint32_t flags = 0, set = 0, attachA = 0, attachB = 1;
        std::array<float, 3> velocityA{}, velocityB{};
        float life = 1.0f, period = 0.1f, textureScale = 1.0f;
        uint32_t colourKey = 0;
    };
    std::vector<Streak> streaks;
    struct Light {
        uint8_t type = 0;  // 1 directional, else omni
        std::array<uint8_t, 3> colour{};
        float intensity = 1.0f, nearDist = 0.0f, farDist = 0.0f;
    };
    std::vector<Light> lights;
    // Keyed light records: the 1-based light, then keys {seconds, value} of its colour,
    // intensity, near and far distance.
    struct LightAnim {
        uint32_t light = 1;
        std::vector<std::pair<float, std::array<uint8_t, 3>>> colours;
        // The three runs are, in order, intensity, near distance and far distance; each may have
        // its own number of keys, or none.
        std::vector<std::pair<float, float>> values[3];
    };
    std::vector<LightAnim> lightAnims;
    uint32_t trailing = 0;

    // Starts from a zeroed header and appends the sections behind it, patching each count into the
    // header on the way. No section offsets are stored, so the order of the blocks below is the
    // format itself: moving one makes a reader take its bytes for something else.
    Bytes Chunk() const {
        Bytes out(MDL_GEO_HEADER, 0);
        PutAt<uint32_t>(&out, 0, MDL_FILE_VERSION);
        PutAt<uint32_t>(&out, 8, sections);
        PutAt<uint32_t>(&out, 36, classFlags);
        // The same number goes in twice, as materials and as their layers, because each layered
        // material here has exactly one layer.
        out[24] = uint8_t(materials);
        out[28] = uint8_t(materials);
        out[48] = uint8_t(lights.size());
        for (const Light& l : lights) {
            Bytes r(MDL_LIGHT_BYTES, 0);
            r[0] = l.type;
            std::memcpy(r.data() + 1, l.colour.data(), 3);
            PutAt(&r, 4, l.intensity);
            PutAt(&r, 8, l.nearDist);
            PutAt(&r, 12, l.farDist);
            out.insert(out.end(), r.begin(), r.end());
        }
        PutAt<uint16_t>(&out, 80, uint16_t(lightAnims.size()));
        for (const LightAnim& a : lightAnims) {
            // Six words open each record: a zero, the light, then the four key counts. A record
            // for light 1 with two colour keys and three intensity keys starts 0, 1, 2, 3, 0, 0.
            for (uint32_t v : {0u, a.light, uint32_t(a.colours.size()), uint32_t(a.values[0].size()),
                               uint32_t(a.values[1].size()), uint32_t(a.values[2].size())})
                Put<uint32_t>(&out, v);
            // All times of a run come before all its values. Colour values are three bytes with no
            // padding, so two keys take 8 + 6 bytes and the floats after them can fall on
            // unaligned offsets.
            for (const auto& key : a.colours)
                Put(&out, key.first);
            for (const auto& key : a.colours)
                out.insert(out.end(), key.second.begin(), key.second.end());
            for (const auto& run : a.values) {
                for (const auto& key : run)
                    Put(&out, key.first);
                for (const auto& key : run)
                    Put(&out, key.second);
            }
        }
        // Eight bytes per material: flags, a zero, the four-byte key, a zero, and a 1 for the
        // single layer.
        for (uint32_t m = 0; m < materials; ++m) {
            Put<uint8_t>(&out, mtlFlags);
            Put<uint8_t>(&out, 0);
            Put<uint32_t>(&out, animId);
            Put<uint8_t>(&out, 0);
            Put<uint8_t>(&out, 1);
        }
        // From here the layer data is stored as separate arrays, each complete for all materials
        // before the next starts. With two materials the arrays take 4, 2, 8, 2 and 2 bytes, so
        // merging these loops into one would interleave the values and break the layout.
        for (uint32_t m = 0; m < materials; ++m)
            Put<uint16_t>(&out, texFlags);
        // A list shorter than the number of materials is allowed; the rest get source 0.
        for (uint32_t m = 0; m < materials; ++m)
            Put<int8_t>(&out, m < coordSources.size() ? coordSources[m] : 0);
        for (uint32_t m = 0; m < materials; ++m)
            Put<uint32_t>(&out, 0);
        for (uint32_t m = 0; m < materials; ++m)
            Put<uint8_t>(&out, op);
        for (uint32_t m = 0; m < materials; ++m)
            Put<uint8_t>(&out, 0);  // texture name 0
        // Nothing is appended without binary materials, and header bytes 25 to 27 then stay zero
        // from the initial fill.
        if (!binaryMaterials.empty()) {
            uint32_t constants = 0;
            out[25] = uint8_t(binaryMaterials.size());
            for (const BinaryMaterial& b : binaryMaterials) {
                // A nine-byte record that gives the number of constants but not where they start;
                // a material's constants are found by adding up the counts before it.
                Put<uint8_t>(&out, b.flags);
                Put<uint8_t>(&out, b.file);
                Put<uint32_t>(&out, b.animId);
                Put<uint8_t>(&out, 0);
                Put<uint8_t>(&out, uint8_t(b.constants.size()));
                Put<uint8_t>(&out, 0);
                constants += uint32_t(b.constants.size());
            }
            PutAt<uint16_t>(&out, 26, uint16_t(constants));
            // The constants of all materials form three tables: flags, keys, then names. Materials
            // with two and one constants give a header count of 3, three flag words, three key
            // words and three names, with the third of each belonging to the second material.
            for (const BinaryMaterial& b : binaryMaterials)
                for (const Constant& c : b.constants)
                    Put<uint32_t>(&out, c.flags);
            for (const BinaryMaterial& b : binaryMaterials)
                for (const Constant& c : b.constants)
                    Put<uint32_t>(&out, c.key);
            for (const BinaryMaterial& b : binaryMaterials)
                for (const Constant& c : b.constants) {
                    // Names are packed back to back with only a zero byte between them, so a name
                    // must not contain a zero itself.
                    out.insert(out.end(), c.name.begin(), c.name.end());
                    Put<uint8_t>(&out, 0);
                }
        }
        // Starts from the flags the test asked for and gains the cloth and lightning bits when
        // those lists are filled. The other lists add no bit, so a test sets any flag they need in
        // sections.
        uint32_t sectionFlags = sections;
        if (!cloths.empty()) {
            sectionFlags |= MDL_GEO_CLOTH;
            Bytes all;
            for (const Bytes& c : cloths)
                all.insert(all.end(), c.begin(), c.end());
            // The block states its total byte size and the number of records, not the size of each
            // one, so every entry of cloths has to be a complete record.
            Put<uint32_t>(&out, uint32_t(all.size()));
            Put<uint32_t>(&out, uint32_t(cloths.size()));
            out.insert(out.end(), all.begin(), all.end());
        }
        if (!lightnings.empty()) {
            sectionFlags |= MDL_GEO_LIGHTNING;
            PutAt<uint16_t>(&out, 82, uint16_t(lightnings.size()));
            for (const Lightning& l : lightnings) {
                // The record starts zeroed, so fields not set below read as 0. Texture length and
                // half width are fixed at 10 and 1, which tests can count on when they work out
                // geometry.
                Bytes r(MDL_LIGHTNING_BYTES, 0);
                PutAt(&r, MDL_LIGHTNING_FLAGS, l.flags);
                PutAt(&r, MDL_LIGHTNING_MATERIAL, l.material);
                PutAt(&r, MDL_LIGHTNING_LIFETIME, l.lifetime[0]);
                PutAt(&r, MDL_LIGHTNING_LIFETIME + 4, l.lifetime[1]);
                PutAt(&r, MDL_LIGHTNING_SEGMENTS, l.segments);
                PutAt(&r, MDL_LIGHTNING_TEXTURE_LENGTH, 10.0f);
                PutAt(&r, MDL_LIGHTNING_HALF_WIDTH, 1.0f);
                PutAt(&r, MDL_LIGHTNING_SOURCE_COUNT, uint32_t(l.sources.size()));
                PutAt(&r, MDL_LIGHTNING_TARGET_COUNT, uint32_t(l.targets.size()));
                out.insert(out.end(), r.begin(), r.end());
            }
            // The points follow after all lightning records: first the sources of every lightning,
            // then the targets of every lightning. Two lightnings with two and one sources and one
            // target each give three source records and then two target records, split up by the
            // counts above.
            for (const Lightning& l : lightnings)
                for (const LightningPoint& p : l.sources) {
                    Bytes r(MDL_LIGHTNING_SOURCE_BYTES, 0);
                    r[0] = p.kind;
                    r[1] = p.attach;
                    PutAt(&r, 4, p.period);
                    // The position lies at offset 8 because the period takes bytes 4 to 7; a
                    // target has no period, so its position starts at 4.
                    std::memcpy(r.data() + 8, p.at.data(), 12);
                    out.insert(out.end(), r.begin(), r.end());
                }
            for (const Lightning& l : lightnings)
                for (const LightningPoint& p : l.targets) {
                    Bytes r(MDL_LIGHTNING_TARGET_BYTES, 0);
                    r[0] = p.kind;
                    r[1] = p.attach;
                    std::memcpy(r.data() + 4, p.at.data(), 12);
                    out.insert(out.end(), r.begin(), r.end());
                }
        }
        // Written a second time because the bits gained from cloths and lightnings are known only
        // now; without this the header would keep just the requested flags.
        PutAt<uint32_t>(&out, 8, sectionFlags);
        PutAt<uint32_t>(&out, 68, uint32_t(geosets.size()));
        for (const Geoset& g : geosets) {
            // With six indices and reduced1 at 3 the counts become 6, 3, 3: the second reduced
            // count follows the first unless it is given.
            const uint32_t r1 = g.reduced1 ? g.reduced1 : uint32_t(g.indices.size());
            const uint32_t r2 = g.reduced2 ? g.reduced2 : r1;
            Put<uint16_t>(&out, g.material);
            Put<uint8_t>(&out, g.partFlags);
            Put<uint8_t>(&out, 0);
            for (uint32_t v : {uint32_t(g.indices.size()), r1, r2, 3u, 1u, 1u, 1u, 0u})
                Put<uint32_t>(&out, v);  // I, I1, I2, V, positions only, E, C, D
            for (uint16_t i : g.indices)
                Put(&out, i);
            // A reduced list is written only when its count differs from that of the list before
            // it; equal counts add no indices. For counts 6, 3, 3 one extra list of 0, 1, 2
            // follows the six full indices. The modulo keeps the made-up indices within the three
            // vertices.
            for (uint32_t n : {r1 == g.indices.size() ? 0 : r1, r2 == r1 ? 0 : r2})
                for (uint32_t i = 0; i < n; ++i)
                    Put<uint16_t>(&out, uint16_t(i % 3));
            // Three positions, (0,0,0), (1,0,0) and (0,1,0), matching the fixed vertex count of 3
            // above. Indices given by a test must therefore stay within 0 to 2.
            for (float f : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f})
                Put(&out, f);
            Put<uint32_t>(&out, 1);
            Put<uint32_t>(&out, g.node);
        }
        PutAt<uint16_t>(&out, 76, uint16_t(meshHeights.size()));
        for (float z : meshHeights) {
            Put<uint32_t>(&out, 3);
            Put<uint32_t>(&out, 3);
            for (uint16_t i : {0, 2, 1})  // facing up (-z), toward probes from above
                Put(&out, i);
            // A triangle with corners (-100,-100), (100,-100) and (0,100), flat at height z. The
            // origin lies inside it, so a vertical line through x = 0, y = 0 meets each mesh
            // exactly at its height.
            for (float f : {-100.f, -100.f, z, 100.f, -100.f, z, 0.f, 100.f, z})
                Put(&out, f);
        }
        // Both counts take one byte, so neither list may exceed 255 entries. The set records come
        // first, then all the streak records.
        out[49] = uint8_t(streakSets.size());
        out[50] = uint8_t(streaks.size());
        for (const StreakSet& set : streakSets) {
            Bytes r(MDL_STREAK_BYTES, 0);
            PutAt(&r, MDL_STREAK_SET_MATERIAL, set.material);
            PutAt(&r, MDL_STREAK_SET_NODE, set.node);
            out.insert(out.end(), r.begin(), r.end());
        }
        for (const Streak& st : streaks) {
            Bytes r(MDL_STREAK_VERTEX_BYTES, 0);
            PutAt(&r, MDL_STREAK_FLAGS, st.flags);
            PutAt(&r, MDL_STREAK_SET, st.set);
            PutAt(&r, MDL_STREAK_ATTACH_A, st.attachA);
            PutAt(&r, MDL_STREAK_ATTACH_B, st.attachB);
            std::memcpy(r.data() + MDL_STREAK_VELOCITY_A, st.velocityA.data(), 12);
            std::memcpy(r.data() + MDL_STREAK_VELOCITY_B, st.velocityB.data(), 12);
            PutAt(&r, MDL_STREAK_LIFE_TIME, st.life);
            PutAt(&r, MDL_STREAK_PERIOD, st.period);
            PutAt(&r, MDL_STREAK_TEXTURE_SCALE, st.textureScale);
            PutAt(&r, MDL_STREAK_COLOUR_KEY, st.colourKey);
            out.insert(out.end(), r.begin(), r.end());
        }
        // Each list has its own length word, so an empty track still takes four bytes and keeps
        // its place in the numbering.
        PutAt<uint32_t>(&out, 72, uint32_t(visLists.size()));
        for (const auto& list : visLists) {
            Put<uint32_t>(&out, uint32_t(list.size()));
            for (const auto& [type, index] : list) {
                Put(&out, type);
                Put(&out, index);
            }
        }
        if (!clouds.empty()) {
            uint32_t emitters = 0;
            for (const Cloud& c : clouds)
                emitters += uint32_t(c.emitterKeys.size());
            // The header carries the byte size of the whole block as well as both counts. Two
            // clouds with one and three emitters give 2 * MDL_CLOUD_BYTES + 4 * MDL_EMITTER_BYTES,
            // which must match what the two loops below append.
            PutAt<uint32_t>(&out, 52, uint32_t(clouds.size()) * MDL_CLOUD_BYTES + emitters * MDL_EMITTER_BYTES);
            PutAt<uint32_t>(&out, 56, uint32_t(clouds.size()));
            PutAt<uint32_t>(&out, 60, emitters);
            for (const Cloud& c : clouds) {
                Bytes r(MDL_CLOUD_BYTES, 0);
                PutAt<int32_t>(&r, 4, c.node);
                PutAt<uint32_t>(&r, 8, c.material);
                PutAt<float>(&r, 20, 1.0f);
                PutAt<float>(&r, 52, c.lifetime[0]);
                PutAt<float>(&r, 56, c.lifetime[1]);
                // The emitter count is stored in two neighbouring fields, and both get the same
                // value.
                PutAt<uint32_t>(&r, 80, uint32_t(c.emitterKeys.size()));
                PutAt<uint32_t>(&r, 84, uint32_t(c.emitterKeys.size()));
                out.insert(out.end(), r.begin(), r.end());
            }
            // Emitters follow after all cloud records, in cloud order, and are matched to their
            // clouds by the counts stored there.
            for (const Cloud& c : clouds)
                for (size_t e = 0; e < c.emitterKeys.size(); ++e) {
                    Bytes r(MDL_EMITTER_BYTES, 0);
                    PutAt<uint32_t>(&r, 0, e < c.emitterKinds.size() ? c.emitterKinds[e] : 0);
                    r[16] = c.emitterKeys[e];
                    // The number restarts at 0 for each cloud, so it identifies an emitter within
                    // its cloud, not within the model.
                    PutAt<float>(&r, 20, float(e));  // tells the emitters apart
                    PutAt<float>(&r, 24, 0.5f);  // period
                    PutAt<float>(&r, 72, 1.0f);  // mass
                    PutAt<float>(&r, 76, 1.0f);
                    out.insert(out.end(), r.begin(), r.end());
                }
        }
        // Surplus zero bytes after a complete chunk, for tests of how a reader treats data beyond
        // the last section.
        out.resize(out.size() + trailing, 0);
        return out;
    }
};

// An expanded skeleton chunk built field by field.
struct XSkeleton {
    // Written exactly as given. No bit is derived from the lists below, so a test that fills one,
    // such as scalars with 0x800, has to set the matching section flag here too.
    uint32_t sections = 0;
    uint32_t sequences = 1;  // records 100, 101, ... of 0..1000 when seqs is empty
    std::vector<uint32_t> attachIds;
    std::vector<std::array<float, 3>> attachOffsets;  // per attachment point; default 0
    uint32_t texTracks = 0;
    uint32_t loopSounds = 0;  // sound events of no sequence, of sound file 0
    float impostorDistance = 0.0f, fileScale = 0.0f;
    std::array<float, 3> cylinder{36.0f, 72.0f, 0.0f};
    uint32_t linkPoint = 0, classFlags = 0;
    uint32_t trailing = 0;

    struct Node {
        std::array<float, 3> pivot{};
        uint32_t flags = 0;  // pop count, attachment count, billboard bits
        // Each time list runs parallel to its value list and must have the same length: only the
        // number of times is stored, so a spare or absent value would shift all the data after it.
        std::vector<int32_t> tTimes, rTimes, sTimes;
        std::vector<std::array<float, 3>> t, s;
        std::vector<std::array<float, 4>> r;
    };
    std::vector<Node> nodes;  // empty: one node without keys
    struct Seq {
        uint32_t id;
        int32_t start = 0, end = 1000;
        int32_t loopStart = 0;
        uint8_t source = 0;
        float value = 0.0f;
        uint8_t firstEvent = 0, endEvent = 0;  // its run of events
    };
    std::vector<Seq> seqs;
    struct Event {
        int32_t time;  // hundred-thousandths of a second from the sequence's start
        uint8_t value;
    };
    std::vector<Event> events;  // the sequences' events, each sequence's a run
    struct TexTrack {
        std::array<float, 3> base{};
        uint32_t flags = 0;
        std::vector<int32_t> tTimes, sTimes;
        std::vector<std::array<float, 3>> t, s;
    };
    std::vector<TexTrack> texAnims;  // replaces texTracks when given
    struct Vis {
        uint32_t group;
        uint32_t initial;
        std::vector<int32_t> times;
    };
    std::vector<Vis> vis;
    struct Colour {
        uint32_t key = 0;
        std::vector<int32_t> times;
        std::vector<uint32_t> bgra;  // blue in the low byte
    };
    std::vector<Colour> colours;
    // Tracks of scalars (section 0x800), bytes (0x2000) and four floats (0x1000).
    struct Keyed {
        uint32_t key = 0;
        std::vector<int32_t> times;
        // Raw bytes, so the test supplies the right size: four per time for scalars, one for
        // bytes, sixteen for vec4s. Two keys of a vec4 track need 32 bytes.
        Bytes values;  // as stored, one value per time
    };
    std::vector<Keyed> scalars, bytes, vec4s;
    struct SoundEvent {
        uint32_t sequence;  // record index
        int32_t time;       // relative to the sequence's start
        uint32_t sound = 0;
        float range = 100.0f;
    };
    std::vector<SoundEvent> soundEvents;  // sorted by sequence
    // Sound entries {sound file index, 0, event id}, sorted by event id.
    std::vector<std::array<uint32_t, 3>> soundEntries;
    struct Spawn {
        int32_t time;
        uint32_t name;
    };
    std::vector<Spawn> spawns;  // sorted by time
    struct Deformer {
        uint32_t id, variant;
        std::vector<uint32_t> nodes;  // 1-based
    };
    std::vector<Deformer> deformers;  // sorted by (id, variant)

    // Works like the geometry builder: a zeroed header with the counts, then blocks whose order is
    // fixed because no offsets are stored. All the counts are known up front here, so the header
    // is filled before anything is appended.
    Bytes Chunk() const {
        Bytes out(MDL_SKEL_HEADER, 0);
        // The empty lists stand for defaults, and these three numbers must agree with what the
        // blocks below write for them: one node without keys, and as many plain sequences and
        // texture tracks as asked for.
        const size_t nodeCount = nodes.empty() ? 1 : nodes.size();
        const size_t seqCount = seqs.empty() ? sequences : seqs.size();
        const size_t texCount = texAnims.empty() ? texTracks : texAnims.size();
        PutAt<uint32_t>(&out, 0, MDL_FILE_VERSION);
        PutAt<uint32_t>(&out, 8, sections);
        PutAt<uint32_t>(&out, 20, 1);
        PutAt<uint32_t>(&out, 24, uint32_t(seqCount));
        PutAt<uint32_t>(&out, 28, classFlags);
        PutAt<uint32_t>(&out, 36, linkPoint);
        PutAt<uint32_t>(&out, 44, uint32_t(nodeCount));
        PutAt<uint32_t>(&out, 52, uint32_t(attachIds.size()));
        PutAt<uint32_t>(&out, 56, uint32_t(vis.size()));
        PutAt<uint16_t>(&out, 60, uint16_t(events.size()));
        PutAt<uint16_t>(&out, 62, uint16_t(spawns.size()));
        PutAt<uint32_t>(&out, 72, uint32_t(texCount));
        // Sounds of a sequence and loop sounds share one count; the two pairs of loops below must
        // append exactly this many entries each.
        PutAt<uint32_t>(&out, 64, loopSounds + uint32_t(soundEvents.size()));
        PutAt<uint32_t>(&out, 68, uint32_t(soundEntries.size()));
        PutAt<uint16_t>(&out, 80, uint16_t(colours.size()));
        PutAt<uint16_t>(&out, 82, uint16_t(deformers.size()));
        out[85] = uint8_t(scalars.size());
        out[86] = uint8_t(bytes.size());
        out[87] = uint8_t(vec4s.size());
        PutAt<float>(&out, 32, impostorDistance);
        PutAt<float>(&out, 40, fileScale);
        Put<uint32_t>(&out, 0);
        for (float f : cylinder)
            Put(&out, f);
        for (size_t a = 0; a < attachIds.size(); ++a) {
            Put(&out, attachIds[a]);
            for (float f : a < attachOffsets.size() ? attachOffsets[a] : std::array<float, 3>{})
                Put(&out, f);
            // Eight zero bytes complete the 24-byte record after the id (4) and the offset (12).
            out.resize(out.size() + 8, 0);
        }
        if (nodes.empty()) {
            // Sixteen bytes stand for a zero pivot and flags, and six for three 16-bit key counts
            // of zero, the same bytes a default Node would give.
            out.resize(out.size() + 16 + 6, 0);  // one node track without keys
        } else {
            for (const Node& n : nodes) {
                for (float f : n.pivot)
                    Put(&out, f);
                Put(&out, n.flags);
            }
            // The tracks start only after the records of all nodes. Each has its three counts
            // together, then the times and values of translation, rotation and scale in that
            // order.
            for (const Node& n : nodes) {
                for (size_t c : {n.tTimes.size(), n.rTimes.size(), n.sTimes.size()})
                    Put<uint16_t>(&out, uint16_t(c));
                Keys(&out, n.tTimes, n.t);
                Keys(&out, n.rTimes, n.r);
                Keys(&out, n.sTimes, n.s);
            }
        }
        for (const Vis& v : vis) {
            // The key count sits between group and initial state, not directly before the times it
            // counts.
            for (uint32_t w : {v.group, uint32_t(v.times.size()), v.initial})
                Put(&out, w);
            for (int32_t t : v.times)
                Put(&out, t);
        }
        // All event times come first, then all values as single bytes: three events take 12 + 3
        // bytes, which leaves the sequence records after them unaligned.
        for (const Event& e : events)
            Put(&out, e.time);
        for (const Event& e : events)
            Put<uint8_t>(&out, e.value);
        for (size_t s = 0; s < seqCount; ++s) {
            // Without seqs the record is made from the id alone and the field defaults give the
            // rest: with sequences at 2, ids 100 and 101, both from 0 to 1000.
            const Seq q = seqs.empty() ? Seq{uint32_t(100 + s)} : seqs[s];
            Bytes r(MDL_SEQ_BYTES, 0);
            r[0] = q.source;
            // The record is packed: id at 1, start at 5, end at 9, the two event bytes at 13 and
            // 14, loop start at 15 and value at 19. The order of the assignments does not matter,
            // only the offsets.
            PutAt<uint32_t>(&r, 1, q.id);
            PutAt<int32_t>(&r, 5, q.start);
            PutAt<int32_t>(&r, 9, q.end);
            PutAt<int32_t>(&r, 15, q.loopStart);
            PutAt<float>(&r, 19, q.value);
            r[13] = q.firstEvent;
            r[14] = q.endEvent;
            out.insert(out.end(), r.begin(), r.end());
        }
        for (const Deformer& d : deformers) {
            for (uint32_t w : {0u, d.id, d.variant, uint32_t(d.nodes.size())})
                Put(&out, w);
            for (uint32_t n : d.nodes)
                Put(&out, n);
        }
        // Two parallel arrays: the sequence index of every sound, then the record of every sound.
        // Both list the events first and the loop sounds after them, since only the position ties
        // index to record. Two events and one loop sound give three indices, the last being
        // MDL_SOUND_NO_SEQUENCE_INDEX, and then three records.
        for (const SoundEvent& e : soundEvents)
            Put<uint32_t>(&out, e.sequence);
        for (uint32_t e = 0; e < loopSounds; ++e)
            Put<uint32_t>(&out, MDL_SOUND_NO_SEQUENCE_INDEX);
        for (const SoundEvent& e : soundEvents)
            SoundRecord(&out, e.time, e.sound, e.range);
        for (uint32_t e = 0; e < loopSounds; ++e)
            SoundRecord(&out, 0, 0, 100.0f);
        for (const auto& entry : soundEntries)
            for (uint32_t w : entry)
                Put(&out, w);
        if (texAnims.empty()) {
            // Per track 20 bytes for a zero base, flags and the extra word, and 4 for two 16-bit
            // key counts of zero. This equals a default TexTrack, so both branches yield the same
            // layout.
            out.resize(out.size() + 20 * size_t{texTracks} + 4 * size_t{texTracks}, 0);
        } else {
            for (const TexTrack& t : texAnims) {
                for (float f : t.base)
                    Put(&out, f);
                Put(&out, t.flags);
                Put<uint32_t>(&out, 0);
            }
            for (const TexTrack& t : texAnims) {
                Put<uint16_t>(&out, uint16_t(t.tTimes.size()));
                Put<uint16_t>(&out, uint16_t(t.sTimes.size()));
                Keys(&out, t.tTimes, t.t);
                Keys(&out, t.sTimes, t.s);
            }
        }
        for (const Colour& c : colours) {
            Put<uint32_t>(&out, c.key);
            Put<uint32_t>(&out, uint32_t(c.times.size()));
            for (int32_t t : c.times)
                Put(&out, t);
            for (uint32_t v : c.bgra)
                Put(&out, v);
        }
        // The three lists share one layout of key, count, times and values. Their order here is
        // that of the count bytes 85, 86 and 87 in the header.
        for (const auto* list : {&scalars, &bytes, &vec4s})
            for (const Keyed& k : *list) {
                Put<uint32_t>(&out, k.key);
                Put<uint32_t>(&out, uint32_t(k.times.size()));
                for (int32_t t : k.times)
                    Put(&out, t);
                out.insert(out.end(), k.values.begin(), k.values.end());
            }
        // Spawn times form one array, followed by pairs of a zero word and the name, so the n-th
        // time belongs to the n-th pair.
        for (const Spawn& s : spawns)
            Put(&out, s.time);
        for (const Spawn& s : spawns) {
            Put<uint32_t>(&out, 0);
            Put(&out, s.name);
        }
        out.resize(out.size() + trailing, 0);
        return out;
    }

private:
    // Writes one track run, all times before all values, without a count; the caller has to store
    // that first. N is deduced from the value type: 3 for translation and scale, 4 for rotation.
    template <size_t N>
    static void Keys(Bytes* out, const std::vector<int32_t>& times, const std::vector<std::array<float, N>>& values) {
        for (int32_t t : times)
            Put(out, t);
        for (const auto& v : values)
            for (float f : v)
                Put(out, f);
    }
    // Appends 18 bytes: time, sound and range at four each, then three 16-bit values fixed at 1, 2
    // and 3, distinct so that swapped fields show up.
    static void SoundRecord(Bytes* out, int32_t time, uint32_t sound, float range) {
        Put<int32_t>(out, time);
        Put<uint32_t>(out, sound);
        Put<float>(out, range);
        for (int16_t v : {int16_t(1), int16_t(2), int16_t(3)})
            Put(out, v);
    }
};

// An expanded name list.
inline Bytes NameList(const std::vector<std::u16string>& names) {
    Bytes out;
    // A count, then each name with its 16-bit terminator. The names "ab" and "" give 4 + 6 + 2 =
    // 12 bytes; an empty name still keeps its index.
    Put<uint32_t>(&out, uint32_t(names.size()));
    for (const std::u16string& name : names) {
        for (char16_t ch : name)
            Put(&out, ch);
        Put<char16_t>(&out, 0);
    }
    return out;
}

// Packs the chunks, in the order given, into a container and returns it as plain bytes. Each chunk
// is unlocked before the next is locked, and the handle is closed once the output has been
// written, so nothing stays open for the caller.
inline Bytes Container(const std::vector<std::pair<uint32_t, Bytes>>& chunks, uint32_t type = MDL_RIFF_MODEL) {
    HRiff riff = RiffCreate(type);
    for (const auto& [id, bytes] : chunks) {
        TArray<uint8_t>* chunk = RiffChunkLockWrite(riff, id);
        chunk->AppendRun(bytes.data(), uint32_t(bytes.size()));
        RiffChunkUnlockWrite(riff, id);
    }
    TArray<uint8_t> out;
    RiffWrite(riff, &out);
    HandleClose(riff);
    return Bytes(out.begin(), out.end());
}

// The time the fake clock reports. It stands still until a test changes it, so timing depends only
// on the steps the test makes; SetUp gives it its start value.
inline uint32_t s_tick;
inline uint32_t FakeTick() {
    return s_tick;
}
// Counts archive opens through kCountingOps. SetUp does not reset it, so a test clears it first or
// compares two readings.
inline uint32_t s_archiveOpens;
inline HandleRec* CountingOpenArchive(uint32_t fileId, uint8_t stream, uint32_t flags) {
    // Counted before the open, so an attempt that yields no file is included.
    ++s_archiveOpens;
    return FileOpenArchiveId(nullptr, fileId, stream, flags, nullptr);
}
inline HandleRec* OpenPath(const char16_t* path, uint32_t flags) {
    return FileOpen(path, flags, nullptr);
}
inline bool Exists(uint32_t fileId, uint8_t stream) {
    return FileIdExists(nullptr, fileId, stream);
}
inline void Write(HandleRec* file, const void* data, uint32_t bytes) {
    FileWrite(file, data, bytes);
}
// The entries are matched by position to the members of MdlFileOps, so their order must follow
// that struct. Only the archive open adds behaviour; the others pass straight on to the file
// functions.
constexpr MdlFileOps kCountingOps{CountingOpenArchive, OpenPath, Exists, Write, FileIsLoaded};

// Reads held back: the expanded stream of a held file id is still "being read" until released.
inline std::set<uint32_t> s_held;
// Plain pointers that own nothing. The fixture clears neither set, so a test that holds a file
// calls ReleaseHeld before it ends, or the next one starts with leftovers.
inline std::set<HandleRec*> s_heldFiles;
// Answers from s_heldFiles alone and does not ask FileIsLoaded: a file not in the set counts as
// loaded at once, which keeps the moment of completion in the test's hands.
inline bool HeldIsLoaded(HandleRec* file) {
    return !s_heldFiles.count(file);
}
inline HandleRec* HoldingOpen(uint32_t fileId, uint8_t stream, uint32_t flags) {
    HandleRec* file = FileOpenArchiveId(nullptr, fileId, stream, flags, nullptr);
    // The open itself succeeds as usual; just the report of being loaded is held back, and only
    // for the expanded stream. Opens of the stored stream of the same id are not affected.
    if (file && stream == MDL_STREAM_EXPANDED && s_held.count(fileId))
        s_heldFiles.insert(file);
    return file;
}
// SetUp installs kCountingOps, so a test that wants held reads passes this table to
// MdlDecompSetFileOps itself. Opens made through it do not raise s_archiveOpens.
constexpr MdlFileOps kHoldingOps{HoldingOpen, OpenPath, Exists, Write, HeldIsLoaded};
// Files opened so far count as loaded from here on; later opens consult s_held again, where this
// id is now gone.
inline void ReleaseHeld(uint32_t fileId) {
    s_held.erase(fileId);
    s_heldFiles.clear();
}

// Gives each test its own archive and clock and takes both away again. Tests put streams in with
// PutStream, Expanded or Received, open them with Create, and leave the closing to TearDown, which
// then checks that no model is left over.
class ModelObjTest : public ::testing::Test {
protected:
    void SetUp() override {
        uint32_t error = 0;
        m_archive = FileArchiveOpen(m_temp.Sub(u"content.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error,
                                    nullptr);
        // A fatal assertion returns from SetUp at once, so the default archive is never set to
        // null.
        ASSERT_NE(m_archive, nullptr);
        FileSetDefaultArchive(m_archive);
        MdlDecompSetFileOps(&kCountingOps);
        // 256 ticks before 0x80000000, so a test that advances the clock further than that crosses
        // into the sign bit and covers tick comparisons there. Set before the source is installed
        // so that no earlier value is ever read.
        s_tick = 0x7FFFFF00u;
        ExeTimeSetTickSourceForTest(FakeTick);
        ModelSetKeepUnused(1);
    }
    // The order matters: models go first, then the model system, and only then the clock, file
    // operations and archive that they may still use while closing.
    void TearDown() override {
        // Closes the newest first. The test before the decrement makes the unsigned index safe to
        // count down: three models give 2, 1, 0, and an empty list runs no step.
        for (size_t i = m_models.size(); i-- > 0;)
            HandleClose(m_models[i]);
        m_models.clear();
        // Turned off before the shutdown so that no unused model is kept, which the two counts
        // below then confirm.
        ModelSetKeepUnused(0);
        ModelShutdown();
        EXPECT_EQ(ModelGetCount(), 0u);
        EXPECT_EQ(ModelGetUnusedCount(), 0u);
        ExeTimeSetTickSourceForTest(nullptr);
        MdlDecompSetFileOps(nullptr);
        HandleClose(m_archive);
        // Waits for the file system to come to rest while m_temp still exists; the folder goes
        // only when the fixture is destroyed, after TearDown.
        EXPECT_TRUE(WaitFilesIdle());
    }

    // Returns void because ASSERT_NE needs it. A failure leaves only this helper: the test is
    // marked as failed, but the caller carries on.
    void PutStream(uint32_t fileId, uint8_t stream, const Bytes& data) {
        HFile file = FileOpenArchiveId(m_archive, fileId, stream, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(file, nullptr);
        FileWrite(file, data.data(), uint32_t(data.size()));
        HandleClose(file);
    }
    // An expanded model straight into stream 2.
    std::u16string Expanded(uint32_t fileId, const Bytes& geometry, const Bytes& skeleton,
                            std::vector<std::pair<uint32_t, Bytes>> more = {}) {
        // The extra chunks come ahead of geometry and skeleton in the container. The list is taken
        // by value, so the caller's copy stays as it was.
        more.emplace_back(MDL_CHUNK_X_GEOMETRY, geometry);
        more.emplace_back(MDL_CHUNK_X_SKELETON, skeleton);
        PutStream(fileId, MDL_STREAM_EXPANDED, Container(more));
        return Coded(fileId);
    }
    // A stored writer-made model, received as the download receives it.
    std::u16string Received(uint32_t fileId, const Bytes& stored) {
        PutStream(fileId, MDL_STREAM_STORED, stored);
        // Writing the stored stream is not enough; this call does the receiving step and must
        // report 1. It is an EXPECT because a function that returns a value cannot use ASSERT.
        EXPECT_EQ(ModelBloatFile(fileId, uint32_t(stored.size()), stored.data(), nullptr), 1u);
        return Coded(fileId);
    }
    // Hands the model over to the fixture, which closes it in TearDown. A test must not close a
    // kept handle directly, or it would be closed twice; Drop is the way to do it early.
    HModel Keep(HModel model) {
        m_models.push_back(model);
        return model;
    }
    void Drop(HModel model) {
        // Taken off the list before closing, so TearDown does not close the same handle again.
        std::erase(m_models, model);
        HandleClose(model);
    }
    HModel Create(const std::u16string& name, uint32_t flags = 0, const HGrTexture* blit = nullptr) {
        return Keep(ModelCreateFromFile(name.c_str(), {0.0f, 0.0f, 0.0f}, flags, blit));
    }
    static CModel* Obj(HModel model) { return ModelFromHandle(model); }
    static const CGrModel* Gr(HModel model) { return IGrModelFromHandle(Obj(model)->m_grModel); }

    // Declared first and therefore destroyed last, after the log capture and the fake back end.
    CTempFolder m_temp;
    HArchive m_archive = nullptr;
    CFakeGrBackEnd m_fake;
    CLogCapture m_log;
    std::vector<HModel> m_models;
};


}  // namespace ModelTest
