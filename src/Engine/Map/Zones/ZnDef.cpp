// Zone definitions by id with reference counts, and the registry of what population needs
// of each variant file: sprite texture slots and sizes, model radii and view distances.
#include <algorithm>
#include <cstring>
#include <limits>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Const/ConstApi.h"
#include "Engine/Map/Zones/ZnInternal.h"

namespace {

// Folds ASCII a to z only; any other letter keeps its case. The texture and model registries build
// their keys here both when storing and when looking up, so a change to the folding must apply to
// both.
std::u16string UpperName(const char16_t* name) {
    std::u16string key(name);
    for (char16_t& c : key)
        if (c >= u'a' && c <= u'z')
            c = char16_t(c - u'a' + u'A');
    return key;
}

// Assembles the bytes lowest first, so the result depends neither on the host's byte order nor on
// the alignment of the address. The memcpy then reinterprets the bits without breaking aliasing
// rules.
float LoadF32(const uint8_t* at) {
    uint32_t bits = uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

}  // namespace

// The thresholds double from about 9.6 through 19.2 and 38.4 to 76.8, and the first one above the
// size decides. A size of 20 passes the first two and gives level 2; 76.8 or more falls through to
// the last level.
uint32_t ZnLevelOfSize(float size) {
    for (uint32_t level = 0; level < ZONE_LEVEL_COUNT - 1; ++level) {
        float threshold = float(1u << level) * 96.0f * 0.1f;
        if (size < threshold)
            return level;
    }
    return ZONE_LEVEL_COUNT - 1;
}

// The fade begins one fade length before the draw distance, but no earlier than half of it. Level
// 1 at detail 1 with class 2 gives max(4416 - 2000, 2208) = 2416. A class of 3 or more counts as
// class 1.
float ZnFadeStart(uint32_t level, uint32_t fadeClass, uint32_t detail) {
    uint32_t distance = IZones::LevelDistance(level, detail);
    uint32_t k = fadeClass < 3 ? fadeClass : 1;
    // Unsigned on purpose: level 0 wraps, and level-0 layers never read their fade start.
    uint32_t start = std::max(distance - IZones::FADE_LENGTH[k], distance / 2);
    return float(start);
}

// Runs all checks before it touches the id list or allocates, so a refused definition only raises
// the change counter. The new definition starts with a reference count of 0, so the next
// ZnDefPurge frees it unless ZnDefAddRef comes first.
IZones::Def* ZnDefAdd(CZones* zones, const IZones::DefInput& in, const char16_t** reason) {
    IZones::CDefTable& table = zones->defs;
    ++table.m_changes;
    uint32_t variants = 0;
    for (uint32_t i = 0; i < in.layerCount; ++i) {
        // The comparison of the value with itself catches NaN, which would pass both range tests.
        if (in.scale[i] != in.scale[i] || in.scale[i] < 0.0f || in.scale[i] > 0.5f) {
            *reason = u"a scale variance outside 0..0.5";
            return nullptr;
        }
        // The placement's ground test spans the size around a point: a negative or
        // not-a-number size would make that span run backwards.
        if (!(in.size[i] >= 0.0f && in.size[i] <= std::numeric_limits<float>::max())) {
            *reason = u"a layer size that is not a number of 0 or more";
            return nullptr;
        }
        if (in.pattern[i] > 4) {
            *reason = u"a pattern above 4";
            return nullptr;
        }
        // A placement keeps its variant in one byte.
        if (in.variantCount[i] > 256) {
            *reason = u"more than 256 variants in a layer";
            return nullptr;
        }
        // The sum over the layers is the length of the flat cumulative, flags and names arrays,
        // which hold the variants of all layers back to back.
        variants += in.variantCount[i];
    }
    uint32_t id = in.id;
    // Id 0 asks for an id to be picked further down, so it skips the range and duplicate checks.
    if (id && !ConstCapAllows(CONST_CAP_ZONE_DEF, id)) {
        *reason = u"a definition id out of range";
        return nullptr;
    }
    if (id && id < table.m_defArray.size() && table.m_defArray[id]) {
        *reason = u"a definition id given twice";
        return nullptr;
    }
    // A definition without variants is only logged and is still added.
    if (!variants)
        LogMsg(LOG_TYPE_PERF, u"Zones: Zone id #%d has zero models", int32_t(in.id));

    if (!id) {
        // Freed ids are reused last in, first out. Otherwise the id is the array's size, which is
        // 1 in a new table because entry 0 holds a null.
        if (!table.m_freeIds.empty()) {
            id = table.m_freeIds.back();
            table.m_freeIds.pop_back();
        } else {
            id = uint32_t(table.m_defArray.size());
        }
    }
    // An explicit id may lie far past the end. The gap is filled with nulls, which the duplicate
    // check and the purge treat as no definition.
    if (table.m_defArray.size() < size_t(id) + 1)
        table.m_defArray.resize(size_t(id) + 1, nullptr);
    ASSERTMSG(!table.m_defArray[id], "!m_defArray[id]");

    IZones::Def* def = new IZones::Def;
    def->id = id;
    def->cumulative.assign(in.cumulative, in.cumulative + variants);
    def->flags.assign(in.flags, in.flags + variants);
    def->nameStore.reserve(variants);
    for (uint32_t v = 0; v < variants; ++v)
        def->nameStore.emplace_back(in.names[v]);
    // The pointers are taken only once nameStore is complete. A short string keeps its characters
    // inside the string object, so a later move of the vector's elements would leave them
    // dangling.
    for (const std::u16string& name : def->nameStore)
        def->names.push_back(name.c_str());
    def->loaded.assign(variants, nullptr);
    def->drawDistance.assign(variants, 0.0f);
    def->layers.resize(in.layerCount);
    // Start of the current layer's share of the flat arrays. Layers of 3 and 2 variants start at 0
    // and 3. The layers keep raw pointers into the definition's vectors, so those vectors must not
    // be resized afterwards.
    uint32_t first = 0;
    for (uint32_t i = 0; i < in.layerCount; ++i) {
        IZones::Layer& layer = def->layers[i];
        layer.level = ZnLevelOfSize(in.size[i]);
        layer.fadeClass = in.fadeClass[i];
        // Computed for the grid's detail level at this moment; the stored value does not follow a
        // later change of detail.
        layer.fadeStart = ZnFadeStart(layer.level, layer.fadeClass, zones->grid.m_detail);
        layer.size = in.size[i];
        layer.clearance = in.clearance[i];
        layer.density = in.density[i];
        layer.scale = in.scale[i];
        layer.pattern = in.pattern[i];
        layer.variantCount = in.variantCount[i];
        layer.cumulative = def->cumulative.data() + first;
        layer.flags = def->flags.data() + first;
        layer.names = def->names.data() + first;
        layer.loaded = def->loaded.data() + first;
        layer.drawDistance = def->drawDistance.data() + first;
        first += layer.variantCount;
    }
    table.m_defArray[id] = def;
    return def;
}

void ZnDefAddRef(IZones::Def* def) {
    ++def->refCount;
}

// Reaching 0 frees nothing; the definition stays usable until the next ZnDefPurge.
void ZnDefRelease(IZones::Def* def) {
    // The count is unsigned, so one release too many would wrap it to a huge value and the purge
    // would then keep the definition.
    ASSERTMSG(def->refCount, "def->refCount");
    --def->refCount;
}

// Starts at 1 to keep id 0 off the free list, as 0 means "pick an id" in ZnDefAdd. Pointers to a
// freed definition, its layers or its names are invalid afterwards.
void ZnDefPurge(CZones* zones) {
    IZones::CDefTable& table = zones->defs;
    ASSERTMSG(table.m_defArray.size(), "m_defArray.Count()");
    for (uint32_t id = 1; id < table.m_defArray.size(); ++id) {
        IZones::Def* def = table.m_defArray[id];
        if (!def || def->refCount)
            continue;
        delete def;
        table.m_defArray[id] = nullptr;
        table.m_freeIds.push_back(id);
        ++table.m_changes;
    }
}

// Every reference must be released first, since the purge skips referenced definitions and the
// check after it expects only nulls.
void ZnDefTableDestroy(CZones* zones) {
    ZnDefPurge(zones);
    for (IZones::Def* def : zones->defs.m_defArray)
        ASSERTMSG(!def, "!*ptr");
    zones->defs.m_defArray.clear();
    zones->defs.m_freeIds.clear();
}

// Clearing the map invalidates pointers handed out earlier by ZnTextureFind. For the names "a",
// "A" and "b" the slots are 1 for "a" and 2 for "b": the repeat is dropped with its size and uses
// up no slot.
void ZnTextureSetTable(CZones* zones, uint32_t count, const char16_t* const* names, const Coord2u* sizes) {
    auto& textures = zones->models.m_textures;
    textures.clear();
    uint32_t slot = 1;
    for (uint32_t i = 0; i < count; ++i) {
        std::u16string key = UpperName(names[i]);
        if (textures.count(key))
            continue;
        textures.emplace(key, IZones::TextureInfo{names[i], slot++, sizes[i].x, sizes[i].y});
    }
}

const IZones::TextureInfo* ZnTextureFind(CZones* zones, const char16_t* name) {
    auto found = zones->models.m_textures.find(UpperName(name));
    return found == zones->models.m_textures.end() ? nullptr : &found->second;
}

// The result is stored even when the load fails, so a bad file is asked for once and then keeps
// the defaults. The returned pointer survives later insertions, because an unordered_map does not
// move its elements.
const IZones::ModelInfo* ZnModelInfoFind(CZones* zones, const char16_t* name) {
    std::u16string key = UpperName(name);
    auto found = zones->models.m_models.find(key);
    if (found != zones->models.m_models.end())
        return &found->second;
    IZones::ModelInfo info = {0.0f, 0.0f, 3000.0f, 0};
    uint32_t fileFlags = 0;
    TArray<uint8_t> entries(64);
    if (ZnGetOps()->modelLoadInfo(name, &fileFlags, &entries)) {
        // Entries are 16 bytes: a kind, two floats and four bytes not read here. An incomplete
        // entry at the end is ignored, so 40 bytes yield two entries.
        for (uint32_t at = 0; at + 16 <= entries.Count(); at += 16) {
            const uint8_t* entry = entries.Ptr() + at;
            uint32_t kind = uint32_t(entry[0]) | uint32_t(entry[1]) << 8 | uint32_t(entry[2]) << 16 |
                            uint32_t(entry[3]) << 24;
            float a = LoadF32(entry + 4), b = LoadF32(entry + 8);
            if (kind == 0) {
                // Kind 0 fills the extent only while it is still 0, whereas kind 1 overwrites it.
                // A non-zero extent from kind 1 therefore wins in either order.
                if (info.extent == 0.0f)
                    info.extent = b;
                // The factor is about 6.79, so b = 600 with a = 100 gives roughly 4073, while b =
                // 300 gives about 2036 and is raised to 3000. With several kind 0 entries the last
                // one sets the distance.
                float distance = std::max(b, 2.0f * a) * 5.2083335f / 0.767327f;
                // A NaN from the file counts as the least distance.
                info.viewDistance = distance >= 16000.0f ? 16000.0f : distance >= 3000.0f ? distance : 3000.0f;
            } else if (kind == 1) {
                info.radius = a;
                info.extent = b;
            }
        }
        // Blocks reads this to exempt the model from fading when it stands before the target.
        info.noFade = (fileFlags & 0x40) ? 1 : 0;
    }
    return &zones->models.m_models.emplace(key, info).first->second;
}
