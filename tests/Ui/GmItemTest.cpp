// Items in the game windows: the gestures that move, equip, unequip and split items (what
// reaches the test game server), and the stack split dialog.
#include "GmItemTest.h"

#include <string>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Item/Cli/ItCliApi.h"
#include "Support/CodedText.h"
#include "Support/Fatal.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Game/GmItemHelpers.h"

namespace {

using Words = std::vector<uint32_t>;

// A class over a button that keeps the coded texts it is given.
std::vector<std::string> g_buttonTexts;
uintptr_t ButtonTextProbe(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == CTL_BTN_MSG_SET_CODED_TEXT && data)
        g_buttonTexts.push_back(CodedText(static_cast<const char16_t*>(data)));
    return FrameCallBaseProc(hdr, data, result);
}

TEST(GmItemMasks, ArmourAndWeaponBits) {
    EXPECT_TRUE(GmItemIsArmorMask(0x4));
    EXPECT_TRUE(GmItemIsArmorMask(0x100));
    EXPECT_FALSE(GmItemIsArmorMask(0x3));
    EXPECT_TRUE(GmItemIsWeaponMask(0x2));
    EXPECT_FALSE(GmItemIsWeaponMask(0x1fc));
    EXPECT_FATAL(GmItemIsWeaponMask(0x200), "equipMask == (equipMask & EQUIP_MASK_ALL)");
}

class GmItemHelpersTest : public GmItemTest {};

TEST_F(GmItemHelpersTest, EachGestureSendsItsOneRequest) {
    EXPECT_EQ(GmItemGetInventoryAgent(GM_ITEM_TEST_INVENTORY), GM_HUD_TEST_OWN);
    EXPECT_EQ(GmItemGetInventoryAgent(GM_ITEM_TEST_HERO_INVENTORY), GM_ITEM_TEST_HERO);
    EXPECT_EQ(GmItemGetInventoryAgent(12345), 0u);
    EXPECT_EQ(GmItemGetInventory(GM_HUD_TEST_OWN), GM_ITEM_TEST_INVENTORY);
    EXPECT_EQ(GmItemGetInventory(GM_ITEM_TEST_HERO), GM_ITEM_TEST_HERO_INVENTORY);
    EXPECT_EQ(GmItemGetInventory(41), 0u);
    struct Case {
        const char* what;
        uint32_t item, quantity, bag, slot;
        std::vector<Words> sent;
        std::vector<std::string> sounds;
    };
    const std::string unequip = "sound 0x165e9 0x0";
    const Case cases[] = {
        {"whole stack", kStack, 5, 1, 3, {{114, kStack, kBag1, 3}}, {}},
        {"part of a stack", kStack, 2, 1, 3, {{117, kStack, 2, kBag1, 3}}, {}},
        {"bag with contents", kFullBagItem, 1, 1, 0, {}, {}},
        {"empty bag", kEmptyBagItem, 1, 1, 0, {{125, kEmptyBagItem, kBag1, 1}}, {}},
        {"worn by the player", kWorn, 1, 1, 2, {{79, 3, kBag1, 2}}, {unequip}},
        {"worn by a hero", kHeroWorn, 1, 0, 1, {{80, GM_ITEM_TEST_HERO, 4, kBag0, 1}}, {unequip}},
        {"gone", 999, 1, 1, 0, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GmItemMove(c.item, c.quantity, c.bag, c.slot);
        EXPECT_EQ(Sent(), c.sent);
        EXPECT_EQ(ViewCalls(), c.sounds);
    }
    GmItemUnequip(GM_HUD_TEST_OWN, 5, 0, 3);
    EXPECT_EQ(Sent(), (std::vector<Words>{{79, 5, kBag0, 3}}));
    EXPECT_EQ(ViewCalls(), std::vector<std::string>{unequip});
    EXPECT_FATAL(GmItemMove(kStack, 1, ITEM_BAG_SLOTS, 0), "targetBag < ITEM_BAG_SLOTS");
    EXPECT_FATAL(GmItemMove(kWorn, 2, 1, 0), "quantity == sourceQuantityTotal");
}

TEST_F(GmItemHelpersTest, EquippingPlaysTheSoundBeforeTheRequest) {
    // What had reached the server when each sound played.
    std::vector<std::vector<Words>> sentAtSound;
    m_onViewCall = [&](const std::string&) { sentAtSound.push_back(Sent()); };
    GmItemEquipOnAgent(kStack, GM_HUD_TEST_OWN);
    GmItemEquipOnAgent(kStack, GM_ITEM_TEST_HERO);
    m_onViewCall = nullptr;
    EXPECT_EQ(sentAtSound, (std::vector<std::vector<Words>>{{}, {{48, kStack}}}));
    EXPECT_EQ(Sent(), (std::vector<Words>{{49, GM_ITEM_TEST_HERO, kStack}}));
    EXPECT_EQ(ViewCalls(), (std::vector<std::string>{"sound 0x165d8 0x0", "sound 0x165d8 0x0"}));
    EXPECT_FATAL(GmItemEquipOnAgent(kStack, 41), "");
}

// ---- The split dialog ----

class GmItemSplitTest : public GmItemTest {
protected:
    FrameId Open(uint32_t item) {
        const GmItemSplitParam param{item, TextEncodeId(807), TextEncodeId(806)};
        m_dialog = Make(GmItemSplitProc, &param, 0, {100, 100}, {260, 120});
        if (m_dialog) {
            FrameAddClass(m_dialog, UiCtlDlgProc, 0);
            g_buttonTexts.clear();
            FrameAddClass(Child(GM_ITEM_SPLIT_CHILD_MAX), ButtonTextProbe, 0);
        }
        return m_dialog;
    }
    FrameId Child(int32_t code) const { return FrameGetChild(m_dialog, code); }
    std::u16string EditText() const {
        char16_t text[16] = {};
        CtlEditGetText(Child(GM_ITEM_SPLIT_CHILD_EDIT), 16, text);
        return text;
    }
    // The edit's text replaced (as a paste does) and its change notice.
    void Enter(const std::u16string& text) {
        const FrameId edit = Child(GM_ITEM_SPLIT_CHILD_EDIT);
        CtlEditSetText(edit, text.c_str());
        FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGED, nullptr, nullptr);
    }
    void Notify(int32_t code, uint32_t notice) { FrameNotifyParent(Child(code), notice, nullptr, nullptr); }
    bool OkEnabled() const { return FrameIsEnabled(Child(GM_ITEM_SPLIT_CHILD_OK)) != 0; }
    // The last text the maximum button was given since the dialog opened ("" for none).
    static std::string MaxText() { return g_buttonTexts.empty() ? "" : g_buttonTexts.back(); }
    bool IsOpen() const { return m_dialog && FrameIsValid(m_dialog) && !FrameIsDestroying(m_dialog); }

    void OnNotice(const CtlNotice& notice) override {
        if (notice.notifyId == GM_ITEM_SPLIT_NOTIFY_OK && notice.data)
            m_chosen = *reinterpret_cast<const GmItemSplitResult*>(notice.data);
    }

    FrameId m_dialog = 0;
    GmItemSplitResult m_chosen{};
};

