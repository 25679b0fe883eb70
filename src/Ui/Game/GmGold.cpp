/*
 * Shows an amount of gold as text and coins, lets a user type or step an amount, and wraps that
 * entry in a modal dialog. An amount is one count of gold; where it is split, 1000 gold make one
 * platinum. Inventory broadcasts keep the parts current: the display shows the new amount or
 * recolours its text, a coin updates its cursor, and the entry recomputes its maximum. User input
 * travels upward as notifications from the entry to the dialog, which reads the final value and
 * reports it before destroying itself.
 */
#include "Ui/Game/GmGold.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlDragModel.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlImageList.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrCursor.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Frame/FrModel.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Item/Cli/ItCliApi.h"
#include "Item/Cli/ItemName.h"
#include "Ui/Controls/UiCtlEditBox.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/GmItemHelpers.h"
#include "Ui/Services/UiTip.h"
#include "Ui/UiArt.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// Carried and stored gold as the player's inventory has them (none without one).
uint32_t Carried() {
    return ItemCliHasPlayerInventory() ? ItemCliGetGold() : 0;
}
uint32_t Stored() {
    return ItemCliHasPlayerInventory() ? ItemCliGetGoldStorage() : 0;
}

// Whether a gold message is about the player's own gold.
bool PlayersGold(const void* data) {
    // Gold messages carry an owner, so those of another inventory are ignored; without a player
    // inventory or data nothing matches.
    return data && ItemCliHasPlayerInventory() &&
           static_cast<const UiMsgInventory*>(data)->owner == ItemCliGetInventoryAgent();
}

constexpr uint32_t COIN_ART = 122674, COIN_PLAT = 0, COIN_GOLD = 1;
constexpr uint32_t TEXT_NUMBER = 4, TEXT_TIP_GOLD = 765, TEXT_TIP_PLAT = 766, TEXT_SINGLE_LABEL = 31685;
constexpr uint32_t TEXT_CANCEL = 24, TEXT_MAX = 963;

// Makes a new list on each call, which the caller must close.
HFrameImageList CreateCoins() {
    return FrameImageListCreateFromArt(0, 7, 18, Coord2u{32, 32}, Coord2u{64, 32}, UiArtName(COIN_ART), 2);
}

void SetTip(FrameId frameId, uint32_t text) {
    const char16_t* tip = TextEncodeId(text);
    // The size is in bytes and includes the terminator: a tip of four characters passes 10 bytes.
    FrameSetTip(frameId, 0, UiTipTextProc, const_cast<char16_t*>(tip), (StrLen(tip) + 1) * sizeof(char16_t));
}

}  // namespace

uint32_t GmGoldGetCarried() {
    return Carried();
}

// The smaller of what is stored and what still fits. With a carried limit of 1000, 900 carried and
// 500 stored, 100 can be withdrawn.
uint32_t GmGoldGetWithdrawable() {
    const uint32_t carried = Carried();
    // Also catches an amount above the limit, where the unsigned subtraction below would wrap to a
    // huge value.
    if (carried > GOLD_CARRIED_MAX - 1)
        return 0;
    return std::min(Stored(), GOLD_CARRIED_MAX - carried);
}

// The mirror of GmGoldGetWithdrawable: carried gold, bounded by the room left in storage.
uint32_t GmGoldGetDepositable() {
    const uint32_t stored = Stored();
    if (stored > GOLD_STORAGE_MAX - 1)
        return 0;
    return std::min(Carried(), GOLD_STORAGE_MAX - stored);
}

// ---- The display ----

namespace {

constexpr uint32_t TEXT_STYLES = 0xa8300, FONT_STYLE = 16;
constexpr uint32_t ICON_STYLE_CARRIED = 0x1000, ICON_STYLE_STORAGE = 0x2000;
constexpr float ICON_MAX = 32, GROUP_GAP = 4, TEXT_RAISE = 1;
constexpr uint32_t NOTIFY_DRAG_END = 7;
constexpr uint32_t CURSOR_HAND_ART = 134684;
constexpr Coord2u CURSOR_HAND_HOT_SPOT = {7, 14};
constexpr float DRAG_SIZE = 32;

// The coin's source of gold: carried (0x1000) or stored (0x2000); 0 for a coin that is not dragged.
uint32_t CoinSource(FrameId coin) {
    return FrameTestStyles(coin, ICON_STYLE_CARRIED)   ? ICON_STYLE_CARRIED
           : FrameTestStyles(coin, ICON_STYLE_STORAGE) ? ICON_STYLE_STORAGE
                                                       : 0;
}

// One coin image. With a source style it is also a drag handle for that gold, showing a hand
// cursor while there is some to drag.
class CGmGoldIcon : public CUiCtlInstance {
public:
    void OnCreate(void* data) override {
        const auto* image = *static_cast<const CtlImageListImage* const*>(data);
        ASSERTMSG(image, "msg.createParam");
        // Takes its own reference, because the display closes its list handle independently of the
        // coin's life.
        m_list = HandleDuplicate(image->imageList);
        m_index = static_cast<uint32_t>(image->index);
        // Only a coin whose gold can be dragged takes the mouse.
        if (!CoinSource(m_frameId)) {
            FrameEnable(m_frameId, 0);
            return;
        }
        // Both messages are heard whatever the source, because UpdateCursor reads the amount again
        // instead of using the message's.
        FrameRegisterBroadcast(m_frameId, UI_MSG_INVENTORY_GOLD);
        FrameRegisterBroadcast(m_frameId, UI_MSG_INVENTORY_GOLD_STORAGE);
        UpdateCursor();
    }
    void OnDestroy() override {
        CloseDragModel();
        HandleCloseSafe(m_list);
    }
    void OnPaint(void* data) override {
        const auto& paint = *static_cast<const FramePaintMsg*>(data);
        if (paint.layerMask & (1u << 5))
            FrameAddContentImage(m_frameId, paint.inner, m_list, m_index, 5, nullptr);
    }

