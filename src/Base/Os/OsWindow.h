// A small window system for the windows that must work without the renderer: the
// download splash and progress windows, alert boxes and the crash dialog.
// Each is an OsDialog: a plain top-level window (class "Morvanta_Dialog_Class") whose
// client area the owner draws into a 24-bit paint buffer that is then put to the
// screen. The owner works in 96-DPI units: sizes, text rectangles and font heights are
// scaled by the display's DPI (Xft.dpi, else 96), and mouse positions come back in
// 96-DPI units. Text uses the bundled bitmap font (OsFont.h). Each window has its own
// message loop step with idle callbacks and one timer.
// Policies:
// - Single-threaded: windows are made, pumped and destroyed on one thread.
// - Without a display no window can be made (OsDialogCreate answers false).
#pragma once

#include "Base/Os/OsInput.h"

#include <cstdint>

// The owner of a dialog window. Every operation does nothing in the base.
class OsDialog {
public:
    OsDialog() = default;
    // Destroys the window and its record when the owner did not.
    virtual ~OsDialog();
    OsDialog(const OsDialog&) = delete;
    OsDialog& operator=(const OsDialog&) = delete;

    // The message loop found no message waiting.
    virtual void Idle() {}
    // One translated input event of the window; positions in 96-DPI units.
    virtual void Input(const OsInputEvent& event) { (void)event; }
    // Draws the client area: 3 bytes per pixel (blue, green, red), rows top to bottom,
    // width * 3 bytes per row; the size is the client size rounded up to multiples of 4.
    virtual void Paint(uint8_t* bits, uint32_t width, uint32_t height) {
        (void)bits;
        (void)width;
        (void)height;
    }

    uint32_t m_record = UINT32_MAX;  // the window record, while there is one
};

// Text flags of OsDialogDrawText.
inline constexpr uint32_t OS_TEXT_CENTER = 1;
inline constexpr uint32_t OS_TEXT_RIGHT = 2;
inline constexpr uint32_t OS_TEXT_VCENTER = 4;
inline constexpr uint32_t OS_TEXT_BOTTOM = 8;
inline constexpr uint32_t OS_TEXT_WRAP = 16;

// The colour every paint buffer starts with (0xRRGGBB).
inline constexpr uint32_t OS_DIALOG_FACE_COLOUR = 0xF0F0F0;

// Makes the window: client width x height (96-DPI units) scaled to the DPI, centred on
// the screen, shown. False without a display.
bool OsDialogCreate(OsDialog* owner, const char16_t* title, uint32_t width, uint32_t height, bool systemMenu);
// Destroys the window and the record.
void OsDialogDestroy(OsDialog* owner);
// Destroys the window and keeps the record.
void OsDialogDestroyWindow(OsDialog* owner);
// The window's timer (OS_INPUT_EVENT_TIMER every periodMs); one per window.
void OsDialogSetTimer(OsDialog* owner, uint32_t periodMs);
void OsDialogKillTimer(OsDialog* owner);
// One step of the message loop: with no message waiting every window's idle operation
// runs (and without wait the call returns); otherwise one message is taken, waiting
// for it when asked, and handled. False when no dialog window exists.
bool OsDialogPumpMessages(bool wait);

// Adds a font (height in 96-DPI units); returns its index.
uint32_t OsDialogAddFont(OsDialog* owner, uint32_t height, bool bold, bool underline);
// A fixed-pitch font for report views.
uint32_t OsDialogAddFixedFont(OsDialog* owner, uint32_t height);
// The font's pixel height at the window's DPI.
uint32_t OsDialogGetFontHeight(OsDialog* owner, uint32_t font);
// Width of the text in 96-DPI units; 0 outside painting.
uint32_t OsDialogGetTextWidth(OsDialog* owner, uint32_t font, const char* text);
// 0 unless the system's code page and language are East-Asian or European ones;
// else 1 up to 11 units, 2 up to 17, 3 above.
uint32_t OsDialogGetFontClass(OsDialog* owner, uint32_t font);
// Draws the text's first line (up to a line feed) in colour 0xRRGGBB into rect (left,
// top, right, bottom; 96-DPI units) with the OS_TEXT_* flags, during Paint only;
// *next is the start of the rest (past blanks and one line feed), or text itself when
// nothing could be drawn.
void OsDialogDrawText(OsDialog* owner, uint32_t font, uint32_t colour, const int32_t rect[4], uint32_t flags,
                      const char* text, const char** next);
// Paints at once when the window exists.
void OsDialogRedraw(OsDialog* owner);
// The most recently created window still alive (0 when none).
OsWindowHandle OsDialogGetCurrentWindow();
// The owner's window (0 when none), its DPI and its paint buffer's size.
OsWindowHandle OsDialogGetWindow(OsDialog* owner);
uint32_t OsDialogGetDpi(OsDialog* owner);
void OsDialogGetBufferSize(OsDialog* owner, uint32_t* width, uint32_t* height);
// Where East-Asian text may break: true when the code-page kind and the default language
// are a matching pair (Japanese 5 with 8, Korean 2 with 1, traditional Chinese 3 with 6,
// simplified Chinese 4 with 7); text then breaks at any character, else at a blank.
bool OsDialogBreaksAnywhere(uint32_t codePageKind, uint32_t language);

// Window operations.
void OsWindowCenter(OsWindowHandle window);
bool OsWindowMinimize(OsWindowHandle window);
void OsWindowRestore(OsWindowHandle window);
Coord2i OsGetScreenSize();
float OsGetDpiScale();
// The top-level window of class prefix "Morvanta" titled `title` comes to the front;
// true when one was found (the single-instance check's finder).
bool OsWindowFindInstance(const char16_t* title);
