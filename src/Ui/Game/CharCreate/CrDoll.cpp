/*
 * Dresses the character on the pre-game stage by sending its appearance word and its parts to the
 * scene frame, and shows a row of icons for parts whose files are still on the way. The doll
 * reacts to the context's broadcasts; an item that isn't ready is sent as 0, marked in m_waiting
 * and tried again at each frame prepare. What is known about files sits in one table shared by all
 * dolls until the class shuts down. The doll tells its indicator child when a wait begins and
 * ends, and the child fades and slides the icons on its own.
 */
#include "Ui/Game/CharCreate/CrDoll.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Array.h"
#include "Char/Composite/CpsApi.h"
#include "Download/DnApi.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Gr/GrTexMod.h"
#include "Engine/Model/ModelAnim.h"
#include "Engine/Text/TextApi.h"
#include "Item/Cli/ItCliApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Game/CharCreate/CrContext.h"
#include "Ui/UiArt.h"
#include "Ui/UiPregame.h"

namespace {

// ---- operations -------------------------------------------------------------------------

constexpr uint32_t ITEM_FLAG_COMPOSITE = 0x4;
constexpr uint32_t DOWNLOAD_FLAGS = 0x10;

// An id the item module does not know needs no files: it is refused when it is put on.
void ItemFiles(uint32_t item, std::vector<uint32_t>* files) {
    files->clear();
    if (!ItemCliValidate(item))
        return;
    // A composite item can need several files, listed by its manifest; any other item needs
    // exactly one.
    if (ItemCliGetData(item).flags & ITEM_FLAG_COMPOSITE) {
        TArray<uint32_t> manifest;
        CpsGetManifestFiles(1, &item, &manifest);
        files->assign(manifest.Ptr(), manifest.Ptr() + manifest.Count());
    } else {
        files->push_back(ItemCliGetData(item).fileId);
    }
}

void RequestFile(uint32_t fileId) {
    DownloadRequestFiles(1, &fileId, DOWNLOAD_FLAGS);
}

// The error code is dropped: FileReady takes a null handle as not available yet and tries again on
// its next call.
HFile OpenFile(uint32_t fileId) {
    uint32_t error = 0;
    return FileOpenById(fileId, FILE_OPEN_READ, &error);
}

void Advance(float seconds) {
    CpsUpdate();
    ModelUpdate(seconds);
}

constexpr CrDollOps kDefaultOps = {ItemCliValidate, ItemFiles, RequestFile, OpenFile, FileIsLoaded,
                                   HandleClose,     Advance,   GrTextureSetModifyBudget};
const CrDollOps* s_crDollOps = &kDefaultOps;

const CrDollOps& Ops() {
    return *s_crDollOps;
}

// ---- file readiness ---------------------------------------------------------------------

struct FileRecord {
    uint32_t fileId;  // the key: first
    HFile file;
    // Once set, the record stays in the table without a handle, so later questions about the file
    // are answered without opening it again.
    bool loaded;
    HashLink link;
};
// Made by the first FileReady call and null again after ReleaseFiles.
THashTable<FileRecord>* s_files;

void ReleaseFiles() {
    if (!s_files)
        return;
    while (FileRecord* record = s_files->Head()) {
        // Unlinked before it is deleted, because the table's link lives inside the record.
        s_files->Unlink(record);
        if (record->file)
            Ops().closeFile(record->file);
        delete record;
    }
    delete s_files;
    s_files = nullptr;
}

// Polls without blocking. The first call for a file requests it; this and later calls try to open
// it and ask whether it has loaded, until the answer is yes and is remembered.
bool FileReady(uint32_t fileId) {
    if (!s_files)
        s_files = new THashTable<FileRecord>(offsetof(FileRecord, link));
    FileRecord* record = s_files->FindDword(fileId);
    if (!record) {
        Ops().requestFile(fileId);
        record = new FileRecord{fileId, nullptr, false, {}};
        // The link has to be initialised before the record is added to the table.
        HashLinkInit(&record->link);
        s_files->Add(record, HashKeyDword(fileId));
    }
    if (record->loaded)
        return true;
    if (!record->file)
        record->file = Ops().openFile(fileId);
    if (!record->file || !Ops().fileLoaded(record->file))
        return false;
    record->loaded = true;
    // A finished file needs no handle; clearing it also keeps ReleaseFiles from closing it twice.
    Ops().closeFile(record->file);
    record->file = nullptr;
    return true;
}

// While the new character is being entered the stage must not change.
bool Entering() {
    // Stays 0 when no frame answers, which counts as not entering.
    uint32_t answer = 0;
    FrameBroadcast(UI_MSG_LEAVE_HANDLED, nullptr, &answer);
    return answer != 0;
}

bool ItemReady(uint32_t item) {
    if (Entering())
        return false;
    std::vector<uint32_t> files;
    Ops().itemFiles(item, &files);
    // Because of that stop, a file is requested only once those before it in the list are loaded.
    // An empty list counts as ready, so an unknown id gets through to SetEquip, which refuses it.
    return std::all_of(files.begin(), files.end(), FileReady);  // stops at the first not ready
}

// ---- doll -------------------------------------------------------------------------------

constexpr uint32_t EQUIP_SLOTS = 9;
constexpr uint32_t EQUIP_WEAPON = 0, EQUIP_OFFHAND = 1, EQUIP_HEAD = 4;
constexpr uint32_t STEP_BODY = 4;
constexpr uint32_t BUDGET_UNLIMITED = 0, BUDGET_PER_FRAME = 1;

// Two numberings meet here: Refresh takes page slots, while SetEquip, m_waiting and the indicator
// use equip slots. CrContext::EquipSlot converts the first into the second.
class CDoll : public CUiCtlInstance {
public:
    void OnCreate(void* data) override {
        // The create parameter is the address of a context pointer, not the context itself.
        m_context = *static_cast<CrContext* const*>(data);
        ASSERTMSG(m_context, "msg.createParam");
        // The limit on texture changes is lifted for as long as the doll exists; OnDestroy puts
        // the per-frame budget back.
        Ops().setModifyBudget(BUDGET_UNLIMITED);
        // Has to exist before RefreshAll, which may send it the start of a wait.
        FrameCreate(m_frameId, 0, CR_DOLL_CHILD_DOWNLOAD, CrDownloadProc, nullptr, u"Download");
        for (uint32_t msgId : kMessages)
            FrameRegisterBroadcast(m_frameId, msgId);
        SendWord();
        TakeShowHead();
        RefreshAll();
        FrameApplyForm(m_frameId, u"CharCreate-Doll");
    }

