// Accessors of the generated word tables, and the sorted views built before main.
#include "Const/ConstApi.h"

#include "Base/Os/Assert.h"

#include <algorithm>
#include <array>

using namespace IConst;

namespace {

// Indexed directly by ConstCap, so the order must follow that enum. The literal 38 is the row
// count that s_heroClientData is asserted to have below.
constexpr uint32_t s_caps[CONST_CAPS] = {
    CONST_SKILLS, CONST_MAPS, CONST_ATTRIBUTES, CONST_TITLES, CONST_EFFECTS, 38, CONST_TEXT_NONE, 128, 1u << 20, 1u << 16, 1u << 16,
    1u << 20, 1u << 16, 4096 + 1, 1u << 16, 1u << 16,
};
static_assert(CONST_ENCRYPTED_ID_BITS == TEXT_STR_COUNT);
// The TryGet accessors index their tables after ConstCapAllows alone, without comparing against
// the table size, and the sorted views are dimensioned by these same constants. A table that gains
// or loses rows without its constant therefore has to stop the build.
static_assert(s_skill.size() == CONST_SKILLS && s_missionClientData.size() == CONST_MAPS &&
              s_attrib.size() == CONST_ATTRIBUTES && s_titleClientData.size() == CONST_TITLES &&
              s_effect.size() == CONST_EFFECTS && s_heroClientData.size() == 38);
// Sample rows of the animation, fallback and streak tables (words as the tables give them).
static_assert(s_charAnimation[5].word[0] == 0x370D234D && s_charAnimation[5].word[1] == 0x33E3FEA7 &&
              s_charAnimation[44].word[3] == 1 && s_charAnimation[45].word[0] == uint32_t(-4) &&
              s_charAnimation[56].word[2] == 513 && s_charAnimation[56].word[4] == 0x410 &&
              s_charAnimation[61].word[7] == 7 && s_charAnimation[3].word[6] == 0x20);
static_assert(s_seqFallback[14].word[2] == 0x365BE353 && s_seqFallback[4].word[3] == uint32_t(-1) &&
              s_seqFallback[56].word[0] == 0x365BE353 && s_seqFallback[56].word[3] == 0x9F04883F);
static_assert(s_streakClass[9].word[0] == 128 && s_streakClass[9].word[1] == 0x3FC00000 &&
              s_streakClass[9].word[3] == 0xC8888888 && s_streakClass[7].word[2] == 0x14C16);

// Sort keys of the views.
uint32_t SkillProfession(const ConstSkillRec* skill) {
    // Word 10 packs several keys: 0x0305 means profession 5 in the low byte and attribute 3 in the
    // byte above it.
    return skill->word[10] & 0xFF;
}
uint32_t SkillAttribute(const ConstSkillRec* skill) {
    return skill->word[10] >> 8 & 0xFF;
}

// Views keep equal keys in table order, so they come out the same on every run.
template <class T, class Key>
void SortView(T* items, uint32_t count, Key key) {
    std::stable_sort(items, items + count, [&](const T& a, const T& b) { return key(a) < key(b); });
}

// The views hold pointers to the table rows, not copies, so a row reached through a view is the
// same object the index accessors return.
std::array<const ConstSkillRec*, CONST_SKILLS> s_skillByAttribute;
std::array<const ConstSkillRec*, CONST_SKILLS> s_skillByProfession;
// ConstInitViews fills this by s_store.size(), so the capacity of 100 must be raised before the
// store table grows past it.
std::array<const ConstStoreRec*, 100> s_storeByCategory;
// The category key is a single byte, so there can be at most 256 different runs and this array
// cannot overflow.
std::array<ConstStoreCategory, 256> s_storeCategories;
// The number of entries of s_storeCategories in use; entries from here on hold no valid run.
uint32_t s_categories;
std::array<const ConstAttribRec*, CONST_ATTRIBUTES> s_attribByProfession;
// The length must equal the row count of s_featData: ConstFeatGetSorted checks its index against
// this array, and slots the fill does not reach would stay null.
std::array<const ConstFeatRec*, 13> s_featSorted;

}  // namespace

