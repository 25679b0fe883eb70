// The control kinds of the software-drawn dialogs.
#include "Download/DnCtl.h"

#include "Base/Compress/CmpApi.h"
#include "Base/Os/Assert.h"

#include <stb/stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Draws the dialog controls in software and handles the keys of the text field and the text view.
// A Draw method works from the control's logical rectangle, which CDnDlg maps to physical pixels,
// and reads the current text or value afresh, so a change shows at the next drawing. Images and
// pictures are decoded once in their constructors, sampled on each drawing and freed in their
// destructors. The sheen alters pixels that are already there, so it has to be drawn after
// whatever it should brighten.
uint32_t Channel(uint32_t colour, int shift) { return (colour >> shift) & 0xFF; }

// Rounds down for negative a as well, where plain division rounds towards zero: -5 by 4 gives -2,
// not -1. b must be positive.
int32_t FloorDiv(int32_t a, int32_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
// Gives a result from 0 to b - 1 for positive b: -1 with b 16 gives 15.
int32_t Mod(int32_t a, int32_t b) { return ((a % b) + b) % b; }

// The four image pixels nearest to (sx, sy), weighted by distance (alpha too).
uint32_t SampleBilinear(const uint8_t* rgba, int w, int h, double sx, double sy) {
    // Points outside the image take the colour of its nearest edge.
    sx = std::clamp(sx, 0.0, static_cast<double>(w - 1));
    sy = std::clamp(sy, 0.0, static_cast<double>(h - 1));
    int x0 = static_cast<int>(sx), y0 = static_cast<int>(sy);
    // In the last column or row the second neighbour is the first one again, so nothing past the
    // image is read.
    int x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
    double fx = sx - x0, fy = sy - y0;
    uint32_t out = 0;
    for (int c = 0; c < 4; ++c) {
        auto at = [&](int x, int y) { return static_cast<double>(rgba[(static_cast<size_t>(y) * w + x) * 4 + c]); };
        double top = at(x0, y0) + (at(x1, y0) - at(x0, y0)) * fx;
        double bottom = at(x0, y1) + (at(x1, y1) - at(x0, y1)) * fx;
        auto v = static_cast<uint32_t>(std::lround(top + (bottom - top) * fy));
        // RGBA in, 0xAARRGGBB out.
        int shift = c == 3 ? 24 : 16 - 8 * c;
        // Red moves to bit 16, green to 8, blue to 0 and alpha to 24.
        out |= std::min<uint32_t>(v, 255) << shift;
    }
    return out;
}

uint8_t* Decode(const void* file, uint32_t bytes, int* w, int* h) {
    int channels;
    // The 4 asks for RGBA whatever channels the file has. The result is null on failure, and the
    // caller releases it with stbi_image_free.
    return stbi_load_from_memory(static_cast<const stbi_uc*>(file), static_cast<int>(bytes), w, h, &channels, 4);
}

// Repeating the top bits in the low ones spreads the values over the full range: 31 becomes 248 |
// 7 = 255, and 0 stays 0. Widen6 does the same for six bits, 63 becoming 255.
uint32_t Widen5(uint32_t v) { return (v << 3) | (v >> 2); }
uint32_t Widen6(uint32_t v) { return (v << 2) | (v >> 4); }

}  // namespace

// ---- Pattern ------------------------------------------------------------------------

CDnCtlPattern::CDnCtlPattern(uint32_t id, const DnRect& rect, std::initializer_list<uint32_t> colours)
    : CDnCtl(id, rect, 0) {
    // Draw takes the column modulo the number of colours, so an empty list would divide by zero.
    ASSERTMSG(colours.size(), "patternCount");
    SetData(colours.begin(), static_cast<uint32_t>(colours.size() * sizeof(uint32_t)));
}

