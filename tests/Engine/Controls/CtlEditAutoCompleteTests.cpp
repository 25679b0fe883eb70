// The auto-complete edit: the pop-up list of candidates that begin with the typed text,
// completion with the tail selected, walking the list with Up and Down, candidate sets
// that keep their items, and the list's life with the focus.
#include "CtlEditTest.h"

#include "Base/Os/OsClipboard.h"
#include "Base/Rtl/Array.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlEditAutoComplete.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextSelectable.h"
#include "Engine/Frame/FrFrame.h"
#include "Support/Fatal.h"

#include <string>

namespace CtlEditAutoCompleteTests_cpp {

namespace {

// Names are literal texts: the items take them as they stand rather than decoding them.
uintptr_t LiteralItemProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        auto& msg = *static_cast<FrameClassCreateMsg*>(data);
        *msg.baseProc = CtlTextSelectableProc;
        *msg.baseCreateParam = nullptr;
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_CREATE) {
        const uintptr_t answer = FrameCallBaseProc(hdr, data, result);
        FrameSendMsg(hdr->frameId, CTL_TEXTSEL_MSG_SET_TEXT, *static_cast<char16_t**>(data), nullptr);
        return answer;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t NamesProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlEditAutoCompleteProc;
        return 0;
    }
    if (hdr->msgId == CTL_EDIT_AUTO_MSG_GET_LIST_SETTINGS)
        static_cast<CtlEditAutoListSettings*>(result)->itemProc = LiteralItemProc;
    return FrameCallBaseProc(hdr, data, result);
}

class CtlEditAutoCompleteTest : public CtlEditTest {
protected:
    FrameId Names(uint32_t styles = 0) {
        FrameId e = Make(NamesProc, nullptr, styles, {10, 300}, {200, 28});
        Offer(e, std::u16string(u"Alice\0albert\0\0Bob", 17));
        return e;
    }
    static void Offer(FrameId e, const std::u16string& strings) {
        CtlEditAutoCandidates set{strings.c_str(), 0, static_cast<uint32_t>(strings.size())};
        FrameSendMsg(e, CTL_EDIT_AUTO_MSG_SET_CANDIDATES, &set, nullptr);
    }
    static std::u16string Selected() {
        OsClipboardSetText(u"");
        Press(KEY_C, CTL_MOD_CTRL);
        TArray<char16_t> text;
        return OsClipboardGetText(256, &text);
    }
    // The shown items' texts in list order, and their codes.
    static std::vector<std::u16string> Shown(FrameId e, std::vector<int32_t>* codes = nullptr) {
        std::vector<std::u16string> out;
        FrameId list = FrameGetChild(e, CTL_EDIT_AUTO_CHILD_LIST);
        if (!list)
            return out;
        FrameId item = 0;
        int32_t code = 0;
        CtlFrameListGetRelativeShownItem(list, CTL_FRAMELIST_REL_FIRST, 0, &item, &code);
        while (item) {
            TArray<char16_t> text;
            CtlTextSelectableGetText(item, &text);
            out.push_back(text.Count() ? text.begin() : u"");
            if (codes)
                codes->push_back(code);
            CtlFrameListGetRelativeShownItem(list, CTL_FRAMELIST_REL_AFTER, code, &item, &code);
        }
        return out;
    }
};

TEST_F(CtlEditAutoCompleteTest, TypingListsMatchesAndCompletesWithTheTailSelected) {
    FrameId e = Names();
    FrameSetFocus(e);
    EXPECT_FALSE(FrameGetChild(e, CTL_EDIT_AUTO_CHILD_LIST));
    Type(u"a");
    EXPECT_EQ(Shown(e).size(), 3u);  // a new list shows every candidate
    Type(u"l");  // over the completed tail
    std::vector<std::u16string> shown = Shown(e);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), u"Bob"), 0);
    EXPECT_EQ(Text(e), shown[0]);  // completed to the first shown match
    EXPECT_EQ(Selected(), shown[0].substr(2));
    // Deleting the tail leaves the typed text (in the first completion's case): no completion.
    Press(KEY_BACKSPACE);
    EXPECT_EQ(Text(e), shown[0].substr(0, 2));
    Type(u"b");
    EXPECT_EQ(Text(e), u"albert");
    EXPECT_EQ(Selected(), u"ert");
    Type(u"x");  // nothing begins with "albx": the list empties, the text stays
    EXPECT_EQ(Text(e), u"albx");
    EXPECT_TRUE(Shown(e).empty());
    // An emptied text closes the list.
    Press(KEY_A, CTL_MOD_CTRL);
    Press(KEY_BACKSPACE);
    EXPECT_FALSE(FrameGetChild(e, CTL_EDIT_AUTO_CHILD_LIST));
}

