/*
 * Turns registered token records into Direct3D 9 shaders on request and keeps them until the
 * record or the whole cache goes. Pixel shaders hang on the record's entry. Vertex shaders are
 * variants in a hash table, and those made from a record are also listed in its entry, so that
 * destroying the entry can take them out of the table. Generated variants belong to no entry and
 * stay until the cache is freed. Both getters lend out a constant map whose storage stays with the
 * cache.
 */
#include "Engine/Gr/Dx9/Dx9ShaderCache.h"

#include "Engine/Gr/Dx9/Dx9Int.h"
#include "Engine/Gr/Dx9/Dx9Shader.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"

#include <algorithm>
#include <iterator>

namespace {

// The downcast holds because the factory in Dx9ShaderCacheAdd makes its slots as
// Dx9ShaderCacheEntry.
Dx9ShaderCacheEntry* EntryOf(Dx9ShaderCache* cache, uint32_t id) {
    return static_cast<Dx9ShaderCacheEntry*>(DxShaderRegistryGet(cache, id));
}

void DestroyVariant(Dx9ShaderCache* cache, Dx9ShaderVariant* variant) {
    // Different keys can share a hash, so the range is searched for this very pointer; erasing by
    // hash would drop unrelated variants too. The hash is worked out again from the key, which
    // therefore must not change once the variant is in the table.
    auto range = cache->variantTable.equal_range(DxVertexShaderKeyHash(variant->key));
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == variant) {
            cache->variantTable.erase(it);
            break;
        }
    }
    if (variant->shader)
        D3d9VertexShaderRelease(variant->shader);
    delete variant;
}

void DestroyEntry(Dx9ShaderCache* cache, Dx9ShaderCacheEntry* entry) {
    // DestroyVariant does not touch entry->variants, so the loop stays valid while the variants
    // are deleted.
    for (Dx9ShaderVariant* variant : entry->variants)
        DestroyVariant(cache, variant);
    if (entry->pixelShader)
        D3d9PixelShaderRelease(entry->pixelShader);
    DxShaderEntryDestroy(&entry->record);
    delete entry;
}

}  // namespace

Dx9ShaderCache* Dx9ShaderCacheCreate(D3d9Device* device) {
    auto* cache = new Dx9ShaderCache{};
    cache->device = device;
    cache->tokens.reserve(64);
    cache->variantTable.reserve(8);
    return cache;
}

uint32_t Dx9ShaderCacheAdd(Dx9ShaderCache* cache, const DxShaderRecord& shader) {
    // Value initialisation leaves pixelShader null, which Dx9ShaderCacheGetPixelShader reads as
    // not made yet.
    return DxShaderRegistryAdd(cache, shader, []() -> DxShaderSlot* { return new Dx9ShaderCacheEntry{}; });
}

void Dx9ShaderCacheRelease(Dx9ShaderCache* cache, uint32_t id) {
    if (DxShaderSlot* slot = DxShaderRegistryRelease(cache, id))
        DestroyEntry(cache, static_cast<Dx9ShaderCacheEntry*>(slot));
}

void Dx9ShaderCacheBuildConstMap(const DxShaderEntry& record, std::vector<uint32_t>* map) {
    const GrDdiCallbacks& cb = Dx9Callbacks();
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    for (size_t i = 0; i < record.names.size(); ++i) {
        const char* name = record.names[i].c_str();
        uint32_t id = Dx9ConstantIdByName(name);
        // A name without a built-in id is moved up by the renderer core's number for it. The high
        // half of the range word goes along, so 0x00020010 passes 2. Without the callback the id
        // stays at SHADER_CONST_USER.
        if (id == SHADER_CONST_USER && cb.GrMatConstRegisterCount)
            id += cb.GrMatConstRegisterCount(name, record.ranges[i] >> 16);
        pairs.emplace_back(id, record.ranges[i]);
    }
    // Ids are unique within a shader, so any sort gives the one order.
    std::sort(pairs.begin(), pairs.end());
    map->clear();
    for (const auto& [id, range] : pairs) {
        map->push_back(id);
        map->push_back(range);
    }
}

D3d9PixelShader* Dx9ShaderCacheGetPixelShader(Dx9ShaderCache* cache, const uint32_t** constMap, uint32_t* pairs,
                                              uint32_t id) {
    Dx9ShaderCacheEntry* entry = EntryOf(cache, id);
    ASSERTMSG(entry->isPixelShader, "ptr->isPixelShader");
    if (!entry->pixelShader) {
        // Not checked: a refused shader stays absent and the next request tries again.
        D3d9DeviceCreatePixelShader(cache->device, entry->record.tokens.data(),
                                    static_cast<uint32_t>(entry->record.tokens.size()), &entry->pixelShader);
        // Filled whether or not the device took the shader, so the caller gets a usable map even
        // beside a null result.
        Dx9ShaderCacheBuildConstMap(entry->record, &entry->constMap);
    }
    *constMap = entry->constMap.data();
    *pairs = static_cast<uint32_t>(entry->constMap.size() / 2);
    return entry->pixelShader;
}

