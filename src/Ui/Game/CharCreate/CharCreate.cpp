/*
 * Runs the character creation screen: a row of steps, each showing some of a fixed table of child
 * pages, ending in a create request and entry into the game with the new character. The pages
 * share one CrContext, which holds the step and the appearance word; on CR_MSG_STATE, BuildPages
 * matches the children to the step. The reply to the request arrives as a broadcast, and a created
 * character is then played while a wait dialog is up. Sending, playing and preferences go through
 * a replaceable CharCreateOps table.
 */
#include "Ui/Game/CharCreate/CharCreate.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/ChCliChat.h"
#include "Char/Cli/ChCliRoster.h"
#include "Char/Composite/CpsApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Text/TextApi.h"
#include "Item/Cli/ItCliApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Cli/MsCliContext.h"
#include "Net/Cli/GcApi.h"
#include "Net/Cli/GcPlatform.h"
#include "Pref/PrApi.h"
#include "Ui/Char/UiChSelectList.h"
#include "Ui/Controls/DlgNetCancel.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Game/CharCreate/CrAppearance.h"
#include "Ui/Game/CharCreate/CrBody.h"
#include "Ui/Game/CharCreate/CrItemColor.h"
#include "Ui/Game/CharCreate/CrChapter.h"
#include "Ui/Game/CharCreate/CrContext.h"
#include "Ui/Game/CharCreate/CrDoll.h"
#include "Ui/Game/CharCreate/CrName.h"
#include "Ui/Game/CharCreate/CrState.h"
#include "Ui/UiApi.h"
#include "Ui/UiArt.h"
#include "Ui/UiError.h"
#include "Ui/UiGame.h"
#include "Ui/UiIcon.h"
#include "Ui/UiNameCreator.h"
#include "Ui/UiPregame.h"