TEST_F(CtlEditAutoCompleteTest, UpAndDownWalkTheShownItemsAndPastTheEndRestoreTheTypedText) {
    FrameId e = Names();
    FrameSetFocus(e);
    Type(u"a");
    Type(u"l");
    Press(KEY_BACKSPACE);  // two characters, two shown
    const std::u16string typed = Text(e);
    ASSERT_EQ(typed.size(), 2u);
    const std::vector<std::u16string> shown = Shown(e);
    ASSERT_EQ(shown.size(), 2u);
    struct Step {
        uint32_t key;
        std::u16string text;
    } steps[] = {{CTL_KEY_DOWN, shown[0]}, {CTL_KEY_DOWN, shown[1]}, {CTL_KEY_DOWN, typed},
                 {CTL_KEY_UP, shown[1]},   {CTL_KEY_UP, shown[0]},   {CTL_KEY_UP, typed}};
    for (const Step& s : steps) {
        Press(s.key);
        EXPECT_EQ(Text(e), s.text) << s.key;
    }
    int32_t code = 0;
    EXPECT_FALSE(CtlFrameListGetSelection(FrameGetChild(e, CTL_EDIT_AUTO_CHILD_LIST), &code));
}

TEST_F(CtlEditAutoCompleteTest, ANewSetKeepsTheItemsItNamesAgain) {
    FrameId e = Names();
    FrameSetFocus(e);
    Type(u"b");
    std::vector<int32_t> before;
    Shown(e, &before);
    ASSERT_EQ(before.size(), 3u);
    Offer(e, std::u16string(u"BOB\0Carol", 9));  // Bob again, ignoring case
    Type(u"o");  // "bo" after the completed tail... the list now holds Bob and Carol
    std::vector<int32_t> after;
    std::vector<std::u16string> texts = Shown(e, &after);
    ASSERT_EQ(texts, (std::vector<std::u16string>{u"Bob"}));
    EXPECT_NE(std::find(before.begin(), before.end(), after[0]), before.end());  // the same item code
}

TEST_F(CtlEditAutoCompleteTest, LosingFocusClosesTheListUntilTheNextChange) {
    FrameId e = Names();
    FrameSetFocus(e);
    Type(u"b");
    EXPECT_TRUE(FrameGetChild(e, CTL_EDIT_AUTO_CHILD_LIST));
    FrameSetFocus(0);
    EXPECT_FALSE(FrameGetChild(e, CTL_EDIT_AUTO_CHILD_LIST));
    FrameSetFocus(e);
    EXPECT_FALSE(FrameGetChild(e, CTL_EDIT_AUTO_CHILD_LIST));
    Press(CTL_KEY_DOWN);  // no list: nothing happens
    Type(u"o");
    EXPECT_TRUE(FrameGetChild(e, CTL_EDIT_AUTO_CHILD_LIST));
    // With SHOW_EMPTY the list opens with the focus.
    FrameId shows = Names(CTL_EDIT_AUTO_STYLE_SHOW_EMPTY);
    FrameSetFocus(shows);
    EXPECT_EQ(Shown(shows).size(), 3u);
    Tick();
    Coord2f pos{}, size{};
    FrameGetPlacement(FrameGetChild(shows, CTL_EDIT_AUTO_CHILD_LIST), &pos, &size, nullptr, nullptr);
    EXPECT_GT(size.y, 0);
    EXPECT_LE(size.y, 100);
    EXPECT_LT(pos.y, 0);  // under the edit
}

// Choosing an item puts its whole text in, all selected, and closes the list; a list
// that would leave the screen opens above the edit.
TEST_F(CtlEditAutoCompleteTest, AChosenItemFillsTheEditAndAListNearTheBottomOpensAbove) {
    FrameId e = Make(NamesProc, nullptr, 0, {10, 10}, {200, 28});
    Offer(e, std::u16string(u"Alice\0albert\0Bob", 17));
    FrameSetFocus(e);
    Type(u"b");
    Tick();
    FrameId list = FrameGetChild(e, CTL_EDIT_AUTO_CHILD_LIST);
    ASSERT_TRUE(list);
    Coord2f pos{}, size{};
    FrameGetPlacement(list, &pos, &size, nullptr, nullptr);
    EXPECT_GT(pos.y, 0);  // above the edit
    std::vector<int32_t> codes;
    const std::vector<std::u16string> shown = Shown(e, &codes);
    ASSERT_EQ(shown.size(), 3u);
    FrameNotifyParent(CtlFrameListGetItemFrameId(list, codes[2]), CTL_TEXTSEL_NOTIFY_ACTIVATE, nullptr, nullptr);
    EXPECT_EQ(Text(e), shown[2]);
    EXPECT_EQ(Selected(), shown[2]);
    EXPECT_FALSE(FrameGetChild(e, CTL_EDIT_AUTO_CHILD_LIST));
}

}  // namespace

}  // namespace CtlEditAutoCompleteTests_cpp
