// The start-up's error window, and the parts every 512 x 360 start-up window opens with.
#pragma once

#include <cstdint>

class CDnDlg;

// The caption of the start-up windows and the single-instance check's title.
inline constexpr char16_t DN_EDITION_TITLE[] = u"Kesterun Ascendant";
// The logical size of the start-up dialogs.
inline constexpr uint32_t DN_DLG_WIDTH = 512, DN_DLG_HEIGHT = 360;

// Shows text (UTF-8) in a modal error window until OK is pressed or the window is closed.
// Without a display the text is only logged.
void DnErrorShow(const char* text);

// Adds the grey pattern over the whole window and the logo centred in its area.
void DnAddBackdrop(CDnDlg* dlg);
