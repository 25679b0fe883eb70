// The PvP list rows: see PvpItemListEntry.h.
#include "Ui/Game/PvpItem/PvpItemListEntry.h"

#include <algorithm>
#include <string>

#include "Base/Os/Assert.h"
#include "Char/Cli/AcctCliUnlock.h"
#include "Char/Cli/ChCliAttrib.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "Item/Cli/ItCliApi.h"
#include "Item/Cli/ItCliPvp.h"
#include "Ui/Game/Controls/GmCtlItemImage.h"
#include "Ui/Game/GmItemHelpers.h"
#include "Ui/Game/PvpItem/PvpItemInt.h"
#include "Ui/UiApi.h"
#include "Ui/UiArt.h"

// Draws one row of the PvP lists, a picture with a name and a description, and decides whether an
// agent meets an item's attribute requirement. Item and upgrade rows share one message handler and
// one state record. Creation copies the list's parameter, makes the child frames and then
// refreshes; a refresh asks the list for its agent, works out lock and usability, sets colours and
// picture, and sends the texts to be decoded. When both texts are in, the row tells the list,
// which counts these reports. The usability stored by the refresh is what the list sorts by.
bool PvpItemIsUsable(uint32_t agent, uint32_t pvpItem) {
    uint32_t attribute = 0, rank = 0;
    if (!ItemCliPvpItemGetRequirement(pvpItem, &attribute, &rank))
        return true;
    // An attribute outside the table, or an agent without attribute data, counts as not meeting
    // the requirement. For required rank 9 a value of 8 fails and 9 passes.
    const CharAttribState* state = attribute < CHAR_ATTRIBS ? ChCliAttribFind(agent) : nullptr;
    return state && state->attrib[attribute].value >= static_cast<int32_t>(rank);
}

