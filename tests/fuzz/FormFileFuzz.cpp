// libFuzzer target for form files: any bytes written as a form file load without a
// crash (bad sections and keys are logged and skipped), and a frame can then apply
// every form the file named.
#include "FuzzSupport.h"
#include "Base/Os/OsAnsi.h"
#include "Base/Rtl/Handle.h"
#include "Base/Services/Profile.h"
#include "Engine/Frame/FrApi.h"

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string sysPath = FuzzTempPath("ks-form-fuzz-" + std::to_string(getpid()) + ".frm");
    if (FILE* file = std::fopen(sysPath.c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    char16_t path[260];
    if (!OsPathFromSystem(sysPath.c_str(), path, 260))
        return 0;
    FrameLoadFormFile(path);
    // Apply whatever forms the file held to a frame with children of every key name.
    HProfile profile = ProfileCreate();
    if (ProfileAddFile(profile, path)) {
        FrameStartup();
        HProfSectionEnum sections = ProfileSectionEnumCreate(profile);
        while (const char16_t* section = ProfileSectionEnumNext(sections)) {
            FrameId parent = FrameCreate(0, 0, 1, nullptr, nullptr, nullptr);
            HProfKeyEnum keys = ProfileKeyEnumCreate(profile, section);
            while (const char16_t* key = ProfileKeyEnumNext(keys))
                FrameCreate(parent, 0, 2, nullptr, nullptr, key);
            HandleClose(keys);
            FrameApplyForm(parent, section);
            FrameLayoutPass();
        }
        HandleClose(sections);
        FrameShutdown();
    }
    HandleClose(profile);
    return 0;
}
