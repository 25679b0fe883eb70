/*
 * Runs the in-game store window: a page machine that shows, fades and enables child frames by
 * state, over a 3D backdrop that follows the page and the item shown. Creation opens a shop
 * session; its reply leads to a catalogue request, and the catalogue reply fills the prices and
 * enters the checkout or start page. Cart messages and child notifications change the current or
 * next state, and UpdateState then brings the children in line. Checkout disables the window until
 * its reply or an error dialog answers. Frame messages find their object through a map from frame
 * id to instance.
 */
#include "Ui/Store/Store.h"

#include <cstring>
#include <map>

#include "Base/Os/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Sound/SndMusic.h"
#include "Engine/Text/TextApi.h"
#include "Lang/LangApi.h"
#include "Net/Cli/GcApi.h"
#include "Ui/Controls/DlgNetCancel.h"
#include "Ui/Controls/GmMsgBox.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Services/UiConstRows.h"
#include "Ui/Store/StoreCartPanel.h"
#include "Ui/Store/StoreCatalog.h"
#include "Ui/Store/StoreCheckout.h"
#include "Ui/Store/StoreShowcase.h"
#include "Ui/Store/StoreStart.h"
#include "Ui/Store/StoreStartPage.h"
#include "Ui/UiApi.h"
#include "Ui/UiError.h"
#include "Ui/UiGame.h"
#include "Ui/UiGameOps.h"
#include "Ui/UiLanguage.h"

namespace IUi::Store {

namespace {

// Also the smoothing time of the backdrop models' fades, so pages and models change at a similar
// pace.
constexpr float FADE_SECONDS = 0.25f;
// Passed for the first fade of a child that was just created; later fades of the same child pass
// 0.
constexpr uint32_t FADE_FLAG_CREATE = 4;
constexpr uint32_t FADE_FLAG_CLOSE = 1;

// Indexed by state, like kStateForms and kStateScenes. The same numbers are the bit positions in
// LayoutRow::stateMask, so a change in the order of states must be carried through all of these
// tables.
const char* const kStateNames[STORE_STATES] = {
    "STORE_STATE_CHECKOUT",       "STORE_STATE_CONFIRMATION", "STORE_STATE_CREATE_LOGIN",
    "STORE_STATE_CREATE_NEW",     "STORE_STATE_GET_CATALOG",  "STORE_STATE_LOGIN_EXISTING",
    "STORE_STATE_PHONE_PAYMENT",  "STORE_STATE_PROMO",        "STORE_STATE_DISPLAY",
    "STORE_STATE_STORE_CAMPAIGN", "STORE_STATE_STORE_UPGRADE",
};

// The layout form applied over the base form for a state. Null means that the base form alone
// places the children.
const char16_t* const kStateForms[STORE_STATES] = {
    u"Store-Checkout", nullptr,           u"Store-CreateNew", u"Store-CreateNew", u"Store-Link", u"Store-Link",
    u"Store-PhonePay", nullptr,           nullptr,            nullptr,            nullptr,
};

// The backdrop for a state when the shown item does not choose one. The last word is the music,
// and 0 there leaves the current music playing.
const StoreScene kStateScenes[STORE_STATES] = {
    {0, 4, 16, 97, 0},   {4, 95, 66, 22, 0},  {0, 42, 41, 71, 0}, {0, 4, 16, 97, 0},
    {0, 0, 51, 153, 0},  {0, 37, 75, 43, 0},  {0, 0, 51, 153, 0}, {2, 60, 25, 39, 0},
    {0, 77, 37, 26, 0},  {1, 95, 66, 22, 0},  {4, 37, 75, 43, 0},
};

constexpr uint32_t BACKGROUND_ART = 0x0103136B;
constexpr uint32_t LOGO_ART = 0x01021150;
constexpr uint32_t TOP_BAR_ART = 0x01031372;

uintptr_t LogoProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t TopBarProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t WarningProc(const FrameMsgHdr* hdr, void* data, void* result);

// A button of the layout: its title and the styles its class adds.
template <uint32_t TextId, uint32_t Styles>
uintptr_t ButtonProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        auto* create = static_cast<FrameClassCreateMsg*>(data);
        *create->styles |= Styles | UI_BTN_STYLE_SKINNED;
        *create->baseProc = UiCtlBtnProc;
        *create->baseCreateParam = const_cast<char16_t*>(TextEncodeId(TextId));
    }
    return FrameCallBaseProc(hdr, data, result);
}

// One child of the store window. The row's position in kLayout is the child code it is created
// with, so OnChildNotify's codes depend on the order of the rows.
struct LayoutRow {
    const char16_t* name;
    FrameProc proc;
    // Bit n set means the child shows in state n. For example 0x4d has bits 0, 2, 3 and 6:
    // checkout, create login, create new and phone payment.
    uint32_t stateMask;
    int32_t depth;
    uint32_t styles;
    // Takes the keyboard focus when its page shows, unless the focus is already inside it.
    bool focus;
    // Enabled only while the page machine has a next state; without one the child still shows but
    // cannot be used.
    bool needsNext;
    // Gets the store's border class, added once when the child is created.
    bool border;
};

