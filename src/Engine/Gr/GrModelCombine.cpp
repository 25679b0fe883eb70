// The combiner: one combined transform per vertex group (the equal-weight blend of its one
// to four world transforms), compiled into an instruction list whenever the geometry
// changes, and the groups' and submodels' bounds in world space.
#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrModelInt.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

// Turns a model's world transforms into one matrix per vertex group and derives world-space
// spheres from those matrices. GrCombinerBuild lays out m_combinedTransform so that a world
// transform shares a group's slot where it can, and writes the list that computes the other
// groups. Poses are then stored through m_worldToCombined, and GrCombinerCombine runs the list
// when dirty and refreshes the bounds. A rebuild zeroes the matrices, so keeping a pose takes
// GrCombinerSave, GrCombinerBuild and GrCombinerRestore in that order. The saved pose sits in one
// static buffer, so such sequences for two models must not interleave.
constexpr uint32_t END = 0xFFFFFFFF;
// Distance between transform counts in the placement keys: the count decides first as long as a
// model has fewer than 16777216 groups, and four units still fit in 32 bits.
constexpr uint32_t KEY_UNIT = 16777216;
constexpr uint32_t BAD_TRANSFORM_LOGS = 8;

// Shared by all models and never reset, so only the first eight bad transforms are logged.
uint32_t s_badTransforms;

struct Scratch {
    std::vector<uint32_t> keys;
    std::vector<GrMatrix> saved;
};
// Allocated once and kept, so the vectors reuse their capacity. GrCombinerBuild touches only keys,
// which leaves a saved pose intact across it.
Scratch& State() {
    static auto* s_scratch = new Scratch;
    return *s_scratch;
}

// The per-group transform counts and indices of a submodel's geoset (indices follow one
// another group by group).
struct GroupView {
    uint32_t groups;
    const uint32_t* counts;
    const uint32_t* indices;
};
GroupView Groups(const GrSubmodel& submodel) {
    GroupView view{};
    if (submodel.dynaset) {
        view.groups = submodel.dynaset->m_groupCount;
        GrDynObjectGetGroupTransforms(submodel.dynaset, &view.counts, &view.indices);
    } else {
        view.groups = IGrGeosetGetGroupCount(submodel.geoset);
        IGrGeosetGetTransforms(submodel.geoset, &view.counts, &view.indices);
    }
    return view;
}

uint32_t TransformCount(const GrSubmodel& submodel) {
    return submodel.dynaset ? submodel.dynaset->m_transformCount : IGrGeosetGetTransformCount(submodel.geoset);
}

void LogInvalid(const CGrModel* model, uint32_t at) {
    const std::vector<uint32_t>& list = model->m_combiner.m_instruction;
    auto count = static_cast<uint32_t>(list.size());
    LogMsgAnsi(LOG_TYPE_ERROR, "GrCombiner: Invalid combine instruction at %u of %u for model 0x%x", at, count,
               model->m_ownerTag);
    // A list of up to seven words is printed whole, a longer one from the bad instruction on, at
    // most eight words: 20 words with the fault at 15 print words 15 to 19.
    uint32_t first = count > 7 ? at : 0;
    uint32_t last = count > 7 ? std::min(count, at + 8) : count;
    std::string text = count > 7 ? "GrCombiner: Instructions: " : "GrCombiner: All instructions: ";
    for (uint32_t i = first; i < last; ++i) {
        char word[16];
        StrPrintfAnsi(word, sizeof(word), "%08x ", list[i]);
        text += word;
    }
    LogMsgAnsi(LOG_TYPE_ERROR, "%s", text.c_str());
}

}  // namespace

