// The program cache: every GL shader object the back end compiles lives here, found by
// content, and dies with the device context (registered material shaders die with their
// last reference, taking their vertex programs along).
#include "Engine/Gr/Gles3/GlShaderCache.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"

#include <algorithm>
#include <cstring>

using IGles3::GlShaderEntry;
using IGles3::GlStageShader;
using IGles3::GlVertexProgram;
using IGles3::GlVertexProgramKey;

namespace {

// Builds GL shaders on first request and keeps them for later draws. Registered material shaders
// sit in registry slots, while vertex programs and texture stage shaders are found through hash
// maps whose hits are confirmed by a full comparison. A material's vertex programs are listed both
// in the shared map and in their entry, so removal has to clear both. Where a material or stage
// shader fails to compile, one shared default takes its place, and for that reason ordinary
// clean-up skips the defaults and the cache deletes them last.
constexpr char kDefaultFragment[] =
    "#version 300 es\nprecision highp float;\nout vec4 fragColor;\nvoid main () {\n"
    "  fragColor = vec4(1.0, 0.0, 1.0, 1.0);\n}\n";
constexpr char kDefaultVertex[] =
    "#version 300 es\nprecision highp float;\nlayout(location = 0) in vec3 a_position;\nvoid main () {\n"
    "  gl_Position = vec4(a_position, 1.0);\n}\n";
// Pins the exact text lengths, including the closing zero, so an edit to either source must update
// its number here.
static_assert(sizeof(kDefaultFragment) == 117 && sizeof(kDefaultVertex) == 137);

// The uniform names and range words of a binding, as the translator takes them.
struct NamedRanges {
    std::vector<const char*> names;
    std::vector<uint32_t> ranges;
    // The view only borrows: this object, and the strings its names point to, must outlive it and
    // stay unchanged.
    GlShaderRanges View() const {
        return GlShaderRanges{static_cast<uint32_t>(names.size()), names.data(), ranges.data()};
    }
};

NamedRanges BuiltinRanges(const GlShaderBinding& binding) {
    NamedRanges out;
    for (const GlShaderBindingPair& pair : binding.pairs) {
        out.names.push_back(GlShaderConstGetName(pair.constantId));
        out.ranges.push_back(pair.range);
    }
    return out;
}

// The pointers lead into the record's own strings and keep the record's order, in which names and
// ranges match by index.
NamedRanges RecordRanges(const DxShaderEntry& record) {
    NamedRanges out;
    for (size_t i = 0; i < record.names.size(); ++i) {
        out.names.push_back(record.names[i].c_str());
        out.ranges.push_back(record.ranges[i]);
    }
    return out;
}

// Many entries can share a default handle, so deleting it with one of them would break the others.
// Zero means there is no shader to delete.
void DeleteShaderUnlessDefault(GlShaderCache* cache, GLuint shader) {
    if (shader && shader != cache->defaultFragment && shader != cache->defaultVertex)
        glDeleteShader(shader);
}

// Finds the map position by hashing the key again, so a key must not change once its program is
// stored. Programs with equal hashes are told apart by address, and the loop stops at the erase
// because the iterator is no longer valid.
void DestroyVertexProgram(GlShaderCache* cache, GlVertexProgram* program) {
    uint32_t hash = DxVertexShaderKeyHash(program->key);
    auto range = cache->vertexPrograms.equal_range(hash);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == program) {
            cache->vertexPrograms.erase(it);
            break;
        }
    }
    DeleteShaderUnlessDefault(cache, program->binding.shader);
    delete program;
}

void DestroyEntry(GlShaderCache* cache, GlShaderEntry* entry) {
    // The programs have to leave the shared map before the entry dies, otherwise a later lookup
    // could find a program whose material shader is gone.
    for (GlVertexProgram* program : entry->programs)
        DestroyVertexProgram(cache, program);
    entry->programs.clear();
    DeleteShaderUnlessDefault(cache, entry->binding.shader);
    DxShaderEntryDestroy(&entry->record);
    delete entry;
}

