// The unpacked character summary that the character list carries for each character: the
// appearance word, chapter, level, location, professions and up to five pieces of
// equipment. Whoever reads a list entry unpacks it into one of these by value.
// Policies: the packed record comes from the server; one that does not unpack leaves the
// defaults and reports itself invalid, it is never read past its end.
#pragma once

#include <cstdint>
#include <vector>

struct UiChSummaryItem {
    uint32_t compositeId, color, extra;
    bool operator==(const UiChSummaryItem&) const = default;
};

class UiChSummary {
public:
    UiChSummary() { Init(); }

    // The defaults: chapter 1, map value 0x6E657762, everything else zero and no items.
    void Init();
    // error is set when the record did not unpack; the result is !*error.
    bool Unpack(uint32_t length, const uint8_t* bytes, bool* error);
    // The item's three values and true; past the end zeros and false.
    bool GetItem(uint32_t index, uint32_t* compositeId, uint32_t* color, uint32_t* extra) const;
    uint32_t GetPrimaryProfession() const;
    bool HasDetail() const;
    // false, changing nothing, when every value equals the stored one.
    bool Set(bool isPvp, bool takeLocation, int32_t mapId, uint32_t mapValue, const uint32_t detail[4],
             uint32_t appearance, int32_t chapter, uint32_t itemCount, const uint32_t* ids, const uint32_t* colours,
             const uint32_t* extras, int32_t profSecondary, int32_t level, bool flag14);

    uint32_t appearance;
    int32_t chapter;
    uint32_t detail[4];
    std::vector<UiChSummaryItem> items;
    int32_t level;
    int32_t mapId;
    uint32_t mapValue;
    int32_t isPvp;
    int32_t profSecondary;
    int32_t flag14;
};

// The map value of a summary that names no place.
inline constexpr uint32_t UI_CH_SUMMARY_NO_MAP_VALUE = 0x6E657762;
// What the character views read of the map table (flags word, name text). The map table's
// owner sets it; until then every map has flags 0 and no name (TEXT_ID_NONE). Null restores that.
struct UiChMapInfo {
    uint32_t (*flags)(uint32_t mapId);
    uint32_t (*nameText)(uint32_t mapId);
};
void UiChSetMapInfo(const UiChMapInfo* info);
const UiChMapInfo& UiChGetMapInfo();
