// The dialog toolkit's window: controls, focus, input and the drawing primitives the
// controls share.
#include "Download/DnDlg.h"

#include "Base/Os/Assert.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Character heights of the four font sizes (96-DPI units).
constexpr uint32_t kFontHeights[4] = {15, 18, 22, 36};

uint8_t Clamp(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

uint32_t Channel(uint32_t colour, int shift) { return (colour >> shift) & 0xFF; }

// The channels are signed because Bevel adds or subtracts 64 before calling. Clamping keeps a
// result outside 0..255 from spilling into the neighbouring channel: 240 + 64 = 304 is stored as
// 255.
uint32_t Make(uint32_t a, int32_t r, int32_t g, int32_t b) {
    return (a << 24) | (static_cast<uint32_t>(Clamp(r)) << 16) | (static_cast<uint32_t>(Clamp(g)) << 8) | Clamp(b);
}

}  // namespace

// Adding 128 before the division rounds, and both ends come out exact: alpha 255 gives the source,
// alpha 0 leaves the pixel unchanged. Source 200 over 100 at alpha 128 gives (25600 + 12700 + 128)
// / 255 = 150.
void DnBlend(uint8_t* p, uint32_t colour) {
    uint32_t a = colour >> 24;
    uint32_t src[3] = {Channel(colour, 0), Channel(colour, 8), Channel(colour, 16)};
    for (int i = 0; i < 3; ++i)
        p[i] = static_cast<uint8_t>((src[i] * a + p[i] * (255 - a) + 128) / 255);
}

// ---- Controls -----------------------------------------------------------------------

CDnCtl::CDnCtl(uint32_t id, const DnRect& rect, uint32_t flags)
    : m_id(id), m_flags(flags), m_rect(rect), m_width(rect.right - rect.left), m_height(rect.bottom - rect.top) {}

// Does not mark a window dirty; code that calls this directly instead of CDnDlg::SetData has to
// call MarkDirty for the change to show.
void CDnCtl::SetData(const void* bytes, uint32_t count) { m_data.Assign(static_cast<const uint8_t*>(bytes), count); }

// Returns the block itself and adds no terminator, so whoever stores text must store its final
// zero too, as SetText does. The pointer refers to the control's own data, so do not keep it
// across a SetData.
const char* CDnCtl::Text() const {
    if (!m_data.Count())
        return "";
    return reinterpret_cast<const char*>(m_data.Ptr());
}

uint32_t CDnCtl::Value() const {
    uint32_t v = 0;
    // Copied rather than read through a cast pointer, because the block is a byte array with no
    // promise of u32 alignment.
    if (m_data.Count() >= 4)
        memcpy(&v, m_data.Ptr(), 4);
    return v;
}

// ---- Window -------------------------------------------------------------------------

CDnDlg::~CDnDlg() { Destroy(); }

// The window has to exist first: the DPI query and the fonts belong to it. On failure the sizes
// and fonts keep their earlier values.
bool CDnDlg::Create(const char16_t* title, uint32_t logicalWidth, uint32_t logicalHeight, bool minimizeBox) {
    if (!OsDialogCreate(this, title, logicalWidth, logicalHeight, minimizeBox))
        return false;
    m_logicalWidth = logicalWidth;
    m_logicalHeight = logicalHeight;
    uint32_t dpi = OsDialogGetDpi(this);
    // Integer scaling that rounds down: 512 logical units at 120 DPI give 512 * 120 / 96 = 640
    // pixels.
    m_physicalWidth = logicalWidth * dpi / 96;
    m_physicalHeight = logicalHeight * dpi / 96;
    // Slot size * 3 + style, with style 0 plain, 1 bold and 2 underlined. Font() computes the same
    // index, so the two must change together.
    for (uint32_t size = 0; size < 4; ++size)
        for (uint32_t style = 0; style < 3; ++style)
            m_fonts[size * 3 + style] = OsDialogAddFont(this, kFontHeights[size], style == 1, style == 2);
    m_fixedFont = OsDialogAddFixedFont(this, 12);
    m_dirty = true;
    return true;
}

void CDnDlg::Destroy() {
    ClearControls();
    if (m_record != UINT32_MAX)
        OsDialogDestroy(this);
}

