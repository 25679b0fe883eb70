// A temporary home for tests of per-user and per-machine files: a fresh folder with
// home/, config/ (XDG_CONFIG_HOME), etc/ (XDG_CONFIG_DIRS: the machine's settings),
// data/ (XDG_DATA_HOME), share/ (XDG_DATA_DIRS) and tmp/ (TMPDIR), every variable set
// for the life of the object and restored after it, and the deployment settings read
// again at both ends.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Base/Services/Settings.h"
#include "Support/TempFolder.h"

class CTempHome {
public:
    CTempHome() {
        Set("HOME", "home");
        Set("XDG_CONFIG_HOME", "config");
        Set("XDG_CONFIG_DIRS", "etc");
        Set("XDG_DATA_HOME", "data");
        Set("XDG_DATA_DIRS", "share");
        Set("TMPDIR", "tmp");
        SettingsReload();
    }
    ~CTempHome() {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->had)
                setenv(it->name.c_str(), it->value.c_str(), 1);
            else
                unsetenv(it->name.c_str());
        }
        SettingsReload();
    }
    CTempHome(const CTempHome&) = delete;
    CTempHome& operator=(const CTempHome&) = delete;

    const CTempFolder& Folder() const { return m_folder; }
    // A system path below the home's folder ("config/Kesterun", ...).
    std::string Sys(const std::string& relative) const { return m_folder.SysSub(relative); }
    // A program path below it.
    std::u16string Path(const char16_t* relative) const { return m_folder.Sub(relative); }

private:
    struct Saved {
        std::string name;
        bool had;
        std::string value;
    };
    void Set(const char* name, const char* sub) {
        const char* old = getenv(name);
        m_saved.push_back({name, old != nullptr, old ? old : ""});
        std::string path = m_folder.SysSub(sub);
        std::error_code error;
        std::filesystem::create_directories(path, error);
        setenv(name, path.c_str(), 1);
    }

    CTempFolder m_folder;
    std::vector<Saved> m_saved;
};
