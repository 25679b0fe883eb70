// Combining part geometries: material sets, vertex groups and seams, skeleton pruning and
// the tables of the combined geometry.
#include "Engine/Model/MdlCombine.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Base/Os/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/ModelCloth.h"
#include "Engine/Model/ModelFvf.h"
#include "Engine/Model/ModelObj.h"

namespace {

// Stands for "none" wherever a number is kept: no group index, no seam, no texture file, no
// matrix, no new node index.
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kMaxGroups = 256;
constexpr uint32_t kMaxActionPoints = 30;  // the node flag word keeps five bits
constexpr uint32_t kMaxShaders = 15;
constexpr uint32_t kNoTextureName = 0x200000;  // converted texture flag: the layer names no file
// A combined texture number lives in the low seven bits of a path word (bit 7 marks a cube).
constexpr uint32_t kMaxTextureNames = 128;
// Prune sets this on a node that is kept for its children or attachment points but gets no matrix.
constexpr uint32_t kNodeNoSlot = 0x10000000;
// With these three the vertex starts with position at byte 0, the group word at 12 and the normal
// at 16, so texture coordinates begin at 28.
constexpr uint32_t kBaseFvf = GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_NORMAL;

uint32_t U32(const uint8_t* p, uint32_t offset) {
    return MdlLoad32(p + offset);
}
// Rotating between steps makes a hash depend on the order of its words. For example 0x20000001
// becomes 9: the 1 moves up to 8 and the top bits come round as 1.
uint32_t Rotl3(uint32_t h) {
    return (h << 3) | (h >> 29);
}

// ---- Records of one combination ----

struct Group {
    uint32_t flags = 0;  // 0x1 vertices are copied through it, 0x2 a cloth uses it
    // Place in the set's written group table, given by NumberGroups; a group with no flags keeps
    // kNone and is not written.
    uint32_t index = kNone;
    uint32_t count = 0;
    // Skeleton transform numbers in ascending order, as GetGroup sorts them. They turn into matrix
    // numbers only when BuildGeometry writes the table.
    uint32_t transforms[MDL_COMBINE_MAX_TRANSFORMS] = {};
    // Numbers into Combiner::copies. CopyVertices writes them in this order, so the vertices of
    // one group end up next to each other.
    std::vector<uint32_t> copies;
};
// A run of neighbouring source vertices that share one local group and are copied in one go. A
// seam vertex is a run of its own with a count of 1.
struct CopyVertex {
    uint32_t vertexCount;
    uint32_t first;   // the source vertex's number in its geoset
    uint32_t geoset;  // within the set
    // Set only on the copy that is written out for a seam. A vertex welded onto another copy keeps
    // kNone and is never written itself.
    uint32_t seam = kNone;
};
// A point where parts meet, found by its two keys across all parts and sets. The first vertex met
// there supplies the position and normal for the written copies.
struct SeamVertex {
    uint32_t keys[2];
    float position[3], normal[3];
    // Numbers into Combiner::cmds and Combiner::groups. Each vertex met on the seam adds its group
    // here, welded or not, so the list can hold duplicates.
    std::vector<uint32_t> cmds, groups;
};
// One written seam vertex of one set: copy is the vertex that goes out, verts are the ones whose
// indices are redirected to it. SeamGroupStep may move it to another group and updates group to
// match.
struct SeamCopyCmd {
    uint32_t copy;
    std::vector<uint32_t> verts;
    uint32_t group;
    uint32_t set;
};

// Everything that shares one material and one vis track. The combiner holds sets through
// unique_ptr, so a Set pointer stays valid while more sets are added.
struct Set {
    uint32_t mtlType = 0;  // 0 layered, 1 binary
    // The vis track's number plus 1, with 0 for geometry on no track.
    uint32_t track = 0;
    // Only narrows the search in FindSet; EqualSets decides. Anything mixed into it must also be
    // compared there, or equal sets would stop finding each other.
    uint32_t hash = 0;
    MdlShaderMaterial mtl{};
    std::vector<MdlLayer> layers;
    MdlBinaryMaterial bmtl{};
    std::vector<MdlBinaryTexture> texs;
    std::vector<MdlConstant> consts;
    std::vector<MdlParam> params;
    std::vector<uint32_t> texNumbers;  // per layer or texture reference (kNone: no file)
    uint32_t mtlPath = 0;
    // Given by BuildMaterials, layered sets first; geosets, clouds and cloths are written with
    // this number afterwards.
    uint32_t mtlIndex = kNone;
    // The format comes from the first geoset that joins. vertexCount is the sum of the source
    // vertices until CopyVertices replaces it with the number written, which is smaller when seams
    // were welded.
    uint32_t grFvf = 0, fvfWord = 0, vertexSize = 0, pairs = 0, vertexCount = 0;
    uint32_t indexCounts[3] = {};
    // These point into the parts, which must stay unchanged until the combination is finished.
    std::vector<const MdlGeoset*> geosets;
    std::vector<MdlCloth> cloths;
    std::vector<uint8_t> clouds, emitters;  // records
    std::vector<uint32_t> emitterCloud;     // per emitter, the cloud's number in the set
    std::vector<uint8_t> obstacles;         // obstacle records (plane and drag)
    std::vector<uint32_t> obstacleTypes;    // one per record
    // Vertex groups (table order) and the local group maps.
    std::vector<uint32_t> groups;
    // From the hash of a sorted transform list to the group's number. It is a multimap because
    // different lists may share a hash.
    std::unordered_multimap<uint32_t, uint32_t> groupHash;
    // Per geoset, its local group number to the number in Combiner::groups.
    std::vector<std::vector<uint32_t>> geosetGroups;
    std::vector<uint8_t> verts;
    // Per geoset, source vertex to output vertex. Sixteen bits are enough because Gather stops a
    // set at 65536 vertices.
    std::vector<std::vector<uint16_t>> maps;
    std::vector<uint16_t> tris[3];
};

// One per transform of the skeleton, in its order. flags starts as the node's word with the
// parent's number plus 1 in the low byte; Prune replaces it with the new word, whose low byte is a
// pop count.
struct Remap {
    float pivot[3];
    uint32_t flags;
    uint32_t bone;  // 0 not needed, 1 skins vertices, 2 kept without a matrix
    // Place among the kept transforms, or kNone when the transform is dropped.
    uint32_t newIndex;
    // Place among the transforms that skin vertices; kNone for a dropped one and for one kept
    // without a matrix, so it can differ from newIndex.
    uint32_t matrix;
    uint32_t actionPts;
};

// File names merged without duplicates, ignoring case, in creation order.
class CNameTable {
public:
    // Gives back the number of the name, new or old. Adding "Skin.tga" and then "skin.TGA" gives 0
    // both times, and the table keeps the first spelling.
    uint32_t Add(const std::u16string& name) {
        std::u16string key = name;
        StrLower(key.data(), uint32_t(key.size() + 1));
        // The number offered is the table's size before the push below, so a new name's number is
        // its place in m_names.
        auto [it, added] = m_index.try_emplace(key, uint32_t(m_names.size()));
        if (added)
            m_names.push_back(name);
        return it->second;
    }
    bool Has(const std::u16string& name) const {
        std::u16string key = name;
        StrLower(key.data(), uint32_t(key.size() + 1));
        return m_index.count(key) != 0;
    }
    std::vector<std::u16string> m_names;

private:
    std::unordered_map<std::u16string, uint32_t> m_index;
};

// Grows one block of bytes; offsets stay valid, pointers are made at the end.
class CBlock {
public:
    // Starts each piece on a multiple of 4, so that the words in it can be read in place: with 5
    // bytes in the block the next piece lands at 8. An empty piece still gets a valid offset.
    size_t Add(const void* data, size_t bytes) {
        const size_t at = (m_bytes.size() + 3) & ~size_t{3};
        m_bytes.resize(at + bytes);
        if (bytes)
            std::memcpy(m_bytes.data() + at, data, bytes);
        return at;
    }
    std::vector<uint8_t> m_bytes;
};

// State of a single combination. Groups, copies, seams and commands refer to each other by number,
// since their vectors grow while the steps run and pointers into them would go stale.
struct Combiner {
    CMdlGeometry* dst;
    CMdlSkeleton* skel;
    const HGrTexture* blit;
    std::vector<std::unique_ptr<Set>> sets;
    CNameTable textures, materials;
    // Per slot below 6, the texture number first resolved for it. Later layers with that slot take
    // the same number, whatever file they name and whichever part they come from.
    uint32_t blitCache[6] = {kNone, kNone, kNone, kNone, kNone, kNone};
    bool blitUsed[6] = {};
    uint32_t blitUsedCount = 0;
    std::vector<Group> groups;
    std::vector<CopyVertex> copies;
    std::vector<SeamVertex> seams;
    std::vector<SeamCopyCmd> cmds;
    // Keyed by the sum of the two seam keys, so the pairs (1, 4) and (2, 3) share an entry and the
    // keys themselves still have to be compared.
    std::unordered_multimap<uint64_t, uint32_t> seamIndex;
    std::vector<Remap> remap;
    // From an emitter's number, counted through the sets in order, to its place in the merged
    // attachment list.
    std::vector<uint32_t> emitterActPtMap;
    std::vector<uint32_t> attachMerged;  // per skeleton attachment point, its place after the merge
    std::vector<uint32_t> attachCounts;  // per transform, attachment points so far
    // How many transforms got a matrix, set by Prune.
    uint32_t matrixCount = 0;
    bool tooManyGroupsLogged = false;
};

// The text is read out of *display, so the caller's variable has to live until the message is
// logged.
const char16_t* DisplayName(const std::u16string& name, FileDisplayName* display) {
    FileDisplayNameInit(display, name.c_str());
    return display->text;
}

// ---- Checks of a part (its data comes from the archive) ----

uint32_t ShapesOffset(const ModelClothHeader& h) {
    // The shapes follow all the variable-length tables of the record. With all groups flagged each
    // vertex has a group index, otherwise only the locked ones. As an example, 10 vertices with
    // one coordinate set and 12 indices take 10 * 20 + 24 = 224 bytes on top of the word tables.
    const uint32_t groupIndices = (h.flags & MODEL_CLOTH_ALL_GROUPS) ? h.vertexCount : h.lockCount;
    return MODEL_CLOTH_EXPANDED_HEADER_BYTES + 4 * h.groupCount + 4 * h.transCount + 4 * groupIndices +
           h.vertexCount * (12 + 8 * h.texCoordSets) + 2 * h.indexCount;
}

// Copied out rather than cast, because the record is plain bytes with no promise of alignment.
ModelClothHeader ClothHeader(const MdlCloth& c) {
    ModelClothHeader h;
    std::memcpy(&h, c.record, sizeof(h));
    return h;
}

// The folder that relative names of a part are taken from (none inside the archive).
std::u16string PartDirectory(const CMdlGeometry* p) {
    if (ExtractArchiveFileId(p->m_name.c_str(), nullptr))
        return {};
    char16_t folder[260];
    PathGetDirectory(folder, p->m_name.c_str(), 260);
    return folder;
}

// Relative names are joined to the part's folder before names are merged, so that the same
// relative name in two folders stays two files. An empty folder leaves the name as it is.
std::u16string ResolvedName(const std::u16string& dir, std::u16string name) {
    if (!dir.empty() && PathIsRelative(name.c_str())) {
        char16_t combined[260];
        PathCombine(combined, dir.c_str(), name.c_str(), 260);
        name = combined;
    }
    return name;
}

// How many texture names the part would add to the combination (its names already checked
// to be in range).
uint32_t NewTextureNames(const Combiner& c, const CMdlGeometry* p) {
    // A dry run of ResolveTexture over the part's layers and texture references. It works on a
    // copy of the slot cache and a table of its own, so a part that is refused leaves no names
    // behind.
    const std::u16string dir = PartDirectory(p);
    bool blitCached[6];
    for (uint32_t i = 0; i < 6; ++i)
        blitCached[i] = c.blitCache[i] != kNone;
    CNameTable added;
    // Follows the same rules as ResolveTexture: a layer without a file adds nothing, and neither
    // does a slot below 6 that already has its texture. A change in one must be made in the other.
    auto count = [&](uint32_t texFlags, uint32_t path, uint32_t slot) {
        if (texFlags & kNoTextureName)
            return;
        slot &= 0x1F;
        if (slot < 6 && blitCached[slot])
            return;
        const std::u16string name = ResolvedName(dir, p->m_textureNames[path & 0x7F]);
        if (slot < 6)
            blitCached[slot] = true;
        // Names the combination already holds cost nothing; those counted here are merged among
        // themselves as well.
        if (!c.textures.Has(name))
            added.Add(name);
    };
    for (const MdlLayer& l : p->m_layers)
        count(l.texFlags, l.path, l.slot);
    for (const MdlBinaryTexture& t : p->m_binaryTexs)
        count(t.texFlags, t.path, t.slot);
    return uint32_t(added.m_names.size());
}

// Why the part cannot be combined, or null.
const char16_t* PartRefusal(const Combiner& c, const CMdlGeometry* p, std::vector<uint32_t>* attachCounts) {
    // The later steps use the part's numbers as indices and fill fixed arrays without testing
    // again, so the limits they rely on are checked here, before Gather changes anything.
    const uint32_t nodes = uint32_t(c.skel->m_nodes.size());
    if (p->m_lightCount)
        return u"lights";
    if (p->m_lightningCount || p->m_streakCount)
        return u"lightning or streaks";
    if (p->m_section100.size() > 255)
        return u"too many vis tracks";
    for (const uint8_t* r : p->m_section100)
        for (uint32_t i = 0, k = U32(r, 0); i < k; ++i) {
            // A vis record is a count followed by pairs of kind and index, so pair i sits at bytes
            // 4 + 8 * i and 8 + 8 * i.
            const uint32_t kind = U32(r, 4 + 8 * i), index = U32(r, 8 + 8 * i);
            if (kind == 1)
                return u"unsupported visobject";
            if (kind > 4)
                return u"unknown visobject";
            // Kinds 0, 2 and 4 count geosets, clouds and cloths of the part. Kind 3 has no table
            // to check against here; Gather passes over it, and BuildGeometry makes those entries
            // anew from the merged attachment points.
            const uint32_t limit = kind == 0 ? uint32_t(p->m_geosets.size())
                                   : kind == 2 ? p->m_cloudCount
                                   : kind == 4 ? uint32_t(p->m_cloths.size())
                                               : kNone;
            if (index >= limit)
                return u"vis index out of range";
        }
    for (const MdlShaderMaterial& m : p->m_shaderMtls)
        if (m.layerCount > kMaxShaders)
            return u"too many shaders";
    for (const MdlBinaryMaterial& m : p->m_binaryMtls)
        if (m.texCount > kMaxShaders + 1)
            return u"too many textures";
    // The low seven bits of the path word are the name's number. A layer that names no file is let
    // through, since nothing looks its number up.
    for (const MdlLayer& l : p->m_layers)
        if (!(l.texFlags & kNoTextureName) && (l.path & 0x7F) >= p->m_textureNames.size())
            return u"texture out of range";
    for (const MdlBinaryTexture& t : p->m_binaryTexs)
        if (!(t.texFlags & kNoTextureName) && (t.path & 0x7F) >= p->m_textureNames.size())
            return u"texture out of range";
    for (const MdlGeoset& g : p->m_geosets) {
        // The steps read the group word at byte 12 and the normal at 16, so other layouts are
        // refused. Two coordinate pairs must give exactly 28 + 16 = 44 bytes.
        const uint32_t pairs = GR_FVF_TEXCOORD_COUNT(g.grFvf);
        if ((g.grFvf & kBaseFvf) != kBaseFvf || (g.grFvf & GR_FVF_DIFFUSE) ||
            GrFvfGetVertexSize(g.grFvf) != 28 + 8 * pairs)
            return u"vertex format";
        // Group lists are copied into arrays of this fixed size in GroupsStep and GetGroup.
        for (uint32_t e = 0; e < g.groupCount; ++e)
            if (MdlLoad32(g.groupTransforms + e) > MDL_COMBINE_MAX_TRANSFORMS)
                return u"too many transforms in a group";
        for (uint32_t t = 0; t < g.transformCount; ++t)
            if (MdlLoad32(g.transforms + t) >= nodes)
                return u"transform out of range";
        // Seam vertices must rise strictly. SeamsStep walks the vertices with one cursor into this
        // list, and a repeated or backward entry would never be met, which would hold up the seams
        // behind it.
        for (uint32_t s = 0, last = 0; s < g.seamCount; ++s) {
            const uint32_t v = U32(g.seams, 12 * s);
            if (v >= g.vertexCount || (s && v <= last))
                return u"seam out of order";
            last = v;
        }
    }
    // Counted on a copy that replaces the caller's totals only at the end, so a refused part does
    // not use up attachment points.
    std::vector<uint32_t> counts = *attachCounts;
    for (uint32_t e = 0; e < p->m_emitterCount; ++e) {
        const uint32_t t = U32(p->m_emitters + MDL_EMITTER_BYTES * e, 0);
        if (t >= nodes)
            return u"emitter transform out of range";
        // The total runs over the skeleton and the parts accepted so far: a transform holding 30
        // points refuses the next one.
        if (++counts[t] > kMaxActionPoints)
            return u"too many attachment points";
    }
    for (uint32_t k = 0; k < p->m_cloudCount; ++k) {
        const uint32_t node = U32(p->m_clouds + MDL_CLOUD_BYTES * k, 4);
        // kNone is allowed and means that the cloud hangs on no transform.
        if (node != kNone && node >= nodes)
            return u"cloud transform out of range";
    }
    for (const MdlCloth& cloth : p->m_cloths) {
        const ModelClothHeader h = ClothHeader(cloth);
        // A 64-bit sum cannot wrap round to a matching value. It must equal transCount because the
        // groups' lists lie end to end and are read by adding up the counts.
        uint64_t sum = 0;
        for (uint32_t g = 0; g < h.groupCount; ++g) {
            const uint32_t n = U32(cloth.record, MODEL_CLOTH_EXPANDED_HEADER_BYTES + 4 * g);
            if (!n || n > MDL_COMBINE_MAX_TRANSFORMS)
                return u"cloth group";
            sum += n;
        }
        if (sum != h.transCount)
            return u"cloth transforms";
        for (uint32_t t = 0; t < h.transCount; ++t)
            if (U32(cloth.record, MODEL_CLOTH_EXPANDED_HEADER_BYTES + 4 * h.groupCount + 4 * t) >= nodes)
                return u"cloth transforms";
        for (uint32_t s = 0; s < h.shapeCount; ++s)
            if (U32(cloth.record, ShapesOffset(h) + MODEL_CLOTH_SHAPE_BYTES * s) >= nodes)
                return u"cloth transforms";
    }
    // Comes last because counting looks names up by the numbers checked above. With 125 names
    // merged, a part may bring three new ones; a fourth refuses it.
    if (NewTextureNames(c, p) > kMaxTextureNames - c.textures.m_names.size())
        return u"too many texture names";
    *attachCounts = std::move(counts);
    return nullptr;
}

// Why the skeleton cannot be pruned, or null: every transform's parent must be on the
// matrix stack when the transform is walked (parents first, each subtree in one run), the
// lineage must animate the same transforms and the attachment points must hang on them.
const char16_t* SkeletonRefusal(const CMdlSkeleton* s, const std::vector<uint32_t>& attachCounts) {
    const uint32_t n = uint32_t(s->m_nodes.size());
    if (s->m_nodeTracks.size() != n)
        return u"node tracks";
    // Prune walks the whole lineage with one remap table, so each entry needs the same number of
    // nodes and tracks as the skeleton.
    for (const CMdlSkeleton* k : s->m_lineage)
        if (!k || k->m_nodes.size() != n || k->m_nodeTracks.size() != n)
            return u"lineage transforms";
    std::vector<uint32_t> stack;
    for (uint32_t i = 0; i < n; ++i) {
        // The low byte holds the parent's number plus 1, and the stack holds numbers in the same
        // form. For parents 0, 1, 2, 1 it goes [1], [1 2], [1 2 3], [1 4]; a fifth node with
        // parent 2 is refused, because 2 has been popped.
        const uint32_t parent = s->m_nodes[i].flags & 0xFF;
        if (parent) {
            auto it = std::find(stack.begin(), stack.end(), parent);
            if (it == stack.end())
                return u"transform order";
            // Moving on to another child of this parent ends the subtrees above it, just as Prune
            // pops them.
            stack.erase(it + 1, stack.end());
        } else {
            stack.clear();
        }
        stack.push_back(i + 1);
    }
    for (uint32_t count : attachCounts)
        if (count > kMaxActionPoints)
            return u"too many attachment points";
    return nullptr;
}

// ---- Material sets ----

bool EqualLayer(const MdlLayer& a, const MdlLayer& b) {
    // Only the low five bits of the slot count, since BuildMaterials keeps no others.
    return a.path == b.path && (a.slot & 0x1F) == (b.slot & 0x1F) && a.texFlags == b.texFlags &&
           a.coordSource == b.coordSource && a.transformHash == b.transformHash && a.op == b.op;
}

bool EqualSets(const Set& a, const Set& b) {
    // Comparing the texture numbers also compares how many there are.
    if (a.mtlType != b.mtlType || a.track != b.track || a.texNumbers != b.texNumbers)
        return false;
    if (a.mtlType == 0) {
        if (a.mtl.flags[0] != b.mtl.flags[0] || a.mtl.flags[1] != b.mtl.flags[1] ||
            a.mtl.layerCount != b.mtl.layerCount || a.mtl.sortOrder != b.mtl.sortOrder ||
            a.mtl.animId != b.mtl.animId || a.mtl.pixelShader != b.mtl.pixelShader)
            return false;
        // layers holds layerCount entries on both sides, and those counts were found equal above,
        // so b.layers[l] exists.
        for (size_t l = 0; l < a.layers.size(); ++l)
            if (!EqualLayer(a.layers[l], b.layers[l]))
                return false;
        return true;
    }
    if (a.mtlPath != b.mtlPath || a.bmtl.flags[0] != b.bmtl.flags[0] || a.bmtl.flags[1] != b.bmtl.flags[1] ||
        a.bmtl.animId != b.bmtl.animId || a.texs.size() != b.texs.size() || a.consts.size() != b.consts.size() ||
        a.params.size() != b.params.size())
        return false;
    for (size_t t = 0; t < a.texs.size(); ++t)
        if (a.texs[t].path != b.texs[t].path || (a.texs[t].slot & 0x1F) != (b.texs[t].slot & 0x1F) ||
            a.texs[t].texFlags != b.texs[t].texFlags)
            return false;
    for (size_t k = 0; k < a.consts.size(); ++k)
        if (a.consts[k].value[0] != b.consts[k].value[0] || a.consts[k].value[1] != b.consts[k].value[1] ||
            a.consts[k].name != b.consts[k].name)
            return false;
    // A parameter's track is left out of the comparison; BuildMaterials sets it to 0 anyway.
    for (size_t k = 0; k < a.params.size(); ++k)
        if (a.params[k].value[0] != b.params[k].value[0] || a.params[k].value[1] != b.params[k].value[1])
            return false;
    return true;
}

// The combined number of a part's texture name, or kNone for a layer without a file.
uint32_t ResolveTexture(Combiner* c, const CMdlGeometry* p, const std::u16string& dir, uint32_t texFlags,
                        uint32_t path, uint32_t slot) {
    if (texFlags & kNoTextureName)
        return kNone;
    slot &= 0x1F;
    // The first texture for such a slot serves the whole combination, so this layer's own name is
    // neither looked up nor added.
    if (slot < 6 && c->blitCache[slot] != kNone)
        return c->blitCache[slot];
    const uint32_t number = c->textures.Add(ResolvedName(dir, p->m_textureNames[path & 0x7F]));
    ASSERT(number < kMaxTextureNames);  // the part was refused otherwise
    if (slot < 6) {
        c->blitCache[slot] = number;
        if (!c->blitUsed[slot]) {
            c->blitUsed[slot] = true;
            ++c->blitUsedCount;
        }
    }
    return number;
}

// The set of a part's material with a track, or null when its geometry is left out.
Set* FindSet(Combiner* c, const CMdlGeometry* p, uint32_t mtlIndex, uint32_t track) {
    // Material numbers run through the layered materials first and then the binary ones: with 3
    // layered materials, number 4 is binary material 1. BuildMaterials numbers the result the same
    // way.
    const std::u16string dir = PartDirectory(p);
    const uint32_t layered = uint32_t(p->m_shaderMtls.size());
    auto set = std::make_unique<Set>();
    set->track = track;
    const bool blitRequired = (c->dst->m_geometryFlags & MODEL_GEOMETRY_FLAG_BLIT_REQUIRED) != 0;
    // When the destination requires blit textures, a material that uses one of the slots 0 to 5
    // for which no texture was handed in is left out, along with what it draws.
    auto missingBlit = [&](uint32_t slot) {
        slot &= 0x1F;
        return blitRequired && slot < 6 && !c->blit[slot];
    };
    if (mtlIndex < layered) {
        const MdlShaderMaterial& m = p->m_shaderMtls[mtlIndex];
        set->mtl = m;
        set->layers.assign(p->m_layers.begin() + m.firstLayer, p->m_layers.begin() + m.firstLayer + m.layerCount);
        // Tested before any name is resolved, so a material that is left out adds no texture names
        // and does not fix the texture of a slot.
        for (const MdlLayer& l : set->layers)
            if (missingBlit(l.slot))
                return nullptr;
        set->hash = m.flags[0];
        for (const MdlLayer& l : set->layers) {
            set->texNumbers.push_back(ResolveTexture(c, p, dir, l.texFlags, l.path, l.slot));
            // Mixes in only values that EqualSets compares, here through EqualLayer.
            set->hash = Rotl3(set->hash ^ (l.texFlags ^ l.op));
        }
    } else {
        const MdlBinaryMaterial& m = p->m_binaryMtls[mtlIndex - layered];
        set->mtlType = 1;
        set->bmtl = m;
        set->texs.assign(p->m_binaryTexs.begin() + m.firstTex, p->m_binaryTexs.begin() + m.firstTex + m.texCount);
        set->consts.assign(p->m_constants.begin() + m.firstConst,
                           p->m_constants.begin() + m.firstConst + m.constCount);
        set->params.assign(p->m_params.begin() + m.firstParam, p->m_params.begin() + m.firstParam + m.paramCount);
        for (const MdlBinaryTexture& t : set->texs)
            if (missingBlit(t.slot))
                return nullptr;
        // The file name goes into the merged table first, as its number is both the start of the
        // hash and part of the comparison.
        set->mtlPath = c->materials.Add(ResolvedName(dir, p->m_materialFileNames[m.fileIndex]));
        set->hash = set->mtlPath;
        for (const MdlBinaryTexture& t : set->texs) {
            set->texNumbers.push_back(ResolveTexture(c, p, dir, t.texFlags, t.path, t.slot));
            set->hash = Rotl3(set->hash ^ set->texNumbers.back());
        }
    }
    // Looks through the sets of all parts so far; on a match the set built here is thrown away and
    // only the existing one is used.
    for (const auto& existing : c->sets)
        if (existing->hash == set->hash && EqualSets(*existing, *set))
            return existing.get();
    c->sets.push_back(std::move(set));
    return c->sets.back().get();
}

// ---- Gathering ----

void Gather(Combiner* c, const CMdlGeometry* p) {
    // Turns the part's vis records around, from objects per track to a track per object. 0 means
    // no track, and if several tracks list one object the last of them wins.
    std::vector<uint32_t> geoTrack(p->m_geosets.size(), 0), cloudTrack(p->m_cloudCount, 0),
        clothTrack(p->m_cloths.size(), 0);
    for (uint32_t t = 0; t < p->m_section100.size(); ++t) {
        const uint8_t* r = p->m_section100[t];
        for (uint32_t i = 0, k = U32(r, 0); i < k; ++i) {
            const uint32_t kind = U32(r, 4 + 8 * i), index = U32(r, 8 + 8 * i);
            if (kind == 0)
                geoTrack[index] = t + 1;
            else if (kind == 2)
                cloudTrack[index] = t + 1;
            else if (kind == 4)
                clothTrack[index] = t + 1;
        }
    }
    for (uint32_t k = 0; k < p->m_cloudCount; ++k) {
        const uint8_t* cloud = p->m_clouds + MDL_CLOUD_BYTES * k;
        Set* set = FindSet(c, p, U32(cloud, 8), cloudTrack[k]);
        if (!set)
            continue;
        // The cloud's number within its set, taken before the record is added; its emitters keep
        // it so that BuildGeometry can find their cloud again.
        const uint32_t number = uint32_t(set->clouds.size() / MDL_CLOUD_BYTES);
        set->clouds.insert(set->clouds.end(), cloud, cloud + MDL_CLOUD_BYTES);
        // The part keeps its emitters sorted; the cloud's are taken back in rank order.
        std::vector<std::pair<uint32_t, uint32_t>> own;
        for (uint32_t e = 0; e < p->m_emitterCount; ++e)
            if (p->m_emitterOwner[e] == k)
                own.emplace_back(p->m_emitterRank[e], e);
        // Pairs sort by rank first and then by emitter number.
        std::stable_sort(own.begin(), own.end());
        for (const auto& [rank, e] : own) {
            const uint8_t* r = p->m_emitters + MDL_EMITTER_BYTES * e;
            set->emitters.insert(set->emitters.end(), r, r + MDL_EMITTER_BYTES);
            set->emitterCloud.push_back(number);
        }
        // The file gives no cloud its own share of the obstacle parameters: they travel
        // with the part's first cloud.
        if (k == 0 && p->m_cloudParamCount) {
            const uint8_t* records = p->m_cloudParams;
            set->obstacles.insert(set->obstacles.end(), records,
                                  records + size_t{MDL_CLOUD_PARAM_BYTES} * p->m_cloudParamCount);
            for (uint32_t o = 0; o < p->m_cloudParamCount; ++o)
                set->obstacleTypes.push_back(MdlLoad32(p->m_cloudParamValues + o));
        }
    }
    // The word at byte 8 of the record is the cloth's material. The list entry still points at the
    // part's record until BuildGeometry copies it.
    for (uint32_t k = 0; k < p->m_cloths.size(); ++k)
        if (Set* set = FindSet(c, p, U32(p->m_cloths[k].record, 8), clothTrack[k]))
            set->cloths.push_back(p->m_cloths[k]);
    for (uint32_t k = 0; k < p->m_geosets.size(); ++k) {
        const MdlGeoset& g = p->m_geosets[k];
        Set* set = FindSet(c, p, g.material, geoTrack[k]);
        if (!set)
            continue;
        FileDisplayName display;
        // The first geoset decides the set's vertex format. One buffer has one stride, so a later
        // geoset in another format is logged and left out.
        if (set->geosets.empty() && !set->grFvf) {
            set->grFvf = g.grFvf;
            set->fvfWord = g.fvf;
            set->vertexSize = GrFvfGetVertexSize(g.grFvf);
            // For example a 44-byte vertex gives (44 - 28) / 8 = 2 pairs; PartRefusal has made
            // sure the division is exact.
            set->pairs = (set->vertexSize - 28) / 8;
        } else if (set->grFvf != g.grFvf) {
            LogMsg(LOG_TYPE_ERROR, u"Model: a geoset of '%s' left out of the combination (vertex format)",
                   DisplayName(p->m_name, &display));
            continue;
        }
        // Indices have 16 bits, so 65536 vertices numbered 0 to 65535 are the most a set can hold.
        // The test counts source vertices, before any seam is welded.
        if (set->vertexCount + g.vertexCount > 65536) {
            LogMsg(LOG_TYPE_ERROR, u"Model: a geoset of '%s' left out of the combination (too many vertices)",
                   DisplayName(p->m_name, &display));
            continue;
        }
        set->geosets.push_back(&g);
        set->vertexCount += g.vertexCount;
        // The index counts add up unchanged because welding redirects indices but removes none.
        set->indexCounts[0] += g.indexCount;
        set->indexCounts[1] += g.reduced1;
        set->indexCounts[2] += g.reduced2;
    }
}

// ---- Vertex groups and seams ----

void MarkUsed(Combiner* c, uint32_t transform) {
    // Overwrites any earlier mark: a transform that skins vertices needs a matrix.
    // MergeAttachments runs later and raises only unmarked transforms to 2.
    c->remap[transform].bone = 1;
}
void MarkGroupUsed(Combiner* c, const Group& g) {
    for (uint32_t i = 0; i < g.count; ++i)
        MarkUsed(c, g.transforms[i]);
}

// Finds or makes the set's group for a list of transforms. A new group may move the storage of
// c->groups, so a Group reference taken before the call must not be used after it.
uint32_t GetGroup(Combiner* c, Set* set, uint32_t count, const uint32_t* list) {
    ASSERTMSG(count <= MDL_COMBINE_MAX_TRANSFORMS, "transformCount <= MAX_TRANSFORM_IDS");
    uint32_t sorted[MDL_COMBINE_MAX_TRANSFORMS];
    std::copy(list, list + count, sorted);
    // Sorting makes the order of the list irrelevant: {5, 2} and {2, 5} give one group.
    std::sort(sorted, sorted + count);
    uint32_t h = 0;
    for (uint32_t i = 0; i < count; ++i)
        h = Rotl3(h ^ sorted[i]);
    // The search stays within the set, as each set has its own group table; the same list in two
    // sets makes two groups.
    auto [first, last] = set->groupHash.equal_range(h);
    for (auto it = first; it != last; ++it) {
        const Group& g = c->groups[it->second];
        if (g.count == count && std::equal(sorted, sorted + count, g.transforms))
            return it->second;
    }
    Group g;
    g.count = count;
    std::copy(sorted, sorted + count, g.transforms);
    c->groups.push_back(std::move(g));
    const uint32_t id = uint32_t(c->groups.size() - 1);
    set->groups.push_back(id);
    set->groupHash.emplace(h, id);
    return id;
}

void GroupsStep(Combiner* c) {
    for (auto& setPtr : c->sets) {
        Set* set = setPtr.get();
        // Cloth groups are flagged at once, so they are written even if no vertex is copied
        // through them.
        for (const MdlCloth& cloth : set->cloths) {
            const ModelClothHeader h = ClothHeader(cloth);
            const uint8_t* counts = cloth.record + MODEL_CLOTH_EXPANDED_HEADER_BYTES;
            const uint8_t* list = counts + 4 * h.groupCount;
            // The transform lists of all groups lie end to end; at is where the current one
            // begins.
            for (uint32_t g = 0, at = 0; g < h.groupCount; ++g) {
                uint32_t transforms[MDL_COMBINE_MAX_TRANSFORMS];
                const uint32_t n = U32(counts, 4 * g);
                for (uint32_t i = 0; i < n; ++i) {
                    transforms[i] = U32(list, 4 * (at + i));
                    MarkUsed(c, transforms[i]);
                }
                at += n;
                c->groups[GetGroup(c, set, n, transforms)].flags |= 0x2;
            }
            for (uint32_t s = 0; s < h.shapeCount; ++s) {
                const uint32_t t = U32(cloth.record, ShapesOffset(h) + MODEL_CLOTH_SHAPE_BYTES * s);
                MarkUsed(c, t);
                // A shape hangs on one transform, which gets a group with that single entry.
                c->groups[GetGroup(c, set, 1, &t)].flags |= 0x2;
            }
        }
        for (const MdlGeoset* g : set->geosets) {
            std::vector<uint32_t> local(g->groupCount);
            for (uint32_t e = 0, at = 0; e < g->groupCount; ++e) {
                const uint32_t n = MdlLoad32(g->groupTransforms + e);
                uint32_t transforms[MDL_COMBINE_MAX_TRANSFORMS];
                for (uint32_t i = 0; i < n; ++i)
                    transforms[i] = MdlLoad32(g->transforms + at + i);
                at += n;
                // Only looked up here. The group gets its flag, and its transforms their marks,
                // once SeamsStep and SeamGroupStep know which vertices use it.
                local[e] = GetGroup(c, set, n, transforms);
            }
            set->geosetGroups.push_back(std::move(local));
        }
        for (size_t k = 0; k < set->clouds.size() / MDL_CLOUD_BYTES; ++k) {
            const int32_t node = int32_t(U32(set->clouds.data(), uint32_t(MDL_CLOUD_BYTES * k + 4)));
            if (node > 0)
                MarkUsed(c, uint32_t(node));
        }
    }
}

const uint8_t* Vertex(const MdlGeoset* g, uint32_t stride, uint32_t v) {
    return g->vertices + size_t{v} * stride;
}
// The word behind the position, still a number in the geoset's own group list; CopyVertices
// replaces it with the set's number.
uint32_t LocalGroup(const MdlGeoset* g, uint32_t stride, uint32_t v) {
    return U32(Vertex(g, stride, v), 12);
}

// Vertices without texture coordinates count as equal, so they always weld.
bool TexCoordsEqual(const Set& set, const uint8_t* a, const uint8_t* b) {
    return !set.pairs || ModelFvfTexCoordsEqual(set.grFvf, set.vertexSize, a, b);
}

void AddCopy(Combiner* c, uint32_t groupId, CopyVertex copy) {
    c->copies.push_back(copy);
    Group& group = c->groups[groupId];
    group.copies.push_back(uint32_t(c->copies.size() - 1));
    group.flags |= 0x1;
}

void SeamsStep(Combiner* c) {
    for (uint32_t s = 0; s < c->sets.size(); ++s) {
        Set* set = c->sets[s].get();
        for (uint32_t gi = 0; gi < set->geosets.size(); ++gi) {
            const MdlGeoset* g = set->geosets[gi];
            const uint32_t stride = set->vertexSize;
            uint32_t seam = 0;
            for (uint32_t v = 0; v < g->vertexCount;) {
                // Once the seams are used up this is the end of the geoset, which also stops the
                // last run.
                const uint32_t nextSeam = seam < g->seamCount ? U32(g->seams, 12 * seam) : g->vertexCount;
                const uint32_t groupId = set->geosetGroups[gi][LocalGroup(g, stride, v)];
                if (v != nextSeam) {
                    // The run goes on while the group stays the same and no seam vertex comes.
                    // With groups 0 0 1 0 0 and a seam at vertex 3, the runs are 0-1, 2 and 4,
                    // with vertex 3 handled on its own.
                    uint32_t end = v + 1;
                    while (end < nextSeam && LocalGroup(g, stride, end) == LocalGroup(g, stride, v))
                        ++end;
                    // Only vertices away from seams mark transforms here. Those met only on seams
                    // wait for SeamGroupStep, which can often do without them.
                    MarkGroupUsed(c, c->groups[groupId]);
                    AddCopy(c, groupId, {end - v, v, gi});
                    v = end;
                    continue;
                }
                // A seam record is three words: the vertex and the two keys that name the seam.
                const uint32_t keys[2] = {U32(g->seams, 12 * seam + 4), U32(g->seams, 12 * seam + 8)};
                ++seam;
                const uint64_t sum = uint64_t{keys[0]} + keys[1];
                uint32_t sv = kNone;
                auto [first, last] = c->seamIndex.equal_range(sum);
                for (auto it = first; it != last; ++it)
                    if (c->seams[it->second].keys[0] == keys[0] && c->seams[it->second].keys[1] == keys[1])
                        sv = it->second;
                const uint8_t* vertex = Vertex(g, stride, v);
                // The first vertex on the seam gives its position and normal, and the written
                // copies take them, so the parts' edges meet exactly.
                if (sv == kNone) {
                    SeamVertex n{};
                    n.keys[0] = keys[0];
                    n.keys[1] = keys[1];
                    std::memcpy(n.position, vertex, 12);
                    std::memcpy(n.normal, vertex + 16, 12);
                    c->seams.push_back(std::move(n));
                    sv = uint32_t(c->seams.size() - 1);
                    c->seamIndex.emplace(sum, sv);
                }
                // Recorded before welding is tried, because a welded vertex's transforms count for
                // the seam too.
                c->seams[sv].groups.push_back(groupId);
                // The copy gets a number even if it is welded, as the command lists refer to it;
                // being in no group's list keeps it from being written.
                c->copies.push_back({1, v, gi});
                const uint32_t copy = uint32_t(c->copies.size() - 1);
                bool welded = false;
                for (uint32_t cmdId : c->seams[sv].cmds) {
                    SeamCopyCmd& cmd = c->cmds[cmdId];
                    // Sets have separate vertex buffers, so one vertex cannot serve two of them.
                    if (cmd.set != s)
                        continue;
                    const CopyVertex& other = c->copies[cmd.copy];
                    // A seam vertex is shared only if its texture coordinates agree; otherwise a
                    // second copy with the same position but other coordinates is needed.
                    if (TexCoordsEqual(*set, Vertex(set->geosets[other.geoset], stride, other.first), vertex)) {
                        cmd.verts.push_back(copy);
                        welded = true;
                        break;
                    }
                }
                // The vertex stands for itself: it gets a command that later vertices may weld
                // onto, joins its group and carries the seam's number.
                if (!welded) {
                    c->copies[copy].seam = sv;
                    c->cmds.push_back({copy, {}, groupId, s});
                    c->seams[sv].cmds.push_back(uint32_t(c->cmds.size() - 1));
                    Group& group = c->groups[groupId];
                    group.copies.push_back(copy);
                    group.flags |= 0x1;
                }
                ++v;
            }
        }
    }
}

// Gives the written copies of a seam one common transform list, so that the parts move together
// there. For groups {1, 2} and {2, 7}, with 7 marked by nothing else, the list is {1, 2} and the
// copy from {2, 7} changes group.
void SeamGroupStep(Combiner* c) {
    for (SeamVertex& sv : c->seams) {
        uint32_t collected[MDL_COMBINE_MAX_TRANSFORMS];
        uint32_t count = 0;
        bool logged = false;
        for (uint32_t groupId : sv.groups) {
            const Group& g = c->groups[groupId];
            for (uint32_t i = 0; i < g.count; ++i) {
                const uint32_t t = g.transforms[i];
                // Takes each transform once, and only if something already needs its matrix; this
                // is what lets Prune drop transforms met only on seams.
                if (c->remap[t].bone != 1 || std::find(collected, collected + count, t) != collected + count)
                    continue;
                if (count == MDL_COMBINE_MAX_TRANSFORMS) {
                    if (!logged)
                        LogMsg(LOG_TYPE_ERROR, u"too many seam groups for combine");
                    logged = true;
                    continue;
                }
                collected[count++] = t;
            }
        }
        // None of the seam's transforms is needed elsewhere, so they are all kept and the copies
        // stay in their groups. The marks made here count for the seams handled after this one.
        if (!count) {
            for (uint32_t groupId : sv.groups)
                MarkGroupUsed(c, c->groups[groupId]);
            continue;
        }
        for (uint32_t cmdId : sv.cmds) {
            SeamCopyCmd& cmd = c->cmds[cmdId];
            // The list is shared but the group is not: each command gets the group in its own set.
            const uint32_t target = GetGroup(c, c->sets[cmd.set].get(), count, collected);
            if (target == cmd.group)
                continue;
            // Fetched after GetGroup, which may have moved the groups.
            Group& old = c->groups[cmd.group];
            std::erase(old.copies, cmd.copy);
            // With no copies left the group is no longer written, unless a cloth still uses it.
            if (old.copies.empty())
                old.flags &= ~0x1u;
            c->groups[target].copies.push_back(cmd.copy);
            c->groups[target].flags |= 0x1;
            cmd.group = target;
        }
    }
}

// Must follow SeamGroupStep, the last step to change flags. CopyVertices stores these numbers in
// the vertices and BuildGeometry writes the table, passing over the same unflagged groups so that
// the two agree.
void NumberGroups(Combiner* c) {
    for (auto& set : c->sets) {
        uint32_t next = 0;
        for (uint32_t id : set->groups) {
            Group& g = c->groups[id];
            if (!g.flags)
                continue;
            g.index = next++;
            // True only as the 257th group of a set is numbered, and reported once for the whole
            // combination.
            if (next == kMaxGroups + 1 && !c->tooManyGroupsLogged) {
                FileDisplayName display;
                LogMsg(LOG_TYPE_ERROR, u"Too many groups for '%s'", DisplayName(c->skel->m_name, &display));
                c->tooManyGroupsLogged = true;
            }
        }
    }
}

// ---- Attachment points and pruning ----

void MergeAttachments(Combiner* c, std::vector<std::array<uint32_t, 6>>* merged) {
    // Words 0 to 5 are the attachment record, with the transform in word 4 and the vis track in
    // word 5; word 6 is the emitter's number, or kNone for a point of the skeleton.
    struct Entry {
        uint32_t w[7];
    };
    std::vector<Entry> entries;
    const CMdlSkeleton* s = c->skel;
    if (!(c->dst->m_geometryFlags & MODEL_GEOMETRY_FLAG_BLIT_REQUIRED))
        for (uint32_t a = 0; a < s->m_attachCount; ++a) {
            Entry e;
            for (uint32_t w = 0; w < 6; ++w)
                e.w[w] = U32(s->m_attachments, MDL_ATTACH_BYTES * a + 4 * w);
            e.w[6] = kNone;
            entries.push_back(e);
        }
    const uint32_t skeletonEntries = uint32_t(entries.size());
    uint32_t number = 0;
    for (auto& set : c->sets)
        for (size_t e = 0; e < set->emitters.size() / MDL_EMITTER_BYTES; ++e) {
            const uint8_t* r = set->emitters.data() + MDL_EMITTER_BYTES * e;
            // An emitter becomes an attachment point on its transform, on no track. The numbering
            // follows the sets in order, and BuildGeometry must join the emitters in the same
            // order.
            entries.push_back({{0, U32(r, 4), U32(r, 8), U32(r, 12), U32(r, 0), 0, number++}});
        }
    for (const Entry& e : entries) {
        Remap& r = c->remap[e.w[4]];
        ++r.actionPts;
        // The transform has to stay for the point that hangs on it, but needs no matrix.
        if (!r.bone)
            r.bone = 2;
    }
    std::vector<uint32_t> order(entries.size());
    for (uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Groups the points by transform, keeping the skeleton's ahead of the emitters' on the same
    // one. With skeleton points on transforms 4 and 1 and an emitter on 1, attachMerged becomes
    // {2, 0} and the emitter goes to place 1.
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return entries[a].w[4] < entries[b].w[4]; });
    c->emitterActPtMap.assign(number, 0);
    c->attachMerged.assign(s->m_attachCount, kNone);
    for (uint32_t at = 0; at < order.size(); ++at) {
        const Entry& e = entries[order[at]];
        merged->push_back({e.w[0], e.w[1], e.w[2], e.w[3], e.w[4], e.w[5]});
        if (e.w[6] != kNone)
            c->emitterActPtMap[e.w[6]] = at;
        else if (order[at] < skeletonEntries)
            c->attachMerged[order[at]] = at;
    }
}

