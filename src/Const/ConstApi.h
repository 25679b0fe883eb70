// The game's constant tables, reached only through these accessors.
// Each table's row count is fixed and the value equal to it is its "none" (3434 no skill,
// 877 no map, 51 no attribute, 48 no title, 2077 no effect, 100298 no text). The index of
// a record is its id. Bounds are checked one of three fixed ways per accessor:
// - fatal: an index out of range is a programming error (ids from servers or files go
//   through a TryGet form where one exists);
// - clamped: entry 0 (guild emblems, tabard patterns and files);
// - soft: null, 0 or 100298 (countries, states, appearance numbers, observer match texts).
// Records are words here; the modules that read a table give its words their meaning.
// Tables never change after the sorted views are built at start-up; any thread may read.
#pragma once

#include "Const/ConstModel.h"
#include "Const/Tool/ConstTables.h"
#include "Engine/Text/TextApi.h"

#include <cstdint>

inline constexpr uint32_t CHAPTERS = 6;
inline constexpr uint32_t WORLDS = 9;
inline constexpr uint32_t MISSION_CHAPTER_COUNT = 5;
inline constexpr uint32_t CHAR_PROFESSIONS = 11;
inline constexpr uint32_t CHAR_RACES = 4;
inline constexpr uint32_t ITEM_PVP_ITEM_COUNT = 340;
inline constexpr uint32_t ITEM_PVP_UNLOCK_COUNT = 390;
inline constexpr uint32_t ITEM_ATTRIBUTES = 559;
inline constexpr uint32_t ITEM_BOOKS = 33;
inline constexpr uint32_t ITEM_COLORS = 14;
inline constexpr uint32_t ITEM_MATERIALS = 50;
inline constexpr uint32_t ITEM_DESCRIPTIONS = 356;
inline constexpr uint32_t ITEM_ELEMENTS = 41;
inline constexpr uint32_t ITEM_FORMULAS = 1498;
inline constexpr uint32_t ITEM_STARTER_TYPES = 6;
inline constexpr uint32_t GUILD_SERVICES = 15;
inline constexpr uint32_t CONST_SKILLS = 3434;
inline constexpr uint32_t CONST_MAPS = 877;
inline constexpr uint32_t CONST_ATTRIBUTES = 51;
inline constexpr uint32_t CONST_TITLES = 48;
inline constexpr uint32_t CONST_EFFECTS = 2077;
inline constexpr uint32_t CONST_TEXT_NONE = TEXT_ID_NONE;
inline constexpr uint32_t CONST_LANGUAGES = LANGUAGES;
inline constexpr uint32_t CONST_FONT_RANGES = 13;
inline constexpr uint32_t CONST_GUILD_EMBLEMS = 174;
inline constexpr uint32_t CONST_TABARD_PATTERNS = 9;
inline constexpr uint32_t CONST_TABARD_FILES = 32;
inline constexpr uint32_t CONST_TABARD_PATTERN_VARIANTS = 32;  // of each pattern
inline constexpr uint32_t CONST_COUNTRIES = 196;
inline constexpr uint32_t CONST_STATES = 61;
inline constexpr uint32_t CONST_MANIFESTS = 3;
inline constexpr uint32_t CONST_PATHS_PER_EULA = 11;
inline constexpr uint32_t TEXTEMBS = 72;
// The crash dialog's ten texts are the embedded texts from this one on, in its order.
inline constexpr uint32_t TEXTEMB_CRASH_DIALOG_FIRST = 42;

