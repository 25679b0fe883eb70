// Items in the game windows: the gestures that move, equip, unequip and split items (what
// reaches the test game server), and the stack split dialog.
// test-namespaces: global (it defines the members of the fixture its header declares)
#include "GmItemTest.h"

#include <string>
#include <utility>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "AgentView/AvApi.h"
#include "AgentView/AvChar.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTex2dInt.h"
#include "Engine/Gr/GrTexFile.h"
#include "Item/Cli/ItCliApi.h"
#include "Pref/PrApi.h"
#include "Pref/PrIds.h"
#include "Support/CodedText.h"
#include "Support/Fatal.h"
#include "Support/FilesIdle.h"
#include "Support/LogCapture.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Game/Controls/GmCtlItemImage.h"
#include "Ui/Game/GmItemHelpers.h"
#include "Ui/Game/GmTipItem.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewMsg.h"
#include "Ui/UiIcon.h"

// A class over a button that keeps the coded texts it is given.
uintptr_t ButtonTextProbe(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == CTL_BTN_MSG_SET_CODED_TEXT && data)
        GmItemTest::ButtonTexts().push_back(CodedText(static_cast<const char16_t*>(data)));
    return FrameCallBaseProc(hdr, data, result);
}

std::vector<std::string>& GmItemTest::ButtonTexts() {
    static std::vector<std::string> texts;
    return texts;
}

void GmItemTest::ProbeButtonTexts(FrameId button) {
    ButtonTexts().clear();
    FrameAddClass(button, ButtonTextProbe, 0);
}

namespace {

using Words = std::vector<uint32_t>;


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

TEST_F(GmItemHelpersTest, AMoveOfPartOfAStackAsksHowManyAndMovesThatManyToItsTarget) {
    // What a bag window broadcasts for a drop with the split modifier held.
    GmViewMoveRequest move{kStack, 1, 3, 1};
    FrameBroadcast(UI_MSG_ITEM_MOVE_REQUEST, &move, nullptr);
    const FrameId split = ViewChild(GM_VIEW_CHILD_STACK_SPLIT);
    ASSERT_NE(split, 0u);
    EXPECT_TRUE(FrameHasClass(split, GmItemSplitProc));
    EXPECT_TRUE(FrameHasClass(split, UiCtlDlgProc));
    TArray<char16_t> prompt;
    FrameSendMsg(FrameGetChild(split, GM_ITEM_SPLIT_CHILD_PROMPT), CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &prompt);
    prompt.Append(0);
    EXPECT_EQ(CodedText(prompt.Ptr()), "[32945]");
    EXPECT_TRUE(Sent().empty());
    Enter(FrameGetChild(split, GM_ITEM_SPLIT_CHILD_EDIT), u"3");
    FrameNotifyParent(FrameGetChild(split, GM_ITEM_SPLIT_CHILD_OK), 7, nullptr, nullptr);
    EXPECT_EQ(Sent(), (std::vector<Words>{{117, kStack, 3, kBag1, 3}}));
    EXPECT_EQ(ViewChild(GM_VIEW_CHILD_STACK_SPLIT), 0u);

    // Cancelled: nothing moves. Without the modifier the whole stack moves at once.
    FrameBroadcast(UI_MSG_ITEM_MOVE_REQUEST, &move, nullptr);
    FrameNotifyParent(FrameGetChild(ViewChild(GM_VIEW_CHILD_STACK_SPLIT), GM_ITEM_SPLIT_CHILD_CANCEL), 7, nullptr,
                      nullptr);
    EXPECT_TRUE(Sent().empty());
    move.split = 0;
    FrameBroadcast(UI_MSG_ITEM_MOVE_REQUEST, &move, nullptr);
    EXPECT_EQ(Sent(), (std::vector<Words>{{114, kStack, kBag1, 3}}));
    EXPECT_EQ(ViewChild(GM_VIEW_CHILD_STACK_SPLIT), 0u);
    // A split toward no bag slot asks nothing.
    CLogCapture log;
    GmViewMoveRequest nowhere{kStack, -1, 0, 1};
    FrameBroadcast(UI_MSG_ITEM_MOVE_REQUEST, &nowhere, nullptr);
    EXPECT_EQ(ViewChild(GM_VIEW_CHILD_STACK_SPLIT), 0u);
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR).size(), 1u);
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
    GmItemEquipOnAgent(999, GM_HUD_TEST_OWN);  // gone from the client: no sound, no request
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(ViewCalls().empty());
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
            ProbeButtonTexts(Child(GM_ITEM_SPLIT_CHILD_MAX));
        }
        return m_dialog;
    }
    FrameId Child(int32_t code) const { return FrameGetChild(m_dialog, code); }
    std::u16string EditText() const { return GmItemTest::EditText(Child(GM_ITEM_SPLIT_CHILD_EDIT)); }
    void Enter(const std::u16string& text) { GmItemTest::Enter(Child(GM_ITEM_SPLIT_CHILD_EDIT), text); }
    void Notify(int32_t code, uint32_t notice) { FrameNotifyParent(Child(code), notice, nullptr, nullptr); }
    bool OkEnabled() const { return FrameIsEnabled(Child(GM_ITEM_SPLIT_CHILD_OK)) != 0; }
    // The last text the maximum button was given since the dialog opened ("" for none).
    static std::string MaxText() { return ButtonTexts().empty() ? "" : ButtonTexts().back(); }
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