// The cast holds because GlShaderCacheRegisterShader creates each slot as a GlShaderEntry. Callers
// use the result without a null test, so the id must be a registered one.
GlShaderEntry* EntryOf(GlShaderCache* cache, uint32_t id) {
    return static_cast<GlShaderEntry*>(DxShaderRegistryGet(cache, id));
}

}  // namespace

GlShaderCache* GlShaderCacheCreate(GlContext* context) {
    auto* cache = new GlShaderCache{};
    cache->context = context;
    cache->tokens.reserve(64);
    cache->vertexPrograms.reserve(8);
    cache->stageShaders.reserve(8);
    return cache;
}

// Needs the GL context current. Objects that release shaders in their destructor, such as the
// binary materials, have to be destroyed earlier, since they call back into this cache.
void GlShaderCacheDestroy(GlShaderCache* cache) {
    if (!cache)
        return;
    for (auto& [hash, stage] : cache->stageShaders) {
        DeleteShaderUnlessDefault(cache, stage->shader);
        delete stage;
    }
    cache->stageShaders.clear();
    // Material vertex programs go with their entries; the rest are generated ones.
    for (DxShaderSlot* slot : cache->m_shaderData) {
        if (!slot)
            continue;
        // Entries go however many references are left.
        slot->record.m_refCount = 0;
        DestroyEntry(cache, static_cast<GlShaderEntry*>(slot));
    }
    cache->m_shaderData.clear();
    // Each call erases the program it destroys, so the loop takes the first element again until
    // the map is empty.
    while (!cache->vertexPrograms.empty())
        DestroyVertexProgram(cache, cache->vertexPrograms.begin()->second);
    if (cache->defaultProgram)
        glDeleteProgram(cache->defaultProgram);
    // The defaults come after everything else, because the deletions above compare against these
    // handles to skip them.
    if (cache->defaultFragment)
        glDeleteShader(cache->defaultFragment);
    if (cache->defaultVertex)
        glDeleteShader(cache->defaultVertex);
    delete cache;
}

uint32_t GlShaderCacheRegisterShader(GlShaderCache* cache, const DxShaderRecord& shader) {
    // The registry creates slots through this factory, which gives them the larger GlShaderEntry
    // type that the casts in this cache rely on.
    return DxShaderRegistryAdd(cache, shader, []() -> DxShaderSlot* { return new GlShaderEntry{}; });
}

void GlShaderCacheReleaseShader(GlShaderCache* cache, uint32_t id) {
    // A null result means there is no entry to destroy; otherwise the slot is handed over and
    // freed here.
    if (DxShaderSlot* slot = DxShaderRegistryRelease(cache, id))
        DestroyEntry(cache, static_cast<GlShaderEntry*>(slot));
}

// Rebuilds the pairs from scratch, turning each constant name into an id and keeping its range
// word.
void GlShaderCacheBindConstants(const DxShaderEntry& entry, GlShaderBinding* binding) {
    binding->pairs.clear();
    const GrDdiCallbacks& cb = GlCallbacks();
    for (size_t i = 0; i < entry.names.size(); ++i) {
        uint32_t range = entry.ranges[i];
        uint32_t id = GlShaderConstFind(entry.names[i].c_str());
        // Ids below 54 are kept as found. Other names are numbered from 54 by the callback, so an
        // index of 3 becomes 57; without the callback they get 54.
        if (id >= 54) {
            uint32_t index = cb.GrMatConstRegisterCount ? cb.GrMatConstRegisterCount(entry.names[i].c_str(), range >> 16)
                                                        : 0;
            id = 54 + index;
        }
        binding->pairs.push_back({id, range});
    }
    // Orders the pairs by constant id; the stable sort keeps constants with the same id in record
    // order.
    std::stable_sort(binding->pairs.begin(), binding->pairs.end(),
                     [](const GlShaderBindingPair& a, const GlShaderBindingPair& b) { return a.constantId < b.constantId; });
}

