// The software-drawn dialog toolkit of the windows that run before or beside the
// renderer (splash, setup, repair, disc and error windows, the crash dialog).
// A CDnDlg is a dialog window of the window layer (OsWindow.h) with a fixed logical
// size (512 x 360 or another), scaled to the DPI; its whole client area is drawn by a
// list of light-weight controls (DnCtl.h) into the 24-bit paint buffer, later controls
// on top. Keyboard and mouse move the focus and press and activate controls;
// activation of a command control calls Command with its id.
// Policies:
// - Colours are 0xAARRGGBB; every drawing blends per channel by the colour's alpha:
//   (source * alpha + destination * (255 - alpha) + 128) / 255.
// - Logical rectangles map to pixels by x * physical / logical (integer).
// - A window is run by calling OsDialogPumpMessages in a loop; it repaints once per idle
//   pass when something changed.
#pragma once

#include "Base/Os/OsWindow.h"
#include "Base/Rtl/Array.h"

#include <cstdint>
#include <initializer_list>

// Rectangles in logical units: left, top, right, bottom.
struct DnRect {
    uint32_t left, top, right, bottom;
};
// A rectangle in pixels of the paint buffer.
struct DnPixelRect {
    int32_t left, top, right, bottom;
};

// Control flags and states.
inline constexpr uint32_t DNCTL_FLAG_COMMAND = 1;
inline constexpr uint32_t DNCTL_FLAG_DEFAULT = 4;
inline constexpr uint32_t DNCTL_FLAG_HOVER = 8;
inline constexpr uint32_t DNCTL_FLAG_TABSTOP = 0x10;
inline constexpr uint32_t DNCTL_STATE_DEFAULT = 0x20;
inline constexpr uint32_t DNCTL_STATE_PRESSED = 0x40;
inline constexpr uint32_t DNCTL_STATE_FOCUS = 0x80;
inline constexpr uint32_t DNCTL_STATE_HOT = 0x100;

// Text flags of the text, option and bar controls.
inline constexpr uint32_t DNTEXT_CENTER = 1;
inline constexpr uint32_t DNTEXT_RIGHT = 2;
inline constexpr uint32_t DNTEXT_VCENTER = 4;
inline constexpr uint32_t DNTEXT_BOTTOM = 8;
inline constexpr uint32_t DNTEXT_WRAP = 0x10;
inline constexpr uint32_t DNTEXT_BOLD = 0x20;
inline constexpr uint32_t DNTEXT_UNDERLINE = 0x40;
inline constexpr uint32_t DNTEXT_SIZE1 = 0x80;
inline constexpr uint32_t DNTEXT_SIZE2 = 0x100;
inline constexpr uint32_t DNTEXT_SIZE3 = 0x200;

// The hover delay before the control under the mouse takes the focus.
inline constexpr uint32_t DN_HOVER_MS = 500;

class CDnDlg;

// A control: an id (0: sends no command), flags, a logical rectangle and a data block
// (text or values) that SetData replaces.
class CDnCtl {
public:
    CDnCtl(uint32_t id, const DnRect& rect, uint32_t flags);
    virtual ~CDnCtl() = default;
    CDnCtl(const CDnCtl&) = delete;
    CDnCtl& operator=(const CDnCtl&) = delete;

    virtual void Draw(CDnDlg* dlg) = 0;
    // The focused control sees keys and characters first; true when it used the event.
    virtual bool Key(CDnDlg* dlg, const OsInputEvent& event) {
        (void)dlg;
        (void)event;
        return false;
    }
    // Called when the control is activated, before its command goes out.
    virtual void Activated() {}

    // flags = (flags AND NOT mask) OR (value AND mask).
    void SetState(uint32_t mask, uint32_t value) { m_flags = (m_flags & ~mask) | (value & mask); }
    void SetData(const void* bytes, uint32_t count);
    // The data block as text (empty when there is none).
    const char* Text() const;
    // The data block's first u32 (0 when shorter).
    uint32_t Value() const;

    uint32_t m_id;
    uint32_t m_flags;
    DnRect m_rect;
    uint32_t m_width, m_height;  // logical
    TArray<uint8_t> m_data{16};
    bool m_hidden = false;  // a hidden control neither draws nor takes input
};

class CDnDlg : public OsDialog {
public:
    CDnDlg() = default;
    ~CDnDlg() override;

    // Makes the window (centred, fonts, no controls, dirty); false without a display.
    bool Create(const char16_t* title, uint32_t logicalWidth, uint32_t logicalHeight, bool minimizeBox);
    // Destroys the controls (last first), then the window.
    void Destroy();