// Fills each view with the rows in table order and then sorts it. Everything is rewritten from
// index 0 and the category count is reset, so running it again gives the same views.
void ConstInitViews() {
    for (uint32_t i = 0; i < CONST_SKILLS; ++i)
        s_skillByAttribute[i] = s_skillByProfession[i] = &s_skill[i];
    SortView(s_skillByAttribute.data(), CONST_SKILLS, SkillAttribute);
    SortView(s_skillByProfession.data(), CONST_SKILLS, SkillProfession);

    for (uint32_t i = 0; i < s_store.size(); ++i)
        s_storeByCategory[i] = &s_store[i];
    // Only the low byte of word 1 is the category; the bits above it are ignored both for sorting
    // and for finding the runs.
    auto category = [](const ConstStoreRec* rec) { return rec->word[1] & 0xFF; };
    SortView(s_storeByCategory.data(), static_cast<uint32_t>(s_store.size()), category);
    s_categories = 0;
    // Cuts the sorted view into runs of equal category. With category bytes 1, 1, 4 the first run
    // covers slots 0 to 1 and the second covers slot 2 alone. This works only after the sort,
    // since otherwise one category could open several runs.
    for (uint32_t i = 0; i < s_store.size(); ++i) {
        // Testing i first avoids reading slot -1, and it makes row 0 open a run, so that
        // s_categories - 1 below is never taken from 0.
        if (!i || category(s_storeByCategory[i]) != category(s_storeByCategory[i - 1]))
            s_storeCategories[s_categories++].first = &s_storeByCategory[i];
        // Moves on with every row of the run, so last ends up on the final row itself and not one
        // past it; loops over a category must include it.
        s_storeCategories[s_categories - 1].last = &s_storeByCategory[i];
    }

    for (uint32_t i = 0; i < CONST_ATTRIBUTES; ++i)
        s_attribByProfession[i] = &s_attrib[i];
    // ConstAttribNextForProfession does a binary search on word 0 of this view, so the key here
    // and the key there have to stay the same.
    SortView(s_attribByProfession.data(), CONST_ATTRIBUTES, [](const ConstAttribRec* rec) { return rec->word[0]; });

    for (uint32_t i = 0; i < s_featData.size(); ++i)
        s_featSorted[i] = &s_featData[i];
    SortView(s_featSorted.data(), static_cast<uint32_t>(s_featData.size()),
              [](const ConstFeatRec* rec) { return rec->word[1]; });
}

// The comma expression runs ConstInitViews during static initialisation and yields true just to
// have a value to store. Order between source files is not fixed by the language, so a static
// constructor elsewhere that reads a view may run first and find null pointers.
[[maybe_unused]] static const bool s_viewsBuilt = (ConstInitViews(), true);

uint32_t ConstGetCap(ConstCap cap) {
    // The assert is the only bounds check; a new cap needs both an enum value and an entry in
    // s_caps.
    ASSERTMSG(cap < CONST_CAPS, "cap < CONST_CAPS");
    return s_caps[cap];
}

// ---- Fonts, missions, skills, worlds -------------------------------------------

const ConstFontRec* ConstFontGet(uint32_t index) {
    ASSERTMSG(index < s_font.size(), "index < arrsize(s_font)");
    return &s_font[index];
}

const ConstFontRange* ConstFontGetRanges() {
    return s_fontRanges.data();
}

const ConstMissionRec* ConstMissionGetClientData(uint32_t index) {
    ASSERTMSG(index < s_missionClientData.size(), "index < arrsize(s_missionClientData)");
    return &s_missionClientData[index];
}