const GlShaderBinding* GlShaderCacheGetPixelShader(GlShaderCache* cache, uint32_t id, uint32_t flipMask,
                                                   uint32_t projectionMask) {
    GlShaderEntry* entry = EntryOf(cache, id);
    ASSERTMSG(entry->isPixelShader, "ptr->isPixelShader");
    if (!entry->compiled) {
        // Set before the compile and left set when it fails, so a broken shader is not compiled
        // again at each draw.
        entry->compiled = true;
        NamedRanges named = RecordRanges(entry->record);
        GLuint shader = GlShaderCompileFragment(entry->record.tokens.data(),
                                                static_cast<uint32_t>(entry->record.tokens.size()), named.View(),
                                                flipMask, projectionMask);
        if (!shader) {
            LogMsgAnsi(LOG_TYPE_ERROR, "Failed to transpile pixel shader %u, using default", id);
            shader = GlShaderCacheGetDefaultFragment(cache);
        }
        entry->binding.shader = shader;
        GlShaderCacheBindConstants(entry->record, &entry->binding);
    }
    // The binding belongs to the entry, so the pointer is good until the shader's last reference
    // is released.
    return &entry->binding;
}

GLuint GlShaderCacheGetStageShader(GlShaderCache* cache, uint32_t flipMask, uint32_t projectionMask, uint32_t flags,
                                   uint32_t flags2, uint32_t count, const uint32_t* states) {
    const uint32_t words[4] = {flipMask, projectionMask, flags, flags2};
    // Both the states and the four words go into the hash, but different inputs can still collide,
    // so the loop below compares each field.
    uint32_t hash = Dx9ShaderHashStep(DX9_SHADER_HASH_SEED, states, size_t{count} * 4);
    hash = Dx9ShaderHashStep(hash, words, sizeof(words));
    auto range = cache->stageShaders.equal_range(hash);
    for (auto it = range.first; it != range.second; ++it) {
        const GlStageShader& s = *it->second;
        if (s.flipMask == flipMask && s.projectionMask == projectionMask && s.flags == flags && s.flags2 == flags2 &&
            s.states.size() == count && (!count || !memcmp(s.states.data(), states, size_t{count} * 4)))
            return s.shader;
    }
    // The states are copied, because the caller's array need not outlive the call while later
    // lookups compare against it.
    auto* stage = new GlStageShader{hash, flipMask, projectionMask, flags, flags2,
                                    std::vector<uint32_t>(states, states + count), 0};
    stage->shader = GlShaderGenTssBuild(flipMask, projectionMask, flags, flags2, count, states);
    if (!stage->shader) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Failed to create texture stage shader, using default");
        // The default is stored under this key too, so the same failing stage setup is not built a
        // second time.
        stage->shader = GlShaderCacheGetDefaultFragment(cache);
    }
    cache->stageShaders.emplace(hash, stage);
    return stage->shader;
}

bool GlShaderReduceState(uint32_t* state) { return DxShaderReduceState(state); }

