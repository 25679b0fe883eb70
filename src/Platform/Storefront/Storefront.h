// The storefront client's library, as far as the program uses it: the player's id and
// name, web sign-in tickets, the on-screen keyboard of handheld devices, and callbacks
// run on request. The program runs without it unless the deployment settings name a
// library ([Storefront] Library); that library is loaded through the one library loader
// and hands over its operations by its export "KsStorefrontGetOps".
#pragma once

#include <cstdint>

// Callback ids.
enum : uint32_t {
    STOREFRONT_CALLBACK_TICKET = 168,            // a web sign-in ticket's answer
    STOREFRONT_CALLBACK_KEYBOARD_CLOSED = 738,   // the on-screen keyboard was closed
};

// The answer to a ticket request (callback 168).
struct StorefrontTicketAnswer {
    uint32_t ticket;       // the request's handle
    uint32_t result;       // 1 success
    const uint8_t* bytes;  // the ticket
    uint32_t count;
};

using StorefrontCallback = void (*)(uint32_t callbackId, const void* data, void* user);

struct StorefrontOps {
    // Starts the library for this program; false when no storefront client runs it.
    bool (*init)();
    void (*shutdown)();
    uint64_t (*getUserId)();
    const char* (*getPersonaName)();
    uint32_t (*getAppId)();
    // Asks for a web sign-in ticket for identity; 0 when it cannot be asked.
    uint32_t (*requestTicket)(const char* identity);
    void (*cancelTicket)(uint32_t ticket);
    bool (*keyboardCapable)();
    bool (*showKeyboard)(uint32_t mode, int32_t x, int32_t y, int32_t width, int32_t height);
    bool (*dismissKeyboard)();
    bool (*isHandheld)();
    void (*registerCallback)(uint32_t callbackId, StorefrontCallback callback, void* user);
    void (*unregisterCallback)(uint32_t callbackId);
    // Runs the callbacks due, on the calling thread.
    void (*runCallbacks)();
};

// The storefront library's operations, loading it on first use; null when none is named
// or it cannot be loaded.
const StorefrontOps* StorefrontOpen();
// Unloads the library.
void StorefrontClose();
// Replaces the library (tests); null goes back to the settings'.
void StorefrontSetOps(const StorefrontOps* ops);
