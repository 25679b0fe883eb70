#include "Engine/Model/ModelPreload.h"

#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include "Base/Os/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrTexFile.h"
#include "Engine/Model/MdlDecomp.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/ModelObj.h"

namespace {

struct ModelPreloadEntry {
    uint32_t fileId;
    HFile file;  // null once finished
    HModel model;
    bool pending;
    std::list<ModelPreloadEntry*>::iterator mru;
};

struct PreloadCache {
    std::unordered_map<uint32_t, ModelPreloadEntry*> table;
    std::list<ModelPreloadEntry*> mru;  // least recently used first
    std::vector<ModelPreloadEntry*> pending;
};

PreloadCache& Cache() {
    static PreloadCache cache;
    return cache;
}

bool IsLoaded(HFile file) {
    const MdlFileOps* ops = MdlDecompFileOps();
    return ops->isLoaded ? ops->isLoaded(file) : FileIsLoaded(file);
}

void ModelPreloadFinish(ModelPreloadEntry* entry) {
    if (!entry->pending || !IsLoaded(entry->file))
        return;
    char16_t path[FILE_ID_PATH_CHARS];
    FileMakeIdPath(entry->fileId, path);
    entry->model = ModelCreateAt(path, {0.0f, 0.0f, 0.0f});
    std::erase(Cache().pending, entry);
    entry->pending = false;
    HandleClose(entry->file);
    entry->file = nullptr;
}

void Destroy(ModelPreloadEntry* entry) {
    PreloadCache& cache = Cache();
    HandleCloseSafe(entry->file);
    HandleCloseSafe(entry->model);
    cache.mru.erase(entry->mru);
    cache.table.erase(entry->fileId);
    std::erase(cache.pending, entry);
    delete entry;
}

}  // namespace

bool ModelPreload(const char16_t* fileName) {
    const uint32_t fileId = ExtractArchiveFileId(fileName, nullptr);
    if (!fileId)
        return true;
    PreloadCache& cache = Cache();
    auto it = cache.table.find(fileId);
    if (it != cache.table.end()) {
        ModelPreloadEntry* entry = it->second;
        if (!entry->model)
            ModelPreloadFinish(entry);
        cache.mru.splice(cache.mru.end(), cache.mru, entry->mru);
        return entry->model != nullptr;
    }
    const MdlFileOps* ops = MdlDecompFileOps();
    if (ModelFileDataIsLoaded(MDL_KIND_GEOMETRY, fileName) || !ops->exists(fileId, MDL_STREAM_EXPANDED))
        return true;
    HFile file = ops->openArchive(fileId, MDL_STREAM_EXPANDED, FILE_OPEN_READ);
    if (!file)
        return true;
    auto* entry = new ModelPreloadEntry{fileId, file, nullptr, true, {}};
    cache.table[fileId] = entry;
    entry->mru = cache.mru.insert(cache.mru.end(), entry);
    cache.pending.push_back(entry);
    ModelPreloadFinish(entry);
    return entry->model != nullptr;
}

void ModelPreloadUpdate() {
    PreloadCache& cache = Cache();
    const std::vector<ModelPreloadEntry*> pending = cache.pending;
    for (ModelPreloadEntry* entry : pending)
        ModelPreloadFinish(entry);
    for (auto it = cache.mru.begin(); it != cache.mru.end() && cache.table.size() > MODEL_PRELOAD_MAX;) {
        ModelPreloadEntry* entry = *it++;
        if (!entry->pending)
            Destroy(entry);
    }
}

void ModelPreloadShutdown() {
    while (!Cache().mru.empty())
        Destroy(Cache().mru.front());
}

uint32_t ModelPreloadCount() {
    return uint32_t(Cache().table.size());
}

namespace {

// Folder part of a path (with its separator), or empty.
std::u16string Folder(const char16_t* path) {
    const char16_t* name = PathFindFileName(path);
    return std::u16string(path, size_t(name - path));
}

bool ClusterUsable(const CMdlGeometry* g) {
    if (g->m_geosets.size() != 1 || g->m_shaderMtls.size() + g->m_binaryMtls.size() != 1 || g->m_slotBytes ||
        g->m_textureNames.empty())
        return false;
    if (g->m_shaderMtls.empty())
        return true;
    const MdlShaderMaterial& m = g->m_shaderMtls[0];
    if ((m.flags[0] & ~0x80u) || m.layerCount != 1)
        return false;
    const MdlLayer& layer = g->m_layers[m.firstLayer];
    return !(layer.texFlags & ~0x40000u) && layer.op == 7;
}

}  // namespace

void ModelGetClusterInfo(uint32_t count, const char16_t* const* fileNames, HGrGeoset* geosets,
                         uint32_t* textureIndices, HGrTexture* textures, uint32_t* clusterFlags,
                         uint32_t* textureCount) {
    ASSERTMSG(count, "fileNameCount");
    ASSERTMSG(fileNames, "fileNames");
    ASSERTMSG(geosets, "geosets");
    ASSERTMSG(textureIndices, "textureIndices");
    ASSERTMSG(textures, "textures");
    ASSERTMSG(clusterFlags, "clusterFlags");
    ASSERTMSG(textureCount, "textureCount");
    std::vector<CMdlGeometry*> members(count);
    ModelClusterLoadMembers(count, fileNames, members.data());
    std::vector<std::u16string> used;  // folder + name of each distinct texture
    for (uint32_t i = 0; i < count; ++i) {
        geosets[i] = nullptr;
        textureIndices[i] = 0;
        clusterFlags[i] = 0;
        CMdlGeometry* g = members[i];
        if (!g)
            continue;
        if (!ClusterUsable(g)) {
            FileDisplayName display;
            FileDisplayNameInit(&display, fileNames[i]);
            LogMsg(LOG_TYPE_ERROR, u"Model: GetClusterInfo failed on '%s' %s", display.text, u"(undefined)");
            continue;
        }
        if (!g->m_shaderMtls.empty() && !(g->m_shaderMtls[0].flags[0] & 0x80)) {
            FileDisplayName display;
            FileDisplayNameInit(&display, fileNames[i]);
            LogMsg(LOG_TYPE_PERF, u"ClusterModel '%s' doesn't use GR_MATERIAL_DISABLE_CULLING", display.text);
        }
        ASSERTMSG(g->m_geosets.size() == 1, "m_geoCount == 1");
        ModelGeomCreateGeosets(g);
        geosets[i] = HandleDuplicate(g->m_grGeosets[0]);
        const std::u16string& name = g->m_textureNames[0];
        const std::u16string key = (PathIsRelative(name.c_str()) ? Folder(fileNames[i]) : std::u16string()) + name;
        uint32_t index = 0;
        while (index < used.size() && !(used[index].size() == key.size() &&
                                         !StrCmpI(used[index].c_str(), key.c_str(), uint32_t(key.size()))))
            ++index;
        if (index == used.size()) {
            used.push_back(key);
            textures[index] = GrTextureCreateFromFile(key.c_str(), 2);
        }
        textureIndices[i] = index;
        if (g->m_geometryFlags & MODEL_GEOMETRY_FLAG_CLASS_1000)
            clusterFlags[i] |= 0x1;
        if (g->m_geosets[0].grFvf & (GR_FVF_TEXCOORD0 << 1 | GR_FVF_TEXCOORD0 << 2))
            clusterFlags[i] |= 0x2;
    }
    *textureCount = uint32_t(used.size());
    for (uint32_t i = uint32_t(used.size()); i < count; ++i)
        textures[i] = nullptr;
    for (CMdlGeometry* g : members)
        if (g)
            ModelFileRelease(g, true);
}
