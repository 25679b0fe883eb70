// The root's exit menu, options window, window buttons and rating notice.
#include <algorithm>
#include <cstdint>

#include "Base/Rtl/Handle.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Text/TextApi.h"
#include "Pref/PrIds.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Controls/UiCtlStdInt.h"
#include "Ui/Dialog/DlgOptions.h"
#include "Ui/Services/UiSvcOps.h"
#include "Ui/UiArt.h"
#include "Ui/UiGame.h"
#include "Ui/UiOps.h"
#include "Ui/UiRoot.h"

namespace {

constexpr uint32_t MENU_HOTKEY_FLAGS = 4;  // any modifiers
constexpr uint32_t EXIT_MENU_STYLE = 48;
constexpr uint32_t TEXT_EXIT_MENU_TITLE = 1145;
constexpr float EXIT_MENU_MARGIN = 10.0f;
constexpr float EXIT_MENU_BUTTON_WIDTH = 150.0f;

// The exit menu's notifications to the root.
enum : uint32_t {
    // These must not be below FRAME_NOTIFY_EX: UiRootMenuProc hands lower ids from the exit menu
    // to the base proc instead of OnExitMenuNotify.
    EXIT_NOTIFY_RESUME = 7,
    EXIT_NOTIFY_CHAR_SELECT = 8,
    EXIT_NOTIFY_LOG_OUT = 9,
    EXIT_NOTIFY_QUIT = 10,
};

// One row ties a button's child code to its text, its style and the id the menu sends on when that
// button is clicked.
struct ExitButton {
    int32_t childCode;
    uint32_t textId;
    uint32_t style;
    uint32_t notifyId;
};
// Row order is the order on screen, top to bottom. ExitMenuColumn also keeps its measured sizes by
// row index, so a new row needs no change there, but its notify id needs a case in
// OnExitMenuNotify.
constexpr ExitButton kExitButtons[] = {
    {UI_EXIT_BTN_RESUME, 79596, 0x642000, EXIT_NOTIFY_RESUME},
    {UI_EXIT_BTN_CHAR_SELECT, 58772, 0x640000, EXIT_NOTIFY_CHAR_SELECT},
    {UI_EXIT_BTN_LOG_OUT, 79595, 0x644000, EXIT_NOTIFY_LOG_OUT},
    {UI_EXIT_BTN_QUIT, 79594, 0x648000, EXIT_NOTIFY_QUIT},
};

constexpr uint32_t OPTIONS_DIALOG_FLAGS = 89;
constexpr uint32_t TEXT_OPTIONS_TITLE = 1345;
constexpr uint32_t OPTIONS_STYLE_GAME = 32;
// This and the pre-game style both contain the plain game style's bit 32 plus one more bit: 8224 =
// 8192 + 32 and 4128 = 4096 + 32.
constexpr uint32_t OPTIONS_STYLE_GAME_LAYOUT = 8224;
constexpr uint32_t OPTIONS_STYLE_PREGAME = 4128;

constexpr uint32_t ART_WINDOW_BUTTONS = 143762;
constexpr Coord2u kWindowButtonArtDims{128, 32};
constexpr Coord2u kWindowButtonImageDims{21, 21};
// Six images of 21 units need 126 of the art's 128 units of width, so they fit in a single row.
constexpr uint32_t WINDOW_BUTTON_IMAGES = 6;
// Shared by all window buttons: the first one created fills it, and the class shutdown closes it.
HFrameImageList s_windowButtonImages;

constexpr uint32_t ART_RATING = 106033;
constexpr Coord2f kRatingArtDims{256, 128};
constexpr uint32_t RATING_TIMER = 0;
constexpr float RATING_SHOWN = 3.5f;
constexpr float RATING_FADE_OUT = 0.25f;

// States in which the exit menu neither opens nor reacts to its buttons. The second use matters
// because the state can change while the menu is already open.
bool Ignores(uint32_t state) {
    return state == UI_STATE_PREGAME_LOGIN || state == UI_STATE_LOADING || state == UI_STATE_GAME_LEAVING;
}

void OpenExitMenu(FrameId root) {
    const uint32_t state = UiGetOps()->uiState();
    // Account editing blocks only the opening; a menu that is already open still obeys its buttons
    // in that state.
    if (state == UI_STATE_ACCOUNT_EDIT || Ignores(state))
        return;
    // The menu exists at most once.
    if (FrameGetChild(root, UI_ROOT_CHILD_EXIT_MENU))
        return;
    // The style makes it modal, which also confines gamepad navigation to it.
    const FrameId menu = FrameCreate(root, EXIT_MENU_STYLE, UI_ROOT_CHILD_EXIT_MENU, UiExitMenuProc,
                                     reinterpret_cast<void*>(uintptr_t{state}), nullptr);
    FrameAddClass(menu, UiCtlDlgProc, 0);
}

// Opens the options window, or closes it if it is open. The key picks the style: in the game both
// keys work, elsewhere only UI_KEY_OPTIONS does.
void ToggleOptions(FrameId root, uint32_t key) {
    const uint32_t state = UiGetOps()->uiState();
    if (state == UI_STATE_LOADING || state == UI_STATE_NONE)
        return;
    uint32_t style;
    if (state == UI_STATE_GAME)
        style = key == UI_KEY_OPTIONS ? OPTIONS_STYLE_GAME : OPTIONS_STYLE_GAME_LAYOUT;
    else if (key == UI_KEY_OPTIONS)
        style = OPTIONS_STYLE_PREGAME;
    else
        return;
    // Checked after the style choice, so a key that has no meaning in the current state cannot
    // close the window either. In the game, either key closes a window that the other one opened.
    if (const FrameId open = FrameGetChild(root, UI_ROOT_CHILD_OPTIONS)) {
        FrameDestroy(open);
        return;
    }
    const FrameId options = FrameCreate(root, style, UI_ROOT_CHILD_OPTIONS, DlgOptionsProc, nullptr, u"Options");
    FrameAddClass(options, UiCtlDlgProc, OPTIONS_DIALOG_FLAGS);
    FrameSetTitle(options, TextEncodeId(TEXT_OPTIONS_TITLE));
    // One call with the index at 0 takes just the first key bound to UI_KEY_OPTIONS, whichever key
    // opened the window. With no binding the window gets no hotkey text.
    uint32_t index = 0, bound = 0;
    if (FrameEnumRemappedKeys(UI_KEY_OPTIONS, &index, &bound))
        FrameSetHotkeyText(options, ConstKeyGetName(bound));
    FrameApplyForm(root, u"UiOptions");
    FrameGamepadSetModal(options);
}

// Works with either, both or none of the two open, since UiRootDestroyChild does nothing for a
// child that does not exist.
void CloseMenus(FrameId root) {
    UiRootDestroyChild(root, UI_ROOT_CHILD_EXIT_MENU);
    UiRootDestroyChild(root, UI_ROOT_CHILD_OPTIONS);
}

// Carries out the choice made in the exit menu. Here notify.frameId is the menu itself, so
// destroying it closes the menu.
void OnExitMenuNotify(FrameId root, const FrameNotifyMsg& notify) {
    const UiOps* ops = UiGetOps();
    // In these states a click is dropped and the menu stays open.
    if (Ignores(ops->uiState()))
        return;
    switch (notify.notifyId) {
        case EXIT_NOTIFY_RESUME: FrameDestroy(notify.frameId); break;
        // The menu is destroyed before the leave message is broadcast, so no receiver of that
        // message finds it still under the root. The options window goes only after the broadcast.
        case EXIT_NOTIFY_CHAR_SELECT:
            FrameDestroy(notify.frameId);
            UiRootLeaveGame(1);
            UiRootDestroyChild(root, UI_ROOT_CHILD_OPTIONS);
            break;
        case EXIT_NOTIFY_LOG_OUT:
            FrameDestroy(notify.frameId);
            // Logging out forgets how the player signed in, so the login screen asks again.
            ops->prefSetValue(PREF_VALUE_LAST_LOGIN_METHOD, 0);
            // Both preferences are written before the broadcast, so whatever reacts to the leave
            // already reads the cleared values.
            ops->prefSetFlag(PREF_FLAG_PLATFORM_AUTO_LOGIN, 0);
            UiRootLeaveGame(0);
            UiRootDestroyChild(root, UI_ROOT_CHILD_OPTIONS);
            break;
        // The one choice that leaves the menu standing; it only asks for the quit.
        case EXIT_NOTIFY_QUIT: UiSvcGetOps()->requestQuit(); break;
        default: break;
    }
}

// Registration and unregistration both loop over these two lists, which keeps them paired. A key
// or message added here also needs its branch in UiRootMenuProc, or it ends up in the base proc.
constexpr uint32_t kMenuKeys[] = {UI_KEY_EXIT_MENU, UI_KEY_OPTIONS, UI_KEY_OPTIONS_GAME};
constexpr uint32_t kMenuMessages[] = {UI_MSG_MISSION_TRAVEL, UI_MSG_OPEN_EXIT_MENU, UI_MSG_OPEN_OPTIONS};

// ---- The exit menu ---------------------------------------------------------------------

void ExitMenuCreate(FrameId self, uint32_t state) {
    FrameCreate(self, 0, UI_EXIT_MENU_CHILD_TITLE, CtlTextProc, const_cast<char16_t*>(TextEncodeId(TEXT_EXIT_MENU_TITLE)),
                nullptr);
    for (const ExitButton& button : kExitButtons) {
        // The state is the one passed at creation, so the set of buttons stays fixed for the
        // menu's life. Outside the game the menu has three buttons instead of four.
        if (button.childCode == UI_EXIT_BTN_CHAR_SELECT && state != UI_STATE_GAME)
            continue;
        FrameCreate(self, button.style, button.childCode, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(button.textId)), nullptr);
    }
}

