// libFuzzer target for the formatter: any format (format strings can come from text
// files) formats into fixed and growing buffers without a crash or a huge allocation.
// Every argument is a pointer to text valid in both widths, so "%s" and "%S" read
// text and numbers read the pointer's bits.
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Str.h"
#include "FuzzText.h"

#include <string>
#include <vector>

namespace {

const char16_t kText[] = u"ab";  // as narrow text: "a"

}  // namespace

#define KS_ARGS kText, kText, kText, kText, kText, kText, kText, kText, kText, kText, kText, kText

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size)
        return 0;
    uint32_t chars = data[0] % 64 + 1;
    std::string narrow(reinterpret_cast<const char*>(data + 1), size - 1);
    narrow = narrow.c_str();  // cut at the first zero
    std::vector<char16_t> wide = FuzzWideText(data + 1, size - 1);
    // Each conversion takes up to three arguments ("%*.*d"); there are twelve.
    size_t percents = 0, widePercents = 0;
    for (char ch : narrow)
        percents += ch == '%';
    for (char16_t ch : wide)
        widePercents += ch == u'%';
    if (percents > 4 || widePercents > 4)
        return 0;

    std::vector<char> small(chars);
    std::vector<char16_t> smallWide(chars);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    StrPrintfAnsi(small.data(), chars, narrow.c_str(), KS_ARGS);
    StrPrintf(smallWide.data(), chars, wide.data(), KS_ARGS);
    TArray<char> grown;
    StrArrayPrintfAnsi(&grown, narrow.c_str(), KS_ARGS);
    TArray<char16_t> grownWide;
    StrArrayPrintf(&grownWide, wide.data(), KS_ARGS);
#pragma GCC diagnostic pop
    return 0;
}
