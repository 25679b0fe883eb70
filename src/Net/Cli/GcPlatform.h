// The platform-facing pieces of the game-client layer: the storefront platform (the
// player's storefront id, web sign-in tickets for the portal, the on-screen keyboard of
// handheld devices), the saved sign-in credentials, and the component libraries with
// their notices file.
//
// Policies: without a storefront library (Platform/Storefront) the platform is absent
// and the program runs without it. Libraries are never written out of the archive:
// OpenGL ES and EGL are linked with the program and OpenAL is the system's. Saved
// credentials go only to the system's secret store (OsCred). Everything runs on the
// interactive thread; the storefront's callbacks run in its input-source poll.
#pragma once

#include <cstdint>

// Platform event records: u32 type, then data.
enum : uint32_t {
    GC_PLATFORM_EVENT_TICKET = 0,
    GC_PLATFORM_EVENT_KEYBOARD_CLOSED = 25,
};
struct GcPlatformTicketEvent {
    uint32_t type;       // GC_PLATFORM_EVENT_TICKET
    const char* ticket;  // lower-case hexadecimal, null on failure
};
struct GcPlatformKeyboardEvent {
    uint32_t type;  // GC_PLATFORM_EVENT_KEYBOARD_CLOSED
    uint8_t zero[20];
};
static_assert(sizeof(GcPlatformKeyboardEvent) == 24);
using GcPlatformEventFunc = void (*)(const void* record, void* userData);

// Gc events of this module.
enum : uint32_t {
    GC_EVENT_PLATFORM_LINK_PROMPT = 209,  // u32 253, 24 zero bytes
    GC_EVENT_CRED_READ = 210,             // GcCredReadRecord
    GC_EVENT_CRED_WRITTEN = 211,          // u32 code (0 or 255)
    GC_EVENT_CRED_DELETED = 212,          // u32 code (0 or 256)
    GC_EVENT_PLATFORM_TICKET = 213,       // u32 code (0 or 250)
};
inline constexpr uint32_t GC_CRED_CODE_NONE = 254;
inline constexpr uint32_t GC_CRED_CODE_WRITE_FAILED = 255;
inline constexpr uint32_t GC_CRED_CODE_DELETE_FAILED = 256;
inline constexpr uint32_t GC_PLATFORM_CODE_NO_TICKET = 250;
inline constexpr uint32_t GC_PLATFORM_CODE_LINK_PROMPT = 253;
struct GcCredReadRecord {
    uint32_t code;
    char16_t userName[64];
    char16_t password[101];
    uint16_t padding;
};
static_assert(sizeof(GcCredReadRecord) == 336);

// The handler GcApiInitialize installs: posts event 213 for a ticket result.
void GcApiOnPlatformEvent(const void* record, void* userData);

// Starts the storefront platform when a storefront client runs the program. Returns
// false only when start-up must stop (never: a missing platform is no failure); *error 0.
bool GcPlatformInitialize(uint32_t* error = nullptr, GcPlatformEventFunc handler = GcApiOnPlatformEvent,
                          void* userData = nullptr);
void GcPlatformShutdown();
// Cancels the pending ticket and asks for a new one; the handler gets the answer.
void GcPlatformRequestTicket();
void GcPlatformCancelTicket();
// The ticket as text, null while none arrived.
const char* GcPlatformGetTicket();
const char16_t* GcPlatformGetName();
// The storefront id as decimal text; empty without the platform.
const char16_t* GcPlatformGetUserIdText();
bool GcPlatformIsHandheld();

struct GcClientInfo {
    uint32_t memoryMb;
    uint32_t processors;
    char16_t platform[16];  // "Linux", or "Steam Deck"
    char16_t version[128];  // the user agent's text
};
void GcPlatformGetClientInfo(GcClientInfo* info);
// The coded text naming a sign-in platform type (0 to 9).
const char16_t* GcPlatformGetTypeText(uint32_t type);
bool GcPlatformNativeLoginEnabled();
uint32_t GcApiGetProgramId();
// Asks the interface to offer linking the storefront account (event 209).
void GcApiPlatformLinkPrompt();

// Saved credentials, each answered by its Gc event.
void GcApiCredRead();
void GcApiCredWrite(const char16_t* userName, const char16_t* password);
void GcApiCredDelete();
// Whether the saved password can be kept: false without a secret store.
bool GcCredentialIsAvailable();

// Component libraries. Each returns false only when start-up must stop (never here).
// Writes the notices file next to the program unless it already holds the same bytes.
bool GcWriteNotices();
// Replaces the file at path with bytes (temporary name, then rename) unless it already
// holds exactly them (the write lands in the background); false when it cannot be
// opened for writing; *written when a write was issued.
bool GcWriteWhenDifferent(const char16_t* path, const void* data, uint32_t bytes, bool* written);
bool GcLoadGlesLibraries(uint32_t* error = nullptr);
void GcUnloadGlesLibraries();
bool GcLoadOpenAl(uint32_t* error = nullptr);
void GcUnloadOpenAl();
