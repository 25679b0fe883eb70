// The inventory: item slots and their drags, bag pages, the bags bar and the trash, the
// equipment control, the visibility menus and the window, over the test game server.
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "Char/Cli/ChCliStat.h"
#include "Const/ConstApi.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Text/TextApi.h"
#include "Base/Rtl/File.h"
#include "GmHudTest.h"
#include "Ui/UiOps.h"
#include "UiTest.h"
#include "Item/Cli/ItCliApi.h"
#include "Pref/PrApi.h"
#include "Pref/PrIds.h"
#include "Support/FilesIdle.h"
#include "Support/LogCapture.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/Game/Marketplace/MarpConfirmRemoval.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlBtn.h"
#include "Ui/Controls/UiCtlStat.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/Controls/GmCtlItemImage.h"
#include "Ui/Game/GmViewDialog.h"
#include "Ui/Game/GmViewMsg.h"
#include "Ui/Game/GmViewWorld.h"
#include "Ui/Game/Inventory/Inv.h"
#include "Ui/Game/Inventory/InvBag.h"
#include "Ui/Game/Inventory/InvBags.h"
#include "Ui/Game/Inventory/InvEquipment.h"
#include "Ui/Game/Inventory/InvSlot.h"
#include "Ui/Game/Inventory/InvVisibilityStatus.h"

namespace InvTest_cpp {

namespace {

using Words = std::vector<uint32_t>;

// Broadcasts of the item requests as they happen, with what had reached the server then.
struct Heard {
    uint32_t msgId;
    Words words;
    size_t sentBefore;
};
std::vector<Heard> s_heard;
std::vector<std::vector<uint32_t>>* s_sentSoFar;

uintptr_t ListenerProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            for (uint32_t msg : {UI_MSG_ITEM_MOVE_REQUEST, UI_MSG_ITEM_EQUIP_REQUEST, UI_MSG_ITEM_DYE_REQUEST,
                                 UI_MSG_ITEM_KIT_USED, UI_MSG_ITEM_UPGRADE_REQUEST})
                FrameRegisterBroadcast(hdr->frameId, msg);
            break;
        case UI_MSG_ITEM_MOVE_REQUEST: {
            const auto& r = *static_cast<const GmViewMoveRequest*>(data);
            s_heard.push_back({hdr->msgId, {r.item, static_cast<uint32_t>(r.bag), r.slot, r.split}, 0});
            return 0;
        }
        case UI_MSG_ITEM_EQUIP_REQUEST:
        case UI_MSG_ITEM_DYE_REQUEST:
        case UI_MSG_ITEM_KIT_USED: {
            const auto* w = static_cast<const uint32_t*>(data);
            s_heard.push_back({hdr->msgId, {w[0], w[1]}, s_sentSoFar ? s_sentSoFar->size() : 0});
            return 0;
        }
        case UI_MSG_ITEM_UPGRADE_REQUEST: {
            const auto& r = *static_cast<const GmViewUpgradeRequest*>(data);
            s_heard.push_back({hdr->msgId, {r.inventory, r.item, r.word}, 0});
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

std::map<uint32_t, uint32_t> s_prefValues;

// A drag source that keeps the answer of the target under the pointer.
uint32_t s_answer;
uintptr_t SourceProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_DRAG_MOVE)
        s_answer = static_cast<const FrameDragMsg*>(data)->accepted;
    return FrameCallBaseProc(hdr, data, result);
}

constexpr uint32_t TOOL_MOD = 606;

class InvTest : public GmHudTest {
protected:
    InvTest() { m_withContent = true; }
    // Bag slots 0-3 of the player's inventory 7 hold bags 70-73 (bag items 30-33; bag 0 has
    // 12 slots, bag 1 five, bags 2 and 3 four; bag 2 holds item 59); bag slot 4 is empty (its
    // bag item 34 comes with a test that needs it). Bag 0: sword 50 (salvageable), a stack of
    // 10 (51), chest armour 52, dyes 53 and 54, a salvage kit 55 (tool kind 2), a tool 56
    // (kind 1), a usable 57, the loose empty bag 35 and a tool 62 without a tool kind. Worn:
    // armour 58 in equipment slot 2. Hero 43 (inventory 9) wears chest armour 60 and the
    // sword 61.
    static constexpr uint32_t kInventory = 7, kHero = 43;
    static constexpr uint32_t kUsable = 0x1000000;  // the item flag of items used by double-click
    static constexpr uint32_t kBag0 = 70, kBag1 = 71, kBag2 = 72, kBag3 = 73;
    static constexpr uint32_t kSword = 50, kStack = 51, kArmour = 52, kDye = 53, kDye2 = 54, kKit = 55, kTool = 56,
                              kUsableItem = 57, kLooseBag = 35, kPackItem = 34, kWorn = 58, kHeroArmour = 60,
                              kHeroSword = 61, kInBag2 = 59, kToolNoKind = 62;

    void SetUp() override {
        GmHudTest::SetUp();
        LoadForms();
        // Preference values kept here: the real ones need an event context.
        s_prefValues.clear();
        m_ops.prefValue = [](uint32_t pref) { return s_prefValues.contains(pref) ? s_prefValues[pref] : 0u; };
        m_ops.prefSetValue = [](uint32_t pref, uint32_t value) { s_prefValues[pref] = value; };
        std::string seed = "words 323 7 0;";
        for (uint32_t bag : {30u, 31u, 32u, 33u, kPackItem, kLooseBag})
            seed += Item(bag, ITEM_TYPE_BAG, 1) + ";";
        seed += Item(kSword, 2, 1, 0x10000) + ";" + Item(kStack, 11, 10) + ";" + Item(kArmour, 7, 1) + ";" +
                Item(kDye, 10, 1, kUsable) + ";" + Item(kDye2, 10, 1, kUsable) + ";" +
                Item(kKit, 29, 1, kUsable, TOOL_MOD << 20 | 2 << 8) + ";" +
                Item(kTool, 29, 1, kUsable, TOOL_MOD << 20 | 1 << 8) + ";" + Item(kUsableItem, 9, 1, kUsable) + ";" +
                Item(kWorn, 7, 1) + ";" + Item(kInBag2, 11, 1) + ";" + Item(kHeroArmour, 7, 1) + ";" +
                Item(kHeroSword, 2, 1) + ";" + Item(kToolNoKind, 29, 1, kUsable) + ";";
        seed += "words 318 7 1 0 70 12 30;words 318 7 1 1 71 5 31;words 318 7 1 2 72 4 32;words 318 7 1 3 73 4 33;"
                "words 318 7 2 0 79 9 0;";
        const uint32_t inBag0[] = {kSword, kStack, kArmour,     kDye,      kDye2,
                                   kKit,   kTool,  kUsableItem, kLooseBag, kToolNoKind};
        for (uint32_t i = 0; i < std::size(inBag0); ++i)
            seed += "words 317 7 " + std::to_string(inBag0[i]) + " 70 " + std::to_string(i) + ";";
        seed += "words 317 7 59 72 0;words 317 7 58 79 2;"
                "words 114 5 1;words 113 5 43 9 0;words 323 9 1;words 318 9 2 0 61 9 0;words 317 9 60 61 2;"
                "words 317 9 61 61 0";
        Serve(seed);
        m_listener = Make(ListenerProc, nullptr, 0, Coord2f{0, 0}, Coord2f{1, 1});
        s_heard.clear();
        s_sentSoFar = &m_sentSoFar;
        Sent();
        ViewCalls();
    }
    void TearDown() override {
        s_sentSoFar = nullptr;
        s_heard.clear();
        // The test's own frames go while the forms that placed them are still loaded.
        if (m_listener) {
            const FrameId parent = FrameGetParent(m_listener);
            std::vector<FrameId> own;
            for (FrameId c = FrameGetRelative(parent, FRAME_RELATION_CHILD_FIRST, 0); c;
                 c = FrameGetRelative(parent, FRAME_RELATION_CHILD_NEXT, c))
                if (c != Game())
                    own.push_back(c);
            for (FrameId frame : own)
                FrameDestroy(frame);
            Tick();
        }
        GmHudTest::TearDown();
    }

