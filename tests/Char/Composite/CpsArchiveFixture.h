// Composite tests: a private content archive made the default one, files put into it by id,
// and the composite tables emptied after each test.
#pragma once

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Char/Composite/Data/CpsData.h"
#include "Support/FilesIdle.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

class CpsArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        uint32_t error = 0;
        m_archive = FileArchiveOpen(m_temp.Sub(u"content.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error,
                                    nullptr);
        ASSERT_NE(m_archive, nullptr);
        FileSetDefaultArchive(m_archive);
    }
    void TearDown() override {
        CpsDataReset();
        HandleClose(m_archive);
        EXPECT_TRUE(WaitFilesIdle());
    }
    void Put(uint32_t fileId, const std::vector<uint8_t>& bytes, uint8_t stream = 0) {
        HFile file = FileOpenArchiveId(m_archive, fileId, stream, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(file, nullptr);
        FileWrite(file, bytes.data(), static_cast<uint32_t>(bytes.size()));
        HandleClose(file);
    }

    CTempFolder m_temp;
    HArchive m_archive = nullptr;
};
