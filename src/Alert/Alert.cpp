// The alert windows.
#include "Alert/Alert.h"

#include "Alert/AlertCtl.h"
#include "Base/Os/OsWindow.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Url.h"
#include "Const/ConstApi.h"
#include "Download/DnCtl.h"
#include "Engine/Gr/GrDev.h"

namespace {

// Builds one fixed-size dialog on the stack, fills it with controls and pumps messages until it is
// done. Both public functions go through Run, which calls Open first; a null question selects the
// single-button layout. Button presses arrive in Command, which only records the outcome in
// m_closed and m_answer, and Run's loop reads those fields to stop and to return the answer.
enum : uint32_t {
    TEXT_CAPTION = 52,
    TEXT_YES = 53,
    TEXT_NO = 54,
    TEXT_OK = 55,
};
enum : uint32_t { ID_LINK = 1, ID_OK = 2, ID_NO = 3, ID_MESSAGE = 100, ID_QUESTION = 101 };

constexpr uint32_t WIDTH = 600, HEIGHT = 200;
constexpr uint32_t FACE = 0xFFECE9D8, BLACK = 0xFF000000, LINK = 0xFF003399, LINK_HOT = 0xFFFF3300;

class CAlertDlg : public CDnDlg {
public:
    void Command(uint32_t id) override {
        switch (id) {
        case ID_LINK:
            // The page opens over the game: its window steps aside first.
            if (GrDeviceIsCreated())
                OsWindowMinimize(GrDeviceGetWindow(nullptr));
            // m_closed stays unset here, so the alert still waits for a button after the page
            // opens.
            UrlOpenById(m_urlId);
            break;
        case ID_OK:
            m_closed = true;
            m_answer = 1;
            break;
        case ID_NO:
            m_closed = true;
            m_answer = 0;
            break;
        default: break;
        }
    }

    uint32_t m_urlId = 0;
    bool m_closed = false;
    uint32_t m_answer = 0;
};

// Builds the window; false without a display.
bool Open(CAlertDlg* dlg, const char* text, const char* question, uint32_t urlId) {
    char16_t caption[256];
    StrFromUtf8(caption, ConstTxtEmbGet(TEXT_CAPTION), 256);
    if (!dlg->Create(caption, WIDTH, HEIGHT, false)) {
        // The text goes through "%s" so that a percent sign in it is not read as a format; the
        // question is not logged.
        LogMsgAnsi(LOG_TYPE_ERROR, "%s", text);
        return false;
    }
    dlg->m_urlId = urlId;
    dlg->AddControls({new CDnCtlFill(0, {0, 0, WIDTH, HEIGHT}, FACE)});
    // Buttons are 76 wide and centred on 300, half of WIDTH: the pair spans 220 to 380 with a gap
    // of 8, the single one 262 to 338. ID_OK serves as both Yes and OK, so either gives answer 1.
    if (question) {
        dlg->AddControls({new CDnCtlText(ID_MESSAGE, {16, 16, 584, 96}, BLACK, DNTEXT_WRAP),
                          new CDnCtlText(ID_QUESTION, {16, 128, 584, 144}, BLACK, DNTEXT_WRAP),
                          new CDnCtlButton(ID_OK, {220, 167, 296, 190}, FACE, BLACK, DNCTL_FLAG_DEFAULT),
                          new CDnCtlButton(ID_NO, {304, 167, 380, 190}, FACE, BLACK, 0),
                          new CAlertCtlLink(ID_LINK, {16, 96, 584, 128}, LINK, LINK_HOT, 0)});
        dlg->SetText(ID_QUESTION, question);
        dlg->SetText(ID_OK, ConstTxtEmbGet(TEXT_YES));
        dlg->SetText(ID_NO, ConstTxtEmbGet(TEXT_NO));
    } else {
        dlg->AddControls({new CDnCtlText(ID_MESSAGE, {16, 16, 584, 128}, BLACK, DNTEXT_WRAP),
                          new CDnCtlButton(ID_OK, {262, 167, 338, 190}, FACE, BLACK, DNCTL_FLAG_DEFAULT),
                          new CAlertCtlLink(ID_LINK, {16, 128, 584, 144}, LINK, LINK_HOT, 0)});
        dlg->SetText(ID_OK, ConstTxtEmbGet(TEXT_OK));
    }
    dlg->SetText(ID_MESSAGE, text);
    char url[256];
    UrlGet(urlId, sizeof url, url);
    dlg->SetText(ID_LINK, url);
    return true;
}

uint32_t Run(const char* text, const char* question, uint32_t urlId) {
    CAlertDlg dlg;
    if (!Open(&dlg, text, question, urlId))
        return 0;
    // Ends when a button sets m_closed, the window is gone or the pump returns false; only the
    // first leaves an answer to use, the others return 0.
    while (!dlg.m_closed && OsDialogGetWindow(&dlg) && OsDialogPumpMessages(true)) {
    }
    dlg.Destroy();
    return dlg.m_closed ? dlg.m_answer : 0;
}

}  // namespace

void AlertRunModal(const char* text, uint32_t urlId) {
    Run(text, nullptr, urlId);
}

uint32_t AlertAskYesNo(const char* text, const char* question, uint32_t urlId) {
    return Run(text, question, urlId);
}
