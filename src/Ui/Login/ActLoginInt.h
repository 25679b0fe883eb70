// What the sign-in screen's modules share among themselves.
#pragma once

#include <cstdint>
#include <string>

#include "Engine/Frame/FrApi.h"

// The string that shows its first literal parameter alone.
inline constexpr uint32_t ACT_LOGIN_TEXT_LITERAL = 8;

// A coded text that shows the literal text as it stands.
std::u16string ActLoginCodedLiteral(const char16_t* text);

// The bar across the bottom of the sign-in and account screens: the header banner art.
uintptr_t ActLoginBottomBarProc(const FrameMsgHdr* hdr, void* data, void* result);

// A word carried as a message's data pointer.
inline void* ActLoginWord(uintptr_t value) {
    return reinterpret_cast<void*>(value);
}
// The first word of an event's record; 0 when it has none.
uint32_t ActLoginFirstWord(const FrameEventMessageMsg& msg);
// Copies an event's record into record, zero-filled past what the event brought.
void ActLoginCopyRecord(const FrameEventMessageMsg& msg, void* record, uint32_t bytes);

// A window's registration for the connection layer's message events: made once while a
// request runs, dropped when its answer came (and at the window's end).
class CActLoginEvents {
public:
    void Listen(FrameId frameId, bool on);

private:
    bool m_on = false;
};

struct ActLoginCredentials;
// Signs in with the name and password of a sign-in dialog: a malformed name opens error
// 1276 as the dialog's child errorCode; otherwise the wait dialog (child waitCode) opens
// and the sign-in starts. The credentials are wiped either way.
void ActLoginSubmitName(FrameId dialog, int32_t errorCode, int32_t waitCode, ActLoginCredentials* creds,
                        CActLoginEvents* events);
// What a sign-in by name remembers: the address (when the player asked for it), no
// security character, and the way of signing in.
void ActLoginRememberName(const uint8_t* reply);

// Destroys the frame when there is one.
inline void ActLoginDestroy(FrameId frameId) {
    if (frameId)
        FrameDestroy(frameId);
}

// Places a child on the rectangle from (left, bottom) to (right, top) of its parent.
inline void ActLoginPlace(FrameId frameId, float left, float bottom, float right, float top) {
    FrameSetPosition(frameId, FramePosition{FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM, left, bottom, right, top});
}