// First gives every world transform a home slot, then emits an instruction for each group whose
// matrix is not simply its world transform. For the groups {0, 1} and {0}, world 0 lives in slot 1
// and world 1 in slot 0, and the list is END, END, 0, 1, 0, END, END.
void GrCombinerBuild(CGrModel* model) {
    GrCombiner& c = model->m_combiner;
    std::vector<GrSubmodel>& submodels = model->m_submodel;
    uint32_t w = 0;
    // Submodels share one world index space, so the widest geometry sets its size.
    for (const GrSubmodel& submodel : submodels)
        w = std::max(w, TransformCount(submodel));
    c.m_groupRange.assign(submodels.size() + 1, 0);
    // Running offsets: submodels of 3 and 2 groups give 0, 3, 5, and the last entry is the total.
    for (size_t s = 0; s < submodels.size(); ++s)
        c.m_groupRange[s + 1] = c.m_groupRange[s] + Groups(submodels[s]).groups;
    uint32_t combinedTransformRange = c.m_groupRange.back();
    ASSERT(combinedTransformRange);
    std::vector<uint32_t>& keys = State().keys;
    keys.assign(w, 0xFFFFFFFF);
    c.m_worldToCombined.assign(w, 0xFFFFFFFF);
    uint32_t totalTransformCount = 0;
    for (size_t s = 0; s < submodels.size(); ++s) {
        GroupView view = Groups(submodels[s]);
        const uint32_t* index = view.indices;
        for (uint32_t j = 0; j < view.groups; ++j) {
            uint32_t g = c.m_groupRange[s] + j;
            uint32_t n = view.counts[j];
            totalTransformCount += n;
            // The smallest key wins: fewest transforms, then the highest group number. The list
            // runs from four transforms down to one and through rising groups, so the winner is
            // the last group to read that world transform and may overwrite its slot.
            uint32_t key = n * KEY_UNIT - g;
            for (uint32_t k = 0; k < n; ++k, ++index) {
                if (key < keys[*index]) {
                    keys[*index] = key;
                    c.m_worldToCombined[*index] = g;
                }
            }
        }
    }
    // Slots from here on belong to no group and hold world transforms only.
    uint32_t next = combinedTransformRange;
    uint32_t directPlacements = 0;
    for (uint32_t wi = w; wi-- > 0;) {
        uint32_t& slot = c.m_worldToCombined[wi];
        // Only a one-transform group yields a key this small (group 0 yields exactly KEY_UNIT).
        // Its matrix is the world transform itself, so storing the pose already fills it.
        if (keys[wi] <= KEY_UNIT) {
            ++directPlacements;
        } else if (slot == 0xFFFFFFFF) {
            // No group uses this transform, but GrCombinerSetWorld writes through the map for any
            // index in range, so it still needs a slot.
            slot = next++;
        } else {
            // Several transforms of one blended group may have picked its slot. If only group {1,
            // 2} uses them, world 2 moves to an extra slot and world 1 stays.
            for (uint32_t lower = 0; lower < wi; ++lower) {
                if (c.m_worldToCombined[lower] == slot) {
                    slot = next++;
                    break;
                }
            }
        }
    }
    const GrMatrix zero{{}, 0};
    c.m_combinedTransform.assign(next, zero);
    ASSERT(combinedTransformRange >= directPlacements);
    ASSERT(totalTransformCount >= combinedTransformRange);
    // A group takes one target word plus its sources, a direct placement saves one of each, and
    // each of the four passes ends with END. The two groups in the example above give 2 + 3 - 2 +
    // 4 = 7.
    uint32_t instructionCount = combinedTransformRange + totalTransformCount - 2 * directPlacements + 4;
    c.m_instruction.clear();
    c.m_instruction.reserve(instructionCount);
    for (uint32_t n = 4; n >= 1; --n) {
        for (size_t s = 0; s < submodels.size(); ++s) {
            GroupView view = Groups(submodels[s]);
            const uint32_t* index = view.indices;
            for (uint32_t j = 0; j < view.groups; ++j) {
                uint32_t transformCount = view.counts[j];
                ASSERT(transformCount);
                ASSERT(transformCount <= 4);
                uint32_t g = c.m_groupRange[s] + j;
                // A one-transform group that is not the home of its world transform still needs a
                // copy instruction.
                if (transformCount == n && !(n == 1 && c.m_worldToCombined[index[0]] == g)) {
                    c.m_instruction.push_back(g);
                    for (uint32_t k = 0; k < n; ++k)
                        c.m_instruction.push_back(c.m_worldToCombined[index[k]]);
                }
                index += transformCount;
            }
        }
        // Written even for an empty pass, because GrCombinerCombine tells the passes apart by
        // these marks alone.
        c.m_instruction.push_back(END);
    }
    ASSERTMSG(c.m_instruction.size() == instructionCount, "instruction == instructionCount");
    c.m_combinedBound.assign(combinedTransformRange, GrBound{});
    c.m_combinedTransformedBound.assign(combinedTransformRange, GrSphere{});
    c.m_dynasetToBound.clear();
    for (size_t s = 0; s < submodels.size(); ++s) {
        uint32_t first = c.m_groupRange[s];
        if (submodels[s].dynaset) {
            GrDynObjectGetGroupBounds(submodels[s].dynaset, &c.m_combinedBound[first]);
            c.m_dynasetToBound.push_back({submodels[s].dynaset, first});
        } else {
            IGrGeosetGetGroupBounds(submodels[s].geoset, &c.m_combinedBound[first]);
        }
    }
    c.m_combinedDirty = true;
}