// The one table of caps for ids that come from servers or files: an id indexes its table
// only when it is below the table's cap.
enum ConstCap : uint32_t {
    CONST_CAP_SKILL,
    CONST_CAP_MAP,
    CONST_CAP_ATTRIBUTE,
    CONST_CAP_TITLE,
    CONST_CAP_EFFECT,
    CONST_CAP_HERO,
    CONST_CAP_TEXT,
    CONST_CAP_MAP_CHUNKS,  // a map file's chunks per side
    CONST_CAP_AGENT,       // agent ids a server may name
    CONST_CAP_PLAYER,         // player ids a server may name
    CONST_CAP_MONSTER_CLASS,  // monster class indexes a server may name
    CONST_CAP_QUEST,          // quest completion bits a server may set
    CONST_CAP_MARKER,         // map marker ids a server may name
    CONST_CAP_EXPLORED_SIDE,  // the explored map's sides (at most 4096 cells each)
    CONST_CAP_TOURNAMENT,     // tournament indexes a server may name
    CONST_CAP_ZONE_DEF,       // ground-cover definition ids of a map file
    CONST_CAPS,
};
uint32_t ConstGetCap(ConstCap cap);
inline bool ConstCapAllows(ConstCap cap, uint32_t id) {
    return id < ConstGetCap(cap);
}

// ---- Text ----------------------------------------------------------------------

// The CONST_STRING_FILES string-file paths of a language (null paths for 11..16).
const char16_t* const* ConstTextGetFileIds(uint32_t language);
// One bit per string id (CONST_ENCRYPTED_ID_BITS), least significant bit first.
const uint32_t* ConstTextGetEncryptedMask();

struct ConstTxtStyle {
    uint32_t index;
    uint32_t font;
    uint32_t flags;
    uint32_t red;
    uint32_t green;
    uint32_t blue;
    const char16_t* name;
};
const ConstTxtStyle* ConstTxtStyleGet(uint32_t index);
inline constexpr uint32_t CONST_TEXT_STYLES = 15;

// The embedded text to show for an entry, in the system language when it can be shown.
const char* ConstTxtEmbGet(uint32_t textEmb);
// One variant of an entry (0 English, 1..10 languages 1..10).
const char* ConstTxtEmbGetVariant(uint32_t textEmb, uint32_t variant);
// The variant a system language selects.
uint32_t ConstTxtEmbSelectVariant(uint32_t language);

// ---- Fonts, missions, skills, worlds -------------------------------------------

const ConstFontRec* ConstFontGet(uint32_t index);
// The 13 character ranges [first, term) of the font files.
const ConstFontRange* ConstFontGetRanges();

struct ConstChapterData {
    uint32_t mapId[3];
    uint32_t count;
    const uint32_t* chapters;
};
const ConstChapterData* ConstMissionGetChapterData(uint32_t index);
const ConstMissionRec* ConstMissionGetClientData(uint32_t index);
const ConstMissionRec* ConstMissionTryGetClientData(uint32_t index);
// Map ids of a world (< 6).
const uint32_t* ConstMissionGetWorldMissions(uint32_t world, uint32_t* count);

const uint32_t* ConstSkillGetEnergy(uint32_t index);
const ConstSkillRec* ConstSkillGet(uint32_t index);
// Null for an id outside the table (ids from servers).
const ConstSkillRec* ConstSkillTryGet(uint32_t index);
// The skills ordered by attribute byte, and by profession byte (CONST_SKILLS each).
const ConstSkillRec* const* ConstSkillGetAttributeView();
const ConstSkillRec* const* ConstSkillGetProfessionView();

const ConstWorldRec* ConstWorldGet(uint32_t index);
// The image file of a world-map chunk (x, y) of the chunk, parchment or satellite grid;
// null for worlds 7 and 8, which have no map images.
const char16_t* ConstWorldMapGetChunkFile(uint32_t world, uint32_t x, uint32_t y);
const char16_t* ConstWorldMapGetParchmentFile(uint32_t world, uint32_t x, uint32_t y);
const char16_t* ConstWorldMapGetSatelliteFile(uint32_t world, uint32_t x, uint32_t y);

// ---- Skill rules ---------------------------------------------------------------