namespace {

// ---- outside ----------------------------------------------------------------------------

// The creation request: its id, the name (inline, terminated within its 20 units) and the
// appearance word followed by a zero word.
struct CreateRequest {
    uint32_t msgId;
    char16_t name[CHARCREATE_NAME_CHARS];
    uint32_t appearance, zero;
};
// Four bytes of id, 40 of name and 8 for the last two words make 52, that is 13 words. SendCreate
// copies the struct as whole words, so padding or an odd size must not creep in.
static_assert(sizeof(CreateRequest) == 52 && sizeof(CreateRequest) % 4 == 0);

void SendCreate(const char16_t* name, uint32_t appearance) {
    CreateRequest request{CLI_MSG_MISSION_CHARACTER, {}, appearance, 0};
    StrCopy(request.name, name, CHARCREATE_NAME_CHARS);
    uint32_t words[sizeof(CreateRequest) / 4];
    std::memcpy(words, &request, sizeof(request));
    MsCliSend(words, static_cast<uint32_t>(std::size(words)));
}

void ReleaseCaches() {
    CpsReleaseAll();
    UiIconShutdown();
}

constexpr CharCreateOps kDefaultOps = {
    NetGameClientGetCharacter, PrefGetString, PrefSetString, SendCreate, GcApiPlayCharacter, CharCliGetPreviewAgent,
    GcPlatformIsHandheld, ReleaseCaches, UiIconCreateOverlays,
};
const CharCreateOps* s_charCreateOps = &kDefaultOps;

const CharCreateOps& Ops() {
    return *s_charCreateOps;
}

// ---- pages ------------------------------------------------------------------------------

constexpr uint32_t ALL_STEPS = 0x3F;
constexpr int32_t NO_DEPTH = 0;

// One child page, whose row number in kPages is its child code. Bit n of stepMask shows it at step
// n, so the doll's 0x38 means steps 3, 4 and 5. A page with dialogFocus gets the dialog class if
// it lacks it, and takes the focus at each build that shows it.
struct PageRow {
    const char16_t* name;
    FrameProc proc;
    uint32_t stepMask;
    bool handheldHidden;
    int32_t depth;
    bool dialogFocus;
};
// The rows must keep the order of the child codes, since BuildPages uses the index as the code.
// Cancel (0x01) and Prev (0x3E) share a procedure and split the six steps between them; Next
// (0x1F) and Create (0x20) split them likewise.
const PageRow kPages[CHARCREATE_PAGES] = {
    {u"Appearance", CrAppearanceProc, 0x08, false, NO_DEPTH, false},
    {u"BodyScale", CrBodyScaleProc, 0x10, false, NO_DEPTH, false},
    {u"CameraHelp", CrCameraHelpProc, 0x20, true, NO_DEPTH, false},
    {u"Chapter", CrChapterProc, 0x01, false, NO_DEPTH, false},
    {u"Doll", CrDollProc, 0x38, false, NO_DEPTH, false},
    {u"ItemColor", CrItemColorProc, 0x10, false, NO_DEPTH, false},
    {u"Name", CrNameProc, 0x20, false, NO_DEPTH, true},
    {u"Profession", CrProfessionProc, 0x02, false, NO_DEPTH, false},
    {u"Sex", CrSexProc, 0x04, false, NO_DEPTH, true},
    {u"State", CrStateProc, ALL_STEPS, false, NO_DEPTH, false},
    {u"StateCancel", CrStatePrevProc, 0x01, false, 2, false},
    {u"StateCreate", CrStateCreateProc, 0x20, false, 2, false},
    {u"StateNext", CrStateNextProc, 0x1F, false, 2, false},
    {u"StatePrev", CrStatePrevProc, 0x3E, false, 2, false},
    {u"StateTitle", CrStateTitleProc, ALL_STEPS, false, 1, false},
};
static_assert(std::size(kPages) == CHARCREATE_CHILD_TITLE + 1);

struct StepRow {
    uint32_t title;
    const char16_t* form;
};
constexpr StepRow kSteps[CR_STEPS] = {
    {362, u"CharCreate-StateChapterSelection"}, {364, u"CharCreate-StateProfession"},
    {366, u"CharCreate-StateSex"},              {360, u"CharCreate-StateAppearance"},
    {361, u"CharCreate-StateBody"},             {365, u"CharCreate-StateName"},
};

// FLAG_CREATE_PENDING covers the time from OnCreated to the play result, not the wait for the
// create reply. FLAG_CANCEL_REQUESTED is not cleared once set.
constexpr uint32_t FLAG_CANCEL_REQUESTED = 0x1, FLAG_CREATE_PENDING = 0x2;
constexpr uint32_t PLAY_OK = 0, PLAY_ENDED = 1;
constexpr uint32_t CREATE_FAILED_NOTIFY_CLOSED = 7, CREATE_FAILED_NOTIFY_AGAIN = 8;

// OnCreate registers this list, OnDestroy unregisters it and Handled routes by it, so a new entry
// also needs a case in Message. FRAME_MSG_EVENT_MESSAGE is left out because it is registered only
// while a play result is awaited.
const uint32_t kBroadcasts[] = {
    CR_MSG_STATE,
    CR_MSG_READY,
    FRAME_MSG_RENDER_START,
    UI_MSG_MISSION_CHARACTER_CREATED,
    UI_MSG_MISSION_CHARACTER_CREATE_FAILED,
    UI_MSG_ITEM_REPLACE_NEW,
    UI_MSG_ITEM_REPLACE_OLD,
    UI_MSG_ITEM_MATCH_346,
    UI_MSG_ITEM_REPLACE_SAME,
    UI_MSG_PROFESSIONS_CHANGED,
    UI_MSG_CHAR_CREATE_PENDING,
    UI_MSG_LEAVE_HANDLED,
};

uint32_t ItemOf(const void* data) {
    return data ? static_cast<const UiMsgItemWords*>(data)->word[0] : 0;
}

class CCharCreate : public CUiCtlInstance {
public:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    void OnCreate(void* data) override {
        const auto* params = *static_cast<const CharCreateParams* const*>(data);
        ASSERTMSG(params, "msg.createParam");
        if (Ops().makeIconOverlays)
            Ops().makeIconOverlays();
        m_context = new CrContext(params->sceneFrame);
        m_context->SetPvp(params->pvp != 0);
        // The doll is made ahead of its turn in the table, so it exists before the other pages are
        // created; BuildPages then finds it and only shows or hides it.
        FrameCreate(m_frameId, 0, CHARCREATE_CHILD_DOLL, CrDollProc, m_context, kPages[CHARCREATE_CHILD_DOLL].name);
        BuildPages();
        for (uint32_t msgId : kBroadcasts)
            FrameRegisterBroadcast(m_frameId, msgId);
        FrameGamepadSetModal(m_frameId);
    }

