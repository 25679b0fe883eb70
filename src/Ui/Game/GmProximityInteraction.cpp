// Proximity interactions: see GmProximityInteraction.h.
#include "Ui/Game/GmProximityInteraction.h"

#include <algorithm>

#include "AgentView/AvApi.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImageList.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Item/Cli/ItCliApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Game/Controls/GmCtlItemImage.h"
#include "Ui/Game/GmAgentNameLabel.h"
#include "Ui/Game/GmCoreAction.h"
#include "Ui/UiArt.h"
#include "Ui/UiInput.h"

namespace {

// Scan stamps what it finds with this value and flips all bits afterwards, so the next scan uses
// 0xAAAAAAAA and the one after this again. Two values are enough, because an entry that outlives a
// scan carries that scan's stamp.
constexpr uint32_t GENERATION_START = 0x55555555;
constexpr uint32_t ACTION_TALK = 2, ACTION_PICK_UP = 3, ACTION_USE = 5;
constexpr uint32_t ART_ICONS = 151338, ART_ICONS_LARGE = 382152, ART_BACKGROUND = 382150;
constexpr uint32_t NAME_STYLES_TALK = 0x9000, NAME_STYLES = 0x1000, NAME_TEXT_STYLE = 7;
constexpr float GLYPH_SIZE = 28, GLYPH_LIFT = 57.6f + 14, LIST_LEFT = 28;
constexpr uint32_t LAYER_GLYPH = 5;

// ---- The tracker ----------------------------------------------------------------------------

void Position(uint32_t agent, float out[3]) {
    AvGetPosition(out, agent);
}
bool Valid(uint32_t agent) {
    return AgentValidate(agent);
}
// The initialisers follow the field order of GmProximityOps; reordering the struct's fields means
// reordering these.
const GmProximityOps kDefaultOps = {AvGetViewAgent, Valid, Position, AvQueryRect, GmCoreActionGetDefault};
// Not null at any time, since GmProximitySetOps turns null into the default table; the tracker
// calls through it unchecked.
const GmProximityOps* s_gmProximityOps = &kDefaultOps;

struct Tracked {
    uint32_t agent;
    uint32_t worldAction;
    // The generation of the last scan that found the agent within the leaving distance.
    uint32_t stamp;
};
struct Tracker {
    std::vector<Tracked> m_list;
    // Result buffer of the area query, kept here so that its memory is reused from scan to scan.
    std::vector<uint32_t> scratch;
    // Time summed since the last scan, including what that scan left over.
    float seconds = 0;
    uint32_t generation = GENERATION_START;
};
Tracker s_tracker;

bool Offers(uint32_t action) {
    return action == ACTION_TALK || action == ACTION_PICK_UP || action == ACTION_USE;
}

// Callers compare this with squared distances, which saves the square root.
float DistanceSquared(const float a[3], const float b[3]) {
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

void Broadcast(uint32_t msgId, uint32_t agent, uint32_t action) {
    GmProximityEntry entry{agent, action};
    FrameBroadcast(msgId, &entry, nullptr);
}

void RemoveAt(size_t index) {
    // The entry is copied because the erase destroys it, and it is erased before the broadcast so
    // that a receiver asking for the tracker's entries no longer finds it.
    const Tracked gone = s_tracker.m_list[index];
    s_tracker.m_list.erase(s_tracker.m_list.begin() + static_cast<ptrdiff_t>(index));
    Broadcast(UI_MSG_PROXIMITY_REMOVE, gone.agent, gone.worldAction);
}

// Marks and sweeps: listed agents still in reach get the current stamp, new ones are collected,
// entries without the stamp are removed, and only then are the new ones added. Returning early for
// want of a centre leaves the list and the generation as they were.
void Scan() {
    const uint32_t centre = s_gmProximityOps->viewAgent();
    // The views are centred on no agent while the map changes: nothing to scan then.
    if (!centre || !s_gmProximityOps->valid(centre))
        return;
    float here[3];
    s_gmProximityOps->position(centre, here);
    constexpr float leave2 = GM_PROXIMITY_LEAVE * GM_PROXIMITY_LEAVE, enter2 = GM_PROXIMITY_ENTER * GM_PROXIMITY_ENTER;
    // The query area is a square on x and y, 312 units wide. Its corners lie about 220 units from
    // the centre and it ignores height, so the real distance is tested below.
    const float rect[4] = {here[0] - GM_PROXIMITY_LEAVE, here[1] - GM_PROXIMITY_LEAVE, here[0] + GM_PROXIMITY_LEAVE,
                           here[1] + GM_PROXIMITY_LEAVE};
    std::vector<uint32_t>& found = s_tracker.scratch;
    found.clear();
    s_gmProximityOps->queryRect(rect, GM_PROXIMITY_FILTER, &found);
    std::vector<GmProximityEntry> fresh;
    // Walks the query result from its end, so new agents join the list in the reverse of the order
    // the query gave.
    for (size_t i = found.size(); i-- > 0;) {
        const uint32_t agent = found[i];
        float there[3];
        s_gmProximityOps->position(agent, there);
        const float d2 = DistanceSquared(here, there);
        // A listed agent skipped here keeps its old stamp and is removed by the sweep below.
        if (d2 > leave2)
            continue;
        auto at = std::find_if(s_tracker.m_list.begin(), s_tracker.m_list.end(),
                               [&](const Tracked& t) { return t.agent == agent; });
        // An agent already listed is only stamped again; its action stays the one it had on
        // entering. At 150 units the square is 22500, between 19044 (138 squared) and 24336 (156
        // squared), so a listed agent stays while an unlisted one is not added.
        if (at != s_tracker.m_list.end()) {
            at->stamp = s_tracker.generation;
        } else if (d2 <= enter2) {
            const uint32_t action = s_gmProximityOps->defaultAction(agent);
            if (Offers(action))
                fresh.push_back({agent, action});
        }
    }
    // Runs backwards so that an erase moves only entries already looked at.
    for (size_t i = s_tracker.m_list.size(); i-- > 0;)
        if (s_tracker.m_list[i].stamp != s_tracker.generation)
            RemoveAt(i);
    for (const GmProximityEntry& e : fresh) {
        // New entries take the current stamp too. The list is extended before the broadcast, so a
        // receiver finds the agent already in it.
        s_tracker.m_list.push_back({e.agent, e.worldAction, s_tracker.generation});
        Broadcast(UI_MSG_PROXIMITY_ADD, e.agent, e.worldAction);
    }
    // Must come after the sweep and the additions, which both rely on this scan's value.
    s_tracker.generation = ~s_tracker.generation;
}

// ---- The list window ------------------------------------------------------------------------

struct Shown {
    uint32_t agent;
    uint32_t worldAction;
    // Item code in the list control. It stays with the entry, while the entry's index shifts when
    // an earlier one is removed.
    int32_t code;
};

// Mirrors the tracker's list from its broadcasts and keeps one entry current. m_entries and the
// items of the list control change together, joined by the codes, and m_current is an index into
// m_entries.
class CGmProximityList : public CUiCtlInstance {
public:
    // Only counts up, so a removed entry's code is not handed to a later one.
    int32_t m_nextCode = 0;
    std::vector<Shown> m_entries;
    // -1 while the list is empty. Add and Remove see to it that a list with entries has a current
    // one.
    int32_t m_current = -1;

    FrameId List() const { return FrameGetChild(m_frameId, GM_PROXIMITY_CHILD_LIST); }
    FrameId Item(size_t i) const { return CtlFrameListGetItemFrameId(List(), m_entries[i].code); }

    void OnCreate(void*) override {
        HFrameImageList glyphs = nullptr;
        uint32_t glyph = 0;
        UiInputGetKeyGlyph(KEY_ACTION_PROXIMITY_NEXT, &glyphs, &glyph, nullptr, nullptr);
        // Given to the image control only if a glyph list was found; otherwise the control starts
        // without an image and UpdateGlyph keeps it hidden.
        CtlImageListImage image{glyphs, static_cast<int32_t>(glyph)};
        const FrameId g =
            FrameCreate(m_frameId, 0, GM_PROXIMITY_CHILD_GLYPH, CtlImageListProc, glyphs ? &image : nullptr, nullptr);
        // Hidden until UpdateGlyph finds a reason to show it.
        FrameShow(g, 0);
        FrameCreate(m_frameId, 0, GM_PROXIMITY_CHILD_LIST, CtlFrameListProc, nullptr, nullptr);
        FrameSetMouseFlags(m_frameId, 0, 0xFFFFFFFF);
        // The three broadcasts registered here arrive in GmProximityListProc, and the two hotkeys
        // in OnKeyDown.
        FrameRegisterBroadcast(m_frameId, FRAME_MSG_GAMEPAD_ACTIVE);
        FrameRegisterBroadcast(m_frameId, UI_MSG_PROXIMITY_ADD);
        FrameRegisterBroadcast(m_frameId, UI_MSG_PROXIMITY_REMOVE);
        FrameRegisterHotkey(m_frameId, KEY_ACTION_PROXIMITY_NEXT, 0);
        FrameRegisterHotkey(m_frameId, KEY_ACTION_PROXIMITY_USE, 0);
    }

    void OnDestroy() override {
        // Tells listeners that nothing is current any more, as they would otherwise hold on to the
        // last agent.
        if (m_current >= 0)
            Broadcast(UI_MSG_PROXIMITY_CURRENT, 0, 0);
    }

    // Needs a valid index whose item already exists in the list control, because the item's frame
    // is looked up by code. With a single entry, the old and the new one are the same: it is
    // switched off, then on, and announced again.
    void MakeCurrent(int32_t i) {
        if (m_current >= 0 && m_current < static_cast<int32_t>(m_entries.size()))
            FrameSendMsg(Item(static_cast<size_t>(m_current)), GM_PROXIMITY_ITEM_MSG_CURRENT, nullptr, nullptr);
        m_current = i;
        // The pointer is only a flag: GmProximityItemProc tests it against null.
        FrameSendMsg(Item(static_cast<size_t>(i)), GM_PROXIMITY_ITEM_MSG_CURRENT, reinterpret_cast<void*>(1), nullptr);
        Broadcast(UI_MSG_PROXIMITY_CURRENT, m_entries[static_cast<size_t>(i)].agent,
                  m_entries[static_cast<size_t>(i)].worldAction);
    }

    void UpdateGlyph() {
        const FrameId glyph = FrameGetChild(m_frameId, GM_PROXIMITY_CHILD_GLYPH);
        HFrameImageList list = nullptr;
        // Fetched only to learn whether the control has an image; the handle received is closed
        // again at once.
        CtlImageListGetImage(glyph, &list, nullptr);
        const bool any = list != nullptr;
        HandleCloseSafe(list);
        // With one entry there is nothing to move on to, so the key hint needs at least two as
        // well as an active gamepad.
        FrameShow(glyph, FrameIsGamepadActive() && m_entries.size() > 1 && any);
    }

    void Add(const GmProximityEntry& e) {
        const int32_t code = m_nextCode++;
        m_entries.push_back({e.agent, e.worldAction, code});
        // The item gets the address of the broadcast's entry, which lives only as long as that
        // call. CGmProximityItem therefore reads it in OnCreate and keeps no pointer to it.
        CtlFrameListAddItem(List(), 0, code, GmProximityItemProc, const_cast<GmProximityEntry*>(&e));
        // No current entry means the list was empty, so index 0 is the entry just added. Its item
        // has to exist before MakeCurrent sends to it.
        if (m_current < 0)
            MakeCurrent(0);
        UpdateGlyph();
    }

    void Remove(const GmProximityEntry& e) {
        auto at = std::find_if(m_entries.begin(), m_entries.end(), [&](const Shown& s) { return s.agent == e.agent; });
        // Removing an agent that is not shown does nothing.
        if (at == m_entries.end())
            return;
        const int32_t index = static_cast<int32_t>(at - m_entries.begin());
        // Sent before the erase, which would invalidate the iterator holding the code.
        FrameSendMsg(List(), CTL_FRAMELIST_MSG_REMOVE_ITEM, reinterpret_cast<void*>(static_cast<intptr_t>(at->code)),
                     nullptr);
        m_entries.erase(at);
        // An entry removed in front of the current one shifts it down: with current 2 and index 0
        // removed, current becomes 1 and still means the same agent, so nothing is broadcast.
        if (m_current > index) {
            --m_current;
        } else if (m_current == index) {
            // Cleared first, or MakeCurrent would send the switch-off to whichever entry has moved
            // into the removed one's place. The follower becomes current, or the new last entry if
            // there is none: removing index 3 of four gives min(3, 2) = 2.
            m_current = -1;
            if (!m_entries.empty())
                MakeCurrent(std::min(index, static_cast<int32_t>(m_entries.size()) - 1));
            else
                Broadcast(UI_MSG_PROXIMITY_CURRENT, 0, 0);
        }
        UpdateGlyph();
    }

    void OnKeyDown(void* data) override {
        const auto& key = *static_cast<const FrameKeyMsg*>(data);
        if (key.key == KEY_ACTION_PROXIMITY_NEXT && !m_entries.empty()) {
            // Wraps from the last entry to the first: with three entries, 2 leads to (2 + 1) % 3 =
            // 0.
            MakeCurrent((m_current + 1) % static_cast<int32_t>(m_entries.size()));
        } else if (key.key == KEY_ACTION_PROXIMITY_USE && m_current >= 0) {
            const Shown& s = m_entries[static_cast<size_t>(m_current)];
            // The agent may have gone since the tracker last looked. Using it is left to the
            // parent, which gets a notification with the agent and its action.
            if (AgentValidate(s.agent)) {
                GmProximityEntry use{s.agent, s.worldAction};
                FrameNotifyParent(m_frameId, GM_PROXIMITY_NOTIFY_USE, &use, nullptr);
            }
        }
    }

    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        // The lift of 71.6 is 57.6 plus half the glyph, so the glyph's middle lies 57.6 below the
        // top, which is two entries of 28.8. The list begins to the right of it, at 28.
        FrameSetRect(FrameGetChild(m_frameId, GM_PROXIMITY_CHILD_GLYPH), Coord2f{0, layout.height - GLYPH_LIFT},
                     Coord2f{GLYPH_SIZE, GLYPH_SIZE});
        FrameSetRect(List(), Coord2f{LIST_LEFT, 0}, Coord2f{std::max(layout.width - LIST_LEFT, 1.0f), layout.height});
    }
};

// ---- An entry -------------------------------------------------------------------------------

HFrameImageList s_icons, s_iconsLarge;
// Number of living entries, counted up in OnCreate and down in OnDestroy; the two must stay paired
// for the image lists to be closed at the right time.
uint32_t s_items;

class CGmProximityItem : public CUiCtlInstance {
public:
    bool m_current = false;

