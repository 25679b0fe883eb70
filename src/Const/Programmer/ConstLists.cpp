// Tables that hold lists, texts and file-id paths: made here from the generated
// description's numbers, at compile time.
#include "Const/ConstApi.h"

#include "Base/Os/Assert.h"

#include <array>

namespace {

// A file id as the coded path the files-by-id layer reads (two characters and a terminator).
struct IdPath {
    // The array is held by value in static tables, because other tables keep plain pointers into
    // it.
    char16_t ch[3];
};
// Ids start at 1. The id less one is split into a low and a high digit in base 65280, and 256 is
// added to both, so neither character can be zero and end the path early. File 381417 gives 381416
// = 5 * 65280 + 55016, so the characters are 55272 and 261.
constexpr IdPath MakeIdPath(uint32_t fileId) {
    return {{static_cast<char16_t>(256 + (fileId - 1) % 65280), static_cast<char16_t>(256 + (fileId - 1) / 65280), 0}};
}

// Only the languages listed in CONST_STRING_FILE_LANGUAGES have string files, so this can be less
// than CONST_LANGUAGES.
constexpr uint32_t STRING_FILE_LANGUAGES = std::size(CONST_STRING_FILE_LANGUAGES);

// The outer index is the position in CONST_STRING_FILE_LANGUAGES, not the language number;
// s_fileId turns one into the other. The language number itself counts in the file id, through the
// stride.
constexpr std::array<std::array<IdPath, CONST_STRING_FILES>, STRING_FILE_LANGUAGES> s_stringFilePaths = [] {
    std::array<std::array<IdPath, CONST_STRING_FILES>, STRING_FILE_LANGUAGES> paths{};
    for (uint32_t l = 0; l < STRING_FILE_LANGUAGES; ++l) {
        for (uint32_t i = 0; i < CONST_STRING_FILES; ++i)
            paths[l][i] = MakeIdPath(CONST_STRING_FILE_FIRST_ID + CONST_STRING_FILE_LANGUAGE_STRIDE * CONST_STRING_FILE_LANGUAGES[l] + i);
    }
    return paths;
}();

// Gives s_manifestIds its size at compile time, so a changed manifest size needs no second edit.
constexpr uint32_t ManifestTotal() {
    uint32_t total = 0;
    for (uint32_t n : CONST_MANIFEST_SIZES)
        total += n;
    return total;
}

// The manifests lie one after another in a single run of consecutive ids. ConstManifestGet finds
// the start of each by adding up the sizes before it.
constexpr std::array<uint32_t, ManifestTotal()> s_manifestIds = [] {
    std::array<uint32_t, ManifestTotal()> ids{};
    for (uint32_t i = 0; i < ids.size(); ++i)
        ids[i] = CONST_MANIFEST_FIRST_FILE_ID + i;
    return ids;
}();

// Every territory offers the same licence files: languages 2, 3 and 5 have their own text,
// every other language reads the first one.
constexpr uint32_t EULA_FILE_DEFAULT = 381417;
// One set of paths serves all rows of s_eula, which point here instead of holding copies.
constexpr std::array<IdPath, CONST_PATHS_PER_EULA> s_eulaPaths = [] {
    std::array<IdPath, CONST_PATHS_PER_EULA> paths{};
    for (uint32_t l = 0; l < CONST_PATHS_PER_EULA; ++l) {
        const uint32_t file = l == 2 ? 381418 : l == 3 ? 381419 : l == 5 ? 381420 : EULA_FILE_DEFAULT;
        paths[l] = MakeIdPath(file);
    }
    return paths;
}();

// Two-letter codes of our own: "AA", "AB", ...
struct Code {
    char ch[3];
};
// Counts in base 26: entry 27 is 'A' + 1 and 'A' + 1, thus "BB". Both characters stay letters up
// to N = 676, which ends at "ZZ".
template <uint32_t N>
constexpr std::array<Code, N> MakeCodes() {
    std::array<Code, N> codes{};
    for (uint32_t i = 0; i < N; ++i)
        codes[i] = {{static_cast<char>('A' + i / 26), static_cast<char>('A' + i % 26), 0}};
    return codes;
}
constexpr std::array<Code, CONST_COUNTRIES> s_countryCodes = MakeCodes<CONST_COUNTRIES>();
constexpr std::array<Code, CONST_STATES> s_stateCodes = MakeCodes<CONST_STATES>();

// The counts add up to 875, so the ids in s_worldMissionIds run from 0 to 874. Changing one count
// shifts the ids of every later world.
constexpr uint32_t s_worldMissionCounts[6] = {362, 15, 168, 183, 123, 24};
constexpr uint32_t WorldMissionTotal() {
    uint32_t total = 0;
    for (uint32_t n : s_worldMissionCounts)
        total += n;
    return total;
}
// Our own lists: the maps in order, world after world.
constexpr std::array<uint32_t, WorldMissionTotal()> s_worldMissionIds = [] {
    std::array<uint32_t, WorldMissionTotal()> ids{};
    for (uint32_t i = 0; i < ids.size(); ++i)
        ids[i] = i;
    return ids;
}();
// The ids are used as map numbers, so the build stops if the counts ever grow past the map table.
static_assert(WorldMissionTotal() < CONST_MAPS);

constexpr uint32_t s_chapters0[] = {3, 0};
constexpr uint32_t s_chapters1[] = {0, 1};
constexpr uint32_t s_chapters2[] = {2};
constexpr uint32_t s_chapters3[] = {4, 5};
constexpr uint32_t s_chapters4[] = {0, 2, 4};

// The number before each pointer is the length of the array it points to. The pointer carries no
// length, so both must be changed together.
constexpr ConstChapterData s_missionChapterData[6] = {
    {{248, 315, 280}, 2, s_chapters0},
    {{55, 316, 148}, 2, s_chapters1},
    {{194, 317, 416}, 1, s_chapters2},
    {{449, 498, 514}, 2, s_chapters3},
    {{877, 877, 877}, 3, s_chapters4},
    {{877, 877, 877}, 3, s_chapters4},
};

// The first number of each row equals its position, which is also the index given to
// ConstTxtStyleGet. A missing row would still compile and leave a zeroed one at the end, so keep
// the rows in step with CONST_TEXT_STYLES.
constexpr ConstTxtStyle s_textStyle[CONST_TEXT_STYLES] = {
    {0, 0, 0, 240, 240, 240, u"Body"},
    {1, 1, 0, 255, 255, 255, u"Emphasis"},
    {2, 0, 0, 180, 180, 180, u"Deemphasis"},
    {3, 0, 0x42, 255, 234, 184, u""},
    {4, 0, 0x42, 160, 160, 160, u""},
    {5, 0, 0x42, 255, 245, 223, u""},
    {6, 2, 0x40, 255, 241, 215, u""},
    {7, 3, 0x40, 255, 245, 223, u"Header1"},
    {8, 4, 0x40, 255, 234, 184, u"Header2"},
    {9, 6, 0x10, 235, 215, 160, u"BannerSub"},
    {10, 7, 0x10, 255, 235, 180, u""},
    {11, 5, 0x40, 240, 240, 240, u""},
    {12, 0, 0, 15, 15, 15, u""},
    {13, 3, 0, 0, 10, 32, u""},
    {14, 4, 0, 0, 21, 71, u""},
};

using FileIdTable = std::array<std::array<const char16_t*, CONST_STRING_FILES>, CONST_LANGUAGES>;
// Indexed by language number. Languages without string files keep rows of null pointers from the
// initial value.
constexpr FileIdTable s_fileId = [] {
    FileIdTable table{};
    for (uint32_t l = 0; l < STRING_FILE_LANGUAGES; ++l) {
        for (uint32_t i = 0; i < CONST_STRING_FILES; ++i)
            table[CONST_STRING_FILE_LANGUAGES[l]][i] = s_stringFilePaths[l][i].ch;
    }
    return table;
}();

// Each row's territory equals its index, and ConstEulaGet asserts this. The rows differ in nothing
// else.
constexpr std::array<ConstEula, CONST_EULA_ROWS> s_eula = [] {
    std::array<ConstEula, CONST_EULA_ROWS> table{};
    for (uint32_t t = 0; t < CONST_EULA_ROWS; ++t) {
        table[t].territory = t;
        table[t].version = CONST_EULA_VERSION;
        for (uint32_t l = 0; l < CONST_PATHS_PER_EULA; ++l)
            table[t].path[l] = s_eulaPaths[l].ch;
    }
    return table;
}();

// One bit per id, rounded up to whole words: 33 bits would need two.
constexpr uint32_t s_encryptedMask[(CONST_ENCRYPTED_ID_BITS + 31) / 32] = {};
// Our countries and states have no name texts yet.
constexpr uint32_t s_textNone = CONST_TEXT_NONE;

}  // namespace