void CDnCtlPattern::Draw(CDnDlg* dlg) {
    uint32_t count = m_data.Count() / 4;
    ASSERTMSG(count, "patternCount");
    const auto* colours = reinterpret_cast<const uint32_t*>(m_data.Ptr());
    DnPixelRect r = dlg->MapRect(m_rect);
    uint32_t s = dlg->PixelScale();
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x) {
            uint32_t c;
            // Dividing by the scale makes each colour s pixels wide: at scale 2 with three
            // colours, pixel 7 is column 3 and takes colour 0 again. The copy avoids relying on
            // the alignment of the byte array.
            memcpy(&c, &colours[(static_cast<uint32_t>(x - r.left) / s) % count], 4);
            dlg->BlendPixel(x, y, c);
        }
}

// ---- Images -------------------------------------------------------------------------

CDnCtlImage::CDnCtlImage(uint32_t id, const DnRect& rect, const void* file, uint32_t bytes) : CDnCtl(id, rect, 0) {
    m_image = Decode(file, bytes, &m_imageWidth, &m_imageHeight);
    ASSERTMSG(m_image, "m_image");
}

CDnCtlImage::~CDnCtlImage() { stbi_image_free(m_image); }

void CDnCtlImage::Draw(CDnDlg* dlg) {
    DnPixelRect r = dlg->MapRect(m_rect);
    int32_t cw = r.right - r.left, ch = r.bottom - r.top;
    if (cw <= 0 || ch <= 0)
        return;
    // Cover the control: the larger of the two ratios, centred.
    double scale = std::max(static_cast<double>(cw) / m_imageWidth, static_cast<double>(ch) / m_imageHeight);
    // The overhang is cut equally on both sides. A 1280 x 800 image in 640 x 480 has ratios 0.5
    // and 0.6; 0.6 makes it 768 x 480, so offX is 64 and offY 0.
    double offX = (m_imageWidth * scale - cw) / 2, offY = (m_imageHeight * scale - ch) / 2;
    for (int32_t y = 0; y < ch; ++y)
        for (int32_t x = 0; x < cw; ++x) {
            // The halves line up pixel centres, so at scale 1 with no offset x maps to exactly x.
            uint32_t c = SampleBilinear(m_image, m_imageWidth, m_imageHeight, (x + offX + 0.5) / scale - 0.5,
                                        (y + offY + 0.5) / scale - 0.5);
            dlg->BlendPixel(r.left + x, r.top + y, c);
        }
}

CDnCtlImageBar::CDnCtlImageBar(uint32_t id, const DnRect& rect, uint32_t background, const void* file, uint32_t bytes)
    : CDnCtl(id, rect, 0), m_background(background) {
    m_fillImage = Decode(file, bytes, &m_imageWidth, &m_imageHeight);
    ASSERTMSG(m_fillImage, "m_fillImage");
}

CDnCtlImageBar::~CDnCtlImageBar() { stbi_image_free(m_fillImage); }

void CDnCtlImageBar::Draw(CDnDlg* dlg) {
    DnPixelRect r = dlg->MapRect(m_rect);
    int32_t cw = r.right - r.left, ch = r.bottom - r.top;
    if (cw <= 0 || ch <= 0)
        return;
    uint32_t value = std::min<uint32_t>(Value(), 100);
    // Adding 50 rounds to the nearest pixel: 33 percent of 250 is 82.5 and fills 83.
    int32_t filled = static_cast<int32_t>((static_cast<uint32_t>(cw) * value + 50) / 100);
    // The image is stretched over the whole bar, not the filled part, so a rising value uncovers
    // more of it instead of squeezing it.
    double sx = static_cast<double>(m_imageWidth) / cw, sy = static_cast<double>(m_imageHeight) / ch;
    for (int32_t y = 0; y < ch; ++y)
        for (int32_t x = 0; x < cw; ++x) {
            uint32_t c = x < filled ? SampleBilinear(m_fillImage, m_imageWidth, m_imageHeight, (x + 0.5) * sx - 0.5,
                                                     (y + 0.5) * sy - 0.5)
                                    : m_background;
            dlg->BlendPixel(r.left + x, r.top + y, c);
        }
}

// ---- Bars ---------------------------------------------------------------------------

