/*
 * Runs seven kinds of item tooltip through one instance class, with the kind fixed at compile time
 * by the frame procedure that was installed. Creation unpacks the kind's parameter into shared
 * fields, makes the text children and then fills them; an item-changed broadcast fills them again
 * by the same path and asks for a new layout. Measuring and placing go through the same children
 * with the same gaps, so a change to one needs the matching change in the other. When an item no
 * longer validates, filling stops before it touches a child and the last texts stay.
 */
#include "Ui/Game/GmTipItem.h"

#include "AgentView/AvApi.h"
#include "Base/Os/Assert.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "Item/Cli/ItCliApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Game/GmItemHelpers.h"

#include <algorithm>
#include <string>

namespace {

constexpr uint32_t TEXT_STYLES = 0x300, NAME_TEXT_STYLE = 7;
constexpr uint32_t TEXT_NO_DESCRIPTION = 1, TEXT_STACKS = 1060, TEXT_STACK = 1061;
constexpr uint32_t TEXT_ELEMENT = 2457;
constexpr uint32_t PLACE_FLAGS = 276;
constexpr float PAIR_GAP = 5;
constexpr uint32_t PVP_ITEM_WORD_NAME = 1;

// Makes a text child without text; Build later finds it again by its code and fills it. Only names
// get a text style of their own.
FrameId MakeText(FrameId tip, int32_t code, bool name) {
    const FrameId text = FrameCreate(tip, TEXT_STYLES, code, CtlTextMlProc, nullptr, nullptr);
    FrameSetMouseFlags(text, 0, ~0u);
    if (name)
        FrameSetTextStyle(text, NAME_TEXT_STYLE);
    return text;
}

// Name and description into a pair of children; text 1 stands for a missing description.
void SetPair(FrameId tip, int32_t nameCode, int32_t descriptionCode, const std::u16string& name,
             const std::u16string& description) {
    CtlTextMlSetCodedText(FrameGetChild(tip, nameCode), name.c_str());
    CtlTextMlSetCodedText(FrameGetChild(tip, descriptionCode),
                          description.empty() ? TextEncodeId(TEXT_NO_DESCRIPTION) : description.c_str());
}

// The size of a name over its description within width.
Coord2f MeasurePair(FrameId tip, int32_t nameCode, int32_t descriptionCode, float width) {
    // Example: a name of 120 by 14 over a description of 300 by 40 within 400 gives 300 by 14 + 5
    // + 40 = 59. With a description of height 0 the gap goes too and the height is 14. The final
    // min keeps the result within width even if a child reports more.
    Coord2f name{}, description{};
    FrameMeasure(&name, FrameGetChild(tip, nameCode), Coord2f{width, 0});
    FrameMeasure(&description, FrameGetChild(tip, descriptionCode), Coord2f{width, 0});
    const float height = name.y + (description.y > 0 ? PAIR_GAP + description.y : 0);
    return {std::min(std::max(name.x, description.x), width), height};
}

// Places a name over its description from the top of margins down (each placement takes
// its own height off the margins). As measured, the gap is there only above a description
// that has a height: after an empty one (text 1) it would push what follows into the insets.
void PlacePair(FrameId tip, int32_t nameCode, int32_t descriptionCode, FrameRect* margins) {
    FramePlaceInMargins(FrameGetChild(tip, nameCode), PLACE_FLAGS, margins, nullptr);
    // Measured at the width left between the margins, the one it is about to be placed in, so that
    // its height decides whether the gap is due.
    const FrameId description = FrameGetChild(tip, descriptionCode);
    Coord2f size{};
    FrameMeasure(&size, description, Coord2f{margins->x1 - margins->x0, 0});
    if (size.y > 0)
        FrameMarginsShrink(PAIR_GAP, FRAME_MARGINS_TOP, margins);
    FramePlaceInMargins(description, PLACE_FLAGS, margins, nullptr);
}

float LineHeight(FrameId tip) {
    return FrameGetFontHeight(tip);
}

// ---- The variants ----

enum class Kind { Element, Item, Pvp, Unlock, Compare, Quantity, Stack };

// One class serves every kind: m_kind decides how the create parameter is read, which children
// exist and what Build puts into them. The switches in OnCreate and Build have no default, so a
// new kind needs a case in both.
class CTipItem : public CUiCtlInstance {
public:
    explicit CTipItem(Kind kind) : m_kind(kind) {}

