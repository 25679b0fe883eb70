// Files written by the tests' own writers (models, composite data, textures) into the default
// archive by file id, as the content would hold them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Support/FilesIdle.h"

// Writes every {file id, bytes} into the default archive, then waits until the file layer
// is idle with keep archives open.
inline void UiTestWriteFiles(const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& files, uint32_t keep = 1) {
    for (const auto& [id, bytes] : files) {
        HFile file = FileOpenById(id, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(file, nullptr) << id;
        FileWrite(file, bytes.data(), static_cast<uint32_t>(bytes.size()));
        HandleClose(file);
    }
    EXPECT_TRUE(WaitFilesIdle(keep));
}