// Null entries are skipped, so a caller can list a control that it did not create.
void CDnDlg::AddControls(std::initializer_list<CDnCtl*> controls) {
    for (CDnCtl* c : controls)
        if (c)
            m_controls.Append(c);
    // With move false, a control that already has the focus keeps it; only without one does the
    // first visible tab stop get it. The default mark is worked out anew as well, since a new
    // control may be the default button.
    MoveFocus(false, false);
    m_dirty = true;
}

void CDnDlg::ClearControls() {
    for (uint32_t i = m_controls.Count(); i-- > 0;)
        delete m_controls[i];
    m_controls.SetCount(m_controls.Alloc(), 0);
    // The hot control has just been deleted; the next mouse move would otherwise clear a state bit
    // through a dangling pointer.
    m_hot = nullptr;
    m_dirty = true;
}

// With duplicate ids only the first control in the list is ever found, hidden or not.
CDnCtl* CDnDlg::FindById(uint32_t id) const {
    for (CDnCtl* c : m_controls)
        if (c->m_id == id)
            return c;
    return nullptr;
}

void CDnDlg::SetData(uint32_t id, const void* bytes, uint32_t count) {
    CDnCtl* control = FindById(id);
    ASSERTMSG(control, "control");
    control->SetData(bytes, count);
    m_dirty = true;
}

// The extra byte takes the terminating zero into the data block, which Text() relies on.
void CDnDlg::SetText(uint32_t id, const char* text) { SetData(id, text, static_cast<uint32_t>(strlen(text) + 1)); }

// Hidden controls are skipped, so they can be neither focused, default nor pressed as far as Input
// and MoveFocus are concerned.
CDnCtl* CDnDlg::FindByFlags(uint32_t mask) const {
    for (CDnCtl* c : m_controls)
        if (!c->m_hidden && (c->m_flags & mask) == mask)
            return c;
    return nullptr;
}

void CDnDlg::Show(CDnCtl* control, bool show) {
    // Read before the states are cleared below, otherwise the focus would never be handed on.
    bool hadFocus = (control->m_flags & DNCTL_STATE_FOCUS) != 0;
    control->m_hidden = !show;
    if (!show) {
        // A state bit left on a hidden control would come back when it is shown again, giving for
        // example two focused controls.
        control->SetState(DNCTL_STATE_FOCUS | DNCTL_STATE_DEFAULT | DNCTL_STATE_PRESSED | DNCTL_STATE_HOT, 0);
        if (m_hot == control)
            m_hot = nullptr;
        // The old focus bit is already gone and the control is already hidden, so this picks the
        // first remaining visible tab stop.
        if (hadFocus)
            MoveFocus(false, false);
    }
    m_dirty = true;
}

void CDnDlg::DrawFixedLine(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t colour, const char* text) {
    int32_t r[4] = {left, top, right, bottom};
    OsDialogDrawText(this, m_fixedFont, colour & 0xFFFFFF, r, 0, text, nullptr);
}

// Walks from the last control to the first because later ones are drawn on top. Flags are not
// looked at, so a plain text lying over a button is what gets returned. Right and bottom edges are
// exclusive, so adjoining controls never both match.
CDnCtl* CDnDlg::FindAt(int32_t x, int32_t y) const {
    for (uint32_t i = m_controls.Count(); i-- > 0;) {
        const DnRect& r = m_controls[i]->m_rect;
        if (m_controls[i]->m_hidden)
            continue;
        if (x >= static_cast<int32_t>(r.left) && x < static_cast<int32_t>(r.right) && y >= static_cast<int32_t>(r.top) &&
            y < static_cast<int32_t>(r.bottom))
            return m_controls[i];
    }
    return nullptr;
}