    // An item with full detail (352): id, file, type, flags, definition, quantity and one code word.
    static std::string Item(uint32_t id, uint32_t type, uint32_t quantity, uint32_t flags = 0, uint32_t code = 0) {
        std::string record = "words 352 " + std::to_string(id) + " 0x100 " + std::to_string(type) + " 0 0 0 0 " +
                             std::to_string(flags) + " 10 " + std::to_string(4000 + id) + " " +
                             std::to_string(quantity);
        if (code) {
            record += std::string(32 * 2, ' ');
            for (int i = 0; i < 32; ++i)
                record += " 0";
            record += " 1 " + std::to_string(code);
        }
        return record;
    }
    // The requests heard since the last call, and what had been sent at each.
    static std::vector<Heard> TakeHeard() { return std::exchange(s_heard, {}); }
    // Sent(), also kept for the listener's view of the order.
    std::vector<Words> TakeSent() {
        auto sent = Sent();
        m_sentSoFar.insert(m_sentSoFar.end(), sent.begin(), sent.end());
        return sent;
    }

    static Coord2f Centre(FrameId frame) {
        Coord2f size{}, out{};
        FrameGetPlacement(frame, nullptr, &size, nullptr, nullptr);
        FrameMapPoint(&out, frame, Coord2f{size.x / 2, size.y / 2}, 0);
        return out;
    }
    // A press on one frame, the pointer moved by (dx, dy), then over another and released.
    void Drag(FrameId from, float dx, float dy, FrameId to) {
        const Coord2f a = Centre(from);
        Down(a.x, a.y);
        Move(a.x + dx, a.y + dy, 1);
        Tick();
        const Coord2f b = to ? Centre(to) : Coord2f{a.x + dx, a.y + dy};
        Move(b.x, b.y, 1);
        Tick();
        Up(b.x, b.y);
        Tick();
    }
    // A targeted drag (it ends at the next press) taken over a frame and dropped there.
    void Aim(FrameId target) {
        const Coord2f b = Centre(target);
        Move(b.x, b.y);
        Tick();
        Down(b.x, b.y);
        Up(b.x, b.y);
        Tick();
    }
    void DoubleClick(FrameId frame) {
        const Coord2f a = Centre(frame);
        Down(a.x, a.y, 0, 1, 1);
        Up(a.x, a.y);
        Tick();
    }
    FrameId Page(uint32_t bagSlot, uint32_t styles = 0) {
        const FrameId page = Over(Make(InvBagProc, reinterpret_cast<void*>(uintptr_t{bagSlot}), styles,
                                       Coord2f{20, 20 + 220.0f * static_cast<float>(m_pages++)}, Coord2f{211, 206}));
        Tick();
        return page;
    }
    static FrameId Slot(FrameId page, uint32_t index) {
        return FrameGetChild(page, static_cast<int32_t>(index) + INV_BAG_CHILD_FIRST_SLOT);
    }
    // The answer of a frame to a drag of kind with the item as payload: the drag's source
    // hears it while the pointer is over the frame.
    uint32_t Answer(FrameId target, uint32_t kind, uint32_t item) {
        if (!m_source)
            m_source = Over(Make(SourceProc, nullptr, 0, Coord2f{700, 500}, Coord2f{10, 10}));
        const Coord2f at = Centre(target);
        Move(at.x, at.y);
        s_answer = 99;
        const InvDragItem payload{kind, item};
        FrameDragBegin(m_source, 0, 1, kind, &payload, sizeof payload);
        Move(at.x + 0.5f, at.y);
        const uint32_t answer = s_answer;
        FrameDragCancel();
        Tick();
        return answer;
    }
    // A test's frame above the game view's layers (as the view's dialogs are).
    FrameId Over(FrameId frame) const {
        FrameSetDepth(frame, 1000);
        return frame;
    }

    FrameId m_listener = 0, m_source = 0;
    uint32_t m_pages = 0;
    std::vector<Words> m_sentSoFar;
};

// ---- Item slots ----

TEST_F(InvTest, ADragStartsAfterThreeUnitsAndMovesTheItem) {
    const FrameId page = Page(0);
    // Two units: no drag; the release is a click of the slot.
    Drag(Slot(page, 0), 2, 0, 0);
    EXPECT_TRUE(TakeHeard().empty());
    EXPECT_TRUE(TakeSent().empty());
    // Three units: the sword is dragged and dropped on the empty slot 10.
    Drag(Slot(page, 0), 3, 0, Slot(page, 10));
    const auto heard = TakeHeard();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].msgId, UI_MSG_ITEM_MOVE_REQUEST);
    EXPECT_EQ(heard[0].words, (Words{kSword, 0, 10, 0}));
    EXPECT_EQ(TakeSent(), (std::vector<Words>{{114, kSword, kBag0, 10}}));
}

TEST_F(InvTest, EachDragKindGetsItsAnswer) {
    const FrameId page = Page(0);
    const FrameId bagPage = Page(2);
    struct Case {
        const char* what;
        FrameId slot;
        uint32_t kind, item, answer;
    };
    const Case cases[] = {
        {"paged item on an empty slot", Slot(page, 10), INV_DRAG_PAGED_ITEM, 0, INV_ANSWER_MOVE},
        {"paged item on an occupied slot", Slot(page, 0), INV_DRAG_PAGED_ITEM, 0, INV_ANSWER_REFUSE},
        {"item moved onto another", Slot(page, 0), INV_DRAG_ITEM, kStack, INV_ANSWER_MOVE},
        {"item on its own slot", Slot(page, 0), INV_DRAG_ITEM, kSword, INV_ANSWER_REFUSE},
        {"worn item on an occupied slot", Slot(page, 0), INV_DRAG_ITEM, kWorn, INV_ANSWER_REFUSE},
        {"worn item on an empty slot", Slot(page, 10), INV_DRAG_ITEM, kWorn, INV_ANSWER_MOVE},
        {"empty bag", Slot(page, 10), INV_DRAG_BAG, kLooseBag, INV_ANSWER_MOVE},
        {"dye on armour", Slot(page, 2), INV_DRAG_DYE, kDye, INV_ANSWER_DYE},
        {"dye on a dye", Slot(page, 4), INV_DRAG_DYE, kDye, INV_ANSWER_DYE},
        {"dye on an empty slot", Slot(page, 10), INV_DRAG_DYE, kDye, INV_ANSWER_REFUSE},
        {"tool on an item", Slot(page, 1), INV_DRAG_TOOL, kTool, INV_ANSWER_TOOL},
        {"tool on itself", Slot(page, 6), INV_DRAG_TOOL, kTool, INV_ANSWER_REFUSE},
        {"kit on a salvageable item", Slot(page, 0), INV_DRAG_KIT, kKit, INV_ANSWER_SALVAGE},
        {"kit on a plain item", Slot(page, 1), INV_DRAG_KIT, kKit, INV_ANSWER_REFUSE},
        {"kit on a bag", Slot(page, 8), INV_DRAG_KIT, kKit, INV_ANSWER_REFUSE},
        {"upgrade on an item it does not fit", Slot(page, 0), INV_DRAG_UPGRADE, kStack, INV_ANSWER_REFUSE},
        {"type 21 item", Slot(page, 0), INV_DRAG_TYPE_21, kStack, INV_ANSWER_REFUSE},
        {"item over another page's slot", Slot(bagPage, 1), INV_DRAG_ITEM, kSword, INV_ANSWER_MOVE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Answer(c.slot, c.kind, c.item), c.answer);
    }
}

