// libFuzzer target for the token tables that find keywords at the start of text that
// servers and users send (chat commands, mark-up tags, the message of the day): a
// table built from names taken from the input (lines of the first part), then every
// position of the rest matched and found. Nothing may read past the text, loop for
// ever, or match a name that the text does not start with.
#include "Base/Rtl/Str.h"
#include "Base/Services/TokenTable.h"
#include "FuzzText.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    size_t split = (data[0] | data[1] << 8) % (size - 1) + 2;
    std::vector<char16_t> names = FuzzWideText(data + 2, split - 2);
    std::vector<char16_t> text = FuzzWideText(data + split, size - split);
    // Names are the non-empty lines; tables are never built with empty names.
    std::vector<Token> tokens;
    for (size_t start = 0, i = 0; i < names.size(); ++i) {
        if (names[i] != u'\n' && names[i] != 0)
            continue;
        names[i] = 0;
        if (i > start)
            tokens.push_back({names.data() + start, static_cast<int32_t>(tokens.size()) - 3});
        start = i + 1;
    }
    if (tokens.empty())
        return 0;
    TokenTable table;
    TokenTableInit(&table, static_cast<uint32_t>(tokens.size()), tokens.data());
    for (const char16_t* at = text.data(); *at; ++at) {
        const char16_t* cursor = at;
        int32_t value = 0;
        if (TokenTableMatch(&table, &cursor, &value)) {
            const char16_t* name = TokenTableGetName(&table, value);
            if (!name || cursor <= at || StrCmpI(name, at, static_cast<uint32_t>(cursor - at)) != 0)
                std::abort();
        } else if (value != -1 || cursor != at) {
            std::abort();
        }
        TokenTableFind(&table, at, &value);
    }
    return 0;
}
