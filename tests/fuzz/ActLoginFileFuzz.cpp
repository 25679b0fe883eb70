// libFuzzer target for the sign-in screen's files: arbitrary text as a message-of-the-day
// file (filtered for a viewer chosen by the input) and as a licence text (split into its
// lines). Nothing may read past the text or trip an assertion; the licence's lines hold no
// more characters than the text, and the items shown are sections of the file.
//
// Input: the first byte chooses the file kind and the viewer, the rest is the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Base/Services/Profile.h"
#include "FuzzText.h"
#include "Ui/Login/ActDlgEula.h"
#include "Ui/Login/ActMotd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 65536)
        return 0;
    const uint8_t choice = data[0];
    std::vector<char16_t> text = FuzzWideText(data + 1, size - 1);
    if (choice & 1) {
        if (choice & 2)
            text.insert(text.begin(), UNICODE_BOM);
        const auto chars = static_cast<uint32_t>(text.size() - 1);
        std::vector<std::u16string> lines;
        ActEulaSplitLines(text.data(), chars, &lines);
        size_t total = 0;
        for (const std::u16string& line : lines)
            total += line.size();
        if (total > chars)
            std::abort();
        return 0;
    }
    text.insert(text.begin(), UNICODE_BOM);
    HProfile profile = ProfileCreate();
    ProfileParse(profile, text.data(), static_cast<uint32_t>(text.size() - 1));
    uint32_t sections = 0;
    HProfSectionEnum e = ProfileSectionEnumCreate(profile);
    while (ProfileSectionEnumNext(e))
        ++sections;
    HandleClose(e);
    std::vector<ActMotdItem> items;
    ActMotdSelect(profile, ActMotdViewerMask(static_cast<int8_t>(choice) >> 3, (choice >> 1) & 15), &items);
    HandleClose(profile);
    if (items.size() > sections)
        std::abort();
    return 0;
}
