// The local data archive.
#include "Download/DnArchive.h"

#include <algorithm>

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeIo.h"
#include "Base/Os/Exe/ExeTime.h"
#include "Base/Os/OsAnsi.h"
#include "Base/Os/OsInstance.h"
#include "Base/Os/OsPath.h"
#include "Base/Os/OsTime.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Exe/ExeArchive.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Product.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Profile.h"
#include "Const/ConstApi.h"
#include "Download/DnCtl.h"
#include "Download/DnError.h"
#include "Download/DnInstall.h"

namespace {

constexpr uint32_t TEXT_REPAIRING = 7;
constexpr uint32_t TEXT_CANNOT_OPEN = 10;
constexpr uint32_t TEXT_ALREADY_RUNNING = 11;
constexpr uint32_t TEXT_OK = 13;
constexpr uint32_t TEXT_INSTALLING = 24;
constexpr uint32_t TEXT_INSERT_DISC = 25;
constexpr uint32_t TEXT_VIRUS_SCANNER = 26;

constexpr uint32_t OPEN_TRIES = 10;
constexpr uint32_t OPEN_RETRY_MS = 500;
constexpr uint32_t DISC_PROGRESS_MS = 500;

constexpr uint32_t DARK = 0xFF464646, LIGHT = 0xFFE0E0E0;
constexpr uint32_t ID_BAR = 1, ID_PERCENT = 2, ID_TEXT = 100, ID_NOTE = 101;

HArchive s_archive = nullptr;
uint32_t s_archiveRefCount = 0;
ExeArchiveHandle* s_archiveInterface = nullptr;
HArchive s_snapshot = nullptr;
ExeArchiveHandle* s_snapshotInterface = nullptr;
char16_t s_folder[MAX_PATH] = {};

class CRepairDlg : public CDnDlg {};
CRepairDlg* s_repair = nullptr;

// The disc window: the install page or the prompt for a disc.
class CDiscDlg : public CDnDlg {
public:
    void Command(uint32_t id) override { m_continue |= id == 1; }
    void DeviceArrival() override { m_continue = true; }

    void InstallPage() {
        ClearControls();
        DnAddBackdrop(this);
        AddControls({new CDnCtlText(ID_TEXT, {28, 234, 484, 254}, LIGHT, DNTEXT_BOLD),
                     new CDnCtlPercentBar(ID_PERCENT, {28, 254, 484, 278}, DARK, LIGHT),
                     new CDnCtlText(ID_NOTE, {56, 310, 484, 350}, LIGHT, DNTEXT_BOLD | DNTEXT_WRAP)});
        SetText(ID_TEXT, ConstTxtEmbGet(TEXT_INSTALLING));
        SetText(ID_NOTE, ConstTxtEmbGet(TEXT_VIRUS_SCANNER));
        SetPercent(m_percent);
    }
    void SetPercent(uint32_t percent) {
        m_percent = percent;
        SetData(ID_PERCENT, &percent, sizeof percent);
    }

