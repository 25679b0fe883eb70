// A received client map expands into the Bloated stream 1 of its archive file, on the
// download's expansion step, while the received file is stored unchanged.
#include "Download/DnBloat.h"

#include <gtest/gtest.h>

#include <vector>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Map/MapData.h"
#include "MapWriter/MapWriter.h"
#include "Support/FilesIdle.h"
#include "Support/TempFolder.h"

namespace DnMapBloatTest_cpp {

namespace {

// Builds a small map in memory at the strip stage, runs it through DnBloatExpand and reads the
// result back from a real archive in a temporary folder. DnBloatExpand is given a file id but no
// archive, so the test first makes its own archive the default one. The chunk ids read back show
// which chunks came out and at which stage.
TEST(DnMapBloat, AReceivedMapExpandsIntoStream1) {
    CTempFolder temp;
    uint32_t error = 0;
    HArchive archive =
        FileArchiveOpen(temp.Sub(u"content.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    ASSERT_NE(archive, nullptr);
    FileSetDefaultArchive(archive);

    const uint32_t fileId = 0x4321;
    char16_t name[FILE_ID_PATH_CHARS];
    FileMakeIdPath(fileId, name);
    const float rect[4] = {0.0f, 0.0f, 3072.0f, 3072.0f};
    const uint32_t words[4] = {1, 2, 3, 4};
    CMapWriter writer(MAP_STAGE_STRIP);
    writer.Header().Params(rect, 2, words, name).Locations({{5.0f, 6.0f, 7, 8}}, {});
    const std::vector<uint8_t> stored = writer.Bytes();

    // Starts as true so that the check below proves the call itself cleared it.
    bool failed = true;
    TArray<uint8_t> newData;
    DnBloatExpand(fileId, uint32_t(stored.size()), stored.data(), &failed, &newData, nullptr);
    EXPECT_FALSE(failed);
    EXPECT_EQ(newData.Count(), 0u);

    HFile file = FileOpenArchiveId(archive, fileId, 1, FILE_OPEN_READ, nullptr);
    ASSERT_NE(file, nullptr);
    uint32_t bytes = 0;
    const auto* data = static_cast<const uint8_t*>(FileLock(file, &bytes));
    // Copied while the lock is held, because data is not to be read after FileUnlock.
    const std::vector<uint8_t> bloated(data, data + bytes);
    FileUnlock(file, data);
    HandleClose(file);
    // Stops the test here on a short stream, before byte 4 is indexed.
    ASSERT_GT(bloated.size(), 5u);
    EXPECT_EQ(bloated[4], 3);
    std::vector<uint32_t> ids;
    for (const auto& chunk : MapWriterReadChunks(bloated))
        ids.push_back(chunk.first);
    // The vector compare checks order and count too: exactly three chunks, each now with the bloat
    // stage in its id although the writer was made for the strip stage.
    EXPECT_EQ(ids, (std::vector<uint32_t>{CMapWriter::Id(MAP_CHUNK_HEADER, MAP_STAGE_BLOAT, 0),
                                          CMapWriter::Id(MAP_CHUNK_PARAMS, MAP_STAGE_BLOAT, 0),
                                          CMapWriter::Id(MAP_CHUNK_LOCATIONS, MAP_STAGE_BLOAT, 0)}));
    HandleClose(archive);
    EXPECT_TRUE(WaitFilesIdle());
}

}  // namespace

}  // namespace DnMapBloatTest_cpp