// Rows must stay in child code order. The logo's mask 0xfffffeff clears only bit 8, so it shows in
// every state but the start page's.
const LayoutRow kLayout[STORE_LAYOUT_ROWS] = {
    {u"BtnCancel", ButtonProc<24, 0x2000>, 0x30, 1, 0, false, false, false},
    {u"BtnNext", ButtonProc<28, 0x4000>, 0x18, 1, 0, false, true, false},
    {u"BtnPrev", ButtonProc<27, 0x2000>, 0x4d, 1, 0, false, false, false},
    {u"BtnShopPrev", ButtonProc<27, 0x2000>, 0x600, 1, 0, false, false, false},
    {u"Categories", StoreCategoryTabsProc, 0x680, 2, 0, false, false, false},
    {u"Checkout", Checkout::CheckoutProc, 0x1, 0, 0, true, false, true},
    {u"CheckoutNext", ButtonProc<37736, 0x4000>, 0x1, 0, 0, false, false, false},
    {u"Confirm", StoreConfirmProc, 0x2, 0, 0, true, false, true},
    {u"CreateLogin", StorePageProc, 0x4, 0, 0, true, false, true},
    {u"CreateNew", StorePageProc, 0x8, 0, 0, true, false, true},
    {u"NewNext", ButtonProc<28, 0x4000>, 0x4, 0, 0, false, true, false},
    {u"Logo", LogoProc, 0xfffffeff, 5, 0, false, false, false},
    {u"Promo", StorePromoProc, 0x80, 2, 0, true, false, false},
    {u"NavBar", StoreCartPanelProc, 0x780, 4, 0, false, false, false},
    {u"StartPage", StoreStartPageProc, 0x100, 1, 0, true, false, false},
    {u"Store", StoreShowcaseProc, 0x600, 0, 0, false, false, false},
    {u"TopBar", TopBarProc, 0x780, -1, 0, false, false, false},
    {u"Warning", WarningProc, 0x641, 0, 0, false, false, false},
};

uintptr_t WarningProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        auto* create = static_cast<FrameClassCreateMsg*>(data);
        *create->baseProc = CtlTextProc;
        *create->baseCreateParam = const_cast<char16_t*>(TextEncodeId(40542));
    }
    return FrameCallBaseProc(hdr, data, result);
}

void PaintArt(FrameId frameId, const FramePaintMsg& paint, uint32_t layerBit, uint32_t layer, uint32_t art,
              Coord2f artSize, Coord2f imageSize) {
    // A paint message names the layers it wants. Drawing in a pass that did not ask for this one
    // would put the art there as well.
    if (!(paint.layerMask & layerBit))
        return;
    char16_t path[FILE_ID_PATH_CHARS];
    FileMakeIdPath(art, path);
    FrameAddContentArt(frameId, paint.inner, path, artSize, {0, 0}, imageSize, 7, 18, layer, nullptr);
}

uintptr_t LogoProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const FrameId text =
                FrameCreate(self, 0x4300, 0, CtlTextProc, const_cast<char16_t*>(TextEncodeId(33141)), nullptr);
            uint32_t white = 0xFFFFFFFF;
            FrameSendMsg(text, CTL_TEXT_MSG_SET_COLOR, &white, nullptr);
            CtlSendMsg89Arg(text, 0x40);
            break;
        }
        case FRAME_MSG_LAYOUT:
            // Margins in the logo's own units: its inner rectangle would count its place twice.
            if (const FrameId text = FrameGetChild(self, 0)) {
                const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
                FrameRect margins{0, 0, layout.width, layout.height};
                FramePlaceInMargins(text, 3, &margins, nullptr);
            }
            break;
        case FRAME_MSG_PAINT:
            PaintArt(self, *static_cast<const FramePaintMsg*>(data), 2, 1, LOGO_ART, {512, 128}, {512, 128});
            break;
        case FRAME_MSG_MOUSE_DOWN:
            // Only a mouse message whose first word is 0 counts as a click. The parent receives it
            // as notification 7 from the logo child, which ends in OnLogoClicked.
            if (data && *static_cast<const uint32_t*>(data) == 0) {
                FrameNotifyParent(self, 7, nullptr, nullptr);
                StorePlayClickSound();
            }
            break;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t TopBarProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_PAINT)
        PaintArt(hdr->frameId, *static_cast<const FramePaintMsg*>(data), 1, 0, TOP_BAR_ART, {256, 8}, {256, 8});
    return FrameCallBaseProc(hdr, data, result);
}

// The static frame procedure gets only a frame id, and this map leads it to the object. OnCreate
// adds the entry and OnDestroy removes it; the map does not own the objects. Being a local static,
// it is built on first use.
std::map<FrameId, CStore*>& Instances() {
    static std::map<FrameId, CStore*> instances;
    return instances;
}

// The state last logged by OnFramePrepare, shared by all instances; -1 matches no state, so the
// first prepare logs.
int32_t s_lastPrepared = -1;

// Copies the word out with memcpy, so the record needs no alignment. The caller must first check
// that the record holds at least 4 * (index + 1) bytes; index 2, for example, needs 12.
uint32_t Word(const void* record, uint32_t index) {
    uint32_t w;
    memcpy(&w, static_cast<const uint8_t*>(record) + 4 * index, 4);
    return w;
}

void DestroyChild(FrameId parent, int32_t code) {
    if (const FrameId child = FrameGetChild(parent, code))
        FrameDestroy(child);
}

// True for the frame itself or a descendant of it; false when nothing has the focus.
bool FocusWithin(FrameId frameId) {
    const FrameId focus = FrameGetFocus();
    return focus && (focus == frameId || FrameIsAncestor(frameId, focus));
}

// The box's answers come back to OnChildNotify under the child code given here. The code therefore
// has to be one that is handled there.
FrameId MessageBox(FrameId parent, int32_t code, uint32_t styles, uint32_t bodyText) {
    const FrameId box =
        FrameCreate(parent, styles, code, DlgMsgProc, const_cast<char16_t*>(TextEncodeId(bodyText)), nullptr);
    FrameAddClass(box, UiCtlDlgProc, 0);
    return box;
}

}  // namespace

// Adds nothing to the base handling. The CreateLogin and CreateNew rows use it to get a frame that
// can carry the border and take the focus.
uintptr_t StorePageProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameCallBaseProc(hdr, data, result);
}

// Chooses model, clear colour and music. Outside the start page the shown item decides first, and
// an item in none of the groups falls back to the state's row. In the campaign state, item 28
// gives model 1 with its own music, while item 30 gives the campaign row, whose music word is 0.
StoreScene StoreSceneFor(int32_t state, uint32_t item) {
    ASSERTMSG(state >= 0 && state < STORE_STATES, "m_state.ValidateState(state)");
    // The start page ignores the item, so an item looked at earlier does not colour it.
    if (state != STORE_STATE_DISPLAY) {
        if (item <= 6 || item == 27 || (item >= 31 && item <= 36) || (item >= 43 && item <= 48))
            return {0, 4, 16, 97, 0xA916DEDA};
        if ((item >= 7 && item <= 13) || item == 28)
            return {1, 95, 66, 22, 0x41BDBC26};
        if (item == 14 || item == 15 || item == 29)
            return {3, 113, 63, 106, 0x6838B489};
        if (item == 16 || item == 17)
            return {2, 60, 25, 39, STORE_MUSIC_CLOSED};
    }
    return kStateScenes[state];
}

