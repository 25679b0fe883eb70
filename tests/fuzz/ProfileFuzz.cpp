// libFuzzer target for the profile parser: any text parses without a crash, every
// section and key it reports can be read back, and the saved form parses again with
// the same sections. (Values are saved without quotes, so a quoted value holding a line
// break reads back as more lines: the round trip is checked only for text without
// quotes.)
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Services/Profile.h"
#include "FuzzText.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::u16string> Sections(HProfile profile) {
    std::vector<std::u16string> names;
    HProfSectionEnum sections = ProfileSectionEnumCreate(profile);
    while (const char16_t* section = ProfileSectionEnumNext(sections)) {
        names.emplace_back(section);
        HProfKeyEnum keys = ProfileKeyEnumCreate(profile, section);
        while (const char16_t* key = ProfileKeyEnumNext(keys)) {
            ProfileGetString(profile, section, key, u"", 0);
            ProfileGetString(profile, section, key, u"", 1);
            ProfileGetInt(profile, section, key, 0, 0);
            ProfileGetFloat(profile, section, key, 0.0f, 0);
        }
        HandleClose(keys);
    }
    HandleClose(sections);
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<char16_t> text = FuzzWideText(data, size);
    text.insert(text.begin(), UNICODE_BOM);
    HProfile profile = ProfileCreate();
    ProfileParse(profile, text.data(), static_cast<uint32_t>(text.size() - 1));
    std::vector<std::u16string> first = Sections(profile);

    TArray<uint8_t> saved;
    ProfileSaveToArray(profile, &saved);
    HandleClose(profile);
    bool quoted = false;
    for (char16_t ch : text)
        quoted = quoted || ch == u'"';
    if (!quoted && saved.Count() >= 2 && saved.Count() % 2 == 0) {
        std::vector<char16_t> again(saved.Count() / 2 + 1, 0);
        for (uint32_t i = 0; i + 1 < saved.Count(); i += 2)
            again[i / 2] = static_cast<char16_t>(saved[i] | saved[i + 1] << 8);
        HProfile reread = ProfileCreate();
        ProfileParse(reread, again.data(), static_cast<uint32_t>(again.size() - 1));
        if (Sections(reread).size() != first.size())
            std::abort();
        HandleClose(reread);
    }
    return 0;
}
