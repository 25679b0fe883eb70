/*
 * Tests reach the guild window from both ends here: records go in as text lists of words, and
 * results come back by walking the live frames. SetUp gives the guild client a name and a clock
 * that the tests control, then enters a game; the Serve helpers fill the client, and Open lays the
 * window out. The finders go down one level at a time, from dialog to content, page control,
 * roster, category and entry, and give 0 when a level above is absent. TearDown removes the frames
 * before it clears the guild data they show.
 */
#include "GuildTest.h"
#include "../../UiTestWords.h"

#include <cstdio>

#include "Base/Rtl/Array.h"
#include "Char/Composite/CpsCache.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Text/TextApi.h"
#include "Support/FilesIdle.h"
#include "Ui/Controls/UiCtlGroupHeader.h"
#include "Ui/Game/GmViewDialog.h"
#include "Ui/Game/Guild/Guild.h"
#include "Ui/Game/Guild/GuildContext.h"
#include "Ui/Game/Guild/GuildRoster.h"
#include "Ui/Game/Guild/GuildTransaction.h"

// Read afresh by the time callback on each call, so assigning it moves the client's time at once.
// SetUp puts it back to kGuildStartMs for each test.
uint32_t s_guildNowMs = kGuildStartMs;

namespace {

// Points into the running fixture, so it is valid only between SetUp and TearDown. It sits at file
// level because the name callback captures nothing.
const std::u16string* s_characterName = nullptr;

// Keeps the low byte of each unit, so the result is faithful only for ASCII names. Null gives an
// empty string.
std::string Ascii(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text)
        out += static_cast<char>(*text);
    return out;
}

}  // namespace

// The client's current operations are copied first, so the ones not replaced keep working. They
// are installed before EnterGame, so whatever the client asks while entering already gets the
// test's name and time.
void GuildTest::SetUp() {
    GmUiTest::SetUp();
    // The player's name as the guild client asks the mission client for it.
    m_guOps = *GuCliGetOps();
    s_characterName = &m_characterName;
    m_guOps.characterName = [] { return s_characterName->c_str(); };
    s_guildNowMs = kGuildStartMs;
    m_guOps.timeMs = [] { return s_guildNowMs; };
    GuCliSetOps(&m_guOps);
    SetMap(kMap, 2);
    EnterGame(kMap);
}

// Error dialogs hang from the root frame, not from the game frame, so destroying m_game would
// leave them for the next test; they are closed separately.
void GuildTest::TearDown() {
    CloseErrors();
    if (m_game)
        FrameDestroy(m_game);
    m_game = 0;
    GuildCliClear();
    // The emblems painted made composite textures, which the cache keeps for the process.
    CpsCacheClear();
    s_characterName = nullptr;
    GmUiTest::TearDown();
}

std::string GuildTest::TextWords(const std::u16string& text, uint32_t words) {
    return UiTestTextWords(text, words);
}

// The first key word is the index plus 16: guild 3 gets the key 19 0 0 0. No space is written
// before a TextWords result, which has to bring its own.
void GuildTest::ServeGuild(uint32_t index, const std::u16string& name, uint32_t level) {
    // Index, key (4 words), name (16), tag (3), level, emblem (7), faction, points, flags.
    Serve("words 287 " + std::to_string(index) + " " + std::to_string(index + 16) + " 0 0 0" + TextWords(name, 16) +
          TextWords(u"TG", 3) + " " + std::to_string(level) + " 1 2 3 4 5 6 7 4 0 0");
}

// The guild record goes first, because the membership record carries only index, key and rank and
// relies on the client knowing the guild's name and level.
void GuildTest::JoinGuild(uint32_t rank, uint32_t level) {
    ServeGuild(kGuild, u"Gu", level);
    Serve("words 279 " + std::to_string(kGuild) + " " + std::to_string(kGuild + 16) + " 0 0 0 " +
          std::to_string(rank));
}