// Gives the area the flat background covers and returns false when there is none to paint. On a
// category page an inner area from y 0 to 600 becomes 0 to 495; one only 100 high would end at -5
// and is refused.
bool StoreBackgroundRect(int32_t state, const FrameRect& inner, FrameRect* rect) {
    if (state == STORE_STATE_PROMO || state == STORE_STATE_DISPLAY)
        return false;
    *rect = inner;
    if (state == STORE_STATE_STORE_CAMPAIGN || state == STORE_STATE_STORE_UPGRADE)
        rect->y1 -= 105;  // y runs up: the top edge comes down
    return rect->y0 < rect->y1;
}

// Uses find rather than the index operator, which would add a null entry for a frame id that has
// no store.
CStore* CStore::Find(FrameId frameId) {
    auto it = Instances().find(frameId);
    return it == Instances().end() ? nullptr : it->second;
}

// Answers the store's own messages before the shared instance handling. Until OnCreate has entered
// the object in the map, and after OnDestroy has removed it, the lookup fails and messages go
// straight to UiCtlInstanceProc, which is also where the On... handlers not called here are
// reached.
uintptr_t CStore::FrameProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE)
        *static_cast<FrameClassCreateMsg*>(data)->styles |= 0x80;
    CStore* self = Find(hdr->frameId);
    if (self) {
        auto id = [](const void* p) { return p ? *static_cast<const uint32_t*>(p) : 0u; };
        switch (hdr->msgId) {
            case FRAME_MSG_RENDER_3D: self->OnRender3d(data); return 0;
            case FRAME_MSG_PREPARE: self->OnFramePrepare(data); return 0;
            case UI_MSG_GAME_LEAVE: self->Close(); return 0;
            case STORE_MSG_ADD_TO_CART:
            case STORE_MSG_REMOVE_TO_CART:
            case STORE_MSG_UPDATE_TO_CART: self->OnCartChanged(); return 0;
            // Hands out a pointer to the live cart, not a copy. It is valid only as long as this
            // store object exists.
            case STORE_MSG_GET_CART:
                if (result)
                    *static_cast<StoreCart**>(result) = &self->m_cart;
                return 0;
            case STORE_MSG_GET_CATEGORY:
                if (result) {
                    // The question makes sense only on a category page. The answer counts from the
                    // first category state: campaign gives 0 and upgrade gives 1.
                    const int32_t state = self->m_state.GetCurrentState();
                    ASSERTMSG(state >= STORE_STATE_STORE_START, "currentState >= STORE_STATE_STORE_START");
                    ASSERTMSG(state <= STORE_STATE_STORE_LAST, "currentState <= STORE_STATE_STORE_LAST");
                    *static_cast<uint32_t*>(result) = static_cast<uint32_t>(state - STORE_STATE_STORE_START);
                }
                return 0;
            case STORE_MSG_ITEM_SHOW_DETAILS:
                if (data) {
                    // The item is kept, so later page changes still use it to choose the backdrop.
                    self->m_shownItem = id(data);
                    self->UpdateScene();
                }
                return 0;
            case STORE_MSG_SET_CATEGORY:
                if (data)
                    self->SetCategory(id(data));
                return 0;
            case STORE_MSG_SHOW_PROMOTION: self->ShowPromotion(); return 0;
            default: break;
        }
    }
    return UiCtlInstanceProc<CStore>(hdr, data, result);
}

// ---- Opening and closing ---------------------------------------------------------------

void CStore::OnCreate(void* data) {
    // Entered first, so that messages sent to this frame by the calls below already find the
    // object.
    Instances()[m_frameId] = this;
    FrameEnableRender3d(m_frameId, 1);  // the backdrop
    StoreCartInit(&m_cart);
    // The create data points at the create parameter, which points at the three words.
    if (const void* words = data ? *static_cast<void* const*>(data) : nullptr) {
        UiGameStoreOpen open;
        // The parameter is three raw words, copied out as a block. Without a parameter the members
        // keep the values they already had.
        memcpy(&open, words, sizeof open);
        m_openWord0 = open.words[0];
        StoreCartSetFlags(&m_cart, open.words[1]);
        m_showPromotion = open.words[2];
    }
    // With everything but the smoothing time at zero, the models start invisible, and the first
    // UpdateScene fades in the one it selects.
    for (MathSmoothState& fade : m_modelFades)
        fade = {FADE_SECONDS, 0, 0, 0};
    const float origin[3] = {0, 0, 0};
    for (uint32_t i = 0; i < STORE_SCENE_MODELS; ++i) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileMakeIdPath(STORE_SCENE_MODEL_FILES[i], path);
        m_sceneModels[i] = ModelCreate(path, origin, 0x82, nullptr);
    }
    for (uint32_t msgId : {static_cast<uint32_t>(FRAME_MSG_UPDATE), static_cast<uint32_t>(FRAME_MSG_FONT_SET_CHANGED),
                           static_cast<uint32_t>(FRAME_MSG_EVENT_MESSAGE), static_cast<uint32_t>(FRAME_MSG_PREPARE),
                           static_cast<uint32_t>(UI_MSG_GAME_LEAVE), static_cast<uint32_t>(STORE_MSG_ADD_TO_CART),
                           static_cast<uint32_t>(STORE_MSG_SET_CATEGORY), static_cast<uint32_t>(STORE_MSG_GET_CART),
                           static_cast<uint32_t>(STORE_MSG_ITEM_SHOW_DETAILS),
                           static_cast<uint32_t>(STORE_MSG_REMOVE_TO_CART),
                           static_cast<uint32_t>(STORE_MSG_SHOW_PROMOTION),
                           static_cast<uint32_t>(STORE_MSG_UPDATE_TO_CART)})
        FrameRegisterBroadcast(m_frameId, msgId);
    // Only sends the request; the window goes on being built, and the answer arrives later in
    // OnFrameNet.
    StartSession();
    // A text language this screen refuses gives way to the fallback.
    const UiGameOps& ops = *UiGameGetOps();
    // Read before the recheck and the fallback, so that the notice can name the language that was
    // refused rather than its replacement.
    const uint32_t language = ops.languageText();
    uint32_t reason = 0;
    if (!ops.languageRecheck(&reason)) {
        ops.languageFallback();
        // A refusal for another reason still falls back, but without this notice.
        if (reason == UI_LANGUAGE_REASON_STORE) {
            UiErrorCreateDialog(m_frameId, STORE_CHILD_LANGUAGE_NOTICE,
                                TextEncode(40930, TEXT_PARAM_CODED1, TextEncodeId(LangGetNameText(language)),
                                           TEXT_PARAM_END),
                                false, false);
        }
    }
    // Comes last, because it uses the models' fades set up above and creates the children of the
    // first page.
    UpdateState();
}