namespace {

constexpr uint32_t TEXT_NO_ITEM = 410;
constexpr uint32_t NAME_STYLES = 0x20300, DESCRIPTION_STYLES = 0x40300;
// The keys double as bit numbers: 1u << 1 is 2 and 1u << 2 is 4, so both texts decoded gives 6.
constexpr uint32_t KEY_NAME = 1, KEY_DESCRIPTION = 2, DECODED_BOTH = 1u << KEY_NAME | 1u << KEY_DESCRIPTION;
constexpr uint32_t UNLOCK_IMAGE_STYLES = 0x2, UNLOCK_IMAGE_LOCKED_STYLES = 0x202;
constexpr uint32_t EQUIPPED_TEXT_FLAGS = 256;
constexpr Coord2f ITEM_IMAGE{52, 64}, UPGRADE_IMAGE{26, 32};

// State of one row. Index 0 is the special row, and equipped matters only there: it holds the item
// now worn in the slot, or 0.
struct PvpItemRow {
    bool notMet = false;  // the agent lacks the item's required rank
    FrameId frame = 0;
    int32_t index = -1;
    uint32_t equipped = 0;
    uint32_t decoded = 0;  // bit per decode key
    bool selected = false;
    uint32_t slot = ITEM_EQUIP_SLOTS;
    bool isUpgrade = false;
    uint32_t agent = 0;
};

FrameId Child(const PvpItemRow& r, int32_t code) {
    return FrameGetChild(r.frame, code);
}

// Only upgrades can be locked, and index 0 is exempt so that "no upgrade" can always be chosen. An
// item the agent cannot use is coloured differently but stays selectable.
bool Locked(const PvpItemRow& r) {
    return r.isUpgrade && r.index > 0 && PvpUnlockIsLocked(static_cast<uint32_t>(r.index));
}

void SetColour(FrameId text, uint32_t colour) {
    FrameSendMsg(text, CTL_TEXT_MSG_SET_COLOR, &colour, nullptr);
}

// Shows the texts once decoded; an empty one counts as decoded at once.
void SetTexts(PvpItemRow& r, const char16_t* name, const char16_t* description) {
    r.decoded = 0;
    // Old texts are cleared first, so the row does not show them beside the new picture while the
    // new ones are decoded.
    CtlTextSetText(Child(r, PVP_ROW_CHILD_NAME), u"");
    CtlTextSetText(Child(r, PVP_ROW_CHILD_DESCRIPTION), u"");
    const uint32_t keys[2] = {KEY_NAME, KEY_DESCRIPTION};
    const char16_t* texts[2] = {name, description};
    for (uint32_t i = 0; i < 2; ++i) {
        if (texts[i] && *texts[i])
            FrameDecodeText(r.frame, texts[i], keys[i]);
        else
            r.decoded |= 1u << keys[i];
    }
    if (r.decoded == DECODED_BOTH)
        FrameNotifyParent(r.frame, PVP_ROW_NOTIFY_DECODED, nullptr, nullptr);
}

// The kind says what the id refers to: a PvP item index, an unlock index or an existing item.
void SetImage(const PvpItemRow& r, uint32_t itemId, uint32_t kind) {
    const GmCtlItemSet set{0, itemId, kind};
    FrameSendMsg(Child(r, PVP_ROW_CHILD_IMAGE), GM_CTL_ITEM_MSG_SET_ITEM, const_cast<GmCtlItemSet*>(&set), nullptr);
}

void Refresh(PvpItemRow& r) {
    uint32_t agent = r.agent;
    // If nobody answers, the row keeps the agent it has. This comes first because usability is
    // judged for that agent.
    FrameNotifyParent(r.frame, PVP_ROW_NOTIFY_GET_AGENT, nullptr, &agent);
    r.agent = agent;
    const FrameId image = Child(r, PVP_ROW_CHILD_IMAGE);
    const uint32_t index = static_cast<uint32_t>(std::max(r.index, 0));
    const bool locked = Locked(r);
    r.notMet = !r.isUpgrade && index && !PvpItemIsUsable(r.agent, index);
    SetColour(Child(r, PVP_ROW_CHILD_NAME), locked ? PVP_ROW_LOCKED_NAME_COLOUR : PVP_ROW_NAME_COLOUR);
    // Locked outranks unmet. An unmet requirement changes only the description's colour; the name
    // keeps the normal one.
    SetColour(Child(r, PVP_ROW_CHILD_DESCRIPTION), locked     ? PVP_ROW_LOCKED_TEXT_COLOUR
                                                   : r.notMet ? PVP_ROW_UNUSABLE_COLOUR
                                                              : PVP_ROW_TEXT_COLOUR);
    // Disabling is what makes a locked row ignore clicks, since the mouse handler tests for it.
    FrameEnable(r.frame, locked ? 0 : 1);
    // A locked row must not look selected; PVP_ROW_MSG_SELECT refuses it on the same ground.
    if (locked && r.selected) {
        r.selected = false;
        FrameInvalidate(r.frame);
    }
    if (r.isUpgrade && index) {
        FrameSendMsg(image, GM_CTL_ITEM_MSG_SET_STYLE,
                     reinterpret_cast<void*>(uintptr_t{locked ? UNLOCK_IMAGE_LOCKED_STYLES : UNLOCK_IMAGE_STYLES}),
                     nullptr);
        SetImage(r, index, GM_CTL_ITEM_TYPE_PVP_UNLOCK);
        const char16_t *name = nullptr, *description = nullptr;
        AccountCliUnlockDescribeItem(index, 0, &name, &description);
        // The texts live in the account module's scratch space: copies go to the decoder.
        const std::u16string nameText = name ? name : u"", descriptionText = description ? description : u"";
        SetTexts(r, nameText.c_str(), descriptionText.c_str());
    } else if (index) {
        SetImage(r, index, GM_CTL_ITEM_TYPE_PVP_ITEM);
        std::u16string name, description;
        ItemCliPvpItemBuildName(index, 0, &name, &description);
        SetTexts(r, name.c_str(), description.c_str());
    } else if (!r.isUpgrade && r.equipped && ItemCliHasDetail(r.equipped)) {
        // The worn item is described from its own data, which must have arrived; until then the
        // row falls to the last branch.
        SetImage(r, r.equipped, GM_CTL_ITEM_TYPE_ITEM);
        std::u16string name, description;
        ItemCliBuildText(r.equipped, EQUIPPED_TEXT_FLAGS, 0, 0, &name, &description);
        SetTexts(r, name.c_str(), description.c_str());
    } else {
        // Reached by the "no upgrade" row, by an empty slot and by a worn item without details.
        SetImage(r, 0, GM_CTL_ITEM_TYPE_ITEM);
        SetTexts(r, TextEncodeId(TEXT_NO_ITEM), nullptr);
    }
}

void OnCreate(PvpItemRow& r, const PvpRowParam& param) {
    r.agent = param.agent;
    r.index = static_cast<int32_t>(param.index);
    r.equipped = param.equipped;
    r.slot = param.slot;
    const GmCtlItemImageParam imageParam{GM_CTL_ITEM_STYLE_NO_TIP, 0, 0, GM_CTL_ITEM_TYPE_ITEM};
    const FrameId image = FrameCreate(r.frame, 0, PVP_ROW_CHILD_IMAGE, GmCtlItemImageProc,
                                      const_cast<GmCtlItemImageParam*>(&imageParam), nullptr);
    // Clicks on the picture are the row's.
    FrameSetMouseFlags(image, 0, ~0u);
    FrameCreate(r.frame, NAME_STYLES, PVP_ROW_CHILD_NAME, CtlTextProc, nullptr, nullptr);
    FrameCreate(r.frame, DESCRIPTION_STYLES, PVP_ROW_CHILD_DESCRIPTION, CtlTextProc, nullptr, nullptr);
    // Each row listens only for what can change it. Ordinary item rows register for nothing and
    // are refreshed by the list when attributes change.
    if (r.isUpgrade)
        FrameRegisterBroadcast(r.frame, UI_MSG_ACCOUNT_ITEM_UNLOCKED);
    else if (r.index == 0)
        for (uint32_t msgId :
             {UI_MSG_INVENTORY_ITEM_EQUIPPED, UI_MSG_INVENTORY_ITEM_REMOVED, UI_MSG_INVENTORY_ITEM_UNEQUIPPED})
            FrameRegisterBroadcast(r.frame, msgId);
    // Must come last, as it colours and fills the children made above.
    Refresh(r);
}

// The special row of an item list follows what is equipped in its slot.
void OnInventory(PvpItemRow& r, uint32_t msgId, const UiMsgInventory& msg) {
    // The broadcast covers all inventories, so changes to another owner's items are dropped here.
    if (r.isUpgrade || r.index != 0 || !r.agent || msg.owner != GmItemGetInventory(r.agent))
        return;
    if (msgId == UI_MSG_INVENTORY_ITEM_EQUIPPED) {
        if (msg.word[1] != r.slot)
            return;
        r.equipped = msg.word[0];
    } else if (msg.word[0] == r.equipped && r.equipped) {
        r.equipped = 0;
    } else {
        return;
    }
    Refresh(r);
}

// Places (or only measures) the picture on the left and the two texts beside it.
float Place(const PvpItemRow& r, float width, float height, bool move) {
    const float half = FrameGetFontHeight(r.frame) / 2;
    FrameRect margins{0, 0, width, height};
    FrameMarginsShrink(half / 2, FRAME_MARGINS_TOP | FRAME_MARGINS_BOTTOM, &margins);
    const Coord2f size = r.isUpgrade ? UPGRADE_IMAGE : ITEM_IMAGE;
    FrameMarginsParams image{FrameMarginsParams::INPUT_FIXED_WIDTH | FrameMarginsParams::INPUT_FIXED_HEIGHT,
                             size.x, size.y, 0, 0, 0, 0};
    Coord2f occupied{};
    const uint32_t imageFlags = FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_CONSUME_WIDTH;
    if (move)
        FramePlaceInMargins(Child(r, PVP_ROW_CHILD_IMAGE), imageFlags, &margins, &image);
    else
        FrameMeasureInMargins(Child(r, PVP_ROW_CHILD_IMAGE), imageFlags, &margins, &occupied, &image);
    FrameMarginsShrink(half, FRAME_MARGINS_LEFT, &margins);
    float texts = 0;
    // The order matters: the name takes its height from the margins first, and the description
    // gets the space below it.
    for (int32_t code : {PVP_ROW_CHILD_NAME, PVP_ROW_CHILD_DESCRIPTION}) {
        FrameMarginsParams text{};
        const uint32_t flags = FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_CONSUME_HEIGHT;
        if (move) {
            FramePlaceInMargins(Child(r, code), flags, &margins, &text);
        } else {
            Coord2f textOccupied{};
            FrameMeasureInMargins(Child(r, code), flags, &margins, &textOccupied, &text);
        }
        texts += text.resultHeight;
    }
    return std::max(size.y, texts) + half;
}

uintptr_t RowProc(const FrameMsgHdr* hdr, void* data, void* result, bool isUpgrade) {
    if (!hdr->param)
        return FrameCallBaseProc(hdr, data, result);
    auto* r = static_cast<PvpItemRow*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const auto* param = *static_cast<const PvpRowParam* const*>(data);
            ASSERTMSG(param, "msg.createParam");
            ASSERTMSG(!r, "!*hdr.param");
            r = new PvpItemRow;
            *hdr->param = r;
            r->frame = hdr->frameId;
            // Set before OnCreate, which registers broadcasts and picks the contents by it.
            r->isUpgrade = isUpgrade;
            const uintptr_t answer = FrameCallBaseProc(hdr, data, result);
            OnCreate(*r, *param);
            return answer;
        }
        case FRAME_MSG_DESTROY:
            delete r;
            *hdr->param = nullptr;
            return FrameCallBaseProc(hdr, data, result);
        default: break;
    }
    if (!r)
        return FrameCallBaseProc(hdr, data, result);
    switch (hdr->msgId) {
        case PVP_ROW_MSG_GET_INDEX: *static_cast<uintptr_t*>(result) = static_cast<uintptr_t>(r->index); return 0;
        case PVP_ROW_MSG_SELECT: {
            // The answer is the state after the request, not an acknowledgement. The list relies
            // on this: a locked row answers 0, and the list then tries the first shown row.
            const bool on = data && !Locked(*r);
            if (on != r->selected) {
                r->selected = on;
                FrameInvalidate(r->frame);
            }
            if (result)
                *static_cast<uintptr_t*>(result) = r->selected ? 1 : 0;
            return 0;
        }
        // Answers from the last refresh without asking the attributes again; upgrade rows are
        // always usable in this sense.
        case PVP_ROW_MSG_IS_USABLE:
            *static_cast<uintptr_t*>(result) = !r->notMet;
            return 0;
        case PVP_ROW_MSG_REFRESH:
        case UI_MSG_ACCOUNT_ITEM_UNLOCKED: Refresh(*r); return 0;
        case UI_MSG_INVENTORY_ITEM_EQUIPPED:
        case UI_MSG_INVENTORY_ITEM_REMOVED:
        case UI_MSG_INVENTORY_ITEM_UNEQUIPPED:
            if (data)
                OnInventory(*r, hdr->msgId, *static_cast<const UiMsgInventory*>(data));
            return 0;
        case FRAME_MSG_TEXT_DECODED: {
            const auto& decoded = *static_cast<const FrameTextDecodedMsg*>(data);
            const int32_t code = decoded.key == KEY_NAME          ? PVP_ROW_CHILD_NAME
                                 : decoded.key == KEY_DESCRIPTION ? PVP_ROW_CHILD_DESCRIPTION
                                                                  : -1;
            if (code < 0)
                return 0;
            CtlTextSetText(Child(*r, code), decoded.text ? decoded.text : u"");
            // The report goes out only on the step from incomplete to complete, so one set of
            // texts is counted once by the list.
            const uint32_t before = r->decoded;
            r->decoded |= 1u << decoded.key;
            if (before != DECODED_BOTH && r->decoded == DECODED_BOTH)
                FrameNotifyParent(r->frame, PVP_ROW_NOTIFY_DECODED, nullptr, nullptr);
            // The row's height depends on its texts, so it has to be measured again.
            FrameInvalidateLayout(r->frame);
            return 0;
        }
        case FRAME_MSG_MOUSE_DOWN: {
            const auto& mouse = *static_cast<const FrameMouseMsg*>(data);
            // Other buttons and locked rows go on to the base handler, with no sound and no
            // report.
            if (mouse.button != 0 || !FrameIsEnabled(r->frame))
                break;
            UiPlaySound(UiArtName(UI_SOUND_CLICK).path, false);
            FrameNotifyParent(r->frame, (mouse.flags & 1) ? PVP_ROW_NOTIFY_DOUBLE_CLICKED : PVP_ROW_NOTIFY_CLICKED,
                              reinterpret_cast<void*>(static_cast<uintptr_t>(r->index)), nullptr);
            return 0;
        }
        // The highlight drawn in the paint message depends on hovering, so entering or leaving
        // needs a repaint.
        case FRAME_MSG_MOUSE_HOVER: FrameInvalidate(r->frame); break;
        case FRAME_MSG_PAINT: {
            const auto& paint = *static_cast<const FramePaintMsg*>(data);
            if (paint.layerMask & 1)
                UiArtAddHighlight(r->frame, paint.inner, 0, r->selected, FrameIsHovered(r->frame), nullptr);
            break;
        }
        case FRAME_MSG_LAYOUT: {
            const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
            Place(*r, layout.width, layout.height, true);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
            // Takes the offered width as it is and asks only for a height of its own.
            if (measure.size)
                *measure.size = Coord2f{measure.width, Place(*r, measure.width, measure.height, false)};
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

}  // namespace

// The list picks this or PvpUpgradeRowProc when it adds a row, which fixes the row's kind for its
// lifetime.
uintptr_t PvpItemRowProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return RowProc(hdr, data, result, false);
}

uintptr_t PvpUpgradeRowProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return RowProc(hdr, data, result, true);
}
