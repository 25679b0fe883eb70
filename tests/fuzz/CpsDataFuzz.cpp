// libFuzzer target for the composite data file and the interface pictures of model files.
// The first byte chooses: even, the rest is a composite data file stored in a private archive
// and loaded, then every type list of every race and profession and every record is looked
// up; odd, the rest is a model file's chunk container (its chunk-4003 picture header and
// image) read through CpsLoadUiTextureFiles, wrapped in a type-2 container with a good header
// when the second byte is even. Nothing may read outside a buffer, fail an assertion or leak.
#include "FuzzSupport.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Services/Riff.h"
#include "Char/Composite/CpsCache.h"
#include "Char/Composite/CpsTex.h"
#include "Char/Composite/Data/CpsData.h"
#include "FuzzArchive.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void LoadData(const uint8_t* data, size_t size) {
    HArchive archive = FuzzArchive();
    HFile file = FileOpenArchiveId(archive, CPS_DATA_FILE_ID, 0, FILE_OPEN_WRITE, nullptr);
    if (!file)
        std::abort();
    FileWrite(file, data, static_cast<uint32_t>(size));
    HandleClose(file);
    bool loaded = CpsDataLoad(CPS_DATA_FILE_ID);
    // A refused file is gone from the archive; an accepted one answers every lookup.
    if (!loaded && FileIdExists(nullptr, CPS_DATA_FILE_ID, 0))
        __builtin_trap();
    ExeFileArchiveSetAutoFlush(static_cast<ExeArchiveHandle*>(FileGetStore(archive)), false);
    uint32_t records = 0;
    CpsDataGetRecords(&records);
    if (!loaded && records)
        __builtin_trap();
    for (uint32_t race = 0; race < 4; ++race)
        for (uint32_t profession = 0; profession < CPS_DATA_PROFESSIONS; ++profession)
            for (uint32_t type = 0; type < CPS_DATA_TYPES; ++type) {
                uint32_t count = 0;
                const uint16_t* ids = CpsDataGetTypeList(type, race, profession, &count);
                // Every listed id names a record (the lookup asserts it).
                for (uint32_t i = 0; i < count; ++i)
                    CpsDataGetRecord(ids[i]);
            }
    for (uint32_t id = 1; id < records; ++id)
        for (uint32_t slot = 0; slot < CPS_DATA_FILE_SLOTS; ++slot)
            if (uint32_t file = CpsDataGetRecord(id)->file[slot]) {
                char16_t path[FILE_ID_PATH_CHARS];
                CpsDataGetFilePath(file, path, FILE_ID_PATH_CHARS);
            }
    CpsDataReset();
}

void LoadPicture(const uint8_t* data, size_t size) {
    static const std::string s_path = [] {
        std::string dir = FuzzTempPath("ks-cpsui-XXXXXX");
        if (!mkdtemp(dir.data()))
            std::abort();
        return std::string(dir) + "/model.mdl";
    }();
    std::vector<uint8_t> bytes;
    if (size && !(data[0] & 1)) {
        HRiff riff = RiffCreate(2);
        TArray<uint8_t>* chunk = RiffChunkLockWrite(riff, CPS_UI_CHUNK_PICTURE);
        const uint32_t header[4] = {1, 0, 1, 16};
        chunk->AppendRun(reinterpret_cast<const uint8_t*>(header), sizeof(header));
        chunk->AppendRun(data + 1, static_cast<uint32_t>(size - 1));
        RiffChunkUnlockWrite(riff, CPS_UI_CHUNK_PICTURE);
        TArray<uint8_t> out;
        RiffWrite(riff, &out);
        HandleClose(riff);
        bytes.assign(out.Ptr(), out.Ptr() + out.Count());
    } else {
        bytes.assign(data, data + size);
    }
    FILE* out = std::fopen(s_path.c_str(), "wb");
    if (!out)
        std::abort();
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
    std::u16string path(s_path.begin(), s_path.end());
    HGrTexture texture = nullptr;
    HGrTexture mask = nullptr;
    CpsLoadUiTextureFiles(path.c_str(), &texture, 0x70, &mask, 2);
    if (mask)
        __builtin_trap();
    HandleCloseSafe(texture);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size || size > 0x100000)
        return 0;
    if (data[0] & 1)
        LoadPicture(data + 1, size - 1);
    else
        LoadData(data + 1, size - 1);
    return 0;
}
