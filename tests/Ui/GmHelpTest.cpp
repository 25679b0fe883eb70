// Help in game: the hint frame's close button, wiki links and their pages, the help guide's
// histories and groups, the hint popup's timing and placement, and the gamepad input
// guide's rows.
#include "GmUiTest.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Base/Rtl/Product.h"
#include "Base/Services/Settings.h"
#include "Base/Services/Url.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Text/TextApi.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Mission/Cli/MsCliApi.h"
#include "Support/FilesIdle.h"
#include "Support/LogCapture.h"
#include "Support/TempFolder.h"
#include "Ui/Controls/UiCtlGroupHeader.h"
#include "Ui/Controls/UiCtlHint.h"
#include "Ui/Controls/UiCtlWebLink.h"
#include "Ui/Game/Help/GmHint.h"
#include "Ui/Game/Help/GmInputGuide.h"
#include "Ui/Game/Help/HelpGuide.h"

namespace GmHelpTest_cpp {

namespace {

using Lines = std::vector<std::string>;

constexpr uint32_t kGmHelpMap = 11;
const std::string kOwnCharacter =
    "msg 31 100000;msg 32 40 0x3000004d 1 1 100.0 100.0 0 1.0 0.0 0 200.0 0.5 20.0 0 10.0 0 0 100000 0 0.0 "
    "0.0 0.0 0.0 0 0 0.0 0.0 0;words 88 77 40;msg 34 40 1";
const std::string kSkillBar = "words 217 40 4 3411 3412 3413 345 0 0 0 0 4 0 0 0 0 0 0 0 0 1";

// What the frames heard: opened addresses, history and hint broadcasts, notifications.
Lines g_gmHelpHeard;

uintptr_t Listener(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            for (uint32_t msg : {uint32_t{UI_MSG_OPEN_URL}, UI_MSG_HELP_GUIDE_MISSIONS_CHANGED,
                                 UI_MSG_HELP_GUIDE_SKILLS_CHANGED, uint32_t{UI_MSG_HINT_SHOWN}})
                FrameRegisterBroadcast(hdr->frameId, msg);
            break;
        case UI_MSG_OPEN_URL: g_gmHelpHeard.push_back(std::string("open ") + static_cast<const char*>(data)); return 0;
        case UI_MSG_HELP_GUIDE_MISSIONS_CHANGED: g_gmHelpHeard.push_back("missions changed"); return 0;
        case UI_MSG_HELP_GUIDE_SKILLS_CHANGED: g_gmHelpHeard.push_back("skills changed"); return 0;
        case UI_MSG_HINT_SHOWN:
            g_gmHelpHeard.push_back("hint shown " + std::to_string(reinterpret_cast<uintptr_t>(data)));
            return 0;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& n = *static_cast<const FrameNotifyMsg*>(data);
            if (n.notifyId < UI_WEB_LINK_NOTIFY_PAGE)  // the frames' own (mouse, focus)
                return 0;
            g_gmHelpHeard.push_back("notify " + std::to_string(n.notifyId) + " " +
                              std::to_string(reinterpret_cast<uintptr_t>(n.data)));
            if (n.notifyId == GM_HINT_NOTIFY_READY && n.result)
                *static_cast<bool*>(n.result) = true;  // the queue lets the hint start
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

class GmHelpTest : public GmUiTest {
protected:
    GmHelpTest() { m_withContent = true; }
    void SetUp() override {
        GmUiTest::SetUp();
        g_gmHelpHeard.clear();
        setenv("XDG_CONFIG_HOME", m_settings.Sys().c_str(), 1);
        std::filesystem::create_directories(m_settings.SysSub(U8(ProductGetName())));
        Wiki(true);
        UrlSetLanguage(0);
        m_listener = Make(Listener, nullptr, 0, {0, 0}, {640, 480});
    }
    void TearDown() override {
        GmUiTest::TearDown();
        unsetenv("XDG_CONFIG_HOME");
        SettingsReload();
    }
    // The deployment names a wiki, or none.
    void Wiki(bool on) {
        std::ofstream(m_settings.SysSub(U8(ProductGetName()) + "/Settings.ini"), std::ios::binary)
            << (on ? "[Web]\nWiki=https://wiki.example.test\nMainSite=https://www.example.test\n" : "");
        SettingsReload();
    }
    static Lines Heard() { return std::exchange(g_gmHelpHeard, {}); }

    // A wiki link under the listener.
    FrameId Link() { return FrameCreate(m_listener, 0, 1, UiCtlWebLinkProc, nullptr, nullptr); }

    FrameId OpenGuide() {
        const FrameId guide = FrameCreate(m_listener, 0, 2, HelpGuideProc, nullptr, nullptr);
        FrameSetRect(guide, Coord2f{0, 0}, Coord2f{300, 400});
        Tick();
        return guide;
    }
    static FrameId Group(FrameId guide, uint32_t type) {
        const FrameId view = FrameGetChild(guide, HELP_GUIDE_CHILD_VIEW);
        const FrameId page = FrameGetChild(FrameGetChild(view, CTL_VIEW_CHILD_PAGE), 0);
        const FrameId list =
            FrameGetChild(page, type == HELP_ENTRY_GROUP_LINKS ? HELP_GUIDE_PAGE_LINKS : HELP_GUIDE_PAGE_GROUPS);
        return FrameGetChild(list, static_cast<int32_t>(type));
    }
    // The shown entries of a group: their link's page name, by message.
    static std::vector<std::u16string> Entries(FrameId group) {
        std::vector<std::u16string> texts;
        const FrameId list = FrameGetChild(group, HELP_GUIDE_GROUP_LIST);
        for (int32_t code = 0; code < 64; ++code) {
            const FrameId entry = FrameGetChild(list, code);
            if (!entry || !FrameIsShown(entry))
                continue;
            TArray<char16_t> text;
            FrameSendMsg(entry, UI_WEB_LINK_MSG_GET_TEXT, nullptr, &text);
            texts.emplace_back(text.Count() ? text.Ptr() : u"");
        }
        return texts;
    }

    CTempFolder m_settings;
    FrameId m_listener = 0;
};

TEST_F(GmHelpTest, WikiLinksNameTheirPagesAndRefuseIdsOutOfRange) {
    SetMap(kGmHelpMap, 2);  // an explorable area
    SetMap(12, 1);
    struct Case {
        uint32_t type, value0, value1;
        const char16_t* guild;
        const char* page;
    };
    const Case cases[] = {
        {UI_WEB_LINK_TYPE_QUEST, 12, 0, nullptr, "Game_link:Quest_12"},
        {UI_WEB_LINK_TYPE_MAP, kGmHelpMap, 0, nullptr, "Game_link:Outpost_11"},
        {UI_WEB_LINK_TYPE_MAP, kGmHelpMap, 1, nullptr, "Game_link:Explorable_11"},
        {UI_WEB_LINK_TYPE_MAP, 12, 1, nullptr, "Game_link:Mission_12"},
        {UI_WEB_LINK_TYPE_GUILD, 0, 0, u"\u00dcn\u00efty Guild", "Guild:%C3%9Cn%C3%AFty+Guild"},
        {UI_WEB_LINK_TYPE_SKILL, 345, 0, nullptr, "Game_link:Skill_345"},
        {UI_WEB_LINK_TYPE_PROFESSION, 10, 0, nullptr, "Game_link:Skills_for_profession_10"},
        // Ids from the server beyond their tables make no page.
        {UI_WEB_LINK_TYPE_QUEST, 1452, 0, nullptr, ""},
        {UI_WEB_LINK_TYPE_MAP, MISSIONS, 1, nullptr, ""},
        {UI_WEB_LINK_TYPE_SKILL, 3434, 0, nullptr, ""},
        {UI_WEB_LINK_TYPE_PROFESSION, 11, 0, nullptr, ""},
    };
    CLogCapture log;
    for (const Case& c : cases)
        EXPECT_EQ(UiWebLinkPageName(c.type, c.value0, c.value1, c.guild), c.page) << c.page;
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR).size(), 4u);
    EXPECT_EQ(UiWebLinkUrl(UI_WEB_LINK_TYPE_SKILL, 345, 0, nullptr),
              "https://wiki.example.test/wiki/Game_link:Skill_345");