    bool m_continue = false;
    bool m_open = false;
    uint32_t m_percent = 0;
};

void Folder(char16_t* out) {
    if (s_folder[0])
        StrCopy(out, s_folder, MAX_PATH);
    else
        PathGetProgramDirectory(out, MAX_PATH);
}

void ArchivePath(char16_t* out, const char16_t* extension) {
    char16_t folder[MAX_PATH];
    Folder(folder);
    StrPrintf(out, MAX_PATH, u"%s%s%s", folder, ProductGetShortName(), extension);
}

bool Pump(CDnDlg* dlg, bool wait) {
    return OsDialogGetWindow(dlg) && OsDialogPumpMessages(wait);
}

// Asks for disc n: 1 to look again, 0 when the window is gone (cancel).
uint32_t DnDiscPrompt(CDiscDlg* dlg, uint32_t n) {
    if (!OsDialogGetWindow(dlg))
        return 0;
    dlg->ClearControls();
    DnAddBackdrop(dlg);
    dlg->AddControls({new CDnCtlPattern(0, {0, 230, 512, 360}, {0xFF737373, 0xFF737373, 0xFF7D7D7D, 0xFF7D7D7D}),
                      new CDnCtlText(ID_TEXT, {28, 250, 484, 300}, LIGHT, DNTEXT_SIZE2 | DNTEXT_WRAP),
                      new CDnCtlButton(1, {350, 308, 484, 332}, DARK, LIGHT, DNCTL_FLAG_DEFAULT)});
    char text[256];
    StrPrintfAnsi(text, sizeof text, ConstTxtEmbGet(TEXT_INSERT_DISC), n);
    dlg->SetText(ID_TEXT, text);
    dlg->SetText(1, ConstTxtEmbGet(TEXT_OK));
    dlg->m_continue = false;
    while (!dlg->m_continue && Pump(dlg, true)) {
    }
    if (!OsDialogGetWindow(dlg))
        return 0;
    dlg->InstallPage();
    return 1;
}

struct CopyProgress {
    CDiscDlg* dlg;
    uint64_t sectionBytes, seriesBytes, byteStart;
    uint32_t lastTime;
};

uint32_t DnDiscInstallProgress(void* param, uint64_t done, uint64_t total) {
    auto* p = static_cast<CopyProgress*>(param);
    const uint32_t now = ExeTimeGetTickMs();
    if (static_cast<int32_t>(now - p->lastTime) >= static_cast<int32_t>(DISC_PROGRESS_MS)) {
        const float part = total ? static_cast<float>(done) / static_cast<float>(total) : 1.0f;
        const float series = static_cast<float>(p->seriesBytes);
        const float percent = (part * static_cast<float>(p->sectionBytes) / series +
                               static_cast<float>(p->byteStart) / series) * 100.0f;
        p->dlg->SetPercent(std::min<uint32_t>(percent > 0 ? static_cast<uint32_t>(percent) : 0, 100));
        OsDialogRedraw(p->dlg);
        p->lastTime = now;
    }
    if (!p->dlg->m_open)
        return 1;  // no display: the copy runs without a window
    return Pump(p->dlg, false) ? 1 : 0;
}

struct DiscInfo {
    uint32_t sectionBytes, seriesBytes, disc, lastDisc, chapter;
};

bool ReadDiscInfo(const char16_t* media, DiscInfo* info) {
    char16_t path[MAX_PATH];
    PathCombine(path, media, u"..\\CDROM.ini", MAX_PATH);
    if (!PathFromString(path, path, MAX_PATH))
        return false;
    HProfile profile = ProfileCreate();
    const bool read = ProfileAddFile(profile, path);
    if (read) {
        info->sectionBytes = ProfileGetUnsigned(profile, u"CDROM", u"Bytes", 1, 0);
        info->seriesBytes = ProfileGetUnsigned(profile, u"CDROM", u"Bytes", 1, 1);
        info->disc = ProfileGetUnsigned(profile, u"CDROM", u"Disc", 1, 0);
        info->lastDisc = ProfileGetUnsigned(profile, u"CDROM", u"Disc", 1, 1);
        info->chapter = ProfileGetUnsigned(profile, u"CDROM", u"Chapter", 0, 0);
    }
    HandleClose(profile);
    return read;
}

}  // namespace

void DnArchiveSetFolder(const char16_t* folder) {
    if (folder)
        StrCopy(s_folder, folder, MAX_PATH);
    else
        s_folder[0] = 0;
}

void DnArchiveRepairProgress(uint32_t done, uint32_t total) {
    if (done != total && !s_repair) {
        s_repair = new CRepairDlg;
        if (s_repair->Create(DN_EDITION_TITLE, DN_DLG_WIDTH, DN_DLG_HEIGHT, false)) {
            DnAddBackdrop(s_repair);
            s_repair->AddControls({new CDnCtlText(ID_TEXT, {80, 298, 404, 326}, DARK, DNTEXT_SIZE2),
                                   new CDnCtlBar(ID_BAR, {80, 330, 404, 334}, DARK)});
            s_repair->SetText(ID_TEXT, ConstTxtEmbGet(TEXT_REPAIRING));
        }
    }
    if (!s_repair)
        return;
    const uint32_t value = total ? static_cast<uint32_t>(uint64_t{done} * 4096 / total) : 4096;
    if (OsDialogGetWindow(s_repair)) {
        s_repair->SetData(ID_BAR, &value, sizeof value);
        OsDialogRedraw(s_repair);
        OsDialogPumpMessages(false);
    }
    if (done == total) {
        s_repair->Destroy();
        delete s_repair;
        s_repair = nullptr;
    }
}

uint32_t DownloadOpenArchive() {
    ASSERT(PropIsDefault());
    if (DnInstallGetOps()->patchFinish()) {
        DnArchiveOpen(false);
        return 0;
    }
    bool failed = false;
    const uint32_t other = OsCheckSingleInstance(DN_EDITION_TITLE, &failed);
    if (failed) {
        DnErrorShow(ConstTxtEmbGet(TEXT_ALREADY_RUNNING));
        DnArchiveOpen(false);
        return 0;
    }
    if (other) {
        // The other copy is in front now.
        DnArchiveOpen(false);
        return 0;
    }
    return DnArchiveOpen(true) ? 1 : 0;
}

