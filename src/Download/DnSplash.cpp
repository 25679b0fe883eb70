// The start-up windows.
#include "Download/DnSplash.h"

#include <cmath>

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeTime.h"
#include "Base/Os/OsAnsi.h"
#include "Base/Os/OsStr.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Const/ConstApi.h"
#include "Download/DnArt.h"
#include "Download/DnCtl.h"
#include "Download/DnError.h"
#include "Download/DnInstall.h"
#include "Download/DnTrack.h"

namespace {

// Embedded text ids.
enum : uint32_t {
    TEXT_INSTALLED_AT = 0,
    TEXT_WHAT_TO_DO = 1,
    TEXT_RUN = 3,
    TEXT_REINSTALL = 4,
    TEXT_UNINSTALL = 5,
    TEXT_CONNECT_FAILED = 8,
    TEXT_INSTALL_FAILED = 9,
    TEXT_CHANGE = 12,
    TEXT_OK = 13,
    TEXT_CONNECTING = 14,
    TEXT_CONNECTING_DOTS = 15,
    TEXT_DOWNLOADING_DOTS = 16,
    TEXT_DOWNLOADING_MB = 17,
    TEXT_DOWNLOADING_KB = 18,
    TEXT_DECOMPRESSING = 19,
    TEXT_LOADING = 20,
    TEXT_DOWNLOAD_FAILED = 21,
    TEXT_FILE_REMAINING = 22,
    TEXT_FILES_REMAINING = 23,
};

constexpr uint32_t DARK = 0xFF464646, LIGHT = 0xFFE0E0E0, FACE = 0xFFD4D0C8, BLACK = 0xFF000000,
                   WHITE = 0xFFFFFFFF;
// Shortest time between two changes of the splash window's status text, so that the numbers stay
// readable.
constexpr uint32_t STATUS_MS = 200;

void SetEmbText(CDnDlg* dlg, uint32_t id, uint32_t text) {
    dlg->SetText(id, ConstTxtEmbGet(text));
}

CDnCtlPicture* Picture(const DnRect& rect, const DnPictureRec& picture) {
    return new CDnCtlPicture(0, rect, picture);
}

void SetValue(CDnDlg* dlg, uint32_t id, uint32_t value) {
    // The control receives the four bytes of the value; SetValue is used for the bars and for the
    // sheen's position.
    dlg->SetData(id, &value, sizeof value);
}

// ---- Install choice ----------------------------------------------------------------

class CChoiceDlg : public CDnDlg {
public:
    // The option ids 1 to 3 become the DN_CHOICE_ values 0 to 2, so id 2 gives 1,
    // DN_CHOICE_REINSTALL. Other ids are ignored.
    void Command(uint32_t id) override {
        if (id >= 1 && id <= 3)
            m_result = id - 1;
    }
    // Stays ~0u until an option is chosen; the loop in DnSplashRunInstallChoice runs on that
    // value.
    uint32_t m_result = ~0u;
};

// ---- Splash ------------------------------------------------------------------------

class CSplashDlg : public CDnStartWindow {
public:
    // The shift has to be set before Create, since the window's size and every rectangle made by R
    // depend on it. With shift 1 the window is 640 x 400.
    bool Open() {
        const Coord2i screen = OsGetScreenSize();
        m_shift = DnSplashGetShift(screen.x, screen.y, OsGetDpiScale() * 96.0f);
        return Create(DN_EDITION_TITLE, 1280 >> m_shift, 800 >> m_shift, true);
    }

    // Layouts are written for 1280 x 800 and scaled here. With shift 1, R(60, 645, 1225, 715)
    // gives {30, 322, 612, 357}; odd coordinates lose their half.
    DnRect R(uint32_t l, uint32_t t, uint32_t r, uint32_t b) const {
        return {l >> m_shift, t >> m_shift, r >> m_shift, b >> m_shift};
    }

    // Texts 3 and 4 share one rectangle: the status stands at the left and the files left at the
    // right. Report addresses both, and the bar with id 2, by these ids.
    void Build() {
        const uint32_t size = m_shift ? DNTEXT_SIZE1 : DNTEXT_SIZE3;
        AddControls({new CDnCtlImage(0, R(0, 0, 1280, 800), g_dnSplashBackground.data, g_dnSplashBackground.bytes),
                     new CDnCtlImage(1, R(0, 20, 740, 270), g_dnSplashLogo.data, g_dnSplashLogo.bytes),
                     new CDnCtlText(3, R(60, 645, 1225, 715), WHITE, DNTEXT_BOLD | size),
                     new CDnCtlText(4, R(60, 645, 1225, 715), WHITE, DNTEXT_BOLD | DNTEXT_RIGHT | size),
                     new CDnCtlImageBar(2, R(60, 715, 1225, 740), 0xFF1F2433, g_dnSplashFill.data,
                                        g_dnSplashFill.bytes)});
        SetEmbText(this, 3, TEXT_CONNECTING);
    }