// Stays true for a model with a dynaset even right after a combine, so its bounds are refreshed at
// every use.
bool GrCombinerNeedsCombine(const CGrModel* model) {
    return model->m_combiner.m_combinedDirty || !model->m_combiner.m_dynasetToBound.empty();
}

// A blended group overwrites any world transform housed in its slot, so that slot holds the pose
// only until the list has run.
void GrCombinerCombine(CGrModel* model) {
    GrCombiner& c = model->m_combiner;
    ASSERTMSG(c.m_combinedDirty || c.m_dynasetToBound.size(), "m_combinedDirty || m_dynasetToBound.Count()");
    bool run = c.m_combinedDirty;
    c.m_combinedDirty = false;
    auto slots = static_cast<uint32_t>(c.m_combinedTransform.size());
    const std::vector<uint32_t>& list = c.m_instruction;
    size_t pos = 0;
    for (uint32_t n = 4; run && n >= 1; --n) {
        while (pos < list.size() && list[pos] != END) {
            auto at = static_cast<uint32_t>(pos);
            // The strict comparison leaves room for the closing END. END is also never below the
            // slot count, so an instruction cut short by one fails the next check.
            bool valid = pos + n < list.size();
            for (uint32_t k = 0; valid && k <= n; ++k)
                valid = list[pos + k] < slots;
            if (!valid) {
                LogInvalid(model, at);
                // The rebuild zeroes the matrices and leaves the model dirty; this call returns
                // without refreshing any bounds.
                GrCombinerBuild(model);
                return;
            }
            // Summed in a local because the target slot may also be one of the sources.
            GrMatrix sum{{}, 0};
            for (uint32_t k = 1; k <= n; ++k) {
                const GrMatrix& source = c.m_combinedTransform[list[pos + k]];
                for (int r = 0; r < 3; ++r)
                    for (int e = 0; e < 4; ++e)
                        sum.m[r][e] += source.m[r][e];
                // A flag on any source survives, so the bounds code below takes its translation
                // shortcut only when no source rotates or scales.
                sum.flags |= source.flags;
            }
            if (n > 1) {
                static constexpr float kWeight[5] = {0, 1, 0.5f, 0.33333334f, 0.25f};
                for (int r = 0; r < 3; ++r)
                    for (int e = 0; e < 4; ++e)
                        sum.m[r][e] *= kWeight[n];
            }
            c.m_combinedTransform[list[pos]] = sum;
            pos += n + 1;
        }
        ++pos;
    }
    // Done even when the list did not run, since a dynaset's bound can change without a new pose.
    for (const GrDynasetLink& link : c.m_dynasetToBound)
        c.m_combinedBound[link.group] = link.dynaset->m_bound;
    ASSERTMSG(c.m_combinedTransformedBound.size(), "m_combinedTransformedBound.Count()");
    ASSERTMSG(c.m_combinedTransformedBound.size() == c.m_combinedBound.size(),
              "m_combinedTransformedBound.Count() == m_combinedBound.Count()");
    for (size_t g = c.m_combinedBound.size(); g-- > 0;) {
        const GrBound& bound = c.m_combinedBound[g];
        const GrMatrix& m = c.m_combinedTransform[g];
        GrSphere& out = c.m_combinedTransformedBound[g];
        // A pure translation keeps the radius; otherwise it grows by the largest scale, so radius
        // 2 under scale 3 becomes 6.
        if (!(m.flags & (GR_MATRIX_ROTATION | GR_MATRIX_SCALE))) {
            out = {bound.m_center.x + m.m[0][3], bound.m_center.y + m.m[1][3], bound.m_center.z + m.m[2][3],
                   bound.m_sphereRadius};
        } else {
            const float centre[3] = {bound.m_center.x, bound.m_center.y, bound.m_center.z};
            float moved[3];
            GrMatrixTransformPoint(moved, m, centre);
            out = {moved[0], moved[1], moved[2], bound.m_sphereRadius * GrMatrixGetMaxScale(m)};
        }
    }
    for (size_t s = 0; s < model->m_submodel.size(); ++s) {
        uint32_t first = c.m_groupRange[s];
        uint32_t count = c.m_groupRange[s + 1] - first;
        GrBound& bound = model->m_submodel[s].bound;
        const GrMatrix& m = c.m_combinedTransform[first];
        // One translated group can pass on its whole bound with the centre moved; several groups,
        // or a rotated or scaled one, are enclosed from their spheres.
        if (count == 1 && !(m.flags & (GR_MATRIX_ROTATION | GR_MATRIX_SCALE))) {
            bound = c.m_combinedBound[first];
            bound.m_center.x += m.m[0][3];
            bound.m_center.y += m.m[1][3];
            bound.m_center.z += m.m[2][3];
        } else {
            GrBoundFromSpheres(&bound, count, &c.m_combinedTransformedBound[first]);
        }
    }
}