    void OnCreate(void* data) override {
        const auto* e = data ? *static_cast<const GmProximityEntry* const*>(data) : nullptr;
        ASSERTMSG(e, "msg.createParam");
        if (s_items++ == 0) {
            s_icons = FrameImageListCreateFromArt(0, 7, 18, Coord2u{32, 16}, Coord2u{64, 32}, UiArtName(ART_ICONS), 4);
            s_iconsLarge =
                FrameImageListCreateFromArt(0, 7, 18, Coord2u{64, 64}, Coord2u{64, 64}, UiArtName(ART_ICONS_LARGE), 1);
        }
        // For a pick-up the list stays null, so the picture control is made empty and serves as
        // the parent of the item image below.
        CtlImageListImage image{nullptr, -1};
        if (e->worldAction == ACTION_TALK)
            image = {s_icons, 0};
        else if (e->worldAction == ACTION_USE)
            image = {s_iconsLarge, 0};
        const FrameId picture = FrameCreate(m_frameId, 0, GM_PROXIMITY_ITEM_CHILD_IMAGE, CtlImageListProc,
                                            image.imageList ? &image : nullptr, nullptr);
        if (e->worldAction == ACTION_PICK_UP) {
            GmCtlItemImageParam item{0, 0, ItemCliGetAgentItem(e->agent), 0};
            FrameCreate(picture, 0x80, 0, GmCtlItemImageProc, &item, nullptr);
        }
        const FrameId name =
            FrameCreate(m_frameId, e->worldAction == ACTION_TALK ? NAME_STYLES_TALK : NAME_STYLES,
                        GM_PROXIMITY_ITEM_CHILD_NAME, GmAgentNameLabelProc, nullptr, nullptr);
        // The label is created without a parameter and learns its agent and text style through
        // messages.
        FrameSendMsg(name, AGENT_NAME_LABEL_MSG_SET_AGENT, reinterpret_cast<void*>(uintptr_t{e->agent}), nullptr);
        FrameSendMsg(name, AGENT_NAME_LABEL_MSG_SET_TEXT_STYLE, reinterpret_cast<void*>(uintptr_t{NAME_TEXT_STYLE}),
                     nullptr);
        FrameSetMouseFlags(m_frameId, 0, 0xFFFFFFFF);
    }