// One column: the title inside a margin, then each button at its measured height.
Coord2f ExitMenuColumn(FrameId self, bool place) {
    // Measuring and placing share this one pass so that the two cannot disagree. With a title of
    // 100 by 20 and three buttons 30 high, the width is max(120, 150) = 150 and the height 20 + 20
    // + 90 = 130.
    Coord2f title{};
    const FrameId titleFrame = FrameGetChild(self, UI_EXIT_MENU_CHILD_TITLE);
    if (titleFrame)
        FrameGetPreferredSize(&title, titleFrame);
    const float width = std::max(title.x + 2 * EXIT_MENU_MARGIN, EXIT_MENU_BUTTON_WIDTH);
    float height = title.y + 2 * EXIT_MENU_MARGIN;
    // Entries of absent buttons stay zero, and both loops skip those buttons, so a missing one
    // leaves no gap.
    Coord2f buttons[std::size(kExitButtons)]{};
    for (size_t i = 0; i < std::size(kExitButtons); ++i)
        if (const FrameId button = FrameGetChild(self, kExitButtons[i].childCode)) {
            // Measured at the same fixed width the button is later given, so the height matches
            // what is placed. Only the height of the result is used.
            FrameMeasure(&buttons[i], button, Coord2f{EXIT_MENU_BUTTON_WIDTH, 0});
            height += buttons[i].y;
        }
    if (place) {
        FrameRect inner;
        FrameGetInnerRect(self, &inner);
        const float innerWidth = inner.x1 - inner.x0;
        // Vertical positions grow upwards from the bottom edge, so the column starts at the inner
        // height and counts down. In an inner height of 130, a title 20 high sits at 100, the
        // running edge drops to 90, and three buttons 30 high land at 60, 30 and 0.
        float top = inner.y1 - inner.y0;
        if (titleFrame) {
            top -= EXIT_MENU_MARGIN + title.y;
            FrameSetRect(titleFrame, Coord2f{(innerWidth - title.x) / 2, top}, title);
            top -= EXIT_MENU_MARGIN;
        }
        for (size_t i = 0; i < std::size(kExitButtons); ++i)
            if (const FrameId button = FrameGetChild(self, kExitButtons[i].childCode)) {
                // Lowered first, because FrameSetRect takes the bottom edge of the button.
                top -= buttons[i].y;
                FrameSetRect(button, Coord2f{(innerWidth - EXIT_MENU_BUTTON_WIDTH) / 2, top},
                             Coord2f{EXIT_MENU_BUTTON_WIDTH, buttons[i].y});
            }
    }
    return Coord2f{width, height};
}

