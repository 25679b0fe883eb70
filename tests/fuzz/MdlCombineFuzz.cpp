// libFuzzer target for composite models: arbitrary expanded part containers (or edits of
// the expansion of a writer-made part) combined with two undamaged parts on a writer-made
// composite skeleton give a model or the placeholder, with a line for a part left out,
// never a crash, a read outside the file or a fatal assertion; combining the same list
// again gives the same combination, and every record goes with the model.
#include "FuzzSupport.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Services/Riff.h"
#include "Engine/Model/MdlDecomp.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Model/ModelComposite.h"
#include "Engine/Model/ModelObj.h"
#include "FuzzMap.h"
#include "ModelWriter/ModelWriter.h"

namespace {

constexpr uint32_t kParts = 3;

std::vector<uint8_t> Expanded(const std::vector<uint8_t>& stored) {
    HRiff source = RiffOpen(RIFF_OPEN_NO_COPY, uint32_t(stored.size()), stored.data());
    HRiff model = RiffCreate(2), collision = RiffCreate(2);
    IMdlDecompBloatRiff(u"seed.mdl", source, model, collision);
    TArray<uint8_t> bytes;
    RiffWrite(model, &bytes);
    HandleClose(model);
    HandleClose(collision);
    HandleClose(source);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::vector<std::u16string> s_paths;

HandleRec* NoArchive(uint32_t, uint8_t, uint32_t) {
    return nullptr;
}
HandleRec* OnlyOurFiles(const char16_t* path, uint32_t flags) {
    for (const std::u16string& p : s_paths)
        if (p == path)
            return FileOpen(path, flags, nullptr);
    return nullptr;
}
bool NoFile(uint32_t, uint8_t) {
    return false;
}
void NoWrite(HandleRec*, const void*, uint32_t) {
    __builtin_trap();
}
constexpr MdlFileOps kOurFilesOnly = {NoArchive, OnlyOurFiles, NoFile, NoWrite, FileIsLoaded};

void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        std::abort();
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> seed = Expanded(ModelWriterCompositePart(1, kParts));
    static const std::string folder = [] {
        std::string dir = FuzzTempPath("ks-mdlcombine-XXXXXX");
        if (!mkdtemp(dir.data()))
            std::abort();
        const std::string d(dir);
        // The skeleton and the parts beside the fuzzed one stay as written.
        Write(d + "/skeleton.mdl", Expanded(ModelWriterCompositeSkeleton(kParts)));
        Write(d + "/part0.mdl", Expanded(ModelWriterCompositePart(0, kParts)));
        Write(d + "/part2.mdl", Expanded(ModelWriterCompositePart(2, kParts)));
        return d;
    }();
    const std::vector<uint8_t> file = FuzzMapFile(seed, data, size);
    if (file.empty() || file.size() > 0x100000)
        return 0;
    Write(folder + "/part1.mdl", file);
    s_paths.clear();
    for (const char* name : {"/skeleton.mdl", "/part0.mdl", "/part1.mdl", "/part2.mdl"}) {
        const std::string path = folder + name;
        s_paths.emplace_back(path.begin(), path.end());
    }
    MdlDecompSetFileOps(&kOurFilesOnly);
    ModelSetKeepUnused(0);

    HModel model = ModelCreateSkeleton(s_paths[0].c_str(), {0, 0, 0}, 0, nullptr);
    const char16_t* parts[kParts] = {s_paths[1].c_str(), s_paths[2].c_str(), s_paths[3].c_str()};
    uint32_t results[kParts], again[kParts];
    ModelSetGeometryFiles(model, kParts, parts, results);
    const bool valid = ModelIsValid(model);
    const size_t geosets = ModelFromHandle(model)->m_geom->m_geosets.size();
    // The same list again starts from the shared skeleton and gives the same combination.
    ModelSetGeometryFiles(model, kParts, parts, again);
    if (ModelIsValid(model) != valid || ModelFromHandle(model)->m_geom->m_geosets.size() != geosets ||
        std::memcmp(results, again, sizeof(results)))
        __builtin_trap();
    HandleClose(model);
    if (ModelGetCount() || ModelGetUnusedCount())
        __builtin_trap();
    return 0;
}