// ---- The item image ----

namespace {

TEST(GmCtlItemImageRules, DigitsHotKeyCellsAndTints) {
    struct Count {
        uint32_t count;
        std::vector<uint32_t> digits;
    };
    const Count counts[] = {{0, {}},          {1, {}},          {2, {2}},         {10, {1, 0}},
                            {250, {2, 5, 0}}, {1000, {1, 0, 0, 0}}, {65535, {9, 9, 9, 9}}};  // past four digits: 9999
    for (const Count& c : counts) {
        uint32_t digits[4] = {};
        const uint32_t shown = GmCtlItemCountDigits(c.count, digits);
        EXPECT_EQ(std::vector<uint32_t>(digits, digits + shown), c.digits) << c.count;
    }
    struct Key {
        uint32_t key;
        bool shown;
        uint32_t cell;
    };
    const Key keys[] = {{'1', true, 0}, {'9', true, 8},  {0x60, true, 0},  {0x68, true, 8}, {'0', true, 9},
                        {'_', true, 9}, {0x20, true, 10}, {0x2B, true, 21}, {'A', false, 0}, {0x69, false, 0}};
    for (const Key& k : keys) {
        uint32_t cell = 0;
        EXPECT_EQ(GmCtlItemHotkeyCell(k.key, &cell), k.shown) << k.key;
        if (k.shown) {
            EXPECT_EQ(cell, k.cell) << k.key;
        }
    }
    struct Tint {
        uint32_t flags, color;
    };
    const Tint tints[] = {{0, 0xFFFFFFFF},           {0x10, 0xFF00FF00},       {0x10000010, 0xFFED1C24},
                          {0x400000, 0xFFAF78FF},    {0x420000, 0xFFAF78FF},   {0x20000, 0xFFFFD232},
                          {0x10000000, 0xFFFFFFFF}};
    for (const Tint& t : tints)
        EXPECT_EQ(GmCtlItemTint(t.flags), t.color) << std::hex << t.flags;
}

// Item icons: one colour per asked item; none for an item whose art cannot be made.
constexpr uint32_t kIconColor = 0xFF00FF00;
HGrTexture IconTexture(uint32_t item) {
    return item == 21 ? nullptr : CtlTest::SolidTexture(Coord2u{16, 16}, kIconColor);
}
const UiIconOps kIconOps = {IconTexture, nullptr, nullptr, nullptr};

uint32_t ColorOf(HGrModel model) {
    return IGrModelGetSubmodel(IGrModelFromHandle(model), 0)->colour;
}

class GmCtlItemImageTest : public GmItemTest {
protected:
    GmCtlItemImageTest() { m_withContent = true; }
    void SetUp() override {
        GmItemTest::SetUp();
        UiIconSetOps(&kIconOps);
    }
    void TearDown() override {
        if (m_image)
            FrameDestroy(m_image);
        GmItemTest::TearDown();
        UiIconSetOps(nullptr);
    }
    FrameId Image(uint32_t styles, uint32_t item) {
        if (m_image)
            FrameDestroy(m_image);
        const GmCtlItemImageParam param{styles, 0, item, GM_CTL_ITEM_TYPE_ITEM};
        m_image = Make(GmCtlItemImageProc, &param, 0, {0, 0}, {45, 45});
        Tick();
        return m_image;
    }
    void Send(uint32_t msgId, uintptr_t value) { FrameSendMsg(m_image, msgId, reinterpret_cast<void*>(value), nullptr); }
    uintptr_t StackCount() const {
        uintptr_t count = 99;
        FrameSendMsg(m_image, GM_CTL_ITEM_MSG_GET_STACK_COUNT, nullptr, &count);
        return count;
    }
    // The left edges of the digit quads, in 64-art-pixel units.
    std::vector<float> Digits() const {
        std::vector<float> lefts;
        for (HGrModel model : Models(m_image, GM_CTL_ITEM_LAYER_DIGITS))
            lefts.push_back(Placed(model).x0 / (45 * GM_CTL_ITEM_SCALE));
        return lefts;
    }
    void PutIconFile() {
        HFile file = FileOpenArchiveId(m_archive, kFileId, 0, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(file, nullptr);
        const uint8_t bytes[4] = {1, 2, 3, 4};
        FileWrite(file, bytes, sizeof(bytes));
        HandleClose(file);
    }

    // Where a part's quad stands in the frame: its shared geoset's quad under the model's
    // world transform (a scale and a move).
    static FrameRect Placed(HGrModel model) {
        const FrameRect quad = QuadOf(model).rect;
        const GrMatrix& m = *IGrModelGetWorldMatrix(IGrModelFromHandle(model), 0);
        return {quad.x0 * m.m[0][0] + m.m[0][3], quad.y0 * m.m[1][1] + m.m[1][3], quad.x1 * m.m[0][0] + m.m[0][3],
                quad.y1 * m.m[1][1] + m.m[1][3]};
    }
    // The texture window's move of a part (the atlas cell it shows).
    static Coord2f CellShift(HGrModel model) {
        uint32_t count = 0;
        const GrMatrix* slots = nullptr;
        IGrModelGetTexTransform(IGrModelFromHandle(model), &count, &slots);
        return count ? Coord2f{slots[0].m[0][3], slots[0].m[1][3]} : Coord2f{0, 0};
    }

    FrameId m_image = 0;
};

TEST_F(GmCtlItemImageTest, AnItemShowsItsIconUnderTheOverlayAndAnEmptySlotOnlyTheSlotArt) {
    struct Case {
        uint32_t styles, item;
        size_t backgrounds, icons;
        bool tip;
    };
    const Case cases[] = {{0, 0, 1, 0, false},
                          {0, kStack, 1, 1, true},
                          {GM_CTL_ITEM_STYLE_NO_BACKGROUND_2, kStack, 0, 1, true},
                          {GM_CTL_ITEM_STYLE_NO_BACKGROUND, 0, 0, 0, false},
                          {0, 21, 1, 0, true},     // no icon can be made: the slot, the placeholder
                          {0, 999, 1, 0, false}};  // gone from the client: an empty slot
    PutIconFile();  // the icons' file is there: only an icon that cannot be made shows the placeholder
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        Image(c.styles, c.item);
        uintptr_t shown = 99;
        FrameSendMsg(m_image, GM_CTL_ITEM_MSG_GET_ITEM_ID, nullptr, &shown);
        EXPECT_EQ(shown, c.item);
        EXPECT_EQ(Models(m_image, GM_CTL_ITEM_LAYER_BACKGROUND).size(), c.backgrounds);
        EXPECT_EQ(Models(m_image, GM_CTL_ITEM_LAYER_OVERLAY).size(), 1u);
        ASSERT_EQ(Models(m_image, GM_CTL_ITEM_LAYER_ICON).size(), c.icons);
        EXPECT_EQ(FrameHasTip(m_image), c.tip);
        // An icon that cannot be made leaves the placeholder over the slot.
        EXPECT_EQ(FrameGetChild(m_image, GM_CTL_ITEM_CHILD_PLACEHOLDER) != 0, c.item == 21);
        if (c.icons) {
            // 64 art pixels per 1.1111111 x the frame's height: the icon 52 of them wide.
            const FrameRect icon = Placed(Models(m_image, GM_CTL_ITEM_LAYER_ICON)[0]);
            EXPECT_NEAR(icon.y1, 50.0f, 0.01f);
            EXPECT_NEAR(icon.x1, 40.625f, 0.01f);
            EXPECT_EQ(ColorOf(Models(m_image, GM_CTL_ITEM_LAYER_ICON)[0]), 0xFFFFFFFFu);
        }
    }
    EXPECT_EQ(StackCount(), 0u);  // no item
    // The size the owner gives is the measured one.
    const GmCtlItemSize size{52, 64};
    FrameSendMsg(m_image, GM_CTL_ITEM_MSG_SET_SIZE, const_cast<GmCtlItemSize*>(&size), nullptr);
    Coord2f measured{};
    FrameMeasure(&measured, m_image, Coord2f{0, 0});
    EXPECT_EQ(measured.x, 52.0f);
    EXPECT_EQ(measured.y, 64.0f);
    const GmCtlItemSet bad{0, 7, GM_CTL_ITEM_TYPES};
    EXPECT_FATAL(FrameSendMsg(m_image, GM_CTL_ITEM_MSG_SET_ITEM, const_cast<GmCtlItemSet*>(&bad), nullptr),
                 "itemId && type < GM_CTL_ITEM_TYPES");
    EXPECT_FATAL(Send(GM_CTL_ITEM_MSG_SET_STACK_COUNT_OVERRIDE, 251),
                 "m_stackCountOverride <= ITEM_STACK_SIZE_MAX || m_stackCountOverride == (unsigned)-1");
}

// Every item image draws its parts over the same quads, scaled to its own height; a part
// shows its atlas cell by a move of its texture window, and its model is kept from paint to
// paint.
TEST_F(GmCtlItemImageTest, ImagesShareTheirPartsQuadsAndShowACellByMovingTheTextureWindow) {
    PutIconFile();
    const GmCtlItemImageParam param{GM_CTL_ITEM_STYLE_COUNT, 0, kStack, GM_CTL_ITEM_TYPE_ITEM};
    const FrameId other = Make(GmCtlItemImageProc, &param, 0, {100, 0}, {30, 30});
    Image(GM_CTL_ITEM_STYLE_COUNT, kStack);  // 45 high; a stack of 5
    const auto geometry = [](FrameId image, uint32_t layer) {
        return IGrModelGetSubmodelGeometry(IGrModelFromHandle(Models(image, layer).at(0)), 0);
    };
    for (uint32_t layer : {GM_CTL_ITEM_LAYER_BACKGROUND, GM_CTL_ITEM_LAYER_ICON, GM_CTL_ITEM_LAYER_OVERLAY,
                           GM_CTL_ITEM_LAYER_DIGITS}) {
        SCOPED_TRACE(layer);
        EXPECT_EQ(geometry(m_image, layer), geometry(other, layer));
    }
    EXPECT_NE(geometry(m_image, GM_CTL_ITEM_LAYER_BACKGROUND), geometry(m_image, GM_CTL_ITEM_LAYER_ICON));
    // 64 art pixels per 1.1111111 x the height: the slot 47 of them wide in both.
    EXPECT_NEAR(Placed(Models(other, GM_CTL_ITEM_LAYER_BACKGROUND)[0]).x1, 0.734375f * 30 * GM_CTL_ITEM_SCALE, 1e-3f);
    EXPECT_NEAR(Placed(Models(m_image, GM_CTL_ITEM_LAYER_BACKGROUND)[0]).x1, 0.734375f * 45 * GM_CTL_ITEM_SCALE,
                1e-3f);
    // Digit 5 is cell 5 of the six-column digit grid (20-pixel cells in a 128 x 64 atlas).
    const Coord2f digit = CellShift(Models(m_image, GM_CTL_ITEM_LAYER_DIGITS)[0]);
    EXPECT_FLOAT_EQ(digit.x, 100.0f / 128);
    EXPECT_FLOAT_EQ(digit.y, 0.0f);
    // The slot's cells (52 x 64 in a 128 x 128 atlas, half a texel in): 0, then 3 with style
    // 0x4, on the same model.
    const CGrModel* slot = IGrModelFromHandle(Models(m_image, GM_CTL_ITEM_LAYER_BACKGROUND)[0]);
    Coord2f cell = CellShift(Models(m_image, GM_CTL_ITEM_LAYER_BACKGROUND)[0]);
    EXPECT_FLOAT_EQ(cell.x, 0.5f / 128);
    EXPECT_FLOAT_EQ(cell.y, 0.5f / 128);
    Send(GM_CTL_ITEM_MSG_SET_STYLE, GM_CTL_ITEM_STYLE_CELL_3);
    Tick();
    ASSERT_EQ(Models(m_image, GM_CTL_ITEM_LAYER_BACKGROUND).size(), 1u);
    EXPECT_EQ(IGrModelFromHandle(Models(m_image, GM_CTL_ITEM_LAYER_BACKGROUND)[0]), slot);
    cell = CellShift(Models(m_image, GM_CTL_ITEM_LAYER_BACKGROUND)[0]);
    EXPECT_FLOAT_EQ(cell.x, 52.5f / 128);
    EXPECT_FLOAT_EQ(cell.y, 64.5f / 128);
    FrameDestroy(other);
}

TEST_F(GmCtlItemImageTest, TheStackCountFollowsTheItemOrItsOverride) {
    Image(GM_CTL_ITEM_STYLE_COUNT, kStack);
    EXPECT_EQ(Digits(), std::vector<float>{0});  // "5"
    EXPECT_EQ(StackCount(), 5u);
    struct Step {
        const char* what;
        std::string serve;
        uintptr_t override;
        std::vector<float> digits;
        uintptr_t count;
    };
    const Step steps[] = {
        {"250 from the server", "words 312 5 250", GM_CTL_ITEM_NO_OVERRIDE, {0, 0.1875f, 0.375f}, 250},
        {"override 1", "", 1, {}, 1},
        {"override 12", "", 12, {0, 0.1875f}, 12},
        {"the live quantity again", "", GM_CTL_ITEM_NO_OVERRIDE, {0, 0.1875f, 0.375f}, 250},
        {"1 from the server", "words 312 5 1", GM_CTL_ITEM_NO_OVERRIDE, {}, 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (!s.serve.empty())
            Serve(s.serve);
        else
            Send(GM_CTL_ITEM_MSG_SET_STACK_COUNT_OVERRIDE, s.override);
        Tick();
        const std::vector<float> digits = Digits();
        ASSERT_EQ(digits.size(), s.digits.size());
        for (size_t k = 0; k < digits.size(); ++k)
            EXPECT_NEAR(digits[k], s.digits[k], 1e-4f);
        EXPECT_EQ(StackCount(), s.count);
    }
    // Without the count style no digits at all.
    Send(GM_CTL_ITEM_MSG_SET_STYLE, 0);
    Serve("words 312 5 250");
    Tick();
    EXPECT_TRUE(Digits().empty());
}

TEST_F(GmCtlItemImageTest, MarksTintsAndTheDimmedIcon) {
    struct Case {
        const char* what;
        uint32_t styles, hotkey;
        bool tintPref;
        uint32_t itemFlags;
        size_t marks;
        uint32_t background, icon;
    };
    const Case cases[] = {
        {"plain", 0, 0, false, 0x10, 0, 0xFFFFFFFF, 0xFFFFFFFF},
        {"tint asked", 0, 0, true, 0x10, 0, 0xFF00FF00, 0xFFFFFFFF},
        {"tint asked, cell 3", GM_CTL_ITEM_STYLE_CELL_3, 0, true, 0x10, 0, 0xFFFFFFFF, 0xFFFFFFFF},
        {"dimmed", GM_CTL_ITEM_STYLE_DIM, 0, false, 0, 0, 0xFFFFFFFF, 0xC0FFFFFF},
        {"badge A", GM_CTL_ITEM_STYLE_BADGE_A, 0, false, 0, 1, 0xFFFFFFFF, 0xFFFFFFFF},
        {"both badges: B", GM_CTL_ITEM_STYLE_BADGE_A | GM_CTL_ITEM_STYLE_BADGE_B, 0, false, 0, 1, 0xFFFFFFFF,
         0xFFFFFFFF},
        {"hot key and badge", GM_CTL_ITEM_STYLE_BADGE_A, '_', false, 0, 2, 0xFFFFFFFF, 0xFFFFFFFF},
        {"unlisted hot key", 0, 'A', false, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF},
    };
    uint32_t item = 30;  // a new item of the case's flags each time, outside every bag
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PrefStoreFlag(PREF_FLAG_ITEM_RARITY_TINT, c.tintPref, false);
        Serve(Item(++item, 2, 1, c.itemFlags));
        Image(c.styles, item);
        Send(GM_CTL_ITEM_MSG_SET_HOTKEY, c.hotkey);
        Tick();
        EXPECT_EQ(Models(m_image, GM_CTL_ITEM_LAYER_MARKS).size(), c.marks);
        EXPECT_EQ(ColorOf(Models(m_image, GM_CTL_ITEM_LAYER_BACKGROUND).at(0)), c.background);
        EXPECT_EQ(ColorOf(Models(m_image, GM_CTL_ITEM_LAYER_ICON).at(0)), c.icon);
    }
    PrefStoreFlag(PREF_FLAG_ITEM_RARITY_TINT, false, false);
}

TEST_F(GmCtlItemImageTest, APlaceholderCoversTheIconUntilItsFileArrivesThenFades) {
    Image(0, kStack);
    const FrameId placeholder = FrameGetChild(m_image, GM_CTL_ITEM_CHILD_PLACEHOLDER);
    ASSERT_NE(placeholder, 0u);
    EXPECT_EQ(Models(m_image, GM_CTL_ITEM_LAYER_ICON).size(), 1u);  // drawn under it
    Tick(250);
    EXPECT_FLOAT_EQ(FrameGetOpacity(placeholder), 1.0f);  // still polling
    PutIconFile();
    Tick(100);
    Tick(375);  // half way through the fade
    EXPECT_GT(FrameGetOpacity(placeholder), 0.2f);
    EXPECT_LT(FrameGetOpacity(placeholder), 0.8f);
    Tick(400);
    EXPECT_NEAR(FrameGetOpacity(placeholder), 0.0f, 0.01f);
    // A new item takes the placeholder away; its file is there, so none comes back.
    const GmCtlItemSet set{0, kWorn, GM_CTL_ITEM_TYPE_ITEM};
    FrameSendMsg(m_image, GM_CTL_ITEM_MSG_SET_ITEM, const_cast<GmCtlItemSet*>(&set), nullptr);
    Tick();
    EXPECT_EQ(FrameGetChild(m_image, GM_CTL_ITEM_CHILD_PLACEHOLDER), 0u);
}

// Without a maker of the test's own, an item's icon is the picture file the item names; a
// composite item's is the composites' picture of its model.
TEST_F(GmCtlItemImageTest, WithTheProgramsMakerAnItemsIconIsThePictureFileItNames) {
    UiIconSetOps(nullptr);
    constexpr uint32_t kArtItem = 40, kCompositeItem = 41;  // art 108152: 128 x 128
    Serve("words 352 40 108152 2 0 0 0 0 0 10 4040 1;words 352 41 108152 2 0 0 0 0 4 10 4041 1");
    HGrTexture icon = UiIconGetItemTexture(kArtItem);
    ASSERT_NE(icon, nullptr);
    for (int i = 0; i < 200 && IGrTextureFileGetPendingCount(); ++i) {
        WaitFilesIdle(1);
        IGrTextureFrameUpdate();
    }
    const Coord2u dims = IGrTexture2dData(IGrTextureFromHandle(icon))->LevelDims(0);
    EXPECT_EQ(dims.x, 128u);
    EXPECT_EQ(dims.y, 128u);
    HandleClose(icon);
    // A composite item's icon is the composites' picture of its model, never the file it names
    // (here a composite the composites do not know: their plain stand-in).
    CLogCapture log;
    HGrTexture composite = UiIconGetItemTexture(kCompositeItem);
    ASSERT_NE(composite, nullptr);
    EXPECT_NE(IGrTexture2dData(IGrTextureFromHandle(composite))->LevelDims(0).x, 128u);
    HandleClose(composite);
    EXPECT_FALSE(log.Take(LOG_TYPE_ERROR).empty());
    // In a slot: the icon, and no placeholder, for its file is there.
    Image(0, kArtItem);
    EXPECT_EQ(Models(m_image, GM_CTL_ITEM_LAYER_ICON).size(), 1u);
    EXPECT_EQ(FrameGetChild(m_image, GM_CTL_ITEM_CHILD_PLACEHOLDER), 0u);
    FrameDestroy(m_image);
    m_image = 0;
    UiIconShutdown();
}

}  // namespace