void CStore::OnDestroy() {
    UiLanguageRevalidate();
    // Taken by reference so that the member itself becomes null after its handle is closed.
    for (HandleRec*& model : m_sceneModels) {
        HandleCloseSafe(model);
        model = nullptr;
    }
    StoreFileFreeAll();
    NetGameClientShopEnd();
    SndSetMusicState(STORE_MUSIC_STATE, static_cast<int32_t>(STORE_MUSIC_CLOSED));
    m_cart.m_lines.clear();
    // Removed last, so messages caused by the steps above still find the object. Afterwards a late
    // message for this frame id gets null from Find.
    Instances().erase(m_frameId);
}

void CStore::OnClose(void* result) {
    // A close request (the window's close key) leaves the store as its own ways out do.
    if (result)
        *static_cast<uint32_t*>(result) = 1;
    Close();
}

// The shared way out for buttons, dialogs, a game leave and the window's close request. Input is
// cut off first, so nothing can be pressed while the window fades. The frame is not destroyed here
// directly: the fade carries the close flag and the parent is told.
void CStore::Close() {
    FrameEnable(m_frameId, 0);
    FrameFadeOpacity(m_frameId, 1, 0, FADE_SECONDS, FADE_FLAG_CLOSE);
    FrameNotifyParent(m_frameId, STORE_NOTIFY_CLOSED, nullptr, nullptr);
}

// Used on creation and again when the user retries after a failed start. The old wait dialog is
// removed first so that a retry does not leave two under the same code. The dialog goes when the
// init reply arrives, and its notification 8 closes the store.
void CStore::StartSession() {
    DestroyChild(m_frameId, STORE_CHILD_NET_WAIT);
    FrameCreate(m_frameId, 0, STORE_CHILD_NET_WAIT, DlgNetCancelProc, nullptr, nullptr);
    GcApiShopInit();
}

// ---- The page machine --------------------------------------------------------------------

void CStore::ReplaceState(int32_t state) {
    const int32_t old = m_state.GetCurrentState();
    LogMsg(LOG_TYPE_PERF, u"%S from old state %S to new state %S", "IUi::Store::CStore::ReplaceState",
           kStateNames[old], kStateNames[state]);
    if (m_state.Replace(state))
        UpdateState();
}

void CStore::SetNextState(int32_t state) {
    // UpdateState restarts the fade of each visible child, so an unchanged next state must not
    // reach it. OnCartChanged comes here with the same state again and again.
    if (m_state.GetNextState() == state)
        return;
    m_state.SetNext(state);
    UpdateState();
}

void CStore::GoBack() {
    m_state.Back();
    UpdateState();
    const int32_t state = m_state.GetCurrentState();
    // The next step of a category page depends on the cart, which may have changed on the page
    // just left, so it is worked out again.
    if (state == STORE_STATE_STORE_CAMPAIGN || state == STORE_STATE_STORE_UPGRADE)
        OnCartChanged();
}

// Brings backdrop, children, focus and forms in line with the page machine. It must run after each
// change of the current or next state, because changing m_state alone alters nothing on screen.
void CStore::UpdateState() {
    const int32_t state = m_state.GetCurrentState();
    ASSERTMSG(m_state.ValidateState(state), "m_state.ValidateState(state)");
    LogMsg(LOG_TYPE_PERF, u"CStore::UpdateState: %S", kStateNames[state]);
    UpdateScene();
    const bool hasNext = m_state.GetNextState() != UiInterfaceState::NONE;
    for (int32_t code = 0; code < STORE_LAYOUT_ROWS; ++code) {
        const LayoutRow& row = kLayout[code];
        FrameId child = FrameGetChild(m_frameId, code);
        // The states are few enough for their bits to fit the 32-bit mask. Campaign, state 9,
        // tests 0x200, which is set in 0x680, so the category tabs show there.
        if (row.stateMask & (1u << state)) {
            if (child) {
                FrameFadeOpacity(child, 0, 1, FADE_SECONDS, 0);
            } else {
                // Children are made on first need. A page never visited has no frame, which is why
                // other methods test FrameGetChild before sending to one.
                child = FrameCreate(m_frameId, row.styles, code, row.proc, nullptr, row.name);
                FrameSetDepth(child, row.depth);
                FrameFadeOpacity(child, 0, 1, FADE_SECONDS, FADE_FLAG_CREATE);
                if (row.border)
                    FrameAddClass(child, StoreFrameBorderProc, 0);
            }
            // Moving the focus when it is already inside would take it from the control in use,
            // since this also runs when only the next state changed.
            if (row.focus && !FocusWithin(child))
                FrameSetFocus(child);
            FrameEnable(child, !row.needsNext || hasNext);
        } else if (child) {
            // A child that leaves the page is faded and disabled but not destroyed, so it comes
            // back with the contents it had.
            FrameFadeOpacity(child, 1, 0, FADE_SECONDS, 0);
            FrameEnable(child, 0);
        }
    }
    // The base form goes first, so that the page's own form has the last word on anything both of
    // them place.
    FrameApplyForm(m_frameId, u"Store-Base");
    if (kStateForms[state])
        FrameApplyForm(m_frameId, kStateForms[state]);
    // The painted background depends on the state, so a new page needs a repaint even if no child
    // moved.
    FrameInvalidate(m_frameId);
}

