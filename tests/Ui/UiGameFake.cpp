/*
 * Stands in for the game, the connection figures, character creation and login behind the UI, so
 * that screens run in a test without them. Tables of functions answer from g_gameWorld, which a
 * test fills in, and write the commands they receive to g_calls, which UiGameFakeTake hands over
 * and empties. UiGameFakeStart resets that state and installs the tables, and UiGameFakeStop puts
 * the program's own back. The UiShellTest fixture wraps both, adds its own UI functions and
 * creates the UI context last, then undoes this in reverse. It also offers helpers that write a
 * map file and check the loading screen's fade.
 */
#include "UiGameFake.h"

#include "Engine/Sound/SndMain.h"
#include "UiChFake.h"

#include "Ui/Login/ActLoginOps.h"
#include "fakes/FakeLoginOps.h"

#include <cstdarg>
#include <cstdio>
#include <utility>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Download/DnApi.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Map/MapData.h"
#include "MapWriter/MapWriter.h"
#include "Support/LogCapture.h"
#include "Mission/Cli/MsCliApi.h"
#include "Ui/Game/CharCreate/CharCreate.h"
#include "Ui/Game/CharCreate/CrContext.h"
#include "Ui/UiContext.h"
#include "Ui/UiDnStat.h"
#include "Ui/UiGameOps.h"
#include "Char/Composite/CpsPlayer.h"

// Read afresh at each call, so a test can change an answer midway, as when it sets rejoin just
// before the link is lost. Set it after UiGameFakeStart, which overwrites it all.
UiGameFakeWorld g_gameWorld;

