/*
 * Keeps the sound categories in a hash table keyed by a number packed from their names.
 * SndLoadCategories reads one category per section of a profile, and lookups create what is
 * absent, with limits that depend on whether the file could be read. SndCategoryUpdateLimits then
 * moves each voice limit with the share of free voices, or holds it at zero for muted categories
 * and for those outside a solo. The table, the solo flag and the missing-file flag are shared by
 * all functions.
 */
#include "Engine/Sound/SndCategory.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Profile.h"
#include "Engine/Sound/SndMain.h"
#include "Engine/Sound/SndUtility.h"

#include <cmath>

namespace {

// Defaults of the file's keys.
constexpr int32_t EFFECTS_DEFAULT = -10000;
constexpr int32_t MAX_SOUNDS_DEFAULT = 8;
constexpr int32_t MIN_SOUNDS_DEFAULT = 4;
// Limits of categories made on demand when the file could not be read.
constexpr int32_t MISSING_MAX = 12;
constexpr int32_t MISSING_LIMIT = 8;
constexpr int32_t MISSING_MIN = 4;
// Characters of a name that count, and of a name that is refused.
constexpr uint32_t NAME_DIGITS = 7;
// Seven characters and the terminator, so a name that passes the length check fits the category's
// m_name.
constexpr uint32_t NAME_CHARS_MAX = 8;

// The digit of each lower-case letter: 23 symbols.
constexpr uint8_t LETTER_DIGIT[26] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  9,  10, 11,
                                      12, 13, 14, 15, 16, 17, 18, 19, 15, 20, 21, 22, 21};
constexpr uint32_t LETTER_RADIX = 23;

struct CategoryState {
    THashTable<CSndCategory> table;
    bool ready = false;
};

}  // namespace

static CategoryState s_categories;
// Set before the file is read and again when it could not be.
static bool s_fileMissing = true;
static bool s_soloExists = false;

// Initialises the table on first use, so lookups work before any file has been read.
static THashTable<CSndCategory>* Table() {
    if (!s_categories.ready) {
        HashTableInit(&s_categories.table, SndMemberOffset(&CSndCategory::m_hashLink), HASH_MAX_SLOTS_DEFAULT);
        s_categories.ready = true;
    }
    return &s_categories.table;
}

// The first character is the least significant digit: for "ab", b gives 1 and a makes it 1 * 23 +
// 0 = 23, so the key is 0x30000017. Other characters multiply by 1 and add 0, so "a_b" has the
// same key. Seven digits stay below 23^7 = 3404825447, and adding 0x30000000 still fits 32 bits.
uint32_t SndPackName(const char* name) {
    char chars[NAME_CHARS_MAX] = {};
    for (uint32_t i = 0; i < NAME_CHARS_MAX && name[i]; ++i)
        chars[i] = name[i];
    uint32_t key = 0;
    for (uint32_t i = NAME_DIGITS; i-- > 0;) {
        char c = chars[i];
        bool letter = c >= 'a' && c <= 'z';
        uint32_t digit = letter ? LETTER_DIGIT[c - 'a'] : 0;
        uint32_t radix = letter ? LETTER_RADIX : 1;
        // The last character's radix never multiplies anything.
        key = (i == NAME_DIGITS - 1) ? digit : key * radix + digit;
    }
    return key + 0x30000000u;
}

// Scales between minimum and maximum: 4 and 8 with half the voices free give 6. A limit that is
// off by just 1 is left alone, so 5 stays 5 while 8 drops to 6; this keeps it from flickering as
// voices come and go. Mute wins even over solo.
static void UpdateLimit(CSndCategory* category) {
    if ((s_soloExists && !category->m_solo) || category->m_mute) {
        category->m_limit = 0;
        return;
    }
    float span = static_cast<float>(category->m_maxSounds - category->m_minSounds);
    int32_t v = MathTruncSaturate<int32_t>(
        std::round(static_cast<float>(category->m_minSounds) + span * SndGetFreeVoiceLevel()));
    if (v - category->m_limit > 1 || category->m_limit - v > 1)
        category->m_limit = v;
}