// ---- The window buttons ------------------------------------------------------------------

// Image of a window button: 1, 3, 5 pushed, one lower otherwise.
uint32_t WindowButtonImage(int32_t childCode, bool pushed) {
    // The images come in pairs, normal then pushed: exit uses 0 and 1, restore 2 and 3, and any
    // other code 4 and 5. The result stays below WINDOW_BUTTON_IMAGES.
    const uint32_t pushedImage = childCode == UI_ROOT_CHILD_BTN_EXIT      ? 1
                                 : childCode == UI_ROOT_CHILD_BTN_RESTORE ? 3
                                                                          : 5;
    return pushed ? pushedImage : pushedImage - 1;
}

void WindowButtonClicked(FrameId self) {
    switch (FrameGetChildCode(self)) {
        case UI_ROOT_CHILD_BTN_EXIT: UiSvcGetOps()->requestQuit(); break;
        case UI_ROOT_CHILD_BTN_RESTORE:
            // Two ways back to an ordinary window: if the device is already in windowed mode, only
            // the borderless metric is cleared; from any other mode the device is switched to
            // windowed.
            if (GrDeviceGetMode(nullptr) == GR_MODE_WINDOWED)
                GrDeviceSetMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_BORDERLESS, 0);
            else
                GrDeviceSetMode(nullptr, GR_MODE_WINDOWED);
            break;
        case UI_ROOT_CHILD_BTN_MIN: UiSvcGetOps()->minimizeWindow(); break;
        default: break;
    }
}

}  // namespace