// Rewrites the skeleton's node records, attachment points and transform lists to the kept
// transforms; the new records live in the skeleton's own data block.
void Prune(Combiner* c, const std::vector<std::array<uint32_t, 6>>& attachments) {
    CMdlSkeleton* s = c->skel;
    const uint32_t n = uint32_t(c->remap.size());
    // Runs backwards because parents come before their children: a parent kept for a child is
    // reached later and in turn keeps its own parent, so one pass gets to the root.
    for (uint32_t i = n; i-- > 0;) {
        Remap& r = c->remap[i];
        if (!r.bone) {
            r.matrix = kNone;
            continue;
        }
        const uint32_t parent = (r.flags & 0xFF);
        if (parent && !c->remap[parent - 1].bone)
            c->remap[parent - 1].bone = 2;
    }
    std::vector<uint32_t> stack;
    uint32_t nextMatrix = 0, nextIndex = 0;
    for (uint32_t i = 0; i < n; ++i) {
        Remap& r = c->remap[i];
        if (!r.bone) {
            r.newIndex = r.matrix = kNone;
            continue;
        }
        // Only the top two bits of the old word survive; the rest is built anew from the kept
        // transforms.
        uint32_t flags = r.flags & 0xC0000000u;
        if (r.bone == 1) {
            r.matrix = nextMatrix++;
        } else {
            r.matrix = kNone;
            flags |= kNodeNoSlot;
        }
        r.newIndex = nextIndex++;
        // Read before r.flags is overwritten below. The stack holds old numbers plus 1, so the
        // parent can be compared with it directly.
        const uint32_t parent = r.flags & 0xFF;  // its number plus 1, 0 for a root
        // A root pops the whole stack, any other node what lies above its parent. With [1 2 3] on
        // the stack and parent 1, the count is 2.
        uint32_t pop = uint32_t(stack.size());
        if (parent) {
            auto it = std::find(stack.begin(), stack.end(), parent);
            ASSERTMSG(it != stack.end(), "(matrixIdTop >= 0) || !parentId");
            pop = uint32_t(stack.end() - it - 1);
        }
        ASSERTMSG(pop <= 0xFF, "popCount <= MDLEXP_GEOANIMFLAG_POPCOUNTMASK");
        ASSERTMSG(r.actionPts <= kMaxActionPoints,
                  "(*transformRemap)[src].actionPtCount<MDLEXP_MAX_ANIM_ACTIONPOINTS");
        stack.resize(stack.size() - pop);
        stack.push_back(i + 1);
        // The pop count fills bits 0 to 7 and the attachment points the five bits from 8 up.
        r.flags = flags | (r.actionPts << 8) | pop;
    }
    ASSERTMSG(stack.size() <= 0xFF, "matrixStack.Count() <= MDLEXP_CHUNKFLAG_LASTPOPCOUNTMASK");
    c->matrixCount = nextMatrix;

    // New records: node headers of the skeleton and its lineage, attachment points, lists.
    CBlock block;
    // Writes the new 16-byte headers, a pivot and the flag word, and drops the removed nodes. Only
    // offsets are noted, as the block may still move. Lineage entries get the skeleton's pivots
    // and flags too.
    auto rewriteNodes = [&](CMdlSkeleton* k, std::vector<size_t>* headers) {
        std::vector<MdlNodeAnim> nodes;
        for (uint32_t i = 0; i < n; ++i) {
            const Remap& r = c->remap[i];
            if (r.newIndex == kNone)
                continue;
            uint8_t header[16];
            std::memcpy(header, r.pivot, 12);
            MdlStore32(header + 12, r.flags);
            headers->push_back(block.Add(header, 16));
            MdlNodeAnim node = k->m_nodes[i];
            std::memcpy(node.pivot, r.pivot, 12);
            node.flags = r.flags;
            nodes.push_back(node);
        }
        k->m_nodes = std::move(nodes);
    };
    // A list is four words, the last of them the count, and then transform numbers plus 1. The
    // count stays, so positions keep their meaning, and a dropped transform becomes 0. An old 5
    // whose transform is now at index 2 becomes 3.
    auto rewriteLists = [&](CMdlSkeleton* k, std::vector<size_t>* lists) {
        for (const uint8_t* d : k->m_deformers) {
            const uint32_t count = U32(d, 12);
            std::vector<uint32_t> words(4 + count);
            for (uint32_t w = 0; w < 4; ++w)
                words[w] = U32(d, 4 * w);
            for (uint32_t t = 0; t < count; ++t) {
                const uint32_t old = U32(d, 16 + 4 * t);
                words[4 + t] = old && old - 1 < n && c->remap[old - 1].newIndex != kNone
                                   ? c->remap[old - 1].newIndex + 1
                                   : 0;
            }
            lists->push_back(block.Add(words.data(), 4 * words.size()));
        }
    };
    std::vector<CMdlSkeleton*> all{s};
    for (CMdlSkeleton* k : s->m_lineage)
        all.push_back(k);
    std::vector<std::vector<size_t>> headers(all.size()), lists(all.size());
    for (size_t k = 0; k < all.size(); ++k) {
        rewriteNodes(all[k], &headers[k]);
        rewriteLists(all[k], &lists[k]);
    }
    const size_t attachAt = block.Add(attachments.data(), MDL_ATTACH_BYTES * attachments.size());
    // Each skeleton keeps its own block: the lineage entries are records of their own.
    for (size_t k = 0; k < all.size(); ++k) {
        CMdlSkeleton* sk = all[k];
        std::vector<MdlTrack> tracks;
        // The key pointers are carried over; the headers wait until the skeleton has its new
        // block.
        for (uint32_t i = 0, kept = 0; i < n; ++i)
            if (c->remap[i].newIndex != kNone)
                tracks.push_back({nullptr, sk->m_nodeTracks[i].keys}), ++kept;
        // Each copy of the block has its own address, so pointers are made from the offsets only
        // after it is in place.
        sk->m_data = block.m_bytes;
        for (size_t i = 0; i < tracks.size(); ++i)
            tracks[i].header = sk->m_data.data() + headers[k][i];
        sk->m_nodeTracks = std::move(tracks);
        for (size_t d = 0; d < lists[k].size(); ++d)
            sk->m_deformers[d] = sk->m_data.data() + lists[k][d];
        // The low byte tells how many entries are left on the matrix stack after the last node;
        // the other bits stay.
        sk->m_popCount = (sk->m_popCount & ~0xFFu) | uint32_t(stack.size());
    }
    s->m_attachCount = uint32_t(attachments.size());
    s->m_attachments = attachments.empty() ? nullptr : s->m_data.data() + attachAt;
}