CDnCtlBar::CDnCtlBar(uint32_t id, const DnRect& rect, uint32_t colour) : CDnCtl(id, rect, 0), m_colour(colour) {}

void CDnCtlBar::Draw(CDnDlg* dlg) {
    // Full is 4096 here, not 100, so the shift by 12 below divides by the full value: 1024 on a
    // bar 200 wide gives 50.
    uint32_t value = std::min<uint32_t>(Value(), 4096);
    uint32_t right = m_rect.left + ((m_rect.right - m_rect.left) * value >> 12);
    dlg->FillPixels(dlg->MapRect({m_rect.left, m_rect.top, right, m_rect.bottom}), m_colour);
}

CDnCtlPercentBar::CDnCtlPercentBar(uint32_t id, const DnRect& rect, uint32_t barColour, uint32_t textColour)
    : CDnCtl(id, rect, 0), m_barColour(barColour), m_textColour(textColour) {}

void CDnCtlPercentBar::Draw(CDnDlg* dlg) {
    // The sizes are unsigned, so m_width - 4 would wrap to a huge number on a narrower bar.
    if (m_width < 4 || m_height < 4)
        return;
    uint32_t value = std::min<uint32_t>(Value(), 100);
    dlg->Outline(m_rect, 2, m_barColour);
    // The outline takes 2 units on each side. A bar 104 wide at 50 percent fills 50 of the 100
    // units inside, and at 100 it ends right at the outline.
    uint32_t fillRight = std::min(m_rect.left + 2 + (value * (m_width - 4) + 50) / 100, m_rect.right - 2);
    dlg->FillPixels(dlg->MapRect({m_rect.left + 2, m_rect.top + 2, fillRight, m_rect.bottom - 2}), m_barColour);
    char text[16];
    snprintf(text, sizeof text, "%u%%", value);
    dlg->DrawText(m_rect, DNTEXT_CENTER | DNTEXT_VCENTER | DNTEXT_BOLD, m_textColour, text);
}

// ---- Text, options and buttons --------------------------------------------------------

CDnCtlText::CDnCtlText(uint32_t id, const DnRect& rect, uint32_t colour, uint32_t textFlags)
    : CDnCtl(id, rect, 0), m_colour(colour), m_textFlags(textFlags) {}

void CDnCtlText::Draw(CDnDlg* dlg) { dlg->DrawText(m_rect, m_textFlags, m_colour, Text()); }

CDnCtlOption::CDnCtlOption(uint32_t id, const DnRect& rect, uint32_t normalColour, uint32_t focusColour,
                           uint32_t textFlags, uint32_t extraFlags)
    : CDnCtl(id, rect, extraFlags | DNCTL_FLAG_COMMAND | DNCTL_FLAG_HOVER | DNCTL_FLAG_TABSTOP),
      m_normalColour(normalColour),
      m_focusColour(focusColour),
      m_textFlags(textFlags) {}

void CDnCtlOption::Draw(CDnDlg* dlg) {
    // Focus changes the colour and hovering adds the underline, so both can show at the same time.
    uint32_t colour = (m_flags & DNCTL_STATE_FOCUS) ? m_focusColour : m_normalColour;
    uint32_t flags = m_textFlags | ((m_flags & DNCTL_STATE_HOT) ? DNTEXT_UNDERLINE : 0);
    dlg->DrawText(m_rect, flags, colour, Text());
}

CDnCtlButton::CDnCtlButton(uint32_t id, const DnRect& rect, uint32_t faceColour, uint32_t textColour,
                           uint32_t extraFlags)
    : CDnCtl(id, rect, extraFlags | DNCTL_FLAG_COMMAND | DNCTL_FLAG_TABSTOP),
      m_faceColour(faceColour),
      m_textColour(textColour) {}