    // data points at the create parameter's pointer, hence the double step. For most kinds that
    // pointer leads to a record, which is copied into the fields here because Build needs the
    // values again on later item changes.
    void OnCreate(void* data) override {
        const void* param = *static_cast<void* const*>(data);
        switch (m_kind) {
            case Kind::Element:
                // The pointer's own value is the element index, so it must not be dereferenced,
                // and index 0 arrives as a null pointer; that is why this case has no null check.
                m_a = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(param));
                ASSERTMSG(m_a < ITEM_ELEMENTS, "element < ITEM_ELEMENTS");
                break;
            case Kind::Item:
            case Kind::Pvp:
            case Kind::Unlock: {
                ASSERTMSG(param, "msg.createParam");
                const auto& p = *static_cast<const GmTipItemParam*>(param);
                m_a = p.index;
                m_flags = p.textFlags;
                break;
            }
            case Kind::Compare: {
                ASSERTMSG(param, "msg.createParam");
                const auto& p = *static_cast<const GmTipItemCompareParam*>(param);
                m_a = p.itemA;
                m_b = p.itemB;
                m_flags = p.textFlags;
                break;
            }
            // Both kinds are read through the quantity record. The stack record has the same three
            // words in the same order, so its stackSize lands in quantity; the two structs have to
            // keep matching layouts.
            case Kind::Quantity:
            case Kind::Stack: {
                ASSERTMSG(param, "msg.createParam");
                const auto& p = *static_cast<const GmTipItemQuantityParam*>(param);
                m_a = p.itemId;
                m_b = p.quantity;
                m_flags = p.textFlags;
                // Build divides the item's quantity by this value, so a stack size of 0 has to be
                // stopped here.
                if (m_kind == Kind::Stack)
                    ASSERTMSG(m_b, "m_stackSize");
                break;
            }
        }
        MakeText(m_frameId, GM_TIP_ITEM_CHILD_NAME, true);
        MakeText(m_frameId, GM_TIP_ITEM_CHILD_DESCRIPTION, false);
        // The second description and the stack line share child code 2, so a tooltip can have one
        // or the other but not both.
        if (m_kind == Kind::Compare) {
            MakeText(m_frameId, GM_TIP_ITEM_CHILD_NAME_B, true);
            MakeText(m_frameId, GM_TIP_ITEM_CHILD_DESCRIPTION_B, false);
        } else if (m_kind == Kind::Stack) {
            MakeText(m_frameId, GM_TIP_ITEM_CHILD_STACK, false);
        }
        // For the three kinds left out, m_a is a table index. Shows compares it as an item id, so
        // a broadcast about an item that happens to have the same number would trigger a pointless
        // rebuild.
        if (m_kind != Kind::Element && m_kind != Kind::Pvp && m_kind != Kind::Unlock)
            FrameRegisterBroadcast(m_frameId, UI_MSG_ITEM_CHANGED);
        // Comes last: Build reads the fields set above and looks up the children just made.
        Build();
    }

    // Tells whether a changed item concerns this tooltip. The second id counts only when
    // comparing, since in the other kinds m_b is a quantity, a stack size or 0.
    bool Shows(uint32_t itemId) const { return itemId == m_a || (m_kind == Kind::Compare && itemId == m_b); }

    // An item's texts (an item the server took away keeps what the tooltip shows); owner is
    // the value of the character the item is shown on, 0 for none.
    bool BuildItem(uint32_t itemId, uint32_t quantity, uint32_t owner, std::u16string* name,
                   std::u16string* description) const {
        ASSERTMSG(itemId, "itemId");
        if (!ItemCliValidate(itemId))
            return false;
        ItemCliBuildText(itemId, m_flags, quantity, owner, name, description);
        return true;
    }

    // The value of the character whose inventory holds the item, when the tooltip shows the
    // item as worn and that character is in view; else 0.
    uint32_t WornOwner(uint32_t itemId) const {
        // The style is tested first, so a tooltip without it goes on with owner 0 and asks nothing
        // about the inventory.
        if (!FrameTestStyles(m_frameId, GM_TIP_ITEM_STYLE_WORN) || !ItemCliValidate(itemId))
            return 0;
        // Goes from item to inventory, from inventory to agent and from agent to its text value; a
        // 0 at either of the first two steps, or an agent that does not validate, ends in 0.
        const uint32_t inventory = ItemCliGetOwnerAgent(itemId);
        const uint32_t agent = inventory ? GmItemGetInventoryAgent(inventory) : 0;
        return agent && AvCharValidate(agent) ? AvCharGetItemTextValue(agent) : 0;
    }