void CStore::UpdateScene() {
    const StoreScene scene = StoreSceneFor(m_state.GetCurrentState(), m_shownItem);
    // A scene without music leaves the present track alone instead of silencing it.
    if (scene.music)
        SndSetMusicState(STORE_MUSIC_STATE, static_cast<int32_t>(scene.music));
    // Blue goes into x and red into z, the order OnRender3d expects when it packs the colour.
    m_sceneColor.target = {static_cast<float>(scene.blue), static_cast<float>(scene.green),
                           static_cast<float>(scene.red)};
    // Only targets are set here; OnUpdate moves the values. The old model fades out while the new
    // one fades in.
    for (uint32_t i = 0; i < STORE_SCENE_MODELS; ++i)
        m_modelFades[i].target = i == scene.model ? 1.0f : 0.0f;
}

// Takes 0 or 1, counted from the first category state, so 1 opens the upgrade page.
void CStore::SetCategory(uint32_t category) {
    ASSERTMSG(category <= 1, "category <= 1");
    // Going back first leaves the promotion for the page behind it. The replacement then takes
    // that page's place and the promotion does not stay in the history.
    if (m_state.GetCurrentState() == STORE_STATE_PROMO)
        m_state.Back();
    ReplaceState(static_cast<int32_t>(category) + STORE_STATE_STORE_START);
    OnCartChanged();
    // Sent after the state has changed, so a listener that answers by asking for the category gets
    // the new one.
    FrameBroadcast(STORE_MSG_CATEGORY_CHANGED, &category, nullptr);
}

void CStore::ShowPromotion() {
    m_state.Set(STORE_STATE_PROMO);
    // Whatever page was open before, going back from the promotion leads to the start page.
    m_state.LinkPrev(STORE_STATE_PROMO, STORE_STATE_DISPLAY);
    UpdateState();
}

// Also reached from the promotion page's notification 7. In states other than the promotion and
// the two categories it does nothing.
void CStore::OnLogoClicked() {
    const int32_t state = m_state.GetCurrentState();
    if (state == STORE_STATE_PROMO)
        GoBack();
    else if (state == STORE_STATE_STORE_CAMPAIGN || state == STORE_STATE_STORE_UPGRADE)
        ReplaceState(STORE_STATE_DISPLAY);
}

// Makes the way to checkout follow the cart. A ready cart on a shopping page lights up the
// navigation bar and makes checkout the next state; a cart that is not ready undoes both. On the
// checkout page the contents are refreshed as well. Other pages, such as the promotion and the
// confirmation, ignore cart changes.
void CStore::OnCartChanged() {
    LogMsg(LOG_TYPE_PERF, u"%S", "IUi::Store::CStore::OnCartChanged");
    const int32_t state = m_state.GetCurrentState();
    const bool shopping = state == STORE_STATE_DISPLAY || state == STORE_STATE_STORE_CAMPAIGN ||
                          state == STORE_STATE_STORE_UPGRADE;
    const bool checkout = state == STORE_STATE_CHECKOUT;
    if (!shopping && !checkout)
        return;
    if (StoreCartIsReady(&m_cart)) {
        if (checkout) {
            if (const FrameId page = FrameGetChild(m_frameId, STORE_CHILD_CHECKOUT))
                FrameSendMsg(page, STORE_MSG_UPDATE_CART, nullptr, nullptr);
            return;
        }
        // The flag travels as the pointer's own value, 1 for ready and null for not ready; the
        // receiver must not dereference it.
        if (const FrameId nav = FrameGetChild(m_frameId, STORE_CHILD_NAV_BAR))
            FrameSendMsg(nav, STORE_NAV_MSG_SET_READY, reinterpret_cast<void*>(uintptr_t{1}), nullptr);
        SetNextState(STORE_STATE_CHECKOUT);
        return;
    }
    if (checkout) {
        // An empty checkout returns to the page before it. If that is a category page, GoBack
        // calls this method again, but the state is then no longer checkout, so it goes no deeper.
        if (m_cart.m_lines.empty())
            GoBack();
        if (const FrameId page = FrameGetChild(m_frameId, STORE_CHILD_CHECKOUT))
            FrameSendMsg(page, STORE_MSG_UPDATE_CART, nullptr, nullptr);
    }
    ClearNextState();
    if (const FrameId nav = FrameGetChild(m_frameId, STORE_CHILD_NAV_BAR))
        FrameSendMsg(nav, STORE_NAV_MSG_SET_READY, nullptr, nullptr);
}

// Reads the order from the checkout page and sends it. It runs for the first attempt and again for
// a retry from the error dialog.
void CStore::SendCheckout() {
    // Disabled until an answer, so the same order cannot be sent twice by a second press. A good
    // reply enables the window again, and so does notification 7 of the error dialog.
    FrameEnable(m_frameId, 0);
    // Starts zeroed, so the count is 0 if there is no page to fill it.
    StoreCheckoutRecord record{};
    if (const FrameId page = FrameGetChild(m_frameId, STORE_CHILD_CHECKOUT))
        FrameSendMsg(page, STORE_CHECKOUT_MSG_GET, nullptr, &record);
    // At most 100 lines go out; a count of 130 is cut to 100.
    const uint32_t count = record.count < 100 ? record.count : 100;
    // Removes a wait notice left by an earlier attempt before the same code is used again.
    DestroyChild(m_frameId, STORE_CHILD_CHECKOUT_WAIT);
    const FrameId wait = FrameCreate(m_frameId, 0x30, STORE_CHILD_CHECKOUT_WAIT, CtlTextProc,
                                     const_cast<char16_t*>(TextEncodeId(41250)), nullptr);
    FrameAddClass(wait, UiCtlDlgProc, 0);
    NetGameClientShopCheckout(count, record.itemCodes, record.quantities, 0);
}

// ---- Replies -------------------------------------------------------------------------------

