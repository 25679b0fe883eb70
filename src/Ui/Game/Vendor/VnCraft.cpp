/*
 * Draws the crafting page of a vendor and sends the crafting transaction. The page lists the
 * offered items, copies the selected row into a detail widget, and lets that widget decide whether
 * the craft button is enabled. RecipeOf turns an item into its costs; Affordability divides what
 * the player holds by those costs, and ShowCosts passes the totals to the gold, formula and skill
 * point displays. Material counts come from a shared element cache that must exist before the rows
 * are created and is updated before they are told to look again. Craft works out the recipe afresh
 * and gathers whole stacks from that cache.
 */
#include "Ui/Game/Vendor/VnCraft.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/ChCliList.h"
#include "Char/Cli/ChCliRequest.h"
#include "Char/Cli/ChCliStat.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImageList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Item/Cli/ItCliApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/GmGold.h"
#include "Ui/Game/Vendor/VnElementCache.h"
#include "Ui/Game/Vendor/VnFrame.h"
#include "Ui/Game/Vendor/VnItem.h"
#include "Ui/Game/Vendor/VnPage.h"
#include "Ui/Game/Vendor/VnQuantity.h"
#include "Ui/Services/UiConstRows.h"
#include "Ui/Services/UiTip.h"
#include "Ui/UiArt.h"

namespace {

constexpr uint32_t TEXT_HELP = 975, TEXT_GOLD = 1043, TEXT_CRAFT = 972, TEXT_EXIT = 967, TEXT_TOO_MANY = 976,
                   TEXT_NUMBER = 4, TEXT_NO_NAME = 3, TEXT_COST = 2506, TEXT_HELD = 973, TEXT_MISSING = 974,
                   TEXT_SKILL_POINTS = 69952;
constexpr uint32_t HELP_STYLES = 0x40000, GOLD_INV_STYLES = 0xC000, TXT_GOLD_STYLES = 0x10000, LIST_STYLES = 0x20000,
                   LIST_PAGE_STYLES = 0x18000, DETAIL_STYLES = 0x1001, CRAFT_STYLES = 0x40002, EXIT_STYLES = 0x40000;
constexpr uint32_t ITEM_GOLD_STYLES = 0x20300, ITEM_FORMULA_STYLES = 0x3300, ITEM_SKILL_POINT_STYLES = 0x301,
                   ITEM_QUANTITY_STYLES = 0x301, CELL_STYLES = 0x301, CELL_NUMBER_STYLES = 0x20300, CHILD_STYLES = 0x300;
constexpr uint32_t GOLD_TEXT_COLOUR = 0xFFFFEAB8, HELD_COLOUR = 0xFFFFEAB8, SHORT_COLOUR = 0xFFFC423B,
                   POINTS_COLOUR = 0xFFFFFFFF, POINTS_SHORT_COLOUR = 0xFFFF0000;
// Both bits are tested against the item data's flags in Affordability to pick the largest quantity
// one craft may ask for. The single flag is tested first, so it wins when both are set.
constexpr uint32_t ITEM_FLAG_SINGLE = 0x2, ITEM_FLAG_STACKS = 0x80000;
constexpr uint32_t MAX_STACKING = 250, MAX_SINGLE = 10, MAX_ONE = 1;
// Caps the materials read from a formula record and also sets how many cells the formula display
// creates, so a material index always has a cell.
constexpr uint32_t FORMULA_MATERIALS_MAX = 4;
// Bit of CVnCraft::m_flags, set once a transaction has gone out.
constexpr uint32_t TRANSACTION_ISSUED = 0x1;
// The elements' icons: 16 x 16 cells of a 128 x 128 art file, one per element.
constexpr uint32_t ART_ELEMENTS = 106746;
constexpr uint32_t IMAGE_FORMAT = 0, IMAGE_TEXTURE_OP = 7, IMAGE_LAYER_FLAGS = 18;
constexpr float CELL_SIZE = 16, DETAIL_HEIGHT = 155, GAP = 4;

// The size is given in bytes and includes the terminator: a coded text of 5 units is passed as 12
// bytes.
void SetTipText(FrameId frame, const std::u16string& coded) {
    FrameSetTip(frame, 0, UiTipTextProc, const_cast<char16_t*>(coded.c_str()),
                static_cast<uint32_t>((coded.size() + 1) * sizeof(char16_t)));
}
// Answers 0 for an element out of range and while no crafting page has built the cache, so the
// widgets can ask without checking either.
uint32_t HeldOf(uint32_t element) {
    return element < ITEM_ELEMENTS && VnElementCacheExists() ? VnElementCacheCount(element) : 0;
}
// The tip of a cost: what is needed, then that it is held or how much is missing.
std::u16string CostTip(const std::u16string& base, uint32_t needed, uint32_t held) {
    // With 150 needed and 120 held the tip says 30 are missing. The unsigned subtraction runs only
    // when held is below needed, so it cannot wrap.
    return held < needed ? TextEncode(TEXT_MISSING, TEXT_PARAM_CODED1, base.c_str(), TEXT_PARAM_NUM1, needed - held,
                                      TEXT_PARAM_END)
                         : TextEncode(TEXT_HELD, TEXT_PARAM_CODED1, base.c_str(), TEXT_PARAM_END);
}

// A material cost of a formula.
struct Material {
    uint32_t element, count;
};
// An offer's recipe: the formula's costs, the material counts per unit already multiplied by
// the formula count. Not craftable when the server's item data names no usable formula.
struct Recipe {
    // False makes Affordability arrive at a maximum of 0 and makes Craft refuse to send.
    bool craftable = false;
    // The default formula is one past the last valid index, which CVnCraftFormula::Set takes as no
    // formula and answers by hiding its cells.
    uint32_t formula = ITEM_FORMULAS, formulaCount = 0, gold = 0, skillPoints = 0;
    std::vector<Material> materials;  // count per unit (times the formula count)
};

// Builds the costs of one unit of an item from the item's formula number and formula count and the
// constant record behind that number. Gold and skill points are taken per unit as they stand; only
// the material counts are multiplied by the formula count. An unknown item gives the default
// recipe, which is not craftable.
Recipe RecipeOf(uint32_t item) {
    Recipe r;
    if (!item || !ItemCliValidate(item))
        return r;
    r.formula = ItemCliGetFormula(item);
    r.formulaCount = ItemCliGetFormulaCount(item);
    // The range check has to come before the record lookup, because the formula number is used as
    // its index. A count of 0 is refused as well, since it would make every material cost nothing.
    if (r.formula >= ITEM_FORMULAS || !r.formulaCount) {
        LogMsgAnsi(LOG_TYPE_ERROR, "VnCraft: offer %u has formula %u with count %u; it cannot be crafted", item,
                   r.formula, r.formulaCount);
        return r;
    }
    const ConstItemFormulaRec* rec = UiConstRowsGet()->formula(r.formula);
    r.gold = rec->word[1];
    r.skillPoints = rec->word[2];
    r.craftable = true;
    const uint32_t count = std::min(rec->word[3], FORMULA_MATERIALS_MAX);
    // Entries are 4 words wide, the element first and its count second. The test of the list
    // pointer covers a record that states a count but has no list.
    for (uint32_t i = 0; i < count && rec->list[0]; ++i) {
        const uint32_t* entry = rec->list[0] + i * 4;
        // Multiplied in 64 bits so that an oversized product is noticed instead of wrapping. An
        // entry of 25 with a formula count of 2 costs 50 a unit.
        const uint64_t perUnit = uint64_t{entry[1]} * r.formulaCount;
        if (entry[0] >= ITEM_ELEMENTS) {
            LogMsgAnsi(LOG_TYPE_ERROR, "VnCraft: offer %u names element %u; that material is left out", item, entry[0]);
            continue;
        }
        // Refusing 0 here keeps every stored count non-zero, which Affordability relies on when it
        // divides by it.
        if (!perUnit || perUnit > std::numeric_limits<uint32_t>::max()) {
            LogMsgAnsi(LOG_TYPE_ERROR, "VnCraft: offer %u costs %llu of element %u a unit; it cannot be crafted", item,
                       static_cast<unsigned long long>(perUnit), entry[0]);
            // The loop goes on so that further bad entries are logged too; the cleared flag
            // already rules the offer out.
            r.craftable = false;
            continue;
        }
        r.materials.push_back({entry[0], static_cast<uint32_t>(perUnit)});
    }
    return r;
}

// Caps a total at 4294967295 for display, so a huge cost shows as the largest number and not as a
// small wrapped one. Craft does not use it: there a gold total that is too large is refused.
uint32_t Clamp32(uint64_t value) {
    return static_cast<uint32_t>(std::min<uint64_t>(value, std::numeric_limits<uint32_t>::max()));
}

// ---- The material cell ------------------------------------------------------------------

HFrameImageList s_elementImageList;

// One cost of a formula: the element's icon and, depending on the cell's styles, the needed number
// and a tip. The number child may be absent, so the methods look it up and test it before use.
class CVnCraftMaterial : public CUiCtlInstance {
public:
    void OnCreate(void*) override {
        if (FrameTestStyles(m_frameId, VN_CRAFT_CELL_STYLE_NUMBER))
            FrameCreate(m_frameId, CELL_NUMBER_STYLES, VN_CRAFT_CELL_CHILD_NUMBER, CtlTextProc, nullptr, nullptr);
        // Copies the shared image list handle into the create parameter, so the list has to exist
        // by now; VnCraftMaterialProc creates it before it passes the create message on.
        const CtlImageListImage image{s_elementImageList, -1};
        FrameCreate(m_frameId, CHILD_STYLES, VN_CRAFT_CELL_CHILD_IMAGE, CtlImageListProc,
                    const_cast<CtlImageListImage*>(&image), nullptr);
    }