    void OnDestroy() override {
        for (uint32_t msgId : kBroadcasts)
            FrameUnregisterBroadcast(m_frameId, msgId);
        if (m_flags & FLAG_CREATE_PENDING)
            FrameUnregisterBroadcast(m_frameId, FRAME_MSG_EVENT_MESSAGE);
        Ops().releaseCaches();
        ASSERTMSG(m_context, "m_context");
        delete m_context;
        m_context = nullptr;
    }

    // Matches the children to the context's step. A page is created the first time a step needs it
    // and afterwards only hidden and shown, so its frame lives on when the player goes back and
    // forth.
    void BuildPages() {
        const uint32_t step = m_context->Step();
        ASSERTMSG(step < CR_STEPS, "state < CREATE_STATES");
        const bool handheld = Ops().isHandheld();
        for (int32_t code = 0; code < static_cast<int32_t>(CHARCREATE_PAGES); ++code) {
            const PageRow& row = kPages[code];
            FrameId page = Child(code);
            // At step 2, Sex (0x04) shifts to 1 and shows, while Name (0x20) shifts to 8, whose
            // low bit is 0, and is hidden or left uncreated.
            const bool applies = ((row.stepMask >> step) & 1) && !(row.handheldHidden && handheld);
            if (!applies) {
                if (page)
                    FrameShow(page, 0);
                continue;
            }
            if (page) {
                FrameShow(page, 1);
            } else {
                page = FrameCreate(m_frameId, 0, code, row.proc, m_context, row.name);
                if (row.dialogFocus && !FrameHasClass(page, CtlDefDlgProc))  // the name page brings its own
                    FrameAddClass(page, CtlDefDlgProc, 0);
                if (row.depth != NO_DEPTH)
                    FrameSetDepth(page, row.depth);
            }
            if (row.dialogFocus)
                FrameSetFocus(page);
            if (code == CHARCREATE_CHILD_TITLE)
                CtlTextSetCodedText(page, TextEncodeId(kSteps[step].title));
        }
        FrameApplyForm(m_frameId, kSteps[step].form);
    }

    void EnablePages(bool enable) {
        for (int32_t code = 0; code < static_cast<int32_t>(CHARCREATE_PAGES); ++code) {
            if (const FrameId page = Child(code))
                FrameEnable(page, enable ? 1 : 0);
        }
        // The loop has just enabled the create button with the rest, so its own condition, a ready
        // context, is put back here.
        EnableCreate(enable);
    }

    void EnableCreate(bool enable) {
        if (const FrameId create = Child(CHARCREATE_CHILD_CREATE))
            FrameEnable(create, enable && m_context->Ready() ? 1 : 0);
    }

    // Has the name page write straight into m_record.name. Without the page the earlier name
    // stays; the last unit is set to zero either way, so the name is terminated.
    void ReadName() {
        if (const FrameId page = Child(CHARCREATE_CHILD_NAME)) {
            UiNameCreatorText text{CHARCREATE_NAME_CHARS, m_record.name};
            FrameSendMsg(page, CR_NAME_MSG_GET_NAME, &text, nullptr);
        }
        m_record.name[CHARCREATE_NAME_CHARS - 1] = 0;
    }

    // Sends the name already in m_record, so the failure dialog's "again" answer repeats it
    // without asking the name page. The appearance word is taken afresh each time. The pages stay
    // disabled until a refusal or the closing of the failure dialog enables them.
    void CreateAction() {
        UiPlaySound(UiArtName(UI_SOUND_CLICK), false);
        const uint32_t appearance = m_context->Word();
        EnablePages(false);
        // With no scene frame the slot stays 0xFFFFFFFF, and slot + 1 in CharCreateSlotOrder then
        // wraps to a zero byte.
        uint32_t slot = 0xFFFFFFFF;
        if (const FrameId scene = m_context->SceneFrame())
            FrameSendMsg(scene, PREGAME_MSG_GET_CREATION_SLOT, nullptr, &slot);
        const std::u16string order =
            CharCreateSlotOrder(Ops().prefGetString(PREF_STRING_SLOT_ORDER), m_record.name, slot, Ops().getCharacter);
        Ops().prefSetString(PREF_STRING_SLOT_ORDER, order.c_str());
        Ops().sendCreate(m_record.name, appearance);
    }