    // Turns one progress report into the bar, the two texts and a log line. ITrackReport runs on
    // each call, even when nothing is shown afterwards, because it also advances the estimate and
    // the rate samples.
    void Report(uint32_t state, const FcProgress& progress) {
        uint32_t status, percent, phase, bytes, rate, filesLeft;
        ITrackReport(state, progress, &status, &percent, nullptr, &phase, &bytes, &rate, &filesLeft);
        const uint32_t now = ExeTimeGetTickMs();
        // An unchanged status word is never shown again, and a changed one waits until STATUS_MS
        // have passed since the last. 100 percent skips the wait, so that the full bar isn't held
        // back. The unsigned difference stays right when the tick counter wraps.
        if ((now - m_statusTime < STATUS_MS && percent != 100) || status == m_status)
            return;
        m_status = status;
        m_statusTime = now;
        SetValue(this, 2, percent);
        char text[256] = {};
        // Rounded to the nearest KB per second: 1535 gives 1 and 1536 gives 2.
        const uint32_t kb = (rate + 512) / 1024;
        // Until the file table has loaded there is nothing to count: still connecting.
        switch (filesLeft == ~0u && phase == TRACK_PHASE_DOWNLOADING ? TRACK_PHASE_CONNECTING : phase) {
        case TRACK_PHASE_DOWNLOADING:
            // One MB is counted as 1024000 bytes here, with the tenth worked out separately in
            // integers: 2560000 bytes give 2 and 25 % 10 = 5, thus 2.5.
            if (bytes < 1024000)
                StrPrintfAnsi(text, sizeof text, ConstTxtEmbGet(TEXT_DOWNLOADING_KB), bytes / 1024, kb);
            else
                StrPrintfAnsi(text, sizeof text, ConstTxtEmbGet(TEXT_DOWNLOADING_MB), bytes / 1024000,
                              (bytes / 102400) % 10, kb);
            break;
        case TRACK_PHASE_DECOMPRESSING: StrCopyAnsi(text, ConstTxtEmbGet(TEXT_DECOMPRESSING), sizeof text); break;
        case TRACK_PHASE_LOADING: StrCopyAnsi(text, ConstTxtEmbGet(TEXT_LOADING), sizeof text); break;
        case TRACK_PHASE_FAILED: StrCopyAnsi(text, ConstTxtEmbGet(TEXT_DOWNLOAD_FAILED), sizeof text); break;
        default: StrCopyAnsi(text, ConstTxtEmbGet(TEXT_CONNECTING), sizeof text); break;
        }
        SetText(3, text);
        char files[256] = {};
        // ~0u means the count isn't known. The text then stays empty, and setting it below wipes a
        // count shown earlier.
        if (filesLeft != ~0u)
            StrPrintfAnsi(files, sizeof files, ConstTxtEmbGet(filesLeft == 1 ? TEXT_FILE_REMAINING : TEXT_FILES_REMAINING),
                          filesLeft);
        SetText(4, files);
        // The log follows what the window shows.
        LogMsgAnsi(LOG_TYPE_DEBUG, "Download progress: %s%s%s (%u%%)", text, files[0] ? ", " : "", files, percent);
    }

    // Added on top of the splash controls, which stay in place. Button 6 is the way out: Command
    // turns it into page 3.
    void FailurePanel() {
        const uint32_t size = m_shift ? DNTEXT_SIZE1 : DNTEXT_SIZE3;
        AddControls({new CDnCtlFill(0, R(60, 260, 1220, 620), 0xFFC02040),
                     new CDnCtlFrame(0, R(60, 260, 1220, 620), 0xC0C02040),
                     new CDnCtlText(5, R(76, 276, 1180, 604), 0xFFFFFFE0, DNTEXT_BOLD | DNTEXT_WRAP | size),
                     new CDnCtlButton(6, R(1096, 564, 1204, 604), 0xE0E0E0C0, 0x20202020, DNCTL_FLAG_DEFAULT)});
        SetEmbText(this, 5, TEXT_CONNECT_FAILED);
        SetEmbText(this, 6, TEXT_OK);
    }