    void Set(const VnCraftCellData& cell) {
        const FrameId image = FrameGetChild(m_frameId, VN_CRAFT_CELL_CHILD_IMAGE);
        const int32_t index = VnCraftElementImage(cell.element);
        // An element without an icon hides the image, so the cell does not keep showing the one
        // from an earlier Set.
        FrameShow(image, index >= 0 ? 1 : 0);
        if (index >= 0)
            FrameSendMsg(image, CTL_IMAGELIST_MSG_SET_INDEX, FrameWord(static_cast<uintptr_t>(index)), nullptr);
        if (const FrameId number = FrameGetChild(m_frameId, VN_CRAFT_CELL_CHILD_NUMBER)) {
            CtlTextSetCodedText(number, TextEncode(TEXT_NUMBER, TEXT_PARAM_NUM1, cell.needed, TEXT_PARAM_END));
            // Holding exactly what is needed counts as enough: 50 of 50 gets the held colour, 49
            // of 50 the short one.
            uint32_t colour = cell.held >= cell.needed ? HELD_COLOUR : SHORT_COLOUR;
            FrameSendMsg(number, CTL_TEXT_MSG_SET_COLOR, &colour, nullptr);
        }
        if (FrameTestStyles(m_frameId, VN_CRAFT_CELL_STYLE_TIP)) {
            // The element name is looked up only for a valid element; other values get a fixed
            // text.
            const std::u16string name =
                cell.element < ITEM_ELEMENTS ? ItemCliGetElementName(cell.element) : TextEncodeId(TEXT_NO_NAME);
            const std::u16string base =
                TextEncode(TEXT_COST, TEXT_PARAM_NUM1, cell.needed, TEXT_PARAM_CODED1, name.c_str(), TEXT_PARAM_END);
            SetTipText(m_frameId, CostTip(base, cell.needed, cell.held));
        }
    }

    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        FrameRect margins{0, 0, layout.width, layout.height};
        FrameMarginsParams icon{FrameMarginsParams::INPUT_FIXED_WIDTH | FrameMarginsParams::INPUT_FIXED_HEIGHT,
                                CELL_SIZE, CELL_SIZE, 0, 0, 0, 0};
        // The icon takes its 16 units from the left of the margins first; the number then fills
        // what remains.
        FramePlaceInMargins(FrameGetChild(m_frameId, VN_CRAFT_CELL_CHILD_IMAGE),
                            FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_CONSUME_WIDTH, &margins, &icon);
        if (const FrameId number = FrameGetChild(m_frameId, VN_CRAFT_CELL_CHILD_NUMBER))
            FramePlaceInMargins(number, FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_FULL_HEIGHT, &margins, nullptr);
    }