    void Step(int32_t by) {
        const uint32_t step = m_context->Step();
        // A move past either end is dropped. For -1 the cast gives 0xFFFFFFFF and the unsigned sum
        // wraps, so step 3 becomes 2.
        if ((by > 0 && step + 1 < CR_STEPS) || (by < 0 && step > 0))
            m_context->SetStep(step + static_cast<uint32_t>(by));
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        switch (n.childCode) {
        case CHARCREATE_CHILD_CHAPTER:
        case CHARCREATE_CHILD_PROFESSION:
        case CHARCREATE_CHILD_SEX:
        case CHARCREATE_CHILD_NEXT:
            if (n.notifyId == CTL_BTN_NOTIFY_CLICKED) {
                UiPlaySound(UiArtName(UI_SOUND_CLICK), false);
                Step(1);
            }
            break;
        case CHARCREATE_CHILD_PREV:
            if (n.notifyId == CTL_BTN_NOTIFY_CLICKED) {
                UiPlaySound(UiArtName(UI_SOUND_CLICK), false);
                Step(-1);
            }
            break;
        case CHARCREATE_CHILD_CANCEL:
            if (n.notifyId == CTL_BTN_NOTIFY_CLICKED) {
                UiPlaySound(UiArtName(UI_SOUND_CLICK), false);
                // Set ahead of the notification, so a UI_MSG_CHAR_CREATE_PENDING query made while
                // the parent handles it already answers 1.
                m_flags |= FLAG_CANCEL_REQUESTED;
                FrameNotifyParent(m_frameId, CHARCREATE_NOTIFY_BACK, nullptr, nullptr);
            }
            break;
        case CHARCREATE_CHILD_CREATE:
            if (n.notifyId == CTL_BTN_NOTIFY_CLICKED) {
                ReadName();
                CreateAction();
            }
            break;
        case CHARCREATE_CHILD_CREATE_FAILED:
            if (n.notifyId == CREATE_FAILED_NOTIFY_CLOSED)
                EnablePages(true);
            else if (n.notifyId == CREATE_FAILED_NOTIFY_AGAIN)
                CreateAction();
            break;
        case CHARCREATE_CHILD_PLAY_FAILED:
            // Either answer ends the screen; there is no way back to the pages, which OnCreated
            // disabled.
            if (n.notifyId == 7 || n.notifyId == 8)
                FrameNotifyParent(m_frameId, CHARCREATE_NOTIFY_ENDED, nullptr, nullptr);
            break;
        default: break;
        }
    }

    // Also called with code 0 when the reply has no data or its summary is refused.
    void Refused(uint32_t code) {
        EnablePages(true);
        ReadName();
        UiErrorShowCreateResult(m_frameId, CHARCREATE_CHILD_CREATE_FAILED, code, m_record.name);
    }

