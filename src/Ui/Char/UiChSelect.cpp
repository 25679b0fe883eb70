/*
 * Runs the character selection screen: a selector with one card per slot, an info panel, the
 * buttons and the dialogs that act on the selected character. Rebuild lists and sorts the
 * account's characters and fills the selector, and SelectByName brings panel, buttons, parent and
 * selector to the same name. Play and delete disable the screen, put up a wait child and send a
 * request; OnFrameNet takes the answer only while that child exists. Notifying the parent may
 * destroy the screen, so many paths test the frame before going on. Requests, preferences and
 * dialog procedures go through a replaceable table.
 */
#include "Ui/Char/UiChSelect.h"

#include <cstring>
#include <string>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Text/TextApi.h"
#include "Net/Cli/GcApi.h"
#include "Pref/PrApi.h"
#include "Ui/Char/UiChDelete.h"
#include "Ui/Char/UiChInfo.h"
#include "Ui/Char/UiChModel.h"
#include "Ui/Char/UiChPaidRename.h"
#include "Ui/Char/UiChRename.h"
#include "Ui/Char/UiChSelectList.h"
#include "Ui/Char/UiChSelector.h"
#include "Ui/Controls/DlgNetCancel.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Pregame/PgOps.h"
#include "Ui/UiArt.h"
#include "Ui/UiError.h"
#include "Ui/UiGame.h"
#include "Ui/UiUrl.h"

namespace {

constexpr uint32_t TEXT_LOGOUT = 450, TEXT_PLAY = 451, TEXT_CREATE = 447, TEXT_DELETE = 448, TEXT_EDIT = 449,
                   TEXT_RENAME = 87533, TEXT_SORT_LABEL = 36213;
// Indexed by sort mode, which is also the item value in the drop list and the number stored in the
// preference, so the order of the entries is fixed.
constexpr uint32_t kSortTexts[3] = {33901, 33903, 34767};
// The friend statuses a character may enter the game with: (text, status).
constexpr uint32_t kStatusItems[4][2] = {{71971, 1}, {71968, 3}, {71969, 2}, {71970, 0}};
// Play and create exist twice, and RefreshButtons shows one of each. 0xC40000 goes to play in the
// set shown with a selection and to create in the set shown without one.
constexpr uint32_t STYLE_LOGOUT = 0x442000, STYLE_PLAY = 0xC40000, STYLE_PLAY_NO_CHAR = 0x440000,
                   STYLE_CREATE = 0x440000, STYLE_CREATE_NO_CHAR = 0xC40000, STYLE_DELETE = 0x440002,
                   STYLE_EDIT = 0x440000, STYLE_RENAME = 0x440002;
constexpr uint32_t STYLE_DIALOG = 48, STYLE_SORT = 768, STYLE_SORT_LABEL = 0x8300, TEXT_STYLE = 8;
constexpr float FADE_SECONDS = 0.25f;
constexpr uint32_t FADE_FLAG_NEW = 4;
constexpr uint32_t GAMEPAD_FLAG = 8;
constexpr uint32_t REGION_PROMOTIONS_LAST = 3;
// 7 is also UI_CH_RENAME_NOTIFY_DONE, which is why a finished rename dialog is tested as
// NOTIFY_CLICKED with data. 8 means a cancel, from a wait dialog as well as from a rename dialog.
constexpr uint32_t NOTIFY_CLICKED = 7, NOTIFY_DIALOG_BUSY = 2, NOTIFY_DIALOG_IDLE = 3, NOTIFY_WAIT_CANCEL = 8;
constexpr uint32_t RESULT_CANCELLED = 1;
constexpr const char16_t* FORM = u"UiCharSelect";

// ---- Operations ------------------------------------------------------------------------

const char16_t* SlotOrder() {
    return PrefGetString(PREF_STRING_SLOT_ORDER);
}
void SetSlotOrder(const char16_t* order) {
    PrefSetString(PREF_STRING_SLOT_ORDER, order);
}
int32_t SortOrder() {
    return PrefGetEnum(PREF_ENUM_CHAR_SORT_ORDER);
}
void SetSortOrder(int32_t mode) {
    PrefSetEnum(PREF_ENUM_CHAR_SORT_ORDER, mode);
}

// Filled by position, so the entries must follow the order of the members in UiChSelectOps.
constexpr UiChSelectOps kOps = {
    GcApiPlayCharacter, GcApiDeleteCharacter, NetGameClientCancel, GcApiShopPromotionBits,
    SlotOrder,          SetSlotOrder,         SortOrder,           SetSortOrder,
    UiChDeleteProc,     UiChPaidRenameProc,   UiChRenameProc,
};
// Starts at the built-in table, and UiChSelectSetOps puts that table back for null, so Ops can
// dereference it without a test.
const UiChSelectOps* s_uiChSelectOps = &kOps;

const UiChSelectOps& Ops() {
    return *s_uiChSelectOps;
}

bool SameName(const char16_t* a, const char16_t* b) {
    return StrCmp(a, b, GC_CHAR_NAME_CHARS) == 0;
}

// Copied bytewise because the message data need not be aligned for a 32-bit read. Missing or short
// data gives 0.
uint32_t FirstWord(const FrameEventMessageMsg& msg) {
    uint32_t word = 0;
    if (msg.data && msg.bytes >= sizeof(word))
        std::memcpy(&word, msg.data, sizeof(word));
    return word;
}

// The sort control: a drop list of the three modes with its label; the list's choices go up.
class CSort : public CUiCtlInstance {
public:
    void OnCreate(void*) override {
        const FrameId list = FrameCreate(m_frameId, STYLE_SORT, 0, UiCtlDropListProc, nullptr, nullptr);
        for (uint32_t mode = 0; mode < 3; ++mode)
            CtlDropListAddItem(list, TextEncodeId(kSortTexts[mode]), mode);
        // The stored preference may hold a number outside the three modes; the list then shows the
        // first one.
        const int32_t mode = Ops().getSortOrder();
        FrameSendMsg(list, CTL_DROPLIST_MSG_SET_SELECTION,
                     reinterpret_cast<void*>(static_cast<uintptr_t>(mode >= 0 && mode < 3 ? mode : 0)), nullptr);
        const FrameId label = FrameCreate(m_frameId, STYLE_SORT_LABEL, 1, CtlTextProc,
                                          const_cast<char16_t*>(TextEncodeId(TEXT_SORT_LABEL)), nullptr);
        FrameSendMsg(label, CTL_TEXT_MSG_SET_FONT_STYLE, reinterpret_cast<void*>(uintptr_t{TEXT_STYLE}), nullptr);
    }
    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        // Child 0 is the list and child 1 the label. Ids up to 6 stay here; a choice goes up
        // unchanged and reaches the screen as NOTIFY_CLICKED with the mode in data.
        if (n.childCode == 0 && n.notifyId > 6)
            FrameNotifyParent(m_frameId, n.notifyId, n.data, n.result);
    }
};