    uint32_t SourceGold() const {
        const uint32_t source = CoinSource(m_frameId);
        return source == ICON_STYLE_CARRIED ? Carried() : source == ICON_STYLE_STORAGE ? Stored() : 0;
    }
    void UpdateCursor() {
        if (SourceGold())
            FrameSetCursorArt(m_frameId, UiArtName(CURSOR_HAND_ART), CURSOR_HAND_HOT_SPOT);
        else
            FrameClearCursor(m_frameId);
    }

    void OnMouseDown(void* data) override {
        const auto& mouse = *static_cast<const FrameMouseMsg*>(data);
        if (mouse.button != 0 || !CoinSource(m_frameId) || !SourceGold())
            return;
        // The last drag must have ended: overwriting the handle would leak its model.
        ASSERTMSG(!m_dragModel, "!m_dragModel");
        Coord2f texSize{}, texPos{};
        HGrMaterial material = FrameImageListGetImage(m_list, m_index, &texSize, &texPos);
        m_dragModel = FrModelCreateQuad(FrameRect{0, 0, DRAG_SIZE, DRAG_SIZE}, texPos,
                                        Coord2f{texPos.x + texSize.x, texPos.y + texSize.y}, material);
        HandleClose(material);
        // The coin hangs from the pointer where it was taken.
        FrameCreateDragFrame(0, CtlDragModelProc, &m_dragModel, Coord2f{DRAG_SIZE, DRAG_SIZE},
                             Coord2f{mouse.x, mouse.y});
        // Whoever takes the coin reads the drag as gold by its leading word.
        const uint32_t type = CoinSource(m_frameId) == ICON_STYLE_CARRIED ? GMGOLD_DRAG_CARRIED : GMGOLD_DRAG_STORED;
        // Both sources send the same data; only the type tells carried gold from stored gold.
        FrameDragBegin(m_frameId, 0, 0, type, GMGOLD_DRAG_DATA, sizeof GMGOLD_DRAG_DATA);
    }

    void OnDragMove(const FrameDragMsg& drag) {
        GmItemDragCursor(m_frameId, drag.accepted);
    }

    // Sets the cursor back from the drag's, closes the drag frame before the model it shows, and
    // tells the parent last, with the drag message passed on unchanged.
    void OnDragEnd(const FrameDragMsg& drag) {
        UpdateCursor();
        FrameCloseDragFrame();
        ASSERTMSG(m_dragModel, "m_dragModel");
        CloseDragModel();
        FrameNotifyParent(m_frameId, NOTIFY_DRAG_END, const_cast<FrameDragMsg*>(&drag), nullptr);
    }

    // The drag frame keeps its own reference: the coin's goes once, and is forgotten, so a
    // coin destroyed later closes nothing twice.
    void CloseDragModel() {
        HandleCloseSafe(m_dragModel);
        m_dragModel = nullptr;
    }