    // The cell is as wide as the icon plus the measured number, and its height stays that of the
    // icon: a number 24 wide gives 40 by 16. Without a number child the width is just the icon's.
    void OnMeasure(void* data) override {
        auto& measure = *static_cast<FrameMeasureMsg*>(data);
        Coord2f number{0, 0};
        if (const FrameId text = FrameGetChild(m_frameId, VN_CRAFT_CELL_CHILD_NUMBER))
            FrameMeasure(&number, text, Coord2f{measure.width, measure.height});
        *measure.size = Coord2f{CELL_SIZE + number.x, CELL_SIZE};
    }
};

// ---- The formula display ----------------------------------------------------------------

class CVnCraftFormula : public CUiCtlInstance {
public:
    // Creates all the cells once, hidden, with child codes 0 to 3; Set fills and shows as many as
    // the formula needs. The number and tip styles of this frame are handed down, so whoever
    // creates the display chooses how its cells look.
    void OnCreate(void*) override {
        const uint32_t styles = CELL_STYLES | FrameTestStyles(m_frameId, VN_CRAFT_CELL_STYLE_NUMBER | VN_CRAFT_CELL_STYLE_TIP);
        for (int32_t i = 0; i < static_cast<int32_t>(FORMULA_MATERIALS_MAX); ++i)
            FrameShow(FrameCreate(m_frameId, styles, i, VnCraftMaterialProc, nullptr, nullptr), 0);
    }

    // Fills the cells from a formula number, a formula count and a quantity. It reads the record
    // itself because the message carries no item. Unlike RecipeOf it stores the raw entry counts,
    // and the formula count is applied when the cell data is built.
    void Set(const VnCraftFormulaData& data) {
        Recipe recipe;
        if (data.formula < ITEM_FORMULAS && data.formulaCount) {
            const ConstItemFormulaRec* rec = UiConstRowsGet()->formula(data.formula);
            const uint32_t count = std::min(rec->word[3], FORMULA_MATERIALS_MAX);
            // Entries with an unknown element are skipped and the rest move up, so the shown cells
            // are always the first ones without a gap.
            for (uint32_t i = 0; i < count && rec->list[0]; ++i)
                if (rec->list[0][i * 4] < ITEM_ELEMENTS)
                    recipe.materials.push_back({rec->list[0][i * 4], rec->list[0][i * 4 + 1]});
        }
        for (uint32_t i = 0; i < FORMULA_MATERIALS_MAX; ++i) {
            const FrameId cell = FrameGetChild(m_frameId, static_cast<int32_t>(i));
            if (i >= recipe.materials.size()) {
                FrameShow(cell, 0);
                continue;
            }
            const Material& m = recipe.materials[i];
            // An entry of 25 with a formula count of 2 and a quantity of 3 shows 150 as needed.
            // The held count is read from the cache on each Set, so a stock change shows once Set
            // runs again.
            const VnCraftCellData cellData{m.element, Clamp32(uint64_t{m.count} * data.formulaCount * data.quantity),
                                           HeldOf(m.element)};
            FrameSendMsg(cell, VN_CRAFT_MSG_SET, const_cast<VnCraftCellData*>(&cellData), nullptr);
            FrameShow(cell, 1);
        }
        // Showing or hiding cells changes where the others go, and OnLayout places only the shown
        // ones.
        FrameUpdateLayout(m_frameId);
    }

    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        FrameRect margins{0, 0, layout.width, layout.height};
        FrameMarginsParams cell{FrameMarginsParams::INPUT_MAX_HEIGHT, 0, CELL_SIZE, 0, 0, 0, 0};
        for (int32_t i = 0; i < static_cast<int32_t>(FORMULA_MATERIALS_MAX); ++i) {
            const FrameId child = FrameGetChild(m_frameId, i);
            if (!FrameIsShown(child))
                continue;
            FramePlaceInMargins(child, FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_CONSUME_WIDTH, &margins,
                                &cell);
            // The gap is taken off only after a shown cell, so hidden cells use up no width.
            FrameMarginsShrink(GAP, FRAME_MARGINS_LEFT, &margins);
        }
    }
};

// ---- The skill point display ------------------------------------------------------------

class CVnCraftSkillPoint : public CUiCtlInstance {
public:
    // Child 0 is the number and child 1 the image; Set and OnLayout find them by these codes.
    void OnCreate(void*) override {
        const FrameId text = FrameCreate(m_frameId, CHILD_STYLES, 0, CtlTextMlProc, nullptr, nullptr);
        uint32_t colour = POINTS_COLOUR;
        FrameSendMsg(text, CTL_TEXTML_MSG_SET_TEXT_COLOR, &colour, nullptr);
        FrameCreate(m_frameId, CHILD_STYLES, 1, CtlImageListProc, nullptr, nullptr);
    }

