/*
 * Drives the platform layer against a fake storefront and checks the events, texts and client info
 * that come out of it. The fixture installs the fake's operations, Start initializes the platform
 * with OnEvent as its callback, and OnEvent appends a copy of what it is given to s_seen. Answers
 * scripted through the fake need a Pump before a test looks at s_seen. The type texts at the end
 * are tested without the fixture, since they need no initialized platform.
 */
#include "Net/Cli/GcPlatform.h"

#include "Base/Os/OsInput.h"
#include "Engine/Text/TextApi.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"
#include "fakes/FakeStorefront.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace GcPlatformTest_cpp {

namespace {

struct Seen {
    uint32_t type;
    std::string ticket;
    bool hasTicket;
};
std::vector<Seen> s_seen;

// A record begins with its type, so that is read first and the cast to the ticket event follows
// once the type is known. hasTicket keeps a null ticket apart from an empty text, which the copied
// string alone could not show.
void OnEvent(const void* record, void*) {
    uint32_t type = *static_cast<const uint32_t*>(record);
    Seen seen{type, "", false};
    if (type == GC_PLATFORM_EVENT_TICKET) {
        const char* ticket = static_cast<const GcPlatformTicketEvent*>(record)->ticket;
        seen.hasTicket = ticket != nullptr;
        seen.ticket = ticket ? ticket : "";
    }
    s_seen.push_back(seen);
}

void Pump() {
    OsInputPumpProviders([](void*, const OsInputEvent&) {}, nullptr);
}

class GcPlatformTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The fake is reset here but the platform is not started, so that a test can still change
        // initResult or handheld before it calls Start.
        FakeStorefrontReset();
        StorefrontSetOps(FakeStorefrontOps());
        s_seen.clear();
    }
    void TearDown() override {
        GcPlatformShutdown();
        StorefrontSetOps(nullptr);
    }
    void Start() {
        // The 9 shows that success really writes 0 and does not leave the variable untouched.
        uint32_t error = 9;
        ASSERT_TRUE(GcPlatformInitialize(&error, OnEvent, nullptr));
        EXPECT_EQ(error, 0u);
    }
};

TEST_F(GcPlatformTest, TicketsAreLowerCaseHexAndAnswersForOldTicketsAreIgnored) {
    Start();
    EXPECT_EQ(std::u16string(GcPlatformGetUserIdText()), u"76561197960265794");
    FakeStorefront().nextTicket = 7;
    GcPlatformRequestTicket();
    FakeStorefront().nextTicket = 8;
    GcPlatformRequestTicket();
    // Asking for ticket 8 while 7 is unanswered cancels 7. The late FF FF answer for 7 therefore
    // gives no event, and 0A B0 00 3C becomes "0ab0003c" with its leading zeros kept.
    EXPECT_EQ(FakeStorefront().cancelled, std::vector<uint32_t>{7});
    FakeStorefrontAnswerTicket(7, 1, {0xFF, 0xFF});
    FakeStorefrontAnswerTicket(8, 1, {0x0A, 0xB0, 0x00, 0x3c});
    Pump();
    ASSERT_EQ(s_seen.size(), 1u);
    EXPECT_TRUE(s_seen[0].hasTicket);
    EXPECT_EQ(s_seen[0].ticket, "0ab0003c");
    EXPECT_STREQ(GcPlatformGetTicket(), "0ab0003c");
    // A failed answer and a refused request carry no ticket.
    FakeStorefront().nextTicket = 9;
    GcPlatformRequestTicket();
    FakeStorefrontAnswerTicket(9, 2, {});
    Pump();
    // Ticket number 0 is the refusal. Its event is there without another Pump, which makes it the
    // third record.
    FakeStorefront().nextTicket = 0;
    GcPlatformRequestTicket();
    ASSERT_EQ(s_seen.size(), 3u);
    EXPECT_FALSE(s_seen[1].hasTicket);
    EXPECT_FALSE(s_seen[2].hasTicket);
    EXPECT_EQ(GcPlatformGetTicket(), nullptr);
}

TEST_F(GcPlatformTest, TheKeyboardShowsOnceAndItsClosingIsReported) {
    Start();
    int32_t rect[4] = {10, 20, 110, 70};
    EXPECT_TRUE(OsInputOskShow(rect));
    // The edges 10, 20, 110, 70 reach the storefront as position and size: 110 - 10 = 100 wide and
    // 70 - 20 = 50 high.
    EXPECT_EQ(FakeStorefront().shownAt, (std::vector<int32_t>{10, 20, 100, 50}));
    FakeStorefront().shownAt.clear();
    EXPECT_TRUE(OsInputOskShow(rect));
    EXPECT_TRUE(FakeStorefront().shownAt.empty());
    FakeStorefrontCloseKeyboard();
    Pump();
    ASSERT_EQ(s_seen.size(), 1u);
    EXPECT_EQ(s_seen[0].type, GC_PLATFORM_EVENT_KEYBOARD_CLOSED);
    // The keyboard has already reported its closing, so hiding it now must not dismiss anything;
    // after the next show, one hide gives one dismissal.
    OsInputOskHide();
    EXPECT_EQ(FakeStorefront().dismissed, 0u);
    EXPECT_TRUE(OsInputOskShow(rect));
    OsInputOskHide();
    EXPECT_EQ(FakeStorefront().dismissed, 1u);
}

TEST_F(GcPlatformTest, WithoutTheStorefrontClientThePlatformIsAbsent) {
    FakeStorefront().initResult = false;
    CLogCapture log;
    // Start expects success and error 0 here too: a missing client is not an initialization error.
    Start();
    EXPECT_TRUE(FakeStorefront().shutDown);
    EXPECT_EQ(std::u16string(GcPlatformGetUserIdText()), u"");
    EXPECT_FALSE(GcPlatformIsHandheld());
    auto lines = log.Take(LOG_TYPE_DEBUG);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Failed to initialize Steam - KS probably not launched from Steam"),
              lines.end());
    EXPECT_FATAL(GcPlatformRequestTicket(), "s_steamManager");
    GcClientInfo info;
    GcPlatformGetClientInfo(&info);
    EXPECT_EQ(std::u16string(info.platform), u"Linux");
    EXPECT_NE(std::u16string(info.version).find(u".0 (Linux)"), std::u16string::npos);
    EXPECT_GT(info.processors, 0u);
}

TEST_F(GcPlatformTest, AHandheldNamesItselfInTheClientInfo) {
    FakeStorefront().handheld = true;
    Start();
    GcClientInfo info;
    GcPlatformGetClientInfo(&info);
    EXPECT_EQ(std::u16string(info.platform), u"Steam Deck");
}

TEST(GcPlatformText, TypeTextsAreCodedAndOnlyTypesToNineExist) {
    const char16_t* portal = GcPlatformGetTypeText(0);
    EXPECT_EQ(portal[0], 0xDABF);
    EXPECT_EQ(portal[1], 0x0105);
    EXPECT_EQ(portal[2], 0);
    for (auto [type, id] : {std::pair{1u, 79626u}, std::pair{2u, 79624u}, std::pair{9u, 79625u}}) {
        std::u16string text = GcPlatformGetTypeText(type);
        EXPECT_EQ(text, std::u16string(TextEncodeId(id))) << type;
    }
    EXPECT_FATAL(GcPlatformGetTypeText(10), "No valid case for switch variable 'string'");
}

}  // namespace

}  // namespace GcPlatformTest_cpp