TEST_F(InvTest, DyeKitAndToolDropsMixRequestSalvageAndApply) {
    const FrameId page = Page(0);
    // A dye dropped on another dye mixes them at once.
    DoubleClick(Slot(page, 3));
    EXPECT_EQ(ViewCalls(), std::vector<std::string>{"sound 0x1a100 0x0"});
    Aim(Slot(page, 4));
    EXPECT_EQ(TakeSent(), (std::vector<Words>{{106, kDye2, 1, kDye, 0, 0, 0}}));
    // On armour it asks the game view for the dye window.
    DoubleClick(Slot(page, 3));
    Aim(Slot(page, 2));
    auto heard = TakeHeard();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].msgId, UI_MSG_ITEM_DYE_REQUEST);
    EXPECT_EQ(heard[0].words, (Words{kDye, kArmour}));
    EXPECT_TRUE(TakeSent().empty());
    GmViewDialogShow(View(), 11, false, nullptr);  // the dye window (row 11) the view opened
    // A kit tells the game view first, then asks the server to salvage.
    DoubleClick(Slot(page, 5));
    Aim(Slot(page, 0));
    heard = TakeHeard();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].msgId, UI_MSG_ITEM_KIT_USED);
    EXPECT_EQ(heard[0].words, (Words{kKit, kSword}));
    EXPECT_EQ(heard[0].sentBefore, m_sentSoFar.size());
    EXPECT_EQ(TakeSent(), (std::vector<Words>{{119, kInventory, kKit, kSword}}));
    // A tool is applied.
    DoubleClick(Slot(page, 6));
    Aim(Slot(page, 1));
    EXPECT_EQ(TakeSent(), (std::vector<Words>{{108, kTool, kStack}}));
}

// An item listed on the market asks the market's question before the trash, a kit, a dye or
// using it up takes it away: its text names the reason, a refusal leaves the item, agreeing
// does what the player started. Unlisted items, or any item with the warning off, go at once.
TEST_F(InvTest, AListedItemAsksTheMarketsQuestionBeforeItIsTakenAway) {
    UiGetOps()->prefSetFlag(PREF_FLAG_MARKETPLACE_DELIST_WARNING, 1);
    std::string listing;
    for (uint32_t item : {kStack, kUsableItem, kSword, kDye2})
        listing += "words 342 " + std::to_string(item) + " 1 2 0;";
    Serve(listing + "words 343 0 0");
    // The question's text id: "[id|name]" as the coded text reads.
    const auto reasonText = [](FrameId question) {
        TArray<char16_t> coded;
        FrameSendMsg(FrameGetChild(question, MARP_CONFIRM_CHILD_TEXT), CTL_TEXTML_MSG_GET_CODED_TEXT, nullptr, &coded);
        const std::string text = coded.Count() ? UiTestCoded(coded.Ptr()) : "";
        return text.size() > 1 ? std::stoul(text.substr(1)) : 0ul;
    };
    const auto press = [this](FrameId question, int32_t button) {
        FrameSendMsg(FrameGetChild(question, button), CTL_BTN_MSG_CLICK, nullptr, nullptr);
        Tick();
    };
    const FrameId page = Page(0);

    // Used up: refused, then agreed.
    DoubleClick(Slot(page, 7));
    FrameId question = FrameGetChild(page, INV_BAG_CHILD_MARKET);
    ASSERT_NE(question, 0u);
    EXPECT_EQ(reasonText(question), 78776u);
    EXPECT_TRUE(TakeSent().empty());
    press(question, MARP_CONFIRM_CHILD_CANCEL);
    EXPECT_FALSE(FrameGetChild(page, INV_BAG_CHILD_MARKET));
    EXPECT_TRUE(TakeSent().empty());
    DoubleClick(Slot(page, 7));
    press(FrameGetChild(page, INV_BAG_CHILD_MARKET), MARP_CONFIRM_CHILD_CONFIRM);
    EXPECT_EQ(TakeSent(), (std::vector<Words>{{126, kUsableItem}}));

    // Salvaged with a kit: the question stands on the slot; agreeing salvages.
    DoubleClick(Slot(page, 5));
    Aim(Slot(page, 0));
    question = FrameGetChild(Slot(page, 0), INV_SLOT_CHILD_MARKET);
    ASSERT_NE(question, 0u);
    EXPECT_EQ(reasonText(question), 79421u);
    {
        // A dialog of its own size in the middle of the screen, not squeezed into the slot.
        FrameRect r{}, slot{};
        FrameGetOuterRect(question, &r);
        FrameGetOuterRect(Slot(page, 0), &slot);
        const Coord2f screen = FrameGetScreenSize();
        EXPECT_GT(r.x1 - r.x0, slot.x1 - slot.x0);
        EXPECT_NEAR((r.x0 + r.x1) / 2, screen.x / 2, 1);
    }
    EXPECT_TRUE(TakeSent().empty());
    press(question, MARP_CONFIRM_CHILD_CONFIRM);
    EXPECT_EQ(TakeSent(), (std::vector<Words>{{119, kInventory, kKit, kSword}}));
    // A listed dye poured onto another: refused, nothing is mixed.
    DoubleClick(Slot(page, 4));
    Aim(Slot(page, 3));
    question = FrameGetChild(Slot(page, 3), INV_SLOT_CHILD_MARKET);
    ASSERT_NE(question, 0u);
    EXPECT_EQ(reasonText(question), 78779u);
    press(question, MARP_CONFIRM_CHILD_CANCEL);
    EXPECT_TRUE(TakeSent().empty());
    // An unlisted dye mixes at once.
    DoubleClick(Slot(page, 3));
    Aim(Slot(page, 4));
    EXPECT_EQ(FrameGetChild(Slot(page, 4), INV_SLOT_CHILD_MARKET), 0u);
    EXPECT_EQ(TakeSent(), (std::vector<Words>{{106, kDye2, 1, kDye, 0, 0, 0}}));

    // Thrown away: the market's question stands in for the trash's own.
    const FrameId bar = Over(Make(InvBagsProc, nullptr, 0, Coord2f{300, 300}, Coord2f{250, 52}));
    Tick();
    const FrameId trash = FrameGetChild(bar, INV_BAGS_CHILD_TRASH);
    Drag(Slot(page, 1), 5, 0, trash);
    EXPECT_EQ(FrameGetChild(trash, INV_TRASH_CHILD_CONFIRM), 0u);
    question = FrameGetChild(trash, INV_TRASH_CHILD_MARKET);
    ASSERT_NE(question, 0u);
    EXPECT_EQ(reasonText(question), 78775u);
    press(question, MARP_CONFIRM_CHILD_CONFIRM);
    EXPECT_EQ(TakeSent(), (std::vector<Words>{{105, kStack}}));

    // With the warning off a listed item goes the usual way.
    UiGetOps()->prefSetFlag(PREF_FLAG_MARKETPLACE_DELIST_WARNING, 0);
    DoubleClick(Slot(page, 7));
    EXPECT_EQ(FrameGetChild(page, INV_BAG_CHILD_MARKET), 0u);
    EXPECT_EQ(TakeSent(), (std::vector<Words>{{126, kUsableItem}}));
}

