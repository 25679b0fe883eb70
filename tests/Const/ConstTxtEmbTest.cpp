// Embedded texts: the English texts, translations keeping their placeholders, variants.
#include "Const/ConstApi.h"
#include "Support/Fatal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ConstTxtEmbTest_cpp {

namespace {

// The printf conversions of a text, in order.
std::vector<std::string> Placeholders(const char* text) {
    std::vector<std::string> found;
    for (const char* p = text; *p; ++p) {
        if (*p != '%')
            continue;
        // Collects characters up to the first letter or a second percent sign, which ends the
        // conversion. From "%u.%uMB" this yields "%u" twice, and a doubled percent sign is kept as
        // one entry.
        std::string spec = "%";
        // The cast is needed because isalpha is undefined for negative values, which bytes of
        // translated text can have where char is signed.
        while (*++p && !isalpha(static_cast<unsigned char>(*p)) && *p != '%')
            spec += *p;
        if (*p)
            spec += *p;
        found.push_back(spec);
        // The text ended inside a conversion. Without the break the outer loop would step past the
        // terminator and read on.
        if (!*p)
            break;
    }
    return found;
}

TEST(ConstTxtEmb, EnglishTexts) {
    EXPECT_STREQ(ConstTxtEmbGetVariant(0, 0), "Kesterun is currently installed at this location:");
    EXPECT_STREQ(ConstTxtEmbGetVariant(17, 0), "Downloading %u.%uMB (%uKB/sec)");
    EXPECT_STREQ(ConstTxtEmbGetVariant(35, 0), "C:\\Program Files");
    EXPECT_NE(std::string(ConstTxtEmbGetVariant(57, 0)).find("System\u2019s"), std::string::npos);
    EXPECT_STREQ(ConstTxtEmbGetVariant(71, 0), "&View results");
    EXPECT_NE(std::string(ConstTxtEmbGetVariant(8, 0)).find("Connect\n\nKesterun"), std::string::npos);
    EXPECT_FATAL(ConstTxtEmbGet(TEXTEMBS), "textEmb < TEXTEMBS");
}

TEST(ConstTxtEmb, TranslationsKeepTheEnglishPlaceholders) {
    uint32_t translated = 0;
    for (uint32_t entry = 0; entry < TEXTEMBS; ++entry) {
        const char* english = ConstTxtEmbGetVariant(entry, 0);
        for (uint32_t variant = 1; variant <= 10; ++variant) {
            const char* text = ConstTxtEmbGetVariant(entry, variant);
            // Compares addresses, not contents: an entry without a translation returns the English
            // pointer itself and is not counted.
            translated += text != english;
            EXPECT_EQ(Placeholders(text), Placeholders(english)) << entry << " variant " << variant;
        }
    }
    // Guards the loop against passing for nothing. If every variant fell back to English, the
    // placeholders would match trivially.
    EXPECT_GT(translated, 50u);
}

TEST(ConstTxtEmb, TheSystemLanguageAloneChoosesTheVariant) {
    EXPECT_EQ(ConstTxtEmbSelectVariant(0), 0u);
    EXPECT_EQ(ConstTxtEmbSelectVariant(3), 3u);
    EXPECT_EQ(ConstTxtEmbSelectVariant(10), 10u);
    // Language 17 has no variant of its own and gets the English one, while 3 and 10 map to
    // themselves.
    EXPECT_EQ(ConstTxtEmbSelectVariant(17), 0u);
    EXPECT_STREQ(ConstTxtEmbGetVariant(54, 3), "Nein");
    EXPECT_STREQ(ConstTxtEmbGetVariant(54, 1), "No");  // no Korean text written: English
}

}  // namespace

}  // namespace ConstTxtEmbTest_cpp
