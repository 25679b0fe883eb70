/*
 * Replaces the installer's system operations with ones that record message boxes and answer from
 * static members. The members are static because the operations are plain functions without a
 * fixture to refer to; SetUp therefore resets them before each test.
 */
#include "InstallTestSupport.h"

#include "Base/Rtl/Str.h"

std::vector<InstallFixture::Box> InstallFixture::s_boxes;
int InstallFixture::s_pick;
std::u16string InstallFixture::s_picked;
uint64_t InstallFixture::s_freeBytes;

namespace {

const char* const STRINGS[INSTALL_STRING_COUNT] = {
    "Kesterun",
    "&Location",
    "&Folders",
    "Select installation folder",
    "Invalid folder name",
    "Error: unable to create folder.",
    "OK",
    "Cancel",
    "C:\\Program Files",
    "Kesterun Web Site",
    "Kesterun Support Web Site",
    "https://example.invalid/",
    "https://example.invalid/support",
    "Not enough space. Required: %u MB Available: %u MB",
    "Uninstall Successful",
};

void RecordBox(OsWindowHandle, const char* text, const char* caption, uint32_t) {
    InstallFixture::s_boxes.push_back({text, caption});
}

// The folder is written only for the answer 1; otherwise the caller's buffer stays untouched.
int Pick(const char*, uint32_t chars, char16_t* folder) {
    if (InstallFixture::s_pick == 1)
        StrCopy(folder, InstallFixture::s_picked.c_str(), chars);
    return InstallFixture::s_pick;
}

uint64_t FreeBytes(const char16_t*) {
    return InstallFixture::s_freeBytes;
}

constexpr InstallOps OPS = {RecordBox, Pick, FreeBytes};

}  // namespace

void InstallFixture::SetUp() {
    s_boxes.clear();
    // Neither accepted nor cancelled: InFolderBrowse then shows its own dialog.
    s_pick = -1;
    s_picked.clear();
    s_freeBytes = 10'000'000'000ull;
    InstallSetOps(&OPS);
    // Initializing twice is fatal, so anything still set up is shut down first.
    InstallShutdown();
    InstallInitialize(STRINGS, nullptr);
}

void InstallFixture::TearDown() {
    InstallShutdown();
    InstallSetOps(nullptr);
}