// With move false, keeps the current focus or finds a first one; with move true, goes to the next
// or previous visible tab stop and wraps round. With tab stops at indices 1, 3 and 4 and the focus
// on 4, the forward search finds nothing, and the scan from the start then picks 1.
void CDnDlg::MoveFocus(bool move, bool backwards) {
    // Looked up before the loop below clears the focus bits, since the search depends on them.
    CDnCtl* current = FindByFlags(DNCTL_STATE_FOCUS);
    for (CDnCtl* c : m_controls)
        c->SetState(DNCTL_STATE_FOCUS | DNCTL_STATE_DEFAULT, 0);
    CDnCtl* focus = move ? nullptr : current;
    uint32_t count = m_controls.Count();
    if (move && current) {
        uint32_t at = 0;
        while (m_controls[at] != current)
            ++at;
        if (!backwards) {
            for (uint32_t i = at + 1; i < count && !focus; ++i)
                if ((m_controls[i]->m_flags & DNCTL_FLAG_TABSTOP) && !m_controls[i]->m_hidden)
                    focus = m_controls[i];
        } else {
            for (uint32_t i = at; i-- > 0 && !focus;)
                if ((m_controls[i]->m_flags & DNCTL_FLAG_TABSTOP) && !m_controls[i]->m_hidden)
                    focus = m_controls[i];
        }
    }
    if (!focus) {
        // None yet, or none after (before) the current one: the first (last) focusable.
        for (uint32_t n = 0; n < count && !focus; ++n) {
            CDnCtl* c = m_controls[backwards ? count - 1 - n : n];
            if ((c->m_flags & DNCTL_FLAG_TABSTOP) && !c->m_hidden)
                focus = c;
        }
    }
    // At most one control ends up with the default state: the focused one if it is a command,
    // otherwise the flagged default button. Enter in Input depends on this, so a focused text
    // field still leaves Enter a button to press.
    CDnCtl* defaultButton = FindByFlags(DNCTL_FLAG_DEFAULT);
    if (focus) {
        focus->SetState(DNCTL_STATE_FOCUS, DNCTL_STATE_FOCUS);
        if (focus->m_flags & DNCTL_FLAG_COMMAND)
            focus->SetState(DNCTL_STATE_DEFAULT, DNCTL_STATE_DEFAULT);
        else if (defaultButton)
            defaultButton->SetState(DNCTL_STATE_DEFAULT, DNCTL_STATE_DEFAULT);
    } else if (defaultButton) {
        defaultButton->SetState(DNCTL_STATE_DEFAULT, DNCTL_STATE_DEFAULT);
    }
    m_dirty = true;
}

// The control must still carry the pressed state. Pressing on one control and releasing over
// another, or over none (null), therefore sends nothing and only clears the pressed bits.
void CDnDlg::Activate(CDnCtl* control) {
    if (control && (control->m_flags & DNCTL_STATE_PRESSED)) {
        control->Activated();
        // Command may replace the whole control list, so the control is not touched after this
        // call and the loop below reads the list afresh.
        if (control->m_id)
            Command(control->m_id);
    }
    for (CDnCtl* c : m_controls)
        c->SetState(DNCTL_STATE_PRESSED, 0);
    m_dirty = true;
}

// No bounds check: callers clip first, as BlendPixel does. The stride counts pixels, not bytes, so
// in a buffer 512 wide, x 10 and y 2 lie at (2 * 512 + 10) * 3 = 3102.
uint8_t* CDnDlg::PixelAddress(int32_t x, int32_t y) {
    ASSERTMSG(m_bits, "m_bits");
    return m_bits + (static_cast<size_t>(y) * m_stride + static_cast<size_t>(x)) * 3;
}

DnRect CDnDlg::CenterRect(const DnRect& area, uint32_t width, uint32_t height, const DnRect& bounds) {
    // Signed 64-bit, because a size larger than the area makes the difference negative. Area
    // 400..500 with width 300 gives 400 + (100 - 300) / 2 = 300.
    int64_t left = static_cast<int64_t>(area.left) + (static_cast<int64_t>(area.right - area.left) - width) / 2;
    int64_t top = static_cast<int64_t>(area.top) + (static_cast<int64_t>(area.bottom - area.top) - height) / 2;
    // The right and bottom limits come first and the left and top ones last, so a size too large
    // for the bounds starts at their left or top edge and runs over the other side. With bounds
    // 0..512, the left of 300 above becomes 212.
    left = std::min<int64_t>(left, static_cast<int64_t>(bounds.right) - width);
    top = std::min<int64_t>(top, static_cast<int64_t>(bounds.bottom) - height);
    left = std::max<int64_t>(left, bounds.left);
    top = std::max<int64_t>(top, bounds.top);
    return {static_cast<uint32_t>(left), static_cast<uint32_t>(top), static_cast<uint32_t>(left + width),
            static_cast<uint32_t>(top + height)};
}

void CDnDlg::Idle() {
    if (!m_dirty)
        return;
    // Cleared before the redraw, so that a change marked while redrawing survives to the next idle
    // pass.
    m_dirty = false;
    OsDialogRedraw(this);
}

