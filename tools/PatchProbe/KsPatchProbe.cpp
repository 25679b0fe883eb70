// A stand-in program for the self-patching and install tests. Like the game it first
// finishes a patch in progress (OsPatchFinish). Run under its own name it acts for the
// test:
//   KsPatchProbe apply <image file> <target>     OsPatchApply, then ends
//   KsPatchProbe install <image file> <target>   InstallProgram, then ends
// (status 0 when the call succeeded, 3 when it refused). Run under any other name (a
// copy that self-patching made and started) it appends "<its name>[ <argument>...]" as
// a line to "mark" in its own folder and ends: the mark the tests wait for.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "Base/Os/Install/Install.h"
#include "Base/Os/OsAnsi.h"
#include "Base/Os/OsPatch.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"

namespace {

const char* const STRINGS[INSTALL_STRING_COUNT] = {
    "Kesterun", "&Location", "&Folders", "Select installation folder", "Invalid folder name",
    "Error: unable to create folder.", "OK", "Cancel", "", "Kesterun Web Site", "Kesterun Support Web Site",
    "https://example.invalid/", "https://example.invalid/support", "%u MB %u MB", "Uninstall Successful"};

}  // namespace

int main(int argc, char** argv) {
    if (!OsPatchFinish())
        return 0;
    char16_t exe[MAX_PATH];
    PathGetExePath(exe, MAX_PATH);
    const char16_t* name = PathFindFileName(exe);
    if (StrCmp(name, u"KsPatchProbe", MAX_PATH) == 0 && argc == 4) {
        std::ifstream file(argv[2], std::ios::binary | std::ios::ate);
        std::string image(file ? static_cast<size_t>(file.tellg()) : 0, '\0');
        file.seekg(0);
        file.read(image.data(), static_cast<std::streamsize>(image.size()));
        char16_t target[MAX_PATH];
        StrFromUtf8(target, argv[3], MAX_PATH);
        bool ok = false;
        if (strcmp(argv[1], "apply") == 0) {
            ok = OsPatchApply(image.data(), static_cast<uint32_t>(image.size()), target, false);
        } else if (strcmp(argv[1], "install") == 0) {
            InstallInitialize(STRINGS, nullptr);
            ok = InstallProgram(image.data(), static_cast<uint32_t>(image.size()), target, true);
        }
        return ok ? 0 : 3;
    }
    char16_t folder[MAX_PATH], markPath[MAX_PATH];
    PathGetDirectory(folder, exe, MAX_PATH);
    PathCombine(markPath, folder, u"mark", MAX_PATH);
    char sys[4 * MAX_PATH], nameUtf8[4 * MAX_PATH];
    if (!OsPathToSystem(markPath, sys, sizeof(sys)))
        return 1;
    StrToUtf8(nameUtf8, name, sizeof(nameUtf8));
    std::string line = nameUtf8;
    for (int i = 1; i < argc; ++i)
        line += std::string(" ") + argv[i];
    std::ofstream(sys, std::ios::app) << line << "\n";
    return 0;
}