    void OnDestroy() override {
        for (uint32_t msgId : kMessages)
            FrameUnregisterBroadcast(m_frameId, msgId);
        Ops().setModifyBudget(BUDGET_PER_FRAME);
    }

    void OnShow(void* data) override {
        SendScene(PREGAME_MSG_FOCUS_CREATION, data);
    }

    void OnFramePrepare(void* data) override {
        // While entering, neither the parts nor the animation move on.
        if (Entering())
            return;
        for (uint32_t slot = 0; slot < CR_SLOTS; ++slot) {
            const uint32_t e = CrContext::EquipSlot(slot);
            if (e == CR_EQUIP_NONE || !((m_waiting >> e) & 1))
                continue;
            const uint32_t item = m_context->SlotItem(slot);
            if (!item) {
                // The item went away before its files came: its download is no longer shown.
                EndWait(e);
                SetEquip(e, 0);
            } else if (ItemReady(item)) {
                // Clears the waiting bit too, so the slot isn't looked at again on the next frame.
                SetEquip(e, item);
            }
        }
        Ops().advance(data ? *static_cast<const float*>(data) : 0.0f);
    }

    // Runs for every appearance or sex broadcast. A change of face or hair only resends the word;
    // a change of sex, profession or look set takes all parts off, sends the word and then dresses
    // the body again.
    void OnLook() {
        const uint32_t sex = m_context->Sex(), profession = m_context->Profession(), lookSet = m_context->LookSet();
        const bool changed = sex != m_sex || profession != m_profession || lookSet != m_lookSet;
        m_sex = sex;
        m_profession = profession;
        m_lookSet = lookSet;
        if (changed) {
            // Covers all nine equip slots, including 7 and 8, which no page slot maps to and
            // RefreshAll therefore doesn't fill again.
            for (uint32_t e = 0; e < EQUIP_SLOTS; ++e)
                SendPart(0, e);
        }
        SendWord();
        if (changed)
            RefreshAll();
    }