D3d9VertexShader* Dx9ShaderCacheGetVertexShader(Dx9ShaderCache* cache, const uint32_t** constMap, uint32_t* pairs,
                                                uint32_t vertexShaderId, uint32_t flags, uint32_t vertexFormat,
                                                uint32_t texGenCount, const uint32_t* texGen, uint32_t boneCount) {
    DxVertexShaderKey key{};
    const bool generated = vertexShaderId == DDI_INVALID_ID;
    // For a stored shader only the id is set and the rest of the key stays zero, so different draw
    // states all find its one variant.
    key.vertexShaderId = vertexShaderId;
    if (generated) {
        ASSERTMSG(texGenCount < std::size(key.texGen), "texGenCount < arrsize(key.texGen)");
        key.state = flags;
        key.fvf = vertexFormat;
        key.texGenCount = texGenCount;
        std::copy_n(texGen, texGenCount, key.texGen);
    }
    const uint32_t hash = DxVertexShaderKeyHash(key);
    auto range = cache->variantTable.equal_range(hash);
    for (auto it = range.first; it != range.second; ++it) {
        if (DxVertexShaderKeyEqual(it->second->key, key)) {
            *constMap = it->second->constMap.data();
            *pairs = static_cast<uint32_t>(it->second->constMap.size() / 2);
            return it->second->shader;
        }
    }
    Dx9ShaderCacheEntry* entry = nullptr;
    if (!generated) {
        entry = static_cast<Dx9ShaderCacheEntry*>(
            vertexShaderId < cache->m_shaderData.size() ? cache->m_shaderData[vertexShaderId] : nullptr);
        ASSERTMSG(entry, "data");
        ASSERTMSG(entry->id == vertexShaderId, "data->id == vertexShaderId");
        ASSERTMSG(!entry->isPixelShader, "!vsData->isPixelShader");
    }
    auto* variant = new Dx9ShaderVariant{key, {}, nullptr};
    // Entered before the shader is made, so a variant whose shader ends up null is found by the
    // next lookup and returned as null without asking the device again.
    cache->variantTable.emplace(hash, variant);
    if (generated) {
        // A stream the device refuses is made again with less work until nothing is left
        // to drop; the variant keeps the key it was asked for, so the next draw with that
        // key gets the reduced shader at once.
        uint32_t state = flags;
        for (;;) {
            DxShaderGenVertexBuild(&cache->tokens, &variant->constMap, state, vertexFormat, texGenCount, key.texGen,
                                   boneCount, DxShaderGenBackEnd::Dx9);
            if (!D3dFailed(D3d9DeviceCreateVertexShader(cache->device, cache->tokens.data(),
                                                         static_cast<uint32_t>(cache->tokens.size()),
                                                         &variant->shader)))
                break;
            // Null is also the final result when DxShaderReduceState has nothing left to drop.
            variant->shader = nullptr;
            LogMsgAnsi(LOG_TYPE_ERROR, "Failed to create vertex shader, reducing complexity.\n");
            if (!DxShaderReduceState(&state))
                break;
        }
    } else {
        // The entry's list is what lets DestroyEntry find this variant when the record goes.
        entry->variants.push_back(variant);
        Dx9ShaderCacheBuildConstMap(entry->record, &variant->constMap);
        DX9_CHECK(D3d9DeviceCreateVertexShader(cache->device, entry->record.tokens.data(),
                                               static_cast<uint32_t>(entry->record.tokens.size()), &variant->shader));
    }
    *constMap = variant->constMap.data();
    *pairs = static_cast<uint32_t>(variant->constMap.size() / 2);
    return variant->shader;
}

void Dx9ShaderCacheFree(Dx9ShaderCache* cache) {
    if (!cache)
        return;
    for (DxShaderSlot* slot : cache->m_shaderData) {
        if (!slot)
            continue;
        // References still counted are dropped here, since the entries go with the cache whoever
        // holds them.
        slot->record.m_refCount = 0;
        DestroyEntry(cache, static_cast<Dx9ShaderCacheEntry*>(slot));
    }
    // The entries have already removed their own variants, so generated ones remain.
    // DestroyVariant erases one table element per turn, which ends the loop.
    while (!cache->variantTable.empty())
        DestroyVariant(cache, cache->variantTable.begin()->second);
    delete cache;
}