TEST_F(GmItemSplitTest, TheCountFollowsTheEditTheSpinnerAndTheStack) {
    ASSERT_TRUE(Open(kStack));
    EXPECT_EQ(FrameTestStyles(m_dialog, FRAME_STYLE_MODAL | FRAME_STYLE_POPUP), FRAME_STYLE_MODAL | FRAME_STYLE_POPUP);
    EXPECT_EQ(EditText(), u"1");
    EXPECT_TRUE(OkEnabled());
    // Each step: spinner "+" / "-", the maximum button "max", the stack changed by the server
    // "=N", or a text entered; then the edit's text, OK's state and the maximum button's last
    // new text.
    struct Step {
        std::u16string action, shown;
        bool ok;
        const char* max;
    };
    const Step steps[] = {
        {u"+", u"2", true, ""},          {u"9", u"2", true, ""},          {u"0x4", u"4", true, ""},
        {u"+", u"5", true, ""},          {u"+", u"5", true, ""},   {u"=3", u"3", true, "[962|3]"},
        {u"-", u"2", true, "[962|3]"},   {u"max", u"3", true, "[962|3]"}, {u"=9", u"3", true, "[962|9]"},
        {u"010", u"8", true, "[962|9]"}, {u"", u"", false, "[962|9]"},    {u"0", u"", false, "[962|9]"},
        {u"-", u"", false, "[962|9]"},   {u"+", u"1", true, "[962|9]"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.action.begin(), s.action.end()));
        if (s.action == u"+" || s.action == u"-")
            Notify(GM_ITEM_SPLIT_CHILD_SPINNER, s.action == u"+" ? 8 : 7);
        else if (s.action == u"max")
            Notify(GM_ITEM_SPLIT_CHILD_MAX, 7);
        else if (s.action[0] == u'=')
            Serve("words 312 5 " + std::string(s.action.begin() + 1, s.action.end()));
        else
            Enter(s.action);
        EXPECT_EQ(EditText(), s.shown);
        EXPECT_EQ(OkEnabled(), s.ok);
        EXPECT_EQ(MaxText(), s.max);
    }
    const GmItemSplitTarget target{1, 3};
    FrameSendMsg(m_dialog, GMITEMSPLIT_MSG_SET_TARGET, const_cast<GmItemSplitTarget*>(&target), nullptr);
    GmItemSplitTarget back{};
    FrameSendMsg(m_dialog, GMITEMSPLIT_MSG_GET_TARGET, nullptr, &back);
    EXPECT_EQ(back.bag, 1u);
    EXPECT_EQ(back.slot, 3u);
}

TEST_F(GmItemSplitTest, OkReportsTheCountAndTheDialogClosesWhenItsStackGoes) {
    ASSERT_TRUE(Open(kStack));
    Enter(u"3");
    Notify(GM_ITEM_SPLIT_CHILD_OK, 7);
    EXPECT_EQ(m_chosen.itemId, kStack);
    EXPECT_EQ(m_chosen.count, 3);
    EXPECT_FALSE(IsOpen());

    ASSERT_TRUE(Open(kStack));
    Notify(GM_ITEM_SPLIT_CHILD_CANCEL, 7);
    EXPECT_FALSE(IsOpen());

    // The stack leaves its slot (moved by the server): the dialog goes.
    ASSERT_TRUE(Open(kStack));
    Serve("words 330 7 5 52 0");
    EXPECT_FALSE(IsOpen());
    EXPECT_TRUE(Sent().empty());

    // A stack the server made single before the dialog opened: no dialog.
    Serve("words 312 5 1");
    ASSERT_TRUE(Open(kStack));
    EXPECT_FALSE(OkEnabled());
    Tick();
    EXPECT_FALSE(IsOpen());
}

}  // namespace