    void TakeShowHead() {
        const bool showHead = m_context->Flags(CR_FLAG_SHOW_HEAD) != 0;
        if (showHead == m_showHead)
            return;
        m_showHead = showHead;
        // Page slot 0 is the head, the only part this flag affects.
        Refresh(0);
    }

    void RefreshAll() {
        for (uint32_t slot = 0; slot < CR_SLOTS; ++slot)
            Refresh(slot);
    }

    void Refresh(uint32_t slot) {
        // A slot with a dye queued or in flight is about to get another item; the context's
        // CR_MSG_SLOT_ITEM brings the doll back here when that happens.
        if (slot >= CR_SLOTS || m_context->Queued(slot) || m_context->Outstanding(slot))
            return;
        const uint32_t e = CrContext::EquipSlot(slot);
        if (e == CR_EQUIP_NONE)
            return;
        const uint32_t item = m_context->SlotItem(slot);
        if (item && !ItemReady(item)) {
            // Takes the old part off during the wait. The bit is set afterwards, and a repeated
            // begin for the same slot is ignored by the indicator.
            SetEquip(e, 0);
            m_waiting |= 1u << e;
            Indicator(CR_DOWNLOAD_MSG_BEGIN, e);
            return;
        }
        // With item 0 a waiting bit survives this call; OnFramePrepare finds the empty slot and
        // ends the wait.
        SetEquip(e, item);
    }

private:
    void SendScene(uint32_t msgId, void* data) {
        // With no scene frame the message is dropped, so the doll also runs without a stage.
        if (const FrameId scene = m_context->SceneFrame())
            FrameSendMsg(scene, msgId, data, nullptr);
    }
    void SendWord() { SendScene(PREGAME_MSG_SET_CREATION_APPEARANCE, reinterpret_cast<void*>(uintptr_t{m_context->Word()})); }
    void SendPart(uint32_t item, uint32_t e) {
        // Sent by the address of a local, so the receiver may use it only during the call;
        // SendWord puts the value in the pointer itself.
        UiPregameAppearancePart part{item, e};
        SendScene(PREGAME_MSG_SET_CREATION_APPEARANCE_PART, &part);
    }
    void Indicator(uint32_t msgId, uint32_t e) {
        FrameSendMsg(FrameGetChild(m_frameId, CR_DOLL_CHILD_DOWNLOAD), msgId, reinterpret_cast<void*>(uintptr_t{e}),
                     nullptr);
    }
    void EndWait(uint32_t e) {
        m_waiting &= ~(1u << e);
        // Sent even when nothing was waiting; the indicator ignores a slot it doesn't show.
        Indicator(CR_DOWNLOAD_MSG_END, e);
    }

    void SetEquip(uint32_t e, uint32_t item) {
        // Tested before the item may be hidden below, so a ready item ends its wait even at a step
        // that doesn't show it.
        if (item)
            EndWait(e);
        const bool bodyStep = m_context->Step() == STEP_BODY;
        // Weapon and off-hand show only at step 4, the head only there and with the show-head flag
        // on. At step 3 a helmet is sent as 0; the CR_MSG_STATE broadcast on reaching step 4
        // refreshes every slot and sends it again.
        if (((e == EQUIP_WEAPON || e == EQUIP_OFFHAND) && !bodyStep) || (e == EQUIP_HEAD && !(bodyStep && m_showHead)))
            item = 0;
        if (item && !Ops().itemValid(item)) {
            LogMsgAnsi(LOG_TYPE_ERROR, "Invalid item id %u set on slot %u", item, e);
            item = 0;
        }
        SendPart(item, e);
    }