    void OnDestroy() override {
        if (--s_items == 0) {
            HandleCloseSafe(s_icons);
            HandleCloseSafe(s_iconsLarge);
            // Nulled so that no closed handle remains between the last entry and the next first
            // one.
            s_icons = s_iconsLarge = nullptr;
        }
    }

    void OnPaint(void* data) override {
        const auto& paint = *static_cast<const FramePaintMsg*>(data);
        FrameRect inner{};
        FrameGetInnerRect(m_frameId, &inner);
        const float w = inner.x1 - inner.x0, h = inner.y1 - inner.y0;
        // Layer 0 holds the background, drawn 9.6 units to the right at the full inner width.
        if (paint.layerMask & 1)
            FrameAddContentArt(m_frameId, FrameRect{9.6f, 0, w + 9.6f, h}, UiArtName(ART_BACKGROUND), Coord2f{256, 64},
                               Coord2f{0, 0}, Coord2f{256, 64}, 7, 0, 0, nullptr);
        // The key hint has its own layer, so a change of the current entry repaints just that.
        if (m_current && (paint.layerMask & (1u << LAYER_GLYPH))) {
            HFrameImageList glyphs = nullptr;
            uint32_t glyph = 0;
            if (UiInputGetKeyGlyph(KEY_ACTION_PROXIMITY_USE, &glyphs, &glyph, nullptr, nullptr))
                FrameAddContentImage(m_frameId, FrameRect{0, 2.4f, 24, 26.4f}, glyphs, glyph, LAYER_GLYPH, nullptr);
        }
    }

    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        // The row runs from left to right: key hint from 0 to 24, picture from 24 to 48, then the
        // name. A margin of 2.4 above and below a 24-unit picture gives the 28.8 that OnMeasure
        // reports.
        FrameSetRect(FrameGetChild(m_frameId, GM_PROXIMITY_ITEM_CHILD_IMAGE), Coord2f{24, 2.4f}, Coord2f{24, 24});
        FrameSetRect(FrameGetChild(m_frameId, GM_PROXIMITY_ITEM_CHILD_NAME), Coord2f{48, 2.4f},
                     Coord2f{std::max(layout.width - 24, 1.0f), std::max(layout.height - 4.8f, 1.0f)});
    }

