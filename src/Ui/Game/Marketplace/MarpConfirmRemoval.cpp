/*
 * Asks the player to confirm before a listed item is removed and carries the answer to the parent
 * frame. MarpConfirmRemovalOpen decides whether the question is needed and creates the dialog;
 * MarpConfirmRemovalProc then keeps one Instance in the frame's param slot from FRAME_MSG_CREATE
 * to FRAME_MSG_DESTROY. Handlers that need state reach it through Get, so they must not run before
 * Create. A button press goes through Answer, which notifies first and destroys second. The agent
 * and slot messages only store and hand back the caller's values; the dialog itself makes no use
 * of them.
 */
#include "Ui/Game/Marketplace/MarpConfirmRemoval.h"

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>

#include "Base/Os/Assert.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "Item/Cli/ItCliApi.h"
#include "Item/Cli/ItCliFile.h"
#include "Pref/PrIds.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/UiOps.h"

namespace {

constexpr uint32_t TEXT_CONFIRM = 32, TEXT_CANCEL = 24;
constexpr uint32_t CONFIRM_STYLES = 0x44300, CANCEL_STYLES = 0x42300;
constexpr uint32_t BASE_FLAGS = 0x30, BUTTON_CLASS_FLAGS = 2, DIALOG_CLASS_FLAGS = 1;
constexpr uint32_t NAME_FLAGS = 247;

struct Instance {
    FrameId frameId = 0;
    uint32_t targetItemId = 0;
    uint32_t displayItemId = 0;
    // Starts at the first invalid reason, so an instance whose reason was never filled in fails
    // the range assertion in Create.
    uint32_t removalReason = MARKETPLACE_CONFIRM_REMOVAL_REASONS;
    // Null means nothing was parked yet, which keeps a parked 0 distinct from no value.
    std::unique_ptr<uint32_t> contextAgentId;
    std::unique_ptr<MarpInventorySlot> contextInventorySlot;
};

Instance* Get(const FrameMsgHdr* hdr) {
    ASSERTMSG(hdr->param && *hdr->param, "ptr");
    return static_cast<Instance*>(*hdr->param);
}

void Create(const FrameMsgHdr* hdr, void* data) {
    // The message data points at the create parameter's pointer, hence the double indirection. The
    // fields are copied because the parameter lives on the opener's stack.
    const auto* param = *static_cast<const MarpConfirmRemovalParam* const*>(data);
    ASSERTMSG(param, "msg.createParam");
    auto* self = new Instance;
    *hdr->param = self;
    self->frameId = hdr->frameId;
    self->targetItemId = param->targetItemId;
    self->displayItemId = param->displayItemId;
    self->removalReason = param->reason;
    ASSERTMSG(self->targetItemId, "m_targetItemId");
    ASSERTMSG(self->removalReason < MARKETPLACE_CONFIRM_REMOVAL_REASONS,
              "m_removalReason < MARKETPLACE_CONFIRM_REMOVAL_REASONS");
    // Reason 1 passes the range assertion (1 < 10) but has no text, so it stops here, before a
    // child is created.
    const uint32_t text = MarpConfirmRemovalText(self->removalReason);
    for (auto [code, styles, label] : {std::tuple{MARP_CONFIRM_CHILD_CONFIRM, CONFIRM_STYLES, TEXT_CONFIRM},
                                       std::tuple{MARP_CONFIRM_CHILD_CANCEL, CANCEL_STYLES, TEXT_CANCEL}}) {
        const FrameId button = FrameCreate(hdr->frameId, styles, code, UiCtlBtnProc,
                                           const_cast<char16_t*>(TextEncodeId(label)), nullptr);
        FrameSetClassFlags(button, UiCtlBtnProc, BUTTON_CLASS_FLAGS, 0);
    }
    // A display item of 0 means the question names the item being removed: target 500 with display
    // 0 names 500, with display 620 it names 620.
    const uint32_t shown = self->displayItemId ? self->displayItemId : self->targetItemId;
    std::u16string name;
    // An item the module no longer knows in full is named with nothing rather than stopping.
    if (ItemCliHasDetail(shown))
        ItemCliBuildText(shown, NAME_FLAGS, 0, 0, &name, nullptr);
    const FrameId body = FrameCreate(hdr->frameId, 0, MARP_CONFIRM_CHILD_TEXT, CtlTextMlProc, nullptr, nullptr);
    CtlTextMlSetCodedText(body, TextEncode(text, TEXT_PARAM_CODED1, name.c_str(), TEXT_PARAM_END));
}

// Tells the parent the answer; then the dialog goes.
void Answer(Instance* self, uint32_t notifyId) {
    // The frame id is copied so that self is not read after the notification. The parent is told
    // before the destroy, so its handler can still fetch the parked agent or slot from the living
    // dialog.
    const FrameId frame = self->frameId;
    FrameNotifyParent(frame, notifyId, reinterpret_cast<void*>(uintptr_t{self->targetItemId}), nullptr);
    FrameDestroy(frame);
}

void Layout(Instance* self, const FrameLayoutMsg& layout) {
    const FrameId frame = self->frameId;
    FrameRect margins{0, 0, layout.width, layout.height};
    // The text takes its height off the top margin, so what follows starts below it.
    FramePlaceInMargins(FrameGetChild(frame, MARP_CONFIRM_CHILD_TEXT),
                        FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_CONSUME_HEIGHT, &margins, nullptr);
    // Leaves a gap one font height tall between text and buttons; Measure adds the same height, so
    // change both together.
    FrameMarginsShrink(FrameGetFontHeight(frame), FRAME_MARGINS_TOP, &margins);
    // Each button consumes width from the right, so Cancel, placed first, gets the right edge and
    // Confirm lands to its left.
    for (int32_t code : {MARP_CONFIRM_CHILD_CANCEL, MARP_CONFIRM_CHILD_CONFIRM})
        FramePlaceInMargins(FrameGetChild(frame, code),
                            FRAME_MARGINS_TOP | FRAME_MARGINS_RIGHT | FRAME_MARGINS_CONSUME_WIDTH, &margins, nullptr);
}

void Measure(Instance* self, const FrameMeasureMsg& measure) {
    const FrameId frame = self->frameId;
    Coord2f confirm{}, cancel{}, text{};
    FrameMeasure(&confirm, FrameGetChild(frame, MARP_CONFIRM_CHILD_CONFIRM), Coord2f{measure.width, measure.height});
    FrameMeasure(&cancel, FrameGetChild(frame, MARP_CONFIRM_CHILD_CANCEL), Coord2f{measure.width, measure.height});
    // The two buttons side by side set the width, and the text is then measured within it. With
    // buttons of 80 x 20 and 70 x 22, a text 36 tall and a font height of 12, the dialog is 150
    // wide and 36 + 12 + 22 = 70 tall.
    const float width = confirm.x + cancel.x;
    FrameMeasure(&text, FrameGetChild(frame, MARP_CONFIRM_CHILD_TEXT), Coord2f{width, measure.height});
    *measure.size = Coord2f{width, text.y + FrameGetFontHeight(frame) + std::max(confirm.y, cancel.y)};
}

}  // namespace