// Returns null for an index the map cap refuses, where ConstMissionGetClientData asserts. Use this
// form for indices that may legitimately be out of range.
const ConstMissionRec* ConstMissionTryGetClientData(uint32_t index) {
    return ConstCapAllows(CONST_CAP_MAP, index) ? &s_missionClientData[index] : nullptr;
}

const uint32_t* ConstSkillGetEnergy(uint32_t index) {
    ASSERTMSG(index < s_energyTable.size(), "index < arrsize(s_energyTable)");
    return &s_energyTable[index];
}

const ConstSkillRec* ConstSkillGet(uint32_t index) {
    ASSERTMSG(index < s_skill.size(), "index < arrsize(s_skill)");
    return &s_skill[index];
}

const ConstSkillRec* ConstSkillTryGet(uint32_t index) {
    return ConstCapAllows(CONST_CAP_SKILL, index) ? &s_skill[index] : nullptr;
}

// Points to CONST_SKILLS entries in ascending attribute order; skills of equal attribute follow
// each other in table order. The length is not returned, so callers must bound the walk by the
// constant.
const ConstSkillRec* const* ConstSkillGetAttributeView() {
    return s_skillByAttribute.data();
}

const ConstSkillRec* const* ConstSkillGetProfessionView() {
    return s_skillByProfession.data();
}

const ConstWorldRec* ConstWorldGet(uint32_t index) {
    ASSERTMSG(index < s_worldData.size(), "index < arrsize(s_worldData)");
    return &s_worldData[index];
}

// ---- Store ---------------------------------------------------------------------

const ConstStoreRec* ConstStoreGet(uint32_t index) {
    ASSERTMSG(index < s_store.size(), "index < arrsize(s_store)");
    return &s_store[index];
}

// The argument is the position of the run, not the category byte stored in the rows. With category
// bytes 1, 1, 4 the rows of byte 4 are reached with argument 1. To get the byte, read it from a
// row of the run.
const ConstStoreCategory* ConstStoreGetCategory(uint32_t category) {
    ASSERTMSG(category < s_categories, "category < s_categories");
    return &s_storeCategories[category];
}

uint32_t ConstStoreGetCategoryCount() {
    return s_categories;
}

// Only account region 2 is divided by language; all other regions give 1 whatever the language is.
// Region 2 with language 3 gives 5, and with a language not listed it gives 2.
uint32_t ConstStoreRegion(uint32_t accountRegion, uint32_t language) {
    constexpr uint32_t SPLIT_REGION = 2;
    if (accountRegion != SPLIT_REGION)
        return 1;
    switch (language) {
        case 2: return 3;
        case 3: return 5;
        case 4: return 4;
        case 5: return 6;
        default: return 2;
    }
}

// ---- Chapters, colours, items --------------------------------------------------

static uint32_t ChapterText(uint32_t row, uint32_t chapter) {
    // Rows are the kinds of text and columns the chapters. The row is not checked, because it
    // comes only from the three accessors below as 0, 1 or 2.
    ASSERTMSG(chapter < CHAPTERS, "chapter < CHAPTERS");
    return s_chapterText[row].word[chapter];
}
uint32_t ConstChapterGetSelectText(uint32_t chapter) {
    return ChapterText(0, chapter);
}
uint32_t ConstChapterGetSummaryText(uint32_t chapter) {
    return ChapterText(1, chapter);
}
uint32_t ConstChapterGetName(uint32_t chapter) {
    return ChapterText(2, chapter);
}

