/*
 * Shows a small indicator with a ping picture, a transfer picture and a tooltip. A one-second
 * timer refreshes the ping and rebuilds the tooltip, while the update broadcast follows the
 * download byte count and shows or hides the transfer picture. BuildTip is where the ping state is
 * derived, and a changed state leads to a repaint. Tracking and the ping images are shared by the
 * indicators; shown bytes, ping and text belong to each one. The measurements come through
 * s_uiDnStatOps, which can be replaced.
 */
#include "Ui/UiDnStat.h"

#include <cmath>
#include <limits>
#include <vector>

#include "Base/Os/Exe/ExeAddr.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Download/DnApi.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrTexFile.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Net/Cli/GcApi.h"
#include "Ui/Controls/UiCtlInstance.h"

namespace {

// Art: the three ping pictures side by side, and the transfer picture.
constexpr uint32_t PING_ART_FILE_ID = 277147;
constexpr uint32_t TRANSFER_ART_FILE_ID = 8976;
constexpr float SIZE = 16;
constexpr int32_t CHILD_TRANSFER = 0;

// Texts: frame rate, ping, server address, downloaded amount (KB, MB), and the line break.
constexpr uint32_t TEXT_FRAME_RATE = 47357, TEXT_PING = 47339, TEXT_SERVER = 47338;
constexpr uint32_t TEXT_KB = 47336, TEXT_MB = 47337, TEXT_DOWNLOADED = 8, TEXT_BREAK = 2;
// Lower bounds of the worse state: 249 ms is good, 250 and 749 are fair, 750 is poor.
constexpr uint32_t PING_FAIR_MS = 250, PING_POOR_MS = 750;
// 1000 times 1024, so the KB figure ends at 999 and a tenth of an MB is exactly 102,400 bytes.
constexpr uint32_t MB_BYTES = 1024000;

// The program's frame-rate counter over its period.
constexpr uint32_t PERF_COUNTER_FRAMES = 4, PERF_PERIOD = 3;

void PollBytes(uint32_t* bytes) {
    DownloadGetTrackedBytes(bytes);
}
void TrackProgress() {
    DownloadTrackProgress(false, false);
}
uint32_t FrameRate() {
    return GrPerfGetCounter(PERF_COUNTER_FRAMES, PERF_PERIOD);
}

const UiDnStatOps kDefaultOps = {PollBytes,  DownloadIsBusy, TrackProgress, DownloadStopTracking,
                                 GcApiGetLatency, MissionCliGetServerAddress, FrameRate};
const UiDnStatOps* s_uiDnStatOps = &kDefaultOps;

// Enabled is the setting made from outside; started says that a tracking run is going on. A run
// begins in OnUpdate once downloads are pending, not when the setting is made.
bool s_trackingEnabled;
bool s_trackingStarted;
HFrameImageList s_images;
class CDnStat;
// The live indicators (one or two: the pre-game scene's and the game view's).
std::vector<const CDnStat*> s_live;

// May be called repeatedly: the flag lets one stop through for each start.
void StopTracking() {
    if (!s_trackingStarted)
        return;
    s_trackingStarted = false;
    s_uiDnStatOps->stopTracking();
}

class CDnStat : public CUiCtlInstance {
public:
    void OnCreate(void*) override {
        s_live.push_back(this);
        FrameSetMouseFlags(m_frameId, 0x10, 0x28);
        // Takes the present count as the baseline, so bytes loaded earlier appear in the first
        // tooltip but do not count as a change. It must therefore precede BuildTip.
        s_uiDnStatOps->pollBytes(&m_bytesShown);
        FrameRegisterBroadcast(m_frameId, FRAME_MSG_UPDATE);
        CreateTransferPicture();
        FrameSetTimer(m_frameId, 0, 1.0f);
        BuildTip();
    }
    void OnDestroy() override {
        std::erase(s_live, this);
    }
    void OnPaint(void* data) override {
        const auto* paint = static_cast<const FramePaintMsg*>(data);
        // The ping state doubles as the index into the image list, so the order of the good, fair
        // and poor values must match the pictures, and UI_DNSTAT_PING_NONE must stay above them.
        if (m_pingState < UI_DNSTAT_PING_NONE && s_images && (paint->layerMask & 1))
            FrameAddContentImage(m_frameId, paint->inner, s_images, m_pingState, 0, nullptr);
    }
    void OnMeasure(void* data) override {
        *static_cast<const FrameMeasureMsg*>(data)->size = Coord2f{SIZE, SIZE};
    }
    void OnTimer(void* data) override {
        if (static_cast<const FrameTimerMsg*>(data)->timerId != 0)
            return;
        // The timer is set again on each tick to keep the refresh going.
        FrameSetTimer(m_frameId, 0, 1.0f);
        s_uiDnStatOps->pingStats(&m_currentPing, &m_averagePing);
        BuildTip();
    }
    // Works out whether the transfer picture should show, then acts on the difference from what is
    // shown. With tracking disabled, show stays false, so a visible picture is hidden on the next
    // update.
    void OnUpdate(void* data) override {
        m_secondsSinceChange += data ? static_cast<const FrameUpdateMsg*>(data)->raw : 0.0f;
        bool changed = false, show = false;
        uint32_t bytes = m_bytesShown;
        if (s_trackingEnabled) {
            if (!s_trackingStarted && s_uiDnStatOps->downloadsPending()) {
                // Starts the linger period at the beginning of the run, so the picture appears
                // even before the first byte is counted.
                m_secondsSinceChange = 0;
                s_trackingStarted = true;
                s_uiDnStatOps->trackProgress();
            }
            if (s_trackingStarted) {
                s_uiDnStatOps->pollBytes(&bytes);
                changed = bytes != m_bytesShown;
                // The picture stays through short pauses: a new byte count, a recent change or a
                // pending download is each enough to keep it.
                show = changed || m_secondsSinceChange <= UI_DNSTAT_LINGER_SECONDS || s_uiDnStatOps->downloadsPending();
            }
        }
        if (show != m_transferShown) {
            m_transferShown = show;
            FrameShow(FrameGetChild(m_frameId, CHILD_TRANSFER), show);
            // Hiding the picture also ends the run; the next pending download starts another.
            if (!show)
                StopTracking();
        }
        if (changed) {
            m_secondsSinceChange = 0;
            m_bytesShown = bytes;
            BuildTip();
        }
    }

