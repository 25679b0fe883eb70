#include "fakes/FakeLoginOps.h"

#include "Ui/Login/ActLoginOps.h"

namespace {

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
    [] {},
};

}  // namespace

const ActLoginOps* FakeLoginQuietOps() {
    return &kQuiet;
}
