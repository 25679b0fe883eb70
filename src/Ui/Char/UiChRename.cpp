/*
 * Implements the free rename dialog and the request cycle it shares with the paid one. Begin keeps
 * the old name and registers for event messages, Send disables the dialog, shows a wait child and
 * issues the request, and OnFrameNet matches the result to that request. On success the parent is
 * notified and the dialog destroyed; otherwise it is enabled again for another try. m_pending
 * links the two halves: it is set just before the request and cleared when a result is taken. The
 * derived class supplies the name control, the event id, the request and the button rules.
 */
#include "Ui/Char/UiChRename.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "Net/Cli/GcApi.h"
#include "Ui/Char/UiChDlgOps.h"
#include "Ui/Char/UiChRenameInt.h"
#include "Ui/Controls/DlgNetCancel.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/UiApi.h"
#include "Ui/UiError.h"
#include "Ui/UiNameCreator.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t STYLE_CHILD = 0x300, STYLE_CANCEL = 0x442300, STYLE_CONFIRM = 0x444300;
constexpr uint32_t TEXT_CANCEL = 444, TEXT_CONFIRM = 445, TEXT_PROMPT = 446;
constexpr uint32_t PLACE_STACKED = 276, PLACE_BUTTON = 137;
constexpr float BUTTON_WIDTH = 100;
// Other values are failures that OnFrameNet shows as an error; a cancel closes the wait dialog
// without one.
constexpr uint32_t RESULT_OK = 0, RESULT_CANCELLED = 1;

// The limit is the size of the dialog's own name buffers.
bool SameName(const char16_t* a, const char16_t* b) {
    return StrCmp(a, b, UI_CH_NAME_CHARS) == 0;
}

// Confirm sends at once here, without a second question, and Renamed stays the empty default
// because nothing is counted.
class CRename : public CUiChRenameBase {
public:
    int32_t NameChild() const override { return UI_CH_RENAME_CHILD_NAME; }
    uint32_t EventId() const override { return GC_EVENT_CHARACTER_RENAMED; }
    void Request(const char16_t* oldName, const char16_t* newName) override {
        UiChDlgGetOps()->rename(oldName, newName);
    }

    // Begin has to run before the prompt is built, since the prompt quotes the old name.
    void OnCreate(void* data) override {
        Begin(data);
        FrameCreate(m_frameId, STYLE_CANCEL, UI_CH_RENAME_CHILD_CANCEL, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_CANCEL)), nullptr);
        FrameCreate(m_frameId, STYLE_CONFIRM, UI_CH_RENAME_CHILD_CONFIRM, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_CONFIRM)), nullptr);
        const FrameId name = FrameCreate(m_frameId, STYLE_CHILD, UI_CH_RENAME_CHILD_NAME, UiNameCreatorProc,
                                         reinterpret_cast<void*>(uintptr_t{NAME_CREATOR_CHARACTER}), nullptr);
        FrameCreate(m_frameId, STYLE_CHILD, UI_CH_RENAME_CHILD_PROMPT, CtlTextProc,
                    const_cast<char16_t*>(TextEncode(TEXT_PROMPT, TEXT_PARAM_LIT1, UiCarriedText(m_oldCharacterName).c_str(), 0)), nullptr);
        FrameSetFocus(name);
        UpdateButtons(FrameIsEnabled(m_frameId));
    }

    // Takes the state as a parameter because OnEnable passes on the one it was given, while the
    // other callers ask the frame.
    void UpdateButtons(bool enabled) override {
        FrameEnable(Child(UI_CH_RENAME_CHILD_CANCEL), enabled);
        FrameEnable(Child(UI_CH_RENAME_CHILD_CONFIRM), enabled && NewNameUsable());
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        if (n.childCode == UI_CH_RENAME_CHILD_NAME && n.notifyId == NAME_CREATOR_NOTIFY_CHANGED) {
            UpdateButtons(FrameIsEnabled(m_frameId));
        } else if (n.notifyId == CTL_BTN_NOTIFY_CLICKED && n.childCode == UI_CH_RENAME_CHILD_CANCEL) {
            FrameNotifyParent(m_frameId, UI_CH_RENAME_NOTIFY_CANCELLED, nullptr, nullptr);
            FrameDestroy(m_frameId);
        } else if (n.notifyId == CTL_BTN_NOTIFY_CLICKED && n.childCode == UI_CH_RENAME_CHILD_CONFIRM) {
            Send();
        }
    }

    void Place(FrameRect* margins, Coord2f* occupied) override {
        const float line = FrameGetFontHeight(m_frameId);
        for (int32_t code : {UI_CH_RENAME_CHILD_PROMPT, UI_CH_RENAME_CHILD_NAME}) {
            UiCtlMarginsPut(Child(code), PLACE_STACKED, margins, occupied);
            UiCtlMarginsGap(line, margins, occupied);
        }
        PlaceButtons(margins, occupied);
    }
};

}  // namespace