void CDnCtlButton::Draw(CDnDlg* dlg) {
    // The default outline takes one unit from each side; a smaller button would get unsigned edges
    // that cross.
    if (m_width < 2 || m_height < 2)
        return;
    bool isDefault = (m_flags & DNCTL_STATE_DEFAULT) != 0;
    bool pressed = (m_flags & DNCTL_STATE_PRESSED) != 0;
    DnRect box = m_rect;
    if (isDefault) {
        dlg->Outline(m_rect, 1, 0xFF000000);
        box = {m_rect.left + 1, m_rect.top + 1, m_rect.right - 1, m_rect.bottom - 1};
    }
    // Edge sizes for Bevel: 1 and 2 at rest, 2 and 2 when pressed, but 1 and 1 for a pressed
    // default button, whose outline has already used a unit.
    uint32_t t = 1, u = 2;
    if (pressed) {
        t = isDefault ? 1 : 2;
        u = isDefault ? 1 : 2;
    }
    // A box too small for its edges, under 3 units at rest, goes without the bevel but still gets
    // its text.
    if (box.right - box.left >= t + u && box.bottom - box.top >= t + u)
        dlg->Bevel(box, m_faceColour, t, u, pressed);
    // Pressed text moves one pixel right and down: one logical unit at 96 DPI.
    int32_t shift = pressed ? 1 : 0;
    dlg->DrawText(m_rect, DNTEXT_CENTER | DNTEXT_VCENTER, m_textColour, Text(), shift, shift);
    // The dotted mark lies 4 pixels inside each edge, so a button of 8 units or less has no room
    // for it.
    if ((m_flags & DNCTL_STATE_FOCUS) && m_width > 8 && m_height > 8) {
        DnPixelRect r = dlg->MapRect(m_rect);
        dlg->DottedRect({r.left + 4, r.top + 4, r.right - 4, r.bottom - 4}, 0xFF000000);
    }
}

// ---- Frames, fills and the sheen ------------------------------------------------------

CDnCtlFrame::CDnCtlFrame(uint32_t id, const DnRect& rect, uint32_t colour) : CDnCtl(id, rect, 0), m_colour(colour) {}

void CDnCtlFrame::Draw(CDnDlg* dlg) { dlg->Outline(m_rect, 2, m_colour); }

CDnCtlFill::CDnCtlFill(uint32_t id, const DnRect& rect, uint32_t colour) : CDnCtl(id, rect, 0), m_colour(colour) {}

void CDnCtlFill::Draw(CDnDlg* dlg) { dlg->FillPixels(dlg->MapRect(m_rect), m_colour); }

CDnCtlSheen::CDnCtlSheen(uint32_t id, const DnRect& rect, uint32_t highlight, uint32_t low, uint32_t high)
    : CDnCtl(id, rect, 0), m_highlight(highlight), m_low(low), m_high(high) {}

void CDnCtlSheen::Draw(CDnDlg* dlg) {
    auto position = static_cast<int32_t>(Value());
    DnPixelRect r = dlg->MapRect(m_rect);
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x) {
            // Pixels with the same sum lie on a slanting line, so a rising value moves the band
            // from the top left to the bottom right.
            int32_t sum = (x - r.left) + (y - r.top);
            // The band covers the sums position - 127 to position - 1: for position 200 that is 73
            // to 199, with its centre at 136.
            if (sum <= position - 128 || sum >= position)
                continue;
            // The pixels below are changed through their address, so this loop has to keep inside
            // the surface itself.
            if (x < 0 || y < 0 || static_cast<uint32_t>(x) >= dlg->PhysicalWidth() ||
                static_cast<uint32_t>(y) >= dlg->PhysicalHeight())
                continue;
            uint8_t* p = dlg->PixelAddress(x, y);
            bool inRange = true;
            // A pixel is brightened only if all three channels lie between m_low and m_high, which
            // leaves other colours drawn in the same area as they are.
            for (int c = 0; c < 3; ++c) {
                uint32_t lo = Channel(m_low, 8 * c), hi = Channel(m_high, 8 * c);
                inRange = inRange && p[c] >= lo && p[c] <= hi;
            }
            if (!inRange)
                continue;
            // The distance is 0 on the centre line and 63 at both ends of the band, where the
            // added amount falls to zero.
            int32_t d = std::min(63, std::abs(sum - (position - 64)));
            for (int c = 0; c < 3; ++c) {
                // With a highlight channel of 255 and a high of 192 the difference is 63: the
                // centre gains 63, and a pixel 42 away gains 21.
                int32_t add = (63 - d) * (static_cast<int32_t>(Channel(m_highlight, 8 * c)) -
                                          static_cast<int32_t>(Channel(m_high, 8 * c))) /
                              63;
                p[c] = static_cast<uint8_t>(std::clamp(p[c] + add, 0, 255));
            }
        }
}