// ---- Tables of the combined geometry ----

void BuildMaterials(Combiner* c) {
    CMdlGeometry* dst = c->dst;
    uint32_t next = 0;
    // Two passes put the layered sets first, because a material number below the count of layered
    // materials means a layered one.
    for (uint32_t type = 0; type < 2; ++type)
        for (auto& set : c->sets)
            if (set->mtlType == type)
                set->mtlIndex = next++;
    for (auto& set : c->sets) {
        if (set->mtlType != 0)
            continue;
        MdlShaderMaterial m = set->mtl;
        m.firstLayer = uint32_t(dst->m_layers.size());
        m.colourTrack = 0;
        dst->m_shaderMtls.push_back(m);
        for (size_t l = 0; l < set->layers.size(); ++l) {
            MdlLayer layer = set->layers[l];
            layer.slot &= 0x1F;
            layer.transformSlot = 0;
            // Only the number in the low seven bits changes, so the cube bit stays: path 0x83 with
            // combined number 5 becomes 0x85.
            if (set->texNumbers[l] != kNone)
                layer.path = (layer.path & ~0x7Fu) | (set->texNumbers[l] & 0x7F);
            dst->m_layers.push_back(layer);
        }
    }
    for (auto& set : c->sets) {
        if (set->mtlType != 1)
            continue;
        MdlBinaryMaterial m = set->bmtl;
        m.fileIndex = set->mtlPath;
        m.firstTex = uint32_t(dst->m_binaryTexs.size());
        m.firstConst = uint32_t(dst->m_constants.size());
        m.firstParam = uint32_t(dst->m_params.size());
        m.colourTrack = 0;
        dst->m_binaryMtls.push_back(m);
        for (size_t t = 0; t < set->texs.size(); ++t) {
            MdlBinaryTexture tex = set->texs[t];
            tex.slot &= 0x1F;
            tex.transformSlot = 0;
            if (set->texNumbers[t] != kNone)
                tex.path = (tex.path & ~0x7Fu) | (set->texNumbers[t] & 0x7F);
            dst->m_binaryTexs.push_back(tex);
        }
        dst->m_constants.insert(dst->m_constants.end(), set->consts.begin(), set->consts.end());
        for (MdlParam p : set->params) {
            p.track = 0;
            dst->m_params.push_back(p);
        }
    }
    dst->m_textureNames = c->textures.m_names;
    dst->m_materialFileNames = c->materials.m_names;

    // Only the texture animations the combined materials use stay on the skeleton.
    std::vector<uint32_t> ids;
    // A hash of 0 means that the layer has no texture animation.
    for (const MdlLayer& l : dst->m_layers)
        if (l.transformHash)
            ids.push_back(l.transformHash);
    for (const MdlParam& p : dst->m_params)
        ids.push_back(p.value[1]);
    CMdlSkeleton* s = c->skel;
    std::vector<MdlTrack> tracks;
    std::vector<MdlTexAnim> anims;
    for (size_t t = 0; t < s->m_texTracks.size(); ++t)
        if (std::find(ids.begin(), ids.end(), U32(s->m_texTracks[t].header, 16)) != ids.end()) {
            tracks.push_back(s->m_texTracks[t]);
            // The two lists are filtered together so that a kept animation stays beside its track;
            // m_texAnims may be the shorter one.
            if (t < s->m_texAnims.size())
                anims.push_back(s->m_texAnims[t]);
        }
    s->m_texTracks = std::move(tracks);
    s->m_texAnims = std::move(anims);
}

