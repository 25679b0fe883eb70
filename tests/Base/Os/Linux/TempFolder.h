// Helpers of the path tests: wide text made readable in failure messages, and a
// fresh folder under the system's temporary folder, removed with everything in it
// when the test ends.
#pragma once

#include "Base/Os/Linux/OsAnsi.h"
#include "Base/Rtl/Str.h"

#include <cstdlib>
#include <filesystem>
#include <string>

// Wide text as UTF-8, so comparisons print readably.
inline std::string U8(const char16_t* text) {
    char out[4 * MAX_PATH];
    StrToUtf8(out, text, sizeof(out));
    return out;
}
inline std::string U8(const std::u16string& text) {
    return U8(text.c_str());
}

class CTempFolder {
public:
    CTempFolder() {
        char pattern[] = "/tmp/ks-paths-XXXXXX";
        m_sys = mkdtemp(pattern);
        OsPathFromSystem(m_sys.c_str(), m_path, MAX_PATH);
    }
    ~CTempFolder() { std::filesystem::remove_all(m_sys); }
    CTempFolder(const CTempFolder&) = delete;
    CTempFolder& operator=(const CTempFolder&) = delete;

    // The folder as a program path, without a trailing separator.
    const char16_t* Path() const { return m_path; }
    const std::string& Sys() const { return m_sys; }
    // A program path below the folder (relative uses '\').
    std::u16string Sub(const char16_t* relative) const {
        return std::u16string(m_path) + u"\\" + relative;
    }
    // A system path below the folder.
    std::string SysSub(const char* relative) const { return m_sys + "/" + relative; }

private:
    std::string m_sys;
    char16_t m_path[MAX_PATH];
};