    // Checks the reply, copies it into m_record and starts play. The copy is needed because the
    // play result comes in a later message, which brings neither the key nor the summary the
    // parent is to be given.
    void OnCreated(const UiMsgCharacterCreated& msg) {
        if (m_flags & FLAG_CREATE_PENDING) {
            // The new character is already being entered; a second reply names no other.
            LogMsgAnsi(LOG_TYPE_ERROR, "CharCreate: created character while one is being entered ignored");
            return;
        }
        // Checked before anything is changed, since the summary goes into a fixed buffer in
        // m_record. A null summary is accepted only with zero bytes.
        if (msg.bytes > CHARCREATE_SUMMARY_MAX || (msg.bytes && !msg.summary)) {
            LogMsgAnsi(LOG_TYPE_ERROR, "CharCreate: created character's summary of %u bytes refused", msg.bytes);
            Refused(0);
            return;
        }
        char16_t name[CHARCREATE_NAME_CHARS] = {};
        if (msg.name)
            StrCopy(name, msg.name, CHARCREATE_NAME_CHARS);
        Ops().prefSetString(PREF_STRING_SECURITY_CHARACTER_NAME, name);
        EnablePages(false);
        if (const FrameId page = Child(CHARCREATE_CHILD_NAME))
            FrameSendMsg(page, CR_NAME_MSG_DROP_FOCUS, nullptr, nullptr);
        m_context->Freeze();
        FrameCreate(m_frameId, 0, CHARCREATE_CHILD_WAIT, DlgNetCancelProc, nullptr, nullptr);
        UiMsgPlayState state{0, 0};
        FrameBroadcast(UI_MSG_PLAY_STATE, &state, nullptr);
        std::memcpy(m_record.characterKey, msg.characterKey, sizeof(m_record.characterKey));
        std::memcpy(m_record.name, name, sizeof(m_record.name));
        m_record.mapId = msg.mapId;
        m_record.summaryBytes = msg.bytes;
        std::memset(m_record.summary, 0, sizeof(m_record.summary));
        if (msg.bytes)
            std::memcpy(m_record.summary, msg.summary, msg.bytes);
        // Registration and flag both come before play, so a result delivered during that call is
        // not lost: OnPlayResult ignores events while the flag is clear.
        FrameRegisterBroadcast(m_frameId, FRAME_MSG_EVENT_MESSAGE);
        m_flags |= FLAG_CREATE_PENDING;
        Ops().play(m_record.name);
    }

    // Ends the wait begun in OnCreated. Flag, registration and wait dialog are undone before the
    // result is looked at, so each outcome starts from the same state.
    void OnPlayResult(const FrameEventMessageMsg& event) {
        if (event.msgId != CHARCREATE_EVENT_PLAY || !(m_flags & FLAG_CREATE_PENDING))
            return;
        m_flags &= ~FLAG_CREATE_PENDING;
        FrameUnregisterBroadcast(m_frameId, FRAME_MSG_EVENT_MESSAGE);
        if (const FrameId wait = Child(CHARCREATE_CHILD_WAIT))
            FrameDestroy(wait);
        uint32_t result = 0xFFFFFFFF;  // a short record is a failure
        if (event.data && event.bytes >= sizeof(result))
            std::memcpy(&result, event.data, sizeof(result));
        if (result == PLAY_OK) {
            // The name and summary pointers lead into m_record, so they last only as long as this
            // instance; a receiver that keeps them must copy.
            UiMsgCharacterCreated played{{}, m_record.name, m_record.mapId, m_record.summaryBytes, m_record.summary};
            std::memcpy(played.characterKey, m_record.characterKey, sizeof(played.characterKey));
            FrameNotifyParent(m_frameId, CHARCREATE_NOTIFY_PLAYED, &played, nullptr);
        } else if (result == PLAY_ENDED) {
            FrameNotifyParent(m_frameId, CHARCREATE_NOTIFY_ENDED, nullptr, nullptr);
        } else {
            UiErrorShowNetResult(m_frameId, CHARCREATE_CHILD_PLAY_FAILED, CHARCREATE_EVENT_PLAY, event.data,
                                 event.bytes);
        }
    }

    uintptr_t Message(uint32_t msgId, void* data, void* result) {
        switch (msgId) {
        case FRAME_MSG_RENDER_START: m_context->Update(); break;
        case FRAME_MSG_EVENT_MESSAGE:
            if (data)
                OnPlayResult(*static_cast<const FrameEventMessageMsg*>(data));
            break;
        case CR_MSG_READY: EnableCreate(true); break;
        case CR_MSG_STATE: BuildPages(); break;
        case UI_MSG_MISSION_CHARACTER_CREATED:
            if (data)
                OnCreated(*static_cast<const UiMsgCharacterCreated*>(data));
            break;
        case UI_MSG_MISSION_CHARACTER_CREATE_FAILED:
            Refused(data ? static_cast<const UiMsgValue*>(data)->value : 0);
            break;
        case UI_MSG_ITEM_REPLACE_NEW: m_context->OnItemAdded(ItemOf(data)); break;
        case UI_MSG_ITEM_REPLACE_OLD: m_context->OnItemRemoved(ItemOf(data)); break;
        case UI_MSG_ITEM_MATCH_346:
        case UI_MSG_ITEM_REPLACE_SAME:
            // The same item is removed and then added, in this order, so that the context's last
            // word on it is the adding.
            m_context->OnItemRemoved(ItemOf(data));
            m_context->OnItemAdded(ItemOf(data));
            break;
        case UI_MSG_PROFESSIONS_CHANGED: {
            const auto* change = static_cast<const CharUiProfessions*>(data);
            const uint32_t agent = Ops().previewAgent();
            if (change && agent && change->agent == agent)
                m_context->OnProfessionConfirmed(change->primary);
            break;
        }
        case UI_MSG_CHAR_CREATE_PENDING:
            if (result)
                *static_cast<uint32_t*>(result) = (m_flags & FLAG_CANCEL_REQUESTED) ? 1 : 0;
            break;
        case UI_MSG_LEAVE_HANDLED:
            if (result)
                *static_cast<uint32_t*>(result) = (m_flags & FLAG_CREATE_PENDING) ? 1 : 0;
            break;
        default: break;
        }
        return 0;
    }

