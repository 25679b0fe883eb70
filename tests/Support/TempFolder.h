// Test helpers for work on disk: wide text made readable in failure messages, and a
// fresh folder under the system's temporary folder, removed with everything in it
// when its owner goes away.
//
// Header-only on purpose: it calls Base functions (OsPathFromSystem, StrToUtf8), which
// the area test binary links; the shared support library links only GoogleTest.
#pragma once

#include "Base/Os/OsAnsi.h"
#include "Base/Rtl/Str.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

// Wide text as UTF-8, so comparisons print readably.
inline std::string U8(const char16_t* text) {
    char out[4 * MAX_PATH];
    StrToUtf8(out, text, sizeof(out));
    return out;
}
inline std::string U8(const std::u16string& text) {
    return U8(text.c_str());
}

// As a fixture member the folder exists before SetUp and is removed after TearDown,
// so TearDown can still wait for background work that writes into it.
class CTempFolder {
public:
    CTempFolder() {
        char pattern[] = "/tmp/ks-test-XXXXXX";
        if (!mkdtemp(pattern)) {
            ADD_FAILURE() << "no temporary folder";
            return;
        }
        m_sys = pattern;
        if (!OsPathFromSystem(m_sys.c_str(), m_path, MAX_PATH))
            ADD_FAILURE() << "no program path for " << m_sys;
    }
    ~CTempFolder() {
        if (m_sys.empty())
            return;
        std::error_code error;
        std::filesystem::remove_all(m_sys, error);
        EXPECT_FALSE(error) << "cannot remove " << m_sys << ": " << error.message();
    }
    CTempFolder(const CTempFolder&) = delete;
    CTempFolder& operator=(const CTempFolder&) = delete;

    // The folder as a program path, without a trailing separator.
    const char16_t* Path() const { return m_path; }
    // The folder as a system path, without a trailing '/'.
    const std::string& Sys() const { return m_sys; }
    // A program path below the folder (relative uses '\').
    std::u16string Sub(const char16_t* relative) const {
        return std::u16string(m_path) + u"\\" + relative;
    }
    // A system path below the folder.
    std::string SysSub(const std::string& relative) const { return m_sys + "/" + relative; }

private:
    std::string m_sys;
    char16_t m_path[MAX_PATH] = {};
};
