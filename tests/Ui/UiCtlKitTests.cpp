// The control kit on the headless frame fixture: the group header's toggling, the shy
// text's fades on the fixture's clock, the input-method candidate window's paging and row
// colours, the stat control's texts and sizes, and the drop menu's list without a display.
#include "UiTest.h"

#include "Base/Os/OsInput.h"
#include "Base/Rtl/Array.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImeCand.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextSelectable.h"
#include "Engine/Text/TextApi.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"
#include "Ui/Controls/UiCtlBtnExpand.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/Controls/UiCtlEditBox.h"
#include "Ui/Controls/UiCtlGroupHeader.h"
#include "Ui/Controls/UiCtlImeCand.h"
#include "Ui/Controls/UiCtlStat.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Controls/UiCtlTextShy.h"
#include "Ui/UiStartup.h"

#include <string>
#include <vector>

namespace UiCtlKitTests_cpp {

namespace {

Coord2f Centre(FrameId frame) {
    FrameRect r{};
    FrameGetOuterRect(frame, &r);
    return Coord2f{(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2};
}

class UiCtlKitTest : public UiFrameTest {
protected:
    UiCtlKitTest() { m_withContent = true; }
    // The interface's own forms (they place the group header's children).
    void LoadForms() {
        char16_t forms[FILE_ID_PATH_CHARS];
        FileMakeIdPath(UI_FILE_FORMS, forms);
        FrameLoadFormFile(forms);
    }
    static void ClickOn(FrameId frame) {
        const Coord2f c = Centre(frame);
        Click(c.x, c.y);
    }
};

std::vector<uintptr_t> Raised(const std::vector<CtlNotice>& notices, uint32_t notifyId) {
    std::vector<uintptr_t> data;
    for (const CtlNotice& n : notices)
        if (n.notifyId == notifyId)
            data.push_back(n.data);
    return data;
}

uintptr_t IsOpen(FrameId header) {
    uintptr_t open = 99;
    FrameSendMsg(header, UI_GROUP_HEADER_MSG_IS_OPEN, nullptr, &open);
    return open;
}

}  // namespace

// ---- Group header ------------------------------------------------------------------------

TEST_F(UiCtlKitTest, ClickingTheGroupNameTogglesItAsTheButtonDoes) {
    LoadForms();
    const FrameId header = Make(UiCtlGroupHeaderProc, TextEncodeId(5), 0, {20, 300}, {200, 20});
    Tick();
    ServeTexts();
    const FrameId button = FrameGetChild(header, UI_GROUP_HEADER_CHILD_BUTTON);
    const FrameId name = FrameGetChild(header, UI_GROUP_HEADER_CHILD_NAME);
    ASSERT_TRUE(FrameHasClass(button, UiCtlBtnExpandProc));
    EXPECT_EQ(IsOpen(header), 0u);

    ClickOn(name);
    EXPECT_EQ(IsOpen(header), 1u);
    ClickOn(name);
    EXPECT_EQ(IsOpen(header), 0u);
    ClickOn(button);
    EXPECT_EQ(IsOpen(header), 1u);
    // Each toggle told the parent once, open (1) or closed (0).
    EXPECT_EQ(Raised(Notices(header), UI_GROUP_HEADER_NOTIFY_TOGGLED), (std::vector<uintptr_t>{1, 0, 1}));

    // Setting the state quietly; the name is read back decoded.
    FrameSendMsg(header, UI_GROUP_HEADER_MSG_SET_OPEN, nullptr, nullptr);
    EXPECT_EQ(IsOpen(header), 0u);
    FrameSendMsg(header, UI_GROUP_HEADER_MSG_SET_NAME, const_cast<char16_t*>(TextEncodeId(7)), nullptr);
    ServeTexts();
    TArray<char16_t> text;
    FrameSendMsg(header, UI_GROUP_HEADER_MSG_GET_NAME, nullptr, &text);
    EXPECT_EQ(std::u16string(text.Ptr()), u"Apply");
    EXPECT_EQ(text.Count(), 6u);
    EXPECT_FATAL(FrameSendMsg(header, UI_GROUP_HEADER_MSG_IS_OPEN, nullptr, nullptr), "isOpen");
    EXPECT_FATAL(FrameSendMsg(header, UI_GROUP_HEADER_MSG_SET_NAME, nullptr, nullptr), "codedName");
}

TEST_F(UiCtlKitTest, AFixedGroupShowsOnlyADisabledName) {
    LoadForms();
    const FrameId header =
        Make(UiCtlGroupHeaderProc, TextEncodeId(5), UI_GROUP_HEADER_STYLE_FIXED, {20, 300}, {200, 20});
    Tick();
    EXPECT_FALSE(FrameIsShown(FrameGetChild(header, UI_GROUP_HEADER_CHILD_BUTTON)));
    const FrameId name = FrameGetChild(header, UI_GROUP_HEADER_CHILD_NAME);
    EXPECT_FALSE(FrameIsEnabled(name));
    ClickOn(name);
    EXPECT_EQ(IsOpen(header), 0u);
    EXPECT_TRUE(Notices(header).empty());
}

TEST_F(UiCtlKitTest, TheExpandIconFollowsCheckAndHover) {
    const struct {
        bool checked, hovered;
        uint32_t image;
    } cases[] = {{false, false, 0}, {false, true, 1}, {true, false, 2}, {true, true, 3}};
    for (const auto& c : cases)
        EXPECT_EQ(UiCtlBtnExpandImage(c.checked, c.hovered), c.image) << c.checked << c.hovered;
    // The small button shows it is pushed through its insets.
    float up[4], down[4];
    UiCtlSmallBtnInsets(false, up);
    UiCtlSmallBtnInsets(true, down);
    EXPECT_EQ(std::vector<float>(up, up + 4), (std::vector<float>{10, 10, 10, 10}));
    EXPECT_EQ(std::vector<float>(down, down + 4), (std::vector<float>{12, 8, 8, 12}));
}

// ---- Shy text --------------------------------------------------------------------------------

TEST_F(UiCtlKitTest, AShyTextFadesWhileTheMouseIsOverItsWatchedSibling) {
    const FrameId text = Make(UiCtlTextShyProc, TextEncodeId(0), 0, {20, 20}, {100, 20});
    const FrameId watched = Make(UiCtlPanelProc, nullptr, 0, {200, 200}, {200, 200}, 0, 5);
    const FrameId inner = Make(UiCtlPanelProc, nullptr, 0, {20, 20}, {60, 60}, watched);
    const FrameId other = Make(UiCtlPanelProc, nullptr, 0, {450, 200}, {100, 100}, 0, 6);
    Tick();
    FrameSendMsg(text, UI_TEXT_SHY_MSG_SET_WATCHED, reinterpret_cast<void*>(uintptr_t{5}), nullptr);
    EXPECT_FLOAT_EQ(FrameGetOpacity(text), 1.0f);

    // The mouse goes into a frame inside the watched one (out over 0.2 s), to another place
    // inside it (no fade), and out of it (back over 0.6 s).
    const Coord2f in = Centre(inner), between{in.x + 50, in.y + 50}, away = Centre(other);
    const struct {
        Coord2f at;
        uint32_t ms;
        float opacity;
    } steps[] = {{in, 100, 0.6f}, {in, 100, 0.2f}, {between, 300, 0.2f}, {away, 300, 0.6f}, {away, 300, 1.0f}};
    for (const auto& step : steps) {
        Move(step.at.x, step.at.y);
        Tick(step.ms);
        EXPECT_NEAR(FrameGetOpacity(text), step.opacity, 1e-4) << step.at.x << " " << step.at.y << " +" << step.ms;
    }
    EXPECT_EQ(FrameGetHovered(), other);

    // Watching the frame the mouse rests on fades the text out at once.
    FrameSendMsg(text, UI_TEXT_SHY_MSG_SET_WATCHED, reinterpret_cast<void*>(uintptr_t{6}), nullptr);
    Tick(200);
    EXPECT_NEAR(FrameGetOpacity(text), 0.2f, 1e-4);
}

// ---- Input-method candidate window -------------------------------------------------------------

namespace {

// One page of a horizontal candidate list: header words, then the page's strings.
struct CandidatePage {
    FrameImeCandidatesMsg msg{};
    std::u16string strings;
    CandidatePage(uint32_t count, int32_t selected, uint32_t pageStart, uint32_t curPageSize) {
        const uint32_t header[7] = {0, count, 1, static_cast<uint32_t>(selected), pageStart, 10, curPageSize};
        std::copy(header, header + 7, msg.header);
        // Appended piece by piece: gcc 12 at -O3 takes a join of temporaries
        // for an overlapping copy (-Wrestrict, a false positive).
        for (uint32_t i = 0; i < curPageSize; ++i) {
            strings += u'w';
            strings += static_cast<char16_t>(u'a' + pageStart + i);
            strings += u'\0';
        }
        msg.data = strings.c_str();
    }
};

FrameId Row(FrameId window, uint32_t slot) {
    return FrameGetChild(window, CTL_IME_CAND_CHILD_CANDIDATE_FIRST + static_cast<int32_t>(slot));
}

// The window key messages the page buttons queued (their virtual keys).
std::vector<uintptr_t> QueuedKeys() {
    std::vector<uintptr_t> keys;
    OsInputMsg msg{};
    while (OsInputDequeue(&msg))
        keys.push_back(msg.wParam);
    return keys;
}

}  // namespace

TEST_F(UiCtlKitTest, TheCandidateWindowPagesByItsButtonsAndColoursItsRows) {
    OsInputReset();
    const FrameId window = Make(UiCtlImeCandProc, nullptr, 0x120, {10, 100}, {600, 40});
    const FrameId next = FrameGetChild(window, CTL_IME_CAND_CHILD_NEXT);
    const FrameId prev = FrameGetChild(window, CTL_IME_CAND_CHILD_PREV);
    ASSERT_TRUE(FrameHasClass(next, UiCtlImeNextProc));
    ASSERT_TRUE(FrameHasClass(Row(window, 0), UiCtlSelectTextProc));
    EXPECT_TRUE(FrameHasClass(window, UiCtlPanelProc));

    // 20 candidates, the first page: forward only.
    CandidatePage first(20, 0, 0, 10);
    FrameSendMsg(window, CTL_IME_CAND_MSG_SET_LIST, &first.msg, nullptr);
    Tick();
    EXPECT_TRUE(FrameIsEnabled(next));
    EXPECT_FALSE(FrameIsEnabled(prev));
    ClickOn(next);
    EXPECT_EQ(QueuedKeys(), (std::vector<uintptr_t>{0x22}));  // Page Down to the input method

    // The second page, its third candidate chosen: back only.
    CandidatePage second(20, 12, 10, 10);
    FrameSendMsg(window, CTL_IME_CAND_MSG_SET_LIST, &second.msg, nullptr);
    Tick();
    EXPECT_FALSE(FrameIsEnabled(next));
    EXPECT_TRUE(FrameIsEnabled(prev));
    EXPECT_EQ(Strings(Row(window, 0)), (std::vector<std::u16string>{u"1", u"wk"}));
    ClickOn(prev);
    EXPECT_EQ(QueuedKeys(), (std::vector<uintptr_t>{0x21}));  // Page Up

    // Rows: the chosen one highlighted, a row past the page's candidates grey, the others plain.
    CandidatePage shortPage(20, 12, 10, 5);
    FrameSendMsg(window, CTL_IME_CAND_MSG_SET_LIST, &shortPage.msg, nullptr);
    Tick();
    const struct {
        uint32_t slot;
        uint32_t color;
    } rows[] = {{2, 0xFFFFEAB8}, {7, 0xFFA0A0A0}, {0, 0xFFF0F0F0}};
    for (const auto& r : rows) {
        const std::vector<CtlTestText> texts = Texts(Row(window, r.slot));
        ASSERT_FALSE(texts.empty()) << r.slot;
        for (const CtlTestText& t : texts)
            EXPECT_EQ(t.color, r.color) << "slot " << r.slot;
    }
    // The window draws no background of its own: only the panel's art lies on layer 0.
    EXPECT_EQ(Models(window, 0).size(), 1u);
    EXPECT_FATAL(FrameSendMsg(window, CTL_IME_CAND_MSG_GET_METRICS, nullptr, nullptr), "param");

    // The game's fields open these windows.
    const FrameId field = Make(UiCtlEditProc, nullptr, 0, {10, 300}, {200, 24});
    CtlEditChildProcs procs{};
    FrameSendMsg(field, CTL_EDIT_MSG_GET_CHILD_PROCS, nullptr, &procs);
    EXPECT_EQ(procs.candidateProc, UiCtlImeCandProc);
    EXPECT_EQ(procs.readingProc, UiCtlImeReadingProc);
    EXPECT_EQ(procs.scrollProc, UiCtlScrollProc);
}

// ---- Stat control ------------------------------------------------------------------------------

TEST_F(UiCtlKitTest, AStatShowsItsNumberTextsAndKeepsItsValueBoxWide) {
    const FrameId stat = Make(UiCtlStatProc, nullptr, 0, {20, 200}, {200, 24});
    const FrameId value = FrameGetChild(stat, UI_STAT_CHILD_VALUE);
    const struct {
        int32_t number;
        const char* text;
    } cases[] = {{-7, "[5|7]"}, {0, "[4|0]"}, {12, "[4|12]"}};
    for (const auto& c : cases) {
        FrameSendMsg(stat, UI_STAT_MSG_SET_NUMBER, reinterpret_cast<void*>(static_cast<intptr_t>(c.number)), nullptr);
        TArray<char16_t> coded;
        FrameSendMsg(value, CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
        coded.Append(0);
        EXPECT_EQ(UiTestCoded(coded.Ptr()), c.text) << c.number;
    }
    // Empty, the value box is 23 wide; a longer text widens it.
    const FrameId empty = Make(UiCtlStatProc, nullptr, 0, {20, 100}, {200, 24});
    Coord2f size{};
    const FrameId emptyValue = FrameGetChild(empty, UI_STAT_CHILD_VALUE);
    FrameGetPreferredSize(&size, emptyValue);
    float insets[4] = {};
    FrameGetInsets(emptyValue, insets);
    EXPECT_EQ(size.x, UI_STAT_VALUE_MIN_WIDTH + insets[0] + insets[2]);
    FrameSendMsg(stat, UI_STAT_MSG_SET_NAME, const_cast<char16_t*>(TextEncodeId(7)), nullptr);
    FrameSendMsg(stat, UI_STAT_MSG_SET_TEXT, const_cast<char16_t*>(TextEncodeId(2)), nullptr);
    ServeTexts();
    FrameGetPreferredSize(&size, value);
    EXPECT_GT(size.x, UI_STAT_VALUE_MIN_WIDTH);
    // The name and the value sit side by side and take no clicks.
    Tick();
    const FrameId name = FrameGetChild(stat, UI_STAT_CHILD_NAME);
    for (FrameId child : {name, value}) {
        const Coord2f c = Centre(child);
        Move(c.x, c.y);
        EXPECT_NE(FrameGetHovered(), child);
    }
    FrameRect n{}, v{};
    FrameGetOuterRect(name, &n);
    FrameGetOuterRect(value, &v);
    EXPECT_LE(n.x1, v.x0);
    EXPECT_FATAL(FrameSendMsg(stat, UI_STAT_MSG_SET_NAME, nullptr, nullptr), "codedName");
}

// ---- Drop menu -----------------------------------------------------------------------------------

namespace {

class UiDropMenuTest : public UiCtlKitTest {
protected:
    FrameId Menu() {
        m_create = UiDropMenuCreate{UiTestMenuButtonProc, const_cast<char16_t*>(TextEncodeId(1))};
        m_menu = Make(UiCtlDropMenuProc, &m_create, 0, {100, 300}, {120, 28});
        return m_menu;
    }
    FrameId List() const { return FrameGetChild(m_menu, UI_DROP_MENU_CHILD_LIST); }
    void OnNotice(const CtlNotice& n) override {
        if (n.child != m_menu || n.notifyId != UI_DROP_MENU_NOTIFY_FILL)
            return;
        for (uint32_t id : {11u, 12u}) {
            UiDropMenuEntry entry{id, {nullptr, nullptr, nullptr, TextEncodeId(id - 10)}};
            FrameSendMsg(m_menu, id == 12 ? UI_DROP_MENU_MSG_ADD_DISABLED_ENTRY : UI_DROP_MENU_MSG_ADD_ENTRY, &entry,
                         nullptr);
        }
        FrameSendMsg(m_menu, UI_DROP_MENU_MSG_ADD_SEPARATOR, nullptr, nullptr);
    }
    UiDropMenuCreate m_create{};
    FrameId m_menu = 0;
};

}  // namespace

TEST_F(UiDropMenuTest, TheListOpensOnPressAndClosesWhenTheMenuIsDisabled) {
    const FrameId menu = Menu();
    Tick();
    const FrameId button = FrameGetChild(menu, UI_DROP_MENU_CHILD_BUTTON);
    FrameId reported = 0;
    FrameSendMsg(menu, UI_DROP_MENU_MSG_GET_BUTTON, nullptr, &reported);
    EXPECT_EQ(reported, button);
    ClickOn(button);
    ASSERT_NE(List(), 0u);
    EXPECT_EQ(Raised(Notices(menu), UI_DROP_MENU_NOTIFY_FILL).size(), 1u);
    const FrameId disabled = CtlFrameListGetItemFrameId(List(), 1);
    EXPECT_FALSE(FrameIsEnabled(disabled));
    Tick();
    ServeTexts();
    Tick();
    EXPECT_EQ(Texts(FrameGetChild(disabled, 1))[0].color, 0xFFA0A0A0);
    EXPECT_EQ(Texts(FrameGetChild(CtlFrameListGetItemFrameId(List(), 0), 1))[0].color, 0xFFF0F0F0);
    // The separator draws its line across the list, which is as wide as its widest entry.
    const FrameId separator = CtlFrameListGetItemFrameId(List(), 2);
    ASSERT_EQ(Models(separator, 0).size(), 1u);
    const FrameRect line = QuadOf(Models(separator, 0)[0]).rect;
    FrameRect row{};
    FrameGetOuterRect(CtlFrameListGetItemFrameId(List(), 1), &row);
    EXPECT_NEAR(line.x1 - line.x0, row.x1 - row.x0, 0.5);
    EXPECT_GT(row.x1 - row.x0, 40);  // the text's width, not the screen's
    EXPECT_LT(row.x1 - row.x0, 200);

    FrameEnable(menu, 0);
    EXPECT_EQ(List(), 0u);
    EXPECT_FALSE(FrameIsEnabled(button));
    EXPECT_EQ(CtlSendMsg86Get(button), 0u);  // the button no longer shows an open list
}

TEST_F(UiDropMenuTest, AnEntryAddedAfterTheListClosedIsIgnoredWithALogLine) {
    const FrameId menu = Menu();
    CLogCapture log;
    UiDropMenuEntry late{3, {nullptr, nullptr, nullptr, TextEncodeId(0)}};
    FrameSendMsg(menu, UI_DROP_MENU_MSG_ADD_ENTRY, &late, nullptr);
    FrameSendMsg(menu, UI_DROP_MENU_MSG_ADD_SEPARATOR, nullptr, nullptr);
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR).size(), 2u);
    EXPECT_EQ(List(), 0u);
    // Created without its parameter (the procedure called as the frame system would).
    void* slot = nullptr;
    void* noParam = nullptr;
    const FrameMsgHdr create{menu, FRAME_MSG_CREATE, &slot, 0, 0, 0};
    EXPECT_FATAL(UiCtlDropMenuProc(&create, &noParam, nullptr), "msg.createParam");
    EXPECT_FATAL(FrameSendMsg(menu, UI_DROP_MENU_MSG_GET_BUTTON, nullptr, nullptr), "buttonFrameId");
}

}  // namespace UiCtlKitTests_cpp