uintptr_t SortProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return UiCtlInstanceProc<CSort>(hdr, data, result);
}

// The selected name is the key to the selection: lookups and dialogs start from m_selectedChar,
// while m_selectedSlot serves the creation of a new character. m_charCount and m_slotCount are
// refreshed by BuildList and decide whether another character can be created.
class CCharSelect : public CUiCtlInstance {
public:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    // An empty name stands for no selection, for example when an empty card is chosen.
    bool Selected() const { return m_selectedChar[0] != 0; }

    void Button(int32_t code, uint32_t style, uint32_t text, const char16_t* name) {
        FrameCreate(m_frameId, style, code, UiCtlBtnProc, const_cast<char16_t*>(TextEncodeId(text)), name);
    }

    // Builds the children before Rebuild, which sends messages to the selector, the slot count and
    // the buttons. The form is applied after that, when an info panel may exist as well.
    void OnCreate(void*) override {
        FrameSetMouseFlags(m_frameId, 0, 0xFFFFFFFF);
        Button(CHSELECT_CHILD_LOGOUT, STYLE_LOGOUT, TEXT_LOGOUT, u"Logout");
        Button(CHSELECT_CHILD_PLAY, STYLE_PLAY, TEXT_PLAY, u"Play");
        Button(CHSELECT_CHILD_PLAY_NO_CHAR, STYLE_PLAY_NO_CHAR, TEXT_PLAY, u"PlayNoChar");
        Button(CHSELECT_CHILD_CREATE, STYLE_CREATE, TEXT_CREATE, u"CharCreate");
        Button(CHSELECT_CHILD_CREATE_NO_CHAR, STYLE_CREATE_NO_CHAR, TEXT_CREATE, u"CharCreateNoChar");
        Button(CHSELECT_CHILD_DELETE, STYLE_DELETE, TEXT_DELETE, u"CharDelete");
        Button(CHSELECT_CHILD_EDIT_ACCOUNT, STYLE_EDIT, TEXT_EDIT, u"EditAcct");
        Button(CHSELECT_CHILD_RENAME, STYLE_RENAME, TEXT_RENAME, u"CharRename");
        // Made transparent as well as disabled, so the button leaves the screen but its child code
        // still works for RefreshAccount.
        if (RenamesUsedUp()) {
            FrameEnable(Child(CHSELECT_CHILD_RENAME), 0);
            FrameSetOpacity(Child(CHSELECT_CHILD_RENAME), 0);
        }
        const FrameId status = FrameCreate(m_frameId, 0, CHSELECT_CHILD_STATUS, UiCtlDropListProc, nullptr,
                                           u"StatusOverride");
        for (const auto& item : kStatusItems)
            CtlDropListAddItem(status, TextEncodeId(item[0]), item[1]);
        // Null selects index 0, the item with status 1.
        FrameSendMsg(status, CTL_DROPLIST_MSG_SET_SELECTION, nullptr, nullptr);
        if (GcApiGetAccountRegion() <= REGION_PROMOTIONS_LAST)
            Ops().requestPromotionBits();
        // Placed by the form: the cards keep to their band and leave the character in view.
        const FrameId selector = FrameCreate(m_frameId, 0, CHSELECT_CHILD_SELECTOR, UiChSelectorProc, nullptr, u"Selector");
        FrameSetDepth(selector, -1);
        const FrameId sort = FrameCreate(m_frameId, 0, CHSELECT_CHILD_SORT, SortProc, nullptr, u"Sort");
        FrameSetDepth(sort, 2);
        const FrameId slotCount = FrameCreate(m_frameId, 0, CHSELECT_CHILD_SLOT_COUNT, CtlTextProc, nullptr, u"SlotCount");
        FrameSendMsg(slotCount, CTL_TEXT_MSG_SET_FONT_STYLE, reinterpret_cast<void*>(uintptr_t{TEXT_STYLE}), nullptr);
        m_selectedChar[0] = 0;
        const int32_t mode = Ops().getSortOrder();
        // An unknown stored mode falls back to sorting by name.
        Rebuild(mode >= 0 && mode < 3 ? static_cast<uint32_t>(mode) : CHSELECT_SORT_NAME);
        FrameFadeOpacity(m_frameId, 0, 1, FADE_SECONDS, FADE_FLAG_NEW);
        // An account without characters goes straight to creation by way of the button. The click
        // reaches Create, which notifies the parent, and the parent may remove this screen; hence
        // the test before the remaining setup.
        if (!m_charCount)
            FrameSendMsg(Child(CHSELECT_CHILD_CREATE), CTL_BTN_MSG_CLICK, nullptr, nullptr);
        if (!FrameIsValid(m_frameId))
            return;
        FrameApplyForm(m_frameId, FORM);
        FrameRegisterBroadcast(m_frameId, UI_MSG_GET_PROMOTION_BITS);
        FrameRegisterBroadcast(m_frameId, FRAME_MSG_EVENT_MESSAGE);
        FrameSetGamepadFlags(m_frameId, GAMEPAD_FLAG, 0);
        FrameGamepadSetModal(m_frameId);
    }