    HFrameImageList m_list = nullptr;
    uint32_t m_index = 0;
    // Set from the mouse press to the end of the drag; null otherwise.
    HGrModel m_dragModel = nullptr;
};

// The gold display. Its styles select the source: carried gold, stored gold, or an amount set by
// GMGOLD_MSG_SET_AMOUNT. The affordability styles colour the text by comparing that amount with
// the player's gold.
class CGmGold : public CUiCtlInstance {
public:
    bool Styled(uint32_t style) const { return FrameTestStyles(m_frameId, style) != 0; }
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    void OnCreate(void*) override {
        // The two styles compare with different totals, and UpdateAffordability would silently
        // take the first.
        ASSERTMSG(!(Styled(GMGOLD_STYLE_AFFORDABILITY) && Styled(GMGOLD_STYLE_AFFORDABILITY_WITH_ACCOUNT)),
                  "!(showAffordability && showAffordabilityWithAccount)");
        FrameSetMouseFlags(m_frameId, 0, ~0u);
        MakeText(GMGOLD_CHILD_THOUSANDS, nullptr);
        MakeText(GMGOLD_CHILD_UNITS, nullptr);
        if (Styled(GMGOLD_STYLE_SINGLE))
            MakeText(GMGOLD_CHILD_LABEL, TextEncodeId(TEXT_SINGLE_LABEL));
        m_coins = CreateCoins();
        // NO_DRAG wins over a source style. With 0 the coin disables itself in OnCreate.
        const uint32_t iconStyles = Styled(GMGOLD_STYLE_NO_DRAG)    ? 0
                                    : Styled(GMGOLD_STYLE_CARRIED) ? ICON_STYLE_CARRIED
                                    : Styled(GMGOLD_STYLE_STORAGE) ? ICON_STYLE_STORAGE
                                                                   : 0;
        MakeCoin(GMGOLD_CHILD_PLAT_ICON, COIN_PLAT, TEXT_TIP_PLAT, iconStyles);
        MakeCoin(GMGOLD_CHILD_GOLD_ICON, COIN_GOLD, TEXT_TIP_GOLD, iconStyles);
        // The text and coin children must exist by now, as SetAmount writes and shows them.
        // Carried wins when both source styles are set.
        if (Styled(GMGOLD_STYLE_CARRIED)) {
            FrameRegisterBroadcast(m_frameId, UI_MSG_INVENTORY_GOLD);
            SetAmount(Carried());
        } else if (Styled(GMGOLD_STYLE_STORAGE)) {
            FrameRegisterBroadcast(m_frameId, UI_MSG_INVENTORY_GOLD_STORAGE);
            SetAmount(Stored());
        } else {
            SetAmount(0);
        }
        // The colour depends on the player's gold even when the amount shown is fixed, so these
        // displays listen too.
        if (Styled(GMGOLD_STYLE_AFFORDABILITY | GMGOLD_STYLE_AFFORDABILITY_WITH_ACCOUNT))
            FrameRegisterBroadcast(m_frameId, UI_MSG_INVENTORY_GOLD);
        if (Styled(GMGOLD_STYLE_AFFORDABILITY_WITH_ACCOUNT))
            FrameRegisterBroadcast(m_frameId, UI_MSG_INVENTORY_GOLD_STORAGE);
    }
    void OnDestroy() override { HandleCloseSafe(m_coins); }

    void MakeText(int32_t code, const char16_t* text) {
        const FrameId child = FrameCreate(m_frameId, TEXT_STYLES, code, CtlTextProc, const_cast<char16_t*>(text), nullptr);
        FrameSetTextStyle(child, FONT_STYLE);
        SetColor(child, GMGOLD_COLOR_NORMAL);
    }
    static void SetColor(FrameId text, uint32_t color) {
        if (text)
            FrameSendMsg(text, CTL_TEXT_MSG_SET_COLOR, &color, nullptr);
    }
    void MakeCoin(int32_t code, uint32_t image, uint32_t tip, uint32_t styles) {
        // Lives only until this method returns, so the coin copies the index and duplicates the
        // list while it is being created.
        CtlImageListImage param{m_coins, static_cast<int32_t>(image)};
        const FrameId coin = FrameCreate(m_frameId, styles, code, GmGoldIconProc, &param, nullptr);
        SetTip(coin, tip);
    }

    // Splits the amount for the default style: 12345 shows 12 platinum and 345 gold. The single
    // style hides the platinum part and writes 12345 into the units text.
    void SetAmount(uint32_t amount) {
        m_amount = amount;
        const FrameId thousands = Child(GMGOLD_CHILD_THOUSANDS), plat = Child(GMGOLD_CHILD_PLAT_ICON);
        const FrameId units = Child(GMGOLD_CHILD_UNITS);
        if (Styled(GMGOLD_STYLE_SINGLE)) {
            FrameShow(thousands, 0);
            FrameShow(plat, 0);
            CtlTextSetCodedText(units, TextEncode(TEXT_NUMBER, TEXT_PARAM_NUM1, amount, TEXT_PARAM_END));
        } else {
            const bool showThousands = amount >= 1000 || Styled(GMGOLD_STYLE_ALWAYS_THOUSANDS);
            FrameShow(thousands, showThousands);
            FrameShow(plat, showThousands);
            CtlTextSetCodedText(units, TextEncode(TEXT_NUMBER, TEXT_PARAM_NUM1, amount % 1000, TEXT_PARAM_END));
            CtlTextSetCodedText(thousands, TextEncode(TEXT_NUMBER, TEXT_PARAM_NUM1, amount / 1000, TEXT_PARAM_END));
        }
        // Comes after m_amount is stored, since the comparison uses it. The layout is redone
        // because text widths and shown parts may have changed.
        UpdateAffordability();
        FrameInvalidateLayout(m_frameId);
    }

