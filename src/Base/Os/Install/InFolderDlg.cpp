// The program's own folder dialog: a path field with OK and Cancel, drawn in software
// on a dialog window. Typing edits the path (Backspace removes the last character),
// Enter or OK validates it; Escape, Cancel or closing the window cancels.
#include <string>

#include "Base/Os/Install/InFolder.h"
#include "Base/Os/Install/Install.h"
#include "Base/Os/OsWindow.h"
#include "Base/Rtl/Str.h"

namespace {

// Runs a small modal dialog in which the user types an install path. InFolderDialog creates the
// window and pumps messages until m_result leaves -1 or the pump stops. Input edits m_path, kept
// as UTF-8, or settles m_result, while Paint redraws everything from m_path. Accept converts the
// path to wide characters in m_folder and lets InFolderValidate decide, and only an accepted
// folder reaches the caller's buffer.
constexpr uint32_t CHARS = 260;
constexpr uint32_t WIDTH = 460;
constexpr uint32_t HEIGHT = 124;
constexpr int32_t LABEL_RECT[4] = {12, 10, 448, 28};
constexpr int32_t EDIT_RECT[4] = {12, 32, 448, 58};
constexpr int32_t OK_RECT[4] = {264, 84, 350, 110};
constexpr int32_t CANCEL_RECT[4] = {362, 84, 448, 110};

constexpr uint32_t TEXT_COLOUR = 0x000000;
constexpr uint32_t EDGE_COLOUR = 0x7A7A7A;
constexpr uint32_t FIELD_COLOUR = 0xFFFFFF;
constexpr uint32_t BUTTON_COLOUR = 0xE1E1E1;

// An install string without its '&' accelerator marks.
std::string Label(uint32_t index) {
    std::string text;
    for (const char* ch = IInStrGet(index); *ch; ++ch) {
        if (*ch != '&')
            text += *ch;
    }
    return text;
}

// Right and bottom edges are excluded: OK_RECT covers x from 264 to 349, so 350 misses it.
bool Inside(const int32_t rect[4], int32_t x, int32_t y) {
    return x >= rect[0] && x < rect[2] && y >= rect[1] && y < rect[3];
}

class CInFolderDlg : public OsDialog {
public:
    explicit CInFolderDlg(const char16_t* folder) {
        // Large enough for any path of 260 units: each UTF-16 unit takes at most 3 bytes, 780 in
        // all, plus the terminator.
        char utf8[4 * CHARS];
        StrToUtf8(utf8, folder, sizeof(utf8));
        m_path = utf8;
    }

    // Enter and Backspace act through the key event; Char drops control codes, so they never land
    // in the path as text. Buttons act on release, and a release outside both is ignored.
    void Input(const OsInputEvent& event) override {
        if (event.type == OS_INPUT_EVENT_CHAR) {
            Char(event.value);
        } else if (event.type == OS_INPUT_EVENT_KEY_DOWN) {
            Key(event.value);
        } else if (event.type == OS_INPUT_EVENT_BUTTON_UP) {
            if (Inside(OK_RECT, event.x, event.y))
                Accept();
            else if (Inside(CANCEL_RECT, event.x, event.y))
                m_result = 0;
        }
    }

    void Paint(uint8_t* bits, uint32_t width, uint32_t height) override {
        m_bits = bits;
        m_width = width;
        m_height = height;
        m_scale = OsDialogGetDpi(this);
        uint32_t font = m_font;
        const char* next;
        OsDialogDrawText(this, font, TEXT_COLOUR, LABEL_RECT, OS_TEXT_VCENTER, Label(INSTR_LOCATION_LABEL).c_str(),
                         &next);
        Box(EDIT_RECT, FIELD_COLOUR);
        // The end of a long path matters most: show as much of its tail as fits.
        const char* shown = m_path.c_str();
        // The limit is 448 - 12 - 10 = 426. Whole characters are dropped from the front until the
        // rest fits.
        while (*shown && OsDialogGetTextWidth(this, font, shown) > static_cast<uint32_t>(EDIT_RECT[2] - EDIT_RECT[0] - 10)) {
            ++shown;
            // Skips UTF-8 continuation bytes (binary 10xxxxxx) so the shown text never starts
            // inside a character: for C3 A9, the step above passes C3 and this one A9.
            while ((*shown & 0xC0) == 0x80)
                ++shown;
        }
        // The bar serves as a caret; it stays at the end because typing and Backspace work only
        // there.
        std::string field = std::string(shown) + "|";
        const int32_t text[4] = {EDIT_RECT[0] + 4, EDIT_RECT[1], EDIT_RECT[2] - 4, EDIT_RECT[3]};
        OsDialogDrawText(this, font, TEXT_COLOUR, text, OS_TEXT_VCENTER, field.c_str(), &next);
        Box(OK_RECT, BUTTON_COLOUR);
        OsDialogDrawText(this, font, TEXT_COLOUR, OK_RECT, OS_TEXT_CENTER | OS_TEXT_VCENTER,
                         Label(INSTR_OK).c_str(), &next);
        Box(CANCEL_RECT, BUTTON_COLOUR);
        OsDialogDrawText(this, font, TEXT_COLOUR, CANCEL_RECT, OS_TEXT_CENTER | OS_TEXT_VCENTER,
                         Label(INSTR_CANCEL).c_str(), &next);
        // The pixel buffer is borrowed for one paint, so Box may be called only from within Paint.
        m_bits = nullptr;
    }