TEST_F(InvTest, ARemovedItemCancelsItsDrag) {
    const FrameId page = Page(0);
    const Coord2f a = Centre(Slot(page, 0));
    Down(a.x, a.y);
    Move(a.x + 5, a.y, 1);
    Tick();
    // The server takes the sword out of its bag while it is dragged (332).
    Serve("words 332 7 50");
    const Coord2f b = Centre(Slot(page, 10));
    Move(b.x, b.y, 1);
    Up(b.x, b.y);
    Tick();
    EXPECT_TRUE(TakeHeard().empty());
    EXPECT_TRUE(TakeSent().empty());
}

// ---- Bag pages ----

TEST(InvBagGrid, PagesMeasureTheirGridAndContinueTheLowerBags) {
    EXPECT_EQ(InvBagMeasure(20, 5, 0, false).x, 211);
    EXPECT_EQ(InvBagMeasure(20, 5, 0, false).y, 206);
    EXPECT_EQ(InvBagMeasure(0, 5, 0, false).y, 1);
    EXPECT_EQ(InvBagMeasure(5, 5, 0, true).y, 50);
    // Two slots of the last row taken by the page below: three fill it, two start a row.
    EXPECT_EQ(InvBagMeasure(5, 5, 2, true).y, 50);
    EXPECT_EQ(InvBagMeasure(3, 5, 2, true).y, 1);
    EXPECT_EQ(InvBagColumns(0, 500), 5u);
    EXPECT_EQ(InvBagColumns(INV_BAG_STYLE_WIDTH_COLUMNS, 500), 12u);
    EXPECT_EQ(InvBagColumns(INV_BAG_STYLE_WIDTH_COLUMNS, 100), 5u);
}

TEST_F(InvTest, AContinuousPageFillsTheLastRowOfTheBagBelow) {
    // Bag 0 has 12 slots: bag 1's first three slots sit in its last row, two start a new one.
    EXPECT_EQ(InvBagOffset(1, 5, true), 2u);
    EXPECT_EQ(InvBagOffset(1, 5, false), 0u);
    const FrameId page = Page(1, INV_BAG_STYLE_CONTINUOUS | INV_BAG_STYLE_NO_TITLE);
    Coord2f size{};
    FrameMeasure(&size, page, Coord2f{211, 0});
    EXPECT_EQ(size.y, 50);
    FrameSetRect(page, Coord2f{0, 300}, Coord2f{211, 50});
    Tick();
    std::vector<std::pair<float, float>> at;
    for (uint32_t i = 0; i < 5; ++i) {
        Coord2f offset{};
        FrameGetPlacement(Slot(page, i), &offset, nullptr, nullptr, nullptr);
        at.emplace_back(offset.x, offset.y);
    }
    EXPECT_EQ(at, (std::vector<std::pair<float, float>>{{86, 50}, {127, 50}, {168, 50}, {4, 0}, {45, 0}}));
}

TEST_F(InvTest, ACarriedBagsPageShowsTheKeyThatOpensItAndFollowsNewBindings) {
    UiTestTextUseStringFiles();  // the keys' names from the interface's own strings
    // The string count the program's start-up sets: ids from it on decode to nothing there.
    TextSetEncryptedMask(TEXT_STR_COUNT, ConstTextGetEncryptedMask());
    uint32_t saved[KEYS];
    FrameGetKeyRemapTable(KEYS, saved);
    auto bind = [](std::initializer_list<std::pair<uint32_t, uint32_t>> actions) {
        uint32_t keys[KEYS];
        for (uint32_t key = 0; key < KEYS; ++key)
            keys[key] = key;
        for (const auto& [key, action] : actions)
            keys[key] = action;
        FrameSetKeyRemapTable(KEYS, keys);
    };
    // The pages' hot-key texts once decoded (the bags' names have no texts here).
    auto hotkeys = [&](const std::vector<FrameId>& pages) {
        for (int i = 0; i < 8; ++i) {
            WaitFilesIdle(1);
            TextUpdate(300);
            Tick();
        }
        std::vector<std::u16string> shown;
        for (FrameId page : pages)
            shown.emplace_back(FrameGetHotkeyText(page));
        return shown;
    };
    // F4 opens the backpack (bag slot 0), nothing bag slot 1; the equipment pack (slot 4)
    // shows no key whatever opens the map window.
    CLogCapture log;
    Serve("words 318 7 1 4 74 4 34");
    bind({{35, INV_HOTKEY_BAG_FIRST}, {36, INV_HOTKEY_BAG_FIRST + 4}});
    const std::vector<FrameId> pages = {Page(0), Page(1), Page(4)};
    EXPECT_EQ(hotkeys(pages), (std::vector<std::u16string>{u"F4", u"", u""}));
    // A new binding is shown at once.
    bind({{37, INV_HOTKEY_BAG_FIRST + 1}});
    EXPECT_EQ(hotkeys(pages), (std::vector<std::u16string>{u"", u"F6", u""}));
    // Nameless bags and keyless pages refuse no text (the items' missing icons are logged
    // too, by the item images, and are not what this checks).
    std::vector<std::string> refused;
    for (const std::string& line : log.Take(LOG_TYPE_ERROR))
        if (line.find("Invalid string") != std::string::npos)
            refused.push_back(line);
    EXPECT_EQ(refused, std::vector<std::string>{});
    FrameSetKeyRemapTable(KEYS, saved);
}