    // Writes the current texts into the children. It runs once from OnCreate and again for each
    // matching item change, and it does not ask for a layout itself; the message handler does that
    // afterwards.
    void Build() {
        std::u16string name, description;
        switch (m_kind) {
            case Kind::Element: {
                // Elements have plain text ids for both lines, so this case fills the children
                // directly and skips the shared SetPair below.
                CtlTextMlSetCodedText(FrameGetChild(m_frameId, GM_TIP_ITEM_CHILD_NAME), ItemCliGetElementName(m_a));
                // The lowest bit of the record's second word picks one of two neighbouring texts:
                // 2457 when clear, 2458 when set.
                const uint32_t text = TEXT_ELEMENT + (ConstItemGetElement(m_a)->word[1] & 1);
                CtlTextMlSetCodedText(FrameGetChild(m_frameId, GM_TIP_ITEM_CHILD_DESCRIPTION), TextEncodeId(text));
                return;
            }
            case Kind::Pvp:
                ASSERTMSG(m_a < ITEM_PVP_ITEM_COUNT, "index < ITEM_PVP_ITEM_COUNT");
                name = TextEncodeId(ConstItemPvpGetItem(m_a)->word[PVP_ITEM_WORD_NAME]);
                break;
            case Kind::Unlock:
                ASSERTMSG(m_a < ITEM_PVP_UNLOCK_COUNT, "unlock < ITEM_PVP_UNLOCK_COUNT");
                ItemCliPvpUnlockBuildName(m_a, m_flags, 0, nullptr, &name, &description);
                break;
            case Kind::Item:
                if (!BuildItem(m_a, 0, WornOwner(m_a), &name, &description))
                    return;
                break;
            case Kind::Stack:
                if (!BuildItem(m_a, 0, 0, &name, &description))
                    return;
                break;
            // The one kind that hands a quantity to the text builder; the other item kinds pass 0.
            case Kind::Quantity:
                if (!BuildItem(m_a, m_b, 0, &name, &description))
                    return;
                break;
            case Kind::Compare: {
                std::u16string nameB, descriptionB;
                // Both items must build before either pair is written. If one is gone, the whole
                // tooltip keeps its old texts instead of mixing old and new.
                if (!BuildItem(m_a, 0, 0, &name, &description) || !BuildItem(m_b, 0, 0, &nameB, &descriptionB))
                    return;
                SetPair(m_frameId, GM_TIP_ITEM_CHILD_NAME_B, GM_TIP_ITEM_CHILD_DESCRIPTION_B, nameB, descriptionB);
                break;
            }
        }
        SetPair(m_frameId, GM_TIP_ITEM_CHILD_NAME, GM_TIP_ITEM_CHILD_DESCRIPTION, name, description);
        if (m_kind == Kind::Stack) {
            // Whole stacks only, by integer division. With a stack size of 100, a quantity of 250
            // gives 2 and the line names 2 and 100; a quantity of 40 gives 0, so the other text is
            // used and names just the stack size.
            const uint32_t quantity = ItemCliGetQuantity(m_a);
            // Held in a local string so that the pointer given to TextEncode stays valid for the
            // whole call.
            const std::u16string itemName = ItemCliGetName(m_a, m_flags, 0);
            const char16_t* line =
                quantity / m_b >= 1
                    ? TextEncode(TEXT_STACKS, TEXT_PARAM_CODED1, itemName.c_str(), TEXT_PARAM_NUM1, quantity / m_b,
                                 TEXT_PARAM_NUM2, m_b, TEXT_PARAM_END)
                    : TextEncode(TEXT_STACK, TEXT_PARAM_CODED1, itemName.c_str(), TEXT_PARAM_NUM1, m_b, TEXT_PARAM_END);
            CtlTextMlSetCodedText(FrameGetChild(m_frameId, GM_TIP_ITEM_CHILD_STACK), line);
        }
    }

