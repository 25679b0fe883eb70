/*
 * Runs the full-window screen shown while a map loads. LdFrameProc receives the frame's messages:
 * creation builds the picture and the text and progress children, each update broadcast polls the
 * download layer and refreshes the texts, layout places the children, and entry into the game
 * starts the fade. The handlers share the single state s_ld, so one screen at a time may exist,
 * and its frameId must be set before a child is made or looked up. Device, download, clock, map
 * data and picture access go through the table s_ldFrameOps, which LdFrameSetOps can replace.
 */
#include "Ui/Loading/LdFrame.h"
#include "Ui/Loading/LdSnapshot.h"

#include <cstring>

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeAddr.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Const/ConstApi.h"
#include "Download/DnApi.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/GrTexFile.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Ui/UiArt.h"

namespace {

// Device metrics and the modes whose frame rate the screen sets.
constexpr uint32_t MODE_SAVED = 2;
constexpr uint32_t LOADING_FRAME_RATE = 60;

// Flags.
constexpr uint32_t FLAG_READY = 0x1, FLAG_DONE = 0x2;

// Texts.
constexpr uint32_t TEXT_ANY = 1, TEXT_SERVER = 8, TEXT_IDLE = 680, TEXT_KB = 681, TEXT_MB = 682, TEXT_STATE_3 = 683,
                   TEXT_STATE_4 = 684, TEXT_STATE_5 = 685, TEXT_COUNTER = 686;
// The shortest time between two refreshes of the progress bar and its texts; polling itself goes
// on at each update.
constexpr uint32_t TEXT_UPDATE_MS = 100;

// Child styles, colours and text styles.
constexpr uint32_t HEADER_STYLE = 0x100, PROGRESS_STYLE = 0x2100, MISSION_STYLE = 0x24000, STATUS_STYLE = 0x80100,
                   COUNTER_STYLE = 0x8100, PICTURE_STYLE = 0x2080, BANNER_STYLE = 0x80;
constexpr uint32_t SERVER_COLOR = 0xFF7F7F7F, MISSION_COLOR = 0xFFFFFFFF;
constexpr uint32_t SERVER_TEXT_STYLE = 2, MISSION_TEXT_STYLE = 8, STATUS_FONT_STYLE = 8;
constexpr uint32_t ALL_MOUSE_FLAGS = 0xFFFFFFFF;

// Pictures and their materials.
constexpr uint32_t HEADER_TEXTURE = 205453, HEADER_TEXTURE_FLAGS = 0x30;
constexpr uint32_t HEADER_OP = 7, HEADER_LAYER_FLAGS = 0x112;
constexpr uint32_t MATERIAL_FLAGS = 0x20003E0;
constexpr Coord2f HEADER_DIMS{8, 32};
constexpr uint32_t REGION_TEXTURE_FLAGS = 0x10, SNAPSHOT_TEXTURE_FLAGS = 48;
// The picture size handed to the image control, 4:3. The texture insets in BuildBackground count
// in a 1024 by 512 grid instead, so the two pairs are not interchangeable.
constexpr Coord2f REGION_DIMS{1024, 768};
// One pass blended by source alpha (buffer operation 7) of one stage: the picture's colour
// with the draw colour's alpha (stage inputs 9), so the screen's fade reaches the picture;
// both operations take their first input as it is (0).
constexpr uint32_t PICTURE_BUFFER_OP = 7, PICTURE_STAGE_INPUTS = 9, PICTURE_STAGE_OP = 0,
                   PICTURE_STAGE_FLAGS = 0x20612;
constexpr uint32_t MAP_NO_SNAPSHOT = 855;
constexpr uint32_t MAP_WORD_REGION = 2, MAP_WORD_NAME = 29;
// A larger back buffer side is scaled down to this many texels.
constexpr uint32_t SNAPSHOT_MAX_SIDE = 1024;
constexpr float SNAPSHOT_SHARPNESS = 1.0f;  // the image library's own, as mip completion uses

// Layout.
constexpr float BAR_WIDTH_SHARE = 0.8f, BAR_Y_SHARE = 1.0f / 48, HEADER_HEIGHT_SHARE = 0.13020833f;
constexpr float STATUS_GAP = 4;
constexpr float FADE_SECONDS = 1.5f;
constexpr uint32_t FADE_FLAGS = 1;

// Region pictures by region value; other regions show the first.
constexpr uint32_t kRegionPictures[] = {
    134761, 134767, 134771, 134773, 134769, 134763, 134775, 134765, 164522, 164516, 164520, 164518, 205497, 205495,
    205491, 205493, 205499, 283969, 283975, 283971, 283973, 293929, 337363, 337357, 337361, 337359, 369352,
};
// The index is the region value, so an entry inserted in the middle shifts the pictures of the
// regions after it. This check notices a changed count, but not a changed order.
static_assert(std::size(kRegionPictures) == 27);

struct State {
    // 1 while a screen exists and 0 otherwise; OnCreate and OnDestroy assert on it.
    uint32_t count;
    FrameId frameId;
    uint32_t mapId;
    uint32_t flags;
    // The frame rate read from MODE_SAVED before the screen set its own; OnDestroy writes it back.
    int32_t savedFrameRate;
    // The poll signature at the last refresh. An equal one means there is nothing new to show.
    uint32_t signature;
    uint32_t lastTextMs;
} s_ld;

// ---- The program's own operations --------------------------------------------------

int32_t GetModeMetric(uint32_t mode, uint32_t metric) {
    return GrDeviceGetModeMetric(nullptr, mode, metric);
}
void SetMetric(uint32_t mode, uint32_t metric, int32_t value) {
    GrDeviceSetMetric(nullptr, mode, metric, value);
}
// The download layer asks for the background manifests again after a cancel.
void RequestManifest() {
    DownloadRestartExtras();
}
void TrackProgress(bool track) {
    DownloadTrackProgress(track, true);
}
void Poll(uint32_t* signature, uint32_t* percent, uint32_t* state, uint32_t* bytes, uint32_t* rate,
          uint32_t* remaining) {
    DownloadUpdate(signature, percent, state, bytes, rate, remaining);
}
// The caller owns the returned handle and closes it; both callers also accept null and go on
// without the picture.
HGrTexture LoadTexture(uint32_t fileId, uint32_t textureFlags) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileMakeIdPath(fileId, path);
    return GrTextureCreateFromFile(path, textureFlags);
}
bool ValidateMaterial(HGrMaterial material) {
    return GrDeviceValidateMaterial(nullptr, material);
}

