// A Direct3D 9 device over the stand-in for the back end's device, buffer and state
// tests: the scripted renderer core, a recording window and operating-system table (a
// stepped clock whose sleeps advance it), and one capable hardware adapter the test may
// change before it makes the device.
#pragma once

#include "Engine/Gr/DdiFakeCore.h"
#include "Engine/Gr/DdiTestCommands.h"
#include "Engine/Gr/Dx9/Dx9Int.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A driver version of four 16-bit parts, most significant first.
constexpr uint64_t Dx9TestDriver(uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
    return a << 48 | b << 32 | c << 16 | d;
}
// A capable hardware adapter of a vendor and device: 256 MiB dedicated and 256 MiB shared.
D3d9StandInAdapter Dx9TestAdapter(uint32_t vendor, uint32_t device, uint64_t driver = Dx9TestDriver(8, 17, 12, 9573));

// What the device asked of the operating system, in order.
struct Dx9FakeOs {
    uint64_t now = 0;  // file time
    std::vector<uint32_t> sleeps;
    std::vector<uint32_t> messages;
    std::vector<std::string> sections;  // "title: text"
    std::vector<bool> ime;
    uint32_t windowsMade = 0;
    uint32_t windowsLive = 0;
    bool refuseWindow = false;
    // The window: what it answers, and what it was asked ("Move(0, 0, 640, 480)", …).
    uintptr_t monitor = 1;
    bool minimized = false;
    GrWindowRect clientRect = {0, 0, 640, 480};
    std::vector<std::string> windowCalls;
    std::vector<std::vector<uint32_t>> imeCommands;
    bool displayChangeOnSetMode = false;  // the window reports a display change while its mode is set
    // The last window made, to send it events.
    GrWindowCallback callback = nullptr;
    void* callbackParam = nullptr;
};

class Dx9DevTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    static D3d9StandInAdapter Adapter(uint32_t vendor = 0x1002, uint32_t device = 0x9400) {
        return Dx9TestAdapter(vendor, device);
    }
    // Loads the stand-in with the adapters and creates the device's context at kIndex
    // (no Direct3D device yet); the status of the creation.
    int32_t Create(std::vector<D3d9StandInAdapter> adapters, uint32_t adapter = 0);
    // Create, then the Direct3D device in a 640 x 480 window on a 32-bit desktop, with
    // these driver-compatibility flags.
    Dx9Context* MakeDevice(D3d9StandInAdapter adapter = Adapter(), uint32_t compat = 0);
    Dx9Context* Context() const { return Dx9DdiGetContext(kIndex); }
    int32_t Run(DdiTestCommands& cmds) {
        return Dx9DdiEntry(kIndex, static_cast<uint32_t>(cmds.Size()), cmds.Data());
    }
    // Destroys the device at kIndex (its context goes).
    int32_t Destroy() {
        DdiTestCommands cmds;
        cmds.AddBare(DDI_CMD_DESTROY_DEVICE);
        return Run(cmds);
    }
    int32_t Present(uint32_t skip = 0) {
        DdiTestCommands cmds;
        cmds.Add<DdiCmdPresent>(DDI_CMD_PRESENT)->value = skip;
        return Run(cmds);
    }
    // A window event as the window sends it.
    void Event(uint32_t kind, int32_t a = 0, int32_t b = 0) { m_os.callback(m_os.callbackParam, {kind, a, b}); }
    // The stand-in's calls since the last look whose text starts with prefix.
    static std::vector<std::string> Calls(const std::string& prefix);

    static constexpr uint32_t kIndex = 1;
    DdiFakeCore m_core;
    Dx9FakeOs m_os;
    const Dx9DevOs* m_realOs = nullptr;
};
