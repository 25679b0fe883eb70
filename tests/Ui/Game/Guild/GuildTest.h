// The guild window's tests: the window as the game view opens it, over the guild client
// seeded through server records on the in-process game connection (the test game server's
// step syntax), its requests read back at the server end.
#pragma once

#include "../../GmUiTest.h"

#include <string>
#include <vector>

#include "Engine/Frame/FrApi.h"
#include "Mission/Guild/GuCliApi.h"

// The guild client's clock in the tests (the receipt times of the members).
inline constexpr uint32_t kGuildStartMs = 1000;
extern uint32_t s_guildNowMs;

class GuildTest : public GmUiTest {
protected:
    static constexpr uint32_t kMap = 11;
    static constexpr uint32_t kGuild = 3;
    static constexpr uint32_t kDialog = 14;  // the guild window's row in the view's dialog table

    void SetUp() override;
    void TearDown() override;

    // The words of a text area of a record: pairs of units, zero-filled to words.
    static std::string TextWords(const std::u16string& text, uint32_t words);
    // A guild record (287) at index, named "name", tag "tag", at level.
    void ServeGuild(uint32_t index, const std::u16string& name, uint32_t level);
    // The player's own guild (279) at rank, with the guild record; the roster not complete.
    void JoinGuild(uint32_t rank, uint32_t level = 20);
    // A member (294): member name, character name, minutes offline, status, rank.
    void ServeMember(const std::u16string& name, uint32_t rank, uint32_t status, uint32_t minutesOffline = 0,
                     const std::u16string& character = u"");
    // The member's status and rank changed (299, 300, 297).
    void ServeChange(const std::u16string& name, uint32_t rank, uint32_t status, uint32_t minutesOffline = 0);
    void ServeRosterComplete() { Serve("words 283"); }

    // The window opened (and laid out); its content (child 0), the guild page's parts.
    FrameId Open();
    void Close();
    FrameId Dialog() const;
    FrameId Content() const;
    FrameId Pages() const;
    FrameId Roster() const;
    // The frame of a page (GUILD_PAGE_*), 0 while it is not made; Show opens the window on it.
    FrameId PageFrame(uint32_t page) const;
    FrameId Show(uint32_t page);
    // A button's state as "hidden", "disabled" or "enabled" ("none" when it is not made).
    static std::string ButtonState(FrameId button);
    // A guild's key as the test records give it (its first word is the index + 16).
    static std::string Key(uint32_t guildIndex) { return std::to_string(guildIndex + 16) + " 0 0 0"; }
    // The category of a rank in the roster, 0 when none.
    FrameId Category(uint32_t rank) const;
    // The ranks of the roster's categories in list order.
    std::vector<uint32_t> Categories() const;
    // The character names of a category's entries in list order.
    std::vector<std::string> Entries(uint32_t rank) const;
    FrameId Entry(uint32_t rank, const std::u16string& characterName) const;
    // The coded text of a text control or of a mark-up text, as "[id|param|...]".
    static std::string TextOf(FrameId text);
    static std::string MarkupOf(FrameId text);
    // A category header's name as the player reads it (the interface's own strings in use:
    // UiTestTextUseStringFiles); "" when it never decodes.
    std::u16string HeaderName(FrameId category);
    // The error dialog the transactions opened (the last one), "" when none.
    static std::string ErrorText();
    static void CloseErrors();
    // The transaction chat lines and sounds since the last call.
    std::vector<std::string> Outcomes();

    // The player's character name as the guild client learns it at the own-guild message.
    std::u16string m_characterName = u"Kes Player";
    GuCliOps m_guOps{};
};