void CStore::OnFrameNet(void* data) {
    const auto* e = static_cast<const FrameEventMessageMsg*>(data);
    if (!e || !e->data)
        return;
    switch (e->msgId) {
        case GC_EVENT_SHOP_INIT: {
            DestroyChild(m_frameId, STORE_CHILD_NET_WAIT);
            DestroyChild(m_frameId, STORE_CHILD_CREATE_WAIT);
            // A reply too short to hold an error word is treated as an error, not as success.
            const uint32_t error = e->bytes >= 4 ? Word(e->data, 0) : GC_ERROR_TOO_MANY_ITEMS;
            LogMsg(LOG_TYPE_PERF, u"%S init error = %u", "IUi::Store::CStore::OnFrameNet", error);
            if (error) {
                // Error 11 gets its own child code because its answer is handled differently:
                // notification 7 only enables the window again, while the general error can close
                // the store or start a new session.
                const int32_t code = error == 11 ? STORE_CHILD_INIT_ERROR_11 : STORE_CHILD_INIT_ERROR;
                // The full record goes to the dialog only if it has at least the error word;
                // otherwise the stand-alone code is shown.
                if (e->bytes >= 4)
                    UiErrorShowNetResult(m_frameId, code, e->msgId, e->data, e->bytes);
                else
                    UiErrorShowCode(m_frameId, code, error);
                return;
            }
            NetGameClientShopCatalog();
            return;
        }
        case GC_EVENT_SHOP_CATALOG: {
            // Must come before the cast, since the result and the other fields are read straight
            // from the record.
            if (e->bytes < sizeof(GcShopCatalogRecord)) {
                LogMsg(LOG_TYPE_ERROR, u"%S short catalogue reply (%u bytes)", "IUi::Store::CStore::OnFrameNet",
                       e->bytes);
                UiErrorShowCode(m_frameId, STORE_CHILD_CATALOG_ERROR, GC_ERROR_TOO_MANY_ITEMS);
                return;
            }
            const auto* r = static_cast<const GcShopCatalogRecord*>(e->data);
            LogMsg(LOG_TYPE_PERF, u"%S catalogue error = %u", "IUi::Store::CStore::OnFrameNet", r->result);
            if (r->result) {
                UiErrorShowNetResult(m_frameId, STORE_CHILD_CATALOG_ERROR, e->msgId, e->data, e->bytes);
                return;
            }
            // These values must lie within their limits before StoreSetPrices uses the record. The
            // item count may equal its limit, while currency and discount must stay below theirs.
            if (r->currency >= NET_SHOP_CURRENCIES || r->discountFlag >= NET_SHOP_DISCOUNTS ||
                r->itemCount > NET_SHOP_ITEMS) {
                LogMsg(LOG_TYPE_ERROR, u"%S catalogue refused: currency %u discount %u items %u",
                       "IUi::Store::CStore::OnFrameNet", r->currency, r->discountFlag, r->itemCount);
                UiErrorShowCode(m_frameId, STORE_CHILD_CATALOG_ERROR, GC_ERROR_TOO_MANY_ITEMS);
                return;
            }
            // Prices go in before the state changes, so they are in place when UpdateState creates
            // the checkout page.
            StoreSetPrices(&m_cart, *r);
            // Entry always passes through checkout, with the start page linked behind it. If no
            // promotion takes over, OnCartChanged below then decides: a cart brought into the
            // store stays at checkout, while an empty one that is not ready steps back to the
            // start page.
            ReplaceState(STORE_STATE_CHECKOUT);
            m_state.LinkPrev(STORE_STATE_CHECKOUT, STORE_STATE_DISPLAY);
            if (m_showPromotion == 1) {
                // Cleared before the broadcast, so a later catalogue reply does not open the
                // promotion again.
                m_showPromotion = 0;
                FrameBroadcast(STORE_MSG_SHOW_PROMOTION, nullptr, nullptr);
            }
            FrameEnable(m_frameId, 1);
            OnCartChanged();
            return;
        }
        case GC_EVENT_SHOP_CHECKOUT: {
            DestroyChild(m_frameId, STORE_CHILD_CHECKOUT_WAIT);
            const bool whole = e->bytes >= sizeof(GcShopCheckoutRecord);
            const uint32_t error = e->bytes >= 4 ? Word(e->data, 0) : 0;
            // The size test comes first and stops the evaluation, so word 2 is read only from a
            // whole record.
            const bool refused = !whole || Word(e->data, 2) >= NET_SHOP_CURRENCIES;
            LogMsg(LOG_TYPE_PERF, u"%S checkout error = %u", "IUi::Store::CStore::OnFrameNet", error);
            if (error || refused) {
                // With no error word to report, the reply itself was malformed, and a fixed code
                // stands in for it. A server error is shown from its record even if the rest was
                // refused.
                if (refused && !error) {
                    LogMsg(LOG_TYPE_ERROR, u"%S checkout reply refused", "IUi::Store::CStore::OnFrameNet");
                    UiErrorShowCode(m_frameId, STORE_CHILD_CHECKOUT_ERROR, GC_ERROR_TOO_MANY_ITEMS);
                } else {
                    UiErrorShowNetResult(m_frameId, STORE_CHILD_CHECKOUT_ERROR, e->msgId, e->data, e->bytes);
                }
                // Listeners learn the outcome through the word's value: 0 here, 1 after a
                // purchase. The window stays disabled until the error dialog is answered.
                uint32_t failed = 0;
                FrameBroadcast(STORE_MSG_CHECKOUT_COMPLETE, &failed, nullptr);
                return;
            }
            // Changing the state creates the confirmation page if needed, so it must come before
            // the reply is sent to that page.
            ReplaceState(STORE_STATE_CONFIRMATION);
            // STORE_STATES is one past the last state. The Next button's range test refuses it, so
            // no forward step leads on from a finished purchase.
            SetNextState(STORE_STATES);
            if (const FrameId page = FrameGetChild(m_frameId, STORE_CHILD_CONFIRM))
                FrameSendMsg(page, STORE_CONFIRM_MSG_REPLY, const_cast<void*>(e->data), nullptr);
            StoreCartMarkPurchased(&m_cart, e->data, e->bytes);
            FrameEnable(m_frameId, 1);
            uint32_t done = 1;
            FrameBroadcast(STORE_MSG_CHECKOUT_COMPLETE, &done, nullptr);
            return;
        }
        default: return;
    }
}