inline constexpr uint32_t CONST_SKILL_BAR_SLOTS = 8;
// A skill value at an attribute level, on the line through its level-0 and level-15
// values (rounded, halves away from zero); 0 when it comes out below zero.
uint32_t ConstSkillScaleByAttribute(int32_t level, int32_t value0, int32_t value15);
// The slots of a bar (CONST_SKILL_BAR_SLOTS skill ids) that conflict with putting the
// skill into a slot: bit i for slot i. Every id must be a skill id (fatal otherwise).
uint32_t ConstSkillGetBarConflicts(uint32_t skillId, uint32_t slot, const uint32_t* bar);
// The same for ids from a server: false (no conflicts) when any id is not a skill id.
bool ConstSkillTryGetBarConflicts(uint32_t skillId, uint32_t slot, const uint32_t* bar, uint32_t* conflicts);
// True for the skill types 3, 15, 16 and 20.
bool ConstSkillTypeCheck(uint32_t type);
// Maps where every skill may be used (721..725), and the sealed-deck maps (796, 823..836).
bool ConstSkillIsMapUnrestricted(uint32_t mapId);
bool ConstSealedDeckIsMap(uint32_t mapId);

// ---- Store ---------------------------------------------------------------------

const ConstStoreRec* ConstStoreGet(uint32_t index);
struct ConstStoreCategory {
    const ConstStoreRec* const* first;
    const ConstStoreRec* const* last;  // inclusive
};
const ConstStoreCategory* ConstStoreGetCategory(uint32_t category);
uint32_t ConstStoreGetCategoryCount();
// The store region (1..6) of an account region and text language: prices and offers
// differ only inside account region 2, by language.
uint32_t ConstStoreRegion(uint32_t accountRegion, uint32_t language);

// ---- Chapters, colours, items --------------------------------------------------

uint32_t ConstChapterGetSelectText(uint32_t chapter);
uint32_t ConstChapterGetSummaryText(uint32_t chapter);
uint32_t ConstChapterGetName(uint32_t chapter);

// Offset into the sex's hair colour array; *count entries.
uint32_t ConstColorHairGet(uint32_t race, uint32_t sex, uint32_t profession, uint32_t* count);
uint32_t ConstColorHairGetFlags(uint32_t index);
uint32_t ConstColorSkinGet(uint32_t race, uint32_t sex, uint32_t profession, uint32_t* count);
uint32_t ConstColorSkinGetFlags(uint32_t index);
// Entry index (offset + i) of the sex's hair or skin colour array: five bytes.
const uint8_t* ConstColorHairGetEntry(uint32_t sex, uint32_t index);
const uint8_t* ConstColorSkinGetEntry(uint32_t sex, uint32_t index);

const ConstItemPvpItemRec* ConstItemPvpGetItem(uint32_t index);
const ConstItemPvpUnlockRec* ConstItemPvpGetUnlock(uint32_t index);
uint32_t ConstItemGetAttributeText(uint32_t attribute);
// A book: words book (ITEM_BOOKS for an empty row), kind (ITEM_BOOK_KINDS for none), flags,
// cover text and cover file; its two pointers bound its page definitions.
const ConstItemBookRec* ConstItemGetBook(uint32_t book);
enum : uint32_t { ITEM_BOOK_WORD_BOOK, ITEM_BOOK_WORD_KIND, ITEM_BOOK_WORD_FLAGS, ITEM_BOOK_WORD_COVER_TEXT,
                  ITEM_BOOK_WORD_COVER_FILE };
inline constexpr uint32_t ITEM_BOOK_KINDS = 4;
// A page definition of a book, in page order: the item that is the page (ITEM_PAGE_NO_ITEM
// for none), its 0-based position, its flags and its picture file (0 for none).
struct ItemPageDef {
    uint32_t itemDef, pageNo, flags, fileId;
};
inline constexpr uint32_t ITEM_PAGE_NO_ITEM = 0xFFFFFFFF;
// The book's page definitions and their count.
const ItemPageDef* ConstItemGetBookPages(const ConstItemBookRec* book, uint32_t* count);
// The 5-byte colour entry of a material's colour.
const uint8_t* ConstItemGetMaterialColor(uint32_t color, uint32_t material);
uint32_t ConstItemGetColorName(uint32_t color);
uint32_t ConstItemGetDescriptionText(uint32_t description);
const ConstItemElementRec* ConstItemGetElement(uint32_t element);
const ConstItemFormulaRec* ConstItemGetFormula(uint32_t formula);
// Starter item id of a chapter (1..5), type and profession; the record's second word out.
uint32_t ConstItemGetStarter(uint32_t chapter, uint32_t type, uint32_t profession, uint32_t* second);

