// The fixture of window tests driven through the test's own X server over the game channel:
// the test archive and the UI services around each test, the client's handlers of a module
// and the test game server's mirror over a loopback, server records played in the test game
// server's step syntax, and the real pointer moved onto frames.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "Base/Rtl/File.h"
#include "Engine/Frame/FrApi.h"
#include "GamePeer/GamePeer.h"
#include "Support/TempFolder.h"
#include "Support/XGameWindow.h"
#include "fakes/FakeGrBackEnd.h"

class UiXGameTest : public ::testing::Test {
public:
    // For the window's start handler: the frame system on the window's device, the quit event
    // ending its ticks, and the game channel with the handlers registerModule registers and
    // the server's mirror, which hands each record the client sends to onServer.
    static void StartGame(void (*registerModule)(), bool (*onServer)(const void* record, void* param));
    // Server records in "words ID W..." steps, ';' between them, each taken by the client.
    static void Serve(const std::string& steps);
    // Moves the pointer to a frame's centre (dx pixels to the right).
    static void PointAt(const CXGameWindow& window, FrameId frame, int dx = 0);
    // Moves the pointer to a point of the frame system's screen (frame units, y up).
    static void PointAtScreen(const CXGameWindow& window, Coord2f at, int dx = 0);
    // Frame units per pixel of the window.
    static float UnitsPerPixel(const CXGameWindow& window);
    // A few passes of the window's context.
    static void Settle();
    // A real drag with the left button from one frame's centre to another's.
    static void Drag(const CXGameWindow& window, FrameId from, FrameId to);

protected:
    // Skips the test without an X server.
    void SetUp() override;
    void TearDown() override;

    GamePeerLoopback m_loop;
    CFakeGrBackEnd m_backEnd;
    CTempFolder m_folder;
    HArchive m_archive = nullptr;
    // Set in a suite's constructor: the archive starts as a copy of the interface's content.
    bool m_withContent = false;
};