// ---- Pictures -------------------------------------------------------------------------

void DnDecodeColourBlock(const uint8_t block[8], uint32_t texels[16]) {
    // A block is 8 bytes for 4 x 4 texels: two colours of 5, 6 and 5 bits, low byte first, then a
    // two-bit index for each texel.
    uint32_t c0 = block[0] | (block[1] << 8), c1 = block[2] | (block[3] << 8);
    uint32_t rgb[4][3];
    for (int i = 0; i < 2; ++i) {
        uint32_t c = i ? c1 : c0;
        rgb[i][0] = Widen5(c >> 11);
        rgb[i][1] = Widen6((c >> 5) & 63);
        rgb[i][2] = Widen5(c & 31);
    }
    // The order of the two raw 16-bit values chooses the mode: first greater means four opaque
    // colours, otherwise three colours with index 3 transparent.
    bool opaque = c0 > c1;
    for (int ch = 0; ch < 3; ++ch) {
        if (opaque) {
            // The blends are rounded: channels 255 and 0 give 170 and 85 here, and 128 in the
            // three-colour mode.
            rgb[2][ch] = (2 * rgb[0][ch] + rgb[1][ch] + 1) / 3;
            rgb[3][ch] = (rgb[0][ch] + 2 * rgb[1][ch] + 1) / 3;
        } else {
            rgb[2][ch] = (rgb[0][ch] + rgb[1][ch] + 1) / 2;
            rgb[3][ch] = 0;
        }
    }
    // The last byte is cast before its shift because 24 places would push its top bit into the
    // sign of an int. Texel 5 then sits in bits 10 and 11.
    uint32_t indices = block[4] | (block[5] << 8) | (block[6] << 16) | (static_cast<uint32_t>(block[7]) << 24);
    for (int i = 0; i < 16; ++i) {
        uint32_t k = (indices >> (2 * i)) & 3;
        uint32_t alpha = (!opaque && k == 3) ? 0 : 0xFF;
        // A transparent texel is stored as 0 in full, and Draw passes over it by its alpha.
        texels[i] = alpha ? (0xFF000000u | (rgb[k][0] << 16) | (rgb[k][1] << 8) | rgb[k][2]) : 0;
    }
}

CDnCtlPicture::CDnCtlPicture(uint32_t id, const DnRect& rect, const DnPictureRec& picture) : CDnCtl(id, rect, 0) {
    // The pictures are compiled into the program: one that cannot be read is a fault
    // of the build, not of the user's machine.
    auto* raw = static_cast<uint8_t*>(malloc(std::max<uint32_t>(picture.decompressedBytes, 8)));
    // The data opens with 8 bytes of width and height, so a smaller size is refused before
    // anything is decompressed.
    bool ok = picture.decompressedBytes >= 8 &&
              CmpDecompress(raw, picture.decompressedBytes, picture.data, picture.bytes, nullptr, 0);
    ASSERTMSG(ok, "picture");
    uint32_t w, h;
    memcpy(&w, raw, 4);
    memcpy(&h, raw + 4, 4);
    // Both sides must be nonzero multiples of 4, and the blocks must fit the data: 80 x 64 is 320
    // blocks, 2568 bytes with the header. The 64-bit product keeps huge sizes from wrapping past
    // the test.
    ASSERTMSG(w && h && !(w % 4) && !(h % 4) && 8 + static_cast<uint64_t>(w / 4) * (h / 4) * 8 <= picture.decompressedBytes,
              "picture");
    m_pictureWidth = w;
    m_pictureHeight = h;
    m_texels = static_cast<uint32_t*>(malloc(static_cast<size_t>(w) * h * 4));
    const uint8_t* block = raw + 8;
    for (uint32_t by = 0; by < h / 4; ++by)
        for (uint32_t bx = 0; bx < w / 4; ++bx, block += 8) {
            uint32_t texels[16];
            DnDecodeColourBlock(block, texels);
            // Blocks are stored row by row, and so are the texels in them: texel 6 of the block at
            // bx 2, by 1 lands in row 5, column 10.
            for (uint32_t i = 0; i < 16; ++i)
                m_texels[(by * 4 + i / 4) * w + bx * 4 + i % 4] = texels[i];
        }
    free(raw);
}