// ---- Attributes, titles, heroes ------------------------------------------------

uint32_t ConstAttribGetProfession(uint32_t index);
uint32_t ConstAttribGetName(uint32_t index);
uint32_t ConstAttribGetDescription(uint32_t index);
bool ConstAttribIsPrimary(uint32_t index);
// The attributes of a profession one by one: start with *cursor 0; 51 when done.
uint32_t ConstAttribNextForProfession(uint32_t profession, uint32_t* cursor);

const ConstTitleRec* ConstTitleGetClientData(uint32_t index);
const ConstTitleRec* ConstTitleTryGetClientData(uint32_t index);
const ConstHeroRec* ConstHeroGetClientData(uint32_t index);
const ConstHeroRec* ConstHeroTryGetClientData(uint32_t index);

// ---- Guilds --------------------------------------------------------------------

uint32_t ConstGuildGetEmblemCount();
uint32_t ConstGuildGetValidEmblemCount();
uint32_t ConstGuildGetEmblemFileId(uint32_t index);
uint32_t ConstGuildGetTabardPatternCount();
uint32_t ConstGuildGetPatternVariantCount();
const uint32_t* ConstGuildGetTabardPatternFiles(uint32_t index);
uint32_t ConstGuildGetTabardFileCount();
uint32_t ConstGuildGetTabardFile(uint32_t index);
// The gold value of a guild service; *second is 0.
void ConstGuildGetServiceValue(uint32_t service, uint32_t* value, uint32_t* second);

// ---- Characters ----------------------------------------------------------------

uint32_t ConstCharGetProfessionChapter(uint32_t profession);
uint32_t ConstCharGetConditionText(uint32_t index);
uint32_t ConstCharGetDamageName(uint32_t index);
uint32_t ConstCharGetDamageText(uint32_t index);
uint32_t ConstCharGetFactionName(uint32_t index);
uint32_t ConstCharGetKindText(uint32_t index);
uint32_t ConstCharGetKindSlayingText(uint32_t index);
uint32_t ConstCharGetMissionMedalText(uint32_t medal);
uint32_t ConstCharGetProfessionName(uint32_t profession);
uint32_t ConstCharGetProfessionAbbrev(uint32_t profession);
uint32_t ConstCharGetProfessionText(uint32_t profession);
// 0 for an index of 8 or more.
uint32_t ConstCharGetAppearanceNumber(uint32_t index);

// ---- Countries and states (null beyond the table) ------------------------------

const char* ConstCountryGetCode(uint32_t index);
const uint32_t* ConstCountryGetName(uint32_t index);
const char* ConstStateGetCode(uint32_t index);
const uint32_t* ConstStateGetName(uint32_t index);

// ---- Observer mode and tournaments ---------------------------------------------

uint32_t ConstObserveGetCategoryName(uint32_t category);
// Text of a match id 1..24 or 100..102; 100298 for any other.
uint32_t ConstObserveGetMatchText(uint32_t id);
uint32_t ConstTournamentGetTicketName(uint32_t ticketType);

// ---- Models and effects --------------------------------------------------------

uint32_t ConstCompositeGetComponent(uint32_t type);
void ConstCompositeGetBlitDims(uint32_t blitId, uint32_t* width, uint32_t* height);
uint32_t ConstCompositeGetBlitFormat(uint32_t blitId);
const ConstWord2* ConstGlowGet(uint32_t index);
const ConstNpcBangRec* ConstNpcBangGet(uint32_t index);
const ConstEffectRec* ConstEffectGet(uint32_t index);
const ConstEffectRec* ConstEffectTryGet(uint32_t index);
const ConstAuraRec* ConstAuraGet(uint32_t index);
const ConstStreakRec* ConstStreakGetClass(uint32_t index);
// The class's texture adjustment: hue angle in radians, saturation and value factors.
void ConstStreakColorShift(uint32_t index, float out[3]);
// A row of the character animation table (0..62) and an entry of the sequence fallback table.
const ConstCharAnimRec* ConstCharAnimGet(uint32_t row);
const ConstSeqFallbackRec* ConstSeqFallbackGet(uint32_t index);
uint32_t ConstSeqFallbackCount();
void ConstSoundPairGet(uint32_t index, uint32_t* category, uint32_t* hash);