    // Shows the points needed and compares them with the player's current stat, read at each call.
    // It does not listen for changes itself: the item widget sends a new value when the stat
    // changes.
    void Set(uint32_t needed) {
        const FrameId text = FrameGetChild(m_frameId, 0);
        CtlTextMlSetCodedText(text, TextEncode(TEXT_NUMBER, TEXT_PARAM_NUM1, needed, TEXT_PARAM_END));
        const uint32_t held = CharCliGetStat(VN_CRAFT_STAT_SKILL_POINTS);
        uint32_t colour = held < needed ? POINTS_SHORT_COLOUR : POINTS_COLOUR;
        FrameSendMsg(text, CTL_TEXTML_MSG_SET_TEXT_COLOR, &colour, nullptr);
        const std::u16string base = TextEncode(TEXT_COST, TEXT_PARAM_NUM1, needed, TEXT_PARAM_CODED1,
                                               TextEncodeId(TEXT_SKILL_POINTS), TEXT_PARAM_END);
        SetTipText(m_frameId, CostTip(base, needed, held));
    }

    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        FrameRect margins{0, 0, layout.width, layout.height};
        FrameMarginsParams icon{FrameMarginsParams::INPUT_FIXED_WIDTH | FrameMarginsParams::INPUT_FIXED_HEIGHT,
                                CELL_SIZE, CELL_SIZE, 0, 0, 0, 0};
        FramePlaceInMargins(FrameGetChild(m_frameId, 1), FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT |
                            FRAME_MARGINS_CONSUME_WIDTH, &margins, &icon);
        FramePlaceInMargins(FrameGetChild(m_frameId, 0), FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_FULL_HEIGHT, &margins,
                            nullptr);
    }
};

// ---- The item widget --------------------------------------------------------------------

class CVnCraftItem : public CVnItem {
public:
    // The last answer of Affordability, 1 or 0, kept so that a later check can tell whether the
    // answer changed.
    uint32_t m_canCraft = 0;

    // Builds the cost displays for a row and for the detail alike; the quantity field exists in
    // the detail only, so code that uses it must test IsDetail or the child first.
    void OnCreate(void* data) override {
        FrameCreate(m_frameId, ITEM_GOLD_STYLES, VN_CRAFT_ITEM_CHILD_GOLD, GmGoldProc, nullptr, u"Gold");
        FrameCreate(m_frameId, ITEM_FORMULA_STYLES, VN_CRAFT_ITEM_CHILD_FORMULA, VnCraftFormulaProc, nullptr, u"Formula");
        FrameCreate(m_frameId, ITEM_SKILL_POINT_STYLES, VN_CRAFT_ITEM_CHILD_SKILL_POINT, VnCraftSkillPointProc, nullptr,
                    u"SkillPoint");
        if (IsDetail())
            FrameCreate(m_frameId, ITEM_QUANTITY_STYLES, VN_CRAFT_ITEM_CHILD_QUANTITY, VnQuantityProc, nullptr,
                        u"QuantityEdit");
        CreateBase(data);
        FrameRegisterBroadcast(m_frameId, UI_MSG_INVENTORY_GOLD);
        FrameRegisterBroadcast(m_frameId, UI_MSG_STAT_CHANGED);
        FrameApplyForm(m_frameId, IsDetail() ? u"VnCraft-Item-Detail" : u"VnCraft-Item");
    }

    FrameId Quantity() const { return Child(VN_CRAFT_ITEM_CHILD_QUANTITY); }

    // The base widget refreshes first. The costs follow only when an item is set, and with a
    // reset, which puts the detail's quantity back to 1.
    void Refresh(bool justSet) override {
        CVnItem::Refresh(justSet);
        if (m_itemId)
            Affordability(true);
    }

    // Finds how many units the player can make and updates the quantity field, the costs and the
    // craftable state. The maximum is the smallest of the quotients held / cost, rounded down, and
    // the item's own limit. With 100 gold a unit and 1050 carried, 1 point a unit and 8 held, and
    // 50 of a material with 320 held, the quotients are 10, 8 and 6, so 6 can be made. Without
    // reset the quantity field is not put back to 1.
    void Affordability(bool reset) {
        const Recipe r = RecipeOf(m_itemId);
        // Starts from the largest value so that each cost can only lower it; a recipe that is not
        // craftable starts at 0 and stays there.
        uint64_t maximum = r.craftable ? std::numeric_limits<uint32_t>::max() : 0;
        // A cost of 0 sets no limit, and skipping it also avoids dividing by zero. The skill
        // points below follow the same rule.
        if (r.gold)
            maximum = std::min<uint64_t>(maximum, GmGoldGetCarried() / r.gold);
        if (r.skillPoints)
            maximum = std::min<uint64_t>(maximum, CharCliGetStat(VN_CRAFT_STAT_SKILL_POINTS) / r.skillPoints);
        for (const Material& m : r.materials)
            maximum = std::min<uint64_t>(maximum, HeldOf(m.element) / m.count);
        const uint32_t flags = ItemCliValidate(m_itemId) ? ItemCliGetData(m_itemId).flags : 0;
        // One unit for a single item, 250 for one that stacks, 10 for anything else.
        maximum = std::min<uint64_t>(maximum, flags & ITEM_FLAG_SINGLE   ? MAX_ONE
                                              : flags & ITEM_FLAG_STACKS ? MAX_STACKING
                                                                         : MAX_SINGLE);
        // Rows have no quantity field and so show the cost of one unit.
        uint32_t quantity = 1;
        if (IsDetail()) {
            FrameSendMsg(Quantity(), VN_QUANTITY_MSG_SET_MAXIMUM, FrameWord(static_cast<uintptr_t>(maximum)), nullptr);
            // With a maximum of 0 or 1 there is nothing to choose, so the field is hidden.
            FrameShow(Quantity(), maximum > 1 ? 1 : 0);
            if (reset)
                FrameSendMsg(Quantity(), VN_QUANTITY_MSG_SET_VALUE, FrameWord(1), nullptr);
            uintptr_t value = 1;
            FrameSendMsg(Quantity(), VN_QUANTITY_MSG_GET_VALUE, nullptr, &value);
            // A value of 0 is read as 1, so the costs shown are those of at least one unit.
            quantity = value ? static_cast<uint32_t>(value) : 1;
        }
        ShowCosts(r, quantity);
        const uint32_t canCraft = maximum ? 1 : 0;
        // A reset reports even an unchanged answer. The page disables its craft button on
        // deselection, so going from one craftable item to another must send the notification
        // again or the button would stay off.
        if (reset || canCraft != m_canCraft) {
            m_canCraft = canCraft;
            FrameInvalidate(Child(VN_ITEM_CHILD_IMAGE));
            if (IsDetail())
                FrameNotifyParent(m_frameId, VN_ITEM_NOTIFY_AFFORDABLE, FrameWord(canCraft), nullptr);
        }
    }