    // Page 0 builds the controls, page 1 shows progress, page 2 holds the failure panel and page 3
    // ends the window. The first call only builds and draws, so progress is reported from the
    // second call on.
    uint32_t Update(uint32_t state, const FcProgress& progress) override {
        if (!OsDialogGetWindow(this))
            return 0;
        switch (m_page) {
        case 0:
            Build();
            OsDialogRedraw(this);
            m_page = 1;
            break;
        case 1:
            Report(state, progress);
            // States above FILECLI_STATE_DONE are failures, and a connect failure is the only one
            // expected here. The last report has already been shown by then, and page 2 stops
            // further ones.
            if (state > FILECLI_STATE_DONE) {
                ASSERT(state == FILECLI_STATE_CONNECT_FAILURE);
                FailurePanel();
                m_page = 2;
            }
            break;
        case 3: return 0;
        default: break;
        }
        // The window is looked up again after the pump, since handling messages may have closed
        // it.
        return OsDialogPumpMessages(false) && OsDialogGetWindow(this) ? 1 : 0;
    }
    // False before the controls are built and once the failure panel is up.
    bool ReadyForPatch() override { return m_page == 1; }
    void Command(uint32_t id) override {
        // Pressed during the pump, so the window ends with the next Update, which returns 0 for
        // page 3.
        if (id == 6)
            m_page = 3;
    }

    uint32_t m_shift = 0;
    uint32_t m_page = 0;
    uint32_t m_status = ~0u;
    uint32_t m_statusTime = 0;
};

// ---- Setup -------------------------------------------------------------------------

enum : uint32_t {
    // The usual path is START, CONNECTING, CHECK_FOLDER, INSTALLING. Without a recorded folder, or
    // when the check refuses one, FOLDER comes in between and its OK button leads back to
    // CHECK_FOLDER. Either failure page leads to DONE, on which Update returns 0.
    PAGE_START = 0,
    PAGE_CONNECTING = 1,
    PAGE_FOLDER = 2,
    PAGE_CHECK_FOLDER = 3,
    PAGE_INSTALLING = 4,
    PAGE_CONNECT_FAILED = 5,
    PAGE_INSTALL_FAILED = 6,
    PAGE_DONE = 7,
};

// The least time the connecting bar shows, then the least time the sheen runs. Even a server that
// answers at once keeps the connecting page up for 1250 ms.
constexpr uint32_t ANIMATION_MS = 750, SHEEN_MS = 500;

// Each page is built by its own method, which starts from Backdrop, and Update moves between the
// pages by the client's state and by what Command stored in m_page. Control ids are reused: text
// 10 and bar 5 belong to whichever page is up, so they may be set only after that page's controls
// were added.
class CSetupDlg : public CDnStartWindow {
public:
    // Removes the previous page's controls first. Without that, ids such as 5 and 10 would exist
    // twice after a page change.
    void Backdrop() {
        ClearControls();
        const DnRect bounds = {0, 0, DN_DLG_WIDTH, DN_DLG_HEIGHT};
        AddControls({new CDnCtlPattern(0, bounds, {0xFF6E6E6E, 0xFF6E6E6E, 0xFF787878, 0xFF787878})});
        auto* logo = new CDnCtlPicture(0, {28, 50, 488, 186}, g_dnLogoPicture);
        logo->m_rect = CDnDlg::CenterRect({28, 50, 488, 186}, logo->PictureWidth(), logo->PictureHeight(), bounds);
        logo->m_width = logo->PictureWidth();
        logo->m_height = logo->PictureHeight();
        AddControls({logo});
    }
    void Connecting() {
        Backdrop();
        AddControls({new CDnCtlText(10, {60, 298, 502, 326}, DARK, DNTEXT_SIZE2),
                     new CDnCtlBar(5, {80, 330, 404, 334}, DARK)});
        SetEmbText(this, 10, TEXT_CONNECTING_DOTS);
        // Animate measures from this moment, so the timer and the sheen flag are reset together
        // with the new controls. m_page is left to the caller.
        m_pageStart = ExeTimeGetTickMs();
        m_sheen = false;
        m_bar = 0;
    }
    void Folder() {
        Backdrop();
        AddControls({new CDnCtlFill(0, {15, 230, 404, 254}, 0xFF404040),
                     new CDnCtlFrame(0, {15, 230, 404, 254}, FACE), Picture({22, 234, 38, 252}, g_dnFolderPicture),
                     new CDnCtlText(11, {42, 234, 402, 252}, BLACK, DNTEXT_VCENTER), Picture({415, 292, 495, 356}, g_dnBoxPicture),
                     new CDnCtlButton(2, {417, 230, 496, 254}, FACE, BLACK, 0),
                     new CDnCtlButton(3, {417, 258, 496, 282}, FACE, BLACK, DNCTL_FLAG_DEFAULT)});
        // Large enough for any folder: one UTF-16 unit takes at most three bytes in UTF-8.
        char folder[4 * MAX_PATH];
        StrToUtf8(folder, m_folder, sizeof folder);
        SetText(11, folder);
        SetEmbText(this, 2, TEXT_CHANGE);
        SetEmbText(this, 3, TEXT_OK);
        m_page = PAGE_FOLDER;
    }
    void Installing() {
        Backdrop();
        AddControls({new CDnCtlText(10, {60, 298, 502, 326}, DARK, DNTEXT_SIZE2),
                     new CDnCtlBar(5, {80, 330, 404, 334}, DARK), Picture({415, 292, 495, 356}, g_dnBoxPicture)});
        SetEmbText(this, 10, TEXT_DOWNLOADING_DOTS);
        // No progress value equals ~0u, so the first report always sets the new bar, even when it
        // is 0.
        m_bar = ~0u;
        m_page = PAGE_INSTALLING;
    }
    // Serves both failures; page picks the text and whether the box picture is added. Button 4
    // closes the window in either case.
    void Failure(uint32_t page) {
        Backdrop();
        AddControls({new CDnCtlFill(0, {32, 158, 480, 294}, 0xF0804040), new CDnCtlFrame(0, {32, 158, 480, 294}, BLACK),
                     new CDnCtlText(10, {36, 162, 458, 290}, WHITE, DNTEXT_BOLD | DNTEXT_WRAP),
                     new CDnCtlButton(4, {388, 258, 468, 282}, FACE, BLACK, DNCTL_FLAG_DEFAULT)});
        if (page == PAGE_INSTALL_FAILED)
            AddControls({Picture({415, 292, 495, 356}, g_dnBoxPicture)});
        SetEmbText(this, 10, page == PAGE_INSTALL_FAILED ? TEXT_INSTALL_FAILED : TEXT_CONNECT_FAILED);
        SetEmbText(this, 4, TEXT_OK);
        m_page = page;
    }