    void CreateTransferPicture() {
        char16_t path[FILE_ID_PATH_CHARS];
        FileMakeIdPath(TRANSFER_ART_FILE_ID, path);
        HGrTexture texture = GrTextureCreateFromFile(path, 0x10);
        HGrMaterial material = nullptr;
        if (texture) {
            const uint32_t op = 7, layerFlags = 0x12;
            material = GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, 0x20003E0, 0);
            // The texture handle is needed just to build the material. If the file gave no
            // texture, material stays null and the picture is created without one.
            HandleClose(texture);
        }
        CtlImgRecord picture{material, Coord2f{1, 1}, Coord2f{0, 0}, Coord2f{SIZE, SIZE}};
        const FrameId child = FrameCreate(m_frameId, 0x100, CHILD_TRANSFER, CtlImgProc, &picture, nullptr);
        HandleCloseSafe(material);
        constexpr uint32_t ALL_SIDES = FRAME_ANCHOR_LEFT | FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_BOTTOM | FRAME_ANCHOR_TOP;
        FrameSetPosition(child, FramePosition{ALL_SIDES, 0, 0, 0, 0});
        // Hidden to agree with m_transferShown, which starts false. OnUpdate calls FrameShow on a
        // difference alone, so a picture left visible here would stay so.
        FrameShow(child, 0);
    }

    // Separates a new line of the tooltip from what is there.
    void Break() {
        if (m_tip.Count()) {
            TextAppendIdInto(&m_tip, TEXT_BREAK);
            TextAppendIdInto(&m_tip, TEXT_BREAK);
        }
    }

