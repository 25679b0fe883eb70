// libFuzzer target for tile texture files (archive content, downloaded files): the input, or a
// converted writer-made tile file or plain source edited by the input, is converted and read
// as a tile texture file; nothing reads outside its data, stops on a fatal assertion or leaks,
// and every read gives a record with a mask image and a full image.
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Map/Terrain/TrnTile.h"
#include "FuzzArchive.h"
#include "MapWriter/TrnWriter.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

std::vector<uint8_t> Source() {
    std::vector<std::vector<uint8_t>> levels = TrnWriterTileLevels();
    void** bits = GrImageAlloc(GR_FORMAT_DXT3, {256, 256}, 9, nullptr);
    for (uint32_t l = 0; l < 9; ++l)
        std::memcpy(bits[l], levels[l].data(), levels[l].size());
    TArray<uint8_t> out;
    GrImageWriteMemory(&out, u"dds", bits, nullptr, GR_FORMAT_DXT3, {256, 256}, 9);
    GrImageFree(bits);
    return std::vector<uint8_t>(out.begin(), out.end());
}

std::vector<uint8_t> Converted() {
    std::vector<uint8_t> source = Source();
    TArray<uint8_t> out;
    if (!TrnTileTextureBloat(uint32_t(source.size()), source.data(), &out))
        std::abort();
    return std::vector<uint8_t>(out.begin(), out.end());
}

const std::vector<uint8_t>& Seed(uint32_t which) {
    static const std::vector<uint8_t> seeds[2] = {Source(), Converted()};
    return seeds[which & 1];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    std::vector<uint8_t> file;
    if (data[0] & 2) {
        // Edits of a seed: the trailer and the container are small, so edits aim at the end
        // as often as anywhere.
        file = Seed(data[0]);
        for (size_t i = 1; i + 2 < size; i += 3) {
            size_t at = size_t(data[i]) << 8 | data[i + 1];
            size_t pos = at & 0x8000 ? file.size() - 1 - (at & 0x7FFF) % file.size() : at % file.size();
            file[pos] = data[i + 2];
        }
        if (data[0] & 4)
            file.resize(file.size() - data[size - 1] % 64);
    } else {
        file.assign(data + 1, data + size);
    }
    if (data[0] & 1) {
        TArray<uint8_t> out;
        TrnTileTextureBloat(uint32_t(file.size()), file.data(), &out);
        return 0;
    }
    FuzzArchive();
    char16_t path[FILE_ID_PATH_CHARS];
    FileMakeIdPath(0x4242, path);
    HandleRec* writer = FileOpen(path, FILE_OPEN_WRITE, nullptr);
    if (!writer)
        std::abort();
    FileWrite(writer, file.data(), uint32_t(file.size()));
    HandleClose(writer);
    HandleRec* reader = FileOpen(path, FILE_OPEN_READ, nullptr);
    CTrnTileTexture record;
    TrnTileTextureLoad(&record, path, reader);
    HandleCloseSafe(reader);
    if (!record.lo || !record.hi)
        std::abort();
    TrnTileTextureFree(&record);
    return 0;
}