    // The tooltip's host: the scheme and the path go.
    for (const auto& [url, host] : {std::pair{"https://wiki.example.test/wiki/Game_link:Skill_345", "wiki.example.test"},
                                    std::pair{"http://www.example.test", "www.example.test"},
                                    std::pair{"", ""}})
        EXPECT_EQ(UiWebLinkHost(url), host);
}

TEST_F(GmHelpTest, ALinkOpensItsPageAndHasNoneWithoutAWiki) {
    const FrameId link = Link();
    FrameSendMsg(link, UI_WEB_LINK_MSG_SET_SKILL, reinterpret_cast<void*>(uintptr_t{345}), nullptr);
    uintptr_t page = 0;
    FrameSendMsg(link, UI_WEB_LINK_MSG_HAS_PAGE, nullptr, &page);
    EXPECT_EQ(page, 1u);
    FrameSendMsg(FrameGetChild(link, 0), CTL_TEXTBTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(Heard(), (Lines{"open https://wiki.example.test/wiki/Game_link:Skill_345"}));

    // Without a wiki the link has no page: the parent hears it go, a click opens nothing.
    Wiki(false);
    FrameSendMsg(link, UI_WEB_LINK_MSG_SET_QUEST, reinterpret_cast<void*>(uintptr_t{12}), nullptr);
    FrameSendMsg(FrameGetChild(link, 0), CTL_TEXTBTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(Heard(), (Lines{"notify 7 0"}));
    Wiki(true);
    FrameSendMsg(link, UI_WEB_LINK_MSG_SET_QUEST, reinterpret_cast<void*>(uintptr_t{12}), nullptr);
    EXPECT_EQ(Heard(), (Lines{"notify 7 1"}));
}

TEST_F(GmHelpTest, TheHintFramesCloseButtonLightsWhileHoveredOrHeld) {
    struct Case {
        uint32_t track, click, image;
    };
    for (const Case& c : {Case{0, 0, 0}, Case{FRAME_NC_CLOSE, 0, 1}, Case{0, FRAME_NC_CLOSE, 1},
                          Case{FRAME_NC_CLOSE, FRAME_NC_CLOSE, 1}}) {
        FramePaintMsg paint{};
        paint.trackElement = c.track;
        paint.clickElement = c.click;
        EXPECT_EQ(UiCtlHintCloseImage(paint), c.image) << c.track << " " << c.click;
    }
    EXPECT_EQ(UiCtlHintArt(0), 151817u);
    EXPECT_EQ(UiCtlHintArt(UI_HINT_FLAG_WARNING | UI_HINT_FLAG_ALT), 151819u);
    EXPECT_EQ(UiCtlHintArt(UI_HINT_FLAG_ALT), 344369u);

    // The button answers in the top-right corner only, and only with the close flag.
    struct Hit {
        uint32_t flags;
        float x, y;
        uint32_t code;
    };
    for (const Hit& h : {Hit{UI_HINT_FLAG_CLOSE, 82, 34, FRAME_NC_CLOSE},
                         Hit{UI_HINT_FLAG_CLOSE, 97.9f, 49.9f, FRAME_NC_CLOSE}, Hit{UI_HINT_FLAG_CLOSE, 81.9f, 40, 0},
                         Hit{UI_HINT_FLAG_CLOSE, 90, 50, 0}, Hit{0, 90, 40, 0}}) {
        uint32_t code = 0;
        FrameHitTestMsg hit{h.x, h.y, 100, 60, &code};
        const FrameMsgHdr hdr{1, FRAME_MSG_HIT_TEST, nullptr, 0, h.flags, 0};
        UiCtlHintProc(&hdr, &hit, nullptr);
        EXPECT_EQ(code, h.code) << h.x << "," << h.y;
    }
}

TEST_F(GmHelpTest, TheHistoriesKeepTheLatestFirst) {
    for (uint32_t map : {1u, 2u, 3u, 4u, 5u, 6u})
        GmHelpGuideNoteMission(map, 1);
    EXPECT_EQ(GmHelpGuideRecentMissions(),
              (std::vector<HelpGuideMission>{{6, 1}, {5, 1}, {4, 1}, {3, 1}, {2, 1}}));
    GmHelpGuideNoteMission(3, 1);  // a revisit moves to the top
    GmHelpGuideNoteMission(3, 1);  // already in front: nothing changes
    GmHelpGuideNoteMission(3, 0);  // the outpost of the same map is another place
    EXPECT_EQ(GmHelpGuideRecentMissions(),
              (std::vector<HelpGuideMission>{{3, 0}, {3, 1}, {6, 1}, {5, 1}, {4, 1}}));
    EXPECT_EQ(Heard(), Lines(8, "missions changed"));

    for (uint32_t skill = 100; skill < 120; ++skill)
        GmHelpGuideNoteSkill(skill);
    const std::vector<uint32_t> skills = GmHelpGuideRecentSkills();
    ASSERT_EQ(skills.size(), HELP_GUIDE_RECENT_SKILLS);
    EXPECT_EQ(skills.front(), 119u);
    EXPECT_EQ(skills.back(), 102u);
    CLogCapture log;
    GmHelpGuideNoteSkill(3434);  // beyond the skill table: not noted
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR).size(), 1u);
    EXPECT_EQ(GmHelpGuideRecentSkills(), skills);

    GmHelpGuideReset();
    EXPECT_TRUE(GmHelpGuideRecentMissions().empty());
    EXPECT_TRUE(GmHelpGuideRecentSkills().empty());
}

TEST_F(GmHelpTest, TheGuideShowsTheGroupsWithPagesAndRemembersClosedOnes) {
    SetMap(kGmHelpMap, 2);
    EnterGame(kGmHelpMap, MISSION_MAP_GAME, 0, 0, kOwnCharacter + ";" + kSkillBar + ";msg 182 40 2 0 0");
    GmHelpGuideNoteSkill(345);  // on the bar: listed with the character, not as a recent skill
    GmHelpGuideNoteSkill(100);
    GmHelpGuideNoteMission(kGmHelpMap, 1);
    FrameId guide = OpenGuide();

    // Four of the five fixed links: the deployment names no help centre for the fifth.
    EXPECT_EQ(Entries(Group(guide, HELP_ENTRY_GROUP_LINKS)).size(), 4u);
    EXPECT_EQ(Entries(Group(guide, HELP_ENTRY_GROUP_SKILLS)).size(), 1u);
    EXPECT_EQ(Entries(Group(guide, HELP_ENTRY_GROUP_MISSIONS)).size(), 1u);
    // The character's primary profession and its four skills.
    EXPECT_EQ(Entries(Group(guide, HELP_ENTRY_GROUP_CHARACTER)).size(), 5u);
    // No quest and no guild: their groups stay hidden.
    EXPECT_FALSE(FrameIsShown(Group(guide, HELP_ENTRY_GROUP_QUESTS)));
    EXPECT_FALSE(FrameIsShown(Group(guide, HELP_ENTRY_GROUP_GUILDS)));
    EXPECT_TRUE(FrameIsShown(Group(guide, HELP_ENTRY_GROUP_SKILLS)));

    // A new recent skill refills the group at once.
    GmHelpGuideNoteSkill(101);
    EXPECT_EQ(Entries(Group(guide, HELP_ENTRY_GROUP_SKILLS)).size(), 2u);

    // A group closed by its header stays closed when the guide opens again.
    const FrameId header = FrameGetChild(Group(guide, HELP_ENTRY_GROUP_MISSIONS), HELP_GUIDE_GROUP_HEADER);
    FrameSendMsg(FrameGetChild(header, UI_GROUP_HEADER_CHILD_BUTTON), CTL_BTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(Group(guide, HELP_ENTRY_GROUP_MISSIONS), HELP_GUIDE_GROUP_LIST)));
    FrameDestroy(guide);
    guide = OpenGuide();
    EXPECT_FALSE(FrameIsShown(FrameGetChild(Group(guide, HELP_ENTRY_GROUP_MISSIONS), HELP_GUIDE_GROUP_LIST)));
    EXPECT_TRUE(FrameIsShown(FrameGetChild(Group(guide, HELP_ENTRY_GROUP_SKILLS), HELP_GUIDE_GROUP_LIST)));
    // The open groups are the process's: opened again for the tests after this one.
    FrameSendMsg(FrameGetChild(FrameGetChild(Group(guide, HELP_ENTRY_GROUP_MISSIONS), HELP_GUIDE_GROUP_HEADER),
                               UI_GROUP_HEADER_CHILD_BUTTON),
                 CTL_BTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_TRUE(FrameIsShown(FrameGetChild(Group(guide, HELP_ENTRY_GROUP_MISSIONS), HELP_GUIDE_GROUP_LIST)));
    FrameDestroy(guide);

    // Without a wiki no entry has a page, and every group hides.
    Wiki(false);
    guide = OpenGuide();
    for (uint32_t type = 0; type < HELP_ENTRY_GROUP_TYPES; ++type)
        EXPECT_FALSE(FrameIsShown(Group(guide, type))) << type;
}

TEST_F(GmHelpTest, MapEntriesNameThePlacesKind) {
    struct Case {
        uint32_t location, kind, text;
        bool logged;
    };
    const Case cases[] = {
        {0, 0, 70144, false}, {0, 1, 70143, false}, {12, 1, 70150, false}, {7, 0, 70149, false},
        {20, 1, 3, false},    {2, 0, 3, true},      {4, 1, 3, true},       {17, 0, 3, true},
    };
    for (const Case& c : cases) {
        CLogCapture log;
        EXPECT_EQ(GmHelpGuideMapTypeText(kGmHelpMap, c.location, c.kind), c.text) << c.location << " " << c.kind;
        EXPECT_EQ(log.Take(LOG_TYPE_ERROR).size(), c.logged ? 1u : 0u) << c.location << " " << c.kind;
    }
}

TEST_F(GmHelpTest, AHintStaysForItsReadingTimeBetweenFades) {
    // Display time 0 and 40 characters: 1 s + 40 x 0.075 s = 4 s between the 1-s fades.
    const std::u16string forty = u"Click on a character to make it a target";
    ASSERT_EQ(forty.size(), 40u);
    UiTestTextUseStringFiles();  // text 8 is its parameter alone
    const std::u16string text = TextEncode(8, TEXT_PARAM_LIT1, forty.c_str(), TEXT_PARAM_END);
    GmHintCreate create{0, text.c_str(), nullptr, nullptr, 0, 0, 0, 0, 3};
    const FrameId hint = FrameCreate(m_listener, 0, 3, GmHintProc, &create, nullptr);
    FrameSetRect(hint, Coord2f{20, 20}, Coord2f{200, 80});
    EXPECT_EQ(FrameGetOpacity(hint), 0);
    ServeTexts();
    Tick(0);
    EXPECT_EQ(Heard(), (Lines{"notify 11 0", "hint shown 3"}));
    Tick(1000);
    EXPECT_NEAR(FrameGetOpacity(hint), 1, 0.05);
    Tick(3900);
    EXPECT_EQ(Heard(), Lines{});
    EXPECT_NEAR(FrameGetOpacity(hint), 1, 0.05);
    Tick(100);  // the display time and the fade-in's second have passed
    EXPECT_EQ(Heard(), (Lines{"notify 8 0"}));
    Tick(500);
    EXPECT_NEAR(FrameGetOpacity(hint), 0.5, 0.15);
    Tick(600);
    Tick();
    EXPECT_FALSE(FrameIsValid(hint));  // faded out, it is gone
}

TEST_F(GmHelpTest, AHintsPictureSitsOnTheSideNearerTheScreensEdge) {
    GmHintCreate create{0, TextEncodeId(3), nullptr, nullptr, 151817, 0, 0, 2000, 1};
    for (bool left : {true, false}) {
        const FrameId hint = FrameCreate(m_listener, 0, 3, GmHintProc, &create, nullptr);
        const float x = left ? 10 : FrameGetScreenSize().x - 310;
        FrameSetRect(hint, Coord2f{x, 20}, Coord2f{300, 120});
        Tick();
        Tick();
        FrameRect picture{}, label{};
        FrameGetOuterRect(FrameGetChild(hint, GM_HINT_CHILD_PICTURE), &picture);
        FrameGetOuterRect(FrameGetChild(hint, GM_HINT_CHILD_TEXT), &label);
        EXPECT_EQ(picture.x1 - picture.x0, 96) << left;
        if (left)
            EXPECT_LT(picture.x0, label.x0);
        else
            EXPECT_GT(picture.x0, label.x0);
        FrameDestroy(hint);
    }
}

TEST_F(GmHelpTest, TheInputGuidesRowsFollowTheLayout) {
    auto buttons = [](uint32_t layout) {
        std::vector<uint32_t> shown;
        for (uint32_t n = 0; n < GM_INPUT_GUIDE_ROWS; ++n)
            if (const GmInputGuideEntry* entry = GmInputGuideFindEntry(layout, n))
                shown.push_back(entry->button);
        return shown;
    };
    EXPECT_EQ(buttons(0), (std::vector<uint32_t>{14, 16}));
    EXPECT_EQ(buttons(1), (std::vector<uint32_t>{4, 14, 16}));
    EXPECT_EQ(buttons(2), (std::vector<uint32_t>{8}));
}

// A hint chooses the gamepad's text and picture only while the gamepad is the active input
// and only when it has them; hints of kinds 6 to 13 show the skill of the slot kind - 6.
TEST_F(GmHelpTest, AHintTakesTheGamepadsTextOnlyWhenItHasOneAndASkillKindShowsItsSlot) {
    SetMap(kGmHelpMap, 2);
    EnterGame(kGmHelpMap, MISSION_MAP_GAME, 0, 0, kOwnCharacter + ";" + kSkillBar);
    FrameGamepadEnable();
    struct GmHelpGamepadOff {
        ~GmHelpGamepadOff() { FrGamepadReset(); }
    } off;
    const std::u16string text = TextEncodeId(4), gamepad = TextEncodeId(5);
    struct Case {
        bool active;
        const char16_t* gamepadText;
        uint32_t gamepadPicture;
        uint32_t kind;
        std::string shown;  // the coded text shown, "" none
        bool picture, skill;
    };
    const Case cases[] = {
        {false, gamepad.c_str(), 151819, 1, UiTestCoded(text.c_str()), true, false},
        {true, gamepad.c_str(), 151819, 1, UiTestCoded(gamepad.c_str()), true, false},
        {true, u"", 0, 1, UiTestCoded(text.c_str()), true, false},
        {true, nullptr, 0, 1, UiTestCoded(text.c_str()), true, false},
        // Slot 0 holds skill 3411: its image instead of the picture; slot 7 is empty.
        {false, nullptr, 0, 6, UiTestCoded(text.c_str()), false, true},
        {false, nullptr, 0, 13, UiTestCoded(text.c_str()), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.active << " " << c.kind << " " << (c.gamepadText ? "text" : "null"));
        FrameSetGamepadActive(c.active ? 1 : 0, 0);
        GmHintCreate create{0, text.c_str(), nullptr, c.gamepadText, 151817, 0, c.gamepadPicture, 2000, c.kind};
        const FrameId hint = FrameCreate(m_listener, 0, 3, GmHintProc, &create, nullptr);
        FrameSetRect(hint, Coord2f{20, 20}, Coord2f{300, 120});
        TArray<char16_t> coded;
        CtlTextMlGetCodedText(FrameGetChild(hint, GM_HINT_CHILD_TEXT), &coded);
        EXPECT_EQ(UiTestCoded(coded.Count() ? coded.Ptr() : u""), c.shown);
        EXPECT_EQ(FrameGetChild(hint, GM_HINT_CHILD_PICTURE) != 0, c.picture);
        const FrameId skill = FrameGetChild(hint, GM_HINT_CHILD_SKILL);
        EXPECT_EQ(skill != 0, c.skill);
        FrameDestroy(hint);
        Tick();
    }
}

// With a modifier held the guide shows that modifier's rows: the five buttons of the game
// map and the outpost; the world map has none. Releasing it brings the plain rows back,
// and the rows of an open guide follow the modifier as it changes.
TEST_F(GmHelpTest, TheInputGuideFollowsTheHeldModifier) {
    constexpr uint32_t kGmHelpModKey1 = 0x300, kGmHelpModKey2 = 0x301;
    FrameGamepadEnable();
    struct GmHelpGamepadOff {
        ~GmHelpGamepadOff() { FrGamepadReset(); }
    } off;
    const uint32_t modifierKeys[3] = {0, kGmHelpModKey1, kGmHelpModKey2};
    FrameGamepadSetModifierKeys(modifierKeys, 3);
    FrameSetGamepadActive(1, 0);
    auto buttons = [](uint32_t layout) {
        std::vector<uint32_t> shown;
        for (uint32_t n = 0; n < GM_INPUT_GUIDE_ROWS; ++n)
            if (const GmInputGuideEntry* entry = GmInputGuideFindEntry(layout, n))
                shown.push_back(entry->button);
        return shown;
    };
    const FrameId guide = FrameCreate(m_listener, 0, 4, GmInputGuideProc, nullptr, nullptr);
    FrameSetRect(guide, Coord2f{10, 10}, Coord2f{175, 315});
    // The text a row of the open guide shows (the picture stands left: the guide is in the
    // screen's left half), 0 for none.
    auto rowText = [&](int32_t row) -> uint32_t {
        Tick();
        TArray<char16_t> coded;
        FrameSendMsg(FrameGetChild(FrameGetChild(guide, row), GM_INPUT_GUIDE_ROW_CHILD_LEFT_TEXT),
                     CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
        for (uint32_t id : {79580u, 79584u, 79585u, 79589u, 79590u, 79591u})
            if (coded.Count() && std::u16string(coded.Ptr()) == TextEncodeId(id))
                return id;
        return 0;
    };
    EXPECT_EQ(rowText(0), 79590u);

    struct Case {
        uint32_t key;
        std::vector<uint32_t> game, outpost, world;
        uint32_t firstRow, lastRow;  // the texts of the guide's rows 0 and 4
    };
    const std::vector<uint32_t> held = {15, 13, 14, 16, 12};
    const Case cases[] = {{kGmHelpModKey1, held, held, {}, 79580, 79584},
                          {kGmHelpModKey2, held, held, {}, 79585, 79589}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        ASSERT_TRUE(FrGamepadOnModifierKeyDown(c.key));
        EXPECT_EQ(buttons(0), c.game);
        EXPECT_EQ(buttons(1), c.outpost);
        EXPECT_EQ(buttons(2), c.world);
        EXPECT_EQ(rowText(0), c.firstRow);
        EXPECT_EQ(rowText(4), c.lastRow);
        ASSERT_TRUE(FrGamepadOnModifierKeyUp(c.key));
        EXPECT_EQ(buttons(0), (std::vector<uint32_t>{14, 16}));
        EXPECT_EQ(buttons(2), (std::vector<uint32_t>{8}));
        EXPECT_EQ(rowText(0), 79590u);
        EXPECT_EQ(rowText(4), 0u);
    }
    FrameDestroy(guide);
}

}  // namespace

// The character a user plays in ./scripts/run (its four bar skills) with a quest the server
// named with nothing: every entry's text decodes, none is refused, and the quest is still
// listed (with the empty text, as in the quest log).
TEST_F(GmHelpTest, TheRunsCharactersSkillsAndANamelessQuestGiveEntriesWithoutRefusedTexts) {
    SetMap(kGmHelpMap, 2);
    LoadForms();  // the interface's content: its string files among it
    UiTestTextUseStringFiles();  // names as the player reads them
    CLogCapture log;
    EnterGame(kGmHelpMap, MISSION_MAP_GAME, 0, 0,
              kOwnCharacter + ";" + kSkillBar + ";words 72 1 0x7f800000 0x7f800000 0 12 0");
    const FrameId guide = OpenGuide();
    std::vector<std::u16string> character;
    for (int i = 0; i < 50; ++i) {
        WaitFilesIdle(1);
        TextUpdate(200);
        Tick();
        character = Entries(Group(guide, HELP_ENTRY_GROUP_CHARACTER));
        if (std::all_of(character.begin(), character.end(), [](const std::u16string& t) { return !t.empty(); }))
            break;
    }
    EXPECT_EQ(character, (std::vector<std::u16string>{u"Quick Strike", u"Steady Guard", u"Mending Breath",
                                                      u"Rallying Call"}));
    const std::vector<std::u16string> quests = Entries(Group(guide, HELP_ENTRY_GROUP_QUESTS));
    ASSERT_FALSE(quests.empty());
    EXPECT_EQ(quests[0], u"");
    // A refused text is logged as its heading and its words.
    std::vector<std::string> refused;
    const std::vector<std::string> errors = log.Take(LOG_TYPE_ERROR);
    for (size_t i = 0; i < errors.size(); ++i)
        if (errors[i].find("Invalid string") != std::string::npos)
            refused.push_back(i + 1 < errors.size() ? errors[i + 1] : "");
    EXPECT_TRUE(refused.empty()) << refused.size() << " texts refused, the first: " << (refused.empty() ? "" : refused[0]);
    FrameDestroy(guide);
}

}  // namespace GmHelpTest_cpp