CDnCtlPicture::~CDnCtlPicture() { free(m_texels); }

void CDnCtlPicture::Draw(CDnDlg* dlg) {
    DnPixelRect r = dlg->MapRect(m_rect);
    auto s = static_cast<int32_t>(dlg->PixelScale());
    auto pw = static_cast<int32_t>(m_pictureWidth), ph = static_cast<int32_t>(m_pictureHeight);
    // Centred, aligned down to whole blocks; a larger control repeats the blocks, a
    // smaller one cuts the picture.
    int32_t offX = FloorDiv((r.right - r.left) - pw * s, 2);
    int32_t offY = FloorDiv((r.bottom - r.top) - ph * s, 2);
    // At scale 1, an 80-wide picture in a control of 90 has offset 5, aligned to 4; in a control
    // of 70 it has -5, which goes down to -8.
    offX = FloorDiv(offX, 4 * s) * 4 * s;
    offY = FloorDiv(offY, 4 * s) * 4 * s;
    for (int32_t y = r.top; y < r.bottom; ++y) {
        // Pixels before the offset wrap to the far end of the picture: at scale 1 with offset 4
        // and height 64, the first row shows texel row 60.
        int32_t ty = Mod(FloorDiv(y - r.top - offY, s), ph);
        for (int32_t x = r.left; x < r.right; ++x) {
            int32_t tx = Mod(FloorDiv(x - r.left - offX, s), pw);
            uint32_t texel = m_texels[static_cast<size_t>(ty) * m_pictureWidth + tx];
            if (texel >> 24)
                dlg->BlendPixel(x, y, texel);
        }
    }
}

// ---- Check box, text field and text view ------------------------------------------------

CDnCtlCheck::CDnCtlCheck(uint32_t id, const DnRect& rect, uint32_t colour, bool checked)
    : CDnCtl(id, rect, DNCTL_FLAG_COMMAND | DNCTL_FLAG_TABSTOP), m_checked(checked), m_colour(colour) {}

void CDnCtlCheck::Draw(CDnDlg* dlg) {
    uint32_t box = std::min<uint32_t>(13, m_height);
    uint32_t top = m_rect.top + (m_height - box) / 2;
    DnRect r = {m_rect.left, top, m_rect.left + box, top + box};
    dlg->FillPixels(dlg->MapRect(r), m_disabled ? 0xFFE0E0E0 : 0xFFFFFFFF);
    dlg->Outline(r, 1, 0xFF000000);
    if (m_checked) {
        // A tick: down from the left, then up to the right.
        DnPixelRect p = dlg->MapRect(r);
        // Half the stroke's thickness grows with the box: 1 pixel for a box of 13, 2 for 26.
        int32_t w = p.right - p.left, s = std::max(1, w / 13);
        for (int32_t i = 0; i < w / 3; ++i)
            dlg->FillPixels({p.left + w / 5 + i, p.top + w / 2 + i - s, p.left + w / 5 + i + s, p.top + w / 2 + i + s},
                            0xFF000000);
        // This stroke carries on where the first left off: in a box of 13 it starts at column 6,
        // row 10 and rises to column 11, row 5.
        for (int32_t i = 0; i < w / 2; ++i)
            dlg->FillPixels({p.left + w / 5 + w / 3 + i, p.top + w / 2 + w / 3 - i - s,
                             p.left + w / 5 + w / 3 + i + s, p.top + w / 2 + w / 3 - i + s},
                            0xFF000000);
    }
    DnRect text = {m_rect.left + box + 4, m_rect.top, m_rect.right, m_rect.bottom};
    dlg->DrawText(text, DNTEXT_VCENTER, m_disabled ? 0xFF808080 : m_colour, Text());
    if (m_flags & DNCTL_STATE_FOCUS) {
        DnPixelRect p = dlg->MapRect(text);
        dlg->DottedRect(p, 0xFF000000);
    }
}

