// The alert windows' own control: a link to a web page. Alerts are built from the
// start-up windows' toolkit (Download/DnDlg.h); only this control is theirs.
#pragma once

#include "Download/DnCtl.h"

// Underlined text in the normal colour, the hot colour under the mouse, with a dotted
// rectangle around the text while focused; activation sends its id.
class CAlertCtlLink : public CDnCtl {
public:
    CAlertCtlLink(uint32_t id, const DnRect& rect, uint32_t normalColour, uint32_t hotColour, uint32_t textFlags);
    void Draw(CDnDlg* dlg) override;

private:
    uint32_t m_normalColour, m_hotColour, m_textFlags;
};