// ---- The item tooltips ----

namespace {

class GmTipItemTest : public GmItemTest {
protected:
    GmTipItemTest() { m_withContent = true; }
    static std::string Coded(FrameId tip, int32_t code) {
        TArray<char16_t> text;
        CtlTextMlGetCodedText(FrameGetChild(tip, code), &text);
        return CodedText(text.Ptr());
    }
};

TEST_F(GmTipItemTest, AStackLineCountsWholeStacksAndTheTextFollowsTheItem) {
    Serve("words 312 5 250");
    struct Case {
        uint32_t stackSize;
        std::string line;
    };
    // The line names the item as the item module names its quantity (250 of a nameless item).
    const std::string name = "[2365|[2357|250|]]";
    const Case cases[] = {{100, "[1060|" + name + "|2|100]"}, {250, "[1060|" + name + "|1|250]"},
                          {300, "[1061|" + name + "|300]"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stackSize);
        const GmTipItemStackParam param{kStack, c.stackSize, 255};
        const FrameId tip = Make(GmTipItemStackProc, &param, 0, {0, 0}, {300, 100});
        EXPECT_EQ(Coded(tip, GM_TIP_ITEM_CHILD_DESCRIPTION), "[1]");  // no description
        EXPECT_EQ(Coded(tip, GM_TIP_ITEM_CHILD_STACK), c.line);
        FrameDestroy(tip);
    }
    // Shown while the stack shrinks below one stack of 100: the line follows at once.
    const GmTipItemStackParam param{kStack, 100, 255};
    const FrameId tip = Make(GmTipItemStackProc, &param, 0, {0, 0}, {300, 100});
    Serve("words 312 5 50");
    EXPECT_EQ(Coded(tip, GM_TIP_ITEM_CHILD_STACK), "[1061|[2365|[2357|50|]]|100]");
    Coord2f size{};
    FrameMeasure(&size, tip, Coord2f{1000, 0});
    EXPECT_LE(size.x, GM_TIP_ITEM_MAX_WIDTH);
}

// An element's tooltip names it and tells a common element (text 2457) from a rare one
// (2458, its record's flag bit 0): in our tables element 2 is common, element 3 rare.
TEST_F(GmTipItemTest, AnElementsTooltipNamesItAndTellsARareOne) {
    struct Case {
        uint32_t element;
        std::string description;
    };
    for (const Case& c : {Case{2, "[2457]"}, Case{3, "[2458]"}}) {
        SCOPED_TRACE(c.element);
        const FrameId tip =
            Make(GmTipItemElementProc, reinterpret_cast<void*>(uintptr_t{c.element}), 0, {0, 0}, {300, 100});
        EXPECT_EQ(Coded(tip, GM_TIP_ITEM_CHILD_NAME), CodedText(ItemCliGetElementName(c.element)));
        EXPECT_EQ(Coded(tip, GM_TIP_ITEM_CHILD_DESCRIPTION), c.description);
        FrameDestroy(tip);
    }
}

TEST_F(GmTipItemTest, TheTwoItemTooltipDescribesEachItemInItsOwnPairAndFollowsEither) {
    // What the item module's text builder makes of an item now, as the tooltip should show it
    // (text 1 for no description).
    const auto built = [](uint32_t item) {
        std::u16string name, description;
        ItemCliBuildText(item, 255, 0, 0, &name, &description);
        return std::pair{CodedText(name.c_str()), description.empty() ? std::string("[1]")
                                                                     : CodedText(description.c_str())};
    };
    Serve("words 312 5 7");
    const GmTipItemCompareParam param{kStack, kWorn, 255};
    const FrameId tip = Make(GmTipItemCompareProc, &param, 0, {0, 0}, {300, 200});
    const auto pairA = built(kStack), pairB = built(kWorn);
    ASSERT_NE(pairA.first, pairB.first);
    EXPECT_EQ(std::pair(Coded(tip, GM_TIP_ITEM_CHILD_NAME), Coded(tip, GM_TIP_ITEM_CHILD_DESCRIPTION)), pairA);
    EXPECT_EQ(std::pair(Coded(tip, GM_TIP_ITEM_CHILD_NAME_B), Coded(tip, GM_TIP_ITEM_CHILD_DESCRIPTION_B)), pairB);
    // Either item changing while shown rebuilds its own pair at once.
    struct Case {
        const char* step;
        uint32_t item;
        int32_t name;
    };
    const Case cases[] = {{"words 312 6 4", kWorn, GM_TIP_ITEM_CHILD_NAME_B}, {"words 312 5 2", kStack, GM_TIP_ITEM_CHILD_NAME}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        const std::string before = Coded(tip, c.name);
        Serve(c.step);
        EXPECT_NE(Coded(tip, c.name), before);
        EXPECT_EQ(Coded(tip, c.name), built(c.item).first);
    }
    // Both pairs are measured, one over the other, within the tooltip's width.
    const GmTipItemParam one{kStack, 255};
    const FrameId single = Make(GmTipItemProc, &one, 0, {0, 0}, {300, 200});
    Coord2f both{}, alone{};
    FrameMeasure(&both, tip, Coord2f{1000, 1000});
    FrameMeasure(&alone, single, Coord2f{1000, 1000});
    EXPECT_GT(both.y, alone.y);
    EXPECT_LE(both.x, GM_TIP_ITEM_MAX_WIDTH);
    FrameDestroy(single);
    FrameDestroy(tip);
}

// An item whose worn value scales with its wearer (10 to 30 over the wearer's value 0 to 20):
// shown as worn (tip style 0x1000) it is described with the value of the character whose
// inventory holds it, when that character is known; else, and when not shown as worn, with
// the whole range, as in a bag.
TEST_F(GmTipItemTest, AWornItemIsDescribedWithItsWearersValue) {
    constexpr uint32_t kScaled = 9, kScaledInBag = 10;
    const uint32_t scaling = 573u << 20 | 30u << 8 | 10u;
    std::string nameArea;
    for (int i = 0; i < 32; ++i)
        nameArea += " 0";
    const std::string code = nameArea + " 1 " + std::to_string(scaling);
    Serve(Item(kScaled, 2, 1) + code + ";" + Item(kScaledInBag, 2, 1) + code +
          ";words 317 9 9 61 5;words 317 7 10 51 3");
    const std::string range = "[2440|[2372]|10|30]", atTen = "[2438|[2372]|20]";
    struct Case {
        const char* what;
        uint32_t item, styles, heroValue;
        std::string shows;
    };
    const Case cases[] = {
        {"the hero's, worn, value not known", kScaled, GM_TIP_ITEM_STYLE_WORN, AV_CHAR_LEVEL_NONE, range},
        {"the hero's, worn, value 10", kScaled, GM_TIP_ITEM_STYLE_WORN, 10, atTen},
        {"the hero's, not shown as worn", kScaled, 0, 10, range},
        {"in the player's bag, not shown as worn", kScaledInBag, 0, 10, range},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.heroValue != AV_CHAR_LEVEL_NONE)
            AvCharSetLevel(GM_ITEM_TEST_HERO, c.heroValue);
        EXPECT_EQ(AvCharGetItemTextValue(GM_ITEM_TEST_HERO), c.heroValue);
        const GmTipItemParam param{c.item, 255};
        const FrameId tip = Make(GmTipItemProc, &param, c.styles, {0, 0}, {300, 100});
        const std::string description = Coded(tip, GM_TIP_ITEM_CHILD_DESCRIPTION);
        EXPECT_NE(description.find(c.shows), std::string::npos) << description;
        FrameDestroy(tip);
    }
}