    void OnMeasure(void* data) override {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
        *measure.size = {std::max(measure.width, 24.0f), 28.8f};
    }
};

}  // namespace

void GmProximitySetOps(const GmProximityOps* ops) {
    s_gmProximityOps = ops ? ops : &kDefaultOps;
}

// Runs in two parts: a cheap check of the listed agents on each call, then a scan when enough time
// has gathered. Without a valid centre the distance test is skipped and only agents that are no
// longer valid are dropped.
void GmProximityTrackerUpdate(float seconds) {
    const uint32_t centre = s_gmProximityOps->viewAgent();
    float here[3] = {};
    const bool haveCentre = centre && s_gmProximityOps->valid(centre);
    if (haveCentre)
        s_gmProximityOps->position(centre, here);
    // Backwards, because RemoveAt shifts the entries behind the one it erases.
    for (size_t i = s_tracker.m_list.size(); i-- > 0;) {
        const uint32_t agent = s_tracker.m_list[i].agent;
        bool gone = !s_gmProximityOps->valid(agent);
        if (!gone && haveCentre) {
            float there[3];
            s_gmProximityOps->position(agent, there);
            gone = DistanceSquared(here, there) > GM_PROXIMITY_LEAVE * GM_PROXIMITY_LEAVE;
        }
        if (gone)
            RemoveAt(i);
    }
    s_tracker.seconds += seconds;
    if (s_tracker.seconds >= GM_PROXIMITY_SCAN_SECONDS) {
        // Keeps the remainder: 0.15 + 0.1 gives a scan and leaves 0.05. A call runs one scan at
        // most, so after a step of 1 second about 0.8 remains and the following calls scan until
        // it is used up.
        s_tracker.seconds -= GM_PROXIMITY_SCAN_SECONDS;
        Scan();
    }
}