    // The connecting bar: slows down geometrically until the server is there, then a
    // sheen runs over the logo. True once it has shown for a moment.
    bool Animate(bool ready) {
        const uint32_t now = ExeTimeGetTickMs();
        const uint32_t since = now - m_pageStart;
        uint32_t value = 0;
        bool moved = false;
        if (!ready || since < ANIMATION_MS) {
            // Counts how many steps fit into the elapsed milliseconds. A step costs e >> 12 ms,
            // and e grows by about a thousandth each time, so later steps cost more. The first 32
            // steps are free, as e climbs from 4000 to 4096 by 3; after 1 ms the value is
            // therefore already 33.
            int64_t d = since, e = 4000;
            if (d >= 1) {
                do {
                    ++value;
                    d -= e >> 12;
                    e += e >> 10;
                } while (value < 4096 && d * 4096 / e > 0);
            }
        } else {
            // Done once per connecting page. The sheen control has to exist before FindById(1) is
            // used below.
            if (!m_sheen) {
                m_sheen = true;
                m_sheenStart = now;
                AddControls({new CDnCtlSheen(1, {28, 50, 488, 186}, LIGHT, 0xFF404040, 0xFF6A6A6A),
                             Picture({415, 292, 495, 356}, g_dnBoxPicture)});
            }
            // One unit for every 2 ms, so the position is about 250 when SHEEN_MS have passed.
            const uint32_t position = (now - m_sheenStart) / 2;
            // Compared before SetValue overwrites the old position. The bar stays at 4096 during
            // the sheen, so this is what triggers the redraws then.
            moved = position != FindById(1)->Value();
            SetValue(this, 1, position);
            value = 4096;
        }
        if (value != m_bar) {
            m_bar = value;
            SetValue(this, 5, value);
            OsDialogRedraw(this);
        } else if (moved) {
            OsDialogRedraw(this);
        }
        // With the server ready after 300 ms, the sheen starts at the first call from 750 ms on,
        // and the result turns true 500 ms after that.
        return ready && m_sheen && now - m_sheenStart >= SHEEN_MS;
    }