    // Shows the totals for a quantity. Products are formed in 64 bits and capped, and the skill
    // point display is hidden when the recipe asks for none.
    void ShowCosts(const Recipe& r, uint32_t quantity) {
        FrameSendMsg(Child(VN_CRAFT_ITEM_CHILD_GOLD), GMGOLD_MSG_SET_AMOUNT,
                     FrameWord(Clamp32(uint64_t{quantity} * r.gold)), nullptr);
        const FrameId points = Child(VN_CRAFT_ITEM_CHILD_SKILL_POINT);
        FrameSendMsg(points, VN_CRAFT_MSG_SET, FrameWord(Clamp32(uint64_t{quantity} * r.skillPoints)), nullptr);
        FrameShow(points, r.skillPoints ? 1 : 0);
        // The formula count goes along unmultiplied, because the formula display applies it and
        // the quantity itself.
        const VnCraftFormulaData formula{r.formula, r.formulaCount, quantity};
        FrameSendMsg(Child(VN_CRAFT_ITEM_CHILD_FORMULA), VN_CRAFT_MSG_SET, const_cast<VnCraftFormulaData*>(&formula),
                     nullptr);
    }

    bool OnMessage(uint32_t msgId, void* data, void* result) override {
        switch (msgId) {
            case VN_ITEM_MSG_QUANTITY: {
                // Only a detail that holds an item can answer: rows have no quantity field. Craft
                // therefore asks for the item first and stops when there is none.
                ASSERTMSG(m_itemId, "m_itemId");
                ASSERTMSG(result, "quantity");
                ASSERTMSG(Quantity(), "quantityFrame");
                uintptr_t value = 1;
                FrameSendMsg(Quantity(), VN_QUANTITY_MSG_GET_VALUE, nullptr, &value);
                *static_cast<uint32_t*>(result) = value ? static_cast<uint32_t>(value) : 1;
                return true;
            }
            // Sent by CVnCraft::MaterialChanged to the detail and to every row; an offer that does
            // not use the element skips the work.
            case VN_CRAFT_MSG_ELEMENT_CHANGED: {
                if (!m_itemId)
                    return true;
                const uint32_t element = FrameWordOf(data);
                const Recipe r = RecipeOf(m_itemId);
                // ITEM_ELEMENTS as the element means that it could not be determined, so every
                // offer recalculates.
                if (element == ITEM_ELEMENTS ||
                    std::any_of(r.materials.begin(), r.materials.end(),
                                [element](const Material& m) { return m.element == element; }))
                    Affordability(false);
                return true;
            }
            // Only the skill point stat matters here. The check runs without a reset, so the
            // player's chosen quantity is not set back to 1.
            case UI_MSG_STAT_CHANGED:
                if (m_itemId && FrameWordOf(data) == VN_CRAFT_STAT_SKILL_POINTS)
                    Affordability(false);
                return true;
            case UI_MSG_INVENTORY_GOLD:
                if (m_itemId && IsDetail())
                    Affordability(false);
                return true;
            default: return CVnItem::OnMessage(msgId, data, result);
        }
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        // A new quantity changes the totals but not what the player holds, so the maximum is left
        // alone and only the costs are redrawn, for at least 1 unit.
        if (n.childCode == VN_CRAFT_ITEM_CHILD_QUANTITY && n.notifyId == VN_QUANTITY_NOTIFY_CHANGED && m_itemId)
            ShowCosts(RecipeOf(m_itemId), std::max(FrameWordOf(n.data), 1u));
    }

    // Places the cost displays from the bottom up and leaves the remaining space in margins for
    // the caller. Rectangles copied from margins let two displays share one strip: the placement
    // in the copy takes nothing from margins, and the one that consumes height does.
    void LayoutExtras(FrameRect* margins) override {
        FrameRect side = *margins;
        FrameMarginsParams cells{FrameMarginsParams::INPUT_MAX_HEIGHT, 0, CELL_SIZE, 0, 0, 0, 0};
        if (IsDetail()) {
            // Gold goes to the right of the bottom strip through the copy, while the quantity on
            // the left takes the strip's height from margins.
            FramePlaceInMargins(Child(VN_CRAFT_ITEM_CHILD_GOLD), FRAME_MARGINS_BOTTOM | FRAME_MARGINS_RIGHT, &side,
                                nullptr);
            FramePlaceInMargins(Quantity(), FRAME_MARGINS_BOTTOM | FRAME_MARGINS_LEFT | FRAME_MARGINS_CONSUME_HEIGHT,
                                margins, nullptr);
            FrameMarginsShrink(GAP, FRAME_MARGINS_BOTTOM, margins);
            // Copied again after the bottom strip is gone, so the skill points line up with the
            // formula and not with the gold.
            FrameRect row = *margins;
            FramePlaceInMargins(Child(VN_CRAFT_ITEM_CHILD_SKILL_POINT), FRAME_MARGINS_BOTTOM | FRAME_MARGINS_RIGHT, &row,
                                &cells);
            FramePlaceInMargins(Child(VN_CRAFT_ITEM_CHILD_FORMULA), FRAME_MARGINS_BOTTOM | FRAME_MARGINS_LEFT |
                                FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_CONSUME_HEIGHT, margins, &cells);
            FrameMarginsShrink(GAP, FRAME_MARGINS_BOTTOM, margins);
            return;
        }
        // In a row the gold sits at the top right and takes no space from margins.
        FramePlaceInMargins(Child(VN_CRAFT_ITEM_CHILD_GOLD), FRAME_MARGINS_TOP | FRAME_MARGINS_RIGHT, &side, nullptr);
        // The copy is renewed so that the skill points start from the full margins and share the
        // bottom strip with the formula.
        side = *margins;
        FramePlaceInMargins(Child(VN_CRAFT_ITEM_CHILD_SKILL_POINT), FRAME_MARGINS_BOTTOM | FRAME_MARGINS_RIGHT, &side,
                            &cells);
        FramePlaceInMargins(Child(VN_CRAFT_ITEM_CHILD_FORMULA), FRAME_MARGINS_BOTTOM | FRAME_MARGINS_FULL_WIDTH |
                            FRAME_MARGINS_CONSUME_HEIGHT, margins, &cells);
    }
};

