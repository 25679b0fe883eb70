// The in-game store, screen 4 of the game frame. It owns the store session with the
// authentication server (init, catalogue, checkout, end), the shopping cart, an
// eleven-state page machine that decides which of its eighteen named pages and buttons are
// shown, and a 3D backdrop whose model and colour follow the shown item.
// Policies:
// - Pages are created once, on the first state that shows them, and afterwards only faded
//   and enabled or disabled; they live until the store is destroyed.
// - Replies are checked where they arrive: a short record, or a currency, discount or item
//   count beyond what the client takes, is logged and handled as an error reply (its notice,
//   prices kept).
// - The end request is sent whenever the window is destroyed, however it was closed.
// - Every handler of a store-wide query checks its result pointer: the character creation
//   screen broadcasts the same ids without one.
#pragma once

#include <cstdint>

#include "Base/Rtl/RtlMath.h"
#include "Engine/Frame/FrApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Services/UiInterfaceState.h"
#include "Ui/Store/StoreCart.h"

struct HandleRec;

namespace IUi::Store {

// Notification raised when the store is closed.
inline constexpr uint32_t STORE_NOTIFY_CLOSED = 7;

enum StoreState : int32_t {
    STORE_STATE_CHECKOUT = 0,
    STORE_STATE_CONFIRMATION = 1,
    STORE_STATE_CREATE_LOGIN = 2,
    STORE_STATE_CREATE_NEW = 3,
    STORE_STATE_GET_CATALOG = 4,
    STORE_STATE_LOGIN_EXISTING = 5,
    STORE_STATE_PHONE_PAYMENT = 6,
    STORE_STATE_PROMO = 7,
    STORE_STATE_DISPLAY = 8,
    STORE_STATE_STORE_CAMPAIGN = 9,
    STORE_STATE_STORE_UPGRADE = 10,
    STORE_STATES = 11,
    STORE_STATE_STORE_START = STORE_STATE_STORE_CAMPAIGN,
    STORE_STATE_STORE_LAST = STORE_STATE_STORE_UPGRADE,
};

// The backdrop's model files, in model order (the scenes' model indices).
inline constexpr uint32_t STORE_SCENE_MODELS = 5;
inline constexpr uint32_t STORE_SCENE_MODEL_FILES[STORE_SCENE_MODELS] = {0x0102F586, 0x0102F583, 0x01048D16,
                                                                         0x01042BC1, 0x01031378};

// Child codes: the layout rows 0..17, then the children made at run time.
enum : int32_t {
    STORE_CHILD_BTN_CANCEL = 0,
    STORE_CHILD_BTN_NEXT = 1,
    STORE_CHILD_BTN_PREV = 2,
    STORE_CHILD_BTN_SHOP_PREV = 3,
    STORE_CHILD_CATEGORIES = 4,
    STORE_CHILD_CHECKOUT = 5,
    STORE_CHILD_CHECKOUT_NEXT = 6,
    STORE_CHILD_CONFIRM = 7,
    STORE_CHILD_CREATE_LOGIN = 8,
    STORE_CHILD_CREATE_NEW = 9,
    STORE_CHILD_NEW_NEXT = 10,
    STORE_CHILD_LOGO = 11,
    STORE_CHILD_PROMO = 12,
    STORE_CHILD_NAV_BAR = 13,
    STORE_CHILD_START_PAGE = 14,
    STORE_CHILD_SHOWCASE = 15,
    STORE_CHILD_TOP_BAR = 16,
    STORE_CHILD_WARNING = 17,
    STORE_LAYOUT_ROWS = 18,
    STORE_CHILD_LEAVE_QUESTION = 19,
    STORE_CHILD_CHECKOUT_WAIT = 20,
    STORE_CHILD_CREATE_WAIT = 21,
    STORE_CHILD_NET_WAIT = 22,
    STORE_CHILD_CHECKOUT_BOX = 23,
    STORE_CHILD_INIT_ERROR = 24,
    STORE_CHILD_CATALOG_ERROR = 25,
    STORE_CHILD_CHECKOUT_ERROR = 26,
    STORE_CHILD_INIT_ERROR_11 = 27,
    STORE_CHILD_LANGUAGE_NOTICE = 28,
};

// Messages the store sends its pages.
enum : uint32_t {
    STORE_CHECKOUT_MSG_GET = 84,     // to the checkout page; result: StoreCheckoutRecord
    STORE_MSG_UPDATE_CART = 85,      // to the checkout page
    STORE_CONFIRM_MSG_REPLY = 84,    // to the confirmation page; data: the checkout reply
    STORE_NAV_MSG_GET_RECT = 85,     // to the cart panel; result: {left, top, right, bottom}
    STORE_NAV_MSG_CLEARED = 86,      // to the cart panel
    STORE_NAV_MSG_SET_READY = 87,    // to the cart panel; data: 1 ready, 0 not
    STORE_SHOWCASE_MSG_RESET = 84,   // to the showcase
};

// What the checkout page fills in for a checkout request.
struct StoreCheckoutRecord {
    uint32_t count;
    uint32_t itemCodes[100];
    uint32_t quantities[100];
};

// Music the backdrop's scenes play (music state 4), and the one set when the store closes.
inline constexpr int32_t STORE_MUSIC_STATE = 4;
inline constexpr uint32_t STORE_MUSIC_CLOSED = 0xF1145736;

// The backdrop a state or an item shows: model index and colour (blue, green, red).
struct StoreScene {
    uint32_t model;
    uint8_t blue, green, red;
    uint32_t music;  // 0: the music is left alone
};
// The scene of the shown item in a state (STORE_ITEM_NONE or any id without a scene of
// its own gives the state's).
StoreScene StoreSceneFor(int32_t state, uint32_t shownItem);
// Where a state draws the background picture in a frame of that inner rectangle (frame
// units, y up): the whole frame, or in the shopping states from 105 units below its top
// down, so that the backdrop shows above it; false for none (states 7 and 8, or a frame
// too low to hold it).
bool StoreBackgroundRect(int32_t state, const FrameRect& inner, FrameRect* rect);

class CStore : public CUiCtlInstance {
public:
    static uintptr_t FrameProc(const FrameMsgHdr* hdr, void* data, void* result);
    // The store behind a frame, or null.
    static CStore* Find(FrameId frameId);