// Filled by position, so the order must follow the fields of LdFrameOps. Two entries with the same
// signature could be swapped without a compile error.
constexpr LdFrameOps kDefaultOps = {
    GetModeMetric,    SetMetric, DownloadCancelRequests,      RequestManifest, TrackProgress,
    DownloadStopTracking, Poll,  MissionCliGetServerAddress,  TimeGetMs,  ConstMissionTryGetClientData,
    LoadTexture,      LdSnapshotMap, ValidateMaterial,
};
const LdFrameOps* s_ldFrameOps = &kDefaultOps;

// ---- The screen --------------------------------------------------------------------

FrameId Child(int32_t code) {
    // Callers treat 0 as "no such child", which lets them run before the child is made.
    return FrameGetChild(s_ld.frameId, code);
}

// The parent is s_ld.frameId, so OnCreate stores that before its first call. Depths in use run
// from -1 for the picture, through 0 for banner and header and 1 for bar and texts, to 2 for the
// server address.
FrameId MakeChild(uint32_t style, int32_t code, FrameProc proc, const void* param, const char16_t* name,
                  int32_t depth) {
    const FrameId child = FrameCreate(s_ld.frameId, style, code, proc, const_cast<void*>(param), name);
    FrameSetDepth(child, depth);
    return child;
}

void SetColor(FrameId text, uint32_t color) {
    FrameSendMsg(text, CTL_TEXT_MSG_SET_COLOR, &color, nullptr);
}

void SetFontStyle(FrameId text) {
    // The style travels in the data pointer itself, whereas SetColor passes the address of its
    // value.
    FrameSendMsg(text, CTL_TEXT_MSG_SET_FONT_STYLE, reinterpret_cast<void*>(uintptr_t{STATUS_FONT_STYLE}), nullptr);
}

