// Composite tests: a private content archive made the default one, files put into it by id,
// and the composite tables emptied after each test.
#pragma once

#include "Char/Composite/Data/CpsData.h"
#include "Support/TempFolder.h"
#include "Support/TestArchive.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

class CpsArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(m_content.Open());
        m_archive = m_content.Handle();
    }
    void TearDown() override {
        CpsDataReset();
        m_content.Close();
    }
    void Put(uint32_t fileId, const std::vector<uint8_t>& bytes, uint8_t stream = 0) {
        m_content.Put(fileId, bytes, stream);
    }

    CTestArchive m_content;
    CTempFolder m_temp;
    HArchive m_archive = nullptr;
};