// ---- Children --------------------------------------------------------------------------------

void CStore::OnChildNotify(void* data) {
    const auto& n = *static_cast<const FrameNotifyMsg*>(data);
    const int32_t state = m_state.GetCurrentState();
    switch (n.childCode) {
        case STORE_CHILD_BTN_PREV:
            if (n.notifyId == 7) {
                GoBack();
                StorePlayClickSound();
            }
            break;
        case STORE_CHILD_BTN_CANCEL:
            // Shown only while the session opens: leaving is all that is left to do.
            if (n.notifyId == 7) {
                Close();
                StorePlayClickSound();
            }
            break;
        case STORE_CHILD_BTN_NEXT:
            // Both ends are tested, because a next state can be absent or hold the STORE_STATES
            // marker set after a purchase.
            if (n.notifyId == 7 && m_state.GetNextState() >= 0 && m_state.GetNextState() < STORE_STATES) {
                m_state.Forward();
                UpdateState();
                StorePlayClickSound();
            }
            break;
        case STORE_CHILD_BTN_SHOP_PREV:
            if (n.notifyId == 7) {
                ReplaceState(STORE_STATE_DISPLAY);
                StorePlayClickSound();
            }
            break;
        case STORE_CHILD_CHECKOUT:
            // The page lives on while hidden, so a notification from it in another state is
            // ignored.
            if (state != STORE_STATE_CHECKOUT)
                break;
            if (n.notifyId == 8) {
                // The page fades out behind the box, whose OK then closes the store.
                FrameFadeOpacity(n.frameId, 1, 0, FADE_SECONDS, 0);
                const FrameId box = MessageBox(m_frameId, STORE_CHILD_CHECKOUT_BOX, 0x88030, 41252);
                FrameSendMsg(box, DLG_MSG_MSG_SET_BTN5_TEXT, const_cast<char16_t*>(TextEncodeId(23)), nullptr);
            } else if (n.notifyId == 7) {
                ClearNextState();
            }
            break;
        case STORE_CHILD_CHECKOUT_NEXT:
            if (n.notifyId == 7) {
                SendCheckout();
                StorePlayClickSound();
            }
            break;
        case STORE_CHILD_CONFIRM:
            if (n.notifyId == 7) {
                Close();
            } else if (n.notifyId == 8) {
                // Starts a new round of shopping: the cart is cleared before the start page is
                // built, and the showcase is reset if it was ever created.
                StoreCartClear(&m_cart);
                m_state.Set(STORE_STATE_DISPLAY);
                ClearNextState();
                UpdateState();
                if (const FrameId showcase = FrameGetChild(m_frameId, STORE_CHILD_SHOWCASE))
                    FrameSendMsg(showcase, STORE_SHOWCASE_MSG_RESET, nullptr, nullptr);
            }
            break;
        case STORE_CHILD_LOGO:
        case STORE_CHILD_PROMO:
            if (n.notifyId == 7)
                OnLogoClicked();
            break;
        case STORE_CHILD_NAV_BAR:
            if (n.notifyId == 84 && state != STORE_STATE_CHECKOUT) {
                // Forward moves to the next state, so checkout is made next first. This works even
                // if the cart had not set it.
                SetNextState(STORE_STATE_CHECKOUT);
                m_state.Forward();
                UpdateState();
                // The page now exists, newly made or shown again, and needs the present cart.
                if (const FrameId page = FrameGetChild(m_frameId, STORE_CHILD_CHECKOUT))
                    FrameSendMsg(page, STORE_MSG_UPDATE_CART, nullptr, nullptr);
            } else if (n.notifyId == 85) {
                // Only a cart with something in it is worth a question; an empty one lets the
                // store close at once.
                if (m_cart.m_lines.empty()) {
                    Close();
                } else {
                    const FrameId box = MessageBox(m_frameId, STORE_CHILD_LEAVE_QUESTION, 0x254030, 38537);
                    FrameSendMsg(box, DLG_MSG_MSG_SET_BTN6_TEXT, const_cast<char16_t*>(TextEncodeId(25)), nullptr);
                    FrameSendMsg(box, DLG_MSG_MSG_SET_BTN4_TEXT, const_cast<char16_t*>(TextEncodeId(26)), nullptr);
                }
            }
            break;
        case STORE_CHILD_SHOWCASE:
            // The showcase asks where the navigation bar lies, in its own coordinates. One corner
            // is mapped and the size carried over: a bar at 10, 20 to 110, 50 whose corner maps to
            // 40, 5 gives 40, 5, 140, 35. Without a bar the result is an empty rectangle at the
            // store's mapped origin.
            if (n.notifyId == 7 && n.result) {
                const FrameId nav = FrameGetChild(m_frameId, STORE_CHILD_NAV_BAR);
                float rect[4] = {};
                if (nav)
                    FrameSendMsg(nav, STORE_NAV_MSG_GET_RECT, nullptr, rect);
                Coord2f corner{};
                FrameMapPoint(&corner, nav ? nav : m_frameId, {rect[0], rect[1]}, n.frameId);
                auto* out = static_cast<float*>(n.result);
                out[0] = corner.x;
                out[1] = corner.y;
                out[2] = corner.x + (rect[2] - rect[0]);
                out[3] = corner.y + (rect[3] - rect[1]);
            }
            break;
        case STORE_CHILD_LEAVE_QUESTION:
            if (n.notifyId == DLG_MSG_NOTIFY_YES) {
                StoreCartClear(&m_cart);
                if (const FrameId nav = FrameGetChild(m_frameId, STORE_CHILD_NAV_BAR))
                    FrameSendMsg(nav, STORE_NAV_MSG_CLEARED, nullptr, nullptr);
            }
            break;
        case STORE_CHILD_NET_WAIT:
            if (n.notifyId == 8)
                Close();
            break;
        case STORE_CHILD_CHECKOUT_BOX:
            if (n.notifyId == DLG_MSG_NOTIFY_OK)
                Close();
            break;
        case STORE_CHILD_INIT_ERROR:
            if (n.notifyId == 7) {
                // Without a session there is nothing to return to, so giving up in an opening
                // state leaves the store. In other states the window only becomes usable again.
                if (state == STORE_STATE_GET_CATALOG || state == STORE_STATE_LOGIN_EXISTING)
                    Close();
                else
                    FrameEnable(m_frameId, 1);
            } else if (n.notifyId == 8 && state == STORE_STATE_GET_CATALOG) {
                StartSession();
            }
            break;
        case STORE_CHILD_CATALOG_ERROR:
            if (n.notifyId == 7)
                Close();
            else if (n.notifyId == 8)
                NetGameClientShopCatalog();
            break;
        case STORE_CHILD_CHECKOUT_ERROR:
            if (n.notifyId == 7)
                FrameEnable(m_frameId, 1);
            else if (n.notifyId == 8)
                SendCheckout();
            break;
        case STORE_CHILD_INIT_ERROR_11:
            if (n.notifyId == 7)
                FrameEnable(m_frameId, 1);
            break;
        default: break;
    }
}