CDnCtlEdit::CDnCtlEdit(uint32_t id, const DnRect& rect, uint32_t maxBytes)
    : CDnCtl(id, rect, DNCTL_FLAG_TABSTOP), m_maxBytes(maxBytes) {}

void CDnCtlEdit::Append(const char* bytes, uint32_t count) {
    // m_data holds the text with a closing zero, while the limit counts the text alone.
    uint32_t used = m_data.Count() ? m_data.Count() - 1 : 0;  // without the terminator
    // Input that does not fit is refused whole, so a character is not cut in two: with 1535 of
    // 1536 bytes used, one byte still fits but a three-byte character does not.
    if (used + count > m_maxBytes)
        return;
    // Setting the count back to used drops the old terminator, and the new size leaves room for
    // the added bytes and the next one.
    m_data.SetCount(std::max(m_data.Alloc(), used + count + 1), used);
    m_data.AppendRun(reinterpret_cast<const uint8_t*>(bytes), count);
    m_data.Append(0);
}

bool CDnCtlEdit::Key(CDnDlg*, const OsInputEvent& e) {
    if (m_readOnly)
        return false;
    if (e.type == OS_INPUT_EVENT_CHAR) {
        char utf8[3];
        uint32_t n;
        auto ch = static_cast<uint32_t>(e.value);
        // The character is encoded as UTF-8 by its size: U+00E9 becomes C3 A9, and U+20AC becomes
        // E2 82 AC.
        if (ch < 0x80) {
            utf8[0] = static_cast<char>(ch);
            n = 1;
        } else if (ch < 0x800) {
            utf8[0] = static_cast<char>(0xC0 | (ch >> 6));
            utf8[1] = static_cast<char>(0x80 | (ch & 0x3F));
            n = 2;
        } else {
            utf8[0] = static_cast<char>(0xE0 | (ch >> 12));
            utf8[1] = static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
            utf8[2] = static_cast<char>(0x80 | (ch & 0x3F));
            n = 3;
        }
        Append(utf8, n);
        return true;
    }
    if (e.type != OS_INPUT_EVENT_KEY_DOWN && e.type != OS_INPUT_EVENT_KEY_UP)
        return false;
    switch (e.value) {
    case OS_KEY_ENTER:
        // The release of the key is taken as well, but the line break is added only once, on the
        // press.
        if (e.type == OS_INPUT_EVENT_KEY_DOWN)
            Append("\n", 1);
        return true;
    case OS_KEY_SPACE: return true;  // the character arrives as well
    case 18:                         // Backspace: the last whole character goes
        if (e.type == OS_INPUT_EVENT_KEY_DOWN && m_data.Count() > 1) {
            uint32_t end = m_data.Count() - 1;
            // Bytes of the form 10xxxxxx continue a character, so they are stepped over before its
            // first byte is: 61 C3 A9 shrinks to 61.
            while (end > 0 && (m_data[end - 1] & 0xC0) == 0x80)
                --end;
            if (end > 0)
                --end;
            m_data.SetCount(m_data.Alloc(), end);
            m_data.Append(0);
        }
        return true;
    default: return false;
    }
}