// A one-pass material over the picture, checked by the device before use: one the device
// cannot draw is logged and the screen goes on without its picture (null).
HGrMaterial PictureMaterial(HGrTexture texture) {
    // The creation call takes arrays, so each setting is a local passed by address as an array of
    // one element: one pass with one stage.
    const uint32_t bufferOp = PICTURE_BUFFER_OP, stages = 1, inputs = PICTURE_STAGE_INPUTS, colorOp = PICTURE_STAGE_OP,
                   alphaOp = PICTURE_STAGE_OP, texFlags = PICTURE_STAGE_FLAGS;
    const int32_t set = 0, transform = -1;
    HGrMaterial material = GrMaterialCreatePasses(1, &bufferOp, &stages, 1, &inputs, &texture, &colorOp, &alphaOp,
                                                  &texFlags, &set, &transform, MATERIAL_FLAGS, 0);
    if (!s_ldFrameOps->validateMaterial(material)) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Loading screen: the device cannot draw the picture's material");
        // A rejected material is released here, so the caller has only a non-null result to close.
        HandleClose(material);
        return nullptr;
    }
    return material;
}

// Reads the record on each call, so s_ld.mapId must already be set. A map without a record yields
// the fallback; the word index is not checked and must lie within the record.
uint32_t MapWord(uint32_t word, uint32_t fallback) {
    const ConstMissionRec* rec = s_ldFrameOps->mapRecord(s_ld.mapId);
    return rec ? rec->word[word] : fallback;
}

void BuildBackground(bool snapshot) {
    // The old picture goes first, so that LD_CHILD_PICTURE names one child only.
    if (const FrameId old = Child(LD_CHILD_PICTURE))
        FrameDestroy(old);
    const FrameId picture = MakeChild(PICTURE_STYLE, LD_CHILD_PICTURE, CtlImgProc, nullptr, nullptr, -1);
    HGrTexture texture = nullptr;
    // These defaults suit a region picture: sampling starts half a texel in and ends at 0.5 + 1024
    // - 1.5 = 1023 texels across and 511 down, short of the texture's edge. A snapshot replaces
    // all three values below.
    Coord2f dims = REGION_DIMS, texPos{0.5f / 1024, 0.5f / 512}, texSize{1 - 1.5f / 1024, 1 - 1.5f / 512};
    if (s_ld.mapId != MAP_NO_SNAPSHOT && snapshot) {
        Coord2u backBuffer{};
        if ((texture = s_ldFrameOps->snapshot(&backBuffer)) != nullptr) {
            // The back buffer's size is used rather than the texture's, whose sides may be rounded
            // to other proportions.
            dims = Coord2f{static_cast<float>(backBuffer.x), static_cast<float>(backBuffer.y)};
            texPos = Coord2f{0, 0};
            texSize = Coord2f{1, 1};
        }
    }
    // Reached for a map change without a snapshot, for MAP_NO_SNAPSHOT, and when the snapshot
    // returned null. A map without a record counts as region 0.
    if (!texture)
        texture = s_ldFrameOps->loadTexture(LdRegionPicture(MapWord(MAP_WORD_REGION, 0)), REGION_TEXTURE_FLAGS);
    if (!texture)
        return;
    HGrMaterial material = PictureMaterial(texture);
    // Closed before the null test, so the handle is released on both paths. The material is still
    // used afterwards and relies on its own hold on the texture.
    HandleClose(texture);
    if (!material)
        return;
    CtlImgSetImage(picture, material, dims, texSize, texPos);
    HandleClose(material);
}