void CopyVertices(Combiner* c) {
    for (auto& setPtr : c->sets) {
        Set* set = setPtr.get();
        const uint32_t stride = set->vertexSize;
        // Sized for all the source vertices. Welded ones are never written, so the buffer is cut
        // to the real length after the loop.
        set->verts.assign(size_t{set->vertexCount} * stride, 0);
        for (const MdlGeoset* g : set->geosets)
            set->maps.emplace_back(g->vertexCount, 0);
        uint32_t out = 0;
        for (uint32_t id : set->groups) {
            const Group& group = c->groups[id];
            for (uint32_t copyId : group.copies) {
                const CopyVertex& cv = c->copies[copyId];
                const MdlGeoset* g = set->geosets[cv.geoset];
                ASSERTMSG(size_t{out + cv.vertexCount} * stride <= set->verts.size(), "dstVert <= combo.verts.Term()");
                uint8_t* to = set->verts.data() + size_t{out} * stride;
                std::memcpy(to, Vertex(g, stride, cv.first), size_t{cv.vertexCount} * stride);
                for (uint32_t v = 0; v < cv.vertexCount; ++v) {
                    // Replaces the local group number that came with the copied bytes.
                    MdlStore32(to + size_t{v} * stride + 12, group.index);
                    set->maps[cv.geoset][cv.first + v] = uint16_t(out + v);
                }
                if (cv.seam != kNone) {
                    ASSERTMSG(cv.vertexCount == 1, "1==cv->vertexCount");
                    const SeamVertex& sv = c->seams[cv.seam];
                    // Overwrites the vertex's own position and normal with the seam's. Its texture
                    // coordinates stay, which is why welding compares just those.
                    std::memcpy(to, sv.position, 12);
                    std::memcpy(to + 16, sv.normal, 12);
                    for (uint32_t cmdId : sv.cmds) {
                        const SeamCopyCmd& cmd = c->cmds[cmdId];
                        if (cmd.copy != copyId)
                            continue;
                        // The welded vertices have no output of their own, so their map entries
                        // point at this one, in whichever geoset of the set they lie.
                        for (uint32_t weld : cmd.verts) {
                            const CopyVertex& w = c->copies[weld];
                            ASSERTMSG(w.vertexCount == 1 && w.seam == kNone, "1==scv->vertexCount");
                            set->maps[w.geoset][w.first] = uint16_t(out);
                        }
                    }
                }
                out += cv.vertexCount;
            }
        }
        set->verts.resize(size_t{out} * stride);
        set->vertexCount = out;
        // Triangles wait until all the groups are copied, since a map is complete only then.
        for (uint32_t level = 0; level < 3; ++level) {
            for (size_t gi = 0; gi < set->geosets.size(); ++gi) {
                const MdlGeoset* g = set->geosets[gi];
                const uint16_t* list = level == 0 ? g->indices : level == 1 ? g->indices1 : g->indices2;
                const uint32_t n = level == 0 ? g->indexCount : level == 1 ? g->reduced1 : g->reduced2;
                for (uint32_t i = 0; i < n; ++i)
                    set->tris[level].push_back(set->maps[gi][MdlLoad16(list + i)]);
            }
        }
    }
}

