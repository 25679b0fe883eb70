// The program cache: every GL shader object the back end compiles lives here, found by
// content, and dies with the device context (registered material shaders die with their
// last reference, taking their vertex programs along).
#include "Engine/Gr/Gles3/GlShaderCache.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"

#include <algorithm>
#include <atomic>
#include <cstring>

using IGles3::GlShaderEntry;
using IGles3::GlStageShader;
using IGles3::GlVertexProgram;
using IGles3::GlVertexProgramKey;

namespace {

constexpr char kDefaultFragment[] =
    "#version 300 es\nprecision highp float;\nout vec4 fragColor;\nvoid main () {\n"
    "  fragColor = vec4(1.0, 0.0, 1.0, 1.0);\n}\n";
constexpr char kDefaultVertex[] =
    "#version 300 es\nprecision highp float;\nlayout(location = 0) in vec3 a_position;\nvoid main () {\n"
    "  gl_Position = vec4(a_position, 1.0);\n}\n";
static_assert(sizeof(kDefaultFragment) == 117 && sizeof(kDefaultVertex) == 137);

uint32_t KeyHash(const GlVertexProgramKey& key) {
    uint32_t h = key.state ^ key.fvf ^ key.vertexShaderId;
    for (uint32_t i = 0; i < key.texGenCount; ++i)
        h ^= key.texGen[i];
    return h;
}

bool KeyEqual(const GlVertexProgramKey& a, const GlVertexProgramKey& b) {
    if (a.state != b.state || a.fvf != b.fvf || a.vertexShaderId != b.vertexShaderId || a.texGenCount != b.texGenCount)
        return false;
    for (uint32_t i = 0; i < a.texGenCount; ++i)
        if (a.texGen[i] != b.texGen[i])
            return false;
    return true;
}

// The uniform names and range words of a binding, as the translator takes them.
struct NamedRanges {
    std::vector<const char*> names;
    std::vector<uint32_t> ranges;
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

NamedRanges RecordRanges(const DxShaderEntry& record) {
    NamedRanges out;
    for (size_t i = 0; i < record.names.size(); ++i) {
        out.names.push_back(record.names[i].c_str());
        out.ranges.push_back(record.ranges[i]);
    }
    return out;
}

void DeleteShaderUnlessDefault(GlShaderCache* cache, GLuint shader) {
    if (shader && shader != cache->defaultFragment && shader != cache->defaultVertex)
        glDeleteShader(shader);
}

void DestroyVertexProgram(GlShaderCache* cache, GlVertexProgram* program) {
    uint32_t hash = KeyHash(program->key);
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
    for (GlVertexProgram* program : entry->programs)
        DestroyVertexProgram(cache, program);
    entry->programs.clear();
    DeleteShaderUnlessDefault(cache, entry->binding.shader);
    DxShaderEntryDestroy(&entry->record);
    delete entry;
}

GlShaderEntry* EntryOf(GlShaderCache* cache, uint32_t id) {
    ASSERTMSG(id < cache->m_shaderData.size(), "pixelShaderId < m_shaderData.Count()");
    GlShaderEntry* entry = cache->m_shaderData[id];
    ASSERTMSG(entry && entry->id == id, "ptr->id == pixelShaderId");
    return entry;
}

std::atomic_ref<uint32_t> RefOf(GlShaderEntry* entry) {
    return std::atomic_ref<uint32_t>(entry->record.m_refCount);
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

void GlShaderCacheDestroy(GlShaderCache* cache) {
    if (!cache)
        return;
    for (auto& [hash, stage] : cache->stageShaders) {
        DeleteShaderUnlessDefault(cache, stage->shader);
        delete stage;
    }
    cache->stageShaders.clear();
    // Material vertex programs go with their entries; the rest are generated ones.
    for (GlShaderEntry* entry : cache->m_shaderData) {
        if (!entry)
            continue;
        RefOf(entry).store(0);
        DestroyEntry(cache, entry);
    }
    cache->m_shaderData.clear();
    while (!cache->vertexPrograms.empty())
        DestroyVertexProgram(cache, cache->vertexPrograms.begin()->second);
    if (cache->defaultProgram)
        glDeleteProgram(cache->defaultProgram);
    if (cache->defaultFragment)
        glDeleteShader(cache->defaultFragment);
    if (cache->defaultVertex)
        glDeleteShader(cache->defaultVertex);
    delete cache;
}

uint32_t GlShaderCacheRegisterShader(GlShaderCache* cache, const DxShaderRecord& shader) {
    ASSERTMSG(shader.tokenCount && shader.tokens, "shader && shader->tokenCount");
    uint32_t version;
    memcpy(&version, shader.tokens, 4);
    bool isPixel = (version >> 16) == 0xFFFF;
    auto& table = isPixel ? cache->pixelShaders : cache->vertexShaders;
    uint32_t hash = Dx9ShaderCacheHash(shader);
    auto range = table.equal_range(hash);
    for (auto it = range.first; it != range.second; ++it) {
        if (DxShaderEntryEqual(it->second->record, shader)) {
            RefOf(it->second).fetch_add(1);
            return it->second->id;
        }
    }
    auto* entry = new GlShaderEntry{};
    DxShaderEntryInit(&entry->record, shader);
    entry->isPixelShader = isPixel;
    if (!cache->freeIds.empty()) {
        entry->id = cache->freeIds.back();
        cache->freeIds.pop_back();
    } else {
        entry->id = static_cast<uint32_t>(cache->m_shaderData.size());
        cache->m_shaderData.push_back(nullptr);
    }
    cache->m_shaderData[entry->id] = entry;
    table.emplace(hash, entry);
    RefOf(entry).fetch_add(1);
    return entry->id;
}

void GlShaderCacheReleaseShader(GlShaderCache* cache, uint32_t id) {
    ASSERT(id < cache->m_shaderData.size() && cache->m_shaderData[id]);
    GlShaderEntry* entry = cache->m_shaderData[id];
    uint32_t prevCount = RefOf(entry).fetch_sub(1);
    ASSERTMSG(prevCount, "prevCount");
    if (prevCount != 1)
        return;
    cache->m_shaderData[id] = nullptr;
    cache->freeIds.push_back(id);
    auto& table = entry->isPixelShader ? cache->pixelShaders : cache->vertexShaders;
    auto range = table.equal_range(entry->record.hash);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == entry) {
            table.erase(it);
            break;
        }
    }
    DestroyEntry(cache, entry);
}

void GlShaderCacheBindConstants(const DxShaderEntry& entry, GlShaderBinding* binding) {
    binding->pairs.clear();
    const GrDdiCallbacks& cb = GlCallbacks();
    for (size_t i = 0; i < entry.names.size(); ++i) {
        uint32_t range = entry.ranges[i];
        uint32_t id = GlShaderConstFind(entry.names[i].c_str());
        if (id >= 54) {
            uint32_t index = cb.GrMatConstRegisterCount ? cb.GrMatConstRegisterCount(entry.names[i].c_str(), range >> 16)
                                                        : 0;
            id = 54 + index;
        }
        binding->pairs.push_back({id, range});
    }
    std::stable_sort(binding->pairs.begin(), binding->pairs.end(),
                     [](const GlShaderBindingPair& a, const GlShaderBindingPair& b) { return a.constantId < b.constantId; });
}

const GlShaderBinding* GlShaderCacheGetPixelShader(GlShaderCache* cache, uint32_t id, uint32_t flipMask,
                                                   uint32_t projectionMask) {
    GlShaderEntry* entry = EntryOf(cache, id);
    ASSERTMSG(entry->isPixelShader, "ptr->isPixelShader");
    if (!entry->compiled) {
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
    return &entry->binding;
}

GLuint GlShaderCacheGetStageShader(GlShaderCache* cache, uint32_t flipMask, uint32_t projectionMask, uint32_t flags,
                                   uint32_t flags2, uint32_t count, const uint32_t* states) {
    const uint32_t words[4] = {flipMask, projectionMask, flags, flags2};
    uint32_t hash = Dx9ShaderHashStep(DX9_SHADER_HASH_SEED, states, size_t{count} * 4);
    hash = Dx9ShaderHashStep(hash, words, sizeof(words));
    auto range = cache->stageShaders.equal_range(hash);
    for (auto it = range.first; it != range.second; ++it) {
        const GlStageShader& s = *it->second;
        if (s.flipMask == flipMask && s.projectionMask == projectionMask && s.flags == flags && s.flags2 == flags2 &&
            s.states.size() == count && (!count || !memcmp(s.states.data(), states, size_t{count} * 4)))
            return s.shader;
    }
    auto* stage = new GlStageShader{hash, flipMask, projectionMask, flags, flags2,
                                    std::vector<uint32_t>(states, states + count), 0};
    stage->shader = GlShaderGenTssBuild(flipMask, projectionMask, flags, flags2, count, states);
    if (!stage->shader) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Failed to create texture stage shader, using default");
        stage->shader = GlShaderCacheGetDefaultFragment(cache);
    }
    cache->stageShaders.emplace(hash, stage);
    return stage->shader;
}

bool GlShaderReduceState(uint32_t* state) {
    uint32_t s = *state;
    if (s & 0x38)
        s -= 0x8;
    else if (s & 0x7)
        s -= 0x1;
    else if ((s & 0xC0) != 0x80)
        s = (s & ~0x7Fu) | 0x80;
    else
        return false;
    *state = s;
    return true;
}

void GlShaderCacheGetVertexProgram(GlShaderCache* cache, const GlShaderBinding** out, uint32_t vertexShaderId,
                                   uint32_t state, uint32_t vertexFormat, uint32_t texGenCount, const uint32_t* texGen,
                                   uint32_t options) {
    GlVertexProgramKey key{};
    ASSERTMSG(texGenCount < std::size(key.texGen), "texGenCount < arrsize(key.texGen)");
    bool generated = vertexShaderId == DDI_INVALID_ID;
    key.state = generated ? state : 0;
    key.fvf = vertexFormat;
    key.vertexShaderId = vertexShaderId;
    key.texGenCount = texGenCount;
    for (uint32_t i = 0; i < texGenCount; ++i)
        key.texGen[i] = generated ? texGen[i] : 0;
    uint32_t hash = KeyHash(key);
    auto range = cache->vertexPrograms.equal_range(hash);
    for (auto it = range.first; it != range.second; ++it) {
        if (KeyEqual(it->second->key, key)) {
            *out = &it->second->binding;
            return;
        }
    }
    auto* program = new GlVertexProgram{key, {}};
    cache->vertexPrograms.emplace(hash, program);
    if (generated) {
        uint32_t current = state;
        for (;;) {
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
            if (!GlShaderReduceState(&current))
                break;
        }
    } else {
        GlShaderEntry* entry = EntryOf(cache, vertexShaderId);
        ASSERT(!entry->isPixelShader);
        entry->programs.push_back(program);
        GlShaderCacheBindConstants(entry->record, &program->binding);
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

GLuint GlShaderCacheGetDefaultFragment(GlShaderCache* cache) {
    if (!cache->defaultFragment) {
        cache->defaultFragment =
            GlShaderCompileSource(GL_FRAGMENT_SHADER, kDefaultFragment, sizeof(kDefaultFragment) - 1);
        ASSERTMSG(cache->defaultFragment, "GL ES 3.0 default fragment shader compilation failed");
    }
    return cache->defaultFragment;
}

GLuint GlShaderCacheGetDefaultVertex(GlShaderCache* cache) {
    if (!cache->defaultVertex) {
        cache->defaultVertex = GlShaderCompileSource(GL_VERTEX_SHADER, kDefaultVertex, sizeof(kDefaultVertex) - 1);
        ASSERTMSG(cache->defaultVertex, "GL ES 3.0 default vertex shader compilation failed");
    }
    return cache->defaultVertex;
}

GLuint GlShaderCacheGetDefaultProgram(GlShaderCache* cache) {
    if (!cache->defaultProgram) {
        cache->defaultProgram =
            GlShaderLinkProgram(GlShaderCacheGetDefaultVertex(cache), GlShaderCacheGetDefaultFragment(cache));
        ASSERTMSG(cache->defaultProgram, "GL ES 3.0 default program link failed");
    }
    return cache->defaultProgram;
}