namespace {

std::vector<std::string> g_calls;
// Owns the characters behind the pointer that the mission text getter returns, which therefore
// holds only until the next text is set or the fake is restarted.
std::u16string g_text;

// Declared apart from its definition to carry the attribute, which lets the compiler check each
// call's arguments against its format.
void Line(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Line(const char* format, ...) {
    // A longer line is cut to 255 characters, so an expected string must not exceed that.
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    g_calls.emplace_back(text);
}

// Null text becomes an empty string, so a recorded line shows nothing in its place and the
// formatter never sees a null.
std::string Narrow(const char16_t* text) {
    char out[256];
    StrToUtf8(out, text ? text : u"", sizeof(out));
    return out;
}

UiGameFakeWorld& W() {
    return g_gameWorld;
}

// The entries are matched to the members of UiGameOps by position alone. Two neighbours with the
// same signature, such as the map unload and the font purge, could be swapped without a compile
// error and would then record each other's lines, so a new entry must go exactly where its member
// stands.
const UiGameOps kOps = {
    [] { Line("mission start"); },
    [] { Line("mission stop"); },
    [](const char16_t* text) {
        // Copied, so the getter below does not depend on the caller's buffer; null is kept as
        // empty.
        g_text = text ? text : u"";
        Line("mission text %s", Narrow(text).c_str());
    },
    [] { return g_text.c_str(); },
    [] { Line("mission leave"); },
    [](uint32_t flag) { Line("travel own map %u", flag); },
    [] { Line("cancel travel"); },
    [] { Line("travel retry"); },
    [] {
        // Recorded before the answer, so a rejoin that is refused still leaves its line.
        Line("rejoin");
        return W().rejoinStarts;
    },
    [](const uint8_t*) { return W().rejoin; },
    [] { Line("delete rejoin"); },
    [](uint8_t key[16]) {
        // Each byte holds its own index, so a key passed on unchanged to the upload below shows up
        // as 1 there, where byte 1 is printed.
        for (int i = 0; i < 16; ++i)
            key[i] = static_cast<uint8_t>(i);
    },
    [](const uint8_t key[16]) { Line("character key %u", key[0]); },
    [](const char16_t* name) { Line("character name %s", Narrow(name).c_str()); },
    [] { return W().travelling; },
    [] { return W().map; },
    [] { return W().mapKind; },
    [] { return W().districtLanguage; },
    [] { return W().districtTerritory; },
    [] { Line("reset session"); },
    [] { Line("friends start"); },
    [] { Line("friends stop"); },
    [](uint32_t status) { Line("friend status %u", status); },
    [] { Line("chat log closed"); },
    [](uint32_t mode) { Line("download mode %u", mode); },
    [] { Line("download requeue"); },
    [] { Line("downloads cancelled"); },
    [] { return W().mapCreated; },
    [](const UiMsgMapLoad* load) {
        // Only records the request and gives the prepared answer. It does not touch mapCreated,
        // which a test has to set for itself.
        Line("map load %u", load->mapId);
        return W().mapLoads;
    },
    [] { Line("map unload"); },
    [] { Line("font purge"); },
    [] { Line("summary player cleared"); },
    [] { Line("purge models"); },
    [] { return W().connected; },
    [] { return W().observer; },
    [] { return W().mapLoaded; },
    [] { return W().playerMapId; },
    [] { return W().mapId; },
    [] { return W().summaryValue; },
    [](uint32_t mapId) {
        // Uses find because indexing the map would add an entry for every id asked about; an id
        // the test did not list has no kind.
        auto found = W().mapKinds.find(mapId);
        return found == W().mapKinds.end() ? UI_GAME_MAP_KIND_NONE : found->second;
    },
    [](uint32_t gameType, uint32_t mapId, int32_t territory, uint32_t district, int32_t language) {
        // Territory and language are signed, so a value of -1 is recorded as -1.
        Line("redirect map %u %u %d %u %d", gameType, mapId, territory, district, language);
        return W().redirectAccepted;
    },
    [](uint32_t gameType, const uint8_t guildId[16]) { Line("redirect guild hall %u %u", gameType, guildId[0]); },
    [](const uint8_t guildId[16], uint32_t partyFlag) { Line("party guild hall %u %u", guildId[0], partyFlag); },
    [](uint32_t mapId, int32_t territory, uint32_t district, int32_t language, uint32_t partyFlag) {
        Line("party map %u %d %u %d %u", mapId, territory, district, language, partyFlag);
    },
    [](uint32_t partyFlag) { Line("party return %u", partyFlag); },
    [](uint32_t, int32_t* territory, uint32_t* language) {
        *territory = W().preferredTerritory;
        *language = W().preferredLanguage;
    },
    [] { return W().resetMap; },
    [](CpsSummary* summary) {
        *summary = W().equipment;
        // The summary is filled in whichever answer is given; only this value says whether there
        // is a composite.
        return W().hasComposite;
    },
    [](uint32_t compositeId) { return compositeId != W().invalidItem; },
    [] { return W().level; },
    [] { return W().secondary; },
    [] { return u"Ayla"; },
    [] { return W().guildLevel; },
    [] { return W().guildMarked; },
    [](uint32_t) { return W().guildFlagged; },
    [] { return W().guildId; },
    [](const char16_t* name, const uint8_t key[16], uint32_t bytes, const uint8_t* summary) {
        // The line keeps the name, one key byte and the size. The summary's bytes are copied into
        // the world instead, where a test can compare them in full.
        Line("upload %s %u %u", Narrow(name).c_str(), key[1], bytes);
        W().uploaded.assign(summary, summary + bytes);
    },
    [] { Line("skill images ref"); },
    [] { Line("skill images release"); },
    [] { Line("skill images purge"); },
    [](const void*) { Line("skill image message"); },
    [](const char16_t* email) { Line("report sender %s", Narrow(email).c_str()); },
    [] { Line("prefs login reset"); },
    [] { Line("prefs account data"); },
    [] { Line("guild refresh"); },
    [] { return W().accountRegion; },
    [](uint32_t territory) { Line("territory %d", static_cast<int32_t>(territory)); },
    [] { return W().installTerritory; },
    [](uint32_t pref) {
        // A preference the test did not set reads as 0.
        auto found = W().flags.find(pref);
        return found == W().flags.end() ? 0u : found->second;
    },
    [](uint32_t pref, uint32_t value) { Line("pref value %u = %d", pref, static_cast<int32_t>(value)); },
    [](uint32_t* reason) {
        *reason = W().languageReason;
        // The reason is written even when the language is allowed.
        return W().languageAllowed;
    },
    [] { Line("language fallback"); },
    [] { return W().language; },
    [] { Line("district counts pruned"); },
};

// The figures come from the world, while starting or stopping the tracking leaves only a line.
// Entries go by position here too.
const UiDnStatOps kStatOps = {
    [](uint32_t* bytes) { *bytes = W().bytes; },
    [] { return W().pending; },
    [] { Line("tracking started"); },
    [] { Line("tracking stopped"); },
    [](uint32_t* current, uint32_t* average) {
        *current = W().ping;
        *average = W().averagePing;
    },
    [](NetAddress* out) { *out = W().server; },
    [] { return 60u; },
};

}  // namespace

namespace {

// Character creation that asks nothing of the game, the preferences or the servers.
const CrContextOps kQuietCreation = {
    [] { return 0u; },
    [] { return 0u; },
    [](uint32_t, uint32_t) {},
    [](uint32_t) {},
    [](uint32_t, uintptr_t) {},
    [](uint32_t, uint32_t) {},
    [](uint32_t, uint32_t) {},
    [](uint32_t) {},
    [](uint32_t) { return 0u; },
    [](uint32_t) { return 0u; },
    [](uint32_t) {},
    [](uint32_t, uint32_t, uint32_t, uint32_t, std::vector<uint32_t>* out) { out->clear(); },
};
// Unlike kOps, this table records nothing, so a creation screen adds no lines to the calls a test
// compares.
const CharCreateOps kQuietScreen = {
    [](uint32_t, GcCharacterEntry*) { return false; },
    [](uint32_t) { return u""; },
    [](uint32_t, const char16_t*) {},
    [](const char16_t*, uint32_t) {},
    [](const char16_t*) {},
    [] { return 0u; },
    [] { return false; },
    [] {},
    nullptr,
};

}  // namespace

// The table itself is private to this source, so a test that needs one entry different copies it
// through this pointer, changes the copy and installs that.
const CrContextOps* UiGameFakeQuietCreation() {
    return &kQuietCreation;
}

// Can be called again while the fakes are installed, as a fixture does after borrowing functions
// from the program's table. A second call again discards the world's settings, the calls and any
// tables put in since.
void UiGameFakeStart() {
    g_gameWorld = UiGameFakeWorld{};
    CrContextSetOps(&kQuietCreation);
    CharCreateSetOps(&kQuietScreen);
    g_calls.clear();
    g_text.clear();
    UiGameSetOps(&kOps);
    UiDnStatSetOps(&kStatOps);
    ActLoginSetOps(FakeLoginQuietOps());
}

// A null table selects the program's own functions. The world and the recorded calls stay as they
// are until the next start.
void UiGameFakeStop() {
    CrContextSetOps(nullptr);
    CharCreateSetOps(nullptr);
    UiGameSetOps(nullptr);
    UiDnStatSetOps(nullptr);
    ActLoginSetOps(nullptr);
    // Tracking is a state of its own that changing the table does not end, so it is turned off
    // here to keep it out of the next test. With the fake table already gone, this adds no line to
    // the calls.
    UiDnStatSetTracking(false);
}

std::vector<std::string> UiGameFakeTake() {
    return std::exchange(g_calls, {});
}

std::vector<std::string> UiGameErrorLines(CLogCapture& log) {
    std::vector<std::string> lines;
    // Keeps the errors whose text begins with "Ui" or "UI_"; the match is case-sensitive, hence
    // two tests. Errors of other parts are left out of the result.
    for (const std::string& line : log.Take(LOG_TYPE_ERROR))
        if (line.rfind("Ui", 0) == 0 || line.rfind("UI_", 0) == 0)
            lines.push_back(line);
    return lines;
}

void UiShellTest::SetUp() {
    UiFrameTest::SetUp();
    UiGameFakeStart();
    UiChFakeStart();
    // Begins with the default functions and replaces only those that need something a test does
    // not have.
    m_ops = *UiDefaultOps();
    m_ops.eventRegister = [](uint32_t, EvtHandler) {};
    m_ops.eventUnregister = [](uint32_t, EvtHandler) {};
    m_ops.prefFlag = [](uint32_t pref) {
        auto found = W().flags.find(pref);
        return found == W().flags.end() ? 0u : found->second;
    };
    // Writes to the same map that both preference getters read, so a set flag is read back by
    // either. The setter in kOps differs: it records a line and leaves the map alone.
    m_ops.prefSetFlag = [](uint32_t pref, uint32_t value) { W().flags[pref] = value; };
    // No event context here: the chat client and the message boxes' icons stay out.
    m_ops.chatInit = m_ops.chatShutdown = m_ops.chatLogEnable = m_ops.chatLogDisable = m_ops.commReset =
        m_ops.chatEditRefresh = [] {};
    m_ops.chatLogAdd = [](const char16_t*, uint32_t) {};
    m_ops.msgBoxSetImageList = [](HandleRec*) {};
    // m_ops is a member because the table has to live until TearDown takes it out.
    UiSetOps(&m_ops);
    // Comes last, so that whatever the context calls while it is created already reaches the
    // fakes.
    UiContextCreate();
}

void UiShellTest::TearDown() {
    // A travel's loading screen asks the download layer for the background manifests.
    DownloadCancelRequests();
    // Goes before the tables are taken out, so that its own clean-up still calls the fakes and not
    // the program's functions.
    UiContextDestroy();
    UiSetOps(nullptr);
    UiChFakeStop();
    UiGameFakeStop();
    SndShutdown();  // frees the named values the screens' music states wrote
    UiFrameTest::TearDown();
}

// Leaves a minimal map in the test's archive under the given id, with rect as the bounds that
// MapGetRect later reports. Its assertion only returns from this function, so callers wrap it in
// ASSERT_NO_FATAL_FAILURE.
void UiShellTest::PutMapFile(uint32_t fileId, const float rect[4]) {
    constexpr uint32_t words[4] = {5, 6, 7, 8};
    char16_t path[FILE_ID_PATH_CHARS];
    FileMakeIdPath(fileId, path);
    CMapWriter writer(MAP_STAGE_BLOAT);
    writer.Header().Params(rect, 1, words, path);
    const std::vector<uint8_t> bytes = writer.Bytes();
    HFile file = FileOpenArchiveId(m_archive, fileId, 1, FILE_OPEN_WRITE, nullptr);
    ASSERT_NE(file, nullptr);
    FileWrite(file, bytes.data(), uint32_t(bytes.size()));
    HandleClose(file);
}

// Call it right after the fade has begun, since it counts from there. Of 1500 ms, 750 have passed
// at the first check, which leaves an opacity of 1 - 750 / 1500 = 0.5.
void UiShellTest::ExpectFadesOut(FrameId loading) {
    ASSERT_TRUE(FrameIsValid(loading));
    Tick(750);
    ASSERT_TRUE(FrameIsValid(loading));
    EXPECT_NEAR(FrameGetOpacity(loading), 0.5f, 0.05f);
    // Brings the total to 1550 ms, just past the end of the fade; the further tick gives the frame
    // time to be removed.
    Tick(800);
    Tick();
    EXPECT_FALSE(FrameIsValid(loading));
}