// Returns word 0 of the entry and stores word 1 in count. Sex is checked but takes no part in the
// lookup, so both sexes share one entry for a race and profession.
static uint32_t ColorInfo(const std::array<ConstColorInfo, 44>& info, uint32_t race, uint32_t sex,
                          uint32_t profession, uint32_t* count) {
    ASSERTMSG(race < CHAR_RACES, "race < arrsize(s_colorInfo)");
    ASSERTMSG(profession < CHAR_PROFESSIONS, "profession < arrsize(s_colorInfo[0])");
    ASSERTMSG(sex < 2, "sex < 2");
    // Each race is a block of CHAR_PROFESSIONS entries, so an unchecked profession would read into
    // the next race.
    const ConstColorInfo& entry = info[race * CHAR_PROFESSIONS + profession];
    *count = entry.word[1];
    return entry.word[0];
}
uint32_t ConstColorHairGet(uint32_t race, uint32_t sex, uint32_t profession, uint32_t* count) {
    return ColorInfo(s_colorHairInfo, race, sex, profession, count);
}
uint32_t ConstColorSkinGet(uint32_t race, uint32_t sex, uint32_t profession, uint32_t* count) {
    return ColorInfo(s_colorSkinInfo, race, sex, profession, count);
}
const uint8_t* ConstColorHairGetEntry(uint32_t sex, uint32_t index) {
    ASSERTMSG(sex < 2, "sex < 2");
    ASSERTMSG(index < s_colorHairFlags.size(), "index < arrsize(s_flags)");
    // The table holds all entries of sex 0 followed by all of sex 1, and the size of the flag
    // table is the length of one such block. Both tables must therefore be extended together.
    return s_colorHair[sex * s_colorHairFlags.size() + index].data();
}
const uint8_t* ConstColorSkinGetEntry(uint32_t sex, uint32_t index) {
    ASSERTMSG(sex < 2, "sex < 2");
    ASSERTMSG(index < s_colorSkinFlags.size(), "index < arrsize(s_flags)");
    return s_colorSkin[sex * s_colorSkinFlags.size() + index].data();
}
// There is no sex argument: one flags entry covers the colours that both sexes have at this index.
uint32_t ConstColorHairGetFlags(uint32_t index) {
    ASSERTMSG(index < s_colorHairFlags.size(), "index < arrsize(s_flags)");
    return s_colorHairFlags[index];
}
uint32_t ConstColorSkinGetFlags(uint32_t index) {
    ASSERTMSG(index < s_colorSkinFlags.size(), "index < arrsize(s_flags)");
    return s_colorSkinFlags[index];
}

