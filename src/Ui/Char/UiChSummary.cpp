/*
 * Turns the packed character summary into plain fields and applies new values to those fields
 * while reporting whether anything changed. Unpack resets the object first, so an instance can be
 * reused and a failed record leaves defaults behind. Set consults the file-wide map table to
 * decide whether a character's location may be stored, so the table should be installed before
 * locations are set.
 */
#include "Ui/Char/UiChSummary.h"

#include <algorithm>
#include <cstring>

#include "Base/Os/Assert.h"
#include "Char/CharData.h"
#include "Const/ConstApi.h"

namespace {

constexpr UiChMapInfo kNoMaps = {[](uint32_t) { return 0u; }, [](uint32_t) { return CONST_TEXT_NONE; }};
// Never null, so users call through it without a test. Only the pointer is kept: a table passed to
// UiChSetMapInfo must outlive its use.
const UiChMapInfo* s_maps = &kNoMaps;

}  // namespace

void UiChSetMapInfo(const UiChMapInfo* info) {
    s_maps = info ? info : &kNoMaps;
}

const UiChMapInfo& UiChGetMapInfo() {
    return *s_maps;
}

void UiChSummary::Init() {
    appearance = 0;
    chapter = 1;
    std::memset(detail, 0, sizeof(detail));
    items.clear();
    level = 0;
    mapId = 0;
    mapValue = UI_CH_SUMMARY_NO_MAP_VALUE;
    isPvp = 0;
    profSecondary = 0;
    flag14 = 0;
}

bool UiChSummary::Unpack(uint32_t length, const uint8_t* bytes, bool* error) {
    *error = false;
    Init();
    // The eight-byte form carries only the appearance, in its first four bytes; the other four are
    // ignored. memcpy is used because the bytes need not be aligned.
    if (length == 8 && bytes) {
        std::memcpy(&appearance, bytes, 4);
        return true;
    }
    // A single zero byte is a valid empty summary: the defaults stand and no error is set.
    if (length == 1 && bytes && bytes[0] == 0)
        return true;
    uint32_t s[CHAR_SUMMARY_WORDS];
    uint32_t converted = 0;
    // No field is assigned until unpacking has succeeded, so the values from Init survive a
    // failure.
    if (!bytes || !CharSummaryUnpack(bytes, length, s, &converted)) {
        *error = true;
        return false;
    }
    appearance = s[CHAR_SUMMARY_APPEARANCE];
    chapter = static_cast<int32_t>(s[CHAR_SUMMARY_SERVER_VALUE]);
    std::memcpy(detail, &s[CHAR_SUMMARY_GUILD], sizeof(detail));
    // The count comes from the record, so it is capped: a stated 7 gives 5 items. Item values lie
    // in three parallel runs, item i taking the i-th word of each.
    const uint32_t count = std::min<uint32_t>(s[CHAR_SUMMARY_ITEM_COUNT], 5);
    for (uint32_t i = 0; i < count; ++i)
        items.push_back({s[CHAR_SUMMARY_ITEM_FIRST + i], s[CHAR_SUMMARY_ITEM_SECOND + i], s[CHAR_SUMMARY_ITEM_THIRD + i]});
    level = static_cast<int32_t>(s[CHAR_SUMMARY_LEVEL]);
    mapId = static_cast<int32_t>(s[CHAR_SUMMARY_MAP]);
    mapValue = s[CHAR_SUMMARY_MAP_VALUE];
    isPvp = static_cast<int32_t>(s[CHAR_SUMMARY_PVP]);
    profSecondary = static_cast<int32_t>(s[CHAR_SUMMARY_SECONDARY]);
    flag14 = static_cast<int32_t>(s[CHAR_SUMMARY_DISPLAY]);
    return true;
}

// Both required outputs are written even past the end, so callers never see old values; extra may
// be null.
bool UiChSummary::GetItem(uint32_t index, uint32_t* compositeId, uint32_t* color, uint32_t* extra) const {
    ASSERTMSG(compositeId, "compositeId");
    ASSERTMSG(color, "color");
    const bool present = index < items.size();
    const UiChSummaryItem item = present ? items[index] : UiChSummaryItem{};
    *compositeId = item.compositeId;
    *color = item.color;
    if (extra)
        *extra = item.extra;
    return present;
}

uint32_t UiChSummary::GetPrimaryProfession() const {
    return CharDataAppearanceGet(CHAR_APPEARANCE_PROFESSION, appearance);
}

bool UiChSummary::HasDetail() const {
    return detail[0] || detail[1] || detail[2] || detail[3];
}

bool UiChSummary::Set(bool pvp, bool takeLocation, int32_t newMapId, uint32_t newMapValue, const uint32_t newDetail[4],
                      uint32_t newAppearance, int32_t newChapter, uint32_t itemCount, const uint32_t* ids,
                      const uint32_t* colours, const uint32_t* extras, int32_t newSecondary, int32_t newLevel,
                      bool newFlag14) {
    // Compared with the form it would be stored in, so that storing twice reports no change.
    const int32_t storedChapter = pvp && newChapter == 1 ? 0 : newChapter;
    // Ids outside the table, negatives included, are accepted without asking for flags, so flags
    // is called only with a valid id. On a map with bit 0x400 the old location stays.
    const bool placeAllowed =
        takeLocation && (static_cast<uint32_t>(newMapId) >= CONST_MAPS || !(s_maps->flags(static_cast<uint32_t>(newMapId)) & 0x400));
    std::vector<UiChSummaryItem> newItems;
    // ids and colours must hold itemCount values; a null extras counts as all zeros.
    for (uint32_t i = 0; i < itemCount; ++i)
        newItems.push_back({ids[i], colours[i], extras ? extras[i] : 0});
    bool same = isPvp == static_cast<int32_t>(pvp) && appearance == newAppearance && chapter == storedChapter &&
                items == newItems && profSecondary == newSecondary && level == newLevel &&
                flag14 == static_cast<int32_t>(newFlag14);
    // A location that will not be stored must not count as a change. newDetail is read only when
    // the location is allowed, and then needs four words.
    if (placeAllowed)
        same = same && mapId == newMapId && mapValue == newMapValue && std::memcmp(detail, newDetail, sizeof(detail)) == 0;
    if (same)
        return false;
    isPvp = pvp;
    appearance = newAppearance;
    chapter = storedChapter;
    items = std::move(newItems);
    profSecondary = newSecondary;
    level = newLevel;
    flag14 = newFlag14;
    if (placeAllowed) {
        mapId = newMapId;
        mapValue = newMapValue;
        std::memcpy(detail, newDetail, sizeof(detail));
    }
    return true;
}