    // For an amount of 500 with 300 carried and 250 stored, the plain style gives the unaffordable
    // colour, while the one with the account compares 550 and gives the normal one.
    void UpdateAffordability() {
        uint32_t available = 0;
        if (Styled(GMGOLD_STYLE_AFFORDABILITY))
            available = Carried();
        else if (Styled(GMGOLD_STYLE_AFFORDABILITY_WITH_ACCOUNT))
            available = Carried() + Stored();
        else
            return;
        const uint32_t color = available < m_amount ? GMGOLD_COLOR_UNAFFORDABLE : GMGOLD_COLOR_NORMAL;
        for (int32_t code : {GMGOLD_CHILD_THOUSANDS, GMGOLD_CHILD_UNITS, GMGOLD_CHILD_LABEL})
            SetColor(Child(code), color);
    }

    void OnGoldMessage(uint32_t msgId, const void* data) {
        if (!PlayersGold(data))
            return;
        const uint32_t amount = static_cast<const UiMsgInventory*>(data)->word[0];
        // Only a message about the displayed source changes the amount. Any other one can only
        // affect the colour; SetAmount refreshes that by itself.
        if (Styled(GMGOLD_STYLE_CARRIED) && msgId == UI_MSG_INVENTORY_GOLD)
            SetAmount(amount);
        else if (Styled(GMGOLD_STYLE_STORAGE) && msgId == UI_MSG_INVENTORY_GOLD_STORAGE)
            SetAmount(amount);
        else
            UpdateAffordability();
    }

    Coord2f Measured(int32_t code, float height) const {
        const FrameId child = Child(code);
        if (!child || !FrameIsShown(child))
            return {0, 0};
        Coord2f size{};
        FrameMeasure(&size, child, Coord2f{0, height});
        return size;
    }

    // The parts from left to right: {child, width}.
    struct Piece {
        int32_t code;
        float width;
        bool coin;
    };
    // Serves both layout and measuring, so the two agree on pieces and widths. The branches add
    // five pieces at most, within the six the callers provide. The gap is left to the callers, who
    // learn from thousands whether it is needed.
    void Pieces(float s, Piece out[6], uint32_t* count, bool* thousands) const {
        *thousands = FrameIsShown(Child(GMGOLD_CHILD_THOUSANDS)) && !Styled(GMGOLD_STYLE_SINGLE);
        uint32_t n = 0;
        if (*thousands) {
            out[n++] = {GMGOLD_CHILD_THOUSANDS, Measured(GMGOLD_CHILD_THOUSANDS, s).x, false};
            out[n++] = {GMGOLD_CHILD_PLAT_ICON, s, true};
        }
        out[n++] = {GMGOLD_CHILD_UNITS, Measured(GMGOLD_CHILD_UNITS, s).x, false};
        out[n++] = {GMGOLD_CHILD_GOLD_ICON, s, true};
        if (Child(GMGOLD_CHILD_LABEL))
            out[n++] = {GMGOLD_CHILD_LABEL, Measured(GMGOLD_CHILD_LABEL, s).x, false};
        *count = n;
    }

    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        const float s = std::min(layout.height, ICON_MAX);
        Piece pieces[6];
        uint32_t count = 0;
        bool thousands = false;
        Pieces(s, pieces, &count, &thousands);
        float total = 0;
        for (uint32_t i = 0; i < count; ++i)
            total += pieces[i].width;
        if (thousands)
            total += GROUP_GAP;
        // Right-aligned by default. In a width of 200 with pieces of 20, 32, 30 and 32 plus the
        // gap of 4, the total is 118 and x starts at 82. The platinum coin then lies at 102, the
        // units at 138, and the gold coin ends at 200. Pieces wider than the frame start at a
        // negative x.
        float x = Styled(GMGOLD_STYLE_LEFT) ? 0 : layout.width - total;
        for (uint32_t i = 0; i < count; ++i) {
            const Piece& p = pieces[i];
            FrameSetRect(Child(p.code), Coord2f{x, p.coin ? 0 : TEXT_RAISE}, Coord2f{p.width, s});
            x += p.width;
            if (p.code == GMGOLD_CHILD_PLAT_ICON)
                x += GROUP_GAP;
        }
    }

    void OnMeasure(void* data) override {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
        // A height of 0 or less sets no bound, so the full coin size is used.
        const float s = measure.height > 0 ? std::min(measure.height, ICON_MAX) : ICON_MAX;
        Piece pieces[6];
        uint32_t count = 0;
        bool thousands = false;
        Pieces(s, pieces, &count, &thousands);
        Coord2f size{thousands ? GROUP_GAP : 0, s};
        for (uint32_t i = 0; i < count; ++i) {
            // Coins are s high already; a text may be taller and then decides the height.
            size.x += pieces[i].width;
            if (!pieces[i].coin)
                size.y = std::max(size.y, Measured(pieces[i].code, s).y);
        }
        *measure.size = size;
    }

    uint32_t m_amount = 0;
    HFrameImageList m_coins = nullptr;
};

}  // namespace