void IGrCombinerSetBadWorld(CGrModel* model, uint32_t index, const GrMatrix& matrix) {
    GrCombiner& c = model->m_combiner;
    if (s_badTransforms < BAD_TRANSFORM_LOGS) {
        ++s_badTransforms;
        // These are squared row lengths, the same quantity GrCombinerSetWorld tests.
        float lengths[3];
        for (int r = 0; r < 3; ++r)
            lengths[r] = matrix.m[r][0] * matrix.m[r][0] + matrix.m[r][1] * matrix.m[r][1] + matrix.m[r][2] * matrix.m[r][2];
        LogMsgAnsi(LOG_TYPE_ERROR, "Bad transform (index %d) set on model 0x%x. (%f, %f, %f)",
                   static_cast<int32_t>(index), model->m_ownerTag, static_cast<double>(std::fabs(lengths[0])),
                   static_cast<double>(std::fabs(lengths[1])), static_cast<double>(std::fabs(lengths[2])));
        for (int r = 0; r < 3; ++r)
            LogMsgAnsi(LOG_TYPE_ERROR, "(%f, %f, %f, %f)", static_cast<double>(matrix.m[r][0]),
                       static_cast<double>(matrix.m[r][1]), static_cast<double>(matrix.m[r][2]),
                       static_cast<double>(matrix.m[r][3]));
    }
    GrMatrix identity;
    GrMatrixIdentity(&identity);
    c.m_combinedTransform[c.m_worldToCombined[index]] = identity;
    c.m_combinedDirty = true;
}

// Stores by world index rather than by slot, because a rebuild may assign different slots.
void GrCombinerSave(CGrModel* model) {
    GrCombiner& c = model->m_combiner;
    std::vector<GrMatrix>& saved = State().saved;
    saved.resize(c.m_worldToCombined.size());
    for (size_t w = c.m_worldToCombined.size(); w-- > 0;)
        saved[w] = c.m_combinedTransform[c.m_worldToCombined[w]];
}

void GrCombinerRestore(CGrModel* model) {
    GrCombiner& c = model->m_combiner;
    const std::vector<GrMatrix>& saved = State().saved;
    // The new geometry may use fewer or more world transforms; those beyond the saved count keep
    // the zero matrix from the rebuild.
    size_t count = std::min(saved.size(), c.m_worldToCombined.size());
    for (size_t w = 0; w < count; ++w)
        c.m_combinedTransform[c.m_worldToCombined[w]] = saved[w];
    c.m_combinedDirty = true;
}