void CDnCtlEdit::Draw(CDnDlg* dlg) {
    dlg->FillPixels(dlg->MapRect(m_rect), m_readOnly ? 0xFFE8E8E8 : 0xFFFFFFFF);
    dlg->Outline(m_rect, 1, 0xFF707070);
    DnRect inner = {m_rect.left + 3, m_rect.top + 2, m_rect.right - 3, m_rect.bottom - 2};
    // The last lines that fit stay in view; the caret follows the text while focused.
    const char* text = Text();
    uint32_t lines = 1;
    for (const char* p = text; *p; ++p)
        lines += *p == '\n';
    // The rectangle is divided into lines of 18 units, so 46 units inside give 2; even a very low
    // field counts as one line.
    uint32_t fit = std::max<uint32_t>(1, (inner.bottom - inner.top) / 18);
    const char* start = text;
    // With 5 lines and room for 2, three line breaks are skipped. The skip is below the line
    // count, so strchr finds a break each time.
    for (uint32_t skip = lines > fit ? lines - fit : 0; skip; --skip)
        start = strchr(start, '\n') + 1;
    std::string shown = start;
    // The caret is added to a copy, so it does not get into the text that Text() returns.
    if ((m_flags & DNCTL_STATE_FOCUS) && !m_readOnly)
        shown += '|';
    dlg->DrawText(inner, DNTEXT_WRAP, m_readOnly ? 0xFF808080 : 0xFF000000, shown.c_str());
}

CDnCtlTextView::CDnCtlTextView(uint32_t id, const DnRect& rect) : CDnCtl(id, rect, DNCTL_FLAG_TABSTOP) {}

bool CDnCtlTextView::Key(CDnDlg*, const OsInputEvent& e) {
    if (e.type != OS_INPUT_EVENT_KEY_DOWN)
        return false;
    // A page step is one line shorter than the view, so one line stays visible as a guide, and it
    // moves by at least one line.
    uint32_t page = std::max<uint32_t>(1, m_height / CDnDlg::FIXED_LINE - 1);
    switch (e.value) {
    case OS_KEY_UP: m_firstLine = m_firstLine ? m_firstLine - 1 : 0; return true;
    // Moving down has no limit here; Draw pulls m_firstLine back once it knows the number of
    // lines.
    case OS_KEY_DOWN: ++m_firstLine; return true;
    case 27: m_firstLine = m_firstLine > page ? m_firstLine - page : 0; return true;  // Page Up
    case 26: m_firstLine += page; return true;                                         // Page Down
    default: return false;
    }
}

void CDnCtlTextView::Draw(CDnDlg* dlg) {
    dlg->FillPixels(dlg->MapRect(m_rect), 0xFFFFFFFF);
    dlg->Outline(m_rect, 1, 0xFF707070);
    const char* p = Text();
    uint32_t lines = 0;
    for (const char* q = p; *q; ++q)
        lines += *q == '\n';
    uint32_t page = m_height / CDnDlg::FIXED_LINE;
    // The text has one line more than it has breaks. With 30 breaks and a page of 10, a first line
    // of 25 is brought back to 21; a text shorter than the page starts at 0.
    if (m_firstLine + page > lines + 1)
        m_firstLine = lines + 1 > page ? lines + 1 - page : 0;
    for (uint32_t skip = m_firstLine; skip && p; --skip) {
        p = strchr(p, '\n');
        if (p)
            ++p;
    }
    auto top = static_cast<int32_t>(m_rect.top) + 2;
    // A line is drawn only if its full height fits above the bottom edge, so none is cut off.
    while (p && *p && top + static_cast<int32_t>(CDnDlg::FIXED_LINE) <= static_cast<int32_t>(m_rect.bottom)) {
        dlg->DrawFixedLine(static_cast<int32_t>(m_rect.left) + 3, top, static_cast<int32_t>(m_rect.right) - 3,
                           top + static_cast<int32_t>(CDnDlg::FIXED_LINE), 0xFF000000, p);
        p = strchr(p, '\n');
        if (p)
            ++p;
        top += static_cast<int32_t>(CDnDlg::FIXED_LINE);
    }
}
