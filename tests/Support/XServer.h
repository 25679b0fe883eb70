// A private X server (Xvfb, 1280 x 1024 at 24 bits) for the tests of windows and input:
// each test process gets its own, so tests that move the pointer, hold keys or change
// the root window's resources never meet another process's windows.
#pragma once

// Starts the server once per process and points DISPLAY at it; false when no Xvfb can
// be started (the caller skips). Call before anything opens a display.
bool TestStartXServer();

#include <string>

// Asks the CLIPBOARD selection's owner for UTF-8 text through a connection of the
// caller's own (empty when there is no owner or no text).
std::string TestReadClipboard();
// Answers a SelectionRequest (an XEvent*) on its own connection with UTF-8 text, as a
// selection owner does.
void TestAnswerClipboardRequest(void* xevent, const std::string& text);