// A page without the no-title style draws a bar above its slots, the bag's title at its
// left and the key that opens the bag at its right, and measures the bar's height more.
TEST_F(InvTest, ATitledPageWritesItsTitleAndKeyInABarAboveItsSlots) {
    UiTestTextUseStringFiles();
    uint32_t saved[KEYS], keys[KEYS];
    FrameGetKeyRemapTable(KEYS, saved);
    for (uint32_t key = 0; key < KEYS; ++key)
        keys[key] = key;
    keys[35] = INV_HOTKEY_BAG_FIRST;  // F4 opens the backpack
    FrameSetKeyRemapTable(KEYS, keys);
    for (const bool titled : {true, false}) {
        SCOPED_TRACE(titled ? "titled" : "untitled");
        const FrameId page = Page(0, titled ? 0 : INV_BAG_STYLE_NO_TITLE);
        FrameSetTitle(page, TextEncode(8, TEXT_PARAM_LIT1, u"Backpack", TEXT_PARAM_END));
        for (int i = 0; i < 50 && (!*FrameGetTitle(page) || !*FrameGetHotkeyText(page)); ++i) {
            WaitFilesIdle(1);
            TextUpdate(300);
            Tick();
        }
        Tick();
        Coord2f size{};
        FrameMeasure(&size, page, Coord2f{211, 0});
        EXPECT_EQ(FrameHasClass(page, UiCtlTitledBoxProc), titled);
        EXPECT_EQ(size.y, InvBagMeasure(12, 5, 0, false).y + (titled ? UI_TITLED_BOX_BAR : 0));
        std::map<std::u16string, FrameRect> texts;
        for (const CtlTestText& t : Texts(page, 3))
            texts[t.text] = t.rect;
        if (!titled) {
            EXPECT_TRUE(texts.empty());
            continue;
        }
        ASSERT_EQ(texts.size(), 2u);
        ASSERT_TRUE(texts.contains(u"Backpack") && texts.contains(u"F4"));
        Coord2f slot{};
        FrameGetPlacement(Slot(page, 0), &slot, nullptr, nullptr, nullptr);
        for (const auto& [text, rect] : texts)
            EXPECT_GE(rect.y0, slot.y + INV_BAG_SLOT_H) << std::string(text.begin(), text.end());
        EXPECT_LT(texts[u"Backpack"].x1, texts[u"F4"].x0);
    }
    FrameSetKeyRemapTable(KEYS, saved);
}

TEST_F(InvTest, DoubleClickUsesEquipsOrPlacesByTheItem) {
    const FrameId page = Page(0);
    DoubleClick(Slot(page, 7));
    EXPECT_EQ(TakeSent(), (std::vector<Words>{{126, kUsableItem}}));
    DoubleClick(Slot(page, 8));
    EXPECT_EQ(TakeSent(), (std::vector<Words>{{107, kLooseBag, 0}}));
    // Equippable: the agent the equipment control shows (none here: the own character).
    DoubleClick(Slot(page, 0));
    auto heard = TakeHeard();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].words, (Words{kSword, GM_HUD_TEST_OWN}));
    EXPECT_EQ(TakeSent(), (std::vector<Words>{{48, kSword}}));
    // A tool without a kind is logged and does nothing.
    CLogCapture log;
    DoubleClick(Slot(page, 9));
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), (std::vector<std::string>{"InvBag: tool 62 has no tool kind"}));
    EXPECT_TRUE(TakeSent().empty());
    // An empty slot raises nothing.
    DoubleClick(Slot(page, 10));
    EXPECT_TRUE(TakeHeard().empty());
    EXPECT_TRUE(TakeSent().empty());
}

TEST_F(InvTest, ItemMessagesRefreshSlotsAndBadIndexesAreLogged) {
    const FrameId page = Page(1);
    // A new item in bag 1's slot 4 (317) shows in that slot.
    Serve(Item(90, 11, 1) + ";words 317 7 90 71 4");
    uintptr_t shown = 0;
    FrameSendMsg(Slot(page, 4), GM_CTL_ITEM_MSG_GET_ITEM_ID, nullptr, &shown);
    EXPECT_EQ(shown, 90u);
    // An index beyond the page's five slots is logged and changes nothing.
    CLogCapture log;
    UiMsgInventory beyond{kInventory, {91, 1, 9}};
    FrameBroadcast(UI_MSG_INVENTORY_ITEM_ADDED, &beyond, nullptr);
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), (std::vector<std::string>{"InvBag: index 9 beyond bag slot 1's 5 slots"}));
    // Bags swapped away destroy the page.
    Serve("words 331 7 1 3");
    Tick();
    EXPECT_FALSE(FrameIsValid(page) && !FrameIsDestroying(page));
}

// ---- The bags bar and the trash ----

TEST_F(InvTest, BagButtonsTakeBagsAndItems) {
    const FrameId bar = Over(Make(InvBagsProc, nullptr, 0, Coord2f{300, 300}, Coord2f{250, 52}));
    Tick();
    const auto button = [&](uint32_t i) { return FrameGetChild(bar, static_cast<int32_t>(i)); };
    // A full bag from slot 2 onto button 3 swaps the two bag slots.
    Drag(button(2), 5, 0, button(3));
    EXPECT_EQ(TakeSent(), (std::vector<Words>{{116, 2, 3}}));
    // An empty bag from slot 3 onto occupied button 2 goes inside bag 2.
    Drag(button(3), 5, 0, button(2));
    EXPECT_EQ(TakeSent(), (std::vector<Words>{{125, 33, kBag2, 0}}));
    // A loose empty bag onto the empty button 4 becomes that slot's bag.
    const FrameId page = Page(0);
    Drag(Slot(page, 8), 5, 0, button(4));
    EXPECT_EQ(TakeSent(), (std::vector<Words>{{107, kLooseBag, 5}}));
    // An item dropped with the quantity modifier asks for the count only for a stack.
    for (const auto& [item, split] : {std::pair{kStack, 1u}, std::pair{kSword, 0u}}) {
        InvSlotDrop drop{item, 1};
        FrameNotifyParent(button(1), INV_SLOT_NOTIFY_DROPPED, &drop, nullptr);
        const auto heard = TakeHeard();
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0].words, (Words{item, 1, 255, split}));
    }
    TakeSent();
    // A worn item is taken off into the button's bag.
    InvSlotDrop worn{kWorn, 0};
    FrameNotifyParent(button(1), INV_SLOT_NOTIFY_DROPPED, &worn, nullptr);
    EXPECT_EQ(TakeSent(), (std::vector<Words>{{79, 2, kBag1, 255}}));
    // Bag messages of another inventory or of slots without a button change nothing.
    UiMsgInventory hero{9, {1, 0, 0}};
    FrameBroadcast(UI_MSG_INVENTORY_BAG_REMOVED, &hero, nullptr);
    UiMsgInventory far{kInventory, {12, 0, 0}};
    FrameBroadcast(UI_MSG_INVENTORY_BAG_REMOVED, &far, nullptr);
    uintptr_t shown = 0;
    FrameSendMsg(button(1), GM_CTL_ITEM_MSG_GET_ITEM_ID, nullptr, &shown);
    EXPECT_EQ(shown, 31u);
}