// The row has CONST_STRING_FILES entries, all null for a language that has no string files.
const char16_t* const* ConstTextGetFileIds(uint32_t language) {
    ASSERTMSG(language < CONST_LANGUAGES, "language < LANGUAGES");
    return s_fileId[language].data();
}

const uint32_t* ConstTextGetEncryptedMask() {
    return s_encryptedMask;
}

const ConstTxtStyle* ConstTxtStyleGet(uint32_t index) {
    ASSERTMSG(index < std::size(s_textStyle), "index < arrsize(s_textStyle)");
    return &s_textStyle[index];
}

const ConstChapterData* ConstMissionGetChapterData(uint32_t index) {
    ASSERTMSG(index < std::size(s_missionChapterData), "index < arrsize(s_missionChapterData)");
    return &s_missionChapterData[index];
}

// The result points into the shared static list and is valid for count entries only; the next
// world's ids follow directly. World 2 starts at 362 + 15 = 377 and has 168 entries, so its ids
// are 377 to 544.
const uint32_t* ConstMissionGetWorldMissions(uint32_t world, uint32_t* count) {
    ASSERTMSG(world < std::size(s_worldMissionCounts), "index < arrsize(s_worldMissions)");
    uint32_t offset = 0;
    for (uint32_t w = 0; w < world; ++w)
        offset += s_worldMissionCounts[w];
    *count = s_worldMissionCounts[world];
    return s_worldMissionIds.data() + offset;
}