uintptr_t GmGoldProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case GMGOLD_MSG_SET_AMOUNT: UiCtlInstanceGet<CGmGold>(hdr)->SetAmount(FrameWordOf(data)); return 0;
        case UI_MSG_INVENTORY_GOLD:
        case UI_MSG_INVENTORY_GOLD_STORAGE: UiCtlInstanceGet<CGmGold>(hdr)->OnGoldMessage(hdr->msgId, data); return 0;
        // Only a coin's drag end is passed on; the break still lets the base class see the
        // notification.
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto* notify = static_cast<const FrameNotifyMsg*>(data);
            if (notify && notify->notifyId == NOTIFY_DRAG_END &&
                (notify->childCode == GMGOLD_CHILD_GOLD_ICON || notify->childCode == GMGOLD_CHILD_PLAT_ICON))
                FrameNotifyParent(hdr->frameId, NOTIFY_DRAG_END, notify->data, nullptr);
            break;
        }
        default: break;
    }
    return UiCtlInstanceProc<CGmGold>(hdr, data, result);
}

uintptr_t GmGoldIconProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case UI_MSG_INVENTORY_GOLD:
        case UI_MSG_INVENTORY_GOLD_STORAGE:
            if (PlayersGold(data))
                UiCtlInstanceGet<CGmGoldIcon>(hdr)->UpdateCursor();
            return 0;
        case FRAME_MSG_DRAG_MOVE:
            UiCtlInstanceGet<CGmGoldIcon>(hdr)->OnDragMove(*static_cast<const FrameDragMsg*>(data));
            return 0;
        case FRAME_MSG_DRAG_END:
            UiCtlInstanceGet<CGmGoldIcon>(hdr)->OnDragEnd(*static_cast<const FrameDragMsg*>(data));
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CGmGoldIcon>(hdr, data, result);
}

// ---- The entry ----

namespace {

constexpr uint32_t EDIT_STYLES = 0x800000, SPIN_STYLES = 0x8000;
// The gold edit takes four characters, so a number above 999 can be typed there: with 2000 as the
// value, 1500 gives 3500, and the edits are rewritten as 3 and 500.
constexpr uint32_t GOLD_CHARS = 4, PLAT_CHARS = 5;
constexpr uint32_t NOTIFY_SPIN_UP = 8, NOTIFY_SPIN_DOWN = 7;
constexpr uint32_t ICON_MOUSE_FLAGS = 16;
// Neither part can equal this, as the value divided by 1000 stays far below it; the first ShowPart
// therefore writes.
constexpr uint32_t SHOWN_NONE = 0xFFFFFFFF;

// The gold entry: a platinum and a gold edit with a spinner each, both showing parts of one
// m_value. With a deposit, withdraw or carried style the maximum follows the inventory; otherwise
// the owner sets it by message. Changes by the user or by the inventory are reported to the
// parent, those made by message are not.
class CGmGoldEdit : public CUiCtlInstance {
public:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    bool Following() const {
        return FrameTestStyles(m_frameId, GMGOLDEDIT_STYLE_DEPOSIT | GMGOLDEDIT_STYLE_WITHDRAW |
                                              GMGOLDEDIT_STYLE_CARRIED) != 0;
    }
    // A deposit or withdrawal is bounded by both amounts, what one side holds and what the other
    // has room for; the carried style needs just the carried gold.
    bool FollowsStorage() const {
        return FrameTestStyles(m_frameId, GMGOLDEDIT_STYLE_DEPOSIT | GMGOLDEDIT_STYLE_WITHDRAW) != 0;
    }

    void OnCreate(void*) override {
        MakeEdit(GMGOLDEDIT_CHILD_EDIT_GOLD, u"EditGold", GOLD_CHARS);
        MakeEdit(GMGOLDEDIT_CHILD_EDIT_PLAT, u"EditPlat", PLAT_CHARS);
        for (auto [code, name] : {std::pair{GMGOLDEDIT_CHILD_SPIN_GOLD, u"SpinGold"}, std::pair{GMGOLDEDIT_CHILD_SPIN_PLAT, u"SpinPlat"}}) {
            const FrameId spinner = FrameCreate(m_frameId, SPIN_STYLES, code, UiCtlScrollProc, nullptr, name);
            CtlScrollRange range{0, 1};
            // The spinners' own position is not read; only their up and down notifications matter.
            FrameSendMsg(spinner, CTL_SCROLL_MSG_SET_RANGE, &range, nullptr);
        }
        m_coins = CreateCoins();
        MakeIcon(GMGOLDEDIT_CHILD_ICON_GOLD, u"IconGold", COIN_GOLD, TEXT_TIP_GOLD);
        MakeIcon(GMGOLDEDIT_CHILD_ICON_PLAT, u"IconPlat", COIN_PLAT, TEXT_TIP_PLAT);
        FrameApplyForm(m_frameId, u"GmGoldEdit");
        if (Following()) {
            Register(true);
            // A maximum other than 0 is reported to the parent during creation, so the parent must
            // be ready for it by then.
            UpdateMaximum();
        }
        // Fills the edits when UpdateMaximum did not run or returned early because the maximum
        // stayed 0.
        Show(true);
    }
    void OnDestroy() override { HandleCloseSafe(m_coins); }

