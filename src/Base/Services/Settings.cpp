// The deployment settings file, read once into a profile kept under a lock.
#include "Base/Services/Settings.h"

#include <mutex>

#include "Base/Os/OsPath.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Profile.h"

namespace {

// Guards s_profile and the lookups made through it.
std::mutex s_mutex;
HProfile s_profile;

// The profile, read on first use; under s_mutex.
HProfile Profile() {
    if (s_profile)
        return s_profile;
    // The profile is created even when no file is found, so a missing file gives an empty profile
    // and is not looked for again until SettingsReload.
    s_profile = ProfileCreate();
    char16_t folder[MAX_PATH];
    if (PathGetSettingsDir(folder, MAX_PATH)) {
        char16_t path[MAX_PATH];
        PathCombine(path, folder, SETTINGS_FILE_NAME, MAX_PATH);
        if (PathFileExists(path))
            ProfileAddFile(s_profile, path);
    }
    return s_profile;
}

}  // namespace

bool SettingsGetString(const char16_t* section, const char16_t* key, uint32_t index, char16_t* buffer,
                       uint32_t chars) {
    std::lock_guard<std::mutex> lock(s_mutex);
    const char16_t* value = ProfileGetString(Profile(), section, key, nullptr, index);
    // The value is copied out while the lock is held, so a SettingsReload on another thread cannot
    // close the profile between lookup and copy.
    StrCopy(buffer, value ? value : u"", chars);
    return value != nullptr;
}

uint32_t SettingsGetUnsigned(const char16_t* section, const char16_t* key, uint32_t def, uint32_t index) {
    std::lock_guard<std::mutex> lock(s_mutex);
    return ProfileGetUnsigned(Profile(), section, key, def, index);
}

void SettingsReload() {
    std::lock_guard<std::mutex> lock(s_mutex);
    if (s_profile) {
        HandleClose(s_profile);
        // Without the null, Profile() would go on returning the closed handle.
        s_profile = nullptr;
    }
}