TEST_F(InvTest, TheTrashAsksBeforeItDestroys) {
    const FrameId bar = Over(Make(InvBagsProc, nullptr, 0, Coord2f{300, 300}, Coord2f{250, 52}));
    Tick();
    const FrameId trash = FrameGetChild(bar, INV_BAGS_CHILD_TRASH);
    EXPECT_EQ(Answer(trash, INV_DRAG_BAG, 30), 0u);  // the backpack
    EXPECT_EQ(Answer(trash, INV_DRAG_BAG, 32), 0u);  // a bag with items
    EXPECT_EQ(Answer(trash, INV_DRAG_BAG, 33), INV_ANSWER_TRASH);
    EXPECT_EQ(Answer(trash, INV_DRAG_ITEM, kStack), INV_ANSWER_TRASH);
    Drag(FrameGetChild(bar, 0), 5, 0, trash);
    EXPECT_EQ(FrameGetChild(trash, INV_TRASH_CHILD_CONFIRM), 0u);
    const FrameId page = Page(0);
    Drag(Slot(page, 1), 5, 0, trash);
    const FrameId box = FrameGetChild(trash, INV_TRASH_CHILD_CONFIRM);
    ASSERT_NE(box, 0u);
    EXPECT_TRUE(TakeSent().empty());
    FrameNotifyParent(box, DLG_MSG_NOTIFY_CANCEL, nullptr, nullptr);
    EXPECT_TRUE(TakeSent().empty());
    FrameNotifyParent(box, DLG_MSG_NOTIFY_OK, nullptr, nullptr);
    EXPECT_EQ(TakeSent(), (std::vector<Words>{{105, kStack}}));
}

// ---- The equipment control and the visibility menus ----

TEST_F(InvTest, AHerosArmourIsLockedAndTheOwnCharactersPartsHidden) {
    const FrameId equipment = Over(Make(InvEquipmentProc, nullptr, 0, Coord2f{300, 0}, Coord2f{250, 300}));
    const auto child = [&](int32_t code) { return FrameGetChild(equipment, code); };
    FrameSendMsg(equipment, INV_EQUIP_MSG_SET_AGENT, reinterpret_cast<void*>(uintptr_t{kHero}), nullptr);
    Tick();
    for (int32_t code : {1, 13, 15, 10, 11, 17, 18, 19, 20}) {
        SCOPED_TRACE(code);
        EXPECT_FALSE(FrameIsShown(child(code)));
    }
    const FrameId chest = child(INV_EQUIP_CHILD_FIRST_SLOT + 2), weapon = child(INV_EQUIP_CHILD_FIRST_SLOT);
    uintptr_t shown = 0;
    FrameSendMsg(chest, GM_CTL_ITEM_MSG_GET_ITEM_ID, nullptr, &shown);
    EXPECT_EQ(shown, kHeroArmour);
    // The armour slot neither drags nor takes an equip; the weapon slot does both.
    const FrameId page = Page(0);
    Drag(chest, 5, 0, Slot(page, 10));
    EXPECT_TRUE(TakeHeard().empty());
    EXPECT_EQ(Answer(chest, INV_DRAG_ITEM, kArmour), 0u);
    EXPECT_EQ(Answer(weapon, INV_DRAG_ITEM, kSword), INV_ANSWER_EQUIP);
    Drag(Slot(page, 0), 5, 0, weapon);
    auto heard = TakeHeard();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].words, (Words{kSword, kHero}));
    EXPECT_EQ(TakeSent(), (std::vector<Words>{{49, kHero, kSword}}));
    // The double-click equips on the hero the control shows.
    DoubleClick(Slot(page, 2));
    heard = TakeHeard();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].words, (Words{kArmour, kHero}));
    // The own character shows them all again; the worn armour is its own and sends nothing.
    FrameSendMsg(equipment, INV_EQUIP_MSG_SET_AGENT, reinterpret_cast<void*>(uintptr_t{GM_HUD_TEST_OWN}), nullptr);
    EXPECT_TRUE(FrameIsShown(child(INV_EQUIP_CHILD_GOLD)));
    EXPECT_FALSE(FrameIsShown(child(INV_EQUIP_CHILD_VIS_FIRST)));  // no guild: no cape
    FrameNotifyParent(child(INV_EQUIP_CHILD_FIRST_SLOT + 2), INV_SLOT_NOTIFY_EQUIP,
                      reinterpret_cast<void*>(uintptr_t{kWorn}), nullptr);
    EXPECT_TRUE(TakeHeard().empty());
}

TEST_F(InvTest, TheCapeShowsFromGuildLevelTwenty) {
    const FrameId equipment = Over(Make(InvEquipmentProc, nullptr, 0, Coord2f{300, 0}, Coord2f{250, 300}));
    FrameSendMsg(equipment, INV_EQUIP_MSG_SET_AGENT, reinterpret_cast<void*>(uintptr_t{GM_HUD_TEST_OWN}), nullptr);
    // The player's guild 3 (287: its record; 279: the own guild) at level 19 (293).
    Serve("words 287 3;words 279 3;words 293 3 19");
    Tick();
    const FrameId cape = FrameGetChild(equipment, INV_EQUIP_CHILD_CAPE);
    const FrameId menu = FrameGetChild(equipment, INV_EQUIP_CHILD_VIS_FIRST);
    // The cape's background is image 17 of the slots' list (nine 52-unit images a row).
    const auto column = [&] {
        const auto& models = Models(cape, 0);
        return models.empty() ? -1.0f : QuadOf(models.back()).u0 * 512 / 52;
    };
    EXPECT_FALSE(FrameIsShown(menu));
    EXPECT_NEAR(column(), 8, 0.1);
    Serve("words 293 3 20");
    Tick();
    EXPECT_TRUE(FrameIsShown(menu));
    EXPECT_NEAR(column(), 0, 0.1);  // image 18 starts the third row
}

TEST(InvVisibility, StatusesFollowThePartsBits) {
    struct Case {
        uint32_t part, flags, status;
    };
    const Case cases[] = {
        {0, 0x3, 0}, {0, 0x1, 2}, {0, 0x2, 5}, {0, 0x0, 6}, {0, 0xfc, 6},
        {1, 0xc, 0}, {1, 0x8, 4}, {2, 0x30, 1}, {2, 0x10, 2}, {3, 0x00, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.part << " " << c.flags);
        EXPECT_EQ(InvVisibilityGetStatus(c.part, c.flags), c.status);
    }
}

TEST_F(InvTest, AVisibilityMenuSendsOnlyAChange) {
    const FrameId menu = Make(InvVisibilityStatusProc, reinterpret_cast<void*>(uintptr_t{1}), 0, Coord2f{0, 0},
                              Coord2f{36, 24});
    const FrameId drop = FrameGetChild(menu, INV_VISIBILITY_CHILD_MENU);
    // The flag word starts at 0: the helm's status is 3, so choosing it again sends nothing.
    FrameNotifyParent(drop, 8, reinterpret_cast<void*>(uintptr_t{3}), nullptr);
    EXPECT_TRUE(TakeSent().empty());
    FrameNotifyParent(drop, 8, reinterpret_cast<void*>(uintptr_t{4}), nullptr);
    EXPECT_EQ(TakeSent(), (std::vector<Words>{{87, 0x8, 0xc}}));
}