// ---- Downloads and licences ----------------------------------------------------

// The file ids of a manifest (0..2).
const uint32_t* ConstManifestGet(uint32_t manifest, uint32_t* count);
// This build's program id.
uint32_t ConstManifestGetCheckValue();

// The licence version every territory offers.
inline constexpr uint32_t CONST_EULA_VERSION = 25;
struct ConstEula {
    uint32_t territory;
    uint32_t version;
    const char16_t* path[CONST_PATHS_PER_EULA];  // one per language 0..10
};
const ConstEula* ConstEulaGet(uint32_t index);

// The keyed text records of a key one by one: start with *cursor 0; null when done.
const ConstKeyedTextRec* ConstKeyedTextNext(uint32_t key, uint32_t* cursor);

const ConstFeatRec* ConstFeatGet(uint32_t index);
// The feats ordered by their second word.
const ConstFeatRec* ConstFeatGetSorted(uint32_t index);

// ---- Appearance, colours and costumes -------------------------------------------

inline constexpr uint32_t CHAR_APPEARANCES = 8;
inline constexpr uint32_t CHAR_APPEARANCE_CHAPTERS = 3;
inline constexpr uint32_t CHAR_APPEARANCE_SEXES = 2;
// Choices of a property (< 8) in a chapter (< 3) for a profession (1..10) and sex.
uint32_t ConstCharGetAppearanceCount(uint32_t property, uint32_t chapter, uint32_t profession, uint32_t sex);
// Lengths of the running lists of properties 1, 2 (per sex) and 7.
uint32_t ConstCharGetAppearanceTotal1(uint32_t profession);
uint32_t ConstCharGetAppearanceTotal2(uint32_t profession, uint32_t sex);
uint32_t ConstCharGetAppearanceTotal7(uint32_t profession);
// A running index as a chapter and the index inside it (an index of 32 or more is taken
// as 0). An index the rules do not place gives itself as local and leaves *chapter.
void ConstCharSplitAppearance1(uint32_t i, uint32_t profession, uint32_t* local, uint32_t* chapter);
void ConstCharSplitAppearance2(uint32_t i, uint32_t profession, uint32_t sex, uint32_t* local, uint32_t* chapter);
void ConstCharSplitAppearance7(uint32_t i, uint32_t profession, uint32_t* local, uint32_t* chapter);
// The running index of a chapter's choice (a repeated choice gives the earlier index).
uint32_t ConstCharJoinAppearance1(uint32_t local, uint32_t chapter, uint32_t profession);
uint32_t ConstCharJoinAppearance2(uint32_t local, uint32_t chapter, uint32_t profession, uint32_t sex);
uint32_t ConstCharJoinAppearance7(uint32_t local, uint32_t chapter, uint32_t profession);

// A colour entry (five bytes) as its five floats, and as blue, green, red bytes.
void ConstColorDecodeEntry(const uint8_t entry[5], float out[5]);
void ConstColorEntryToRgb(const uint8_t entry[5], uint8_t bgr[3]);
// A streak effect's angle and two scales from three signed bytes.
void ConstDecodeAngleScale(const uint8_t bytes[3], double out[3]);
// Interface colour ids 1..7 (0 is fatal, above 7 acts as 7).
uint32_t ConstColorGetArgb(uint32_t colorId);
uint32_t ConstColorGetArgbLight(uint32_t colorId);
uint32_t ConstColorGetName(uint32_t colorId);
void ConstColorGetTint(uint32_t colorId, float out[5]);

// Guild colours: a colour id and a brightness step, packed into one byte.
inline constexpr uint32_t COLOR_COUNT_GUILD = 16;
inline constexpr uint32_t COLOR_COUNT_GUILD_BRIGHTNESS = 16;
struct ConstGuildColor {
    uint32_t colorId;
    uint32_t brightness;
};
uint32_t ConstColorPackGuild(ConstGuildColor color);
ConstGuildColor ConstColorUnpackGuild(uint32_t packed);
void ConstColorDecodeGuild(ConstGuildColor color, float out[5]);
void ConstColorGetGuildColor(uint32_t packed, float out[5]);
// The same for a byte from a server: false for a value of 256 or more.
bool ConstColorTryGetGuildColor(uint32_t packed, float out[5]);