// The combined geosets, clouds, cloths and vis tracks in one block of dst.
void BuildGeometry(Combiner* c, const std::vector<std::array<uint32_t, 6>>& attachments) {
    // Pieces go into one block and are remembered by offset; the pointers in dst are made at the
    // end, when the block no longer grows.
    CMdlGeometry* dst = c->dst;
    CBlock block;
    struct GeosetAt {
        MdlGeoset record;
        size_t verts, tris[3], groups, transforms;
    };
    std::vector<GeosetAt> geosets;
    for (auto& set : c->sets) {
        // A set without vertices makes no geoset. The numbering of the vis tracks below makes the
        // same test, so the two stay in step.
        if (!set->vertexCount)
            continue;
        GeosetAt at{};
        MdlGeoset& r = at.record;
        r.material = set->mtlIndex;
        r.indexCount = set->indexCounts[0];
        r.reduced1 = set->indexCounts[1];
        r.reduced2 = set->indexCounts[2];
        r.vertexCount = set->vertexCount;
        r.fvf = set->fvfWord;
        r.grFvf = set->grFvf;
        std::vector<uint32_t> counts, matrices;
        // Same order and same filter as NumberGroups, so the place in this table is the number
        // stored in the vertices.
        for (uint32_t id : set->groups) {
            const Group& g = c->groups[id];
            if (!g.flags)
                continue;
            counts.push_back(g.count);
            for (uint32_t i = 0; i < g.count; ++i) {
                ASSERTMSG(c->remap[g.transforms[i]].matrix != kNone,
                          "(unsigned)-1!=transformRemap[group->transforms[i]].transform");
                matrices.push_back(c->remap[g.transforms[i]].matrix);
            }
        }
        r.groupCount = uint32_t(counts.size());
        r.transformCount = uint32_t(matrices.size());
        at.verts = block.Add(set->verts.data(), set->verts.size());
        for (uint32_t level = 0; level < 3; ++level)
            at.tris[level] = block.Add(set->tris[level].data(), 2 * set->tris[level].size());
        at.groups = block.Add(counts.data(), 4 * counts.size());
        at.transforms = block.Add(matrices.data(), 4 * matrices.size());
        geosets.push_back(at);
    }

    // Clouds and emitters: node words to matrix ids, emitters to their merged attachment points.
    std::vector<uint8_t> clouds, emitters, obstacles;
    std::vector<uint32_t> emitterCloud, obstacleTypes;
    for (auto& set : c->sets) {
        obstacles.insert(obstacles.end(), set->obstacles.begin(), set->obstacles.end());
        obstacleTypes.insert(obstacleTypes.end(), set->obstacleTypes.begin(), set->obstacleTypes.end());
        const uint32_t base = uint32_t(clouds.size() / MDL_CLOUD_BYTES);
        for (size_t k = 0; k < set->clouds.size() / MDL_CLOUD_BYTES; ++k) {
            uint8_t r[MDL_CLOUD_BYTES];
            std::memcpy(r, set->clouds.data() + MDL_CLOUD_BYTES * k, MDL_CLOUD_BYTES);
            const int32_t node = int32_t(U32(r, 4));
            if (node > 0)
                MdlStore32(r + 4, c->remap[uint32_t(node)].matrix);
            MdlStore32(r + 8, set->mtlIndex);
            clouds.insert(clouds.end(), r, r + MDL_CLOUD_BYTES);
        }
        emitters.insert(emitters.end(), set->emitters.begin(), set->emitters.end());
        // Makes the cloud's number global: if the sets before hold 2 clouds, cloud 0 of this set
        // becomes 2.
        for (uint32_t owner : set->emitterCloud)
            emitterCloud.push_back(base + owner);
    }
    const uint32_t emitterCount = uint32_t(emitterCloud.size());
    ASSERTMSG(emitterCount == c->emitterActPtMap.size(), "j==emitterActPtMap.Count()");
    // The word at byte 16 of an emitter takes the place of its attachment point in the merged
    // list.
    for (uint32_t e = 0; e < emitterCount; ++e)
        MdlStore32(emitters.data() + MDL_EMITTER_BYTES * e + 16, c->emitterActPtMap[e]);
    std::vector<uint32_t> order(emitterCount);
    for (uint32_t e = 0; e < emitterCount; ++e)
        order[e] = e;
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        return emitters[MDL_EMITTER_BYTES * a + 16] < emitters[MDL_EMITTER_BYTES * b + 16];
    });
    std::vector<uint8_t> sorted;
    std::vector<uint32_t> ranks(clouds.size() / MDL_CLOUD_BYTES, 0);
    for (uint32_t e : order) {
        sorted.insert(sorted.end(), emitters.begin() + MDL_EMITTER_BYTES * e,
                      emitters.begin() + MDL_EMITTER_BYTES * (e + 1));
        dst->m_emitterOwner.push_back(uint8_t(emitterCloud[e]));
        // Ranks count up separately for each cloud. Together with the owner they let Gather pick a
        // cloud's emitters out of the mixed list again.
        dst->m_emitterRank.push_back(uint8_t(ranks[emitterCloud[e]]++));
    }
    const size_t cloudsAt = block.Add(clouds.data(), clouds.size());
    // Must come directly after the clouds: m_emitters is found below by stepping over them.
    block.Add(sorted.data(), sorted.size());
    const size_t obstaclesAt = block.Add(obstacles.data(), obstacles.size());
    const size_t obstacleTypesAt = block.Add(obstacleTypes.data(), 4 * obstacleTypes.size());

    // Cloths: transform numbers to matrix ids, material to the set's.
    std::vector<std::pair<size_t, uint32_t>> cloths;
    for (auto& set : c->sets)
        for (const MdlCloth& cloth : set->cloths) {
            // Works on a copy, as the record belongs to the part. Only words are replaced in it,
            // so the sizes and offsets from the header stay right.
            std::vector<uint8_t> r(cloth.record, cloth.record + cloth.bytes);
            const ModelClothHeader h = ClothHeader(cloth);
            MdlStore32(r.data() + 8, set->mtlIndex);
            const uint32_t list = MODEL_CLOTH_EXPANDED_HEADER_BYTES + 4 * h.groupCount;
            for (uint32_t t = 0; t < h.transCount; ++t)
                MdlStore32(r.data() + list + 4 * t, c->remap[U32(r.data(), list + 4 * t)].matrix);
            for (uint32_t s = 0; s < h.shapeCount; ++s) {
                const uint32_t at = ShapesOffset(h) + MODEL_CLOTH_SHAPE_BYTES * s;
                MdlStore32(r.data() + at, c->remap[U32(r.data(), at)].matrix);
            }
            cloths.emplace_back(block.Add(r.data(), r.size()), cloth.bytes);
        }

    // Vis tracks: one record per track of the skeleton.
    const uint32_t trackCount = uint32_t(c->skel->m_section80.size());
    std::vector<std::vector<uint32_t>> tracks(trackCount);
    // The model indexes its attachment points in the merged list, so entries are renumbered.
    for (const uint32_t at : c->attachMerged) {
        if (at == kNone)
            continue;
        // Word 5 is the track's number plus 1. A point with 0 in word 0, which includes those made
        // from emitters, gets no entry.
        const uint32_t track = attachments[at][5];
        if (attachments[at][0] && track && track - 1 < trackCount) {
            tracks[track - 1].push_back(3);
            tracks[track - 1].push_back(at);
        }
    }
    uint32_t geosetNumber = 0, clothNumber = 0, cloudNumber = 0;
    for (auto& set : c->sets) {
        const bool listed = set->track && set->track - 1 < trackCount;
        // The callers count their numbers up even when the set is on no track, so they keep
        // matching the order in which the geosets, cloths and clouds are stored.
        auto add = [&](uint32_t kind, uint32_t index) {
            if (listed) {
                tracks[set->track - 1].push_back(kind);
                tracks[set->track - 1].push_back(index);
            }
        };
        if (set->vertexCount)
            add(0, geosetNumber++);
        for (size_t k = 0; k < set->cloths.size(); ++k)
            add(4, clothNumber++);
        for (size_t k = 0; k < set->clouds.size() / MDL_CLOUD_BYTES; ++k)
            add(2, cloudNumber++);
    }
    std::vector<size_t> trackAt;
    for (const auto& t : tracks) {
        // A record is the number of pairs and then the pairs: geoset 0 and cloud 2 give the words
        // 2, 0, 0, 2, 2. A track with no objects still gets a record holding 0.
        std::vector<uint32_t> words{uint32_t(t.size() / 2)};
        words.insert(words.end(), t.begin(), t.end());
        trackAt.push_back(block.Add(words.data(), 4 * words.size()));
    }

    // From here the block has its final address, so offsets can become pointers.
    dst->m_data = std::move(block.m_bytes);
    uint8_t* base = dst->m_data.data();
    for (GeosetAt& at : geosets) {
        MdlGeoset r = at.record;
        r.vertices = base + at.verts;
        r.indices = reinterpret_cast<const uint16_t*>(base + at.tris[0]);
        // Equal counts mean that the reduced list is the same as the one before it, so the pointer
        // is shared.
        r.indices1 = r.reduced1 == r.indexCount ? r.indices : reinterpret_cast<const uint16_t*>(base + at.tris[1]);
        r.indices2 = r.reduced2 == r.reduced1 ? r.indices1 : reinterpret_cast<const uint16_t*>(base + at.tris[2]);
        r.groupTransforms = reinterpret_cast<const uint32_t*>(base + at.groups);
        r.transforms = reinterpret_cast<const uint32_t*>(base + at.transforms);
        dst->m_geosets.push_back(r);
    }
    dst->m_cloudCount = uint32_t(clouds.size() / MDL_CLOUD_BYTES);
    dst->m_emitterCount = dst->m_cloudCount ? emitterCount : 0;
    if (dst->m_cloudCount) {
        dst->m_clouds = base + cloudsAt;
        dst->m_emitters = dst->m_clouds + clouds.size();
        dst->m_cloudParamCount = uint32_t(obstacleTypes.size());
        if (dst->m_cloudParamCount) {
            dst->m_cloudParams = base + obstaclesAt;
            dst->m_cloudParamValues = reinterpret_cast<uint32_t*>(base + obstacleTypesAt);
        }
    } else {
        dst->m_emitterOwner.clear();
        dst->m_emitterRank.clear();
    }
    for (const auto& [at, bytes] : cloths)
        dst->m_cloths.push_back({base + at, bytes});
    for (size_t at : trackAt)
        dst->m_section100.push_back(base + at);
}

}  // namespace

