// The game window on the test process's own X server with the frame system running in an
// event context: real key presses and pointer clicks (XTest) go through the window layer
// and the context's passes, which also run the update and render ticks, to the frames.
// One at a time; the test's start handler starts the frame system on Device().
#pragma once

#include "Engine/Event/EvtApi.h"
#include "Engine/Frame/FrApi.h"

#include <cstdint>
#include <functional>

struct GrWindow;
struct HandleRec;

class CXGameWindow {
public:
    CXGameWindow() = default;
    // Quits the context, then closes the window and the device; reports what fails.
    ~CXGameWindow();
    CXGameWindow(const CXGameWindow&) = delete;
    CXGameWindow& operator=(const CXGameWindow&) = delete;

    // Opens a framed game window of width x height, runs onStart in a new event context and
    // passes until the client size has reached the frame system; false on any failure.
    bool Start(const char* title, uint32_t width, uint32_t height, EvtHandler onStart);
    // The device the window draws with (for the start handler's FrameStartup).
    static HandleRec* Device();
    // The X window.
    unsigned long Handle() const { return m_handle; }
    // One pass of the context; a failure in it is reported here and passed on.
    static void Pass();
    // Passes until done() holds (the server answers on its own time); false after 20 s.
    static bool PassUntil(const std::function<bool()>& done);
    // Moves the pointer to a frame's centre (laid out first).
    void PointAt(FrameId frame) const;
    // Moves the pointer to a frame's centre and clicks the left button there.
    void ClickOn(FrameId frame) const;

private:
    // The destructor's work; it may throw, the destructor reports what it throws.
    void Close();

    GrWindow* m_window = nullptr;
    unsigned long m_handle = 0;
    bool m_context = false;
    int m_x = 0, m_y = 0;
    uint32_t m_width = 0, m_height = 0;
};
