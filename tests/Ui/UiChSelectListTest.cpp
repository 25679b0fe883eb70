// The selection screen's character list: building, slot assignment from the saved order,
// the saved order's packing and the three sort modes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Base/Rtl/Str.h"
#include "Char/CharData.h"
#include "Ui/Char/UiChSelectList.h"
#include "UiChSelectAccount.h"

namespace UiChSelectListTest_cpp {

namespace {

std::vector<GcCharacterEntry>& s_account = UiChSelectTestAccount();
constexpr auto GetCharacter = UiChSelectTestGetCharacter;

GcCharacterEntry Entry(const char16_t* name, uint32_t pvp = 0, bool broken = false, uint32_t state = 0) {
    GcCharacterEntry e{};
    e.state = state;
    StrCopy(e.name, name, GC_CHAR_NAME_CHARS);
    uint32_t words[CHAR_SUMMARY_WORDS] = {};
    words[CHAR_SUMMARY_PVP] = pvp;
    TArray<uint8_t> packed;
    CharSummaryPack(words, &packed);
    std::memcpy(e.summary, packed.Ptr(), packed.Count());
    e.summaryBytes = packed.Count();
    if (broken)
        e.summary[0] = e.summary[1] = 0xFF;  // a version from the future
    return e;
}

std::vector<std::u16string> Names(const UiChSelectList& list) {
    std::vector<std::u16string> names;
    for (const UiChSelectElem& e : list)
        names.emplace_back(e.entry.name);
    return names;
}

std::vector<int32_t> Slots(const UiChSelectList& list) {
    std::vector<int32_t> slots;
    for (const UiChSelectElem& e : list)
        slots.push_back(e.slot);
    return slots;
}

UiChSelectList Built(uint32_t slotCount, uint32_t* count = nullptr) {
    UiChSelectList list;
    const uint32_t n = UiChSelectBuildList(&list, slotCount, GetCharacter);
    if (count)
        *count = n;
    return list;
}

using Names16 = std::vector<std::u16string>;

TEST(UiChSelectListTest, TheListSortsNamesByCodeUnitSkipsHiddenOnesAndPadsToTheSlotCount) {
    s_account = {Entry(u"b"), Entry(u"Gone", 0, false, 3600), Entry(u"a"), Entry(u"B")};
    uint32_t count = 0;
    UiChSelectList list = Built(5, &count);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(Names(list), (Names16{u"B", u"a", u"b", u"", u""}));
    EXPECT_EQ(Slots(list), (std::vector<int32_t>{-1, -1, -1, -1, -1}));
    // More characters than slots keep them all; a server's huge slot count is held.
    EXPECT_EQ(Built(2).size(), 3u);
    EXPECT_EQ(Built(0xFFFFFFFF).size(), CHSELECT_MAX_SLOTS);
}

TEST(UiChSelectListTest, SlotsComeFromTheSavedOrderOrTheLowestFreeOnes) {
    // Three characters and an empty slot: A, B, C, "".
    s_account = {Entry(u"C"), Entry(u"A"), Entry(u"B")};
    struct Case {
        std::u16string saved;
        bool valid;
        std::vector<int32_t> slots;
    };
    const Case cases[] = {
        {u"", true, {0, 1, 2, 3}},
        {{char16_t(0x0102)}, true, {1, 0, 2, 3}},          // bytes 2, 1: B in slot 0
        {{char16_t(0x0104), char16_t(0x0002)}, true, {3, 0, 1, 2}},
        {{char16_t(0x0101)}, false, {0, 1, 2, 3}},         // slot 0 twice
        {{char16_t(0x0105)}, false, {1, 0, 2, 3}},         // slot 4 of 4: A takes the lowest free one
        {{char16_t(0x0003)}, true, {2, 0, 1, 3}},          // one byte: the rest fill in
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::vector<int>(c.saved.begin(), c.saved.end())));
        UiChSelectList list = Built(4);
        EXPECT_EQ(UiChSelectAssignSlots(&list, c.saved.c_str()), c.valid);
        EXPECT_EQ(Slots(list), c.slots);
    }
}