// ---- The page -----------------------------------------------------------------------------

// Crafting pages alive; the material cache lives while there is one.
int s_craftPages;

// The page itself: it owns the list of offers, the detail and the buttons, keeps the element cache
// up to date from inventory messages, and sends the transaction.
class CVnCraft : public CUiCtlInstance {
public:
    // Holds TRANSACTION_ISSUED; Craft sets it and OnUiMessage hands it to VnPageTakeResult, whose
    // answer decides whether a result is shown.
    uint32_t m_flags = 0;

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    // The child is a scrolling view and the list is the page inside it, so list calls must go to
    // this frame and not to the child.
    FrameId List() const { return CtlViewGetPage(Child(VN_CRAFT_CHILD_LIST)); }

    void OnCreate(void* data) override {
        // The create parameter is the address of a pointer to the record, hence the double
        // indirection.
        const auto* record = *static_cast<const CharUiServiceValueList* const*>(data);
        ASSERTMSG(record, "msg.createParam");
        ASSERTMSG(record->head.service == CHAR_TRANSACTION_CRAFT, "service.service == CHAR_TRANSACTION_CRAFT");
        for (uint32_t msgId : {UI_MSG_CHAR_TRANSACTION_FAILED, UI_MSG_CHAR_TRANSACTION_DONE, UI_MSG_INVENTORY_ITEM_ADDED,
                               UI_MSG_INVENTORY_ITEM_REMOVED, UI_MSG_ITEM_CHANGED})
            FrameRegisterBroadcast(m_frameId, msgId);
        // The first page builds the cache, and does so before any row exists: rows read their held
        // counts from it and would otherwise show 0.
        if (s_craftPages++ == 0)
            VnElementCacheBuild();
        FrameCreate(m_frameId, HELP_STYLES, VN_CRAFT_CHILD_HELP, CtlTextProc, const_cast<char16_t*>(TextEncodeId(TEXT_HELP)),
                    u"TxtHelp");
        FrameCreate(m_frameId, GOLD_INV_STYLES, VN_CRAFT_CHILD_GOLD_INV, GmGoldProc, nullptr, u"GoldInv");
        const FrameId goldText = FrameCreate(m_frameId, TXT_GOLD_STYLES, VN_CRAFT_CHILD_TXT_GOLD, CtlTextProc,
                                             const_cast<char16_t*>(TextEncodeId(TEXT_GOLD)), u"TxtGold");
        uint32_t colour = GOLD_TEXT_COLOUR;
        FrameSendMsg(goldText, CTL_TEXT_MSG_SET_COLOR, &colour, nullptr);
        CtlViewPageDesc page{LIST_PAGE_STYLES, CtlFrameListSelectProc, nullptr};
        FrameCreate(m_frameId, LIST_STYLES, VN_CRAFT_CHILD_LIST, UiCtlViewProc, &page, u"ListItems");
        // The detail starts hidden and the craft button disabled, which is also the state a
        // deselection returns to.
        FrameShow(FrameCreate(m_frameId, DETAIL_STYLES, VN_CRAFT_CHILD_DETAIL, VnCraftItemProc, nullptr, u"Detail"), 0);
        FrameEnable(FrameCreate(m_frameId, CRAFT_STYLES, VN_CRAFT_CHILD_CRAFT, UiCtlBtnProc,
                                const_cast<char16_t*>(TextEncodeId(TEXT_CRAFT)), u"BtnCraft"),
                    0);
        FrameCreate(m_frameId, EXIT_STYLES, VN_CRAFT_CHILD_EXIT, UiCtlBtnProc, const_cast<char16_t*>(TextEncodeId(TEXT_EXIT)),
                    u"BtnExit");
        FrameApplyForm(m_frameId, u"VnCraft");
        for (uint32_t i = 0; i < record->count; ++i) {
            uint32_t item = record->list[i];
            // The item id doubles as the row's code in the list, so looking it up finds an item
            // offered twice, and each code stays unique.
            if (!ItemCliHasDetail(item) || CtlFrameListGetItemFrameId(List(), static_cast<int32_t>(item))) {
                LogMsgAnsi(LOG_TYPE_ERROR, "VnCraft: offered item %u is unknown or listed twice; not shown", item);
                continue;
            }
            CtlFrameListAddItem(List(), 0, static_cast<int32_t>(item), VnCraftItemProc, &item);
        }
    }

    // Mirrors the count in OnCreate: the cache goes with the last page, and after that HeldOf
    // answers 0.
    void OnDestroy() override {
        if (--s_craftPages == 0)
            VnElementCacheDestroy();
    }