// Checks the skeleton, then each part, and gathers the accepted parts into sets. Only then are
// groups, seams, skeleton and tables worked out, since each depends on everything that was
// gathered. partResults gets a part's class flags if it was accepted and 0 if not.
void ModelCombineGeometry(CMdlGeometry* dst, uint32_t count, CMdlGeometry* const* parts, CMdlSkeleton* skeleton,
                          const HGrTexture* blitTextures, uint32_t* partResults) {
    ASSERTMSG(dst->m_geosets.empty(), "!m_geoCount");
    ASSERTMSG(dst->m_cloths.empty(), "!m_clothCount");
    ASSERTMSG(!dst->m_lightningCount, "!m_lightningSystemCount");
    // Combining rewrites the skeleton in place: only a model's private copy may be combined.
    ASSERTMSG(skeleton->m_parent && skeleton->m_data.empty(), "skeleton->m_parent");
    // Stands in when no textures are handed in, so that the slots can be tested without a null
    // check.
    static const HGrTexture kNoBlit[6] = {};
    Combiner c;
    c.dst = dst;
    c.skel = skeleton;
    c.blit = blitTextures ? blitTextures : kNoBlit;
    dst->m_modelSignature = skeleton->m_modelSignature;
    dst->m_visSignature = skeleton->m_visSignature;
    const uint32_t nodes = uint32_t(skeleton->m_nodes.size());
    c.attachCounts.assign(nodes, 0);
    const char16_t* refusal = nullptr;
    if (!(dst->m_geometryFlags & MODEL_GEOMETRY_FLAG_BLIT_REQUIRED))
        for (uint32_t a = 0; a < skeleton->m_attachCount && !refusal; ++a) {
            const uint32_t t = U32(skeleton->m_attachments, MDL_ATTACH_BYTES * a + 16);
            if (t >= nodes)
                refusal = u"attachment transform out of range";
            else
                ++c.attachCounts[t];
        }
    if (!refusal)
        refusal = SkeletonRefusal(skeleton, c.attachCounts);
    if (refusal) {
        FileDisplayName display;
        LogMsg(LOG_TYPE_ERROR, u"Model: skeleton '%s' cannot be combined (%s)", DisplayName(skeleton->m_name, &display),
               refusal);
        // With a skeleton that cannot be pruned no part is taken, and dst has received nothing but
        // the two signatures.
        std::fill(partResults, partResults + count, 0u);
        return;
    }

    for (uint32_t i = 0; i < count; ++i) {
        const CMdlGeometry* p = parts[i];
        partResults[i] = 0;
        // A part made for another skeleton is passed over without a message; its result stays 0.
        if (p->m_modelSignature != skeleton->m_modelSignature || p->m_visSignature != skeleton->m_visSignature)
            continue;
        if (const char16_t* why = PartRefusal(c, p, &c.attachCounts)) {
            FileDisplayName display;
            LogMsg(LOG_TYPE_ERROR, u"Model: part '%s' left out of the combination (%s)", DisplayName(p->m_name, &display),
                   why);
            continue;
        }
        partResults[i] = p->m_classFlags;
        dst->m_classFlags |= p->m_classFlags;
        dst->m_geometryFlags |= p->m_geometryFlags;
        Gather(&c, p);
    }

    // Filled after gathering and before the steps below, which mark transforms in it.
    c.remap.assign(nodes, Remap{});
    for (uint32_t i = 0; i < nodes; ++i) {
        std::memcpy(c.remap[i].pivot, skeleton->m_nodes[i].pivot, 12);
        c.remap[i].flags = skeleton->m_nodes[i].flags;
    }
    // The order matters: groups must exist before seams look them up, and all marks and attachment
    // points must be in before Prune decides what stays. The last steps need its matrix numbers
    // and the material numbers.
    GroupsStep(&c);
    SeamsStep(&c);
    SeamGroupStep(&c);
    NumberGroups(&c);
    std::vector<std::array<uint32_t, 6>> attachments;
    MergeAttachments(&c, &attachments);
    Prune(&c, attachments);
    BuildMaterials(&c);
    CopyVertices(&c);
    BuildGeometry(&c, attachments);
    if (dst->m_geometryFlags & MODEL_GEOMETRY_FLAG_UNATTACHED)
        dst->m_nodeCount = c.matrixCount;
}