CSndCategory* SndCategoryGet(uint32_t key) {
    THashTable<CSndCategory>* table = Table();
    if (CSndCategory* found = table->FindDword(key))
        return found;
    auto* category = new CSndCategory;
    category->m_key = key;
    // After a successful read the limits stay 0, so a category absent from the file gets no voice.
    if (s_fileMissing) {
        category->m_maxSounds = MISSING_MAX;
        category->m_limit = MISSING_LIMIT;
        category->m_minSounds = MISSING_MIN;
    }
    table->Add(category, HashKeyDword(key));
    return category;
}

// Does not return null: the default category is created if it is absent too.
CSndCategory* SndCategoryFind(uint32_t key) {
    if (CSndCategory* found = Table()->FindDword(key))
        return found;
    return SndCategoryGet(SND_CATEGORY_DEFAULT);
}

void SndCategoryUpdateLimits() {
    THashTable<CSndCategory>* table = Table();
    for (CSndCategory* category = table->Head(); category; category = table->Next(category))
        UpdateLimit(category);
}

// Pointers from SndCategoryGet and SndCategoryFind are invalid afterwards.
void SndCategoryDestroyAll() {
    THashTable<CSndCategory>* table = Table();
    while (CSndCategory* category = table->Head()) {
        table->Unlink(category);
        delete category;
    }
    s_soloExists = false;
}

void SndLoadCategories(const char16_t* path) {
    s_fileMissing = false;
    if (!path || !path[0]) {
        s_fileMissing = true;
        return;
    }
    HProfile profile = ProfileCreate();
    if (!ProfileAddFile(profile, path)) {
        char16_t text[SND_NAME_TEXT_CHARS];
        LogMsg(LOG_TYPE_ERROR, u"Sound: Failed to load category init file %s", SndNameText(path, text));
        s_fileMissing = true;
        HandleClose(profile);
        return;
    }
    HProfSectionEnum sections = ProfileSectionEnumCreate(profile);
    while (const char16_t* section = ProfileSectionEnumNext(sections)) {
        if (StrLen(section) >= NAME_CHARS_MAX) {
            LogMsg(LOG_TYPE_ERROR, u"Sound: Category name '%s' is longer than seven characters", section);
            continue;
        }
        // A character beyond ASCII becomes '?', which SndPackName then lets drop out of the key.
        char name[NAME_CHARS_MAX] = {};
        for (uint32_t i = 0; section[i]; ++i)
            name[i] = section[i] < 0x80 ? static_cast<char>(section[i]) : '?';
        // A category that exists already is reused: its settings are overwritten, while its count
        // of playing sounds is kept.
        CSndCategory* category = SndCategoryGet(SndPackName(name));
        category->m_volume = ProfileGetInt(profile, section, u"Volume", 0, 0);
        category->m_effects = ProfileGetInt(profile, section, u"Effects", EFFECTS_DEFAULT, 0);
        category->m_minSounds = ProfileGetInt(profile, section, u"MinSounds", MIN_SOUNDS_DEFAULT, 0);
        category->m_maxSounds = ProfileGetInt(profile, section, u"MaxSounds", MAX_SOUNDS_DEFAULT, 0);
        category->m_limit = category->m_maxSounds;
        category->m_soundType = ProfileGetInt(profile, section, u"SoundType", 0, 0);
        category->m_mode3d = ProfileGetInt(profile, section, u"3DMode", 0, 0);
        category->m_solo = ProfileGetInt(profile, section, u"Solo", 0, 0);
        category->m_mute = ProfileGetInt(profile, section, u"Mute", 0, 0);
        // Later sections see the flag in their own UpdateLimit; earlier ones take it up at the
        // next SndCategoryUpdateLimits.
        if (category->m_solo)
            s_soloExists = true;
        StrCopyAnsi(category->m_name, name, NAME_CHARS_MAX);
        UpdateLimit(category);
    }
    HandleClose(sections);
    HandleClose(profile);
}
