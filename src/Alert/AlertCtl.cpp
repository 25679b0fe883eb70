// The link control.
#include "Alert/AlertCtl.h"

// Draws a link as underlined text: the constructor adds the underline and the command, hover and
// tab-stop flags whatever the caller passes, and Draw picks the colour and the focus rectangle
// from the state bits.
CAlertCtlLink::CAlertCtlLink(uint32_t id, const DnRect& rect, uint32_t normalColour, uint32_t hotColour,
                             uint32_t textFlags)
    : CDnCtl(id, rect, DNCTL_FLAG_COMMAND | DNCTL_FLAG_HOVER | DNCTL_FLAG_TABSTOP),
      m_normalColour(normalColour),
      m_hotColour(hotColour),
      m_textFlags(textFlags | DNTEXT_UNDERLINE) {}

void CAlertCtlLink::Draw(CDnDlg* dlg) {
    const uint32_t colour = (m_flags & DNCTL_STATE_HOT) ? m_hotColour : m_normalColour;
    dlg->DrawText(m_rect, m_textFlags, colour, Text());
    if (!(m_flags & DNCTL_STATE_FOCUS))
        return;
    // Measured with the same text flags as the drawing, because m_rect can be much wider than the
    // text.
    const uint32_t width = OsDialogGetTextWidth(dlg, dlg->Font(m_textFlags), Text());
    const DnRect extent = {m_rect.left, m_rect.top, m_rect.left + width, m_rect.top + CDnDlg::LineHeight(m_textFlags)};
    dlg->DottedRect(dlg->MapRect(extent), 0xFF000000);
}