// Cases that leave by break reach the end and mark the window dirty; those that return have
// changed nothing that needs a repaint.
void CDnDlg::Input(const OsInputEvent& event) {
    if (event.type == OS_INPUT_EVENT_KEY_DOWN || event.type == OS_INPUT_EVENT_KEY_UP ||
        event.type == OS_INPUT_EVENT_CHAR) {
        CDnCtl* focus = FindByFlags(DNCTL_STATE_FOCUS);
        // A key that the focused control uses goes no further: a field that takes Enter keeps it
        // from pressing the default button.
        if (focus && focus->Key(this, event)) {
            m_dirty = true;
            return;
        }
    }
    switch (event.type) {
    case OS_INPUT_EVENT_DEVICE_CHANGE:
        if (event.value)
            DeviceArrival();
        return;
    case OS_INPUT_EVENT_DPI: {
        // Here event.x carries the new DPI. The logical size and the control rectangles stay as
        // they are; only the mapping to pixels changes.
        m_physicalWidth = m_logicalWidth * static_cast<uint32_t>(event.x) / 96;
        m_physicalHeight = m_logicalHeight * static_cast<uint32_t>(event.x) / 96;
        break;
    }
    case OS_INPUT_EVENT_KEY_DOWN:
        switch (event.value) {
        case OS_KEY_ENTER: {
            // Stops a pending hover from moving the focus between the press and the release.
            OsDialogKillTimer(this);
            // The focused command comes first, then the one marked default. This only shows it
            // pressed; the command goes out on key up.
            CDnCtl* c = FindByFlags(DNCTL_FLAG_COMMAND | DNCTL_STATE_FOCUS);
            if (!c)
                c = FindByFlags(DNCTL_FLAG_COMMAND | DNCTL_STATE_DEFAULT);
            if (c)
                c->SetState(DNCTL_STATE_PRESSED, DNCTL_STATE_PRESSED);
            break;
        }
        case OS_KEY_SPACE:
            // Unlike Enter, Space has no fallback to the default button.
            if (CDnCtl* c = FindByFlags(DNCTL_FLAG_COMMAND | DNCTL_STATE_FOCUS))
                c->SetState(DNCTL_STATE_PRESSED, DNCTL_STATE_PRESSED);
            break;
        case OS_KEY_TAB:
        case OS_KEY_DOWN:
        case OS_KEY_RIGHT:
        case OS_KEY_LEFT:
        case OS_KEY_UP: {
            OsDialogKillTimer(this);
            // The focus stays put while a control is held down.
            if (FindByFlags(DNCTL_STATE_PRESSED))
                break;
            bool backwards = event.value == OS_KEY_LEFT || event.value == OS_KEY_UP ||
                             (event.value == OS_KEY_TAB && OsInputIsShiftDown(OS_KEY_SHIFT));
            MoveFocus(true, backwards);
            break;
        }
        default: return;
        }
        break;
    case OS_INPUT_EVENT_KEY_UP:
        if (event.value != OS_KEY_ENTER && event.value != OS_KEY_SPACE)
            return;
        // Found by its pressed state rather than by focus, so a default button pressed through
        // Enter is released correctly while the focus is elsewhere.
        Activate(FindByFlags(DNCTL_FLAG_COMMAND | DNCTL_STATE_PRESSED));
        break;
    case OS_INPUT_EVENT_BUTTON_DOWN:
        OsDialogKillTimer(this);
        // Whatever lies on top is pressed, command flag or not, and the focus does not move.
        if (CDnCtl* c = FindAt(event.x, event.y))
            c->SetState(DNCTL_STATE_PRESSED, DNCTL_STATE_PRESSED);
        break;
    case OS_INPUT_EVENT_MOUSE_MOVE: {
        CDnCtl* c = FindAt(event.x, event.y);
        if (c && !(c->m_flags & DNCTL_FLAG_HOVER))
            c = nullptr;
        // Moving within the same control must not restart the timer, so the hover delay counts
        // from entering it.
        if (c == m_hot)
            return;
        if (m_hot)
            m_hot->SetState(DNCTL_STATE_HOT, 0);
        m_hot = c;
        if (c) {
            c->SetState(DNCTL_STATE_HOT, DNCTL_STATE_HOT);
            OsDialogSetTimer(this, DN_HOVER_MS);
        } else {
            OsDialogKillTimer(this);
        }
        break;
    }
    case OS_INPUT_EVENT_BUTTON_UP:
        Activate(FindAt(event.x, event.y));
        break;
    case OS_INPUT_EVENT_TIMER:
        // Makes the timer a one-shot; entering another hover control starts it again.
        OsDialogKillTimer(this);
        if (m_hot) {
            for (CDnCtl* c : m_controls)
                c->SetState(DNCTL_STATE_FOCUS, 0);
            // The default mark stays where it was. Enter still reaches a hovered command, because
            // it looks for the focus before the default mark.
            m_hot->SetState(DNCTL_STATE_FOCUS, DNCTL_STATE_FOCUS);
        }
        break;
    default: return;
    }
    m_dirty = true;
}