    static constexpr uint32_t kMessages[] = {FRAME_MSG_PREPARE, CR_MSG_APPEARANCE, CR_MSG_SEX,  CR_MSG_SLOT_ITEM,
                                             CR_MSG_FLAGS,      CR_MSG_STATE};
    CrContext* m_context = nullptr;
    // Impossible at first, so that the first change of look is always seen.
    uint32_t m_sex = 2, m_profession = CR_PROFESSION_NONE, m_lookSet = 3;
    // One bit per equip slot: a wait on page slot 0 sets bit 4.
    uint32_t m_waiting = 0;
    bool m_showHead = false;
};

// ---- download indicator -----------------------------------------------------------------

constexpr uint32_t kIcons[EQUIP_SLOTS] = {8, 8, 2, 3, 4, 5, 6, 2, 2};
constexpr uint32_t ART_ICONS = 122641, TEXT_LABEL = 684, LABEL_STYLE = 0x22000;
constexpr float FADE_SECONDS = 0.5f, ICON_SIZE = 24, LABEL_GAP = 4;
constexpr uint32_t FADE_DESTROY = 1;
// Shared by all indicators; it lives from class init to class shutdown.
HFrameImageList s_imageList;

// The vector's order is the row's order, left to right. An entry leaves it as soon as its wait
// ends, while its icon frame is still fading out.
class CDownload : public CUiCtlInstance {
public:
    void OnCreate(void*) override {
        const FrameId label = FrameCreate(m_frameId, LABEL_STYLE, CR_DOWNLOAD_CHILD_LABEL, CtlTextProc,
                                          const_cast<char16_t*>(TextEncodeId(TEXT_LABEL)), u"Label");
        FrameSetOpacity(label, 0);
        FrameRegisterBroadcast(m_frameId, FRAME_MSG_PREPARE);
    }

    void OnDestroy() override { FrameUnregisterBroadcast(m_frameId, FRAME_MSG_PREPARE); }

    void Begin(uint32_t e) {
        // Refusing a slot already in the row lets the doll announce the same wait repeatedly.
        if (e >= EQUIP_SLOTS || kIcons[e] == CR_DOWNLOAD_NO_ICON || Find(e) != m_entries.end())
            return;
        if (m_entries.empty())
            FrameFadeOpacity(Label(), 0, 1, FADE_SECONDS, 0);
        m_entries.push_back(Entry{0, 0, 0, 0, e});
        // Equip slots 0..8 use child ids 1..9; End and OnFramePrepare find the icon by the same
        // sum.
        const FrameId icon = FrameCreate(m_frameId, 0, static_cast<int32_t>(e + 1), CtlImgProc, nullptr, nullptr);
        Coord2f texDims{}, texPos{};
        const HGrMaterial material = FrameImageListGetImage(s_imageList, kIcons[e], &texDims, &texPos);
        CtlImgSetImage(icon, material, Coord2f{ICON_SIZE, ICON_SIZE}, texDims, texPos);
        HandleClose(material);
        FrameFadeOpacity(icon, 0, 1, FADE_SECONDS, 0);
        Arrange();
        Entry& entry = m_entries.back();
        // Arrange has just set the new entry to slide in from x 0. This places it at its target
        // instead, so only the older icons slide.
        entry.x = entry.from = entry.target;
        entry.progress = 1;
        FrameSetRect(icon, Coord2f{entry.x, 0}, Coord2f{ICON_SIZE, ICON_SIZE});
    }

    void End(uint32_t e) {
        const auto found = Find(e);
        if (found == m_entries.end())
            return;
        FrameFadeOpacity(FrameGetChild(m_frameId, static_cast<int32_t>(e + 1)), 1, 0, FADE_SECONDS, FADE_DESTROY);
        m_entries.erase(found);
        // The remaining icons slide together to close the gap.
        Arrange();
        if (m_entries.empty())
            FrameFadeOpacity(Label(), 1, 0, FADE_SECONDS, 0);
    }

    void OnFramePrepare(void* data) override {
        const float seconds = data ? *static_cast<const float*>(data) : 0.0f;
        for (Entry& entry : m_entries) {
            // Progress grows by the seconds passed and stops at 1, so a slide takes one second.
            // From 100 to 76, a quarter of a second in, x is 100 - 24 * 0.25 = 94.
            entry.progress = std::min(1.0f, entry.progress + seconds);
            entry.x = entry.from + (entry.target - entry.from) * entry.progress;
            FrameSetRect(FrameGetChild(m_frameId, static_cast<int32_t>(entry.slot + 1)), Coord2f{entry.x, 0},
                         Coord2f{ICON_SIZE, ICON_SIZE});
        }
    }

