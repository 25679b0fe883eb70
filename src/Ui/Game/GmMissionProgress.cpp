// The mission progress meters: see GmMissionProgress.h.
#include "Ui/Game/GmMissionProgress.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrWord.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Msn/MsnApi.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/UiCtlProgress.h"
#include "Ui/Services/UiTip.h"
#include "Ui/UiArt.h"

#include <algorithm>
#include <cmath>

namespace {

// Shows the mission module's progress records as a stack of panels, each with a label, a tooltip
// and a meter. The host creates a panel when a record is added, using the record's key as the
// child code, and fades it out on removal. Panel and meter store only the key, and each re-reads
// the record when a change broadcast names it. Layout runs the other way: the host's shape picks
// an orientation, which it sends to the panels and they pass on to their meters. The host's
// position picks the corner from which the stack grows.
constexpr uint32_t PANEL_STYLES = 0x100, METER_STYLES = 0x300, LABEL_STYLES = 0x80300, BAR_STYLES = 0x80;
constexpr uint32_t ART_PANEL = 143005;
constexpr float COLUMN_GAP = 3, ROW_GAP = 2;
constexpr float METER_LENGTH = 150, METER_THICKNESS = 16;
constexpr float SMOOTHING = 0.5f;
constexpr uint32_t PLACE_LABEL = 276, PLACE_FILL = 96;
constexpr uint32_t FADE_DESTROY = 1;
constexpr uint32_t TEXT_EMPTY = 1;

// Serves both broadcasts and creation parameters, since both carry a UiMsgMissionProgress; null
// data is a caller's error and asserts.
uint32_t KeyOf(const void* data) {
    ASSERTMSG(data, "msg.createParam");
    return static_cast<const UiMsgMissionProgress*>(data)->id;
}

// The record of a key; false (logged) when the mission module no longer holds it, as when
// a removal crosses an update.
bool Read(uint32_t key, MsnProgress* out) {
    if (MissionCliProgressGet(key, out))
        return true;
    LogMsg(2, u"Mission progress: no record %u", key);
    // Both callers return at once on false, so a panel or meter keeps what it last showed.
    return false;
}

// ---- Host ----

struct Host {
    FrameId frameId;
    // The half of the parent that holds the host's centre. A new host counts as upper right until
    // a position message says otherwise.
    bool lower, left;
};

// Places the panels in child order, starting at the host's corner. Coordinates grow upward, so an
// upper stack subtracts from the height: in a host 300 wide and 100 high, two panels 40 high land
// at y 60 and then at 100 - 43 - 40 = 17.
void Stack(FrameId self, const Host& h, float width, float height) {
    // The comparison is strict, so a square host is laid out as a tall one.
    const bool wide = width > height;
    float along = 0;
    // The walk takes in every child without asking about its fade, so a panel on its way out keeps
    // its slot for as long as it is still a child.
    for (FrameId panel = FrameGetRelative(self, FRAME_RELATION_CHILD_FIRST, 0); panel;
         panel = FrameGetRelative(self, FRAME_RELATION_CHILD_NEXT, panel)) {
        // The orientation has to arrive before the measuring below, because the panel's measured
        // size depends on it.
        FrameSendMsg(panel, MISSION_PROGRESS_MSG_SET_ORIENTATION, FrameWord(wide ? 0 : 1), nullptr);
        Coord2f size{};
        FrameMeasure(&size, panel, Coord2f{width, height});
        Coord2f at{};
        if (wide) {
            at.x = h.left ? 0 : width - size.x;
            at.y = h.lower ? along : height - along - size.y;
            along += size.y + COLUMN_GAP;
        } else {
            at.x = h.left ? along : width - along - size.x;
            at.y = h.lower ? 0 : height - size.y;
            along += size.x + ROW_GAP;
        }
        FrameSetRect(panel, at, size);
    }
}

// ---- Meter ----

struct Meter {
    FrameId frameId;
    uint32_t key;
    uint32_t orientation;
    // Used only on the smooth map. It starts at 0, so a new meter there shows empty first and then
    // eases toward its record's value.
    UiCtlProgressSpring spring;
};

// Valid only between the create and destroy messages; the assert catches a message that arrives
// outside that span.
Meter* GetMeter(const FrameMsgHdr* hdr) {
    ASSERTMSG(hdr->param && *hdr->param, "ptr");
    return static_cast<Meter*>(*hdr->param);
}

// Sends the spring's present value and not its target, so the bar shows the eased position.
void SendShown(const Meter& m) {
    FrameSendMsg(FrameGetChild(m.frameId, MISSION_PROGRESS_METER_CHILD_BAR), CTL_PROGRESS_MSG_SET_CURRENT,
                 FrameWord(GmMissionProgressFillValue(m.spring.value)), nullptr);
}

// Reads the whole record again, as the broadcast is used only for its key. On ordinary maps the
// bar jumps to the value and receives a rate; on the smooth map only the spring's target moves
// here.
void MeterUpdate(Meter* m) {
    MsnProgress rec{};
    if (!Read(m->key, &rec))
        return;
    const FrameId bar = FrameGetChild(m->frameId, MISSION_PROGRESS_METER_CHILD_BAR);
    if (MissionCliGetMapId() != MISSION_PROGRESS_SMOOTH_MAP) {
        FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_CURRENT, FrameWord(GmMissionProgressFillValue(rec.value)), nullptr);
        // The rate is scaled to the bar's units like the value, but stays a float and travels by
        // address: 0.01 becomes 20.48.
        float rate = rec.rate * static_cast<float>(MISSION_PROGRESS_RANGE);
        FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_RATE, &rate, nullptr);
    } else {
        // The value sent next is still the old one; the update messages then carry it toward this
        // target.
        m->spring.target = rec.value;
        SendShown(*m);
    }
    // The flags travel as the data word itself, while the two colours below are passed by address.
    FrameSendMsg(bar, UI_CTL_PROGRESS_METER_MSG_ARROWS, FrameWord(static_cast<uint32_t>(rec.flags)), nullptr);
    FrameSendMsg(bar, UI_CTL_PROGRESS_METER_MSG_BORDER_COLOR, &rec.valueA, nullptr);
    FrameSendMsg(bar, UI_CTL_PROGRESS_METER_MSG_FILL_COLOR, &rec.valueB, nullptr);
}