TEST(UiChSelectListTest, TheSavedOrderHasAByteASlotAParityByteAndTwoZeros) {
    struct Case {
        std::vector<int32_t> slots;  // of A, B, C, ... (a name each), then empty slots
        uint32_t empties;
        std::vector<uint8_t> bytes;
        std::u16string saved;
    };
    const Case cases[] = {
        {{1, 0}, 1, {2, 1, 0, 0, 0, 0}, {char16_t(0x0102)}},
        {{1, 0, 2}, 1, {2, 1, 3, 0, 0, 0}, {char16_t(0x0102), char16_t(0x0003)}},
        {{0}, 0, {1, 0, 0, 0}, {char16_t(0x0001)}},
        {{}, 2, {0, 0, 0, 0}, u""},
    };
    for (const Case& c : cases) {
        UiChSelectList list;
        for (size_t i = 0; i < c.slots.size(); ++i) {
            const char16_t name[2] = {static_cast<char16_t>(u'A' + i), 0};
            list.push_back({c.slots[i], Entry(name)});
        }
        for (uint32_t i = 0; i < c.empties; ++i)
            list.push_back({static_cast<int32_t>(c.slots.size() + i), GcCharacterEntry{}});
        const std::vector<uint8_t> bytes = UiChSelectSaveSlots(list);
        EXPECT_EQ(bytes, c.bytes);
        const std::u16string saved = UiChSelectPackSaved(bytes);
        EXPECT_EQ(std::vector<int>(saved.begin(), saved.end()), std::vector<int>(c.saved.begin(), c.saved.end()));
        // It reads back as the same slots.
        UiChSelectList again = list;
        for (UiChSelectElem& e : again)
            e.slot = -1;
        EXPECT_TRUE(UiChSelectAssignSlots(&again, saved.c_str()));
        EXPECT_EQ(Slots(again), Slots(list));
    }
}

TEST(UiChSelectListTest, SortModesPlaceTheCardsAndTheCustomModeRewritesABadOrder) {
    s_account = {Entry(u"Dan", 0, true), Entry(u"Ann"), Entry(u"Cy", 1), Entry(u"Bo", 1)};
    struct Case {
        uint32_t mode;
        std::u16string saved;
        Names16 names;
        bool rewrite;
    };
    const Case cases[] = {
        {CHSELECT_SORT_NAME, u"", {u"Ann", u"Bo", u"Cy", u"Dan", u"", u""}, false},
        {CHSELECT_SORT_PVP, u"", {u"Bo", u"Cy", u"Ann", u"Dan", u"", u""}, false},
        // Bytes 6, 1, 2, 3: Ann in the last slot, the empty ones between.
        {CHSELECT_SORT_CUSTOM, {char16_t(0x0106), char16_t(0x0302)}, {u"Bo", u"Cy", u"Dan", u"", u"", u"Ann"}, false},
        // Bytes 2, 2: Bo's slot is taken, so the order is saved anew.
        {CHSELECT_SORT_CUSTOM, {char16_t(0x0202)}, {u"Bo", u"Ann", u"Cy", u"Dan", u"", u""}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        UiChSelectList list = Built(6);
        std::u16string saved = c.saved;
        bool rewrite = true;
        UiChSelectSort(&list, c.mode, &saved, &rewrite);
        EXPECT_EQ(Names(list), c.names);
        EXPECT_EQ(rewrite, c.rewrite);
        if (!c.rewrite) {
            EXPECT_EQ(saved, c.saved);
            continue;
        }
        // The rewritten order is valid and keeps the cards where they are.
        UiChSelectList sorted = Built(6);
        std::u16string kept = saved;
        UiChSelectSort(&sorted, c.mode, &kept, &rewrite);
        EXPECT_FALSE(rewrite);
        EXPECT_EQ(Names(sorted), c.names);
    }
}

}  // namespace

}  // namespace UiChSelectListTest_cpp
