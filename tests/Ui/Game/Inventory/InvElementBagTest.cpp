// The material storage page and its cells.
#include "InvStorageTest.h"

#include "Base/Rtl/Array.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Text/TextApi.h"
#include "Item/Cli/ItCliApi.h"
#include "Support/LogCapture.h"
#include "Ui/Game/Inventory/InvElementBag.h"
#include "Ui/Game/Inventory/InvElementSlot.h"
#include "Ui/Game/Inventory/InvSlot.h"

namespace InvElementBagTest_cpp {

namespace {

// Builds the material storage page directly from its frame procedure, without the surrounding
// window, and checks layout, colours, quantities and drops. Page makes the frame and ticks it,
// Cell finds an element's child, and Shown and Color question that cell's quantity text. The base
// fixture supplies the contents: eight slots with element 2 hidden, 250 wood and no iron. Served
// words and drags then change them.
class InvElementBagTest : public InvStorageTest {
protected:
    // The create parameter is the bag slot number itself carried in a pointer, not an address to
    // read.
    FrameId Page() {
        const FrameId page = Over(Make(InvElementBagProc, reinterpret_cast<void*>(uintptr_t{INV_BAG_SLOT_MATERIALS}),
                                       0x1000, Coord2f{20, 20}, Coord2f{208, 64}));
        Tick();
        return page;
    }
    // Meant for shown elements only: a hidden one has cell code 0, which names no cell.
    static FrameId Cell(FrameId page, uint32_t element) {
        return FrameGetChild(page, InvElementBagCellCode(element));
    }
    // The quantity's coded text, and the text that codes the number q.
    static std::u16string Shown(FrameId cell) {
        // An empty answer gives an empty string, so the array's pointer is read only when it holds
        // something.
        TArray<char16_t> coded;
        FrameSendMsg(FrameGetChild(cell, INV_ELEMENT_SLOT_CHILD_QUANTITY), CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
        return coded.Count() ? coded.Ptr() : u"";
    }
    // Builds the expectation with the encoder, so tests compare coded texts and need no decoded
    // string.
    static std::u16string Number(uint32_t q) { return TextEncode(4, TEXT_PARAM_NUM1, q, TEXT_PARAM_END); }
    static uint32_t Color(FrameId cell) {
        uintptr_t color = 0;
        FrameSendMsg(FrameGetChild(cell, INV_ELEMENT_SLOT_CHILD_QUANTITY), CTL_TEXT_MSG_GET_COLOR, nullptr, &color);
        return static_cast<uint32_t>(color);
    }
};

TEST_F(InvElementBagTest, ShownElementsGetACellThreeToARow) {
    const FrameId page = Page();
    // Eight slots, element 2 hidden: seven cells, three rows.
    std::vector<int32_t> codes = Codes(page);
    // Codes run one above the element, leaving 0 free to mean no cell. The missing 3 belongs to
    // hidden element 2.
    EXPECT_EQ(codes, (std::vector<int32_t>{1, 2, 4, 5, 6, 7, 8}));
    EXPECT_EQ(InvElementBagCellCode(kElementHidden), 0);
    EXPECT_EQ(InvElementBagCellCode(40), 0);  // no display position
    EXPECT_EQ(InvElementBagCellCode(41), 0);
    Coord2f size{};
    // Even when offered no room the page asks for its full size. Rows are 20 apart, so three of
    // them and a margin of 4 make the height 64.
    FrameMeasure(&size, page, Coord2f{0, 0});
    EXPECT_EQ(size.x, 208);
    EXPECT_EQ(size.y, 64);
    std::vector<std::pair<float, float>> at;
    for (uint32_t element : {0u, 1u, 3u, 4u, 7u}) {
        Coord2f offset{}, cellSize{};
        FrameGetPlacement(Cell(page, element), &offset, &cellSize, nullptr, nullptr);
        at.emplace_back(offset.x, offset.y);
        EXPECT_EQ(cellSize.x, INV_ELEMENT_SLOT_W);
        EXPECT_EQ(cellSize.y, INV_ELEMENT_SLOT_H);
    }
    // The hidden element leaves no gap: element 3 takes the third column at 144. Element 4 then
    // opens the second row and element 7, the seventh cell, the third. Offsets grow upwards, so
    // the rows run from 44 down to 4.
    EXPECT_EQ(at, (std::vector<std::pair<float, float>>{{4, 44}, {74, 44}, {144, 44}, {4, 24}, {4, 4}}));
}

TEST_F(InvElementBagTest, CellsShowTheirStacksBrightPlainOrDark) {
    const FrameId page = Page();
    EXPECT_EQ(Color(Cell(page, kElementWood)), INV_ELEMENT_COLOR_HELD);
    EXPECT_EQ(Color(Cell(page, kElementIron)), INV_ELEMENT_COLOR_EMPTY);
    EXPECT_EQ(Shown(Cell(page, kElementIron)), Number(0));
    EXPECT_EQ(Shown(Cell(page, kElementWood)), Number(250));
    struct Case {
        bool highlighted;
        uint32_t quantity, look, color;
    };
    // A highlight overrides the quantity: 0 and 3 look alike while lit, and only unlit cells tell
    // empty from held.
    const Case cases[] = {
        {false, 0, INV_ELEMENT_LOOK_DARK, INV_ELEMENT_COLOR_EMPTY},
        {false, 250, INV_ELEMENT_LOOK_NORMAL, INV_ELEMENT_COLOR_HELD},
        {true, 0, INV_ELEMENT_LOOK_BRIGHT, INV_ELEMENT_COLOR_HIGHLIGHT},
        {true, 3, INV_ELEMENT_LOOK_BRIGHT, INV_ELEMENT_COLOR_HIGHLIGHT},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(InvElementSlotLook(c.highlighted, c.quantity), c.look);
        EXPECT_EQ(InvElementSlotColor(c.highlighted, c.quantity), c.color);
    }
    // Holding iron over the page lights the iron cell; leaving puts it back.
    HoldOver(page, INV_DRAG_ITEM, kIron);
    // The item is held over the page, not over a cell, so the lit cell is found from the item's
    // element.
    EXPECT_EQ(Color(Cell(page, kElementIron)), INV_ELEMENT_COLOR_HIGHLIGHT);
    FrameDragCancel();
    Tick();
    EXPECT_EQ(Color(Cell(page, kElementIron)), INV_ELEMENT_COLOR_EMPTY);
    // An item put into the iron slot shows there.
    Serve(Item(67, 11, 7, kElementIron) + ";words 317 7 67 85 3");
    // No tick comes between the served words and this check: the cell must follow the inventory at
    // once.
    EXPECT_EQ(Color(Cell(page, kElementIron)), INV_ELEMENT_COLOR_HELD);
    EXPECT_EQ(Shown(Cell(page, kElementIron)), Number(7));
}

TEST_F(InvElementBagTest, DropsGoToTheSlotOfTheirElement) {
    const FrameId page = Page();
    struct Case {
        const char* what;
        FrameId target;
        uint32_t kind, item, answer;
    };
    const Case cases[] = {
        {"iron over the wood cell", Cell(page, kElementWood), INV_DRAG_ITEM, kIron, INV_ANSWER_MOVE},
        {"iron over the last cell", Cell(page, 7), INV_DRAG_ITEM, kIron, INV_ANSWER_MOVE},
        {"a hidden element", Cell(page, kElementWood), INV_DRAG_ITEM, kHidden, INV_ANSWER_REFUSE},
        {"no element", page, INV_DRAG_ITEM, kSword, INV_ANSWER_REFUSE},
        {"a bag", page, INV_DRAG_BAG, 30, INV_ANSWER_REFUSE},
    };
    // The answer depends on the dragged item, not on the cell beneath it: iron is accepted over
    // wood and over the last cell alike.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Answer(c.target, c.kind, c.item), c.answer);
    }
    // Three iron dropped on the wood cell go to the iron slot of the material storage.
    DropOn(Cell(page, kElementWood), INV_DRAG_ITEM, kIron);
    EXPECT_EQ(Sent(), (std::vector<Words>{{114, kIron, kMaterials, kElementIron}}));
    DropOn(Cell(page, kElementWood), INV_DRAG_ITEM, kHidden);
    // The previous Sent() emptied the record, so nothing here means the refused drop asked the
    // server for nothing.
    EXPECT_TRUE(Sent().empty());
}

TEST_F(InvElementBagTest, AnIndexBeyondTheBagIsLoggedAndIgnored) {
    const FrameId page = Page();
    // Capturing starts after the page is built, so the exact comparison below sees only what the
    // broadcast logs.
    CLogCapture log;
    // Sent straight to the frames, leaving the client's inventory unchanged. With eight slots the
    // valid indices are 0 to 7, so 41 must be rejected before it is used to find a cell.
    UiMsgInventory beyond{kInventory, {kIron, INV_BAG_SLOT_MATERIALS, 41}};
    FrameBroadcast(UI_MSG_INVENTORY_ITEM_ADDED, &beyond, nullptr);
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR),
              (std::vector<std::string>{"InvElementBag: index 41 beyond the material storage's 8 slots"}));
    // The rejected index neither adds a cell nor removes one: the seven shown elements remain.
    EXPECT_EQ(Codes(page).size(), 7u);
    // The wood taken out leaves its cell empty.
    Serve("words 332 7 63");
    EXPECT_EQ(Color(Cell(page, kElementWood)), INV_ELEMENT_COLOR_EMPTY);
}

}  // namespace

}  // namespace InvElementBagTest_cpp