uint32_t MarpConfirmRemovalText(uint32_t reason) {
    switch (reason) {
        case 0: return 78775;
        case 2: return 79421;
        case 3: return 78776;
        case 4: return 78777;
        case 5: return 78778;
        case 6:
        case 7:
        case 8:
        case 9: return 78779;
        default: FATAL("No valid case for switch variable '\"\"'");
    }
}

// Whether taking the item away asks first: a market page lists it and the player keeps the
// delisting warning (preference MarketplaceDelistWarning) on.
static bool MarpConfirmRemovalNeeded(uint32_t targetItemId) {
    // The zero test comes first, so the listing is never queried for item 0.
    return targetItemId && ItemCliMarketIsListed(targetItemId) &&
           UiGetOps()->prefFlag(PREF_FLAG_MARKETPLACE_DELIST_WARNING) != 0;
}

FrameId MarpConfirmRemovalOpen(FrameId parent, int32_t childCode, uint32_t targetItemId, uint32_t displayItemId,
                               uint32_t reason) {
    if (!MarpConfirmRemovalNeeded(targetItemId))
        return 0;
    // Reached only when a new question is due. The dialog replaced here sends its parent no
    // answer, as its destroy case just frees the instance.
    if (const FrameId old = FrameGetChild(parent, childCode))
        FrameDestroy(old);
    const MarpConfirmRemovalParam param{targetItemId, displayItemId, reason};
    // Centred on the screen above everything, whatever small control asks.
    return FrameCreate(parent, FRAME_STYLE_MODAL | FRAME_STYLE_POPUP, childCode, MarpConfirmRemovalProc,
                       const_cast<MarpConfirmRemovalParam*>(&param), nullptr);
}