void GlShaderCacheGetVertexProgram(GlShaderCache* cache, const GlShaderBinding** out, uint32_t vertexShaderId,
                                   uint32_t state, uint32_t vertexFormat, uint32_t texGenCount, const uint32_t* texGen,
                                   uint32_t options) {
    GlVertexProgramKey key{};
    // The count must be strictly below the array size, so the last element stays unused.
    ASSERTMSG(texGenCount < std::size(key.texGen), "texGenCount < arrsize(key.texGen)");
    bool generated = vertexShaderId == DDI_INVALID_ID;
    // A material shader brings its own code, so state and generation words are zeroed in its key.
    // Two draws that differ only in those words then share one program, while generated programs
    // are kept apart by them.
    key.state = generated ? state : 0;
    key.fvf = vertexFormat;
    key.vertexShaderId = vertexShaderId;
    key.texGenCount = texGenCount;
    for (uint32_t i = 0; i < texGenCount; ++i)
        key.texGen[i] = generated ? texGen[i] : 0;
    uint32_t hash = DxVertexShaderKeyHash(key);
    auto range = cache->vertexPrograms.equal_range(hash);
    for (auto it = range.first; it != range.second; ++it) {
        if (DxVertexShaderKeyEqual(it->second->key, key)) {
            *out = &it->second->binding;
            return;
        }
    }
    // Allocated on its own so that the binding's address, which callers receive, stays the same
    // when the map grows.
    auto* program = new GlVertexProgram{key, {}};
    cache->vertexPrograms.emplace(hash, program);
    if (generated) {
        // Only this working copy is reduced. The key keeps the requested state, so the next draw
        // with that state finds the simpler program at once instead of repeating the failed
        // attempts.
        uint32_t current = state;
        for (;;) {
            // The token buffer is shared scratch space; it and the pairs are emptied so that an
            // attempt starts without leftovers from the one before.
            cache->tokens.clear();
            program->binding.pairs.clear();
            GlShaderGenVertexBuild(&cache->tokens, &program->binding, current, vertexFormat, texGenCount, key.texGen,
                                   options);
            NamedRanges named = BuiltinRanges(program->binding);
            program->binding.shader = GlShaderCompileVertex(
                cache->tokens.data(), static_cast<uint32_t>(cache->tokens.size()), named.View(), vertexFormat);
            if (program->binding.shader)
                break;
            LogMsgAnsi(LOG_TYPE_ERROR, "Failed to create vertex shader, reducing complexity.\n");
            // A false result means the state cannot be simplified further, which ends the
            // attempts.
            if (!GlShaderReduceState(&current))
                break;
        }
    } else {
        GlShaderEntry* entry = EntryOf(cache, vertexShaderId);
        ASSERT(!entry->isPixelShader);
        // Ties the program to its material shader, so that DestroyEntry removes it along with the
        // shader.
        entry->programs.push_back(program);
        GlShaderCacheBindConstants(entry->record, &program->binding);
        // The compiler gets the ranges in record order, independent of the sorted pairs in the
        // binding.
        NamedRanges named = RecordRanges(entry->record);
        program->binding.shader = GlShaderCompileVertex(
            entry->record.tokens.data(), static_cast<uint32_t>(entry->record.tokens.size()), named.View(), vertexFormat);
        if (!program->binding.shader) {
            LogMsgAnsi(LOG_TYPE_ERROR, "Failed to transpile vertex shader %u, using default", vertexShaderId);
            program->binding.shader = GlShaderCacheGetDefaultVertex(cache);
        }
    }
    *out = &program->binding;
}

// Built on first need and then shared; a zero handle counts as not built yet. The length passed
// leaves out the closing zero of the text.
GLuint GlShaderCacheGetDefaultFragment(GlShaderCache* cache) {
    if (!cache->defaultFragment) {
        cache->defaultFragment =
            GlShaderCompileSource(GL_FRAGMENT_SHADER, kDefaultFragment, sizeof(kDefaultFragment) - 1);
        ASSERTMSG(cache->defaultFragment, "GL ES 3.0 default fragment shader compilation failed");
    }
    return cache->defaultFragment;
}

// Works like the fragment default, and GlShaderCacheDestroy likewise deletes it separately from
// the shaders that fell back to it.
GLuint GlShaderCacheGetDefaultVertex(GlShaderCache* cache) {
    if (!cache->defaultVertex) {
        cache->defaultVertex = GlShaderCompileSource(GL_VERTEX_SHADER, kDefaultVertex, sizeof(kDefaultVertex) - 1);
        ASSERTMSG(cache->defaultVertex, "GL ES 3.0 default vertex shader compilation failed");
    }
    return cache->defaultVertex;
}

// Fetching both default shaders builds them if needed, so this can be called before either exists.
GLuint GlShaderCacheGetDefaultProgram(GlShaderCache* cache) {
    if (!cache->defaultProgram) {
        cache->defaultProgram =
            GlShaderLinkProgram(GlShaderCacheGetDefaultVertex(cache), GlShaderCacheGetDefaultFragment(cache));
        ASSERTMSG(cache->defaultProgram, "GL ES 3.0 default program link failed");
    }
    return cache->defaultProgram;
}
