// A received model file expands, on the download's expansion step, into streams 2 and 11
// of its archive file id; a file with impostor images keeps its context for a second call
// that writes them. The received file is stored unchanged.
#include "Download/DnBloat.h"

#include <gtest/gtest.h>

#include <vector>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "ModelWriter/ModelWriter.h"
#include "Support/FilesIdle.h"
#include "Support/TempFolder.h"

namespace DnModelBloatTest_cpp {

namespace {

TEST(DnModelBloat, AReceivedModelExpandsIntoItsStreams) {
    CTempFolder temp;
    uint32_t error = 0;
    HArchive archive =
        FileArchiveOpen(temp.Sub(u"content.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    ASSERT_NE(archive, nullptr);
    FileSetDefaultArchive(archive);

    ModelWriterSkeleton skeleton;
    skeleton.sequences = {{4}};
    const std::vector<uint8_t> image = {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 16, 0, 0, 0, 7};
    const uint32_t types[2] = {2, 5};
    for (uint32_t fileId : {0x4321u, 0x4322u}) {
        const uint32_t type = types[fileId - 0x4321];
        const std::vector<uint8_t> stored = CModelWriter().Skeleton(skeleton).Chunk(4003, image).Bytes(type);
        bool failed = true;
        TArray<uint8_t> newData;
        void* state = nullptr;
        DnBloatExpand(fileId, uint32_t(stored.size()), stored.data(), &failed, &newData, &state);
        EXPECT_FALSE(failed);
        EXPECT_EQ(newData.Count(), 0u);
        EXPECT_TRUE(FileIdExists(archive, fileId, 2));
        EXPECT_TRUE(FileIdExists(archive, fileId, 11));
        EXPECT_EQ(state != nullptr, type == 5);
        if (state) {
            EXPECT_FALSE(FileIdExists(archive, fileId, 1));
            DnBloatExpand(fileId, uint32_t(stored.size()), stored.data(), &failed, &newData, &state);
            EXPECT_EQ(state, nullptr);
            EXPECT_FALSE(failed);
        }
        EXPECT_EQ(FileIdExists(archive, fileId, 1), type == 5);
    }
    HandleClose(archive);
    EXPECT_TRUE(WaitFilesIdle());
}

}  // namespace

}  // namespace DnModelBloatTest_cpp