    // An equality test, so two zeros also count as used up and hide the button.
    static bool RenamesUsedUp() {
        return GcApiGetAccountFeatureCount(CHSELECT_FEATURE_PAID_RENAMES) == GcApiGetLoginValueC();
    }
    // Two slots come on top of the feature's count: a count of 3 gives 5.
    static uint32_t AccountSlots() {
        return GcApiGetAccountFeatureCount(CHSELECT_FEATURE_SLOTS) + 2;
    }

    void ShowSlotCount() {
        CtlTextSetCodedText(Child(CHSELECT_CHILD_SLOT_COUNT),
                            TextEncode(CHSELECT_TEXT_SLOT_COUNT, TEXT_PARAM_NUM1, m_slotCount, TEXT_PARAM_NUM2,
                                       m_charCount, TEXT_PARAM_END));
    }

    // Lists the account's characters into list (which may hold elements already).
    void BuildList(UiChSelectList* list) {
        // Set before the list is built because the slot count goes into the build. The members
        // change too, not just list.
        m_slotCount = AccountSlots();
        m_charCount = UiChSelectBuildList(list, m_slotCount, NetGameClientGetCharacter);
        ShowSlotCount();
    }

    // Replaces the cards and then restores the selection, so it serves a new sort mode, a created
    // character and a deleted one alike.
    void Rebuild(uint32_t mode) {
        m_sortMode = mode;
        UiChSelectList list;
        BuildList(&list);
        std::u16string saved;
        // The saved order matters for the custom mode alone; the other modes sort with an empty
        // string. It is written back only if the sort sets rewrite.
        if (mode == CHSELECT_SORT_CUSTOM) {
            const char16_t* order = Ops().getSlotOrder();
            saved = order ? order : u"";
        }
        bool rewrite = false;
        UiChSelectSort(&list, mode, &saved, &rewrite);
        if (rewrite)
            Ops().setSlotOrder(saved.c_str());
        // The parent is told before the selector drops its cards, so both let go of the old list
        // before new models are made.
        FrameNotifyParent(m_frameId, CHSELECT_NOTIFY_LIST_CLEARED, nullptr, nullptr);
        const FrameId selector = Child(CHSELECT_CHILD_SELECTOR);
        FrameSendMsg(selector, CHSELECTOR_MSG_CLEAR, nullptr, nullptr);
        for (const UiChSelectElem& e : list) {
            // An element without a name is a free slot and gets a card without a model.
            if (!e.entry.name[0]) {
                AddEmptyCard();
                continue;
            }
            // Create returns the model with one reference, which belongs to this loop. The parent
            // prepares the model before the selector receives it, and Release then drops the
            // loop's reference, so a model lives on only if someone else has added one.
            UiChModel* model = UiChModel::Create();
            UiChSelectPrepare prepare{&e.entry, model};
            FrameNotifyParent(m_frameId, CHSELECT_NOTIFY_PREPARE_MODEL, &prepare, nullptr);
            FrameSendMsg(selector, CHSELECTOR_MSG_ADD_CARD, &prepare, nullptr);
            model->Release();
        }
        if (Selected()) {
            // Copied because SelectByName writes into m_selectedChar; passing that buffer itself
            // would make source and target the same.
            const std::u16string name = m_selectedChar;
            SelectByName(name.c_str(), true);
        } else {
            // With nothing selected, the account's current character is used, which a null name
            // asks for. If its state is not 0, the selection stays empty.
            GcCharacterEntry current{};
            GcApiGetCharacterInfo(nullptr, &current);
            SelectByName(current.state ? u"" : current.name, true);
        }
        // 0xFFFFFFFF means the selector has no selection, and slot 0 is kept in that case.
        uint32_t index = 0xFFFFFFFF;
        FrameSendMsg(selector, CHSELECTOR_MSG_GET_SELECTED, nullptr, &index);
        m_selectedSlot = index == 0xFFFFFFFF ? 0 : static_cast<int32_t>(index);
    }