    // Owned here: created in OnCreate and deleted in OnDestroy. The pages are handed the same
    // pointer when they are created.
    CrContext* m_context = nullptr;
    uint32_t m_flags = 0;
    CharCreateRecord m_record{};
};

// The screen's own messages (the per-frame step also goes on to the base).
bool Handled(uint32_t msgId) {
    return msgId == FRAME_MSG_EVENT_MESSAGE ||
           std::find(std::begin(kBroadcasts), std::end(kBroadcasts), msgId) != std::end(kBroadcasts);
}

}  // namespace

const CharCreateOps& CharCreateGetOps() {
    return *s_charCreateOps;
}

// The pointer is kept, not a copy, so the table must outlive its use. OnCreate tests
// makeIconOverlays for null, but releaseCaches, isHandheld and play are called untested.
void CharCreateSetOps(const CharCreateOps* ops) {
    s_charCreateOps = ops ? ops : &kDefaultOps;
}

// Puts the new character's slot byte into the saved order at its place by name. With Ada and Cy
// listed, saved bytes 2, 1 and a new Bo in slot 2, at is 1 and the bytes become 2, 3, 1: those
// from at onward move up one. The first greater name decides, so the list is taken to be in rising
// name order.
std::u16string CharCreateSlotOrder(const char16_t* oldText, const char16_t* name, uint32_t slot,
                                   bool (*getCharacter)(uint32_t index, GcCharacterEntry* entry)) {
    UiChSelectList listed;
    const uint32_t count = UiChSelectBuildList(&listed, 0, getCharacter);
    uint32_t at = count;
    for (uint32_t i = 0; i < count; ++i) {
        if (StrCmp(listed[i].entry.name, name, GC_CHAR_NAME_CHARS) > 0) {
            at = i;
            break;
        }
    }
    // The old bytes as a zero-filled buffer of the preference's size, the new byte put in.
    constexpr size_t BUFFER = 256;
    const std::vector<uint8_t> old = UiChSelectSavedBytes(oldText);
    std::vector<uint8_t> bytes(BUFFER, 0);
    // At most 254 old bytes are kept, so the new one still fits and index 255 stays zero.
    const size_t keep = std::min<size_t>(count, BUFFER - 2);
    const size_t before = std::min<size_t>(at, keep);
    // A saved order shorter than the list leaves zero bytes in the gap.
    for (size_t i = 0; i < before && i < old.size(); ++i)
        bytes[i] = old[i];
    bytes[before] = static_cast<uint8_t>(slot + 1);
    for (size_t i = before; i < keep && i < old.size(); ++i)
        bytes[i + 1] = old[i];
    return UiChSelectPackSaved(bytes);
}

uintptr_t CharCreateProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId != FRAME_MSG_RENDER_START && Handled(hdr->msgId))
        return UiCtlInstanceGet<CCharCreate>(hdr)->Message(hdr->msgId, data, result);
    // The context updates before the base handles the render start; the other messages of the
    // screen have already returned above.
    if (hdr->msgId == FRAME_MSG_RENDER_START)
        UiCtlInstanceGet<CCharCreate>(hdr)->Message(hdr->msgId, data, result);
    return UiCtlInstanceProc<CCharCreate>(hdr, data, result);
}