// ---- Backdrop ----------------------------------------------------------------------------------

void CStore::OnFontSetChanged(void*) {
    StoreCartRemapRegion(&m_cart);
}

void CStore::OnFramePrepare(void*) {
    const int32_t state = m_state.GetCurrentState();
    if (state != s_lastPrepared) {
        LogMsg(LOG_TYPE_PERF, u"CStore::OnFramePrepare currentState = %S", kStateNames[state]);
        s_lastPrepared = state;
    }
    const UiConstRows* rows = UiConstRowsGet();
    if (state == STORE_STATE_STORE_CAMPAIGN || state == STORE_STATE_STORE_UPGRADE) {
        // The state minus the first category state is the category index, so upgrade asks for
        // category 1. The start page leads to either category, so both are preloaded there.
        StoreFilePreload(rows->storeCategory(static_cast<uint32_t>(state - STORE_STATE_STORE_START)));
    } else if (state == STORE_STATE_DISPLAY) {
        StoreFilePreload(rows->storeCategory(0));
        StoreFilePreload(rows->storeCategory(1));
    }
}

void CStore::OnUpdate(void* data) {
    if (!data)
        return;
    const float dt = static_cast<const FrameUpdateMsg*>(data)->smoothed;
    // Kept for OnRender3d, which gets no time of its own and animates the models by this step.
    m_elapsed = dt;
    MathSmoothDamp3(&m_sceneColor, dt);
    for (MathSmoothState& fade : m_modelFades)
        MathSmoothDamp(&fade, dt);
}

void CStore::OnPaint(void* data) {
    const auto& paint = *static_cast<const FramePaintMsg*>(data);
    if (!(paint.layerMask & 1))
        return;
    FrameRect rect{};
    // On the promotion and start pages nothing is painted, and on a category page the top 105
    // units stay free, which leaves the 3D backdrop uncovered there.
    if (!StoreBackgroundRect(m_state.GetCurrentState(), paint.inner, &rect))
        return;
    char16_t path[FILE_ID_PATH_CHARS];
    FileMakeIdPath(BACKGROUND_ART, path);
    FrameAddContentArt(m_frameId, rect, path, {256, 256}, {0, 0}, {256, 256}, 7, 0x192, 0, nullptr);
}

// Draws the backdrop: clears to the smoothed colour, then renders the models with their fade as
// opacity. Both early exits lie before the first push, so the transform stacks stay balanced.
void CStore::OnRender3d(void* data) {
    HGrDevice device = FrTickGetDevice();
    if (!device || !data)
        return;
    // Truncates and keeps the channel within a byte, so a smoothed value outside the range cannot
    // spill into its neighbour.
    auto byte = [](float v) { return static_cast<uint32_t>(MathTruncSaturate<uint8_t>(v)); };
    // Packs an opaque ARGB colour: red 4, green 16 and blue 97 give 0xFF041061.
    const uint32_t clear = 0xFF000000u | byte(m_sceneColor.value.z) << 16 | byte(m_sceneColor.value.y) << 8 |
                           byte(m_sceneColor.value.x);
    // Pushed here and popped in reverse order at the end, so the view and projection set for the
    // backdrop do not leak into later drawing.
    GrTransPush(GR_TRANSFORM_PROJECTION);
    GrTransPush(GR_TRANSFORM_VIEW);
    FrameSetProjection(m_frameId, 1.309f, 1000.0f, 0);
    const float eye[3] = {-60, 0, 0}, target[3] = {0, 0, 0}, up[3] = {0, 0, -1};
    GrTransIdentity(GR_TRANSFORM_VIEW);
    GrTransLookAt(GR_TRANSFORM_VIEW, eye, target, up);
    GrDeviceClear(device, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, clear);
    const float seconds = m_elapsed;
    TArray<HGrModel> list;
    for (uint32_t i = 0; i < STORE_SCENE_MODELS; ++i) {
        if (!m_sceneModels[i])
            continue;
        // The list is reused, so the previous model's parts must be dropped before the next are
        // collected. A model that yields none is skipped.
        list.SetCount(0, 0);
        ModelAnimate(m_sceneModels[i], seconds, &list, 0);
        if (!list.Count())
            continue;
        // A model is never more than 40 percent opaque once its fade has settled: a fade of 1
        // gives alpha 102 and a fade of 0.5 gives 51.
        const uint32_t alpha = MathTruncSaturate<uint32_t>(m_modelFades[i].value * 0.4f * 255.0f);
        for (uint32_t k = 0; k < list.Count(); ++k)
            GrModelSetAlpha(list[k], alpha);
        GrModelCaptureFrustumArray(list.Count(), list.Ptr());
        GrDeviceRenderModels(device, list.Count(), list.Ptr(), 0);
    }
    GrTransPop(GR_TRANSFORM_VIEW, 1);
    GrTransPop(GR_TRANSFORM_PROJECTION, 1);
}

}  // namespace IUi::Store