// The menu's button shows the current status's icon (each look a plain and a lit image of
// the icon list, five 24-unit images a row) and names it in its tip; the entries offer the
// part's options, each with its icon.
TEST_F(InvTest, AVisibilityMenuShowsItsStatusAsAnIconAndOffersEachOptionWithItsIcon) {
    UiTestTextUseStringFiles();
    auto imageOf = [](FrameId icon) {
        const auto& models = Models(icon, 1);
        if (models.empty())
            return -1;
        const Quad q = QuadOf(models.back());
        return static_cast<int>(std::lround(q.v0 * 64 / 24)) * 5 + static_cast<int>(std::lround(q.u0 * 128 / 24));
    };
    const FrameId menu = Over(Make(InvVisibilityStatusProc, reinterpret_cast<void*>(uintptr_t{0}), 0,
                                   Coord2f{300, 300}, Coord2f{36, 24}));
    const FrameId drop = FrameGetChild(menu, INV_VISIBILITY_CHILD_MENU);
    FrameId button = 0;
    FrameSendMsg(drop, UI_DROP_MENU_MSG_GET_BUTTON, nullptr, &button);
    const FrameId face = FrameGetChild(button, INV_VISIBILITY_CHILD_FACE);
    ASSERT_NE(face, 0u);
    // The cape's bits as the server sets them (238 {bits, mask}), the status and its image.
    struct Step {
        uint32_t bits;
        int image;
        std::u16string tip;
    } steps[] = {
        {0x0, 6, u"Cape: Never show"},
        {0x1, 2, u"Cape: Show in towns only"},
        {0x2, 4, u"Cape: Show in combat only"},
        {0x3, 0, u"Cape: Always show"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.bits);
        Serve("words 238 " + std::to_string(step.bits) + " 3");
        Tick();
        EXPECT_EQ(imageOf(face), step.image);
        EXPECT_EQ(UiTestShown(InvVisibilityTipText(0, CharCliGetAppearanceFlags())), step.tip);
    }
    // A change of the helm's bits alone leaves the cape's face as it is.
    Serve("words 238 0 12");
    Tick();
    EXPECT_EQ(imageOf(face), 0);
    // Opened, the menu lists the cape's four options in order, each with its icon.
    const Coord2f at = Centre(button);
    Click(at.x, at.y);
    Tick();
    const FrameId list = FrameGetChild(drop, UI_DROP_MENU_CHILD_LIST);
    ASSERT_NE(list, 0u);
    std::vector<int> images;
    std::vector<uint32_t> ids;
    for (FrameId entry = FrameGetRelative(list, FRAME_RELATION_CHILD_FIRST, 0); entry;
         entry = FrameGetRelative(list, FRAME_RELATION_CHILD_NEXT, entry)) {
        ids.push_back(FrameGetUserData(entry));
        images.push_back(imageOf(FrameGetChild(entry, 0)));
    }
    EXPECT_EQ(ids, (std::vector<uint32_t>{0, 2, 5, 6}));
    EXPECT_EQ(images, (std::vector<int>{0, 2, 4, 6}));
}

// ---- The window ----

class InvWindowTest : public InvTest {
protected:
    FrameId Open() {
        GmViewDialogShow(View(), DLG_INVENTORY, true, nullptr);
        Tick();
        return DialogGetFrame(View(), DLG_INVENTORY);
    }
    static bool PageOpen(FrameId window, uint32_t slot) {
        const FrameId page = FrameGetChild(window, static_cast<int32_t>(slot));
        return page && !FrameIsDestroying(page) && FrameIsShown(page);
    }
    static std::vector<uint32_t> OpenPages(FrameId window) {
        std::vector<uint32_t> open;
        for (uint32_t slot = 0; slot < 5; ++slot)
            if (PageOpen(window, slot))
                open.push_back(slot);
        return open;
    }
    static void* Slot(uint32_t slot) { return reinterpret_cast<void*>(uintptr_t{slot}); }
};

TEST_F(InvWindowTest, TheRememberedPageOpensAndTogglingItClosesIt) {
    UiGetOps()->prefSetValue(PREF_VALUE_INVENTORY_BAG, 2);
    const FrameId window = Open();
    ASSERT_NE(window, 0u);
    EXPECT_EQ(OpenPages(window), Words{1});
    FrameSendMsg(window, INV_MSG_SHOW_BAG, Slot(1), nullptr);
    EXPECT_EQ(OpenPages(window), Words{1});
    FrameSendMsg(window, INV_MSG_TOGGLE_BAG, Slot(1), nullptr);
    Tick();
    EXPECT_EQ(OpenPages(window), Words{});
    EXPECT_EQ(UiGetOps()->prefValue(PREF_VALUE_INVENTORY_BAG), 2u);
    FrameSendMsg(window, INV_MSG_SHOW_BAG, Slot(3), nullptr);
    Tick();
    EXPECT_EQ(OpenPages(window), Words{3});
    EXPECT_EQ(UiGetOps()->prefValue(PREF_VALUE_INVENTORY_BAG), 4u);
    // A slot without a bag closes the page instead.
    FrameSendMsg(window, INV_MSG_SHOW_BAG, Slot(4), nullptr);
    Tick();
    EXPECT_EQ(OpenPages(window), Words{});
}

// From the top: the hero selector, a divider, the equipment control (its gold on the panel
// background), the bags bar and the open page, none over another.
TEST_F(InvWindowTest, TheWindowStacksHeroesDividerEquipmentBagsAndPageDownward) {
    UiGetOps()->prefSetValue(PREF_VALUE_INVENTORY_BAG, 1);
    const FrameId window = Open();
    Tick();
    const FrameId divider = FrameGetChild(window, INV_CHILD_DIVIDER);
    ASSERT_NE(divider, 0u);
    EXPECT_TRUE(FrameHasClass(divider, UiCtlSeparatorProc));
    std::vector<std::pair<float, float>> spans;  // bottom and top of each, top to bottom
    for (int32_t code : {INV_CHILD_HEROES, INV_CHILD_DIVIDER, INV_CHILD_EQUIPMENT, INV_CHILD_BAGS, INV_CHILD_FIRST_PAGE}) {
        Coord2f offset{}, size{};
        FrameGetPlacement(FrameGetChild(window, code), &offset, &size, nullptr, nullptr);
        spans.emplace_back(offset.y, offset.y + size.y);
    }
    EXPECT_GT(spans[1].second, spans[1].first);  // the divider has a height
    for (size_t i = 1; i < spans.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LE(spans[i].second, spans[i - 1].first);
    }
    const FrameId gold = FrameGetChild(FrameGetChild(window, INV_CHILD_EQUIPMENT), INV_EQUIP_CHILD_GOLD);
    EXPECT_TRUE(FrameHasClass(gold, UiCtlPanelProc));
}

