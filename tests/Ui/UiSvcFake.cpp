/*
 * Backs the interface services with a scripted world: operations that act append a formatted line
 * to the journal behind g_svc, while plain queries answer from that world's fields or with fixed
 * numbers and leave no line. The entries use g_svc unchecked, so it must point to a live SvcWorld
 * for as long as the table is installed.
 */
#include "UiSvcFake.h"

#include <filesystem>
#include <fstream>

#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrBuild.h"
#include "UiTest.h"

SvcWorld* g_svc;

// The top byte is 0xff and the lowest 0x40; the two between grow by 4 per column and per row and
// wrap after 64 pixels. Pixel (1, 2) is 0xff040840, and (64, 0) equals (0, 0).
uint32_t UiSvcFakePixel(uint32_t x, uint32_t y) {
    return 0xff000000u | (x * 4 % 256) << 16 | (y * 4 % 256) << 8 | 0x40;
}


// Entries are matched to the members of UiSvcOps by position alone, so two entries of the same
// signature could be swapped without a compile error.
const UiSvcOps kUiSvcFake = {
    [](uint32_t mode) { UiSvcFakeLine("debug %u", mode); },
    [](const char16_t* title, const char16_t* const names[2], const uint32_t colors[2], float scale) {
        UiSvcFakeLine("graph %s: %s %08x, %s %08x, %g", JournalAscii(title).c_str(), JournalAscii(names[0]).c_str(), colors[0],
             JournalAscii(names[1]).c_str(), colors[1], static_cast<double>(scale));
        // The default operations make the graph, so the caller gets their handle; the title is
        // kept under it for the feed lines.
        HandleRec* graph = UiSvcDefaultOps()->graphCreate(title, names, colors, scale);
        g_svc->graphs[graph] = JournalAscii(title);
        return graph;
    },
    [](HandleRec* graph, const float values[2]) {
        UiSvcFakeLine("feed %s %g %g", g_svc->graphs[graph].c_str(), static_cast<double>(values[0]),
             static_cast<double>(values[1]));
    },
    [](uint32_t counter) { return 100 + counter; },
    [](uint32_t* current, uint32_t* average) { *current = 30, *average = 40; },
    [](float* cpu, float* tickRate) { *cpu = 0.25f, *tickRate = 20; },
    [] { return g_svc->accountType; },
    [] { UiSvcFakeLine("views shown"); },
    [] { UiSvcFakeLine("views hidden"); },
    [](uint32_t) { return g_svc->shadows; },
    [](uint32_t pref, uint32_t value) { UiSvcFakeLine("view pref %u = %u", pref, value); },
    [](uint32_t pref) { return g_svc->mapPrefs[pref]; },
    [](uint32_t pref, uint32_t value) { UiSvcFakeLine("map pref %u = %u", pref, value); },
    [] { UiSvcFakeLine("map prefs applied"); },
    [](uint32_t suppress) { UiSvcFakeLine("impostors suppressed %u", suppress); },
    [] { UiSvcFakeLine("quit"); },
    [] { UiSvcFakeLine("minimise"); },
    [](uint32_t channel, const char16_t* coded) { UiSvcFakeLine("chat %u %s", channel, UiTestCoded(coded).c_str()); },
    [](uint32_t width, uint32_t height, void* bits) {
        auto* out = static_cast<uint32_t*>(bits);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                out[y * width + x] = UiSvcFakePixel(x, y);
        // The file turns up while the caller is still inside the read, so a name found free
        // beforehand is taken afterwards. "Screens" must exist for the link, as create_symlink
        // throws on failure.
        if (!g_svc->appearOnRead.empty()) {
            const std::filesystem::path screens = std::filesystem::path(g_svc->dataSys) / "Screens";
            if (g_svc->appearAsLink)
                std::filesystem::create_symlink(screens / "elsewhere", screens / g_svc->appearOnRead);
            else
                std::ofstream(screens / g_svc->appearOnRead) << "theirs";
        }
        UiSvcFakeLine("read %ux%u", width, height);
        return true;
    },
    [](char16_t* out, uint32_t chars) { StrCopy(out, g_svc->dataPath.c_str(), chars); },
    [] { UiSvcFakeLine("language key down"); },
    [] { UiSvcFakeLine("language key up"); },
    [](uint32_t mapId) {
        // A map without an entry answers 0, and find() keeps the query from adding one.
        const auto found = g_svc->mapPictures.find(mapId);
        return found == g_svc->mapPictures.end() ? 0u : found->second;
    },
    [](uint32_t fileId, uint32_t priority) { UiSvcFakeLine("request %u %u", fileId, priority); },
    [](uint32_t resolution, uint32_t color, const uint32_t* emblem) {
        UiSvcFakeLine("paint %u %08x %s", resolution, color, emblem ? "emblem" : "plain");
        // The journal shows the colour as passed, the texture gets it opaque: 0x11 is written as
        // 00000011 but painted as ff000011.
        return GrTextureCreateSolidEx(color | 0xff000000u, 0);
    },
    [] { return g_svc->emblem; },
};
