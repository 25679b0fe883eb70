// The error window.
#include "Download/DnError.h"

#include "Base/Rtl/Log.h"
#include "Const/ConstApi.h"
#include "Download/DnArt.h"
#include "Download/DnCtl.h"

namespace {

constexpr uint32_t TEXT_OK = 13;
constexpr uint32_t ID_OK = 1, ID_MESSAGE = 100;

class CErrorDlg : public CDnDlg {
public:
    // Any other id leaves m_done as it is, and a later command can't clear it once OK has set it.
    void Command(uint32_t id) override { m_done |= id == ID_OK; }
    bool m_done = false;
};

}  // namespace

void DnAddBackdrop(CDnDlg* dlg) {
    const DnRect area = {28, 50, 488, 186};
    auto* logo = new CDnCtlPicture(0, area, g_dnLogoPicture);
    const DnRect bounds = {0, 0, dlg->LogicalWidth(), dlg->LogicalHeight()};
    // The picture's size can be asked only from the created control, so it starts with the whole
    // area as its rectangle and gets the centred one here.
    logo->m_rect = CDnDlg::CenterRect(area, logo->PictureWidth(), logo->PictureHeight(), bounds);
    logo->m_width = logo->PictureWidth();
    logo->m_height = logo->PictureHeight();
    dlg->AddControls({new CDnCtlPattern(0, bounds, {0xFF737373, 0xFF737373, 0xFF7D7D7D, 0xFF7D7D7D}), logo});
}

void DnErrorShow(const char* text) {
    // Logged before the window is tried, so the text is kept even when Create fails and the
    // function returns early.
    LogMsgAnsi(LOG_TYPE_ERROR, "%s", text);
    CErrorDlg dlg;
    if (!dlg.Create(DN_EDITION_TITLE, DN_DLG_WIDTH, DN_DLG_HEIGHT, false))
        return;
    DnAddBackdrop(&dlg);
    dlg.AddControls({new CDnCtlFill(0, {32, 158, 480, 294}, 0xF0804040),
                     new CDnCtlFrame(0, {32, 158, 480, 294}, 0xFF000000),
                     new CDnCtlText(ID_MESSAGE, {36, 162, 476, 290}, 0xFFFFFFFF, DNTEXT_WRAP),
                     new CDnCtlButton(ID_OK, {388, 258, 468, 282}, 0xFFD4D0C8, 0xFF000000, DNCTL_FLAG_DEFAULT)});
    dlg.SetText(ID_MESSAGE, text);
    dlg.SetText(ID_OK, ConstTxtEmbGet(TEXT_OK));
    // Ends on whichever comes first: OK setting m_done, the window being gone, or the message pump
    // returning false.
    while (!dlg.m_done && OsDialogGetWindow(&dlg) && OsDialogPumpMessages(true)) {
    }
    dlg.Destroy();
}