// ---- Panel ----

struct Panel {
    FrameId frameId;
    uint32_t key;
    uint32_t orientation;
    bool lower, right;
};

Panel* GetPanel(const FrameMsgHdr* hdr) {
    ASSERTMSG(hdr->param && *hdr->param, "ptr");
    return static_cast<Panel*>(*hdr->param);
}

// Refreshes the label and the tooltip; the meter child listens for the same broadcast and
// refreshes itself.
void PanelUpdate(Panel* p) {
    MsnProgress rec{};
    if (!Read(p->key, &rec))
        return;
    const FrameId label = FrameGetChild(p->frameId, MISSION_PROGRESS_PANEL_CHILD_LABEL);
    // A record without a label text shows an empty label rather than stopping the game.
    const bool labelled = rec.text1 && rec.text1[0];
    if (!labelled)
        LogMsg(2, u"Mission progress: record %u without a label text", p->key);
    FrameSendMsg(label, CTL_TEXT_MSG_SET_CODED_TEXT,
                 const_cast<char16_t*>(labelled ? rec.text1 : TextEncodeId(TEXT_EMPTY)), nullptr);
    // The tip's size is in bytes and includes the terminator, so a text of 5 characters passes 12.
    // A record without this text clears the tip, or one from an earlier state would remain.
    if (rec.text2 && rec.text2[0])
        FrameSetTip(p->frameId, 0, UiTipTextProc, const_cast<char16_t*>(rec.text2),
                    (StrLen(rec.text2) + 1) * sizeof(char16_t));
    else
        FrameClearTip(p->frameId);
}

}  // namespace

