// The shader cache of a Direct3D 9 device context: material shader records shared by
// content under small ids with reference counts, their Direct3D pixel shaders made on first
// request, and the vertex shader variants draws ask for, each with the constant map the
// draw code uploads through. Memory only; rebuilt after a device loss. Rendering thread.
#pragma once

#include "Engine/Gr/Dx9/DxShared.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

struct D3d9Device;
struct D3d9PixelShader;
struct D3d9VertexShader;

struct Dx9ShaderVariant {
    DxVertexShaderKey key;
    std::vector<uint32_t> constMap;  // (id, register word) pairs, by id
    D3d9VertexShader* shader;
};

struct Dx9ShaderCacheEntry : DxShaderSlot {
    std::vector<uint32_t> constMap;  // pixel shaders, made with the shader
    D3d9PixelShader* pixelShader;
    std::vector<Dx9ShaderVariant*> variants;  // vertex shaders
};

struct Dx9ShaderCache : DxShaderRegistry {
    std::vector<uint32_t> tokens;  // the vertex shader generator writes here
    D3d9Device* device;
    std::unordered_multimap<uint32_t, Dx9ShaderVariant*> variantTable;
};

Dx9ShaderCache* Dx9ShaderCacheCreate(D3d9Device* device);
// The record's id with one more reference; the record must hold tokens.
uint32_t Dx9ShaderCacheAdd(Dx9ShaderCache* cache, const DxShaderRecord& shader);
void Dx9ShaderCacheRelease(Dx9ShaderCache* cache, uint32_t id);
// A pixel shader id's Direct3D shader (null while the device refuses it; the next request
// tries again) and its constant map of pairs words.
D3d9PixelShader* Dx9ShaderCacheGetPixelShader(Dx9ShaderCache* cache, const uint32_t** constMap, uint32_t* pairs,
                                              uint32_t id);
// The vertex shader variant of a binary vertex shader id (its one variant), or of a
// generated one (id -1) for the draw state, and its map. A generated stream the device
// refuses is made again from a reduced state; null when nothing is left to reduce.
D3d9VertexShader* Dx9ShaderCacheGetVertexShader(Dx9ShaderCache* cache, const uint32_t** constMap, uint32_t* pairs,
                                                uint32_t vertexShaderId, uint32_t flags, uint32_t vertexFormat,
                                                uint32_t texGenCount, const uint32_t* texGen, uint32_t boneCount);
void Dx9ShaderCacheFree(Dx9ShaderCache* cache);
// The (id, register word) pairs of a record's constants, sorted by id: built-in ids by
// name, others after the built-in ones at the renderer core's index for the name.
void Dx9ShaderCacheBuildConstMap(const DxShaderEntry& record, std::vector<uint32_t>* map);