// Without a character name, the member name is sent in both fields. The third name and the note go
// out empty.
void GuildTest::ServeMember(const std::u16string& name, uint32_t rank, uint32_t status, uint32_t minutesOffline,
                            const std::u16string& character) {
    // Member name, character name, second name (10 words each), note (32), a word, minutes
    // offline, join date, status, rank.
    Serve("words 294" + TextWords(name, 10) + TextWords(character.empty() ? name : character, 10) +
          TextWords(u"", 10) + TextWords(u"", 32) + " 0 " + std::to_string(minutesOffline) + " 0 " +
          std::to_string(status) + " " + std::to_string(rank));
}

// Records 299 and 300 hold values but no name; 297 says whose they are, so it has to come last.
void GuildTest::ServeChange(const std::u16string& name, uint32_t rank, uint32_t status, uint32_t minutesOffline) {
    Serve("words 299 " + std::to_string(minutesOffline) + " " + std::to_string(status) + ";words 300 " +
          std::to_string(rank) + ";words 297" + TextWords(name, 10));
}

FrameId GuildTest::Open() {
    const FrameId dialog = GmViewDialogShow(View(), kDialog, true, nullptr);
    // The fixed rectangle is set before the tick, which then lays the window out at a known size.
    if (dialog)
        FrameSetRect(dialog, Coord2f{100, 40}, Coord2f{420, 560});
    Tick();
    return dialog;
}

void GuildTest::Close() {
    GmViewDialogShow(View(), kDialog, false, nullptr);
    Tick();
}

FrameId GuildTest::Dialog() const {
    return View() ? DialogGetFrame(View(), kDialog) : 0;
}

FrameId GuildTest::Content() const {
    return Dialog() ? FrameGetChild(Dialog(), GUILD_CHILD_CONTENT) : 0;
}

FrameId GuildTest::Pages() const {
    return Content() ? FrameGetChild(Content(), GUILD_NAV_CHILD_PAGES) : 0;
}

FrameId GuildTest::Roster() const {
    // Stays 0 when there is no page control or the page has not been made. The page code is passed
    // as the pointer value itself, not as an address.
    uintptr_t page = 0;
    if (Pages())
        FrameSendMsg(Pages(), CTL_PAGE_MSG_GET_PAGE_FRAME, reinterpret_cast<void*>(uintptr_t{GUILD_PAGE_ROSTER}), &page);
    return static_cast<FrameId>(page);
}

FrameId GuildTest::PageFrame(uint32_t page) const {
    uintptr_t frame = 0;
    if (Pages())
        FrameSendMsg(Pages(), CTL_PAGE_MSG_GET_PAGE_FRAME, reinterpret_cast<void*>(uintptr_t{page}), &frame);
    return static_cast<FrameId>(frame);
}

FrameId GuildTest::Show(uint32_t page) {
    // Must precede Open, because the window takes its starting page from the context.
    GuildContextGet()->selectedPage = page;
    Open();
    return PageFrame(page);
}

std::string GuildTest::ButtonState(FrameId button) {
    if (!button)
        return "none";
    // Visibility is tested first, so a button both hidden and disabled reads "hidden".
    if (!FrameIsShown(button))
        return "hidden";
    return FrameIsEnabled(button) ? "enabled" : "disabled";
}

namespace {

FrameId CategoryList(FrameId roster) {
    const FrameId members = roster ? FrameGetChild(roster, GUILD_ROSTER_CHILD_MEMBERS) : 0;
    return members ? CtlViewGetPage(FrameGetChild(members, GUILD_MEMBER_LIST_CHILD_VIEW)) : 0;
}

}  // namespace

// The rank doubles as the item's code in the list, which Categories relies on when it turns child
// codes back into ranks.
FrameId GuildTest::Category(uint32_t rank) const {
    const FrameId list = CategoryList(Roster());
    return list ? CtlFrameListGetItemFrameId(list, static_cast<int32_t>(rank)) : 0;
}

std::vector<uint32_t> GuildTest::Categories() const {
    std::vector<uint32_t> ranks;
    const FrameId list = CategoryList(Roster());
    for (FrameId c = list ? FrameGetRelative(list, FRAME_RELATION_CHILD_FIRST, 0) : 0; c;
         c = FrameGetRelative(list, FRAME_RELATION_CHILD_NEXT, c))
        ranks.push_back(static_cast<uint32_t>(FrameGetChildCode(c)));
    return ranks;
}