// Both buttons go into the same row, so they share one local extent whose height is added once.
// With buttons at {200, 24} and occupied at {300, 150} the result is {300, 174}: the wider of the
// two widths, the sum of the heights.
void CUiChRenameBase::PlaceButtons(FrameRect* margins, Coord2f* occupied) {
    Coord2f buttons{0, 0};
    for (int32_t code : {UI_CH_RENAME_CHILD_CONFIRM, UI_CH_RENAME_CHILD_CANCEL}) {
        FrameMarginsParams params{FrameMarginsParams::INPUT_FIXED_WIDTH, BUTTON_WIDTH, 0, 0, 0, 0, 0};
        UiCtlMarginsPut(Child(code), PLACE_BUTTON, margins, occupied ? &buttons : nullptr, &params);
    }
    if (occupied) {
        occupied->x = std::max(occupied->x, buttons.x);
        occupied->y += buttons.y;
    }
}

void CUiChRenameBase::Begin(void* createData) {
    // The create message holds a pointer to the parameter, hence the extra dereference. The name
    // is then copied, so the dialog does not depend on the caller's string.
    const auto* name = *static_cast<const char16_t* const*>(createData);
    ASSERTMSG(name, "msg.createParam");
    StrCopy(m_oldCharacterName, name, UI_CH_NAME_CHARS);
    FrameRegisterBroadcast(m_frameId, FRAME_MSG_EVENT_MESSAGE);
}

// newName must have room for UI_CH_NAME_CHARS units. The callers zero it first, so it reads as
// empty if nothing is written.
void CUiChRenameBase::ReadNewName(char16_t* newName) const {
    UiNameCreatorText text{UI_CH_NAME_CHARS, newName};
    FrameSendMsg(Child(NameChild()), NAME_CREATOR_MSG_GET_NAME, &text, nullptr);
}

bool CUiChRenameBase::NewNameUsable() const {
    // Starts at 0, so without an answer from the control the name counts as not valid.
    uint32_t valid = 0;
    FrameSendMsg(Child(NameChild()), NAME_CREATOR_MSG_IS_VALID, &valid, nullptr);
    char16_t newName[UI_CH_NAME_CHARS] = {};
    ReadNewName(newName);
    return valid && !SameName(newName, m_oldCharacterName);
}

// The order matters. The wait child and m_pending are in place before Request, so a result that
// arrives during the call is still recognised as this dialog's own.
void CUiChRenameBase::Send() {
    char16_t newName[UI_CH_NAME_CHARS] = {};
    ReadNewName(newName);
    FrameEnable(m_frameId, 0);
    FrameCreate(m_frameId, 0, UI_CH_RENAME_CHILD_WAIT, DlgNetCancelProc, nullptr, nullptr);
    m_pending = true;
    Request(m_oldCharacterName, newName);
}

void CUiChRenameBase::OnEnable(void* data) {
    const bool enabled = reinterpret_cast<uintptr_t>(data) != 0;
    FrameEnable(Child(NameChild()), enabled);
    UpdateButtons(enabled);
}

void CUiChRenameBase::OnFrameNet(void* data) {
    const auto& msg = *static_cast<const FrameEventMessageMsg*>(data);
    // The two dialogs wait for different event ids, so neither takes the other's result.
    if (msg.target != 0 || msg.msgId != EventId())
        return;
    if (!m_pending) {
        LogMsg(LOG_TYPE_ERROR, u"Rename result %u without a request", msg.msgId);
        return;
    }
    // Zeroed first and filled with at most its own size. A shorter message fills just the front,
    // and the size check below then refuses it.
    GcRenameRecord rec{};
    if (msg.data)
        memcpy(&rec, msg.data, std::min<size_t>(msg.bytes, sizeof rec));
    char16_t newName[UI_CH_NAME_CHARS] = {};
    // Send does not store the new name, so it is read from the control again. The comparison below
    // relies on the text staying unchanged while the request runs.
    ReadNewName(newName);
    // The wait ends before the result is judged, so a refused or failed result also returns to a
    // working dialog.
    m_pending = false;
    FrameDestroy(Child(UI_CH_RENAME_CHILD_WAIT));
    FrameEnable(m_frameId, 1);
    // A result for other names is not this request's: the dialog stays for another try.
    if (msg.bytes < sizeof rec || !SameName(rec.oldName, m_oldCharacterName) || !SameName(rec.newName, newName)) {
        LogMsg(LOG_TYPE_ERROR, u"Rename result %u for other names refused", msg.msgId);
        return;
    }
    if (rec.result == RESULT_OK) {
        UiChSelectRename names{};
        StrCopy(names.oldName, m_oldCharacterName, UI_CH_NAME_CHARS);
        StrCopy(names.newName, newName, UI_CH_NAME_CHARS);
        // The notification may destroy this dialog and the instance with it. The frame id is
        // therefore kept in a local, and members are touched again only if that frame is still
        // valid.
        const FrameId self = m_frameId;
        FrameNotifyParent(self, UI_CH_RENAME_NOTIFY_DONE, &names, nullptr);
        if (FrameIsValid(self)) {
            Renamed();
            FrameDestroy(self);
        }
    } else if (rec.result != RESULT_CANCELLED) {
        // Reached for a refusal. The frame was enabled above, so the user can correct the name and
        // confirm again.
        UiErrorShowNetResult(m_frameId, UI_CH_RENAME_CHILD_ERROR, EventId(), &rec, sizeof rec);
    }
}

uintptr_t UiChRenameProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return UiCtlInstanceProc<CRename>(hdr, data, result);
}