    void AddEmptyCard() {
        // Two null pointers mark a free slot for the parent as well as for the selector.
        UiChSelectPrepare empty{nullptr, nullptr};
        FrameNotifyParent(m_frameId, CHSELECT_NOTIFY_PREPARE_MODEL, &empty, nullptr);
        FrameSendMsg(Child(CHSELECT_CHILD_SELECTOR), CHSELECTOR_MSG_ADD_CARD, &empty, nullptr);
    }

    // The panel is made at the first selection and kept. Later calls hand it the new name and fade
    // it in again.
    void ShowInfo(const char16_t* name) {
        if (const FrameId info = Child(CHSELECT_CHILD_INFO)) {
            FrameSendMsg(info, CHINFO_MSG_SET_CHARACTER, const_cast<char16_t*>(name), nullptr);
            FrameFadeOpacity(info, 0, 1, FADE_SECONDS, 0);
            return;
        }
        const FrameId info =
            FrameCreate(m_frameId, 0, CHSELECT_CHILD_INFO, UiChInfoProc, const_cast<char16_t*>(name), u"Info");
        // The panel did not exist when the form was last applied, so it is applied again to place
        // it.
        FrameApplyForm(m_frameId, FORM);
        FrameSetDepth(info, 1);
        FrameFadeOpacity(info, 0, 1, FADE_SECONDS, FADE_FLAG_NEW);
    }

    void HideInfo() {
        // Fades the panel out without destroying it, so ShowInfo finds it again. Before the first
        // selection there is none, and nothing happens.
        if (const FrameId info = Child(CHSELECT_CHILD_INFO))
            FrameFadeOpacity(info, 1, 0, FADE_SECONDS, 0);
    }

    // The one path that changes the selection everywhere. A null or empty name clears it. notify
    // is false when the request comes from the parent's side through Message, which spares an
    // echo, and after the last character is deleted.
    void SelectByName(const char16_t* name, bool notify) {
        StrCopy(m_selectedChar, name ? name : u"", UI_CH_SELECTED_CHARS);
        if (Selected())
            ShowInfo(m_selectedChar);
        else
            HideInfo();
        RefreshButtons();
        if (notify)
            FrameNotifyParent(m_frameId, CHSELECT_NOTIFY_SELECTED, Selected() ? m_selectedChar : nullptr, nullptr);
        // The parent may have destroyed the screen during the notification, so the selector is
        // reached only if the frame still exists.
        if (FrameIsValid(m_frameId))
            FrameSendMsg(Child(CHSELECT_CHILD_SELECTOR), CHSELECTOR_MSG_SELECT,
                         Selected() ? m_selectedChar : nullptr, nullptr);
    }

    void RefreshButtons() {
        const uint32_t e = FrameIsEnabled(m_frameId) ? 1 : 0, sel = Selected() ? 1 : 0;
        // A free slot is needed: with 5 slots, 4 characters leave create enabled and 5 turn it
        // off.
        const uint32_t create = e && m_charCount < m_slotCount;
        for (int32_t code : {CHSELECT_CHILD_PLAY, CHSELECT_CHILD_CREATE})
            FrameShow(Child(code), sel);
        for (int32_t code : {CHSELECT_CHILD_PLAY_NO_CHAR, CHSELECT_CHILD_CREATE_NO_CHAR})
            FrameShow(Child(code), !sel);
        // Both play buttons follow the same rule, so the one shown without a selection is always
        // disabled. The two create buttons, in contrast, work with or without a selection.
        for (int32_t code : {CHSELECT_CHILD_PLAY, CHSELECT_CHILD_PLAY_NO_CHAR})
            FrameEnable(Child(code), e && sel);
        for (int32_t code : {CHSELECT_CHILD_CREATE, CHSELECT_CHILD_CREATE_NO_CHAR})
            FrameEnable(Child(code), create);
        const uint32_t manage = e && m_charCount > 0 && sel;
        FrameEnable(Child(CHSELECT_CHILD_DELETE), manage);
        // Renames left to buy decide whether renaming shows at all.
        FrameEnable(Child(CHSELECT_CHILD_RENAME), manage && !RenamesUsedUp());
        FrameEnable(Child(CHSELECT_CHILD_EDIT_ACCOUNT), e);
        FrameEnable(Child(CHSELECT_CHILD_LOGOUT), e);
        FrameEnable(Child(CHSELECT_CHILD_STATUS), e && sel);
    }