    void MakeEdit(int32_t code, const char16_t* name, uint32_t chars) {
        const FrameId edit = FrameCreate(m_frameId, EDIT_STYLES, code, UiCtlEditProc, nullptr, name);
        CtlEditSetMaxChars(edit, chars);
        FrameSetUserData(edit, SHOWN_NONE);
    }
    void MakeIcon(int32_t code, const char16_t* name, uint32_t image, uint32_t tip) {
        CtlImageListImage param{m_coins, static_cast<int32_t>(image)};
        const FrameId icon = FrameCreate(m_frameId, 0, code, CtlImageListProc, &param, name);
        FrameSetMouseFlags(icon, ICON_MOUSE_FLAGS, 0);
        SetTip(icon, tip);
    }

    // Has no effect without a following style. Switching it back on does not recompute the
    // maximum; that waits for the next gold message.
    void Register(bool on) {
        if (!Following())
            return;
        if (on) {
            FrameRegisterBroadcast(m_frameId, UI_MSG_INVENTORY_GOLD);
            if (FollowsStorage())
                FrameRegisterBroadcast(m_frameId, UI_MSG_INVENTORY_GOLD_STORAGE);
        } else {
            FrameUnregisterBroadcast(m_frameId, UI_MSG_INVENTORY_GOLD);
            if (FollowsStorage())
                FrameUnregisterBroadcast(m_frameId, UI_MSG_INVENTORY_GOLD_STORAGE);
        }
    }

    // The minimum wins when the limits cross: with minimum 100 and maximum 50 the result is 100.
    uint32_t Clamp(uint32_t value) const { return std::max(m_minimum, std::min(value, m_maximum)); }

    // Writes one part into its edit when the number it shows changed (or forced).
    static void ShowPart(FrameId edit, uint32_t number, bool force) {
        if (!force && FrameGetUserData(edit) == number)
            return;
        char16_t text[16] = {};
        const uint32_t charsWritten = StrPrintf(text, 16, u"%u", number);
        ASSERTMSG(charsWritten != static_cast<uint32_t>(-1), "charsWritten != (unsigned)-1");
        CtlEditSetText(edit, text);
        FrameSetUserData(edit, number);
    }
    void Show(bool force) {
        ShowPart(Child(GMGOLDEDIT_CHILD_EDIT_PLAT), m_value / 1000, force);
        ShowPart(Child(GMGOLDEDIT_CHILD_EDIT_GOLD), m_value % 1000, force);
    }

    // A value the user chose: kept, shown and reported when it changed.
    void UserValue(uint32_t value) {
        const uint32_t old = m_value;
        m_value = value;
        Show(false);
        if (m_value != old)
            FrameNotifyParent(m_frameId, GMGOLDEDIT_NOTIFY_VALUE, FrameWord(m_value), nullptr);
    }

    void OnEdited(int32_t code) {
        const FrameId edit = Child(code);
        char16_t text[8] = {};
        CtlEditGetText(edit, 8, text);
        const uint32_t number = StrToUnsigned(text, nullptr, 10);
        // The edited part replaces its share and the other is kept: 20 typed as platinum over
        // 12345 gives 20345. The 64-bit arithmetic keeps a large number from wrapping into the
        // permitted range.
        const uint64_t value = code == GMGOLDEDIT_CHILD_EDIT_PLAT ? uint64_t{number} * 1000 + m_value % 1000
                                                                  : uint64_t{number} + m_value / 1000 * 1000;
        if (value < m_minimum || value > m_maximum) {
            Show(true);  // refused: the edits show the value again
            return;
        }
        // Without this, Show would see a changed number and replace the text: 007 would become 7
        // while the user is typing.
        FrameSetUserData(edit, number);  // the edit shows this number as typed
        UserValue(static_cast<uint32_t>(value));
    }

    // A step below 0 is ignored, not cut: platinum down at 500 leaves 500. A step above the
    // maximum stops at it: 99500 plus 1000 with a maximum of 100000 gives 100000. Signed 64-bit
    // arithmetic makes the negative case visible.
    void Step(int64_t delta) {
        const int64_t stepped = int64_t{m_value} + delta;
        if (stepped < 0)
            return;
        UserValue(stepped > int64_t{m_maximum} ? m_maximum : Clamp(static_cast<uint32_t>(stepped)));
    }

    void UpdateMaximum() {
        const uint32_t maximum = FrameTestStyles(m_frameId, GMGOLDEDIT_STYLE_DEPOSIT)    ? GmGoldGetDepositable()
                                 : FrameTestStyles(m_frameId, GMGOLDEDIT_STYLE_WITHDRAW) ? GmGoldGetWithdrawable()
                                 : FrameTestStyles(m_frameId, GMGOLDEDIT_STYLE_CARRIED)  ? Carried()
                                                                                         : m_maximum;
        if (maximum == m_maximum)
            return;
        m_maximum = maximum;
        // If the maximum falls from 1000 to 600 while the value is 800, the value becomes 600 and
        // is reported before the new maximum.
        UserValue(Clamp(m_value));
        FrameNotifyParent(m_frameId, GMGOLDEDIT_NOTIFY_MAXIMUM, FrameWord(m_maximum), nullptr);
        // Comes last, as CGmGoldSplit destroys itself in answer, and this entry with it; no member
        // may be used afterwards.
        if (m_maximum < m_minimum)
            FrameNotifyParent(m_frameId, GMGOLDEDIT_NOTIFY_BELOW_MINIMUM, nullptr, nullptr);
    }

