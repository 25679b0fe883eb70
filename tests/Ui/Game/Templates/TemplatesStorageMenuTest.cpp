// The template storage menu: which entries it offers for its type and agent, which are
// disabled, what a chosen entry opens, and an open list that follows the dialogs.
#include "TemplatesFoldersTest.h"

#include <string>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Mission/Cli/MsCliApi.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/Game/GmViewDialog.h"
#include "Ui/Game/Templates/TemplatesCode.h"
#include "Ui/Game/Templates/TemplatesStorageMenu.h"

namespace TemplatesStorageMenuTest_cpp {

namespace {

constexpr int32_t MENU_CODE = 0x7701;

class TemplatesStorageMenuTest : public TemplatesFoldersTest {
protected:
    FrameId Make(uint32_t type, uint32_t agent) {
        const FrameId menu = FrameCreate(View(), 0, MENU_CODE + m_made++, TemplatesStorageMenuProc, nullptr, nullptr);
        FrameSetRect(menu, Coord2f{300, 300 + 40.0f * m_made}, Coord2f{23, 23});
        FrameSendMsg(menu, TEMPLATES_STORAGE_MSG_SET_TYPE, reinterpret_cast<void*>(uintptr_t{type}), nullptr);
        FrameSendMsg(menu, TEMPLATES_STORAGE_MSG_SET_AGENT, reinterpret_cast<void*>(uintptr_t{agent}), nullptr);
        Tick();
        return menu;
    }
    static FrameId DropMenu(FrameId menu) { return FrameGetChild(menu, TEMPLATES_STORAGE_CHILD_MENU); }
    // Opens the list as the menu's button does when it is checked.
    static void OpenList(FrameId menu) {
        const FrameId button = FrameGetChild(DropMenu(menu), UI_DROP_MENU_CHILD_BUTTON);
        CtlSendMsgArg(button, CTL_BTN_MSG_SET_CHECKED, 1);
        FrameNotifyParent(button, CTL_BTN_NOTIFY_CHECKED, nullptr, nullptr);
    }
    // The open list's entries in order: the entry id, "-" appended when disabled.
    static std::vector<std::string> Listed(FrameId menu) {
        std::vector<std::string> entries;
        const FrameId list = FrameGetChild(DropMenu(menu), UI_DROP_MENU_CHILD_LIST);
        for (int32_t i = 0; list && CtlFrameListGetItemFrameId(list, i); ++i) {
            const FrameId item = CtlFrameListGetItemFrameId(list, i);
            entries.push_back(std::to_string(FrameGetUserData(item)) + (FrameIsEnabled(item) ? "" : "-"));
        }
        return entries;
    }
    int32_t m_made = 0;
};

// Entry ids: 1 load, 3 save, 2 manage, 0 code.
TEST_F(TemplatesStorageMenuTest, TheEntriesFollowTheTypeTheAgentTheMapAndTheOpenDialogs) {
    struct Case {
        const char* what;
        uint32_t mapKind;
        uint32_t type, agent;
        bool skillsSaveOpen;
        std::vector<std::string> entries;
    };
    const Case cases[] = {
        {"skills in an outpost", MISSION_MAP_OUTPOST, 0, TPL_OWN, false, {"1", "3", "2", "0"}},
        {"equipment in an explorable map: no load", MISSION_MAP_GAME, 1, TPL_OWN, false, {"1-", "3", "2", "0"}},
        {"skills while the skills save dialog is open", MISSION_MAP_OUTPOST, 0, TPL_OWN, true, {"1", "3-", "2", "0"}},
        {"equipment while the skills save dialog is open", MISSION_MAP_OUTPOST, 1, TPL_OWN, true, {"1", "3", "2", "0"}},
        {"no type: the manager only", MISSION_MAP_OUTPOST, 2, TPL_OWN, false, {"2"}},
        {"no agent: the manager only", MISSION_MAP_OUTPOST, 0, 0, false, {"2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Enter(c.mapKind, {});
        if (c.skillsSaveOpen) {
            TemplatesSaveOpen open{0, TPL_OWN, {}};
            FrameBroadcast(UI_MSG_TEMPLATES_OPEN_SAVE, &open, nullptr);
            ASSERT_NE(Dialog(6), 0u);
        }
        const FrameId menu = Make(c.type, c.agent);
        OpenList(menu);
        EXPECT_EQ(Listed(menu), c.entries);
        LeaveGame();
    }
}

// A press on the menu's button opens the list (and a second closes it); the button and each
// entry show the icon of the storage menu's class, the entry's own.
TEST_F(TemplatesStorageMenuTest, APressOnTheButtonOpensTheListWhoseEntriesShowTheirIcons) {
    Enter(MISSION_MAP_OUTPOST, {});
    const FrameId menu = Make(0, TPL_OWN);
    const FrameId button = FrameGetChild(DropMenu(menu), UI_DROP_MENU_CHILD_BUTTON);
    ASSERT_NE(button, 0u);
    const FrameId buttonIcon = FrameGetChild(button, 0);
    ASSERT_NE(buttonIcon, 0u);
    EXPECT_TRUE(FrameHasClass(buttonIcon, TemplatesStorageMenuEntryProc));
    Coord2f size{};
    FrameMeasure(&size, menu, Coord2f{100, 100});
    EXPECT_EQ(size.x, 23.0f);
    EXPECT_EQ(size.y, 23.0f);

    FrameMouseMsg press{0, 0, 0, 0, 1, 1, 0};
    FrMsgSend(FrameFromId(button), FRAME_MSG_MOUSE_DOWN, &press, nullptr);
    Tick();
    ASSERT_EQ(Listed(menu), (std::vector<std::string>{"1", "3", "2", "0"}));
    const FrameId list = FrameGetChild(DropMenu(menu), UI_DROP_MENU_CHILD_LIST);
    for (int32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const FrameId icon = FrameGetChild(CtlFrameListGetItemFrameId(list, i), 0);
        ASSERT_NE(icon, 0u);
        EXPECT_TRUE(FrameHasClass(icon, TemplatesStorageMenuEntryProc));
    }
    FrameMouseMsg up{0, 0, 0, 0, 1, 0, 0};
    FrMsgSend(FrameFromId(button), FRAME_MSG_MOUSE_UP, &up, nullptr);
    Tick();
    FrMsgSend(FrameFromId(button), FRAME_MSG_MOUSE_DOWN, &press, nullptr);
    Tick();
    EXPECT_EQ(FrameGetChild(DropMenu(menu), UI_DROP_MENU_CHILD_LIST), 0u);
}

// Element kinds: 1 and 2 the background (plain, pushed in), 3 the highlight, 5 and 4 the
// icon's plain and lit image; nothing beyond the five icons or for other kinds.
TEST(TemplatesStorageMenuImage, EachElementKindDrawsItsImage) {
    constexpr uint32_t B = TEMPLATES_STORAGE_LIST_BACKGROUNDS, I = TEMPLATES_STORAGE_LIST_ICONS,
                       H = TEMPLATES_STORAGE_LIST_HIGHLIGHT, N = TEMPLATES_STORAGE_LIST_NONE;
    const struct {
        uint32_t kind, icon;
        TemplatesStorageImage image;
    } cases[] = {
        {1, 0, {B, 1}}, {2, 0, {B, 0}}, {1, 3, {B, 1}}, {3, 0, {H, 0}}, {3, 4, {H, 0}},
        {5, 0, {I, 0}}, {4, 0, {I, 1}}, {5, 1, {I, 2}}, {4, 2, {I, 5}}, {5, 3, {I, 6}},
        {4, 4, {I, 9}}, {5, 5, {N, 0}}, {4, 5, {N, 0}}, {0, 1, {N, 0}}, {6, 1, {N, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " icon " << c.icon);
        const TemplatesStorageImage image = TemplatesStorageMenuImage(c.kind, c.icon);
        EXPECT_EQ(image.list, c.image.list);
        EXPECT_EQ(image.index, c.image.index);
    }
}

TEST_F(TemplatesStorageMenuTest, ChosenEntriesOpenTheirDialogsAndAnOpenListFollows) {
    Enter(MISSION_MAP_OUTPOST, {});
    const FrameId skills = Make(0, TPL_OWN);
    OpenList(skills);
    ASSERT_EQ(Listed(skills), (std::vector<std::string>{"1", "3", "2", "0"}));

    // A load dialog opened elsewhere rebuilds the open list of its type.
    GmTemplateLoad load{TPL_OWN, 0};
    FrameBroadcast(UI_MSG_TEMPLATES_OPEN_LOAD, &load, nullptr);
    ASSERT_NE(Dialog(3), 0u);
    EXPECT_EQ(Listed(skills), (std::vector<std::string>{"1-", "3", "2", "0"}));
    // Closed by the game view: open again.
    GmTemplateKind close{3, 0};
    FrameBroadcast(UI_MSG_TEMPLATES_DIALOG_CLOSE, &close, nullptr);
    EXPECT_EQ(Dialog(3), 0u);
    EXPECT_EQ(Listed(skills), (std::vector<std::string>{"1", "3", "2", "0"}));

    // Each entry opens its window for the menu's type and agent.
    struct Choice {
        uint32_t entry;
        uint32_t dialog;
    };
    for (const Choice& c : {Choice{1, 3}, Choice{3, 6}, Choice{2, 4}, Choice{0, 1}}) {
        SCOPED_TRACE(c.entry);
        FrameNotifyMsg chosen{DropMenu(skills), TEMPLATES_STORAGE_CHILD_MENU, UI_DROP_MENU_NOTIFY_CHOSEN,
                              reinterpret_cast<void*>(uintptr_t{c.entry}), nullptr, 0};
        FrMsgSend(FrameFromId(skills), FRAME_MSG_CHILD_NOTIFY, &chosen, nullptr);
        Tick();
        EXPECT_NE(Dialog(c.dialog), 0u);
    }
}

}  // namespace

}  // namespace TemplatesStorageMenuTest_cpp