    void OnCreate(void* data) override;
    void OnDestroy() override;
    void OnClose(void* result) override;
    void OnUpdate(void* data) override;
    void OnPaint(void* data) override;
    void OnFontSetChanged(void* data) override;
    void OnFrameNet(void* data) override;
    void OnChildNotify(void* data) override;
    void OnFramePrepare(void* data) override;
    void OnRender3d(void* data) override;

    void ReplaceState(int32_t state);
    void SetNextState(int32_t state);
    void ClearNextState() { SetNextState(UiInterfaceState::NONE); }
    void GoBack();
    void Close();
    void StartSession();
    void SendCheckout();
    void OnLogoClicked();
    void OnCartChanged();
    void UpdateState();
    void UpdateScene();
    void SetCategory(uint32_t category);
    void ShowPromotion();

    HandleRec* m_sceneModels[STORE_SCENE_MODELS] = {};
    MathSmoothState3 m_sceneColor = {1.0f, {1, 0, 0}, {1, 0, 0}, {0, 0, 0}};
    StoreCart m_cart;
    MathSmoothState m_modelFades[STORE_SCENE_MODELS] = {};
    uint32_t m_shownItem = STORE_ITEM_NONE;
    float m_elapsed = 0;  // seconds of the last update, by which the models animate
    uint32_t m_showPromotion = 0;
    uint32_t m_openWord0 = 0;
    UiInterfaceState m_state{STORE_STATES, STORE_STATE_GET_CATALOG};
};

// Minimal page of the layout rows whose pages come later (the account pages): a plain frame.
uintptr_t StorePageProc(const FrameMsgHdr* hdr, void* data, void* result);

}  // namespace IUi::Store