std::vector<std::string> GuildTest::Entries(uint32_t rank) const {
    std::vector<std::string> names;
    const FrameId category = Category(rank);
    const FrameId list = category ? FrameGetChild(category, GUILD_CATEGORY_CHILD_ENTRIES) : 0;
    for (FrameId e = list ? FrameGetRelative(list, FRAME_RELATION_CHILD_FIRST, 0) : 0; e;
         e = FrameGetRelative(list, FRAME_RELATION_CHILD_NEXT, e)) {
        // An entry's child code is its member's index in the guild client. An entry whose member
        // is gone shows as "?", so a comparison fails visibly instead of missing a row.
        const GuildCliMember* member = GuildCliMemberGet(static_cast<uint32_t>(FrameGetChildCode(e)));
        names.push_back(member ? Ascii(member->secondName) : "?");
    }
    return names;
}

FrameId GuildTest::Entry(uint32_t rank, const std::u16string& characterName) const {
    const FrameId category = Category(rank);
    const FrameId list = category ? FrameGetChild(category, GUILD_CATEGORY_CHILD_ENTRIES) : 0;
    for (FrameId e = list ? FrameGetRelative(list, FRAME_RELATION_CHILD_FIRST, 0) : 0; e;
         e = FrameGetRelative(list, FRAME_RELATION_CHILD_NEXT, e)) {
        const GuildCliMember* member = GuildCliMemberGet(static_cast<uint32_t>(FrameGetChildCode(e)));
        if (member && characterName == member->secondName)
            return e;
    }
    return 0;
}

// Plain text and mark-up controls answer different messages, so use this for the former and
// MarkupOf for the latter.
std::string GuildTest::TextOf(FrameId text) {
    if (!text)
        return "";
    TArray<char16_t> coded;
    FrameSendMsg(text, CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
    return coded.Count() ? UiTestCoded(coded.Ptr()) : "";
}

std::string GuildTest::MarkupOf(FrameId text) {
    if (!text)
        return "";
    TArray<char16_t> coded;
    FrameSendMsg(text, CTL_TEXTML_MSG_GET_CODED_TEXT, nullptr, &coded);
    return coded.Count() ? UiTestCoded(coded.Ptr()) : "";
}

std::u16string GuildTest::HeaderName(FrameId category) {
    const FrameId header = category ? FrameGetChild(category, GUILD_CATEGORY_CHILD_HEADER) : 0;
    if (!header)
        return u"";
    // The name may still be decoding, so up to eight rounds let file loading, text decoding and
    // the frames advance. The count includes the terminator, so only a count above 1 means there
    // is text.
    for (int i = 0; i < 8; ++i) {
        TArray<char16_t> name;
        FrameSendMsg(header, UI_GROUP_HEADER_MSG_GET_NAME, nullptr, &name);
        if (name.Count() > 1)
            return name.Ptr();
        WaitFilesIdle(1);
        TextUpdate(300);
        Tick();
    }
    return u"";
}

// Reading also closes: each dialog is destroyed so that the lookup finds the next one, and a
// second call gives "". With several open, the text of the last one found is returned.
std::string GuildTest::ErrorText() {
    std::string text;
    for (FrameId dialog = FrameGetChild(0, GUILD_TRANSACTION_ERROR_CHILD); dialog;
         dialog = FrameGetChild(0, GUILD_TRANSACTION_ERROR_CHILD)) {
        text = MarkupOf(CtlViewGetPage(FrameGetChild(FrameGetChild(dialog, 0), DLG_MSG_CHILD_BODY)));
        FrameDestroy(dialog);
    }
    return text;
}

void GuildTest::CloseErrors() {
    ErrorText();
}

std::vector<std::string> GuildTest::Outcomes() {
    std::vector<std::string> outcomes;
    // Other view calls are dropped, and the order of the kept ones is preserved, so tests can
    // check that a chat line comes before its sound.
    for (const std::string& call : ViewCalls())
        if (call.rfind("chat line", 0) == 0 || call.rfind("sound", 0) == 0)
            outcomes.push_back(call);
    return outcomes;
}