    void OpenDialog(FrameProc proc, int32_t code) {
        // The dialog procedures come from the replaceable table and may be null there; the screen
        // then stays as it is.
        if (!proc) {
            LogMsgAnsi(LOG_TYPE_ERROR, "Ui: the character dialog %d is not available", code);
            return;
        }
        FrameCreate(m_frameId, STYLE_DIALOG, code, proc, m_selectedChar, nullptr);
    }

    // The selected character's entry; one that left the list is logged and the list rebuilt.
    bool SelectedEntry(GcCharacterEntry* entry) {
        // The returned name is compared because the entry is zeroed by the callers and may not be
        // filled for a name the account no longer has.
        GcApiGetCharacterInfo(m_selectedChar, entry);
        if (SameName(entry->name, m_selectedChar))
            return true;
        LogMsg(LOG_TYPE_ERROR, u"Ui: '%s' to play is not in the account's list", m_selectedChar);
        Rebuild(m_sortMode);
        return false;
    }

    // Checks from the cheapest to the costliest: a selection, an entry in the list, a status that
    // permits playing, and last whether a request is needed at all.
    void Play() {
        if (!Selected())
            return;
        GcCharacterEntry entry{};
        if (!SelectedEntry(&entry))
            return;
        // One status value opens the free rename, which must be done before the character plays.
        // Other values above 0 are shown as error codes, and 0 goes on.
        if (entry.value == CHSELECT_PLAY_STATUS_RENAME) {
            OpenDialog(Ops().renameDialog, CHSELECT_CHILD_RENAME_DIALOG);
            return;
        }
        if (entry.value) {
            UiErrorShowCode(m_frameId, CHSELECT_CHILD_ERROR, entry.value);
            return;
        }
        GcCharacterEntry current{};
        GcApiGetCharacterInfo(nullptr, &current);
        // The selected character is already the current one, so no request goes out and the parent
        // is told at once.
        if (current.name[0] && SameName(current.name, m_selectedChar)) {
            PlaySelected();
            return;
        }
        // The wait child must exist before the request goes out, because TakeResult recognises the
        // answer by it.
        FrameEnable(m_frameId, 0);
        FrameCreate(m_frameId, 0, CHSELECT_CHILD_PLAY_WAIT, DlgNetCancelProc, nullptr, nullptr);
        UiMsgPlayState state{0, 0};
        FrameBroadcast(UI_MSG_PLAY_STATE, &state, nullptr);
        Ops().play(m_selectedChar);
    }

    // Reached at once or after the answer to a request. The entry is looked up again because the
    // list may have changed while waiting.
    void PlaySelected() {
        GcCharacterEntry entry{};
        if (!SelectedEntry(&entry))
            return;
        UiChSelectPlay play{};
        std::memcpy(play.characterId, entry.id, sizeof(play.characterId));
        StrCopy(play.name, entry.name, UI_CH_NAME_CHARS);
        // Limited to the buffer in play, so an entry that claims more bytes is cut and
        // summaryBytes states what was really copied.
        play.summaryBytes = std::min<uint32_t>(entry.summaryBytes, sizeof(play.summary));
        std::memcpy(play.summary, entry.summary, play.summaryBytes);
        play.statusOverride = StatusOverride();
        FrameNotifyParent(m_frameId, CHSELECT_NOTIFY_PLAY, &play, nullptr);
    }

    uint32_t StatusOverride() const {
        const FrameId status = Child(CHSELECT_CHILD_STATUS);
        uintptr_t index = 0;
        FrameSendMsg(status, CTL_DROPLIST_MSG_GET_SELECTION, &index, nullptr);
        // The first word carries the index in, the second the item's value out. Index 1 gives
        // status 3 from kStatusItems; an index of 4 or more, meaning no valid choice, skips the
        // message and leaves 0.
        uintptr_t pair[2] = {index, 0};
        if (index < 4)
            FrameSendMsg(status, CTL_DROPLIST_MSG_GET_ITEM_DATA, pair, nullptr);
        return static_cast<uint32_t>(pair[1]);
    }

    void Create() {
        uint32_t index = 0xFFFFFFFF;
        FrameSendMsg(Child(CHSELECT_CHILD_SELECTOR), CHSELECTOR_MSG_GET_SELECTED, nullptr, &index);
        // Without a selected card the last known slot is used. The number travels in the pointer
        // itself, so the receiver must not dereference it.
        const uint32_t slot = index == 0xFFFFFFFF ? static_cast<uint32_t>(m_selectedSlot) : index;
        FrameNotifyParent(m_frameId, CHSELECT_NOTIFY_CREATE, reinterpret_cast<void*>(uintptr_t{slot}), nullptr);
        // If the parent keeps the screen, the name is cleared so that the next Rebuild does not
        // select it again.
        if (FrameIsValid(m_frameId))
            m_selectedChar[0] = 0;
    }