    void OnChildNotify(void* data) override {
        const auto& notify = *static_cast<const FrameNotifyMsg*>(data);
        switch (notify.childCode) {
            case GMGOLDEDIT_CHILD_EDIT_GOLD:
            case GMGOLDEDIT_CHILD_EDIT_PLAT:
                if (notify.notifyId == CTL_EDIT_NOTIFY_CHANGED)
                    OnEdited(notify.childCode);
                else if (notify.notifyId == CTL_EDIT_NOTIFY_ENTER || notify.notifyId == CTL_EDIT_NOTIFY_ESCAPE)
                    FrameSetFocus(0);
                break;
            case GMGOLDEDIT_CHILD_SPIN_GOLD:
            case GMGOLDEDIT_CHILD_SPIN_PLAT: {
                const int64_t step = notify.childCode == GMGOLDEDIT_CHILD_SPIN_PLAT ? 1000 : 1;
                if (notify.notifyId == NOTIFY_SPIN_UP)
                    Step(step);
                else if (notify.notifyId == NOTIFY_SPIN_DOWN)
                    Step(-step);
                break;
            }
            default: break;
        }
    }

    void OnEnable(void*) override {
        if (FrameIsEnabled(m_frameId))
            return;
        for (int32_t code : {GMGOLDEDIT_CHILD_EDIT_GOLD, GMGOLDEDIT_CHILD_EDIT_PLAT})
            if (FrameHasFocus(Child(code)))
                FrameSetFocus(0);
    }

    // Messages 87 to 90: the edits follow without a notification.
    void Set(uint32_t msgId, uint32_t value) {
        switch (msgId) {
            case GMGOLDEDIT_MSG_SET_VALUE: m_value = Clamp(value); break;
            case GMGOLDEDIT_MSG_SET_TO_MAXIMUM: m_value = std::max(m_minimum, m_maximum); break;
            case GMGOLDEDIT_MSG_SET_MAXIMUM:
                // An entry that follows the inventory replaces this maximum at the player's next
                // gold message.
                m_maximum = value;
                m_value = Clamp(m_value);
                break;
            case GMGOLDEDIT_MSG_SET_MINIMUM:
                m_minimum = value;
                m_value = Clamp(m_value);
                break;
            default: break;
        }
        Show(false);
    }

    // m_value is the whole amount in gold. The maximum starts at 0, so without a following style a
    // typed number other than 0 is refused until GMGOLDEDIT_MSG_SET_MAXIMUM arrives.
    uint32_t m_value = 0, m_maximum = 0, m_minimum = 0;
    HFrameImageList m_coins = nullptr;
};

}  // namespace

uintptr_t GmGoldEditProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        case GMGOLDEDIT_MSG_REGISTER: UiCtlInstanceGet<CGmGoldEdit>(hdr)->Register(FrameWordOf(data) != 0); return 0;
        // A whole uintptr_t is written, so the sender must supply room for one and not just for 32
        // bits.
        case GMGOLDEDIT_MSG_GET_VALUE:
            *static_cast<uintptr_t*>(result) = UiCtlInstanceGet<CGmGoldEdit>(hdr)->m_value;
            return 0;
        case GMGOLDEDIT_MSG_GET_MAXIMUM:
            *static_cast<uintptr_t*>(result) = UiCtlInstanceGet<CGmGoldEdit>(hdr)->m_maximum;
            return 0;
        case GMGOLDEDIT_MSG_SET_VALUE:
        case GMGOLDEDIT_MSG_SET_TO_MAXIMUM:
        case GMGOLDEDIT_MSG_SET_MAXIMUM:
        case GMGOLDEDIT_MSG_SET_MINIMUM: UiCtlInstanceGet<CGmGoldEdit>(hdr)->Set(hdr->msgId, FrameWordOf(data)); return 0;
        case UI_MSG_INVENTORY_GOLD:
        case UI_MSG_INVENTORY_GOLD_STORAGE:
            if (PlayersGold(data))
                UiCtlInstanceGet<CGmGoldEdit>(hdr)->UpdateMaximum();
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CGmGoldEdit>(hdr, data, result);
}

// ---- The amount dialog ----