    // Runs one step of the page machine, then one step of the message pump. Buttons pressed in the
    // pump only change m_page or rebuild the page, so their effect on the flow comes with the next
    // call.
    uint32_t Update(uint32_t state, const FcProgress& progress) override {
        if (!OsDialogGetWindow(this))
            return 0;
        if (m_page == PAGE_START) {
            Connecting();
            m_page = PAGE_CONNECTING;
        }
        switch (m_page) {
        case PAGE_CONNECTING:
            if (state > FILECLI_STATE_DONE) {
                Failure(PAGE_CONNECT_FAILED);
            } else if (Animate(state != FILECLI_STATE_LOOKUP && state != FILECLI_STATE_CONNECTING)) {
                // Read into a local buffer, so that a failed lookup leaves the caller's folder
                // untouched for Folder to show.
                char16_t recorded[MAX_PATH];
                if (DnInstallGetOps()->getInstallPath(recorded, MAX_PATH)) {
                    StrCopy(m_folder, recorded, MAX_PATH);
                    // A recorded folder isn't taken as it is: it goes through the same check as
                    // one the user confirmed.
                    m_page = PAGE_CHECK_FOLDER;
                } else {
                    Folder();
                }
            }
            break;
        case PAGE_INSTALLING:
            if (state > FILECLI_STATE_DONE) {
                Failure(PAGE_CONNECT_FAILED);
            } else {
                uint32_t status, percent, value, phase, bytes, rate, filesLeft;
                ITrackReport(state, progress, &status, &percent, &value, &phase, &bytes, &rate, &filesLeft);
                if (value != m_bar) {
                    m_bar = value;
                    SetValue(this, 5, value);
                    OsDialogRedraw(this);
                }
            }
            break;
        case PAGE_DONE: return 0;
        default: break;
        }
        // Stands after the switch so that a recorded folder is checked in the same call that found
        // it. The OK button of the folder page arrives here too, one call later. A refused folder
        // brings the folder page back.
        if (m_page == PAGE_CHECK_FOLDER) {
            if (DnInstallGetOps()->validateFolder(m_folder))
                Installing();
            else
                Folder();
        }
        // The folder page changes only through its buttons and passes true, like the loop in
        // DnSplashRunInstallChoice. The connecting and installing pages pass false, because their
        // bars move only with further Update calls.
        return OsDialogPumpMessages(m_page == PAGE_FOLDER) && OsDialogGetWindow(this) ? 1 : 0;
    }
    // PAGE_INSTALLING is entered only after validateFolder accepted the folder, so the program
    // file can't be applied before that.
    bool ReadyForPatch() override { return m_page == PAGE_INSTALLING; }
    void ShowInstallFailure() override { Failure(PAGE_INSTALL_FAILED); }
    void Command(uint32_t id) override {
        switch (id) {
        case 2:
            // The choice is written straight into m_folder, and the page is rebuilt to show it. A
            // cancelled choice leaves the page as it stands.
            if (DnInstallGetOps()->browseFolder(m_folder, MAX_PATH))
                Folder();
            break;
        case 3: m_page = PAGE_CHECK_FOLDER; break;
        case 4: m_page = PAGE_DONE; break;
        default: break;
        }
    }

    // The buffer given to DnSplashCreate, MAX_PATH characters long. It isn't owned and must
    // outlive the window; the caller finds the final folder in it.
    char16_t* m_folder = nullptr;
    uint32_t m_page = PAGE_START;
    // m_bar holds the value last given to bar 5, so that an unchanged value causes no redraw.
    uint32_t m_pageStart = 0, m_sheenStart = 0, m_bar = 0;
    bool m_sheen = false;
};

}  // namespace

// Scales 1280 x 800 to pixels and rounds up, and either side being too short is enough for the
// half size. At 144 dpi 1920 x 1200 pixels are needed, so a 1920 x 1080 screen gives 1; at 96 dpi
// it gives 0.
uint32_t DnSplashGetShift(int32_t screenWidth, int32_t screenHeight, float dpi) {
    return screenWidth < static_cast<int32_t>(std::ceil(1280.0f * dpi / 96.0f)) ||
                   screenHeight < static_cast<int32_t>(std::ceil(800.0f * dpi / 96.0f))
               ? 1
               : 0;
}