    // Same pattern as in Play: the wait child comes first, then the request. CharacterDeleted does
    // the rest when the answer arrives.
    void StartDelete(const char16_t* name) {
        FrameEnable(m_frameId, 0);
        FrameCreate(m_frameId, 0, CHSELECT_CHILD_DELETE_WAIT, DlgNetCancelProc, nullptr, nullptr);
        Ops().remove(name);
    }

    void CharacterDeleted(const char16_t* deleted) {
        // Copied because deleted points into m_deleting, which is gone if the parent destroys the
        // screen in the notification below.
        const std::u16string name = deleted;
        FrameNotifyParent(m_frameId, CHSELECT_NOTIFY_DELETED, const_cast<char16_t*>(name.c_str()), nullptr);
        if (!FrameIsValid(m_frameId))
            return;
        FrameSendMsg(Child(CHSELECT_CHILD_SELECTOR), CHSELECTOR_MSG_REMOVE, const_cast<char16_t*>(name.c_str()),
                     nullptr);
        if (!FrameIsValid(m_frameId))
            return;
        // Cleared before Rebuild, which would otherwise try to select the deleted character again.
        m_selectedChar[0] = 0;
        RefreshButtons();
        HideInfo();
        // The others keep their slots: the deleted name sorts in with them, takes its slot
        // from the saved order, and leaves.
        UiChSelectList list(1, UiChSelectElem{-1, GcCharacterEntry{}});
        StrCopy(list[0].entry.name, name.c_str(), GC_CHAR_NAME_CHARS);
        BuildList(&list);
        const char16_t* order = Ops().getSlotOrder();
        // A null saved order is treated as empty. The slots have to be assigned before the element
        // is erased, since its place comes from that order.
        UiChSelectAssignSlots(&list, order ? order : u"");
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (SameName(it->entry.name, name.c_str())) {
                list.erase(it);
                break;
            }
        }
        Ops().setSlotOrder(UiChSelectPackSaved(UiChSelectSaveSlots(list)).c_str());
        if (m_charCount)
            --m_charCount;
        // No character is left: the selection is cleared without a notification, and the parent is
        // asked to start creation, where null stands for slot 0.
        if (!m_charCount) {
            SelectByName(u"", false);
            FrameNotifyParent(m_frameId, CHSELECT_NOTIFY_CREATE, nullptr, nullptr);
            if (!FrameIsValid(m_frameId))
                return;
        }
        Rebuild(m_sortMode);
    }

    void RefreshAccount() {
        const uint32_t slots = AccountSlots();
        // m_slotCount must still hold the old number here. Going from 4 to 6 slots runs i through
        // 4 and 5 and adds two cards; an equal or smaller number adds none, and CHSELECT_MAX_SLOTS
        // is the limit.
        for (uint32_t i = m_slotCount; i < slots && i < CHSELECT_MAX_SLOTS; ++i)
            AddEmptyCard();
        const bool usedUp = RenamesUsedUp();
        FrameEnable(Child(CHSELECT_CHILD_RENAME), !usedUp);
        FrameSetOpacity(Child(CHSELECT_CHILD_RENAME), usedUp ? 0.0f : 1.0f);
        m_slotCount = slots;
        ShowSlotCount();
        // Has the last word on the rename button: beyond the check above it also demands a
        // selected character and an enabled screen.
        RefreshButtons();
    }

    // The answer to the request the wait dialog stands for: true when it succeeded. Only
    // the screen's own request is answered (the sign-in plays its character itself).
    bool TakeResult(int32_t waitChild, const FrameEventMessageMsg& msg) {
        if (!Child(waitChild))
            return false;
        // The wait ends and the screen is enabled whatever the result, so after a failure it can
        // be used again. A cancel counts as not successful but shows no error.
        FrameDestroy(Child(waitChild));
        FrameEnable(m_frameId, 1);
        const uint32_t result = FirstWord(msg);
        if (result && result != RESULT_CANCELLED)
            UiErrorShowNetResult(m_frameId, CHSELECT_CHILD_ERROR, msg.msgId, msg.data, msg.bytes);
        return !result;
    }

    void OnFrameNet(void* data) override {
        const auto& msg = *static_cast<const FrameEventMessageMsg*>(data);
        switch (msg.msgId) {
        case GC_EVENT_RIGHTS_UPDATED:
        case CHSELECT_EVENT_ACCOUNT: RefreshAccount(); break;
        case GC_EVENT_CHARACTER_DELETED:
            // The wait child tells this screen's own delete request from an event it did not ask
            // for.
            if (TakeResult(CHSELECT_CHILD_DELETE_WAIT, msg)) {
                if (m_charCount)
                    CharacterDeleted(m_deleting.c_str());
                else
                    LogMsgAnsi(LOG_TYPE_ERROR, "Ui: a character was deleted while none is listed");
            }
            break;
        case GC_EVENT_CHARACTER_PLAY:
            // TakeResult stands first so that the wait dialog goes even when nothing is selected
            // any more.
            if (TakeResult(CHSELECT_CHILD_PLAY_WAIT, msg) && Selected())
                PlaySelected();
            break;
        case GC_EVENT_CHARACTER_CREATED: Rebuild(m_sortMode); break;
        case GC_EVENT_SHOP_PROMOTION_BITS:
            // Two words are needed, as the bits sit in the second. A shorter message leaves the
            // former bits in place.
            if (msg.data && msg.bytes >= 2 * sizeof(uint32_t)) {
                m_promotionBitsKnown = 1;
                std::memcpy(&m_promotionBits, static_cast<const uint8_t*>(msg.data) + sizeof(uint32_t),
                            sizeof(m_promotionBits));
            }
            break;
        default: break;
        }
    }

    // Lets an open dialog lock the screen behind it while it is busy. Other ids, such as a
    // cancelled rename, change nothing here.
    void OnDialogNotify(const FrameNotifyMsg& n) {
        if (n.notifyId == NOTIFY_DIALOG_BUSY)
            FrameEnable(m_frameId, 0);
        else if (n.notifyId == NOTIFY_DIALOG_IDLE)
            FrameEnable(m_frameId, 1);
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        // Played before the switch, since the handling of a click may destroy the screen. Child
        // code 0 stays silent.
        if (n.notifyId == NOTIFY_CLICKED && n.childCode != 0)
            PgGetOps().sndPlayFile(CHSELECT_SOUND_CLICK, 0x2042);
        switch (n.childCode) {
        case CHSELECT_CHILD_LOGOUT:
            if (n.notifyId == NOTIFY_CLICKED)
                FrameNotifyParent(m_frameId, CHSELECT_NOTIFY_LOGOUT, nullptr, nullptr);
            break;
        case CHSELECT_CHILD_EDIT_ACCOUNT:
            if (n.notifyId == NOTIFY_CLICKED)
                FrameNotifyParent(m_frameId, CHSELECT_NOTIFY_EDIT_ACCOUNT, nullptr, nullptr);
            break;
        case CHSELECT_CHILD_LINK:
            if (n.notifyId == NOTIFY_CLICKED)
                UiOpenUrlId(CHSELECT_URL_LINK);
            break;
        case CHSELECT_CHILD_PLAY:
        case CHSELECT_CHILD_PLAY_NO_CHAR:
            if (n.notifyId == NOTIFY_CLICKED)
                Play();
            break;
        case CHSELECT_CHILD_CREATE:
        case CHSELECT_CHILD_CREATE_NO_CHAR:
            if (n.notifyId == NOTIFY_CLICKED)
                Create();
            break;
        case CHSELECT_CHILD_DELETE:
            if (n.notifyId == NOTIFY_CLICKED && Selected())
                OpenDialog(Ops().deleteDialog, CHSELECT_CHILD_DELETE_DIALOG);
            break;
        case CHSELECT_CHILD_DELETE_DIALOG:
            if (n.notifyId == NOTIFY_CLICKED && n.data) {
                // The name belongs to the dialog, while the answer comes later, so it is copied
                // into a member that outlives the dialog.
                m_deleting = static_cast<const char16_t*>(n.data);
                StartDelete(m_deleting.c_str());
            } else {
                OnDialogNotify(n);
            }
            break;
        case CHSELECT_CHILD_RENAME:
            if (n.notifyId == NOTIFY_CLICKED && Selected())
                OpenDialog(Ops().paidRenameDialog, CHSELECT_CHILD_PAID_RENAME_DIALOG);
            break;
        // The free and the paid rename report the same way. Their done notification carries both
        // names and arrives while the dialog still exists; the dialog destroys itself afterwards.
        case CHSELECT_CHILD_PAID_RENAME_DIALOG:
        case CHSELECT_CHILD_RENAME_DIALOG:
            if (n.notifyId == NOTIFY_CLICKED && n.data)
                Renamed(*static_cast<const UiChSelectRename*>(n.data));
            else
                OnDialogNotify(n);
            break;
        case CHSELECT_CHILD_SELECTOR:
            if (n.notifyId == CHSELECTOR_NOTIFY_SELECTED && n.data) {
                const auto& s = *static_cast<const UiChSelectorNotify*>(n.data);
                // The selection is set first, since the click below acts on it. The slot is stored
                // for empty cards too, which lets Create fill the card that was chosen.
                SelectByName(s.name ? s.name : u"", true);
                if (!FrameIsValid(m_frameId))
                    break;
                m_selectedSlot = static_cast<int32_t>(s.index);
                // Activating a card clicks the matching button, so it takes the same path as the
                // mouse: a named card plays, an empty one creates.
                if (s.activated)
                    FrameSendMsg(Child(s.name ? CHSELECT_CHILD_PLAY : CHSELECT_CHILD_CREATE), CTL_BTN_MSG_CLICK,
                                 nullptr, nullptr);
            }
            break;
        case CHSELECT_CHILD_SORT:
            if (n.notifyId == NOTIFY_CLICKED) {
                const auto mode = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(n.data));
                // Stored before the rebuild, so the next screen opens with the same mode. Values
                // from 3 up are ignored.
                if (mode < 3) {
                    Ops().setSortOrder(static_cast<int32_t>(mode));
                    Rebuild(mode);
                }
            }
            break;
        case CHSELECT_CHILD_DELETE_WAIT:
            // Just asks for the cancel. The wait child stays until the event with the result
            // arrives and TakeResult removes it.
            if (n.notifyId == NOTIFY_WAIT_CANCEL)
                Ops().cancel(GC_KIND_DELETE_CHARACTER);
            break;
        case CHSELECT_CHILD_PLAY_WAIT:
            if (n.notifyId == NOTIFY_WAIT_CANCEL)
                Ops().cancel(GC_KIND_PLAY_CHARACTER);
            break;
        default: break;
        }
    }

    // Changes the name in place, in the panel, the selection, the parent and the card, without a
    // Rebuild. The card therefore keeps its position, even when sorted by name, until the list is
    // next built.
    void Renamed(const UiChSelectRename& rename) {
        HideInfo();
        ShowInfo(rename.newName);
        StrCopy(m_selectedChar, rename.newName, UI_CH_SELECTED_CHARS);
        // A copy is needed because messages take a pointer to data that is not const, while rename
        // is.
        UiChSelectRename copy = rename;
        FrameNotifyParent(m_frameId, CHSELECT_NOTIFY_NAME_CHANGED, &copy, nullptr);
        if (FrameIsValid(m_frameId))
            FrameSendMsg(Child(CHSELECT_CHILD_SELECTOR), CHSELECTOR_MSG_SET_NAME, &copy, nullptr);
    }

    // Needs no data, because RefreshButtons asks the frame for its state.
    void OnEnable(void*) override { RefreshButtons(); }

    void OnShow(void* data) override {
        FrameShow(Child(CHSELECT_CHILD_SELECTOR), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)) ? 1 : 0);
    }

    void OnPaint(void* data) override {
        const auto& paint = *static_cast<const FramePaintMsg*>(data);
        UiArtAddHeaderBanner(m_frameId, paint.width, 0);
    }

    // Answers the screen's own messages, which UiChSelectProc passes on. The selecting ones do not
    // notify, as the sender already knows the name.
    uintptr_t Message(uint32_t msgId, void* data, void* result) {
        switch (msgId) {
        case CHSELECT_MSG_GET_SLOT:
            if (result)
                *static_cast<uint32_t*>(result) = static_cast<uint32_t>(m_selectedSlot);
            return 0;
        case CHSELECT_MSG_SELECT_AND_PLAY:
            SelectByName(static_cast<const char16_t*>(data), false);
            // Selecting may end with the frame gone, so Play runs only if it is still valid.
            if (FrameIsValid(m_frameId))
                Play();
            return 0;
        case CHSELECT_MSG_SELECT: SelectByName(static_cast<const char16_t*>(data), false); return 0;
        case UI_MSG_GET_PROMOTION_BITS:
            if (result) {
                auto* record = static_cast<uint32_t*>(result);
                // Three words are written, so result must have room for them; just the middle one
                // carries the bits, 0 until they have arrived.
                record[0] = 0, record[1] = m_promotionBits, record[2] = 0;
            }
            return 0;
        default: return 0;
        }
    }

    static constexpr uint32_t UI_CH_SELECTED_CHARS = 64;
    static constexpr uint32_t CHSELECT_EVENT_ACCOUNT = 20;
    uint32_t m_charCount = 0;
    int32_t m_modelHoverCount = -1;
    uint32_t m_promotionBits = 0;
    uint32_t m_promotionBitsKnown = 0;
    char16_t m_selectedChar[UI_CH_SELECTED_CHARS] = {};
    // Last known slot: given out by CHSELECT_MSG_GET_SLOT and used by Create when the selector has
    // no selection.
    int32_t m_selectedSlot = 0;
    uint32_t m_slotCount = 0;
    uint32_t m_sortMode = 0;
    // The name a delete request was sent for, kept until its result arrives.
    std::u16string m_deleting;
};

}  // namespace

const UiChSelectOps& UiChSelectGetOps() {
    return Ops();
}

// Keeps the pointer and not a copy, so the table must outlive its use. Null brings back the
// built-in table.
void UiChSelectSetOps(const UiChSelectOps* ops) {
    s_uiChSelectOps = ops ? ops : &kOps;
}

uintptr_t UiChSelectProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case CHSELECT_MSG_GET_SLOT:
    case CHSELECT_MSG_SELECT_AND_PLAY:
    case CHSELECT_MSG_SELECT:
    case UI_MSG_GET_PROMOTION_BITS:
        // Needs an existing instance, so these messages may be sent only to a screen that has been
        // created.
        return UiCtlInstanceGet<CCharSelect>(hdr)->Message(hdr->msgId, data, result);
    // Accepted without effect; the cards are rebuilt by events and sort choices instead.
    case CHSELECT_MSG_REFRESH: return 0;
    default: break;
    }
    return UiCtlInstanceProc<CCharSelect>(hdr, data, result);
}