uintptr_t UiRootMenuProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId root = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            for (uint32_t key : kMenuKeys)
                FrameRegisterHotkey(root, key, MENU_HOTKEY_FLAGS);
            for (uint32_t msgId : kMenuMessages)
                FrameRegisterBroadcast(root, msgId);
            return 0;
        case FRAME_MSG_DESTROY:
            // The flags must be the same as at registration, which is why both loops use the one
            // constant.
            for (uint32_t key : kMenuKeys)
                FrameUnregisterHotkey(root, key, MENU_HOTKEY_FLAGS);
            for (uint32_t msgId : kMenuMessages)
                FrameUnregisterBroadcast(root, msgId);
            return 0;
        case FRAME_MSG_KEY_DOWN: {
            const uint32_t key = static_cast<const FrameKeyMsg*>(data)->key;
            if (key == UI_KEY_EXIT_MENU) {
                OpenExitMenu(root);
                return 0;
            }
            if (key == UI_KEY_OPTIONS || key == UI_KEY_OPTIONS_GAME) {
                ToggleOptions(root, key);
                return 0;
            }
            break;
        }
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto* notify = static_cast<const FrameNotifyMsg*>(data);
            // Notifications from other children, and the exit menu's own standard ones below
            // FRAME_NOTIFY_EX, go on to the base proc.
            if (notify->childCode == UI_ROOT_CHILD_EXIT_MENU && notify->notifyId >= FRAME_NOTIFY_EX) {
                OnExitMenuNotify(root, *notify);
                return 0;
            }
            break;
        }
        case UI_MSG_MISSION_TRAVEL: CloseMenus(root); return 0;
        case UI_MSG_OPEN_EXIT_MENU: OpenExitMenu(root); return 0;
        // Acts exactly like pressing UI_KEY_OPTIONS, so the message closes the window if it is
        // already open.
        case UI_MSG_OPEN_OPTIONS: ToggleOptions(root, UI_KEY_OPTIONS); return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t UiExitMenuProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            // The create data points to the create parameter, which is not a real pointer but the
            // UI state that OpenExitMenu packed into one. It must be cast back and never
            // dereferenced.
            ExitMenuCreate(self, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(*static_cast<void**>(data))));
            return 0;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto* notify = static_cast<const FrameNotifyMsg*>(data);
            if (notify->notifyId != CTL_BTN_NOTIFY_CLICKED)
                break;
            // Turns a button's click into the menu's own notification, so the root needs to know
            // only the menu and not its buttons.
            for (const ExitButton& button : kExitButtons)
                if (button.childCode == notify->childCode) {
                    FrameNotifyParent(self, button.notifyId, nullptr, nullptr);
                    return 0;
                }
            break;
        }
        // The measuring pass moves nothing; the layout pass repeats the same computation and then
        // sets the rectangles.
        case FRAME_MSG_MEASURE: *static_cast<const FrameMeasureMsg*>(data)->size = ExitMenuColumn(self, false); return 0;
        case FRAME_MSG_LAYOUT: ExitMenuColumn(self, true); return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t UiWindowButtonProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: UiCtlSetBase(data, CtlBtnProc); return 0;
        case FRAME_MSG_CLASS_SHUTDOWN:
            // Cleared after closing so that a button created later builds the list again instead
            // of using a closed handle.
            HandleCloseSafe(s_windowButtonImages);
            s_windowButtonImages = nullptr;
            break;
        case FRAME_MSG_CREATE:
            // Only the first button loads the art. The message then still goes to the base button,
            // which has its own creation to do.
            if (!s_windowButtonImages)
                s_windowButtonImages =
                    FrameImageListCreateFromArt(0, 7, 0, kWindowButtonImageDims, kWindowButtonArtDims,
                                                UiArtName(ART_WINDOW_BUTTONS), WINDOW_BUTTON_IMAGES);
            break;
        case FRAME_MSG_ADD_ELEMENT: {
            const auto* element = static_cast<const FrameAddElementMsg*>(data);
            // Only element kind 0 is drawn here; the other kinds are left to the base button.
            if (element->kind != 0)
                break;
            uintptr_t pushed = 0;
            // Sent to the button itself: this proc has no case for the message, so it falls
            // through to the base CtlBtnProc, which answers with the pushed state.
            FrameSendMsg(self, CTL_BTN_MSG_GET_PUSHED, nullptr, &pushed);
            if (s_windowButtonImages)
                FrameAddContentImage(self, element->rect, s_windowButtonImages,
                                     WindowButtonImage(FrameGetChildCode(self), pushed != 0), element->layer,
                                     element->outModel);
            // Returns without the base proc even when there is no image list, so the button then
            // shows no image from here.
            return 0;
        }
        case FRAME_MSG_NOTIFY: {
            const auto* notify = static_cast<const FrameNotifyMsg*>(data);
            // The click is acted on here, in the button's own proc, and the notification still
            // continues to the base proc afterwards.
            if (notify->notifyId == CTL_BTN_NOTIFY_CLICKED)
                WindowButtonClicked(self);
            break;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t UiRatingNoticeProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: FrameSetTimer(self, RATING_TIMER, RATING_SHOWN); return 0;
        case FRAME_MSG_TIMER:
            // Starts from the current opacity, so there is no jump if it is not full. The notice
            // is fully transparent about 3.5 + 0.25 = 3.75 s after creation.
            FrameFadeOpacity(self, FrameGetOpacity(self), 0.0f, RATING_FADE_OUT, 1);
            return 0;
        case FRAME_MSG_PAINT: {
            const auto* paint = static_cast<const FramePaintMsg*>(data);
            // The art belongs to the layer of bit 0 alone; painting it for other layers as well
            // would add it more than once.
            if (paint->layerMask & 0x1)
                FrameAddContentArt(self, paint->inner, UiArtName(ART_RATING), kRatingArtDims, Coord2f{0, 0},
                                   kRatingArtDims, 7, 0, 0, nullptr);
            break;
        }
        // The frame asks for exactly the art's size, 256 by 128, so the picture is shown unscaled
        // when that size is granted.
        case FRAME_MSG_MEASURE: *static_cast<const FrameMeasureMsg*>(data)->size = kRatingArtDims; return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
