/*
 * Turns the row lists of PrIds.h, and a key list for the windows, into constant tables and answers
 * lookups on them by id, key and location. A row list is expanded several times with different
 * macros, so the descriptions, defaults and value ranges of a kind are parallel arrays under one
 * id. Compile-time checks hold them to that: a row out of its place, a repeated key or a constant
 * that differs from its row's name stops the build. The only run-time state is the pointer to the
 * registered owner operations, which coded rows consult when asked for their code table.
 */
#include "Pref/PrConst.h"

#include "Base/Os/Assert.h"
#include "Base/Os/OsSysInfo.h"
#include "Lang/LangApi.h"

namespace {

// Value lists of the enumerations.
constexpr int32_t kEnum012[] = {0, 1, 2};
constexpr int32_t kEnum0123[] = {0, 1, 2, 3};
constexpr int32_t kEnum01234[] = {0, 1, 2, 3, 4};
// The store keeps a position in this list, not the scale itself: index 0 is -1 and index 1 is 0.
constexpr int32_t kEnumUiScale[] = {-1, 0, 1, 2, 3, 4};

// Used until a table is registered, so s_ownerOps is never null and callers only test the single
// operation.
const PrefOwnerOps kNoOwnerOps = {};
const PrefOwnerOps* s_ownerOps = &kNoOwnerOps;

// The rows with a code table ask the UI shell's dispatcher, which the start-up registers.
void PrefOwnerMapping(uint32_t pref, const PrefCodePair** table, uint32_t* tableSize) {
    *table = nullptr;
    *tableSize = 0;
    // The outputs are already zero here, so a coded row asked before registration looks like a row
    // without a code table.
    if (s_ownerOps->getMapping)
        s_ownerOps->getMapping(pref, table, tableSize);
}

// A constant's spelling is its row's name in capitals with words joined by underscores
// (a second row of a name adds "_2"); checked at compile time for every row.
constexpr bool ConstMatchesName(const char* constName, const char16_t* name) {
    // i walks the row name and c the constant; c also steps over an underscore wherever a capital
    // follows a small letter or a digit. AutoTournPartySort must be spelled AUTO_TOURN_PARTY_SORT,
    // while a run of capitals stays one word.
    uint32_t c = 0;
    for (uint32_t i = 0; name[i]; ++i) {
        char16_t ch = name[i];
        if (i && ch >= u'A' && ch <= u'Z') {
            char16_t prev = name[i - 1];
            if (((prev >= u'a' && prev <= u'z') || (prev >= u'0' && prev <= u'9')) && constName[c++] != '_')
                return false;
        }
        char16_t upper = ch >= u'a' && ch <= u'z' ? char16_t(ch - u'a' + u'A') : ch;
        // The end of the constant is tested first, so one shorter than the name fails without a
        // read beyond its terminator.
        if (constName[c] == 0 || char16_t(constName[c++]) != upper)
            return false;
    }
    return constName[c] == 0 || (constName[c] == '_' && constName[c + 1] == '2' && constName[c + 2] == 0);
}

// The row lists give only the last word of a check; VALUE_ROW pastes it onto PREF_CLAMP_ to find
// the function.
#define PREF_CLAMP_NONE nullptr
#define PREF_CLAMP_RANGE PrefClampValueRange
#define PREF_CLAMP_LANG PrefClampLanguage
#define PREF_CLAMP_LANG_AUDIO PrefClampLanguageAudio
#define PREF_CLAMP_UI_SCALE PrefClampUiScale

#define ENUM_ROW(id, CONST, Name, key, values, def, defValue) \
    {u"" #Name, uint32_t(sizeof(values) / sizeof(values[0])), values, key, PREF_LOCATION_LOCAL},
constexpr PrefEnumInfo s_enumInfo[] = {PREF_ENUM_ROWS(ENUM_ROW)};

#define STRING_ROW(id, CONST, Name, key, loc, exact, def) \
    {u"" #Name, (exact) ? PREF_STRING_FLAG_EXACT : 0u, nullptr, key, PREF_LOCATION_##loc},
constexpr PrefStringInfo s_stringInfo[] = {PREF_STRING_ROWS(STRING_ROW)};

// A coded row gets PrefOwnerMapping rather than the owner's own function, because this table is
// constant and the owner registers at run time.
#define VALUE_ROW(id, CONST, Name, key, loc, strict, check, low, high, coded, def, defValue)            \
    {u"" #Name, (strict) ? PREF_VALUE_FLAG_STRICT : 0u, key, PREF_LOCATION_##loc, PREF_CLAMP_##check, \
     (coded) ? PrefOwnerMapping : nullptr},
constexpr PrefValueInfo s_valueInfo[] = {PREF_VALUE_ROWS(VALUE_ROW)};

// Both bounds are inclusive. Rows whose check is not RANGE have an entry too, so that the id can
// index the array directly.
struct ValueRange {
    uint32_t low, high;
};
#define VALUE_RANGE(id, CONST, Name, key, loc, strict, check, low, high, ...) {low, high},
constexpr ValueRange s_valueRange[] = {PREF_VALUE_ROWS(VALUE_RANGE)};

#define FLAG_NAMED(id, CONST, Name, key, loc, def, defValue) {u"" #Name, key, PREF_LOCATION_##loc},
// A row without a name can be stored only by key, so it does not fit the local file, which goes by
// names.
#define FLAG_UNNAMED(id, key, loc, def, defValue) {nullptr, key, PREF_LOCATION_##loc},
constexpr PrefFlagInfo s_flagInfo[] = {PREF_FLAG_ROWS(FLAG_NAMED, FLAG_UNNAMED)};

// Defaults, by kind.
#define ENUM_DEF(id, CONST, Name, key, values, def, defValue) {PREF_DEF_##def, uint32_t(defValue)},
constexpr PrefDefault s_enumDefault[] = {PREF_ENUM_ROWS(ENUM_DEF)};
#define STRING_DEF(id, CONST, Name, key, loc, exact, def) {PREF_DEF_##def, 0},
constexpr PrefDefault s_stringDefault[] = {PREF_STRING_ROWS(STRING_DEF)};
#define VALUE_DEF(id, CONST, Name, key, loc, strict, check, low, high, coded, def, defValue) \
    {PREF_DEF_##def, uint32_t(defValue)},
constexpr PrefDefault s_valueDefault[] = {PREF_VALUE_ROWS(VALUE_DEF)};
#define FLAG_NAMED_DEF(id, CONST, Name, key, loc, def, defValue) {PREF_DEF_##def, defValue},
#define FLAG_UNNAMED_DEF(id, key, loc, def, defValue) {PREF_DEF_##def, defValue},
constexpr PrefDefault s_flagDefault[] = {PREF_FLAG_ROWS(FLAG_NAMED_DEF, FLAG_UNNAMED_DEF)};

// Every row stands at its id, and every constant spells its row's name.
#define CHECK_ID(id, ...) id,
constexpr uint32_t s_enumIds[] = {PREF_ENUM_ROWS(CHECK_ID)};
constexpr uint32_t s_stringIds[] = {PREF_STRING_ROWS(CHECK_ID)};
constexpr uint32_t s_valueIds[] = {PREF_VALUE_ROWS(CHECK_ID)};
constexpr uint32_t s_flagIds[] = {PREF_FLAG_ROWS(CHECK_ID, CHECK_ID)};
template <uint32_t N>
constexpr bool IdsInOrder(const uint32_t (&ids)[N]) {
    // Position and id must agree because the accessors index by id without searching; a misplaced
    // row would hand out another row's description.
    for (uint32_t i = 0; i < N; ++i)
        if (ids[i] != i)
            return false;
    return true;
}
static_assert(IdsInOrder(s_enumIds) && IdsInOrder(s_stringIds) && IdsInOrder(s_valueIds) && IdsInOrder(s_flagIds));
// Unnamed flag rows go to CHECK_NONE, as they have neither a constant nor a name to compare.
#define CHECK_NAME(id, CONST, Name, ...) static_assert(ConstMatchesName(#CONST, u"" #Name), #CONST);
#define CHECK_NONE(...)
PREF_ENUM_ROWS(CHECK_NAME)
PREF_STRING_ROWS(CHECK_NAME)
PREF_VALUE_ROWS(CHECK_NAME)
PREF_FLAG_ROWS(CHECK_NAME, CHECK_NONE)

static_assert(sizeof(s_enumInfo) / sizeof(s_enumInfo[0]) == PREF_ENUMS);
// The accessors compare ids with the PREF_ counts, so a count above the array length would let an
// id read past the end.
static_assert(sizeof(s_stringInfo) / sizeof(s_stringInfo[0]) == PREF_STRINGS);
static_assert(sizeof(s_valueInfo) / sizeof(s_valueInfo[0]) == PREF_VALUES);
static_assert(sizeof(s_flagInfo) / sizeof(s_flagInfo[0]) == PREF_FLAGS);
// Pins a few ids, so that a row added or removed ahead of them is noticed here.
static_assert(PREF_FLAG_EMAIL_ADDRESS == 45 && PREF_VALUE_VOL_MUSIC == 27 && PREF_ENUM_UI_SCALE == 6 &&
              PREF_STRING_SLOT_ORDER == 1 && PREF_VALUE_DISTRICT_LAST_VISITED_LANGUAGE_2 == 4 &&
              PREF_VALUE_DISTRICT_LAST_VISITED_NON_INTERNATIONAL_LANGUAGE_2 == 6);

// Windows: keys by id. Rows 0..53 are shown by default; all belong to the account but
// row 73 (local, never stored) and row 96 (the character's).
constexpr uint32_t kWindowKeys[PREF_WINDOWS] = {
    49, 50, 55, 44, 3,  58, 103, 0,  77, 78,  7,  82, 5,  48, 104, 56, 76, 54, 53, 105, 57, 59, 10, 6,  60, 4,  45,
    61, 29, 62, 11, 13, 12, 8,   63, 106, 9,  1,  14, 15, 28, 18,  19, 20, 90, 21, 22,  23, 47, 24, 25, 80, 26, 27,
    68, 69, 70, 31, 17, 39, 81,  32, 33, 93,  89, 34, 42, 35, 46, 36, 91, 51, 65, 66, 85, 30, 16, 84, 86, 87, 88,
    79, 37, 64, 38, 92, 52, 83,  71, 72, 73,  74, 75, 40, 67, 43, 94, 95, 96, 97, 98, 99, 100, 101, 102};
// These two are ids, not keys: row 73 has key 66 and row 96 has key 94.
constexpr uint32_t kWindowLocal = 73;
constexpr uint32_t kWindowChar = 96;
constexpr uint32_t kWindowsVisible = 54;

// Wraps the array because a function cannot return a bare one.
struct WindowTable {
    PrefWindowInfo rows[PREF_WINDOWS];
};
constexpr WindowTable MakeWindowTable() {
    WindowTable t{};
    for (uint32_t i = 0; i < PREF_WINDOWS; ++i) {
        uint32_t location = i == kWindowLocal  ? PREF_LOCATION_LOCAL
                            : i == kWindowChar ? PREF_LOCATION_CHAR
                                               : PREF_LOCATION_ACCT;
        t.rows[i] = {nullptr, kWindowKeys[i], location, i < kWindowsVisible ? PREF_WINDOW_FLAG_VISIBLE : 0u};
    }
    return t;
}
constexpr WindowTable s_windowTable = MakeWindowTable();
// A reference to the array keeps its bound, so the templates below can deduce N as they do for the
// other tables.
constexpr const PrefWindowInfo (&s_windowInfo)[PREF_WINDOWS] = s_windowTable.rows;

// Keys are unique within a kind.
template <class T, uint32_t N>
constexpr bool KeysUnique(const T (&rows)[N]) {
    // Two rows with one key would share a bit in the stored masks, and FindByKey would return only
    // the first. The check also catches a key missing from kWindowKeys: the array would be filled
    // up with 0, which row 7 already has.
    for (uint32_t i = 0; i < N; ++i)
        for (uint32_t j = i + 1; j < N; ++j)
            if (rows[i].key == rows[j].key)
                return false;
    return true;
}
static_assert(KeysUnique(s_enumInfo) && KeysUnique(s_stringInfo) && KeysUnique(s_valueInfo) &&
              KeysUnique(s_flagInfo) && KeysUnique(s_windowInfo));

template <class T, uint32_t N>
bool FindByKey(const T (&rows)[N], uint32_t key, uint32_t* pref, T* info) {
    // On a miss info stays as it was and *pref holds N, which is no valid id.
    uint32_t i = 0;
    for (; i < N; ++i)
        if (rows[i].key == key)
            break;
    *pref = i;
    if (i == N)
        return false;
    *info = rows[i];
    return true;
}

template <class T, uint32_t N>
bool NextInLocation(const T (&rows)[N], uint32_t location, uint32_t* pos, T* info) {
    // The search includes *pos itself, so a caller that does not step on after a hit gets the same
    // row again. When nothing is left, *pos and *info keep their last contents.
    for (uint32_t i = *pos; i < N; ++i) {
        if (rows[i].location == location) {
            *pos = i;
            *info = rows[i];
            return true;
        }
    }
    return false;
}

bool IsKnownLanguage(uint32_t value) {
    return value == LANGUAGE_FURTHER || value <= LANGUAGE_RUSSIAN;
}

}  // namespace

// Keeps the pointer, not a copy, so the table must outlive its registration. Null goes back to the
// empty table.
void PrefSetOwnerOps(const PrefOwnerOps* ops) {
    s_ownerOps = ops ? ops : &kNoOwnerOps;
}

const PrefOwnerOps* PrefGetOwnerOps() {
    return s_ownerOps;
}

// The reference leads into a constant table and stays valid for the whole run.
const PrefEnumInfo& PrefGetEnumInfo(uint32_t pref) {
    ASSERTMSG(pref < PREF_ENUMS, "pref < arrsize(s_enumInfo)");
    return s_enumInfo[pref];
}

const PrefFlagInfo& PrefGetFlagInfo(uint32_t pref) {
    ASSERTMSG(pref < PREF_FLAGS, "pref < arrsize(s_flagInfo)");
    return s_flagInfo[pref];
}

const PrefStringInfo& PrefGetStringInfo(uint32_t pref) {
    ASSERTMSG(pref < PREF_STRINGS, "pref < arrsize(s_stringInfo)");
    return s_stringInfo[pref];
}

const PrefValueInfo& PrefGetValueInfo(uint32_t pref) {
    ASSERTMSG(pref < PREF_VALUES, "pref < arrsize(s_valueInfo)");
    return s_valueInfo[pref];
}

const PrefWindowInfo& PrefGetWindowInfo(uint32_t pref) {
    ASSERTMSG(pref < PREF_WINDOWS, "pref < arrsize(s_windowInfo)");
    return s_windowInfo[pref];
}

PrefDefault PrefGetEnumDefault(uint32_t pref) {
    ASSERT(pref < PREF_ENUMS);
    return s_enumDefault[pref];
}

PrefDefault PrefGetFlagDefault(uint32_t pref) {
    ASSERT(pref < PREF_FLAGS);
    return s_flagDefault[pref];
}

PrefDefault PrefGetStringDefault(uint32_t pref) {
    ASSERT(pref < PREF_STRINGS);
    return s_stringDefault[pref];
}

PrefDefault PrefGetValueDefault(uint32_t pref) {
    ASSERT(pref < PREF_VALUES);
    return s_valueDefault[pref];
}

// Stored flags, values and windows are identified by key, so ids can be renumbered without
// touching saved data.
bool PrefFindFlagByKey(uint32_t key, uint32_t* pref, PrefFlagInfo* info) {
    return FindByKey(s_flagInfo, key, pref, info);
}

bool PrefFindValueByKey(uint32_t key, uint32_t* pref, PrefValueInfo* info) {
    return FindByKey(s_valueInfo, key, pref, info);
}

bool PrefFindWindowByKey(uint32_t key, uint32_t* pref, PrefWindowInfo* info) {
    return FindByKey(s_windowInfo, key, pref, info);
}

bool PrefEnumNextInLocation(uint32_t location, uint32_t* pos, PrefEnumInfo* info) {
    return NextInLocation(s_enumInfo, location, pos, info);
}

bool PrefFlagNextInLocation(uint32_t location, uint32_t* pos, PrefFlagInfo* info) {
    return NextInLocation(s_flagInfo, location, pos, info);
}

// Row order matters here: the strings of a location are written in this order without keys, and
// loading relies on the same order.
bool PrefStringNextInLocation(uint32_t location, uint32_t* pos, PrefStringInfo* info) {
    return NextInLocation(s_stringInfo, location, pos, info);
}

bool PrefValueNextInLocation(uint32_t location, uint32_t* pos, PrefValueInfo* info) {
    return NextInLocation(s_valueInfo, location, pos, info);
}

bool PrefWindowNextInLocation(uint32_t location, uint32_t* pos, PrefWindowInfo* info) {
    return NextInLocation(s_windowInfo, location, pos, info);
}

// The comparison is unsigned, so -1 arrives as 0xFFFFFFFF and gives the lower bound unless the
// range reaches that far.
uint32_t PrefClampValueRange(uint32_t pref, uint32_t value) {
    ASSERT(pref < PREF_VALUES);
    const ValueRange& range = s_valueRange[pref];
    // Out of range gives the lower bound, not the nearer one.
    return value >= range.low && value <= range.high ? value : range.low;
}

uint32_t PrefClampLanguage(uint32_t, uint32_t value) {
    // Only an unknown language is replaced by the system's; a known one that cannot be selected
    // goes straight to 0. The system language has to pass the same test.
    if (!IsKnownLanguage(value))
        value = OsGetDefaultLanguage();
    return LangIsSelectable(value) ? value : 0;
}

uint32_t PrefClampLanguageAudio(uint32_t, uint32_t value) {
    if (LangIsAlternateLanguage(value))
        return value;
    // The fallback is derived from the system language, not from the rejected value.
    return LangGetAlternateFallback(OsGetDefaultLanguage());
}

uint32_t PrefClampUiScale(uint32_t, uint32_t value) {
    // The value arrives as unsigned bits: 0xFFFFFFFF is -1 and passes, while 3 and 0x80000000 both
    // become 2.
    int32_t scale = static_cast<int32_t>(value);
    return scale >= -1 && scale <= 2 ? value : 2;
}

#undef CHECK_NONE
#undef CHECK_NAME
#undef CHECK_ID
#undef FLAG_UNNAMED_DEF
#undef FLAG_NAMED_DEF
#undef VALUE_DEF
#undef STRING_DEF
#undef ENUM_DEF
#undef FLAG_UNNAMED
#undef FLAG_NAMED
#undef VALUE_RANGE
#undef VALUE_ROW
#undef STRING_ROW
#undef ENUM_ROW
#undef PREF_CLAMP_UI_SCALE
#undef PREF_CLAMP_LANG_AUDIO
#undef PREF_CLAMP_LANG
#undef PREF_CLAMP_RANGE
#undef PREF_CLAMP_NONE