    // Sends the transaction for the detail's item and quantity. The recipe is worked out again
    // here instead of being taken from the widgets, whose totals are capped for display.
    void Craft() {
        uint32_t item = 0, quantity = 0;
        const FrameId detail = Child(VN_CRAFT_CHILD_DETAIL);
        FrameSendMsg(detail, VN_ITEM_MSG_GET_ITEM, nullptr, &item);
        if (!item)
            return;
        FrameSendMsg(detail, VN_ITEM_MSG_QUANTITY, nullptr, &quantity);
        const Recipe r = RecipeOf(item);
        // For example 1000 units at 5000000 gold come to 5000000000, which does not fit the 32-bit
        // gold argument and is refused.
        const uint64_t gold = uint64_t{quantity} * r.gold;
        if (!r.craftable || gold > std::numeric_limits<uint32_t>::max()) {
            LogMsgAnsi(LOG_TYPE_ERROR, "VnCraft: %u of offer %u cannot be crafted; nothing sent", quantity, item);
            return;
        }
        std::vector<uint32_t> stacks;
        // Collects whole stacks of each material until their sum covers the need. For 150 needed
        // and stacks of 100, 30 and 250, all three are listed although they add up to 380. A
        // cursor of -1 or a stack of 0 ends the search.
        for (const Material& m : r.materials) {
            const uint64_t needed = uint64_t{quantity} * m.count;
            uint64_t sum = 0;
            int32_t cursor = 0;
            while (sum < needed && cursor != -1) {
                const uint32_t stack = VnElementCacheIterate(m.element, &cursor);
                if (!stack)
                    break;
                stacks.push_back(stack);
                sum += ItemCliValidate(stack) ? ItemCliGetQuantity(stack) : 0;
            }
        }
        // Tested after all materials are gathered, since the limit covers the stacks of the whole
        // recipe together. The player gets an error text and nothing is sent.
        if (stacks.size() > VN_CRAFT_STACKS_MAX) {
            VnShowTransactionError(m_frameId, VN_CRAFT_CHILD_ERROR, TextEncodeId(TEXT_TOO_MANY), true);
            return;
        }
        // The item and this quantity are passed by address as lists with one entry each, matching
        // the count of 1 in the call.
        uint32_t made = quantity;
        if (CharCliTransact(CHAR_TRANSACTION_CRAFT, static_cast<uint32_t>(gold), static_cast<uint32_t>(stacks.size()),
                            stacks.data(), nullptr, 0, 1, &item, &made))
            return;
        // Reached only when the call returned 0; any other return leaves the flag as it was.
        m_flags |= TRANSACTION_ISSUED;
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        if (VnPageRelayoutOnChildRect(m_frameId, n))
            return;
        const FrameId detail = Child(VN_CRAFT_CHILD_DETAIL);
        switch (n.childCode) {
            case VN_CRAFT_CHILD_CRAFT:
                // The enabled state is tested here because activating a row also clicks this
                // button by message, and the button's state is what carries the detail's answer on
                // affordability.
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED && FrameIsEnabled(n.frameId))
                    Craft();
                return;
            case VN_CRAFT_CHILD_EXIT:
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                    FrameNotifyParent(m_frameId, VN_PAGE_NOTIFY_CLOSE, nullptr, nullptr);
                return;
            case VN_CRAFT_CHILD_DETAIL:
                // The notification's data is the detail's 1 or 0, so the button follows each
                // answer that Affordability reports.
                if (n.notifyId == VN_ITEM_NOTIFY_AFFORDABLE)
                    FrameEnable(Child(VN_CRAFT_CHILD_CRAFT), n.data ? 1 : 0);
                return;
            case VN_CRAFT_CHILD_LIST:
                if (n.notifyId == CTL_FRAMELIST_NOTIFY_ITEM) {
                    const auto* row = static_cast<const CtlFrameListItemNotify*>(n.data);
                    // Activating a row goes through the button instead of calling Craft, so both
                    // ways pass the same enabled test.
                    if (row && row->notifyId == VN_ITEM_NOTIFY_ACTIVATE)
                        FrameSendMsg(Child(VN_CRAFT_CHILD_CRAFT), CTL_BTN_MSG_CLICK, nullptr, nullptr);
                } else if (n.notifyId == CTL_FRAMELIST_NOTIFY_DESELECTED) {
                    // Clearing the detail makes a later Craft find no item and stop.
                    FrameSendMsg(detail, VN_ITEM_MSG_CLEAR, nullptr, nullptr);
                    FrameShow(detail, 0);
                    FrameEnable(Child(VN_CRAFT_CHILD_CRAFT), 0);
                } else if (n.notifyId == CTL_FRAMELIST_NOTIFY_SELECTED) {
                    // The selection carries the row's code, which is the item id given when the
                    // row was added.
                    const auto code = static_cast<int32_t>(reinterpret_cast<intptr_t>(n.data));
                    VnItemInfo info{};
                    // The detail gets its contents from the selected row, so both describe the
                    // same item.
                    FrameSendMsg(CtlFrameListGetItemFrameId(List(), code), VN_ITEM_MSG_GET_INFO, nullptr, &info);
                    FrameSendMsg(detail, VN_ITEM_MSG_SET_ITEM, &info, nullptr);
                    FrameShow(detail, 1);
                }
                return;
            default: return;
        }
    }

    // A material's stacks changed: every offer that uses its element looks again.
    void MaterialChanged(uint32_t item) {
        // An item whose details are not available has no known element; ITEM_ELEMENTS then makes
        // every offer look again.
        const uint32_t element = ItemCliHasDetail(item) ? ItemCliGetElement(item) : ITEM_ELEMENTS;
        FrameSendMsg(Child(VN_CRAFT_CHILD_DETAIL), VN_CRAFT_MSG_ELEMENT_CHANGED, FrameWord(element), nullptr);
        FrameId row = 0;
        int32_t code = 0;
        // Each step looks up the row after the last code, and the walk ends when no row is
        // returned.
        for (CtlFrameListGetRelativeItem(List(), CTL_FRAMELIST_REL_FIRST, 0, &row, &code); row;
             CtlFrameListGetRelativeItem(List(), CTL_FRAMELIST_REL_AFTER, code, &row, &code))
            FrameSendMsg(row, VN_CRAFT_MSG_ELEMENT_CHANGED, FrameWord(element), nullptr);
    }

    // Receives the broadcasts registered in OnCreate, passed on by VnCraftProc. Transaction
    // results and item changes are handled in the switch; what falls through is an added or
    // removed inventory item.
    void OnUiMessage(uint32_t msgId, const void* data) {
        if (!data)
            return;
        switch (msgId) {
            case UI_MSG_CHAR_TRANSACTION_FAILED:
            case UI_MSG_CHAR_TRANSACTION_DONE:
                if (VnPageTakeResult(msgId, data, CHAR_TRANSACTION_CRAFT, &m_flags, TRANSACTION_ISSUED))
                    VnPageShowResult(m_frameId, msgId, data, VN_CRAFT_CHILD_ERROR, VN_CRAFT_SOUND_DONE);
                return;
            case UI_MSG_ITEM_CHANGED: {
                const uint32_t item = static_cast<const UiMsgItemChanged*>(data)->itemId;
                // The cache is brought up to date before the offers are told, because they read
                // their held counts from it.
                if (VnElementCacheUpdate(item))
                    MaterialChanged(item);
                return;
            }
            default: break;
        }
        // Only changes in the player's own inventory, and there in the basic bag slots, reach the
        // cache. Word 0 of the record is the item and word 1 the slot.
        const auto& record = *static_cast<const UiMsgInventory*>(data);
        if (!ItemCliHasPlayerInventory() || record.owner != ItemCliGetInventoryAgent() ||
            !ItemCliIsBagSlotBasic(record.word[1]))
            return;
        const uint32_t item = record.word[0];
        // Offers recalculate only when the cache reports that the item concerned it, which spares
        // the work for other items.
        if (msgId == UI_MSG_INVENTORY_ITEM_ADDED ? VnElementCacheAdd(item) : VnElementCacheRemove(item))
            MaterialChanged(item);
    }

    // Help on top, the gold line, the buttons at the bottom, the list beside the detail.
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        FrameRect margins{0, 0, layout.width, layout.height};
        VnPageLayoutTop(Child(VN_CRAFT_CHILD_HELP), Child(VN_CRAFT_CHILD_TXT_GOLD), Child(VN_CRAFT_CHILD_GOLD_INV),
                        &margins);
        // Top and buttons take their space from the margins first; the columns are split from what
        // is left, so this order matters.
        VnPageLayoutButtons(Child(VN_CRAFT_CHILD_EXIT), Child(VN_CRAFT_CHILD_CRAFT), &margins);
        FrameRect left;
        VnPageSplitColumns(&margins, &left);
        FramePlaceInMargins(Child(VN_CRAFT_CHILD_LIST), FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_FULL_HEIGHT, &left,
                            nullptr);
        // The detail has a fixed height of 155 at the top of its column, while the list fills the
        // whole height of the other.
        FrameMarginsParams detail{FrameMarginsParams::INPUT_FIXED_HEIGHT, 0, DETAIL_HEIGHT, 0, 0, 0, 0};
        FramePlaceInMargins(Child(VN_CRAFT_CHILD_DETAIL), FRAME_MARGINS_TOP | FRAME_MARGINS_FULL_WIDTH, &margins, &detail);
    }
};