    // Works down from the top: margins is the area still free, and each placement or shrink takes
    // its share before the next one.
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        FrameRect margins{0, 0, layout.width, layout.height};
        PlacePair(m_frameId, GM_TIP_ITEM_CHILD_NAME, GM_TIP_ITEM_CHILD_DESCRIPTION, &margins);
        if (m_kind == Kind::Compare) {
            // Half a line parts the two items, while the stack line below gets a full line.
            // OnMeasure adds the same amounts.
            FrameMarginsShrink(LineHeight(m_frameId) / 2, FRAME_MARGINS_TOP, &margins);
            PlacePair(m_frameId, GM_TIP_ITEM_CHILD_NAME_B, GM_TIP_ITEM_CHILD_DESCRIPTION_B, &margins);
        } else if (m_kind == Kind::Stack) {
            FrameMarginsShrink(LineHeight(m_frameId), FRAME_MARGINS_TOP, &margins);
            FramePlaceInMargins(FrameGetChild(m_frameId, GM_TIP_ITEM_CHILD_STACK), PLACE_FLAGS, &margins, nullptr);
        }
    }

    void OnMeasure(void* data) override {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
        // A width of 0 or less in the message counts as no limit, leaving the tooltip's own
        // maximum. An offer of 250 gives 250, one of 600 gives 400.
        const float limit = measure.width > 0 ? std::min(measure.width, GM_TIP_ITEM_MAX_WIDTH) : GM_TIP_ITEM_MAX_WIDTH;
        Coord2f size = MeasurePair(m_frameId, GM_TIP_ITEM_CHILD_NAME, GM_TIP_ITEM_CHILD_DESCRIPTION, limit);
        if (m_kind == Kind::Compare) {
            const Coord2f b = MeasurePair(m_frameId, GM_TIP_ITEM_CHILD_NAME_B, GM_TIP_ITEM_CHILD_DESCRIPTION_B, limit);
            // Example: pairs of 300 by 60 and 250 by 40 with a font height of 16 give 300 by 60 +
            // 8 + 40 = 108.
            size = {std::max(size.x, b.x), size.y + LineHeight(m_frameId) / 2 + b.y};
        } else if (m_kind == Kind::Stack) {
            Coord2f line{};
            FrameMeasure(&line, FrameGetChild(m_frameId, GM_TIP_ITEM_CHILD_STACK), Coord2f{limit, 0});
            size = {std::min(std::max(size.x, line.x), limit), size.y + LineHeight(m_frameId) + line.y};
        }
        // As with the width, a height of 0 or less means no limit; otherwise the result is cut to
        // what was offered.
        if (measure.height > 0)
            size.y = std::min(size.y, measure.height);
        *measure.size = size;
    }

    Kind m_kind;
    // m_a is the element, PvP item or unlock index, or else the item id. m_b is the second item,
    // the quantity or the stack size, and stays 0 for the remaining kinds. m_flags goes to the
    // item module's text calls, so Element and Pvp do not use it.
    uint32_t m_a = 0, m_b = 0, m_flags = 0;
};

// The shared message handler, instantiated once per kind. The kind has to be a template argument
// because the factory lambda below captures nothing and still must know which kind to make.
template <Kind K>
uintptr_t TipProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        // Names the tip control as the base procedure. This concerns the class, so it returns
        // before the instance slot is looked at.
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = UiCtlTipProc; return 0;
        case FRAME_MSG_CREATE: ASSERTMSG(!*hdr->param, "!obj"); break;
        case UI_MSG_ITEM_CHANGED:
            // The broadcast can only be served with a message and a living instance; without them
            // it just goes on to the base procedure.
            if (data && hdr->param && *hdr->param) {
                CTipItem* tip = UiCtlInstanceGet<CTipItem>(hdr);
                if (tip->Shows(static_cast<const UiMsgItemChanged*>(data)->itemId)) {
                    // New text can change the tooltip's size, so the layout update has to follow
                    // the rebuild.
                    tip->Build();
                    FrameUpdateLayout(hdr->frameId);
                }
            }
            return FrameCallBaseProc(hdr, data, result);
        default: break;
    }
    return UiCtlInstanceDispatch(hdr, data, result, [] { return static_cast<CUiCtlInstance*>(new CTipItem(K)); });
}

}  // namespace

// The exported procedures differ only in the kind they pass on; whoever installs one must supply
// the parameter form that this kind's case in OnCreate reads.
uintptr_t GmTipItemElementProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return TipProc<Kind::Element>(hdr, data, result);
}
uintptr_t GmTipItemProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return TipProc<Kind::Item>(hdr, data, result);
}
uintptr_t GmTipItemPvpProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return TipProc<Kind::Pvp>(hdr, data, result);
}
uintptr_t GmTipItemUnlockProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return TipProc<Kind::Unlock>(hdr, data, result);
}
uintptr_t GmTipItemCompareProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return TipProc<Kind::Compare>(hdr, data, result);
}
uintptr_t GmTipItemQuantityProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return TipProc<Kind::Quantity>(hdr, data, result);
}
uintptr_t GmTipItemStackProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return TipProc<Kind::Stack>(hdr, data, result);
}