const ConstItemPvpItemRec* ConstItemPvpGetItem(uint32_t index) {
    ASSERTMSG(index < ITEM_PVP_ITEM_COUNT, "index < ITEM_PVP_ITEM_COUNT");
    return &s_itemPvpItem[index];
}
const ConstItemPvpUnlockRec* ConstItemPvpGetUnlock(uint32_t index) {
    ASSERTMSG(index < ITEM_PVP_UNLOCK_COUNT, "index < ITEM_PVP_UNLOCK_COUNT");
    return &s_itemPvpUnlock[index];
}
uint32_t ConstItemGetAttributeText(uint32_t attribute) {
    ASSERTMSG(attribute < ITEM_ATTRIBUTES, "attribute < ITEM_ATTRIBUTES");
    return s_itemAttributeText[attribute];
}
const ConstItemBookRec* ConstItemGetBook(uint32_t book) {
    ASSERTMSG(book < ITEM_BOOKS, "book < ITEM_BOOKS");
    return &s_itemBook[book];
}
const ItemPageDef* ConstItemGetBookPages(const ConstItemBookRec* book, uint32_t* count) {
    // The pages are stored as plain words and only reinterpreted below, so a page definition must
    // stay exactly four words long.
    static_assert(sizeof(ItemPageDef) == 4 * sizeof(uint32_t));
    // list[0] and list[1] are the begin and end of the book's page words; a distance of 12 gives 3
    // pages. A book with a null begin gives a count of 0 and a null result, so check the count
    // before using the pointer.
    const uint32_t words = book->list[0] ? static_cast<uint32_t>(book->list[1] - book->list[0]) : 0;
    *count = words / 4;
    return reinterpret_cast<const ItemPageDef*>(book->list[0]);
}
const uint8_t* ConstItemGetMaterialColor(uint32_t color, uint32_t material) {
    ASSERTMSG(color < ITEM_COLORS, "color < ITEM_COLORS");
    ASSERTMSG(material < ITEM_MATERIALS, "material < ITEM_MATERIALS");
    // The colour varies fastest: each material is a block of ITEM_COLORS entries.
    return s_itemMaterialColor[material * ITEM_COLORS + color].data();
}
uint32_t ConstItemGetColorName(uint32_t color) {
    ASSERTMSG(color < ITEM_COLORS, "color < ITEM_COLORS");
    return s_itemColorName[color];
}
uint32_t ConstItemGetDescriptionText(uint32_t description) {
    ASSERTMSG(description < ITEM_DESCRIPTIONS, "description < ITEM_DESCRIPTIONS");
    return s_itemDescription[description];
}
const ConstItemElementRec* ConstItemGetElement(uint32_t element) {
    ASSERTMSG(element < ITEM_ELEMENTS, "element < ITEM_ELEMENTS");
    return &s_itemElement[element];
}
const ConstItemFormulaRec* ConstItemGetFormula(uint32_t formula) {
    ASSERTMSG(formula < ITEM_FORMULAS, "formula < ITEM_FORMULAS");
    return &s_itemFormula[formula];
}
// Chapters count from 1 here, unlike in the chapter text accessors, which accept 0. Word 0 of the
// record is returned and word 1 goes to second.
uint32_t ConstItemGetStarter(uint32_t chapter, uint32_t type, uint32_t profession, uint32_t* second) {
    ASSERTMSG(chapter, "chapter");
    ASSERTMSG(chapter <= MISSION_CHAPTER_COUNT, "chapter <= MISSION_CHAPTER_COUNT");
    ASSERTMSG(type < ITEM_STARTER_TYPES, "type < ITEM_STARTER_TYPES");
    ASSERTMSG(profession < CHAR_PROFESSIONS, "profession < CHAR_PROFESSIONS");
    // The profession varies fastest, then the type, then the chapter. Chapter 2, type 0,
    // profession 0 is thus entry ITEM_STARTER_TYPES * CHAR_PROFESSIONS, right after the whole of
    // chapter 1.
    const ConstItemStarterRec& rec = s_itemStarter[((chapter - 1) * ITEM_STARTER_TYPES + type) * CHAR_PROFESSIONS + profession];
    *second = rec.word[1];
    return rec.word[0];
}

// ---- Attributes, titles, heroes ------------------------------------------------

static const ConstAttribRec& Attrib(uint32_t index) {
    // The shared bounds check for the field accessors that follow, each of which picks one word of
    // the row.
    ASSERTMSG(index < s_attrib.size(), "index < arrsize(s_attrib)");
    return s_attrib[index];
}
uint32_t ConstAttribGetProfession(uint32_t index) {
    return Attrib(index).word[0];
}
uint32_t ConstAttribGetName(uint32_t index) {
    return Attrib(index).word[2];
}
uint32_t ConstAttribGetDescription(uint32_t index) {
    return Attrib(index).word[3];
}
bool ConstAttribIsPrimary(uint32_t index) {
    return Attrib(index).word[4] == 1;
}

// Walks the attributes of one profession, one per call. The caller sets the cursor to 0 to start,
// passes the same profession each time and stops when CONST_ATTRIBUTES comes back. A cursor of 0
// cannot occur in mid-walk, because each hit leaves it at 1 or more.
uint32_t ConstAttribNextForProfession(uint32_t profession, uint32_t* cursor) {
    if (!*cursor) {
        uint32_t lo = 0;
        uint32_t hi = CONST_ATTRIBUTES;
        // Finds the first view row whose profession is not below the wanted one. Rows before lo
        // are below it and rows from hi on are not; with professions 0, 0, 1, 1 and profession 1
        // the search ends at 2.
        while (lo < hi) {
            uint32_t mid = (lo + hi) / 2;
            if (s_attribByProfession[mid]->word[0] < profession)
                lo = mid + 1;
            else
                hi = mid;
        }
        *cursor = lo;
    }
    // The range test guards the read behind it, as the search ends at CONST_ATTRIBUTES when every
    // profession is lower. Parking the cursor there makes further calls report the end again.
    if (*cursor >= CONST_ATTRIBUTES || s_attribByProfession[*cursor]->word[0] != profession) {
        *cursor = CONST_ATTRIBUTES;
        return CONST_ATTRIBUTES;
    }
    // Gives word 1 of the row rather than its position in the view, which is sorted and differs
    // from table order.
    return s_attribByProfession[(*cursor)++]->word[1];
}