uintptr_t BannerProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: FrameSetMouseFlags(hdr->frameId, 0, ALL_MOUSE_FLAGS); break;
        case FRAME_MSG_PAINT: {
            const auto& paint = *static_cast<const FramePaintMsg*>(data);
            if (paint.layerMask & 0x1)
                UiArtAddBottomBanner(hdr->frameId, Coord2f{paint.width, paint.height}, 0);
            break;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// Needs s_ld.mapId for the mission name. The form is applied last, once all the children exist;
// without its texture the header stays an empty frame.
void BuildProgress() {
    const FrameId mission =
        MakeChild(MISSION_STYLE, LD_CHILD_MISSION, CtlTextProc,
                  TextEncodeId(MapWord(MAP_WORD_NAME, TEXT_ID_NONE)), u"Mission", 1);
    FrameSetTextStyle(mission, MISSION_TEXT_STYLE);
    SetColor(mission, MISSION_COLOR);
    MakeChild(PROGRESS_STYLE, LD_CHILD_PROGRESS, CtlProgressProc, nullptr, nullptr, 1);
    SetFontStyle(MakeChild(STATUS_STYLE, LD_CHILD_STATUS, CtlTextProc, TextEncodeId(TEXT_IDLE), nullptr, 1));
    SetFontStyle(MakeChild(COUNTER_STYLE, LD_CHILD_COUNTER, CtlTextProc, TextEncodeId(TEXT_IDLE), nullptr, 1));
    MakeChild(BANNER_STYLE, LD_CHILD_BANNER, BannerProc, nullptr, nullptr, 0);
    const FrameId header = MakeChild(HEADER_STYLE, LD_CHILD_HEADER, CtlImgProc, nullptr, nullptr, 0);
    if (HGrTexture texture = s_ldFrameOps->loadTexture(HEADER_TEXTURE, HEADER_TEXTURE_FLAGS)) {
        const uint32_t op = HEADER_OP, layerFlags = HEADER_LAYER_FLAGS;
        HGrMaterial material = GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, MATERIAL_FLAGS, 0);
        HandleClose(texture);
        CtlImgSetImage(header, material, HEADER_DIMS, Coord2f{1, 1}, Coord2f{0, 0});
        HandleClose(material);
    }
    FrameApplyForm(s_ld.frameId, u"Loading");
}

// param points to a UiMsgMissionTravel, which is copied. With null the record stays zeroed: map 0,
// no snapshot, and progress tracking told false.
void OnCreate(FrameId frameId, const void* param) {
    ASSERTMSG(!s_ld.count++, "!count++");
    FrameSetMouseFlags(frameId, 0, ALL_MOUSE_FLAGS);
    // Must come before the two writes below, which overwrite this rate.
    s_ld.savedFrameRate = s_ldFrameOps->getModeMetric(MODE_SAVED, GR_METRIC_FRAME_RATE);
    s_ldFrameOps->setMetric(0, GR_METRIC_FRAME_RATE, LOADING_FRAME_RATE);
    s_ldFrameOps->setMetric(MODE_SAVED, GR_METRIC_FRAME_RATE, LOADING_FRAME_RATE);
    s_ld.frameId = frameId;
    const FrameId server = MakeChild(0, LD_CHILD_SERVER, CtlTextProc, nullptr, u"ServerIp", 2);
    FrameSetTextStyle(server, SERVER_TEXT_STYLE);
    SetColor(server, SERVER_COLOR);
    // Stays hidden until OnUpdate obtains an address.
    FrameShow(server, 0);
    UiMsgMissionTravel travel{};
    if (param)
        memcpy(&travel, param, sizeof(travel));
    s_ld.flags = FLAG_READY;
    s_ld.mapId = travel.mapId;
    BuildBackground(travel.sameMap != 0);
    FrameRegisterBroadcast(frameId, FRAME_MSG_UPDATE);
    // The cancel has to precede the manifest request, or it could drop what was just asked for.
    s_ldFrameOps->cancelRequests();
    s_ldFrameOps->requestManifest();
    s_ld.signature = 0;
    // Set back by one interval, so the first update passes the time test at once. With the
    // signature at 0, the idle texts stay until a poll reports another value.
    s_ld.lastTextMs = s_ldFrameOps->nowMs() - TEXT_UPDATE_MS;
    s_ldFrameOps->trackProgress(travel.serverInitiated != 0);
    BuildProgress();
}

// Undoes OnCreate: the frame rate of both modes, the tracking and the broadcast registration. The
// frame id is cleared last; the other fields keep their values until the next OnCreate sets them.
void OnDestroy(FrameId frameId) {
    ASSERTMSG(!--s_ld.count, "!--count");
    s_ldFrameOps->setMetric(0, GR_METRIC_FRAME_RATE, s_ld.savedFrameRate);
    s_ldFrameOps->setMetric(MODE_SAVED, GR_METRIC_FRAME_RATE, s_ld.savedFrameRate);
    s_ldFrameOps->stopTracking();
    FrameUnregisterBroadcast(frameId, FRAME_MSG_UPDATE);
    s_ld.frameId = 0;
}

