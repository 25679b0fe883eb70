// The party search window's tests: the window as the game view opens it, over the party and
// character clients seeded through server records on the in-process game connection, its
// requests read back at the server end.
#pragma once

#include "../../GmUiTest.h"

#include <string>
#include <vector>

#include "Engine/Frame/FrApi.h"

class PtSearchTest : public GmUiTest {
protected:
    PtSearchTest() { m_withContent = true; }
    static constexpr uint32_t kMap = 11;
    static constexpr uint32_t kDialog = 30;  // the party search's row in the view's dialog table
    static constexpr uint32_t kMaxParty = 8;
    // The player's district instance and language as the map entry gives them.
    static constexpr uint32_t kDistrict = 1;
    static constexpr uint32_t kLanguage = 0;

    void SetUp() override;
    void TearDown() override;

    // The game entered on the outpost map with the own party (the player leading, or player
    // 78 leading) and more records.
    void Enter(const std::string& seed = "", bool leading = true);
    // The words of a text area of a record: pairs of units, zero-filled to words.
    static std::string TextWords(const std::u16string& text, uint32_t words);
    struct Listing {
        uint32_t id;
        uint32_t category = 1;
        uint32_t size = 2;
        uint32_t language = kLanguage;
        uint32_t district = kDistrict;
        uint32_t second = 0;
        uint32_t status = 0;
        std::u16string description = u"";
        std::u16string leader = u"Leader";
        uint32_t sortValue = 0;
    };
    // A listing of the party search (476).
    void ServeListing(const Listing& listing);

    FrameId Open();
    void Close();
    FrameId Window() const;
    FrameId Child(int32_t code) const;
    FrameId PageFrame(uint32_t list) const;
    uint32_t ShownPage() const;
    bool PageEnabled(uint32_t list) const;
    FrameId Category(uint32_t category) const;
    // Whether the category is shown in the list.
    bool CategoryShown(uint32_t category) const;
    // The category's rows' search ids in list order (shown ones only when asked).
    std::vector<uint32_t> Rows(uint32_t category, bool shownOnly = false) const;
    FrameId Row(uint32_t searchId) const;
    // Selects a row as a click does (the row's list reports the selection).
    void SelectRow(uint32_t searchId);
    FrameId MemberRow(uint32_t list, uint32_t id) const;
    std::vector<uint32_t> MemberRows(uint32_t list) const;
    void SelectMember(uint32_t list, uint32_t id);
    // A button's state as "hidden", "disabled" or "enabled".
    static std::string State(FrameId button);
    // The action buttons that are shown, as "name:state" in child order.
    std::vector<std::string> Buttons() const;
    static void Click(FrameId button);
    // The coded text of a text control or a mark-up text, as "[id|param|...]".
    static std::string TextOf(FrameId text);
    static std::string MarkupOf(FrameId text);
    static uint32_t ColorOf(FrameId text);
    // A category's rows the filter leaves shown, as its header counts them: "U of N".
    std::string Counts(uint32_t category) const;

private:
    int32_t m_region = 0;
};
