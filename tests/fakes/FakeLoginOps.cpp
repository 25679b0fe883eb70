/*
 * Supplies one constant table of sign-in operations whose entries do nothing or give fixed
 * answers, so the screen can run without its neighbours. The table holds no state, so tests can
 * share the returned pointer and have nothing to reset.
 */
#include "fakes/FakeLoginOps.h"

#include "Ui/Login/ActLoginOps.h"

namespace {

// Entries are matched by position, so they must stay in the order in which ActLoginOps declares
// its members.
const ActLoginOps kQuiet = {
    [](const char16_t*, const char16_t*, const char16_t*) {},
    [](uint32_t) {},
    [] {},
    [](uint8_t) {},
    [](const char16_t*) {},
    [] { return 0; },
    [] { return -1; },
    [] { return -1; },
    [] { return 0; },
    [] { return 0u; },
    [] { return false; },
    [] {},
    [](const char16_t*, const char16_t*) {},
    [] {},
    [](uint32_t) { return 0u; },
    [](uint32_t, uint32_t) {},
    [](uint32_t, uint32_t) {},
    [](uint32_t, const char16_t*) {},
    [](uint32_t) { return 0u; },
    [](uint32_t) { return u""; },
    [] { return false; },
    [] { return false; },
    [] {},
    [] {},
    [](uint32_t) {},
    [] {},
    [](char16_t* reportPath, uint32_t chars) {
        // With a capacity of 0 there is no room even for the terminator, so nothing is written.
        if (chars)
            reportPath[0] = 0;
    },
    [](uint32_t) { return 0u; },
    [] {},
    [] {},
    [](bool, const char16_t*) {},
    [] {},
    [](const char16_t* const** list, uint32_t* count) {
        *list = nullptr;
        *count = 0;
    },
    []() -> const char16_t* { return nullptr; },
    [](const char16_t*, bool) {},
    [](char16_t* buffer, uint32_t chars) {
        if (chars)
            buffer[0] = 0;
    },
    [](const char16_t*, const char16_t*) {},
    [] {},
    [](const char16_t*, const char16_t*) {},
    [](const char16_t*) {},
    [] { return 0u; },
    [] { return 1u; },
};

}  // namespace

const ActLoginOps* FakeLoginQuietOps() {
    return &kQuiet;
}
