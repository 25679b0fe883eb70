// The pre-game scene "UiPregame", screen 5 of the game frame: the lit 3D stage with a camera
// on springs in front of which the player signs in, chooses and starts creating a character,
// one dressed character model per slot of the account's list. It hosts the login frame,
// the selection screen, the type choice and the transfer status indicator, relays their
// notifications to the game frame with its own numbers and answers the control messages of
// the game frame and character creation. It also shows the status lines (each one also
// logged and printed), to which the unattended sign-in (`autologin`) adds its steps.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

// Control messages of the game frame and character creation.
enum : uint32_t {
    PREGAME_MSG_CREATION_BACK = 84,
    PREGAME_MSG_CREATION_BEGIN = 85,
    PREGAME_MSG_GET_CREATION_HEIGHT = 86,       // result: float
    PREGAME_MSG_GET_CREATION_SCREEN_SPAN = 87,  // result: two floats (low, high)
    PREGAME_MSG_SET_CREATION_APPEARANCE = 88,   // data: the appearance word itself
    PREGAME_MSG_SET_CREATION_APPEARANCE_PART = 89,  // data: UiPregameAppearancePart
    PREGAME_MSG_FOCUS_CREATION = 90,            // data: non-zero to focus
    PREGAME_MSG_GET_CREATION_SLOT = 91,         // result: the slot, -1 none
    PREGAME_MSG_GET_STATE = 92,      // result: the scene state (a UI_STATE_PREGAME_* value)
    PREGAME_MSG_LOGIN_FORWARD = 93,  // data: UiPregameLogin
    PREGAME_MSG_LOGIN_DONE = 94,     // data: the account record
    PREGAME_MSG_SET_CAMERA_MODE = 95,  // data: the mode itself
    PREGAME_MSG_REFRESH_CHAR_SELECT = 96,
    PREGAME_MSG_SHOW = 97,  // data: show flag (0 or 1) itself
};

// Child codes.
inline constexpr int32_t UI_PREGAME_CHILD_LOGIN = 0;
inline constexpr int32_t UI_PREGAME_CHILD_SELECT = 1;
inline constexpr int32_t UI_PREGAME_CHILD_TYPE = 2;
inline constexpr int32_t UI_PREGAME_CHILD_DNSTAT = 3;

struct UiPregameAppearancePart {
    uint32_t value;
    uint32_t part;
};

// The scene's content: stage models by file id, the attachment points that place the stage
// and the focus effect, the ambient sound and the music.
inline constexpr uint32_t UI_PREGAME_MODEL_FILES[9] = {301007, 301072, 300852, 300851, 229360,
                                                       164377, 301069, 301016, 301026};
inline constexpr uint32_t UI_PREGAME_STAGE_POINT = 36543;
inline constexpr uint32_t UI_PREGAME_FOCUS_POINT = 39456;
inline constexpr uint32_t UI_PREGAME_AMBIENT_FILE = 96693;
inline constexpr uint32_t UI_PREGAME_MUSIC_FILE = 134812;

class CSecretBuf;
// PREGAME_MSG_LOGIN_FORWARD: the login given on the command line; the password (UTF-8) is
// taken once and wiped.
struct UiPregameLogin {
    const char16_t* email;
    CSecretBuf* password;
    const char16_t* character;
};

uintptr_t UiPregameProc(const FrameMsgHdr* hdr, void* data, void* result);
// The login frame (child 0) with its style and create parameter (null: none).
FrameId UiPregameCreateLoginFrame(FrameId scene, uint32_t styles, const char16_t* loginParam);

// What tests and tools read of the scene (false without one).
struct UiPregameView {
    Coord3f center, forward, eye, target;
    float pitch, yaw, distance, fov;  // current values
    float pitchTarget, yawTarget, distanceTarget, fovTarget;
    Coord2f offset, offsetTarget;
    float heights[3];
    uint32_t cameraMode;
    int32_t focusedSlot, charCreation, createSlot;
    uint32_t slotCount, deferredJobs;
};
bool UiPregameGetView(UiPregameView* view);
// The slot's model and name (null and empty for an empty slot or one out of range).
class UiChModel;
UiChModel* UiPregameGetSlotModel(uint32_t slot);
const char16_t* UiPregameGetSlotName(uint32_t slot);
// Selects name on the character selection screen and presses its Play, as a player would;
// false while no selection screen stands.
bool UiPregamePlayCharacter(const char16_t* name);

// Adds a status line (to the scene when it exists, and to the log and standard output).
void UiAddStatusLine(const char16_t* text);
// The status lines so far, oldest first.
const char16_t* UiGetStatusLine(uint32_t index);
uint32_t UiGetStatusLineCount();