uintptr_t MarpConfirmRemovalProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseFlags |= BASE_FLAGS; return 0;
        case FRAME_MSG_CREATE: Create(hdr, data); return 0;
        // The dialog class is added on the later CREATED message, after Create has built the
        // children.
        case FRAME_MSG_CREATED: FrameAddClass(hdr->frameId, UiCtlDlgProc, DIALOG_CLASS_FLAGS); return 0;
        case FRAME_MSG_CLOSE:
            // The parent decides: the dialog stays until it is answered or destroyed.
            FrameNotifyParent(hdr->frameId, MARP_CONFIRM_NOTIFY_CANCEL,
                              reinterpret_cast<void*>(uintptr_t{Get(hdr)->targetItemId}), nullptr);
            if (result)
                *static_cast<uint32_t*>(result) = 1;
            return 0;
        case FRAME_MSG_DESTROY:
            // Uses the param slot directly instead of Get, so a destroy without an instance
            // passes: deleting null does nothing.
            delete static_cast<Instance*>(*hdr->param);
            *hdr->param = nullptr;
            return 0;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& n = *static_cast<const FrameNotifyMsg*>(data);
            // This 7 is the button's own notification id, told apart by child code; the 7 or 8
            // sent on to the parent is chosen by Answer's argument.
            if (n.notifyId == 7 && n.childCode == MARP_CONFIRM_CHILD_CONFIRM)
                Answer(Get(hdr), MARP_CONFIRM_NOTIFY_CONFIRM);
            else if (n.notifyId == 7 && n.childCode == MARP_CONFIRM_CHILD_CANCEL)
                Answer(Get(hdr), MARP_CONFIRM_NOTIFY_CANCEL);
            return 0;
        }
        case MARP_CONFIRM_MSG_GET_ITEM:
            ASSERTMSG(result, "itemId");
            *static_cast<uint32_t*>(result) = Get(hdr)->targetItemId;
            return 0;
        case MARP_CONFIRM_MSG_GET_AGENT: {
            ASSERTMSG(result, "agentId");
            const Instance* self = Get(hdr);
            // Reading an agent that was never parked stops here, so callers must send
            // MARP_CONFIRM_MSG_SET_AGENT first.
            ASSERTMSG(self->contextAgentId, "m_contextAgentId");
            *static_cast<uint32_t*>(result) = *self->contextAgentId;
            return 0;
        }
        case MARP_CONFIRM_MSG_GET_SLOT: {
            ASSERTMSG(result, "inventorySlot");
            const Instance* self = Get(hdr);
            ASSERTMSG(self->contextInventorySlot, "m_contextInventorySlot");
            *static_cast<MarpInventorySlot*>(result) = *self->contextInventorySlot;
            return 0;
        }
        // The data word is the id itself, not a pointer, so it is not checked for null and 0 can
        // be parked.
        case MARP_CONFIRM_MSG_SET_AGENT: {
            Instance* self = Get(hdr);
            if (!self->contextAgentId)
                self->contextAgentId = std::make_unique<uint32_t>();
            *self->contextAgentId = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
            return 0;
        }
        case MARP_CONFIRM_MSG_SET_SLOT: {
            // Unlike the agent, the slot arrives by pointer and is copied, so the caller's own
            // value need not outlive the message.
            ASSERTMSG(data, "inventorySlot");
            Instance* self = Get(hdr);
            if (!self->contextInventorySlot)
                self->contextInventorySlot = std::make_unique<MarpInventorySlot>();
            *self->contextInventorySlot = *static_cast<const MarpInventorySlot*>(data);
            return 0;
        }
        case FRAME_MSG_LAYOUT: Layout(Get(hdr), *static_cast<const FrameLayoutMsg*>(data)); return 0;
        case FRAME_MSG_MEASURE: Measure(Get(hdr), *static_cast<const FrameMeasureMsg*>(data)); return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
