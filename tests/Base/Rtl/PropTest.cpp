#include "Base/Rtl/Prop.h"

#include "Support/Fatal.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

namespace PropTest_cpp {

namespace {

// Free slot numbers, so the tests never disturb a module's own registration.
constexpr uint32_t kSlotA = 4;
constexpr uint32_t kSlotB = 7;
constexpr uint32_t kSlotC = 13;
constexpr uint32_t kSlotDestroyOnly = 18;

std::string g_calls;
int g_values[PROP_IDS];
void* g_seenBelowB;              // what slot A's create left for slot B's create to see
PropContext* g_currentAtDestroy;

// The calls are noted by appends: gcc 12 at -O3 takes `"c" + std::string&&` for an
// overlapping copy (-Wrestrict, a false positive in the standard header).
void NoteCall(char kind, uint32_t slot) {
    g_calls += kind;
    g_calls += std::to_string(slot);
    g_calls += ' ';
}

template <uint32_t slot>
void* CreateSlot() {
    NoteCall('c', slot);
    if (slot == kSlotB)
        g_seenBelowB = PropGet(kSlotA);
    return &g_values[slot];
}

template <uint32_t slot>
void DestroySlot(void* value) {
    NoteCall('d', slot);
    EXPECT_EQ(value, slot == kSlotDestroyOnly ? static_cast<void*>(&g_calls) : &g_values[slot]);
    g_currentAtDestroy = PropContextGet();
}

class PropTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_calls.clear();
        g_seenBelowB = nullptr;
        g_currentAtDestroy = nullptr;
        PropRegisterCreate(kSlotA, CreateSlot<kSlotA>);
        PropRegisterDestroy(kSlotA, DestroySlot<kSlotA>);
        PropRegisterCreate(kSlotB, CreateSlot<kSlotB>);
        PropRegisterDestroy(kSlotB, DestroySlot<kSlotB>);
        PropRegisterCreate(kSlotC, CreateSlot<kSlotC>);
        PropRegisterDestroy(kSlotC, DestroySlot<kSlotC>);
        PropRegisterDestroy(kSlotDestroyOnly, DestroySlot<kSlotDestroyOnly>);
    }
    void TearDown() override {
        for (uint32_t slot : {kSlotA, kSlotB, kSlotC, kSlotDestroyOnly}) {
            PropRegisterCreate(slot, nullptr);
            PropRegisterDestroy(slot, nullptr);
            PropDefaultContext()->slot[slot] = nullptr;
        }
        PropContextSet(nullptr);
    }
};

TEST_F(PropTest, CreateFillsRegisteredSlotsInOrderAndDestroyReleasesInReverse) {
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    EXPECT_EQ(g_calls, "c4 c7 c13 ");
    EXPECT_EQ(context->slot[kSlotA], &g_values[kSlotA]);
    EXPECT_EQ(context->slot[kSlotB], &g_values[kSlotB]);
    EXPECT_EQ(context->slot[kSlotC], &g_values[kSlotC]);
    EXPECT_EQ(context->slot[kSlotDestroyOnly], nullptr);
    EXPECT_EQ(context->background, 0u);
    // A create function sees the lower slots of the context being built, and the
    // caller's current context is back afterwards.
    EXPECT_EQ(g_seenBelowB, &g_values[kSlotA]);
    EXPECT_EQ(PropContextGet(), nullptr);

    g_calls.clear();
    PropContextDestroy(context);
    // The slot with only a destroy function held nothing, so it is skipped.
    EXPECT_EQ(g_calls, "d13 d7 d4 ");
    EXPECT_EQ(g_currentAtDestroy, context);
    EXPECT_EQ(PropContextGet(), nullptr);
}

TEST_F(PropTest, BareContextIsBackgroundWithEverySlotEmpty) {
    PropContext* context = PropContextCreate(PROP_FLAG_NO_CREATE);
    EXPECT_EQ(g_calls, "");
    for (void* value : context->slot)
        EXPECT_EQ(value, nullptr);
    PropContextSet(context);
    EXPECT_FALSE(PropIsInteractive());
    EXPECT_FALSE(PropIsDefault());
    PropContextSet(nullptr);
    PropContextDestroy(context);
    EXPECT_EQ(g_calls, "");
}

TEST_F(PropTest, DestroyOnlySlotIsReleasedWhenItsOwnerStoredAValue) {
    PropContext* context = PropContextCreate(PROP_FLAG_NO_CREATE);
    PropContextSet(context);
    PropSet(kSlotDestroyOnly, &g_calls);
    // Destroying the current context leaves no context current.
    PropContextDestroy(context);
    EXPECT_EQ(g_calls, "d18 ");
    EXPECT_EQ(PropContextGet(), nullptr);
}

TEST_F(PropTest, GetAndSetFollowTheCurrentContext) {
    int defaultValue = 0;
    int contextValue = 0;
    EXPECT_TRUE(PropIsDefault());
    EXPECT_TRUE(PropIsInteractive());
    PropSet(kSlotA, &defaultValue);
    EXPECT_EQ(PropDefaultContext()->slot[kSlotA], &defaultValue);

    PropContext* context = PropContextCreate(PROP_FLAG_NO_CREATE);
    PropContextSet(context);
    EXPECT_EQ(PropGet(kSlotA), nullptr);
    PropSet(kSlotA, &contextValue);
    EXPECT_EQ(PropGet(kSlotA), &contextValue);

    PropContextSet(nullptr);
    EXPECT_EQ(PropGet(kSlotA), &defaultValue);

    // Timers run with no context at all: every slot reads empty and none may be set.
    PropContextSet(PROP_CONTEXT_NONE);
    EXPECT_EQ(PropGet(kSlotA), nullptr);
    EXPECT_FALSE(PropIsInteractive());
    EXPECT_FALSE(PropIsDefault());
    EXPECT_FATAL(PropSet(kSlotA, &defaultValue), "");

    PropContextSet(nullptr);
    context->slot[kSlotA] = nullptr;
    PropContextDestroy(context);
}

TEST_F(PropTest, DefaultContextCannotBeDestroyedOrLeftWhileForeignContextIsCurrent) {
    // Refused before any slot is released: the module's state stays for the real release.
    PropDefaultContext()->slot[kSlotA] = &g_values[kSlotA];
    EXPECT_FATAL(PropContextDestroy(PropDefaultContext()), "context != GetContextSafe()");
    EXPECT_EQ("", g_calls);
    EXPECT_EQ(&g_values[kSlotA], PropDefaultContext()->slot[kSlotA]);
    PropDefaultContext()->slot[kSlotA] = nullptr;
    PropContext* context = PropContextCreate(PROP_FLAG_NO_CREATE);
    PropContextSet(context);
    EXPECT_FATAL(PropShutdown(), "context == &s_defaultContext");
    PropContextSet(nullptr);
    PropContextDestroy(context);
}

// Releasing the default context unregisters destroy functions, so it runs in a child.
TEST_F(PropTest, ShutdownReleasesDefaultSlotsOnceInReverseOrder) {
    EXPECT_EXIT(
        {
            PropDefaultContext()->slot[kSlotA] = &g_values[kSlotA];
            PropDefaultContext()->slot[kSlotC] = &g_values[kSlotC];
            PropShutdown();
            PropShutdown();
            _exit(g_calls == "d13 d4 " ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace

}  // namespace PropTest_cpp
