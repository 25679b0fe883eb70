// Shared by the file-layer tests: a temporary folder, program paths into it, and a
// wait for the layer's background work (writes, renames, closes) to finish.
#pragma once

#include "Base/Os/Exe/ExeIo.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Support/FilesIdle.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

class FileTestDir : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(m_temp.Sys().empty()); }
    // The folder itself goes after this, once the layer has let go of its files.
    void TearDown() override { EXPECT_TRUE(WaitIdle()); }

    std::string SysPath(const std::string& name) const { return m_dir + "/" + name; }
    // The program path of a name in the folder ('\' between names).
    std::u16string Path(const std::string& name) const {
        std::string sys = SysPath(name);
        std::u16string wide(sys.begin(), sys.end());
        for (char16_t& ch : wide)
            if (ch == u'/')
                ch = u'\\';
        return wide;
    }
    void Put(const std::string& name, const std::string& bytes) const {
        std::ofstream(SysPath(name), std::ios::binary) << bytes;
    }
    std::string Get(const std::string& name) const {
        std::ifstream in(SysPath(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool Exists(const std::string& name) const { return std::filesystem::exists(SysPath(name)); }

public:
    // True once every file object is gone, no transfer is in flight and the frame
    // has closed the files (which releases their locks). Other areas' file tests use it too.
    static bool WaitIdle() { return WaitFilesIdle(); }

protected:
    CTempFolder m_temp;
    // The folder's system path, by the name the deriving tests use.
    const std::string& m_dir = m_temp.Sys();
};