void CDnDlg::Paint(uint8_t* bits, uint32_t width, uint32_t height) {
    m_bits = bits;
    // Rows are taken as packed, width * 3 bytes each with no padding.
    m_stride = width;
    m_bufHeight = height;
    for (CDnCtl* c : m_controls)
        if (!c->m_hidden)
            c->Draw(this);
    // Outside Paint this null turns FillPixels and BlendPixel into no-ops and makes PixelAddress
    // assert.
    m_bits = nullptr;
}

// ---- Drawing ------------------------------------------------------------------------

int32_t CDnDlg::MapX(int32_t x) const {
    // The product is formed in 64 bits so that it cannot overflow, and the maximum avoids dividing
    // by zero before Create has set a size.
    return static_cast<int32_t>(static_cast<int64_t>(x) * m_physicalWidth / std::max<uint32_t>(m_logicalWidth, 1));
}

int32_t CDnDlg::MapY(int32_t y) const {
    return static_cast<int32_t>(static_cast<int64_t>(y) * m_physicalHeight / std::max<uint32_t>(m_logicalHeight, 1));
}

// Each edge is mapped on its own instead of scaling a width, so rectangles sharing a logical edge
// share the pixel edge, without gap or overlap. At 512 to 640, unit 0..1 maps to 0..1 and unit
// 3..4 to 3..5.
DnPixelRect CDnDlg::MapRect(const DnRect& r) const {
    return {MapX(static_cast<int32_t>(r.left)), MapY(static_cast<int32_t>(r.top)), MapX(static_cast<int32_t>(r.right)),
            MapY(static_cast<int32_t>(r.bottom))};
}

// Rounds down and takes the smaller axis: 150 % scaling gives 1, 200 % gives 2.
uint32_t CDnDlg::PixelScale() const {
    uint32_t sx = m_physicalWidth / std::max<uint32_t>(m_logicalWidth, 1);
    uint32_t sy = m_physicalHeight / std::max<uint32_t>(m_logicalHeight, 1);
    return std::max<uint32_t>(1, std::min(sx, sy));
}

void CDnDlg::BlendPixel(int32_t x, int32_t y, uint32_t colour) {
    if (!m_bits || x < 0 || y < 0 || x >= static_cast<int32_t>(m_stride) || y >= static_cast<int32_t>(m_bufHeight))
        return;
    DnBlend(PixelAddress(x, y), colour);
}

namespace {

#if defined(__SSE2__)
// Blends whole 48-byte runs (16 pixels) of a row starting at a pixel; returns the pixels
// done. Each byte becomes (s a + d (255 - a) + 128) / 255 as in DnBlend: the sum stays
// below 2^16, where x / 255 is (x * 0x8081) >> 23.
uint32_t BlendRuns(uint8_t* p, uint32_t pixels, uint32_t colour) {
    // A run is 48 bytes because that is the smallest length holding both whole 16-byte registers
    // and whole 3-byte pixels, so the same base table fits every run.
    const uint32_t a = colour >> 24;
    // The constant part per byte of a run: three periods of blue, green, red.
    alignas(16) uint16_t base[48];
    for (int i = 0; i < 48; ++i)
        base[i] = static_cast<uint16_t>(Channel(colour, 8 * (i % 3)) * a + 128);
    const __m128i factor = _mm_set1_epi16(static_cast<short>(255 - a)), zero = _mm_setzero_si128();
    // The cast only keeps the bit pattern; the multiplication below treats it as unsigned.
    const __m128i magic = _mm_set1_epi16(static_cast<short>(0x8081));
    const uint32_t runs = pixels / 16;
    for (uint32_t run = 0; run < runs; ++run, p += 48) {
        for (int v = 0; v < 3; ++v) {
            __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * v));
            __m128i lo = _mm_unpacklo_epi8(d, zero), hi = _mm_unpackhi_epi8(d, zero);
            lo = _mm_add_epi16(_mm_mullo_epi16(lo, factor), _mm_load_si128(reinterpret_cast<const __m128i*>(base + 16 * v)));
            hi = _mm_add_epi16(_mm_mullo_epi16(hi, factor), _mm_load_si128(reinterpret_cast<const __m128i*>(base + 16 * v + 8)));
            // The high half of the product is a shift by 16, and 7 more make 23. For a sum of
            // 38428 this gives 19289, then 150, the same as 38428 / 255.
            lo = _mm_srli_epi16(_mm_mulhi_epu16(lo, magic), 7);
            hi = _mm_srli_epi16(_mm_mulhi_epu16(hi, magic), 7);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16 * v), _mm_packus_epi16(lo, hi));
        }
    }
    return runs * 16;
}
#else
// Reports no pixels done, so DnFillBlend blends the whole row one by one.
uint32_t BlendRuns(uint8_t*, uint32_t, uint32_t) {
    return 0;
}
#endif

}  // namespace