const ConstTitleRec* ConstTitleGetClientData(uint32_t index) {
    ASSERTMSG(index < s_titleClientData.size(), "index < arrsize(s_titleClientData)");
    return &s_titleClientData[index];
}
const ConstTitleRec* ConstTitleTryGetClientData(uint32_t index) {
    return ConstCapAllows(CONST_CAP_TITLE, index) ? &s_titleClientData[index] : nullptr;
}
const ConstHeroRec* ConstHeroGetClientData(uint32_t index) {
    ASSERTMSG(index < s_heroClientData.size(), "index < arrsize(s_heroClientData)");
    return &s_heroClientData[index];
}
const ConstHeroRec* ConstHeroTryGetClientData(uint32_t index) {
    return ConstCapAllows(CONST_CAP_HERO, index) ? &s_heroClientData[index] : nullptr;
}

// ---- Guilds --------------------------------------------------------------------

uint32_t ConstGuildGetEmblemCount() {
    return CONST_GUILD_EMBLEMS;
}
// Two fewer than ConstGuildGetEmblemCount, although ConstGuildGetEmblemFileId still accepts the
// two highest indices.
uint32_t ConstGuildGetValidEmblemCount() {
    return CONST_GUILD_EMBLEMS - 2;
}
uint32_t ConstGuildGetEmblemFileId(uint32_t index) {
    // An index out of range falls back to emblem 0 instead of asserting; the tabard pattern and
    // tabard file accessors below do the same.
    return s_guildEmblem[index < CONST_GUILD_EMBLEMS ? index : 0];
}
uint32_t ConstGuildGetTabardPatternCount() {
    return CONST_TABARD_PATTERNS;
}
const uint32_t* ConstGuildGetTabardPatternFiles(uint32_t index) {
    return s_guildTabardPattern[index < CONST_TABARD_PATTERNS ? index : 0].word;
}
uint32_t ConstGuildGetPatternVariantCount() {
    return CONST_TABARD_PATTERN_VARIANTS;
}
uint32_t ConstGuildGetTabardFileCount() {
    return CONST_TABARD_FILES;
}
uint32_t ConstGuildGetTabardFile(uint32_t index) {
    return s_guildTabardFile[index < CONST_TABARD_FILES ? index : 0];
}
// second is set to 0 for every service, so callers need not initialise it.
void ConstGuildGetServiceValue(uint32_t service, uint32_t* value, uint32_t* second) {
    ASSERTMSG(service < GUILD_SERVICES, "service < GUILD_SERVICES");
    *value = s_guildService[service];
    *second = 0;
}

// ---- Characters ----------------------------------------------------------------