uint32_t DnSplashRunInstallChoice(const char16_t* installPath, bool uninstallSwitch) {
    CChoiceDlg dlg;
    // A window that can't be created is reported like one closed without a choice.
    if (!dlg.Create(DN_EDITION_TITLE, DN_DLG_WIDTH, DN_DLG_HEIGHT, true))
        return DN_CHOICE_CLOSED;
    const DnRect bounds = {0, 0, DN_DLG_WIDTH, DN_DLG_HEIGHT};
    auto* logo = new CDnCtlPicture(0, {28, 50, 488, 186}, g_dnLogoPicture);
    logo->m_rect = CDnDlg::CenterRect({28, 50, 488, 186}, logo->PictureWidth(), logo->PictureHeight(), bounds);
    logo->m_width = logo->PictureWidth();
    logo->m_height = logo->PictureHeight();
    dlg.AddControls({new CDnCtlPattern(0, bounds, {0xFF737373, 0xFF737373, 0xFF7D7D7D, 0xFF7D7D7D}), logo,
                     new CDnCtlFrame(0, {54, 204, 466, 228}, 0xFF949088), new CDnCtlFill(0, {54, 204, 466, 228}, 0xFF404040),
                     Picture({61, 208, 77, 224}, g_dnFolderPicture),
                     new CDnCtlText(10, {81, 208, 464, 226}, BLACK, DNTEXT_VCENTER),
                     new CDnCtlText(11, {54, 180, 502, 204}, DARK, DNTEXT_SIZE1)});
    const uint32_t optionFlags = DNTEXT_SIZE1;
    // With uninstallSwitch the option to run is left out, and the question moves down into its
    // row.
    if (!uninstallSwitch)
        dlg.AddControls({new CDnCtlText(12, {54, 240, 502, 264}, DARK, DNTEXT_SIZE1),
                         new CDnCtlOption(1, {54, 264, 502, 288}, DARK, LIGHT, optionFlags, 0)});
    else
        dlg.AddControls({new CDnCtlText(12, {54, 264, 502, 288}, DARK, DNTEXT_SIZE1)});
    dlg.AddControls({new CDnCtlOption(2, {54, 288, 502, 312}, DARK, LIGHT, optionFlags, 0),
                     new CDnCtlOption(3, {54, 312, 502, 336}, DARK, LIGHT, optionFlags, 0)});
    char path[4 * MAX_PATH];
    StrToUtf8(path, installPath, sizeof path);
    dlg.SetText(10, path);
    SetEmbText(&dlg, 11, TEXT_INSTALLED_AT);
    SetEmbText(&dlg, 12, TEXT_WHAT_TO_DO);
    // Control 1 exists only in this case.
    if (!uninstallSwitch)
        SetEmbText(&dlg, 1, TEXT_RUN);
    SetEmbText(&dlg, 2, TEXT_REINSTALL);
    SetEmbText(&dlg, 3, TEXT_UNINSTALL);
    while (dlg.m_result == ~0u && OsDialogGetWindow(&dlg) && OsDialogPumpMessages(true)) {
    }
    dlg.Destroy();
    // The loop also ends when the window is closed or the pump stops, and then no result was
    // stored.
    return dlg.m_result == ~0u ? DN_CHOICE_CLOSED : dlg.m_result;
}

CDnStartWindow* DnSplashCreate(bool setupMode, char16_t* installFolder) {
    CDnStartWindow* window = nullptr;
    if (setupMode) {
        auto* setup = new CSetupDlg;
        // Set before the window exists, since the pages and the folder commands use the pointer
        // without a null check.
        setup->m_folder = installFolder;
        window = setup;
        if (!setup->Create(DN_EDITION_TITLE, DN_DLG_WIDTH, DN_DLG_HEIGHT, true)) {
            delete setup;
            return nullptr;
        }
    } else {
        auto* splash = new CSplashDlg;
        window = splash;
        if (!splash->Open()) {
            delete splash;
            return nullptr;
        }
    }
    // Reached only when the window was created, so a null result leaves tracking untouched and
    // needs no DnSplashDestroy.
    ITrackStart(false, false);
    return window;
}

void DnSplashDestroy(CDnStartWindow* window) {
    // A failed DnSplashCreate never started tracking, so there is nothing to stop for null.
    if (!window)
        return;
    window->Destroy();
    delete window;
    ITrackStop();
}