// Shown by the frame system while the mouse rests on an item image, a rare item's tooltip
// (its name wrapped in the rare colour's text, which decodes over more passes than a plain
// name) ends as wide as its name once the texts have come, within 400 units: the tip frame
// takes no size of its own and is measured again when its texts arrive.
TEST_F(GmTipItemTest, ShownOverAnImageARareItemsTooltipEndsAsWideAsItsName) {
    UiTestTextUseStringFiles();
    UiIconSetOps(&kIconOps);
    constexpr uint32_t kRare = 11, kRareFlags = 0x20000;
    const uint32_t backpack = 0x0578u << 16 | 0x8103u;  // text 98680 "Backpack" as a coded name
    Serve(Item(kRare, 2, 1, kRareFlags) + " " + std::to_string(backpack));
    const GmCtlItemImageParam param{0, 0, kRare, GM_CTL_ITEM_TYPE_ITEM};
    const FrameId image = Make(GmCtlItemImageProc, &param, 0, {100, 300}, {45, 45});
    FrameSetDepth(image, 1000);
    Tick();
    Coord2f centre{};
    FrameMapPoint(&centre, image, Coord2f{22, 22}, 0);
    Move(centre.x, centre.y);
    const Frame* shown = nullptr;
    for (int pass = 0; pass < 40 && !(shown = FrTipGetFrame()); ++pass)
        Tick(100);
    ASSERT_NE(shown, nullptr);
    const FrameId tip = shown->msg.m_id;
    const FrameId name = FrameGetChild(tip, GM_TIP_ITEM_CHILD_NAME);
    EXPECT_EQ(Coded(tip, GM_TIP_ITEM_CHILD_NAME), "[2368|[98680]]");  // in the rare colour
    const auto decoded = [&] {
        TArray<char16_t> text;
        CtlTextMlGetDecodedText(name, &text);
        return std::u16string(text.Count() ? text.Ptr() : u"");
    };
    for (int pass = 0; pass < 50 && decoded().find(u"Backpack") == std::u16string::npos; ++pass) {
        WaitFilesIdle(1);
        TextUpdate(300);
        Tick();
    }
    ASSERT_NE(decoded().find(u"Backpack"), std::u16string::npos);
    Tick();
    FrameRect inner{}, nameRect{};
    FrameGetInnerRect(tip, &inner);
    FrameGetOuterRect(name, &nameRect);
    Coord2f nameSize{};
    FrameMeasure(&nameSize, name, Coord2f{GM_TIP_ITEM_MAX_WIDTH, 0});
    EXPECT_GT(nameSize.x, 2 * FrameGetFontHeight(tip));  // eight letters, far more than one
    EXPECT_NEAR(nameRect.x1 - nameRect.x0, nameSize.x, 0.5f);
    EXPECT_NEAR(inner.x1 - inner.x0, nameSize.x, 0.5f);  // the description (text 1) is empty
    EXPECT_LE(inner.x1 - inner.x0, GM_TIP_ITEM_MAX_WIDTH);
    Move(0, 0);
    Tick();
    FrameDestroy(image);
    UiIconShutdown();
    UiIconSetOps(nullptr);
}

