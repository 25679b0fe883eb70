// A private content archive in a temporary folder, made the default one, with files put into
// it by id, as the download leaves them.
#pragma once

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Support/FilesIdle.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

class CTestArchive {
public:
    // Call with ASSERT_NO_FATAL_FAILURE from a fixture's SetUp.
    void Open() {
        uint32_t error = 0;
        m_archive = FileArchiveOpen(m_temp.Sub(u"content.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error,
                                    nullptr);
        ASSERT_NE(m_archive, nullptr);
        FileSetDefaultArchive(m_archive);
    }
    // Closes it once every file of it is closed.
    void Close() {
        HandleClose(m_archive);
        m_archive = nullptr;
        EXPECT_TRUE(WaitFilesIdle());
    }
    void Put(uint32_t fileId, const std::vector<uint8_t>& bytes, uint8_t stream = 0) {
        HFile file = FileOpenArchiveId(m_archive, fileId, stream, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(file, nullptr);
        FileWrite(file, bytes.data(), static_cast<uint32_t>(bytes.size()));
        HandleClose(file);
    }
    HArchive Handle() const { return m_archive; }

private:
    CTempFolder m_temp;
    HArchive m_archive = nullptr;
};