    // Slot 0: repaints when dirty.
    void Idle() override;
    // Slot 1: one input event (positions in logical units).
    void Input(const OsInputEvent& event) override;
    // Slot 2: every control draws itself.
    void Paint(uint8_t* bits, uint32_t width, uint32_t height) override;
    // Slot 3: a device arrived.
    virtual void DeviceArrival() {}
    // Slot 4: a command control was activated.
    virtual void Command(uint32_t id) { (void)id; }

    // Appends controls in order (the window owns them), then focuses the first focusable.
    void AddControls(std::initializer_list<CDnCtl*> controls);
    void ClearControls();
    // Replaces a control's data (the control must exist); marks the window dirty.
    void SetData(uint32_t id, const void* bytes, uint32_t count);
    void SetText(uint32_t id, const char* text);
    CDnCtl* FindById(uint32_t id) const;
    // The first control having every flag of mask; the last control holding the point.
    CDnCtl* FindByFlags(uint32_t mask) const;
    CDnCtl* FindAt(int32_t x, int32_t y) const;
    void MoveFocus(bool move, bool backwards);
    void Activate(CDnCtl* control);
    uint8_t* PixelAddress(int32_t x, int32_t y);
    // Centres size within area and keeps it inside bounds.
    static DnRect CenterRect(const DnRect& area, uint32_t width, uint32_t height, const DnRect& bounds);
    bool IsDirty() const { return m_dirty; }
    void MarkDirty() { m_dirty = true; }
    uint32_t ControlCount() const { return m_controls.Count(); }
    CDnCtl* Control(uint32_t index) const { return m_controls[index]; }

    // ---- Drawing, for the controls (valid during Paint) ----
    DnPixelRect MapRect(const DnRect& rect) const;
    int32_t MapX(int32_t x) const;
    int32_t MapY(int32_t y) const;
    // Whole pixels per logical unit (at least 1).
    uint32_t PixelScale() const;
    void BlendPixel(int32_t x, int32_t y, uint32_t colour);
    void FillPixels(const DnPixelRect& rect, uint32_t colour);
    // An outline `width` logical units wide inside the rectangle.
    void Outline(const DnRect& rect, uint32_t width, uint32_t colour);
    // Every second pixel of the rectangle's outline.
    void DottedRect(const DnPixelRect& rect, uint32_t colour);
    // A button face: top-left edges t and bottom-right edges u logical units wide.
    void Bevel(const DnRect& rect, uint32_t face, uint32_t t, uint32_t u, bool pressed);
    // Text with the DNTEXT_* flags; wrapped text goes on line by line inside the rectangle.
    void DrawText(const DnRect& rect, uint32_t textFlags, uint32_t colour, const char* text, int32_t dx = 0,
                  int32_t dy = 0);
    // The window's font for DNTEXT_* flags, its size class (0-3) and line height (logical units).
    uint32_t Font(uint32_t textFlags) const;
    static uint32_t FontSize(uint32_t textFlags);
    static uint32_t LineHeight(uint32_t textFlags);
    // The fixed-pitch font of report views and its line height (logical units).
    uint32_t FixedFont() const { return m_fixedFont; }
    static constexpr uint32_t FIXED_LINE = 14;
    void DrawFixedLine(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t colour, const char* text);
    // Hides or shows a control (a hidden one loses the focus).
    void Show(CDnCtl* control, bool show);
    uint32_t PhysicalWidth() const { return m_physicalWidth; }
    uint32_t PhysicalHeight() const { return m_physicalHeight; }
    uint32_t LogicalWidth() const { return m_logicalWidth; }
    uint32_t LogicalHeight() const { return m_logicalHeight; }

protected:
    uint32_t m_fonts[12] = {};
    uint32_t m_fixedFont = 0;
    uint32_t m_logicalWidth = 0, m_logicalHeight = 0;
    uint32_t m_physicalWidth = 0, m_physicalHeight = 0;
    TArray<CDnCtl*> m_controls{64};
    bool m_dirty = false;
    CDnCtl* m_hot = nullptr;
    // The paint buffer while painting.
    uint8_t* m_bits = nullptr;
    uint32_t m_stride = 0, m_bufHeight = 0;
};

// Blends a colour's channels over a pixel (blue, green, red) by the colour's alpha.
void DnBlend(uint8_t* pixel, uint32_t colour);
// Blends a colour over a rectangle of a buffer of width x height pixels (3 bytes each).
void DnFillBlend(uint8_t* bits, uint32_t width, uint32_t height, const DnPixelRect& rect, uint32_t colour);