TEST_F(GmTipItemTest, TheImageSetsTheItemTooltipOrItsQuantityVariant) {
    UiIconSetOps(&kIconOps);
    const GmCtlItemImageParam param{0, 0, kStack, GM_CTL_ITEM_TYPE_ITEM};
    const FrameId image = Make(GmCtlItemImageProc, &param, 0, {0, 0}, {45, 45});
    EXPECT_TRUE(FrameHasTip(image));
    FrameSendMsg(image, GM_CTL_ITEM_MSG_SET_STYLE, reinterpret_cast<void*>(uintptr_t{GM_CTL_ITEM_STYLE_DIM}), nullptr);
    const GmCtlItemSet none{0, 0, GM_CTL_ITEM_TYPE_ITEM};
    FrameSendMsg(image, GM_CTL_ITEM_MSG_SET_ITEM, const_cast<GmCtlItemSet*>(&none), nullptr);
    EXPECT_TRUE(FrameHasTip(image));  // dimmed: the tooltip stays as it was
    FrameSendMsg(image, GM_CTL_ITEM_MSG_SET_STYLE, nullptr, nullptr);
    FrameSendMsg(image, GM_CTL_ITEM_MSG_SET_ITEM, const_cast<GmCtlItemSet*>(&none), nullptr);
    EXPECT_FALSE(FrameHasTip(image));
    FrameDestroy(image);
    UiIconShutdown();
    UiIconSetOps(nullptr);
}

}  // namespace