    // 0 means cancelled and 1 accepted; either value ends the loop in InFolderDialog.
    int m_result = -1;  // -1 while open
    // Meaningful only once m_result is 1; by then validation has replaced the typed path with its
    // canonical form.
    char16_t m_folder[CHARS] = {};
    uint32_t m_font = 0;

private:
    void Key(uint32_t key) {
        if (key == OS_KEY_ENTER) {
            Accept();
        } else if (key == OS_KEY_ESCAPE) {
            m_result = 0;
        } else if (key == OS_KEY_BACKSPACE) {
            // The last whole character goes.
            while (!m_path.empty() && (m_path.back() & 0xC0) == 0x80)
                m_path.pop_back();
            // Removes the lead byte, or a plain ASCII character, left after the continuation
            // bytes; an empty path stays empty.
            if (!m_path.empty())
                m_path.pop_back();
            OsDialogRedraw(this);
        }
    }

    void Char(uint32_t ch) {
        // The size is tested before appending, so the path can end slightly above 780 bytes, at
        // most 782.
        if (ch < 0x20 || ch == 0x7F || m_path.size() >= 3 * CHARS)
            return;
        char16_t text[2] = {static_cast<char16_t>(ch), 0};
        // Room for one UTF-16 unit: up to three bytes and the terminator.
        char utf8[4];
        StrToUtf8(utf8, text, sizeof(utf8));
        m_path += utf8;
        OsDialogRedraw(this);
    }

    // A refused folder leaves m_result at -1, so the dialog stays open with the typed path for
    // correction; InFolderValidate has already shown the reason.
    void Accept() {
        StrFromUtf8(m_folder, m_path.c_str(), CHARS);
        if (InFolderValidate(OsDialogGetWindow(this), CHARS, m_folder))
            m_result = 1;
    }

    // A filled rectangle with a one-pixel edge, in 96-DPI units.
    void Box(const int32_t rect[4], uint32_t fill) {
        // m_scale is the DPI that Paint read: at 144, an edge at 12 moves to 18 and one at 448 to
        // 672.
        int32_t left = rect[0] * static_cast<int32_t>(m_scale) / 96;
        int32_t top = rect[1] * static_cast<int32_t>(m_scale) / 96;
        int32_t right = rect[2] * static_cast<int32_t>(m_scale) / 96;
        int32_t bottom = rect[3] * static_cast<int32_t>(m_scale) / 96;
        for (int32_t y = top; y < bottom && y < static_cast<int32_t>(m_height); ++y) {
            for (int32_t x = left; x < right && x < static_cast<int32_t>(m_width); ++x) {
                bool edge = x == left || y == top || x == right - 1 || y == bottom - 1;
                uint32_t colour = edge ? EDGE_COLOUR : fill;
                // Three bytes a pixel, lowest colour byte first, rows packed without padding: with
                // a width of 460, pixel (12, 32) starts at (32 * 460 + 12) * 3 = 44196.
                uint8_t* pixel = m_bits + (static_cast<size_t>(y) * m_width + static_cast<size_t>(x)) * 3;
                pixel[0] = static_cast<uint8_t>(colour);
                pixel[1] = static_cast<uint8_t>(colour >> 8);
                pixel[2] = static_cast<uint8_t>(colour >> 16);
            }
        }
    }

    std::string m_path;
    uint8_t* m_bits = nullptr;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_scale = 96;
};

}  // namespace

uint32_t InFolderDialog(uint32_t chars, char16_t* folder) {
    CInFolderDlg dialog(folder);
    char16_t caption[CHARS];
    StrFromUtf8(caption, Label(INSTR_FOLDER_CAPTION).c_str(), CHARS);
    // A window that cannot be created looks like a cancel to the caller.
    if (!OsDialogCreate(&dialog, caption, WIDTH, HEIGHT, true))
        return 0;
    dialog.m_font = OsDialogAddFont(&dialog, 12, false, false);
    OsDialogRedraw(&dialog);
    // Closing the window ends the loop as a cancel does.
    while (dialog.m_result < 0 && OsDialogPumpMessages(true)) {
    }
    if (dialog.m_record != UINT32_MAX)
        OsDialogDestroy(&dialog);
    // Also covers a pump that stopped while m_result was still -1. The caller's folder is then
    // left untouched.
    if (dialog.m_result != 1)
        return 0;
    StrCopy(folder, dialog.m_folder, chars);
    return 1;
}