// Item colours: with ITEM_COLOR_FLAG_DYE in the item's flags up to four dye ids (one per
// nibble, 0 and 14..15 skipped) mixed on the item's material; else five bit fields.
inline constexpr uint32_t ITEM_COLOR_FLAG_DYE = 0x20000000;
inline constexpr uint32_t ITEM_COLOR_IDENTITY = 0;
bool ConstItemColorIsIdentity(uint32_t packed, uint32_t flags);
void ConstItemColorDecode(uint32_t packed, uint32_t flags, uint32_t material, float out[5]);
// The same for values from a server: false for what the fatal form refuses (the dye
// form's identity, a single dye id of 14 or 15, no usable dye); beyond four usable dyes
// the first four are mixed.
bool ConstItemColorTryDecode(uint32_t packed, uint32_t flags, uint32_t material, float out[5]);

inline constexpr uint32_t COSTUME_BODY_COUNT = 23;
inline constexpr uint32_t COSTUME_BODY_SLOTS = 4;
inline constexpr uint32_t COSTUME_HAT_COUNT = 59;
// Body sets 1..23: the set's value, a slot's value for a profession, and the first set
// whose slot-0 value for the profession is the key (0 when none).
uint32_t ConstCostumeGetBodySetValue(uint32_t set);
uint32_t ConstCostumeGetBodySlotValue(uint32_t set, uint32_t slot, uint32_t profession);
uint32_t ConstCostumeFindBodySet(uint32_t key, uint32_t profession);
// Hat sets 1..59 likewise.
uint32_t ConstCostumeGetHatSetValue(uint32_t set);
uint32_t ConstCostumeGetHatProfessionValue(uint32_t set, uint32_t profession);
uint32_t ConstCostumeFindHatSet(uint32_t key, uint32_t profession);
// The entries of one component of a composite model's texture blit.
inline constexpr uint32_t COMPOSITE_COMPONENTS = 8;
// A component's rectangles in a blit texture (full-resolution texels).
struct ConstBlitRect {
    uint32_t left, top, right, bottom;
};
const ConstBlitRect* ConstCompositeGetBlitRects(uint32_t profession, uint32_t sex, uint32_t blitId,
                                                uint32_t component, uint32_t* count);
const uint32_t* ConstCompositeGetComponentList(uint32_t profession, uint32_t sex, uint32_t blit, uint32_t component,
                                               uint32_t* count);

// ---- Sealed skill decks ---------------------------------------------------------

// Appends the deck of a seed: for the profession a selector names (1..10; 11 all, in the
// deck's order; 0 none) its fixed skills, main picks and, unless noElite, elite picks;
// then for 0 and 11 the two common skills. A zero seed appends nothing.
void ConstSealedDeckBuild(TArray<uint32_t>* out, uint32_t seed, uint32_t deckSize, uint32_t selector, bool noElite);
// Whether a skill is in a profession's part of the 20-skill deck (its elite part when
// elite is set; profession 0: the common skills). True for every skill under a zero seed.
bool ConstSealedDeckContains(uint32_t skill, uint32_t seed, uint32_t profession, bool elite);
// One pick of count skills: a guaranteed draw from each non-empty list, then draws from
// the rest of the lists and the pool, all from a generator seeded with subSeed.
void ConstSealedDeckPick(TArray<uint32_t>* out, const uint32_t* pool, uint32_t poolSize, const uint32_t* listA,
                         uint32_t sizeA, const uint32_t* listB, uint32_t sizeB, uint32_t subSeed, uint32_t count);
// Whether that pick would hold the skill, drawing no further than it must.
bool ConstSealedDeckPickContains(uint32_t skill, const uint32_t* pool, uint32_t poolSize, const uint32_t* listA,
                                 uint32_t sizeA, const uint32_t* listB, uint32_t sizeB, uint32_t subSeed,
                                 uint32_t count);
