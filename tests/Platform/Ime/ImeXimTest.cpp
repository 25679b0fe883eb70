#include "Platform/Ime/ImeXim.h"

#include "Support/XServer.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace ImeXimTest_cpp {

namespace {

// A private X server runs no input-method server: the XIM back end must give way to
// the null back end, and the composition side then reports a closed input method.
TEST(ImeXim, WithoutAnInputMethodServerTheNullBackendIsChosen) {
    if (!TestStartXServer())
        GTEST_SKIP() << "no Xvfb";
    for (const char* modifiers : {"@im=none", "@im=kesterun-no-such-server"}) {
        setenv("XMODIFIERS", modifiers, 1);
        EXPECT_EQ(ImeXimChooseBackend(), ImeNullBackend()) << modifiers;
        EXPECT_FALSE(ImeXimIsOpen());
    }
    unsetenv("XMODIFIERS");
    ImeSetBackend(ImeXimChooseBackend());
    ImeInitialize();
    ImeAttachWindow(1);
    uint32_t open = 1, conversion = 1;
    EXPECT_TRUE(ImeGetBackend()->getStatus(&open, &conversion));
    EXPECT_EQ(open, 0u);
    EXPECT_EQ(ImeGetBackend()->attach, nullptr);
    ImeShutdown(1);
    ImeSetBackend(nullptr);
    ImeXimClose();
}

}  // namespace

}  // namespace ImeXimTest_cpp