    void OnLayout(void*) override { FrameSetRect(Label(), Coord2f{0, 0}, LabelSize()); }

private:
    struct Entry {
        float from, target, progress, x;
        uint32_t slot;
    };
    FrameId Label() const { return FrameGetChild(m_frameId, CR_DOWNLOAD_CHILD_LABEL); }
    Coord2f LabelSize() const {
        Coord2f size{};
        FrameMeasure(&size, Label(), Coord2f{0, 0});
        return size;
    }
    std::vector<Entry>::iterator Find(uint32_t e) {
        return std::find_if(m_entries.begin(), m_entries.end(), [e](const Entry& entry) { return entry.slot == e; });
    }
    void Arrange() {
        const float x0 = LabelSize().x + LABEL_GAP;
        for (size_t k = 0; k < m_entries.size(); ++k) {
            Entry& entry = m_entries[k];
            // Starts from where the icon is now, so a change in the middle of a slide causes no
            // jump.
            entry.from = entry.x;
            // With a label 60 wide the row starts at 64, and the third icon stands two spacings
            // further on.
            entry.target = x0 + CR_DOWNLOAD_SPACING * static_cast<float>(k);
            entry.progress = 0;
        }
    }

    std::vector<Entry> m_entries;
};

}  // namespace

const CrDollOps& CrDollGetOps() {
    return *s_crDollOps;
}

void CrDollSetOps(const CrDollOps* ops) {
    s_crDollOps = ops ? ops : &kDefaultOps;
}

uint32_t CrDownloadIcon(uint32_t equipSlot) {
    return equipSlot < EQUIP_SLOTS ? kIcons[equipSlot] : CR_DOWNLOAD_NO_ICON;
}

// The context's broadcasts are handled here; everything else, such as creation and frame prepare,
// goes on to UiCtlInstanceProc. Class shutdown concerns no single doll, so it touches only the
// shared file table.
uintptr_t CrDollProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_SHUTDOWN: ReleaseFiles(); return 0;
    case CR_MSG_APPEARANCE:
    case CR_MSG_SEX: UiCtlInstanceGet<CDoll>(hdr)->OnLook(); return 0;
    case CR_MSG_SLOT_ITEM:
        // The broadcast carries the page slot in the data pointer itself.
        UiCtlInstanceGet<CDoll>(hdr)->Refresh(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)));
        return 0;
    case CR_MSG_FLAGS: UiCtlInstanceGet<CDoll>(hdr)->TakeShowHead(); return 0;
    // The step decides which parts SetEquip hides, so each slot is sent again.
    case CR_MSG_STATE: UiCtlInstanceGet<CDoll>(hdr)->RefreshAll(); return 0;
    default: break;
    }
    return UiCtlInstanceProc<CDoll>(hdr, data, result);
}

uintptr_t CrDownloadProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // Meaningful only for the begin and end messages, which carry an equip slot here; the other
    // cases don't use it.
    const auto e = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        ASSERTMSG(!s_imageList, "!s_imageList");
        s_imageList =
            FrameImageListCreateFromArt(0, 7, 18, Coord2u{16, 16}, Coord2u{64, 32}, UiArtName(ART_ICONS), 8);
        return 0;
    case FRAME_MSG_CLASS_SHUTDOWN:
        HandleCloseSafe(s_imageList);
        // Cleared so that a later class init passes its assertion.
        s_imageList = nullptr;
        return 0;
    case CR_DOWNLOAD_MSG_BEGIN: UiCtlInstanceGet<CDownload>(hdr)->Begin(e); return 0;
    case CR_DOWNLOAD_MSG_END: UiCtlInstanceGet<CDownload>(hdr)->End(e); return 0;
    default: break;
    }
    return UiCtlInstanceProc<CDownload>(hdr, data, result);
}