// The cases fall through on purpose, so that each manifest adds the sizes of all those before it:
// manifest 2 skips sizes 1 and 0, manifest 0 skips none. A further manifest needs a new case at
// the top.
const uint32_t* ConstManifestGet(uint32_t manifest, uint32_t* count) {
    uint32_t offset = 0;
    switch (manifest) {
    case 2: offset += CONST_MANIFEST_SIZES[1]; [[fallthrough]];
    case 1: offset += CONST_MANIFEST_SIZES[0]; [[fallthrough]];
    case 0: break;
    default: FATAL_SWITCH(manifest);
    }
    *count = CONST_MANIFEST_SIZES[manifest];
    return s_manifestIds.data() + offset;
}

// The download flow compares this with the program id in the manifest and fetches the program file
// when they differ.
uint32_t ConstManifestGetCheckValue() {
    return CONST_BUILD_ID;
}

const ConstEula* ConstEulaGet(uint32_t index) {
    ASSERTMSG(index < s_eula.size(), "index < arrsize(s_eula)");
    ASSERTMSG(s_eula[index].territory == index, "s_eula[index].territory == index");
    return &s_eula[index];
}

// An index past the end gives null instead of an assertion, so a caller can count up until null.
// The name and state functions below keep the same rule.
const char* ConstCountryGetCode(uint32_t index) {
    return index < CONST_COUNTRIES ? s_countryCodes[index].ch : nullptr;
}
// Every valid index gets the address of the same shared value, so the pointer cannot tell
// countries apart.
const uint32_t* ConstCountryGetName(uint32_t index) {
    return index < CONST_COUNTRIES ? &s_textNone : nullptr;
}
const char* ConstStateGetCode(uint32_t index) {
    return index < CONST_STATES ? s_stateCodes[index].ch : nullptr;
}
const uint32_t* ConstStateGetName(uint32_t index) {
    return index < CONST_STATES ? &s_textNone : nullptr;
}