void DnFillBlend(uint8_t* bits, uint32_t width, uint32_t height, const DnPixelRect& r, uint32_t colour) {
    int32_t left = std::max(r.left, 0), top = std::max(r.top, 0);
    int32_t right = std::min(r.right, static_cast<int32_t>(width));
    int32_t bottom = std::min(r.bottom, static_cast<int32_t>(height));
    // Needed before the unsigned conversion below, where a negative width would become a huge
    // count. An empty height just leaves the loop unentered.
    if (right <= left)
        return;
    const auto count = static_cast<uint32_t>(right - left);
    for (int32_t y = top; y < bottom; ++y) {
        uint8_t* p = bits + (static_cast<size_t>(y) * width + static_cast<size_t>(left)) * 3;
        // Of a row of 100 pixels, 96 are done in runs and the last 4 singly, with equal results.
        const uint32_t done = BlendRuns(p, count, colour);
        p += static_cast<size_t>(done) * 3;
        for (uint32_t x = done; x < count; ++x, p += 3)
            DnBlend(p, colour);
    }
}

void CDnDlg::FillPixels(const DnPixelRect& r, uint32_t colour) {
    if (m_bits)
        DnFillBlend(m_bits, m_stride, m_bufHeight, r, colour);
}

void CDnDlg::Outline(const DnRect& rect, uint32_t width, uint32_t colour) {
    // At most half the shorter side, so opposite strips cannot cross: a 20 x 6 rectangle with
    // width 5 gets 3. The side strips below start after the top one and end before the bottom one,
    // because a translucent colour blended twice would show at the corners.
    uint32_t w = std::min(width, std::min(rect.right - rect.left, rect.bottom - rect.top) / 2);
    FillPixels(MapRect({rect.left, rect.top, rect.right, rect.top + w}), colour);
    FillPixels(MapRect({rect.left, rect.bottom - w, rect.right, rect.bottom}), colour);
    FillPixels(MapRect({rect.left, rect.top + w, rect.left + w, rect.bottom - w}), colour);
    FillPixels(MapRect({rect.right - w, rect.top + w, rect.right, rect.bottom - w}), colour);
}

void CDnDlg::DottedRect(const DnPixelRect& r, uint32_t colour) {
    if (r.right <= r.left || r.bottom <= r.top)
        return;
    // Every second pixel along the outline, counted around it.
    uint32_t n = 0;
    auto dot = [&](int32_t x, int32_t y) {
        // The counter also advances for pixels that BlendPixel clips, so the pattern does not
        // shift at the window's edge.
        if (!(n++ & 1))
            BlendPixel(x, y, colour);
    };
    // Runs clockwise and visits each corner once. A 4 x 3 rectangle has 4 + 2 + 3 + 1 = 10 outline
    // pixels and gets 5 dots. The extra conditions on the last two loops stop a rectangle one
    // pixel high or wide from being walked back over, which would fill the gaps.
    for (int32_t x = r.left; x < r.right; ++x)
        dot(x, r.top);
    for (int32_t y = r.top + 1; y < r.bottom; ++y)
        dot(r.right - 1, y);
    for (int32_t x = r.right - 2; x >= r.left && r.bottom - 1 > r.top; --x)
        dot(x, r.bottom - 1);
    for (int32_t y = r.bottom - 2; y > r.top && r.right - 1 > r.left; --y)
        dot(r.left, y);
}