void OnUpdate() {
    // Once the game is entered, polling stops and the texts stay as they are during the fade.
    if (s_ld.flags & FLAG_DONE)
        return;
    const FrameId server = Child(LD_CHILD_SERVER);
    // The address is asked for at each update until its family is non-zero; showing the child then
    // ends the asking.
    if (server && !FrameIsShown(server)) {
        NetAddress address{};
        s_ldFrameOps->serverAddress(&address);
        if (address.family) {
            char16_t text[32];
            ExeAddrToString(&address, text, 32, EXE_ADDR_FORMAT_ADDRESS);
            CtlTextSetCodedText(server, TextEncode(TEXT_SERVER, TEXT_PARAM_LIT1, text, TEXT_PARAM_END));
            FrameShow(server, 1);
        }
    }
    uint32_t signature = 0, percent = 0, state = 0, bytes = 0, rate = 0, remaining = 0;
    s_ldFrameOps->poll(&signature, &percent, &state, &bytes, &rate, &remaining);
    const uint32_t now = s_ldFrameOps->nowMs();
    // The signed difference survives the clock's wrap: from 0xFFFFFFF0 to 0x60 it is 112, so the
    // refresh is due. A signature change that arrives too early is not lost, because the stored
    // signature is left alone and a later update compares again.
    if (static_cast<int32_t>(now - s_ld.lastTextMs) < static_cast<int32_t>(TEXT_UPDATE_MS) ||
        signature == s_ld.signature)
        return;
    s_ld.signature = signature;
    s_ld.lastTextMs = now;
    FrameSendMsg(Child(LD_CHILD_PROGRESS), CTL_PROGRESS_MSG_SET_PERCENT, reinterpret_cast<void*>(uintptr_t{percent}),
                 nullptr);
    CtlTextSetCodedText(Child(LD_CHILD_STATUS), LdStatusText(state, bytes, rate));
    // The value 0xFFFFFFFF stands for no number to show and selects a text without one.
    CtlTextSetCodedText(Child(LD_CHILD_COUNTER),
                        remaining == 0xFFFFFFFF ? TextEncodeId(TEXT_ANY)
                                                : TextEncode(TEXT_COUNTER, TEXT_PARAM_NUM1, remaining, TEXT_PARAM_END));
    // The lines are laid out at their texts' sizes: a longer text would be cut at the old one.
    FrameInvalidateLayout(s_ld.frameId);
}

// Does nothing until bar, status and counter all exist. In a 1000 by 768 frame the bar is offered
// a width of 800; if it takes that, it starts at x 100 and y 16, with both texts 4 units above its
// top edge.
void OnLayout(float w, float h) {
    const FrameId bar = Child(LD_CHILD_PROGRESS), status = Child(LD_CHILD_STATUS), counter = Child(LD_CHILD_COUNTER);
    if (!bar || !status || !counter)
        return;
    Coord2f barSize{};
    FrameMeasure(&barSize, bar, Coord2f{BAR_WIDTH_SHARE * w, 0});
    const float barX = (w - barSize.x) / 2, barY = h * BAR_Y_SHARE;
    FrameSetRect(bar, Coord2f{barX, barY}, barSize);
    Coord2f statusSize{}, counterSize{};
    FrameGetPreferredSize(&statusSize, status);
    FrameGetPreferredSize(&counterSize, counter);
    const float textY = barY + barSize.y + STATUS_GAP;
    FrameSetRect(status, Coord2f{barX, textY}, statusSize);
    // Right-aligned to the bar. With a bar from 100 to 900, a counter 350 wide starts at 550; a
    // status text 500 wide ends at 600, so the counter is hidden rather than drawn over it.
    const float counterX = barX + barSize.x - counterSize.x;
    FrameSetRect(counter, Coord2f{counterX, textY}, counterSize);
    FrameShow(counter, counterX < barX + statusSize.x ? 0 : 1);
    // Frame units count up from the bottom edge: the strip runs across the top, clear of the
    // banner (both sit at depth 0, so an overlap would be drawn in whichever order the
    // renderer's state sort picks).
    if (const FrameId header = Child(LD_CHILD_HEADER))
        FrameSetRect(header, Coord2f{0, h - HEADER_HEIGHT_SHARE * h}, Coord2f{w, HEADER_HEIGHT_SHARE * h});
}

}  // namespace

const LdFrameOps* LdFrameGetOps() {
    return s_ldFrameOps;
}

// Null restores the defaults. Only the pointer is kept, so the caller's table must outlive its use
// here.
void LdFrameSetOps(const LdFrameOps* ops) {
    s_ldFrameOps = ops ? ops : &kDefaultOps;
}

