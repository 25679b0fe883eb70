/*
 * Runs the interface's start-up code against a table of fake operations. Calls that act write a
 * line to one journal, queries answer from UiTest::s_world, and preference setters do both, so a
 * later query sees the new value. SetUp resets world and journal, installs the table and gives the
 * test a property context and a clock of its own; TearDown undoes this. Archives are opened and
 * closed under the context that was current before the test, not under the test's own.
 */
#include "Ui/UiTestSupport.h"

#include <cstdarg>

#include <cstdio>
#include <utility>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Time.h"
#include "Support/FilesIdle.h"
#include "Const/ConstApi.h"
#include "Engine/Frame/FrFont.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrImgList.h"
#include "Pref/PrApi.h"
#include "Ui/UiLanguage.h"
#include "UiGameFake.h"

// Static because the operations are plain functions with no object to reach it through. SetUp
// resets it, so a test scripts its answers after that.
UiFakeWorld UiTest::s_world;

namespace {

// Filled by Line() and emptied by UiTest::Take() and SetUp.
std::vector<std::string> g_journal;
// A handle of our own to the device, held from the start of the frame system to its end and null
// otherwise.
HandleRec* g_frameDevice;

// Declared apart from its definition to carry the format attribute, which lets the compiler check
// the arguments against the format string.
void Line(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Line(const char* format, ...) {
    // A line holds at most 255 characters; vsnprintf cuts off the rest and still ends the text.
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    g_journal.emplace_back(text);
}

// A key the test did not script gives the type's empty value, 0 for numbers. The map is taken as
// const and gains no entry, as operator[] would add one.
template <class Map, class Key>
auto Get(const Map& map, Key key) {
    auto found = map.find(key);
    return found == map.end() ? typename Map::mapped_type{} : found->second;
}

UiFakeWorld& W() {
    return UiTest::s_world;
}

// Formats a float as the journal shows it.
const char* F(float value, char* buffer) {
    // The caller's buffer must hold 32 bytes and outlive the returned pointer, which points into
    // it. The format drops trailing zeros: 0.50 becomes "0.5".
    snprintf(buffer, 32, "%g", static_cast<double>(value));
    return buffer;
}

// The order of the entries is the order of the members of UiOps. Many share a signature, so a
// misplaced one may compile and answer for another operation.
const UiOps kFakeOps = {
    [](uint32_t, EvtHandler) {},
    [](uint32_t, EvtHandler) {},
    [] { Line("quit"); },
    [](uint32_t msgId, void*) { Line("broadcast %#x", msgId); },
    [] { return W().uiState; },
    [](uint32_t pref) { return Get(W().values, pref); },
    [](uint32_t pref, uint32_t value) {
        // Kept as well as written down, so that the query above returns what the code under test
        // has set.
        W().values[pref] = value;
        Line("pref value %u = %u", pref, value);
    },
    [](uint32_t pref) { return Get(W().flags, pref); },
    [](uint32_t pref, uint32_t value) {
        W().flags[pref] = value;
        Line("pref flag %u = %u", pref, value);
    },
    [](uint32_t pref) { return Get(W().enums, pref); },
    [](uint32_t id) { return Get(W().params, id); },
    [](uint32_t id) { return Get(W().params, id); },
    [](uint32_t) { return W().featuresOn; },
    [] { return W().loggedIn; },
    [] { Line("portal relogin"); },
    [](uint32_t gameType, uint32_t key, uint32_t key2) { Line("request counts %u %u %u", gameType, key, key2); },
    [](uint32_t language) { Line("server language %u", language); },
    [] { return W().accountRegion; },
    [] { return W().districtRegion; },
    [] { return W().installTerritory; },
    [] { return W().osLanguage; },
    [] { return W().handheld; },
    [](uint32_t feature) { return Get(W().features, feature); },
    [](uint32_t mapId) { return mapId + 1000; },
    [] { return W().districtLanguage; },
    [] { return W().gameMaster; },
    [](uint32_t language) { Line("mission language %u", language); },
    [](uint32_t language) { Line("mission alternate %u", language); },
    [] { Line("leave step"); },
    [](uint32_t language) { Line("text language %u", language); },
    [](int32_t language) { Line("url language %d", language); },
    [](uint32_t language, uint32_t flags) { Line("font set %u %u", language, flags); },
    [](uint32_t textId, uint32_t flags) { Line("alert %u %u", textId, flags); },
    [](uint32_t textId, uint32_t questionId) {
        // Written before the answer is given, so the question stands in the journal ahead of
        // whatever the answer sets off.
        Line("question %u %u", textId, questionId);
        return W().alertAnswer;
    },
    // The recording back end has no native window: the start hands on null as well.
    [](void* window) { Line("sound window %p", window); },
    [](float volume) {
        char b[32];
        Line("master volume %s", F(volume, b));
    },
    [](uint32_t type, float volume) {
        char b[32];
        Line("volume %u %s", type, F(volume, b));
    },
    [](uint32_t quality) { Line("sound quality %u", quality); },
    [](bool on) { Line("optimise stereo %d", on); },
    [](bool on) { Line("hardware 3d %d", on); },
    [](bool on) { Line("eax %d", on); },
    [](bool on) { Line("software 3d %d", on); },
    [](bool on) { Line("global focus %d", on); },
    [](uint32_t pref, uint32_t value) { Line("map pref %u %u", pref, value); },
    [] { Line("map apply"); },
    [](uint32_t pref, uint32_t value) { Line("agent pref %u %u", pref, value); },
    [] { Line("agents hidden"); },
    [] { Line("post-processing on"); },
    [] { Line("post-processing off"); },
    [](uint32_t fileId) { Line("models %u", fileId); },
    [] { Line("models end"); },
    // The frame system keeps a handle of the device, as the running one does.
    [](HandleRec* device) {
        Line("frames start");
        // The duplicate gives this file a reference of its own, separate from the handle the
        // caller passed and may close.
        g_frameDevice = HandleDuplicate(device);
        FrameStartup();
    },
    [] {
        Line("frames end");
        // The frame system is shut down before the device handle is closed; the exchange leaves
        // null behind, so no stale handle remains for the next start.
        FrameShutdown();
        HandleClose(std::exchange(g_frameDevice, nullptr));
    },
    [] { Line("archive flush"); },
    [](uint32_t ms) { Line("text update %u", ms); },
    [] { Line("text recycle"); },
    [](uint32_t ms) { Line("flush delay %u", ms); },
    [] { Line("sound update"); },
    [](const char*, uint32_t def) { return def; },
    [] { Line("chat start"); },
    [] { Line("chat end"); },
    [] { Line("chat log on"); },
    [] { Line("chat log off"); },
    [](const char16_t* codedText, uint32_t commType) {
        // Each 16-bit unit is cut to its low byte, so plain ASCII stays readable while a unit such
        // as 0x0141 shows as 0x41, an "A". A zero unit ends the text.
        std::string text;
        for (; *codedText; ++codedText)
            text += static_cast<char>(*codedText);
        Line("chat line %u %s", commType, text.c_str());
    },
    [] { Line("comm reset"); },
    [] { Line("chat channels"); },
    [](HandleRec* imageList) {
        // The size is read from the list itself, so the handle must be a valid image list; images
        // of 32 by 16 are written as "32x16".
        const Coord2f dims = FrameImageListGetImageDims(imageList);
        Line("message box icons %gx%g", static_cast<double>(dims.x), static_cast<double>(dims.y));
    },
    // Window preferences as they start: placed nowhere, shown.
    [](uint32_t, PrefWindow* window) { *window = PrefWindow{PREF_WINDOW_SHOWN, 0, 0, 0, 0}; },
    // Placements the windows store are forgotten here.
    [](uint32_t, const PrefWindow&) {},
    // The default key bindings and chat filter; what the windows store is written down.
    [] { return ConstKeyGetDefaultMap(); },
    [](uint32_t count, const uint32_t*) { Line("keys %u", count); },
    [] { return 0u; },
    [](uint32_t level) { Line("chat filter %u", level); },
    [](uint32_t pref, int32_t value) { Line("enum pref %u = %d", pref, value); },
    [](uint32_t) { return 0u; },
    [](uint32_t) { return 0u; },
    // The screen's gamma can be set.
    [] { return true; },
};

}  // namespace

// World and journal are cleared before the table goes in, so nothing from an earlier test is
// answered or reported.
void UiTest::SetUp() {
    s_world = UiFakeWorld{};
    g_journal.clear();
    UiSetOps(&kFakeOps);
    UiGameFakeStart();
    // The context found here is kept for the archive calls and for TearDown, which puts it back.
    m_previous = PropContextGet();
    m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContextSet(m_context);
    // 2023-01-01 00:00 UTC.
    TimeSetRealTime(133170048000000000ull, 1000);
    // Time now starts from the fixed date above and is moved by Advance(), until TearDown returns
    // to the system clock.
    TimeUseContextClock();
    UiLanguageReset();
}

void UiTest::TearDown() {
    UiLanguageReset();
    // The start-up registers the fonts once for the process; each test starts its own.
    FrFontReset();
    // Only tests that called OpenArchive() have one. It is closed under the context it was opened
    // in, and the wait checks that its files are finished before the test's context returns for
    // the remaining steps.
    if (m_archive) {
        PropContextSet(m_previous);
        HandleClose(m_archive);
        m_archive = nullptr;
        EXPECT_TRUE(WaitFilesIdle());
        PropContextSet(m_context);
    }
    TimeUseSystemClock();
    // The test's context must stop being the current one before it is destroyed.
    PropContextSet(m_previous);
    PropContextDestroy(m_context);
    UiGameFakeStop();
    UiSetOps(nullptr);
}

// Needs SetUp first, as it switches between the two contexts saved there. The archive is opened
// and made the default under the earlier one, then the test's own becomes current again.
void UiTest::OpenArchive() {
    PropContextSet(m_previous);
    uint32_t error = 0;
    m_archive = FileArchiveOpen(m_folder.Sub(u"a.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    ASSERT_TRUE(m_archive);
    FileSetDefaultArchive(m_archive);
    PropContextSet(m_context);
}

// Returns the lines since the last call and leaves the journal empty.
std::vector<std::string> UiTest::Take() {
    return std::exchange(g_journal, {});
}

// Moves the clock and nothing else: no frame tick or event is run from here.
void UiTest::Advance(uint32_t ms) {
    TimeAdvance(ms);
}