namespace {

constexpr uint32_t MAX_STYLES = 0x40000, OK_STYLES = 0x44000, CANCEL_STYLES = 0x42000;
constexpr uint32_t NOTIFY_CLICK = 7;

// A modal dialog that asks for an amount. It keeps no gold state: the entry holds the value and
// its limits, and the dialog turns the entry's notifications into button states and reads the
// value on OK.
class CGmGoldSplit : public CUiCtlInstance {
public:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    void OnCreate(void* data) override {
        const auto* param = *static_cast<const GmGoldSplitParam* const*>(data);
        ASSERTMSG(param, "msg.createParam");
        FrameCreate(m_frameId, 0, GMGOLDSPLIT_CHILD_PROMPT, CtlTextProc, const_cast<char16_t*>(param->promptText),
                    u"TxtPrompt");
        FrameCreate(m_frameId, MAX_STYLES, GMGOLDSPLIT_CHILD_MAX, UiCtlBtnProc, nullptr, u"BtnMax");
        // Starts disabled because the entry's value starts at 0; the entry's value notification
        // enables it.
        FrameCreate(m_frameId, OK_STYLES | FRAME_STYLE_DISABLED, GMGOLDSPLIT_CHILD_OK, UiCtlBtnProc,
                    const_cast<char16_t*>(param->okText), u"BtnOk");
        FrameCreate(m_frameId, CANCEL_STYLES, GMGOLDSPLIT_CHILD_CANCEL, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_CANCEL)), u"BtnCancel");
        // The dialog accepts the entry's own deposit and withdraw bits and passes them on; with
        // neither, the entry is limited to the carried gold.
        const uint32_t kind = FrameTestStyles(m_frameId, GMGOLDEDIT_STYLE_DEPOSIT | GMGOLDEDIT_STYLE_WITHDRAW);
        // Created last: its first maximum notice finds the buttons.
        const FrameId edit = FrameCreate(m_frameId, kind ? kind : GMGOLDEDIT_STYLE_CARRIED, GMGOLDSPLIT_CHILD_EDIT,
                                         GmGoldEditProc, nullptr, u"GoldEdit");
        FrameSetFocus(edit);
        FrameApplyForm(m_frameId, u"GmGoldSplit");
    }

    void OnChildNotify(void* data) override {
        const auto& notify = *static_cast<const FrameNotifyMsg*>(data);
        switch (notify.childCode) {
            case GMGOLDSPLIT_CHILD_EDIT:
                // The OK button follows the value, disabled at 0, and the Max button's text
                // follows the maximum. When the maximum falls below the minimum, no amount can be
                // given and the dialog closes.
                if (notify.notifyId == GMGOLDEDIT_NOTIFY_VALUE)
                    FrameEnable(Child(GMGOLDSPLIT_CHILD_OK), FrameWordOf(notify.data) != 0);
                else if (notify.notifyId == GMGOLDEDIT_NOTIFY_MAXIMUM)
                    CtlBtnSetCodedText(Child(GMGOLDSPLIT_CHILD_MAX),
                                       TextEncode(TEXT_MAX, TEXT_PARAM_CODED1, ItemCliFormatGold(FrameWordOf(notify.data), true),
                                                  TEXT_PARAM_END));
                else if (notify.notifyId == GMGOLDEDIT_NOTIFY_BELOW_MINIMUM)
                    FrameDestroy(m_frameId);
                break;
            case GMGOLDSPLIT_CHILD_MAX:
                if (notify.notifyId == NOTIFY_CLICK) {
                    FrameSendMsg(Child(GMGOLDSPLIT_CHILD_EDIT), GMGOLDEDIT_MSG_SET_TO_MAXIMUM, nullptr, nullptr);
                    // Setting to the maximum sends no value notification, so the button would
                    // otherwise stay as it was.
                    FrameEnable(Child(GMGOLDSPLIT_CHILD_OK), 1);
                }
                break;
            case GMGOLDSPLIT_CHILD_OK:
                if (notify.notifyId == NOTIFY_CLICK) {
                    // Must be a uintptr_t, the size the entry writes. The value is fetched first,
                    // while the entry still exists, and the parent is told before the dialog goes.
                    uintptr_t value = 0;
                    FrameSendMsg(Child(GMGOLDSPLIT_CHILD_EDIT), GMGOLDEDIT_MSG_GET_VALUE, nullptr, &value);
                    FrameNotifyParent(m_frameId, GMGOLDSPLIT_NOTIFY_OK, FrameWord(static_cast<uint32_t>(value)), nullptr);
                    FrameDestroy(m_frameId);
                }
                break;
            case GMGOLDSPLIT_CHILD_CANCEL:
                if (notify.notifyId == NOTIFY_CLICK)
                    FrameDestroy(m_frameId);
                break;
            default: break;
        }
    }
};

}  // namespace

uintptr_t GmGoldSplitProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        // The modal and popup bits are added to whatever styles the message already holds, not put
        // in their place.
        auto& msg = *static_cast<FrameClassCreateMsg*>(data);
        *msg.baseProc = CtlDefDlgProc;
        *msg.styles |= FRAME_STYLE_MODAL | FRAME_STYLE_POPUP;
        return 0;
    }
    return UiCtlInstanceProc<CGmGoldSplit>(hdr, data, result);
}