uint32_t LdRegionPicture(uint32_t region) {
    return region < std::size(kRegionPictures) ? kRegionPictures[region] : kRegionPictures[0];
}

// Rounds each side up to a power of two, at most SNAPSHOT_MAX_SIDE: 300 becomes 512, while 768 and
// 1920 both become 1024. A side of 0 gives 1.
Coord2u LdSnapshotTextureDims(Coord2u backBuffer) {
    auto side = [](uint32_t n) {
        uint32_t p = 1;
        while (p < n && p < SNAPSHOT_MAX_SIDE)
            p <<= 1;
        return p;
    };
    return Coord2u{side(backBuffer.x), side(backBuffer.y)};
}

// Stretches the whole back buffer over the whole texture, so it is sampled from 0 to 1 without
// insets. The scaled copy is freed once the texture has been created from it; the caller owns the
// returned handle.
HGrTexture LdSnapshotTexture(const uint32_t* argb, Coord2u backBuffer) {
    const Coord2u dims = LdSnapshotTextureDims(backBuffer);
    void** bits = GrImageAlloc(GR_FORMAT_ARGB8888, dims, 1, nullptr);
    const void* source[1] = {argb};
    GrImageScale(bits, nullptr, GR_FORMAT_ARGB8888, dims, const_cast<void* const*>(source), nullptr, GR_FORMAT_ARGB8888,
                 backBuffer, SNAPSHOT_SHARPNESS);
    HGrTexture texture = GrTextureCreate(bits, GR_FORMAT_ARGB8888, dims, 1, SNAPSHOT_TEXTURE_FLAGS);
    GrImageFree(bits);
    return texture;
}

const char16_t* LdStatusText(uint32_t state, uint32_t bytes, uint32_t rate) {
    // The amount is cut down and the rate rounded to the nearest: 1500 bytes give 1 as amount or
    // rate, 1536 give 1 as amount but 2 as rate.
    const uint32_t kb = bytes / 1024, kbRate = (rate + 512) / 1024;
    switch (state) {
        case LD_STATE_IDLE: return TextEncodeId(TEXT_IDLE);
        case LD_STATE_DOWNLOADING:
            if (kb < 1000)
                return TextEncode(TEXT_KB, TEXT_PARAM_NUM1, kb, TEXT_PARAM_NUM2, kbRate, TEXT_PARAM_END);
            // The larger unit is 1000 kb, with one decimal cut off: 1,600,000 bytes are 1562 kb,
            // shown as 1 and 5. The switch happens at 1,024,000 bytes.
            return TextEncode(TEXT_MB, TEXT_PARAM_NUM1, kb / 1000, TEXT_PARAM_NUM2, kb / 100 % 10, TEXT_PARAM_NUM3,
                              kbRate, TEXT_PARAM_END);
        case LD_STATE_3: return TextEncodeId(TEXT_STATE_3);
        case LD_STATE_4: return TextEncodeId(TEXT_STATE_4);
        case LD_STATE_5: return TextEncodeId(TEXT_STATE_5);
        // A state added to the download layer needs a case here, since OnUpdate passes on whatever
        // state the poll reports.
        default: FATAL("No valid case for switch variable 'progress'");
    }
}

// Update and game-entered messages end here with 0; the others go on to the base procedure after
// their own handling. The creation data points to the parameter pointer, hence the extra
// dereference.
uintptr_t LdFrameProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: OnCreate(hdr->frameId, data ? *static_cast<void* const*>(data) : nullptr); break;
        case FRAME_MSG_DESTROY: OnDestroy(hdr->frameId); break;
        case FRAME_MSG_UPDATE: OnUpdate(); return 0;
        case FRAME_MSG_LAYOUT: {
            const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
            OnLayout(layout.width, layout.height);
            break;
        }
        case LD_MSG_GAME_ENTERED:
            LogMsgAnsi(LOG_TYPE_DEBUG, "Ui: the game was entered, the loading screen fades out");
            // Set before the fade starts, so no later update touches the children. The frame is
            // only faded here, not destroyed: the frame rate and tracking are restored when its
            // destroy message arrives.
            s_ld.flags |= FLAG_DONE;
            FrameFadeOpacity(hdr->frameId, 1, 0, FADE_SECONDS, FADE_FLAGS);
            return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