// At the form's place on a 1280 x 1024 screen the window holds everything it shows and stays
// on the screen: it takes the size its parts measure (a fixed size in the form cut the
// equipment's right column at the screen's edge and left an open page hanging below it).
TEST_F(InvWindowTest, AtItsFormsPlaceTheWindowHoldsItsPartsOnA1280By1024Screen) {
    FrTickClientSize(1280, 1024);
    FrameSetRect(m_parent, Coord2f{0, 0}, FrameGetScreenSize());
    FrameSetRect(Game(), Coord2f{0, 0}, FrameGetScreenSize());
    Serve("words 318 7 1 0 70 20 30");  // bag 0 now of 20 slots
    Tick();
    UiGetOps()->prefSetValue(PREF_VALUE_INVENTORY_BAG, 1);
    const FrameId window = Open();
    ASSERT_NE(window, 0u);
    const Coord2f screen = FrameGetScreenSize();
    ASSERT_EQ(screen.x, 1280.0f);
    // Opened on the page, the page closed, and opened again: the window follows.
    bool first = true;
    for (const bool pageOpen : {true, false, true}) {
        SCOPED_TRACE(pageOpen);
        if (!std::exchange(first, false)) {
            FrameSendMsg(window, INV_MSG_TOGGLE_BAG, Slot(0), nullptr);
            Tick();
        }
        Tick();
        EXPECT_EQ(PageOpen(window, 0), pageOpen);
        FrameRect outer{}, inner{};
        FrameGetOuterRect(window, &outer);
        FrameGetInnerRect(window, &inner);
        EXPECT_GE(outer.x0, 0.0f);
        EXPECT_GE(outer.y0, 0.0f);
        EXPECT_LE(outer.x1, screen.x);
        EXPECT_LE(outer.y1, screen.y);
        // As wide as the equipment with the window's insets, not as the screen.
        Coord2f equipment{};
        FrameMeasure(&equipment, FrameGetChild(window, INV_CHILD_EQUIPMENT), Coord2f{0, 0});
        EXPECT_NEAR(inner.x1 - inner.x0, equipment.x, 1.0f);
        std::vector<int32_t> parts = {INV_CHILD_HEROES, INV_CHILD_DIVIDER, INV_CHILD_EQUIPMENT, INV_CHILD_BAGS};
        if (pageOpen)
            parts.push_back(INV_CHILD_FIRST_PAGE);
        // Each part, and each of the equipment's slots and panels, inside the window.
        std::vector<FrameId> shown;
        for (const int32_t code : parts)
            shown.push_back(FrameGetChild(window, code));
        const FrameId equipmentFrame = FrameGetChild(window, INV_CHILD_EQUIPMENT);
        for (FrameId c = FrameGetRelative(equipmentFrame, FRAME_RELATION_CHILD_FIRST, 0); c;
             c = FrameGetRelative(equipmentFrame, FRAME_RELATION_CHILD_NEXT, c))
            if (FrameIsShown(c))
                shown.push_back(c);
        for (const FrameId frame : shown) {
            SCOPED_TRACE(FrameGetChildCode(frame));
            FrameRect part{};
            FrameGetOuterRect(frame, &part);
            EXPECT_GE(part.x0, inner.x0 - 0.01f);
            EXPECT_LE(part.x1, inner.x1 + 0.01f);
            EXPECT_GE(part.y0, inner.y0 - 0.01f);
            EXPECT_LE(part.y1, inner.y1 + 0.01f);
        }
    }
}

TEST_F(InvWindowTest, HotKeysAndBagMessagesOpenAndCloseThePages) {
    UiGetOps()->prefSetValue(PREF_VALUE_INVENTORY_BAG, 0);
    const FrameId window = Open();
    EXPECT_EQ(OpenPages(window), Words{});
    Key(INV_HOTKEY_BAG_FIRST + 3);
    Tick();
    EXPECT_EQ(OpenPages(window), Words{3});
    Key(INV_HOTKEY_BAG_FIRST + 3);
    Tick();
    EXPECT_EQ(OpenPages(window), Words{3});
    // Removing bag 0 or a hero's bag 3 leaves page 3 open; swapping bags 1 and 3 closes it.
    UiMsgInventory hero{9, {3, 0, 0}};
    FrameBroadcast(UI_MSG_INVENTORY_BAG_REMOVED, &hero, nullptr);
    Tick();
    EXPECT_EQ(OpenPages(window), Words{3});
    Serve("words 333 7 0");
    Tick();
    EXPECT_EQ(OpenPages(window), Words{3});
    Serve("words 331 7 1 3");
    Tick();
    EXPECT_EQ(OpenPages(window), Words{});
}

TEST_F(InvWindowTest, WithTheAggregateWindowOnlyTheEquipmentPackOpens) {
    Serve("words 318 7 1 4 74 4 34");
    GmViewDialogShow(View(), DLG_INV_AGGREGATE, true, nullptr);
    UiGetOps()->prefSetValue(PREF_VALUE_INVENTORY_BAG, 2);
    const FrameId window = Open();
    EXPECT_EQ(OpenPages(window), Words{4});
    FrameSendMsg(window, INV_MSG_SHOW_BAG, Slot(1), nullptr);
    FrameSendMsg(window, INV_MSG_TOGGLE_BAG, Slot(4), nullptr);
    Tick();
    EXPECT_EQ(OpenPages(window), Words{4});
    // A bag's hot key closes the aggregate window and opens its page.
    Key(INV_HOTKEY_BAG_FIRST + 2);
    Tick();
    EXPECT_EQ(DialogGetFrame(View(), DLG_INV_AGGREGATE), 0u);
    EXPECT_EQ(OpenPages(window), Words{2});
    // The hero chosen in the roster shows in the equipment control.
    FrameNotifyParent(FrameGetChild(window, INV_CHILD_HEROES), 7, reinterpret_cast<void*>(uintptr_t{kHero}), nullptr);
    uintptr_t shown = 0;
    FrameSendMsg(FrameGetChild(FrameGetChild(window, INV_CHILD_EQUIPMENT), INV_EQUIP_CHILD_FIRST_SLOT + 2),
                 GM_CTL_ITEM_MSG_GET_ITEM_ID, nullptr, &shown);
    EXPECT_EQ(shown, kHeroArmour);
    // The game view's call for the equipment pack replaces the open page.
    FrameSendMsg(window, INV_MSG_SHOW_EQUIPMENT_PACK, nullptr, nullptr);
    Tick();
    EXPECT_EQ(OpenPages(window), Words{4});
}

TEST_F(InvWindowTest, AnEquippableItemHeldOverTheEquipmentPackOpensIt) {
    Serve("words 318 7 1 4 74 4 34");
    UiGetOps()->prefSetValue(PREF_VALUE_INVENTORY_BAG, 1);
    const FrameId window = Open();
    const FrameId bags = FrameGetChild(window, INV_CHILD_BAGS);
    const FrameId page = FrameGetChild(window, 0);
    for (const auto& [item, opens] : {std::pair{1u, false}, std::pair{0u, true}}) {
        SCOPED_TRACE(item);
        const Coord2f from = Centre(InvTest::Slot(page, item));
        const Coord2f over = Centre(FrameGetChild(bags, 4));
        Down(from.x, from.y);
        Move(from.x + 5, from.y, 1);
        Tick();
        Move(over.x, over.y, 1);
        Run(0.4f);
        EXPECT_TRUE(PageOpen(window, 0));
        Run(0.2f);
        EXPECT_EQ(PageOpen(window, 4), opens);
        Up(over.x, over.y);
        Tick();
        // The page the drag came from goes once the drag is over.
        EXPECT_EQ(OpenPages(window), opens ? Words{4} : Words{0});
    }
}

}  // namespace

}  // namespace InvTest_cpp