#define CONST_TEXT_ACCESSOR(function, table)                                      \
    uint32_t function(uint32_t index) {                                           \
        ASSERTMSG(index < table.size(), "index < arrsize(" #table ")");           \
        return table[index];                                                      \
    }

// Each use defines a complete function, which is why no semicolon follows. The table name is
// turned into text for the assert message, so a failure names the table concerned.
CONST_TEXT_ACCESSOR(ConstCharGetProfessionChapter, s_profChapter)
CONST_TEXT_ACCESSOR(ConstCharGetConditionText, s_charCondition)
CONST_TEXT_ACCESSOR(ConstCharGetDamageName, s_charDamageName)
CONST_TEXT_ACCESSOR(ConstCharGetDamageText, s_charDamageText)
CONST_TEXT_ACCESSOR(ConstCharGetFactionName, s_charFaction)
CONST_TEXT_ACCESSOR(ConstCharGetKindText, s_charKind)
CONST_TEXT_ACCESSOR(ConstCharGetKindSlayingText, s_charKindSlaying)
CONST_TEXT_ACCESSOR(ConstCharGetMissionMedalText, s_charMissionMedal)
CONST_TEXT_ACCESSOR(ConstCharGetProfessionName, s_charProfession)
CONST_TEXT_ACCESSOR(ConstCharGetProfessionAbbrev, s_charProfessionAbbrev)
CONST_TEXT_ACCESSOR(ConstCharGetProfessionText, s_charProfessionText)

uint32_t ConstCharGetAppearanceNumber(uint32_t index) {
    // An unknown index gives 0 here, while the accessors made by the macro above assert.
    return index < s_appearance.size() ? s_appearance[index] : 0;
}

// ---- Observer mode and tournaments ---------------------------------------------

uint32_t ConstObserveGetCategoryName(uint32_t category) {
    ASSERTMSG(category < s_categoryName.size(), "category < arrsize(s_categoryName)");
    return s_categoryName[category];
}

uint32_t ConstObserveGetMatchText(uint32_t id) {
    // Two id ranges share one packed table: 1..24 use slots 0..23 and 100..102 use slots 24..26,
    // so id 101 reads slot 25. Ids between or beyond the ranges have no text.
    if (id >= 1 && id <= 24)
        return s_observeMatchText[id - 1];
    if (id >= 100 && id <= 102)
        return s_observeMatchText[24 + id - 100];
    return CONST_TEXT_NONE;
}

uint32_t ConstTournamentGetTicketName(uint32_t ticketType) {
    ASSERTMSG(ticketType < s_ticketName.size(), "ticketType < arrsize(s_ticketName)");
    return s_ticketName[ticketType];
}

// ---- Models and effects --------------------------------------------------------

uint32_t ConstCompositeGetComponent(uint32_t type) {
    ASSERTMSG(type < s_components.size(), "type < arrsize(s_components)");
    return s_components[type];
}
void ConstCompositeGetBlitDims(uint32_t blitId, uint32_t* width, uint32_t* height) {
    ASSERTMSG(blitId < s_dims.size(), "blitId < arrsize(s_dims)");
    *width = s_dims[blitId].word[0];
    *height = s_dims[blitId].word[1];
}
uint32_t ConstCompositeGetBlitFormat(uint32_t blitId) {
    ASSERTMSG(blitId < s_format.size(), "blitId < arrsize(s_format)");
    return s_format[blitId];
}
const ConstWord2* ConstGlowGet(uint32_t index) {
    ASSERTMSG(index < s_glow.size(), "index < arrsize(s_glow)");
    return &s_glow[index];
}
const ConstNpcBangRec* ConstNpcBangGet(uint32_t index) {
    ASSERTMSG(index < s_npcBang.size(), "index < arrsize(s_npcBang)");
    return &s_npcBang[index];
}
const ConstEffectRec* ConstEffectGet(uint32_t index) {
    ASSERTMSG(index < s_effect.size(), "index < arrsize(s_effect)");
    return &s_effect[index];
}
// Null when the effect cap refuses the index; ConstEffectGet is the form that asserts.
const ConstEffectRec* ConstEffectTryGet(uint32_t index) {
    return ConstCapAllows(CONST_CAP_EFFECT, index) ? &s_effect[index] : nullptr;
}
const ConstAuraRec* ConstAuraGet(uint32_t index) {
    ASSERTMSG(index < s_aura.size(), "index < arrsize(s_aura)");
    return &s_aura[index];
}
const ConstStreakRec* ConstStreakGetClass(uint32_t index) {
    ASSERTMSG(index < s_streakClass.size(), "index < arrsize(s_streakClass)");
    return &s_streakClass[index];
}
// Unpacks word 3 of a streak class into a hue angle in radians and two factors around 1. A word of
// 0 gives 0, 1 and 1; the top byte is not used.
void ConstStreakColorShift(uint32_t index, float out[3]) {
    const uint32_t shift = ConstStreakGetClass(index)->word[3];
    // Each byte is a signed step; hues at 128 and above wrap past the full circle of 100 steps.
    const uint32_t h = shift & 0xFF;
    // The inner cast drops the higher bytes that the shifts below leave in place, and the outer
    // one makes 128..255 negative.
    const auto step = [](uint32_t byte) { return float(int8_t(uint8_t(byte))); };
    // 100 steps of 0.06283186 make a full turn. The low byte 0x88 is 136, plus 100 is 236, read as
    // -20 steps or about -1.257; that is the same angle as -120 steps.
    out[0] = step(h >= 128 ? h + 100 : h) * 0.06283186f;
    // A step is one hundredth: byte 50 gives 1.5 and byte 0x9C, which is -100, gives 0.
    out[1] = step(shift >> 8) * 0.01f + 1.0f;
    out[2] = step(shift >> 16) * 0.01f + 1.0f;
}
const ConstCharAnimRec* ConstCharAnimGet(uint32_t row) {
    ASSERTMSG(row < s_charAnimation.size(), "row < CHAR_ANIMATIONS");
    return &s_charAnimation[row];
}
const ConstSeqFallbackRec* ConstSeqFallbackGet(uint32_t index) {
    ASSERTMSG(index < s_seqFallback.size(), "index < arrsize(s_seqFallback)");
    return &s_seqFallback[index];
}
// The upper bound for the indices ConstSeqFallbackGet accepts, for callers that go through all
// rows.
uint32_t ConstSeqFallbackCount() {
    return uint32_t(s_seqFallback.size());
}
void ConstSoundPairGet(uint32_t index, uint32_t* category, uint32_t* hash) {
    ASSERTMSG(index < s_soundPair.size(), "index < arrsize(s_soundPair)");
    *category = s_soundPair[index].word[0];
    *hash = s_soundPair[index].word[1];
}

// ---- Keyed texts and feats -----------------------------------------------------

const ConstKeyedTextRec* ConstKeyedTextNext(uint32_t key, uint32_t* cursor) {
    uint32_t count = static_cast<uint32_t>(s_keyedText.size());
    // A cursor of 0 starts a new search. It runs on s_keyedText itself, not on a view built at
    // start, so the generated table must already be in ascending order of word 0 or keys will be
    // missed.
    if (!*cursor) {
        uint32_t lo = 0;
        uint32_t hi = count;
        while (lo < hi) {
            uint32_t mid = (lo + hi) / 2;
            if (s_keyedText[mid].word[0] < key)
                lo = mid + 1;
            else
                hi = mid;
        }
        *cursor = lo;
    }
    // Ends the walk at the first row with another key, which also covers a key that is absent. The
    // cursor then stays at count, so later calls return null until the caller sets it back to 0.
    if (*cursor >= count || s_keyedText[*cursor].word[0] != key) {
        *cursor = count;
        return nullptr;
    }
    // Hands out the current row and steps past it, so rows with the same key come back in table
    // order.
    return &s_keyedText[(*cursor)++];
}

const ConstFeatRec* ConstFeatGet(uint32_t index) {
    ASSERTMSG(index < s_featData.size(), "index < arrsize(s_featData)");
    return &s_featData[index];
}

// The index is a rank in ascending order of word 1, not a row number, so the same index given to
// ConstFeatGet generally names another feat.
const ConstFeatRec* ConstFeatGetSorted(uint32_t index) {
    ASSERTMSG(index < s_featSorted.size(), "index < arrsize(s_featData)");
    return s_featSorted[index];
}