// Goes through RemoveAt so that a removal is broadcast for each entry and the list window empties
// along with the tracker.
void GmProximityTrackerClear() {
    while (!s_tracker.m_list.empty())
        RemoveAt(s_tracker.m_list.size() - 1);
    s_tracker.seconds = 0;
}

std::vector<GmProximityEntry> GmProximityTrackerEntries() {
    std::vector<GmProximityEntry> out;
    for (const Tracked& t : s_tracker.m_list)
        out.push_back({t.agent, t.worldAction});
    return out;
}

uintptr_t GmProximityListProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case UI_MSG_PROXIMITY_ADD:
            if (data)
                UiCtlInstanceGet<CGmProximityList>(hdr)->Add(*static_cast<const GmProximityEntry*>(data));
            return 0;
        case UI_MSG_PROXIMITY_REMOVE:
            if (data)
                UiCtlInstanceGet<CGmProximityList>(hdr)->Remove(*static_cast<const GmProximityEntry*>(data));
            return 0;
        case FRAME_MSG_GAMEPAD_ACTIVE:
            UiCtlInstanceGet<CGmProximityList>(hdr)->UpdateGlyph();
            // Unlike the tracker's messages, this one goes on to the instance proc as well.
            break;
        default: break;
    }
    return UiCtlInstanceProc<CGmProximityList>(hdr, data, result);
}

uintptr_t GmProximityItemProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == GM_PROXIMITY_ITEM_MSG_CURRENT) {
        UiCtlInstanceGet<CGmProximityItem>(hdr)->m_current = data != nullptr;
        // Without this the key hint drawn in OnPaint would not follow the new state.
        FrameInvalidateLayers(hdr->frameId, 1u << LAYER_GLYPH);
        return 0;
    }
    return UiCtlInstanceProc<CGmProximityItem>(hdr, data, result);
}