// Appends the entries of a list that are skills (not 3434); returns how many.
uint32_t ConstSealedDeckAppendFixed(TArray<uint32_t>* out, uint32_t count, const uint32_t* list);

// ---- Keys, times and other formatters (coded text in a scratch buffer) --------

// Key codes: 0..116 the basic keys, 128..297 the extended ones; 117..127 are none.
inline constexpr uint32_t CONST_KEY_BASIC = 117;
inline constexpr uint32_t CONST_KEY_FIRST = 128;
inline constexpr uint32_t CONST_KEY_TERM = 298;
// The name of a key (fatal for 117..127 and from 298 on).
const char16_t* ConstKeyGetName(uint32_t key);
// The alternative name of an extended key.
const char16_t* ConstKeyGetAltName(uint32_t key);
// What an extended key does, in a sentence (fatal outside CONST_KEY_FIRST..CONST_KEY_TERM - 1).
const char16_t* ConstKeyGetDescription(uint32_t key);
// The key code of each control action by default (CONST_KEY_BASIC of them).
const uint32_t* ConstKeyGetDefaultMap();

// Clock flags: the user's format (OsTimeGetLocaleTimeFormat) and UTC instead of local time.
inline constexpr uint32_t CONST_TIME_24_HOUR = 1;
inline constexpr uint32_t CONST_TIME_AM_PM = 2;
inline constexpr uint32_t CONST_TIME_TWO_DIGIT_HOUR = 4;
inline constexpr uint32_t CONST_TIME_UTC = 8;
// Day-of-week name, day, month name and year of a file time, in local time.
const char16_t* ConstTimeFormatDate(uint64_t fileTime);
// Day, month and year of a file time (local time), in the form with the time or without.
const char16_t* ConstTimeFormatDateTime(uint64_t fileTime, bool withTime);
// Hours (when any), minutes and seconds, two digits each.
const char16_t* ConstTimeFormatHms(uint32_t seconds);
// A count of a time unit (TIME_UNIT_*), and a duration in its largest unit.
const char16_t* ConstTimeFormatElapsedDesc(uint32_t unit, uint32_t count);
const char16_t* ConstTimeFormatElapsed(uint32_t seconds);
// Whole hours and minutes.
const char16_t* ConstTimeFormatHoursMinutes(uint32_t seconds);
// A month's name (1..12) from the first set, or the second.
const char16_t* ConstTimeGetMonthName(uint32_t month, bool second);
// The clock time of a file time under CONST_TIME_* flags (24-hour with AM/PM is fatal).
const char16_t* ConstTimeFormatClock(uint64_t fileTime, uint32_t flags);
// This week's values of the two weekly rotations (they turn on Mondays at 15:00 UTC).
uint32_t ConstWeeklyRotationA();
uint32_t ConstWeeklyRotationB();

inline constexpr uint32_t ACCOUNT_FEATURES = 132;
inline constexpr uint32_t ACCOUNT_PROMOTIONS = 10;
uint32_t ConstAccountGetFeatureName(uint32_t feature);
uint32_t ConstAccountGetPromotionImage(uint32_t promotion);
uint32_t ConstAccountGetPromotionTitle(uint32_t promotion, uint32_t code);
uint32_t ConstAccountGetPromotionBody(uint32_t promotion, uint32_t code);
uint32_t ConstAccountGetOfferText(uint32_t code);
uint32_t ConstAccountGetOfferText2(uint32_t code);
uint32_t ConstAccountGetOfferText3(uint32_t code);
uint32_t ConstAccountGetOfferImage(uint32_t code);
// The description of a tournament by its schedule's kind word, with its two numbers.
const char16_t* ConstTournamentGetDescription(uint32_t kind, uint32_t first, uint32_t second);
// The henchman slot of an id (< 8).
uint32_t ConstCharGetHenchmanSlot(uint32_t id);
// True for the two codes that mark a name as carrying no tag.
bool ConstCharIsNonTag(uint32_t code);
uint32_t ConstStoreGetItemGroup(uint32_t a, uint32_t type);

// Builds the sorted views (done once before main; callable again by tests).
void ConstInitViews();