void CDnDlg::Bevel(const DnRect& rect, uint32_t face, uint32_t t, uint32_t u, bool pressed) {
    uint32_t a = face >> 24;
    int32_t r = static_cast<int32_t>(Channel(face, 16)), g = static_cast<int32_t>(Channel(face, 8)),
            b = static_cast<int32_t>(Channel(face, 0));
    // When pressed, the top-left edges get the same shade as dark, which makes the face look
    // sunken.
    int32_t d = pressed ? -64 : 64;
    uint32_t light = Make(a, r + d, g + d, b + d);
    uint32_t dark = Make(a, r - 64, g - 64, b - 64);
    // For a face channel of 192, light is 255 (256 clamped), dark is 128 and this is 64.
    uint32_t halfDark = Make(a, Channel(dark, 16) / 2, Channel(dark, 8) / 2, Channel(dark, 0) / 2);
    uint32_t l = rect.left, tp = rect.top, rt = rect.right, bt = rect.bottom;
    // Inside first, then the edges over it.
    FillPixels(MapRect({l + t, tp + t, rt - u, bt - u}), face);
    FillPixels(MapRect({l, tp, rt - u, tp + t}), light);
    FillPixels(MapRect({l, tp + t, l + t, bt - u}), light);
    // Two units split into an inner dark line and an outer half-dark one; otherwise a single
    // half-dark line is drawn.
    if (u == 2) {
        FillPixels(MapRect({l + t, bt - 2, rt - 1, bt - 1}), dark);
        FillPixels(MapRect({rt - 2, tp + t, rt - 1, bt - 1}), dark);
        FillPixels(MapRect({l, bt - 1, rt, bt}), halfDark);
        FillPixels(MapRect({rt - 1, tp, rt, bt - 1}), halfDark);
    } else {
        FillPixels(MapRect({l, bt - 1, rt, bt}), halfDark);
        FillPixels(MapRect({rt - 1, tp, rt, bt - 1}), halfDark);
    }
}

// If several size flags are set, the largest wins.
uint32_t CDnDlg::FontSize(uint32_t textFlags) {
    return (textFlags & DNTEXT_SIZE3) ? 3 : (textFlags & DNTEXT_SIZE2) ? 2 : (textFlags & DNTEXT_SIZE1) ? 1 : 0;
}

uint32_t CDnDlg::Font(uint32_t textFlags) const {
    // Underline takes precedence over bold; no font has both.
    const uint32_t style = (textFlags & DNTEXT_UNDERLINE) ? 2 : (textFlags & DNTEXT_BOLD) ? 1 : 0;
    return m_fonts[FontSize(textFlags) * 3 + style];
}

uint32_t CDnDlg::LineHeight(uint32_t textFlags) {
    return kFontHeights[FontSize(textFlags)];
}

void CDnDlg::DrawText(const DnRect& rect, uint32_t textFlags, uint32_t colour, const char* text, int32_t dx,
                      int32_t dy) {
    if (!text || !*text)
        return;
    const uint32_t size = FontSize(textFlags);
    const uint32_t font = Font(textFlags);
    // The layer's text output places in 96-DPI units; this window's logical units map
    // to pixels by its own ratio, which the layer's DPI scale equals.
    int32_t r[4] = {static_cast<int32_t>(rect.left) + dx, static_cast<int32_t>(rect.top) + dy,
                    static_cast<int32_t>(rect.right) + dx, static_cast<int32_t>(rect.bottom) + dy};
    // Only the five layout flags go to the window layer; weight, underline and size are already
    // settled by the chosen font.
    uint32_t flags = textFlags & 0x1F;
    const char* line = text;
    int32_t lineHeight = static_cast<int32_t>(kFontHeights[size]);
    for (;;) {
        const char* next = line;
        OsDialogDrawText(this, font, colour & 0xFFFFFF, r, flags, line, &next);
        // The check for no progress ends the loop if the call leaves next at the line's start,
        // which would otherwise repeat the same line.
        if (!(flags & DNTEXT_WRAP) || !*next || next == line)
            break;
        r[1] += lineHeight;
        // Only a line's top is tested. With 15-unit lines in a rectangle from 100 to 140, lines
        // start at 100, 115 and 130, and 145 ends the text.
        if (r[1] >= r[3])
            break;
        line = next;
    }
}