    // Writes the text afresh from the current values: frame rate first, then ping, server and
    // downloaded amount where known. It also sets the ping state, so it must run after either ping
    // figure changes.
    void BuildTip() {
        TextEncodeInto(&m_tip, TEXT_FRAME_RATE, TEXT_PARAM_NUM1, s_uiDnStatOps->frameRate(), 0);
        const uint32_t before = m_pingState;
        // Two zeros mean that no ping is known. A current ping of 0 with an average above 0 still
        // counts as a measurement and gives the good state.
        if (m_currentPing || m_averagePing) {
            Break();
            TextAppendInto(&m_tip, TEXT_PING, TEXT_PARAM_NUM1, m_currentPing, TEXT_PARAM_NUM2, m_averagePing, 0);
            m_pingState = m_currentPing < PING_FAIR_MS   ? UI_DNSTAT_PING_GOOD
                          : m_currentPing < PING_POOR_MS ? UI_DNSTAT_PING_FAIR
                                                         : UI_DNSTAT_PING_POOR;
        } else {
            m_pingState = UI_DNSTAT_PING_NONE;
        }
        // The painted picture depends on the state alone, so new figures within the same state
        // need no repaint.
        if (m_pingState != before)
            FrameInvalidate(m_frameId);
        NetAddress server{};
        s_uiDnStatOps->serverAddress(&server);
        // A zero family means the address was left unset, and the line is skipped.
        if (server.family) {
            char16_t text[32];
            ExeAddrToString(&server, text, 32, EXE_ADDR_FORMAT_ADDRESS);
            Break();
            TextAppendInto(&m_tip, TEXT_SERVER, TEXT_PARAM_LIT1, text, 0);
        }
        if (m_bytesShown) {
            // 1,023,999 bytes give 999 KB. 1,536,000 bytes give 1 MB and the tenths digit 15 % 10
            // = 5; both divisions round down.
            const char16_t* amount =
                m_bytesShown < MB_BYTES
                    ? TextEncode(TEXT_KB, TEXT_PARAM_NUM1, m_bytesShown / 1024, 0)
                    : TextEncode(TEXT_MB, TEXT_PARAM_NUM1, m_bytesShown / MB_BYTES, TEXT_PARAM_NUM2,
                                 (m_bytesShown / 102400) % 10, 0);
            Break();
            TextAppendInto(&m_tip, TEXT_DOWNLOADED, TEXT_PARAM_CODED1, amount, 0);
        }
        const char16_t* tip = m_tip.Ptr();
        FrameSetTip(m_frameId, 0, CtlTextProc, const_cast<char16_t*>(tip),
                    TextCodedWords(tip) * static_cast<uint32_t>(sizeof(char16_t)));
        FrameSetTipPlacement(m_frameId, 3, 12, Coord2f{0, 0});
        // The frame rate line is always there, so the tooltip never goes empty.
    }

    CTextWords m_tip;
    uint32_t m_averagePing = 0;
    uint32_t m_bytesShown = 0;
    uint32_t m_currentPing = 0;
    bool m_transferShown = false;
    uint32_t m_pingState = UI_DNSTAT_PING_NONE;
    // Infinite until the first change, so the linger test fails for a new indicator that joins a
    // run already going.
    float m_secondsSinceChange = std::numeric_limits<float>::infinity();
};

}  // namespace

uintptr_t UiDnStatProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // The class messages handle the image list shared by the indicators and return before any
    // instance is involved; the rest go to the CDnStat object.
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_INIT: {
            char16_t path[FILE_ID_PATH_CHARS];
            FileMakeIdPath(PING_ART_FILE_ID, path);
            s_images = FrameImageListCreateFromArt(0x11, 7, 0x12, Coord2u{16, 16}, Coord2u{64, 16}, path, 3);
            return 0;
        }
        case FRAME_MSG_CLASS_SHUTDOWN:
            HandleCloseSafe(s_images);
            s_images = nullptr;
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CDnStat>(hdr, data, result);
}

void UiDnStatSetOps(const UiDnStatOps* ops) {
    s_uiDnStatOps = ops ? ops : &kDefaultOps;
}

// Disabling ends a run at once, without waiting for an indicator's next update.
void UiDnStatSetTracking(bool enable) {
    s_trackingEnabled = enable;
    if (!enable)
        StopTracking();
}

bool UiDnStatIsTracking() {
    return s_trackingEnabled;
}

// The text in the view points into the indicator's own tooltip buffer: copy it if it must survive
// the next rebuild or the frame. An unknown frame returns false and leaves the view untouched.
bool UiDnStatGetView(FrameId frameId, UiDnStatView* view) {
    for (const CDnStat* stat : s_live) {
        if (stat->m_frameId != frameId)
            continue;
        *view = UiDnStatView{stat->m_pingState, stat->m_transferShown, stat->m_bytesShown,
                             stat->m_tip.Count() ? stat->m_tip.Ptr() : nullptr};
        return true;
    }
    return false;
}