bool DnArchiveOpen(bool open) {
    ++s_archiveRefCount;
    if (s_archive || !open)
        return true;
    char16_t path[MAX_PATH];
    ArchivePath(path, u".snapshot");
    uint32_t error = 0;
    if (PathFileExists(path))
        s_snapshot = FileArchiveOpen(path, FILE_OPEN_READ | FILE_OPEN_READ_ONLY, &error, nullptr);
    ArchivePath(path, u".dat");
    for (uint32_t tries = 0; tries < OPEN_TRIES; ++tries) {
        s_archive = FileArchiveOpen(path, FILE_OPEN_READ | FILE_OPEN_WRITE, &error, DnArchiveRepairProgress);
        if (s_archive)
            break;
        LogMsg(LOG_TYPE_ERROR, u"Cannot open archive %s (%u)", path, error);
        // Without the rights to take the file over, waiting changes nothing.
        if (!DnInstallGetOps()->isAdmin()) {
            HandleCloseSafe(s_snapshot);
            s_snapshot = nullptr;
            return false;
        }
        if (tries + 1 < OPEN_TRIES)
            IoSleep(OPEN_RETRY_MS);
    }
    if (!s_archive) {
        HandleCloseSafe(s_snapshot);
        s_snapshot = nullptr;
        TArray<char> text;
        StrArrayPrintfAnsi(&text, ConstTxtEmbGet(TEXT_CANNOT_OPEN), path);
        DnErrorShow(text.Ptr());
        return false;
    }
    OsFileAllowEveryone(path);
    FileSetDefaultArchive(s_archive);
    if (s_snapshot) {
        s_snapshotInterface = static_cast<ExeArchiveHandle*>(FileGetStore(s_snapshot));
        FileMountArchive(s_snapshot);
    }
    s_archiveInterface = static_cast<ExeArchiveHandle*>(FileGetStore(s_archive));
    return true;
}

void DnArchiveRelease() {
    ASSERT(s_archiveRefCount);
    if (--s_archiveRefCount)
        return;
    if (s_archive) {
        FileSetAutoFlush(s_archive, true);
        HandleClose(s_archive);
        s_archive = nullptr;
    }
    if (s_snapshot) {
        HandleClose(s_snapshot);
        s_snapshot = nullptr;
    }
    s_archiveInterface = nullptr;
    s_snapshotInterface = nullptr;
}

void DnArchiveSetAutoFlush(bool on) {
    if (s_archive)
        FileSetAutoFlush(s_archive, on);
}

ExeArchiveHandle* DnArchiveGetStore() {
    ASSERT(s_archiveRefCount);
    ASSERT(s_archiveInterface);
    return s_archiveInterface;
}

ExeArchiveHandle* DnArchiveGetSnapshotStore() {
    ASSERT(s_archiveRefCount);
    ASSERT(s_archive);
    return s_snapshotInterface;
}

uint32_t DnDiscInstall() {
    const DnInstallOps* ops = DnInstallGetOps();
    char16_t media[MAX_PATH];
    ops->getCdPath(media, MAX_PATH);
    if (!media[0])
        return 1;
    CDiscDlg dlg;
    dlg.m_open = dlg.Create(DN_EDITION_TITLE, DN_DLG_WIDTH, DN_DLG_HEIGHT, true);
    if (dlg.m_open)
        dlg.InstallPage();
    CopyProgress progress{&dlg, 0, 0, 0, ExeTimeGetTickMs() - DISC_PROGRESS_MS};
    bool fixed = false, canceled = false;
    uint32_t lastDisc = 1, chapter = 0;
    for (uint32_t n = 1; !canceled; ++n) {
        DiscInfo info{};
        for (;;) {
            if (ReadDiscInfo(media, &info)) {
                if (!fixed) {
                    fixed = true;
                    progress.seriesBytes = info.seriesBytes;
                    lastDisc = info.lastDisc;
                }
                if (!chapter)
                    chapter = info.chapter;
                // A description that does not fit the series is a wrong disc too.
                const bool fits = progress.byteStart < progress.seriesBytes &&
                                  info.sectionBytes <= progress.seriesBytes - progress.byteStart;
                if (info.disc == n && info.chapter == chapter && fits)
                    break;
            }
            if (!DnDiscPrompt(&dlg, n)) {
                canceled = true;
                break;
            }
        }
        if (canceled)
            break;
        progress.sectionBytes = info.sectionBytes;
        HArchive disc = nullptr;
        for (;;) {
            char16_t name[64], path[MAX_PATH];
            if (n > 1)
                StrPrintf(name, 64, u"%s%u.dat", ProductGetShortName(), n);
            else
                StrPrintf(name, 64, u"%s.dat", ProductGetShortName());
            PathCombine(path, media, name, MAX_PATH);
            uint32_t error = 0;
            disc = FileArchiveOpen(path, FILE_OPEN_READ, &error, nullptr);
            if (disc)
                break;
            if (!DnDiscPrompt(&dlg, n)) {
                canceled = true;
                break;
            }
        }
        if (canceled)
            break;
        auto* source = static_cast<ExeArchiveHandle*>(FileGetStore(disc));
        TArray<ArchiveEnumRecord> files;
        ExeFileArchiveListFiles(source, &files);
        ExeFileArchiveCopy(source, DnArchiveGetStore(), &files, DnDiscInstallProgress, &progress, &canceled);
        HandleClose(disc);
        if (canceled || n >= lastDisc)
            break;
        progress.byteStart += info.sectionBytes;
    }
    if (!canceled)
        ops->setChapter(chapter);
    dlg.Destroy();
    return canceled ? 0 : 1;
}