// The clamp comes before the unsigned rounding, which has no room for a negative. There is no
// upper clamp: 0.25 gives 512, -0.1 gives 0 and 1.5 gives 3072.
uint32_t GmMissionProgressFillValue(float fill) {
    return MathRoundToUnsigned(std::max(0.0f, fill) * static_cast<float>(MISSION_PROGRESS_RANGE));
}

uintptr_t GmMissionProgressHostProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            ASSERTMSG(!*hdr->param, "!*hdr.param");
            *hdr->param = new Host{self, false, false};
            FrameSetMouseFlags(self, 0, 0xffffffff);
            FrameRegisterBroadcast(self, UI_MSG_MISSION_PROGRESS_ADDED);
            FrameRegisterBroadcast(self, UI_MSG_MISSION_PROGRESS_REMOVED);
            return 0;
        case FRAME_MSG_DESTROY:
            delete static_cast<Host*>(*hdr->param);
            *hdr->param = nullptr;
            break;
        case UI_MSG_MISSION_PROGRESS_ADDED: {
            const uint32_t key = KeyOf(data);
            // With the key as child code there is at most one panel for a record, and a repeated
            // add finds the existing one.
            FrameId panel = FrameGetChild(self, static_cast<int32_t>(key));
            if (!panel) {
                // The broadcast's data doubles as the creation parameter, from which the panel
                // takes its key.
                panel = FrameCreate(self, PANEL_STYLES, static_cast<int32_t>(key), GmMissionProgressPanelProc, data,
                                    nullptr);
                FrameSetOpacity(panel, 0);
            }
            // This runs for an existing panel too, so a key added again while its old panel is
            // fading out starts that panel's fade-in from 0.
            FrameFadeOpacity(panel, 0, 1, MISSION_PROGRESS_FADE_IN, 0);
            FrameInvalidateLayout(self);
            break;
        }
        case UI_MSG_MISSION_PROGRESS_REMOVED:
            // A key without a panel is ignored. The panel is not destroyed on the spot, as it has
            // to stay visible while it fades.
            if (const FrameId panel = FrameGetChild(self, static_cast<int32_t>(KeyOf(data))))
                FrameFadeOpacity(panel, 1, 0, MISSION_PROGRESS_FADE_OUT, FADE_DESTROY);
            break;
        case FRAME_MSG_MEASURE: {
            // The host claims all the space it is offered, whatever the number of panels.
            const auto& m = *static_cast<const FrameMeasureMsg*>(data);
            *m.size = Coord2f{m.width, m.height};
            return 0;
        }
        case FRAME_MSG_POSITION: {
            const auto& p = *static_cast<const FramePositionMsg*>(data);
            auto* h = static_cast<Host*>(*hdr->param);
            // The centres are compared, with y growing upward: a host at y 100 and 200 high in a
            // parent of 768 has its centre at 200, below 384, and is lower. A centre exactly in
            // the middle counts as upper and right.
            const bool lower = p.y + p.height / 2 < p.parentHeight / 2;
            const bool left = p.x + p.width / 2 < p.parentWidth / 2;
            // Only a change of half asks for a new layout, so moving the host within one quarter
            // costs nothing. The null test covers a position message outside the host's lifetime.
            if (h && (lower != h->lower || left != h->left)) {
                h->lower = lower;
                h->left = left;
                FrameInvalidateLayout(self);
            }
            break;
        }
        case FRAME_MSG_LAYOUT: {
            const auto& l = *static_cast<const FrameLayoutMsg*>(data);
            if (const auto* h = static_cast<const Host*>(*hdr->param))
                Stack(self, *h, l.width, l.height);
            break;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t GmMissionProgressPanelProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!*hdr->param, "!*hdr.param");
            // The creation message's data points to the creator's parameter pointer, hence one
            // dereference before the key can be read.
            const void* param = data ? *static_cast<void* const*>(data) : nullptr;
            // The orientation starts at 0 here and in the meter, and the two must agree, since the
            // panel forwards an orientation only when it changes.
            auto* p = new Panel{self, KeyOf(param), 0, false, false};
            *hdr->param = p;
            // A local is enough, because the meter copies the key out of it while handling its own
            // create message.
            UiMsgMissionProgress create{p->key};
            FrameCreate(self, METER_STYLES, MISSION_PROGRESS_PANEL_CHILD_METER, GmMissionProgressBarProc, &create,
                        nullptr);
            FrameCreate(self, LABEL_STYLES, MISSION_PROGRESS_PANEL_CHILD_LABEL, GmMissionProgressLabelProc, nullptr,
                        nullptr);
            // This placement matches the initial right == false. The position case places the tip
            // again only when that flag changes, so the two must be kept in step.
            FrameSetTipPlacement(self, 10, 12, Coord2f{0, 0});
            FrameRegisterBroadcast(self, UI_MSG_MISSION_PROGRESS_CHANGED);
            // Comes after the label's creation, as it sends the text to that child.
            PanelUpdate(p);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            delete GetPanel(hdr);
            *hdr->param = nullptr;
            break;
        case UI_MSG_MISSION_PROGRESS_CHANGED: {
            Panel* p = GetPanel(hdr);
            // The broadcast is not addressed to one panel, so each compares the key and skips
            // changes of other records.
            if (KeyOf(data) == p->key)
                PanelUpdate(p);
            break;
        }
        case MISSION_PROGRESS_MSG_SET_ORIENTATION: {
            Panel* p = GetPanel(hdr);
            // The orientation is the data word itself and not a pointer to it.
            const auto orientation = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
            ASSERTMSG(orientation < MISSION_PROGRESS_ORIENTATIONS, "orientation < MISSION_PROGRESS_ORIENTATIONS");
            // The host sends this on every layout. Acting only on a change keeps the invalidation
            // below from asking for another layout each time.
            if (orientation != p->orientation) {
                p->orientation = orientation;
                FrameSendMsg(FrameGetChild(self, MISSION_PROGRESS_PANEL_CHILD_METER),
                             MISSION_PROGRESS_MSG_SET_ORIENTATION, data, nullptr);
                // The label is shown only beside a horizontal meter, and the layout and measure
                // cases leave it out in the vertical orientation to match.
                FrameShow(FrameGetChild(self, MISSION_PROGRESS_PANEL_CHILD_LABEL), orientation == 0);
                FrameInvalidateLayout(self);
            }
            return 0;
        }
        case FRAME_MSG_PAINT: {
            const auto& paint = *static_cast<const FramePaintMsg*>(data);
            if (paint.layerMask & 1)
                FrameAddContentNineGridThirds(self, paint.inner, UiArtName(ART_PANEL), Coord2f{32, 32}, 7, 0, 0,
                                              nullptr);
            break;
        }
        case FRAME_MSG_POSITION: {
            Panel* p = GetPanel(hdr);
            const auto& pos = *static_cast<const FramePositionMsg*>(data);
            const bool right = pos.x + pos.width / 2 > pos.parentWidth / 2;
            p->lower = pos.y + pos.height / 2 < pos.parentHeight / 2;
            if (right != p->right) {
                p->right = right;
                FrameSetTipPlacement(self, right ? 12 : 10, right ? 10 : 12, Coord2f{0, 0});
            }
            break;
        }
        case FRAME_MSG_LAYOUT: {
            const auto& l = *static_cast<const FrameLayoutMsg*>(data);
            FrameRect m{0, 0, l.width, l.height};
            if (GetPanel(hdr)->orientation == 0)
                FramePlaceInMargins(FrameGetChild(self, MISSION_PROGRESS_PANEL_CHILD_LABEL), PLACE_LABEL, &m, nullptr);
            FramePlaceInMargins(FrameGetChild(self, MISSION_PROGRESS_PANEL_CHILD_METER), PLACE_FILL, &m, nullptr);
            break;
        }
        case FRAME_MSG_MEASURE: {
            const auto& m = *static_cast<const FrameMeasureMsg*>(data);
            // Horizontal, the panel takes the offered width and adds the heights, so a label 20
            // high over a meter 16 high needs 36. Vertical, it is as wide as the meter and takes
            // the offered height.
            Coord2f meter{}, label{};
            FrameMeasure(&meter, FrameGetChild(self, MISSION_PROGRESS_PANEL_CHILD_METER), Coord2f{m.width, m.height});
            if (GetPanel(hdr)->orientation == 0) {
                FrameMeasure(&label, FrameGetChild(self, MISSION_PROGRESS_PANEL_CHILD_LABEL),
                             Coord2f{m.width, m.height});
                *m.size = Coord2f{m.width, label.y + meter.y};
            } else {
                *m.size = Coord2f{meter.x, m.height};
            }
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t GmMissionProgressBarProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!*hdr->param, "!*hdr.param");
            const void* param = data ? *static_cast<void* const*>(data) : nullptr;
            auto* m = new Meter{self, KeyOf(param), 0, UiCtlProgressSpring{0, 0, 0}};
            *hdr->param = m;
            const FrameId bar =
                FrameCreate(self, BAR_STYLES, MISSION_PROGRESS_METER_CHILD_BAR, UiCtlProgressMeterProc, nullptr, nullptr);
            // The maximum is set before the first value, as MeterUpdate sends values counted in
            // this range.
            FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_MAXIMUM, FrameWord(MISSION_PROGRESS_RANGE), nullptr);
            FrameRegisterBroadcast(self, UI_MSG_MISSION_PROGRESS_CHANGED);
            // Only the smooth map needs steps between changes. MeterUpdate makes the same map
            // test, and the two must agree, or a target would be set that nothing moves toward.
            if (MissionCliGetMapId() == MISSION_PROGRESS_SMOOTH_MAP)
                FrameRegisterBroadcast(self, FRAME_MSG_UPDATE);
            MeterUpdate(m);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            delete GetMeter(hdr);
            *hdr->param = nullptr;
            break;
        case UI_MSG_MISSION_PROGRESS_CHANGED: {
            Meter* m = GetMeter(hdr);
            if (KeyOf(data) == m->key)
                MeterUpdate(m);
            break;
        }
        case FRAME_MSG_UPDATE: {
            Meter* m = GetMeter(hdr);
            // Advances the spring by this update's time; the new value is then sent even if it
            // rounds to the same number.
            UiCtlProgressSpringStep(&m->spring, SMOOTHING, static_cast<const FrameUpdateMsg*>(data)->raw);
            SendShown(*m);
            break;
        }
        case MISSION_PROGRESS_MSG_SET_ORIENTATION: {
            const auto orientation = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
            ASSERTMSG(orientation < MISSION_PROGRESS_ORIENTATIONS, "orientation < MISSION_PROGRESS_ORIENTATIONS");
            // No test for a change is needed here, because the panel forwards only real changes.
            GetMeter(hdr)->orientation = orientation;
            FrameInvalidateLayout(self);
            return 0;
        }
        case FRAME_MSG_LAYOUT: {
            const auto& l = *static_cast<const FrameLayoutMsg*>(data);
            FrameSetRect(FrameGetChild(self, MISSION_PROGRESS_METER_CHILD_BAR), Coord2f{0, 0},
                         Coord2f{l.width, l.height});
            break;
        }
        case FRAME_MSG_MEASURE: {
            // The length grows with the space offered but never falls below 150, while the
            // thickness is fixed: an offered width of 120 gives 150 by 16, and 200 gives 200 by
            // 16.
            const auto& m = *static_cast<const FrameMeasureMsg*>(data);
            *m.size = GetMeter(hdr)->orientation == 0 ? Coord2f{std::max(m.width, METER_LENGTH), METER_THICKNESS}
                                                       : Coord2f{METER_THICKNESS, std::max(m.height, METER_LENGTH)};
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// A text control with its own insets: the class-create message names CtlTextProc as the base, and
// everything but the insets goes on to it.
uintptr_t GmMissionProgressLabelProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlTextProc; return 0;
        case FRAME_MSG_GET_INSETS: {
            auto* insets = static_cast<float*>(result);
            insets[0] = 5, insets[1] = 2, insets[2] = 5, insets[3] = 5;
            return 0;
        }
        default: return FrameCallBaseProc(hdr, data, result);
    }
}
