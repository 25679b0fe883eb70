// The control kinds of the software-drawn dialogs. Each draws itself into its window's
// paint buffer during the window's paint; values and texts live in the data block.
#pragma once

#include "Download/DnDlg.h"

#include <cstdint>

// Runs of whole-pixel steps cycling through its colours, every row alike.
class CDnCtlPattern : public CDnCtl {
public:
    CDnCtlPattern(uint32_t id, const DnRect& rect, std::initializer_list<uint32_t> colours);
    void Draw(CDnDlg* dlg) override;
};

// An image file decoded once, drawn to cover the control, centred, sampled bilinearly.
class CDnCtlImage : public CDnCtl {
public:
    CDnCtlImage(uint32_t id, const DnRect& rect, const void* file, uint32_t bytes);
    ~CDnCtlImage() override;
    void Draw(CDnDlg* dlg) override;

private:
    uint8_t* m_image = nullptr;  // RGBA
    int m_imageWidth = 0, m_imageHeight = 0;
};

// A bar showing an image stretched over it up to its value (0..100).
class CDnCtlImageBar : public CDnCtl {
public:
    CDnCtlImageBar(uint32_t id, const DnRect& rect, uint32_t background, const void* file, uint32_t bytes);
    ~CDnCtlImageBar() override;
    void Draw(CDnDlg* dlg) override;

private:
    uint32_t m_background;
    uint8_t* m_fillImage = nullptr;
    int m_imageWidth = 0, m_imageHeight = 0;
};

// A bar filled up to its value (0..4096).
class CDnCtlBar : public CDnCtl {
public:
    CDnCtlBar(uint32_t id, const DnRect& rect, uint32_t colour);
    void Draw(CDnDlg* dlg) override;

private:
    uint32_t m_colour;
};

// An outlined bar filled up to its value (0..100) with the percentage centred on it.
class CDnCtlPercentBar : public CDnCtl {
public:
    CDnCtlPercentBar(uint32_t id, const DnRect& rect, uint32_t barColour, uint32_t textColour);
    void Draw(CDnDlg* dlg) override;

private:
    uint32_t m_barColour, m_textColour;
};

class CDnCtlText : public CDnCtl {
public:
    CDnCtlText(uint32_t id, const DnRect& rect, uint32_t colour, uint32_t textFlags);
    void Draw(CDnDlg* dlg) override;

private:
    uint32_t m_colour, m_textFlags;
};

// A text choice: follows the mouse, takes the focus, sends its id.
class CDnCtlOption : public CDnCtl {
public:
    CDnCtlOption(uint32_t id, const DnRect& rect, uint32_t normalColour, uint32_t focusColour, uint32_t textFlags,
                 uint32_t extraFlags);
    void Draw(CDnDlg* dlg) override;

private:
    uint32_t m_normalColour, m_focusColour, m_textFlags;
};

class CDnCtlButton : public CDnCtl {
public:
    CDnCtlButton(uint32_t id, const DnRect& rect, uint32_t faceColour, uint32_t textColour, uint32_t extraFlags);
    void Draw(CDnDlg* dlg) override;

private:
    uint32_t m_faceColour, m_textColour;
};

class CDnCtlFrame : public CDnCtl {
public:
    CDnCtlFrame(uint32_t id, const DnRect& rect, uint32_t colour);
    void Draw(CDnDlg* dlg) override;

private:
    uint32_t m_colour;
};

class CDnCtlFill : public CDnCtl {
public:
    CDnCtlFill(uint32_t id, const DnRect& rect, uint32_t colour);
    void Draw(CDnDlg* dlg) override;

private:
    uint32_t m_colour;
};

// A diagonal band of light at a position (u32 data) over pixels within a colour range.
class CDnCtlSheen : public CDnCtl {
public:
    CDnCtlSheen(uint32_t id, const DnRect& rect, uint32_t highlight, uint32_t low, uint32_t high);
    void Draw(CDnDlg* dlg) override;

private:
    uint32_t m_highlight, m_low, m_high;
};

// An embedded picture: compressed bytes of u32 width, u32 height (multiples of 4) and
// 4 x 4 colour blocks of 8 bytes (two 5:6:5 colours, 2-bit indices).
struct DnPictureRec {
    const void* data;
    uint32_t bytes;
    uint32_t decompressedBytes;
};

class CDnCtlPicture : public CDnCtl {
public:
    CDnCtlPicture(uint32_t id, const DnRect& rect, const DnPictureRec& picture);
    ~CDnCtlPicture() override;
    void Draw(CDnDlg* dlg) override;

    // The picture's texels as 0xAARRGGBB (alpha 0 for transparent ones), row by row;
    // null when the picture could not be read.
    const uint32_t* Texels() const { return m_texels; }
    uint32_t PictureWidth() const { return m_pictureWidth; }
    uint32_t PictureHeight() const { return m_pictureHeight; }

private:
    uint32_t* m_texels = nullptr;
    uint32_t m_pictureWidth = 0, m_pictureHeight = 0;
};

// Decodes one 8-byte colour block into 16 texels (0xAARRGGBB, row by row).
void DnDecodeColourBlock(const uint8_t block[8], uint32_t texels[16]);

// A check box with its text: activation toggles it.
class CDnCtlCheck : public CDnCtl {
public:
    CDnCtlCheck(uint32_t id, const DnRect& rect, uint32_t colour, bool checked);
    void Draw(CDnDlg* dlg) override;
    void Activated() override { m_checked = !m_checked; }
    bool m_checked;
    bool m_disabled = false;

private:
    uint32_t m_colour;
};

// A multi-line text field for the user's notes (UTF-8 in the data block, at most
// maxBytes bytes); Enter starts a new line.
class CDnCtlEdit : public CDnCtl {
public:
    CDnCtlEdit(uint32_t id, const DnRect& rect, uint32_t maxBytes);
    void Draw(CDnDlg* dlg) override;
    bool Key(CDnDlg* dlg, const OsInputEvent& event) override;
    bool m_readOnly = false;

private:
    void Append(const char* bytes, uint32_t count);
    uint32_t m_maxBytes;
};

// A read-only view of a long text in the fixed-pitch font (LF line ends), scrolled
// with the arrow and page keys while it has the focus.
class CDnCtlTextView : public CDnCtl {
public:
    CDnCtlTextView(uint32_t id, const DnRect& rect);
    void Draw(CDnDlg* dlg) override;
    bool Key(CDnDlg* dlg, const OsInputEvent& event) override;
    uint32_t m_firstLine = 0;
};