// Shared handler of the small displays: it names CtlDefProc as the base when the class is created
// and leaves every other message to the instance of T.
template <class T>
uintptr_t CellProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc;
        return 0;
    }
    return UiCtlInstanceProc<T>(hdr, data, result);
}

}  // namespace

// Gives the cell of an element's icon in the art, or -1 for none. The art has the icons of 38 and
// 40 the other way round from the element numbers, so those two are swapped; element 39 gives 39.
int32_t VnCraftElementImage(uint32_t element) {
    if (element == 38)
        return 40;
    if (element == 40)
        return 38;
    return element < ITEM_ELEMENTS ? static_cast<int32_t>(element) : -1;
}

uintptr_t VnCraftProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        // These five broadcasts go straight to the page's own method; everything else takes the
        // usual instance route.
        case UI_MSG_CHAR_TRANSACTION_FAILED:
        case UI_MSG_CHAR_TRANSACTION_DONE:
        case UI_MSG_INVENTORY_ITEM_ADDED:
        case UI_MSG_INVENTORY_ITEM_REMOVED:
        case UI_MSG_ITEM_CHANGED: UiCtlInstanceGet<CVnCraft>(hdr)->OnUiMessage(hdr->msgId, data); return 0;
        default: break;
    }
    return UiCtlInstanceProc<CVnCraft>(hdr, data, result);
}

uintptr_t VnCraftItemProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return VnItemProcOf<CVnCraftItem>(hdr, data, result);
}

uintptr_t VnCraftFormulaProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // A set message without data is not handled here, since Set needs the structure; it goes on
    // like any other message.
    if (hdr->msgId == VN_CRAFT_MSG_SET && data) {
        UiCtlInstanceGet<CVnCraftFormula>(hdr)->Set(*static_cast<const VnCraftFormulaData*>(data));
        return 0;
    }
    return CellProc<CVnCraftFormula>(hdr, data, result);
}

uintptr_t VnCraftMaterialProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        // The image list is made before the message is passed on, because OnCreate hands it to the
        // cell's image. Later cells find it and share it.
        case FRAME_MSG_CREATE:
            // The class's images come with its first cell.
            if (!s_elementImageList)
                s_elementImageList = FrameImageListCreateFromArt(IMAGE_FORMAT, IMAGE_TEXTURE_OP, IMAGE_LAYER_FLAGS,
                                                                 Coord2u{16, 16}, Coord2u{128, 128},
                                                                 UiArtName(ART_ELEMENTS), ITEM_ELEMENTS);
            return CellProc<CVnCraftMaterial>(hdr, data, result);
        // The list belongs to the class and not to a cell, so it is closed here; setting it to
        // null lets a later first cell create it again.
        case FRAME_MSG_CLASS_SHUTDOWN:
            HandleCloseSafe(s_elementImageList);
            s_elementImageList = nullptr;
            return 0;
        case VN_CRAFT_MSG_SET:
            if (data)
                UiCtlInstanceGet<CVnCraftMaterial>(hdr)->Set(*static_cast<const VnCraftCellData*>(data));
            return 0;
        default: return CellProc<CVnCraftMaterial>(hdr, data, result);
    }
}

// Here the message's data is the number itself and not a pointer, so 0 is a valid value and no
// null test is made.
uintptr_t VnCraftSkillPointProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == VN_CRAFT_MSG_SET) {
        UiCtlInstanceGet<CVnCraftSkillPoint>(hdr)->Set(FrameWordOf(data));
        return 0;
    }
    return CellProc<CVnCraftSkillPoint>(hdr, data, result);
}
