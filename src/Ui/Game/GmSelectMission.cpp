// The mission and foe selection dialog: see GmSelectMission.h.
#include "Ui/Game/GmSelectMission.h"

#include <algorithm>
#include <cmath>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Random.h"
#include "Const/ConstApi.h"
#include "Const/Tool/ConstTables.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlTextSelectable.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/Controls/GmCtlSelection.h"
#include "Ui/Services/UiMapPicture.h"

namespace {

// Valid map ids run from 0 to 876. OnCreate and GmSelectMissionUsable drop ids by this same bound,
// so the two must stay in step.
constexpr uint32_t MISSIONS = 877;
constexpr uint32_t OK_STYLES = 0x40100, LIST_VIEW_STYLES = 0x20000, LIST_STYLES = 0x18000, FOE_STYLES = 0x100;
constexpr uint32_t NAME_STYLES = 0x80100, NAME_TEXT_STYLE = 8, PICTURE_STYLES = 0x100;
constexpr uint32_t TEXT_OK = 31436, TEXT_CANCEL = 24, TEXT_LABEL = 837, TEXT_RANDOM = 838,
                   TEXT_RANDOM_FOE = 839, TEXT_RANDOM_MAP_DESCRIPTION = 840, TEXT_RANDOM_MAP = 841;
// Indices into the word array of a mission's client record.
constexpr uint32_t MAP_NAME_WORD = 29, MAP_DESCRIPTION_WORD = 30;
constexpr float ENTRY_HEIGHT = 100, FOE_HEIGHT = 160, BUTTON_WIDTH_MIN = 100;
constexpr uint32_t MOUSE_DOUBLE_CLICK = 0x1;

// A map without a record yields TEXT_ID_NONE, so callers can encode the result without a test of
// their own.
uint32_t MapText(uint32_t mapId, uint32_t word) {
    const ConstMissionRec* rec = ConstMissionTryGetClientData(mapId);
    return rec ? rec->word[word] : TEXT_ID_NONE;
}

// Id 0 is the random entry, which takes its name from a text of its own and not from the table.
// Entries and the foe panel both name maps through here, so the two agree.
const char16_t* MapName(uint32_t mapId) {
    return TextEncodeId(mapId == GM_SELECT_MISSION_RANDOM ? TEXT_RANDOM_MAP : MapText(mapId, MAP_NAME_WORD));
}

// The text may start out null: the foe panel makes its map line that way and fills it later
// through SetMap.
FrameId MakeText(FrameId parent, uint32_t styles, int32_t code, const char16_t* coded) {
    const FrameId text = FrameCreate(parent, styles, code, CtlTextProc, const_cast<char16_t*>(coded), nullptr);
    FrameSetTextStyle(text, NAME_TEXT_STYLE);
    return text;
}

// A scroll view with a mark-up text as its page.
FrameId MakeDescription(FrameId parent, int32_t code, const char16_t* coded) {
    // The view's id is what callers keep; SetDescription goes through it to the page to change the
    // text.
    const FrameId view = FrameCreate(parent, 0, code, UiCtlViewProc, nullptr, nullptr);
    CtlViewSetPage(view, 0, CtlTextMlProc, const_cast<char16_t*>(coded));
    return view;
}

// The view must come from MakeDescription, because its page is addressed as a mark-up text.
void SetDescription(FrameId view, const char16_t* coded) {
    CtlTextMlSetCodedText(CtlViewGetPage(view), coded);
}

// ---- An entry -------------------------------------------------------------------------------

class CGmSelectMissionEntry : public CUiCtlInstance {
public:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    void OnCreate(void* data) override {
        // The create parameter is the map id itself stored in a pointer, not an address. The
        // random entry therefore arrives as null, which is a valid value here.
        const uint32_t mapId = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(*static_cast<void* const*>(data)));
        const FrameId highlight =
            FrameCreate(m_frameId, 0, GM_SELECT_ENTRY_CHILD_HIGHLIGHT, GmCtlSelectionProc, nullptr, nullptr);
        // The highlight covers the same area as the picture and the texts, so it gets a depth
        // apart from theirs.
        FrameSetDepth(highlight, -1);
        MakeDescription(m_frameId, GM_SELECT_ENTRY_CHILD_DESCRIPTION,
                        TextEncodeId(mapId == GM_SELECT_MISSION_RANDOM ? TEXT_RANDOM_MAP_DESCRIPTION
                                                                       : MapText(mapId, MAP_DESCRIPTION_WORD)));
        MakeText(m_frameId, NAME_STYLES, GM_SELECT_ENTRY_CHILD_NAME, MapName(mapId));
        FrameCreate(m_frameId, PICTURE_STYLES, GM_SELECT_ENTRY_CHILD_PICTURE, UiMapPictureProc, FrameWord(mapId),
                    nullptr);
        // With the children's mouse flags cleared, presses and hovers go to the entry, where
        // OnMouseDown and OnMouseHover handle them. The loop relies on the child codes being
        // consecutive, from the highlight (0) to the picture (3).
        for (int32_t code = GM_SELECT_ENTRY_CHILD_HIGHLIGHT; code <= GM_SELECT_ENTRY_CHILD_PICTURE; ++code)
            FrameSetMouseFlags(Child(code), 0, 0xFFFFFFFF);
    }

    void OnMouseDown(void* data) override {
        const auto& mouse = *static_cast<const FrameMouseMsg*>(data);
        if (mouse.button != 0)
            return;
        // A parent may destroy the entry while it handles the first notification. The id is copied
        // beforehand and tested before the second one, so that no member is read after that point.
        const FrameId self = m_frameId;
        // Selection is asked for before activation: the dialog answers an activation by clicking
        // OK, and Ok reads the list's current selection.
        FrameNotifyParent(self, CTL_TEXTSEL_NOTIFY_SELECT_REQUEST, nullptr, nullptr);
        if ((mouse.flags & MOUSE_DOUBLE_CLICK) && FrameIsValid(self))
            FrameNotifyParent(self, CTL_TEXTSEL_NOTIFY_ACTIVATE, const_cast<FrameMouseMsg*>(&mouse), nullptr);
    }

    void OnMouseHover(void* data) override {
        FrameSendMsg(Child(GM_SELECT_ENTRY_CHILD_HIGHLIGHT), GM_CTL_SELECTION_MSG_HOVER, data, nullptr);
    }

    // The highlight fills the entry; the picture at the left; right of it, within half a
    // line, the name at the top and the description a line below it.
    void OnLayout(void* data) override {
        // Y grows upwards, so the code works down from the top edge. Example: an entry of 400 by
        // 100 with a font height of 15 has a margin of 8, a picture of 100 by 100 and texts at x
        // 108, 284 wide. A name 15 high stands at y 77; the description starts at y 8 and is 62 -
        // 8 = 54 high.
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        FrameSetRect(Child(GM_SELECT_ENTRY_CHILD_HIGHLIGHT), Coord2f{0, 0}, Coord2f{layout.width, layout.height});
        const float side = layout.height;
        FrameSetRect(Child(GM_SELECT_ENTRY_CHILD_PICTURE), Coord2f{0, 0}, Coord2f{side, side});
        const float margin = std::ceil(FrameGetFontHeight(m_frameId) / 2);
        // The floor of 1 keeps the width positive when the entry is hardly wider than its picture:
        // 110 - 100 - 16 would give -6.
        const float x = side + margin, width = std::max(layout.width - side - 2 * margin, 1.0f);
        Coord2f name{};
        FrameMeasure(&name, Child(GM_SELECT_ENTRY_CHILD_NAME), Coord2f{width, 0});
        const float top = layout.height - margin;
        FrameSetRect(Child(GM_SELECT_ENTRY_CHILD_NAME), Coord2f{x, top - name.y}, Coord2f{width, name.y});
        const float below = top - name.y - FrameGetFontHeight(m_frameId);
        FrameSetRect(Child(GM_SELECT_ENTRY_CHILD_DESCRIPTION), Coord2f{x, margin},
                     Coord2f{width, std::max(below - margin, 0.0f)});
    }

    void OnMeasure(void* data) override {
        // The height is fixed whatever the texts need. As the picture is a square of the entry's
        // height, this also sets the picture's width.
        const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
        *measure.size = {measure.width, ENTRY_HEIGHT};
    }
};

// ---- The foe panel --------------------------------------------------------------------------

class CGmSelectMissionFoe : public CUiCtlInstance {
public:
    // The panel's own copy, in the order of the drop list: item 0 is the random one and item i + 1
    // stands for option i. Chosen, Value and OnChildNotify depend on that offset.
    std::vector<GmFoeOption> m_foeOptions;

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    void OnCreate(void* data) override {
        // The message data points to the create parameter, which is itself the address of the
        // array; hence the two steps. The options are copied, so the array need not outlive the
        // creation.
        const auto* foes = data ? *static_cast<const TArray<GmFoeOption>* const*>(data) : nullptr;
        ASSERTMSG(foes, "msg.createParam");
        // Value takes a remainder by the number of options, so an empty list would divide by zero.
        ASSERTMSG(foes->Count(), "createParam.Count()");
        m_foeOptions.assign(foes->Ptr(), foes->Ptr() + foes->Count());
        const FrameId drop = FrameCreate(m_frameId, 0, GM_SELECT_FOE_CHILD_DROP, UiCtlDropListProc, nullptr, nullptr);
        CtlDropListAddItem(drop, TextEncodeId(TEXT_RANDOM), 0);
        for (size_t i = 0; i < m_foeOptions.size(); ++i)
            CtlDropListAddItem(drop, TextEncodeId(m_foeOptions[i].nameText), i + 1);
        // The description does not exist yet. It is created next with the random text, which
        // matches this selection.
        FrameSendMsg(drop, CTL_DROPLIST_MSG_SET_SELECTION, FrameWord(0), nullptr);
        MakeDescription(m_frameId, GM_SELECT_FOE_CHILD_DESCRIPTION, TextEncodeId(TEXT_RANDOM_FOE));
        FrameCreate(m_frameId, NAME_STYLES, GM_SELECT_FOE_CHILD_LABEL, CtlTextProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_LABEL)), nullptr);
        // Empty until the dialog sends GM_SELECT_FOE_MSG_MAP.
        MakeText(m_frameId, NAME_STYLES, GM_SELECT_FOE_CHILD_MAP, nullptr);
    }

    uint32_t Chosen() const {
        // Starts at 0, so if the drop list writes nothing the choice counts as random.
        uintptr_t index = 0;
        FrameSendMsg(Child(GM_SELECT_FOE_CHILD_DROP), CTL_DROPLIST_MSG_GET_SELECTION, &index, nullptr);
        return static_cast<uint32_t>(index);
    }

    // A random choice is drawn anew on each call, so two calls may differ; the dialog asks once
    // per OK. Example with three options: for item 0 and a random number of 7, 7 % 3 = 1 gives the
    // second option, while item 3 gives index 2, the last one.
    uint32_t Value() const {
        const uint32_t chosen = Chosen();
        if (chosen == 0)
            return m_foeOptions[RandNext() % m_foeOptions.size()].value;
        const uint32_t foeOptionIndex = chosen - 1;
        ASSERTMSG(foeOptionIndex < m_foeOptions.size(), "foeOptionIndex < m_foeOptions.Count()");
        return m_foeOptions[foeOptionIndex].value;
    }

    // Id 0 is accepted too and shows the name of the random entry.
    void SetMap(uint32_t mapId) {
        ASSERTMSG(mapId < MISSIONS, "mission < MISSIONS");
        CtlTextSetCodedText(Child(GM_SELECT_FOE_CHILD_MAP), MapName(mapId));
    }

    void OnChildNotify(void* data) override {
        const auto& notify = *static_cast<const FrameNotifyMsg*>(data);
        if (notify.childCode != GM_SELECT_FOE_CHILD_DROP || notify.notifyId != CTL_DROPLIST_NOTIFY_SELECTION)
            return;
        // The notification's data is the item number itself. With three options, item 2 shows the
        // text of option 1; item 0, or a number above 3, shows the random text.
        const uint32_t index = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(notify.data));
        SetDescription(Child(GM_SELECT_FOE_CHILD_DESCRIPTION),
                       TextEncodeId(index == 0 || index > m_foeOptions.size()
                                        ? TEXT_RANDOM_FOE
                                        : m_foeOptions[index - 1].descriptionText));
    }

    // Within half a line: the map name at the top, the label and the drop list below it,
    // the description in the rest, half a line apart.
    void OnLayout(void* data) override {
        // Works down from the top edge. Example: 300 by 160 with a font height of 15 gives half =
        // 8 and a width of 284. A map name 15 high stands at y 137; a label 60 wide and a drop
        // list 20 high share the row at y 109, the drop list running from x 76 to 292; the
        // description gets y 8 to 101.
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        const float half = std::ceil(FrameGetFontHeight(m_frameId) / 2);
        const float width = std::max(layout.width - 2 * half, 1.0f);
        float top = layout.height - half;
        Coord2f map{}, label{}, drop{};
        FrameMeasure(&map, Child(GM_SELECT_FOE_CHILD_MAP), Coord2f{width, 0});
        FrameSetRect(Child(GM_SELECT_FOE_CHILD_MAP), Coord2f{half, top - map.y}, Coord2f{width, map.y});
        top -= map.y + half;
        FrameMeasure(&label, Child(GM_SELECT_FOE_CHILD_LABEL), Coord2f{width, 0});
        FrameMeasure(&drop, Child(GM_SELECT_FOE_CHILD_DROP), Coord2f{width, 0});
        // The label and the drop list both take the height of the taller one, which keeps them on
        // one row.
        const float row = std::max(label.y, drop.y);
        FrameSetRect(Child(GM_SELECT_FOE_CHILD_LABEL), Coord2f{half, top - row}, Coord2f{label.x, row});
        FrameSetRect(Child(GM_SELECT_FOE_CHILD_DROP), Coord2f{half + label.x + half, top - row},
                     Coord2f{std::max(width - label.x - half, 1.0f), row});
        top -= row + half;
        FrameSetRect(Child(GM_SELECT_FOE_CHILD_DESCRIPTION), Coord2f{half, half},
                     Coord2f{width, std::max(top - half, 0.0f)});
    }

    void OnMeasure(void* data) override {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
        *measure.size = {measure.width, FOE_HEIGHT};
    }
};

// ---- The dialog -----------------------------------------------------------------------------

class CGmSelectMission : public CUiCtlInstance {
public:
    // The ids below MISSIONS, duplicates included. The list shows a map once, but a random draw
    // uses this vector, so for 5, 5, 9 map 5 comes up about twice as often as map 9.
    std::vector<uint32_t> m_missionList;

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    void OnCreate(void* data) override {
        const auto* param = data ? *static_cast<const GmSelectMissionParam* const*>(data) : nullptr;
        ASSERTMSG(param, "msg.createParam");
        // Ids out of range are skipped silently here; GmSelectMissionUsable is what logs them. If
        // it returns 0 for a request, the assertion below would fail.
        for (uint32_t i = 0; i < param->missions.Count(); ++i)
            if (param->missions[i] < MISSIONS)
                m_missionList.push_back(param->missions[i]);
        ASSERTMSG(!m_missionList.empty(), "m_missionList.Count()");
        FrameCreate(m_frameId, OK_STYLES, GM_SELECT_MISSION_CHILD_OK, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_OK)), nullptr);
        FrameCreate(m_frameId, 0, GM_SELECT_MISSION_CHILD_CANCEL, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_CANCEL)), nullptr);
        const FrameId view =
            FrameCreate(m_frameId, LIST_VIEW_STYLES, GM_SELECT_MISSION_CHILD_LIST, UiCtlViewProc, nullptr, nullptr);
        FrameAddClass(view, UiCtlPanelProc, 0);
        CtlViewSetPage(view, LIST_STYLES, CtlFrameListSelectProc, nullptr);
        const FrameId list = CtlViewGetPage(view);
        // An item's code is its map id, so the list's selection can be read as a map id directly.
        CtlFrameListAddItem(list, 0, GM_SELECT_MISSION_RANDOM, GmSelectMissionEntryProc,
                            FrameWord(GM_SELECT_MISSION_RANDOM));
        // The lookup by code skips a map that already has an entry, so codes stay unique in the
        // list.
        for (uint32_t mapId : m_missionList)
            if (!CtlFrameListGetItemFrameId(list, static_cast<int32_t>(mapId)))
                CtlFrameListAddItem(list, 0, static_cast<int32_t>(mapId), GmSelectMissionEntryProc, FrameWord(mapId));
        // The panel receives the address of the foe array and copies the options while it is
        // created.
        const FrameId foe = FrameCreate(m_frameId, FOE_STYLES, GM_SELECT_MISSION_CHILD_FOE, GmSelectMissionFoeProc,
                                        const_cast<TArray<GmFoeOption>*>(&param->foes), nullptr);
        // The list selected its first entry before the panel stood.
        int32_t selected = 0;
        if (CtlFrameListGetSelection(list, &selected))
            FrameSendMsg(foe, GM_SELECT_FOE_MSG_MAP, FrameWord(static_cast<uint32_t>(selected)), nullptr);
    }

    // Resolves both choices, reports them, then closes the dialog. The choice is a local, so a
    // parent that needs it later must copy it during the notification.
    void Ok() {
        int32_t selected = 0;
        const bool haveSelection = CtlFrameListGetSelection(Child(GM_SELECT_MISSION_CHILD_LIST), &selected);
        ASSERTMSG(haveSelection, "haveSelection");
        uint32_t mapId = static_cast<uint32_t>(selected);
        // The receiver gets a map drawn from m_missionList in place of the random entry. With four
        // maps and a random number of 10, 10 % 4 = 2 picks the third.
        if (mapId == GM_SELECT_MISSION_RANDOM)
            mapId = m_missionList[RandNext() % m_missionList.size()];
        uint32_t value = 0;
        FrameSendMsg(Child(GM_SELECT_MISSION_CHILD_FOE), GM_SELECT_FOE_MSG_VALUE, nullptr, &value);
        GmSelectMissionChoice choice{mapId, value};
        // The parent may destroy the dialog during the notification, so the id is kept in a local
        // and the frame is destroyed only if it still stands and is not already going.
        const FrameId self = m_frameId;
        FrameNotifyParent(self, GM_SELECT_MISSION_NOTIFY_CHOSEN, &choice, nullptr);
        if (FrameIsValid(self) && !FrameIsDestroying(self))
            FrameDestroy(self);
    }

    void OnChildNotify(void* data) override {
        const auto& notify = *static_cast<const FrameNotifyMsg*>(data);
        switch (notify.childCode) {
            case GM_SELECT_MISSION_CHILD_OK:
                if (notify.notifyId == CTL_BTN_NOTIFY_CLICKED)
                    Ok();
                break;
            case GM_SELECT_MISSION_CHILD_CANCEL:
                if (notify.notifyId == CTL_BTN_NOTIFY_CLICKED)
                    FrameDestroy(m_frameId);
                break;
            case GM_SELECT_MISSION_CHILD_LIST:
                // An activated entry clicks the OK button, so that it comes back as an ordinary
                // click and shares the path through Ok. A new selection goes on to the foe panel;
                // its data is the map id, where 0 means the random entry, so it is not tested for
                // null. Selections made before the panel exists are passed over and caught up at
                // the end of OnCreate.
                if (notify.notifyId == CTL_FRAMELIST_NOTIFY_ITEM && notify.data &&
                    static_cast<const CtlFrameListItemNotify*>(notify.data)->notifyId == CTL_TEXTSEL_NOTIFY_ACTIVATE)
                    FrameSendMsg(Child(GM_SELECT_MISSION_CHILD_OK), CTL_BTN_MSG_CLICK, nullptr, nullptr);
                else if (notify.notifyId == CTL_FRAMELIST_NOTIFY_SELECTED && Child(GM_SELECT_MISSION_CHILD_FOE))
                    FrameSendMsg(Child(GM_SELECT_MISSION_CHILD_FOE), GM_SELECT_FOE_MSG_MAP, notify.data, nullptr);
                break;
            default: break;
        }
    }

    // Cancel at the lower right, OK left of it; the foe panel above them; the list above.
    void OnLayout(void* data) override {
        // Stacks from the bottom up. Example: in 500 by 600, with buttons 25 high, OK measured 80
        // wide and Cancel 120, OK is widened to 100 and stands at x 280, Cancel at x 380. The foe
        // panel takes y 25 to 185 and the list the remaining 415.
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        Coord2f ok{}, cancel{}, foe{};
        FrameMeasure(&ok, Child(GM_SELECT_MISSION_CHILD_OK), Coord2f{layout.width, 0});
        FrameMeasure(&cancel, Child(GM_SELECT_MISSION_CHILD_CANCEL), Coord2f{layout.width, 0});
        ok.x = std::max(ok.x, BUTTON_WIDTH_MIN);
        cancel.x = std::max(cancel.x, BUTTON_WIDTH_MIN);
        const float buttons = std::max(ok.y, cancel.y);
        FrameSetRect(Child(GM_SELECT_MISSION_CHILD_CANCEL), Coord2f{layout.width - cancel.x, 0}, cancel);
        FrameSetRect(Child(GM_SELECT_MISSION_CHILD_OK), Coord2f{layout.width - cancel.x - ok.x, 0}, ok);
        FrameMeasure(&foe, Child(GM_SELECT_MISSION_CHILD_FOE), Coord2f{layout.width, 0});
        FrameSetRect(Child(GM_SELECT_MISSION_CHILD_FOE), Coord2f{0, buttons}, Coord2f{layout.width, foe.y});
        FrameSetRect(Child(GM_SELECT_MISSION_CHILD_LIST), Coord2f{0, buttons + foe.y},
                     Coord2f{layout.width, std::max(layout.height - buttons - foe.y, 0.0f)});
    }
};

}  // namespace

// Counts entries, not distinct maps, so a repeated id counts twice. Foe options are not looked at:
// a caller must check for an empty foe list itself, since the foe panel asserts on one.
uint32_t GmSelectMissionUsable(const GmSelectMissionParam& param) {
    uint32_t usable = 0;
    for (uint32_t i = 0; i < param.missions.Count(); ++i) {
        if (param.missions[i] < MISSIONS)
            ++usable;
        else
            LogMsgAnsi(LOG_TYPE_ERROR, "GmSelectMission: map %u is beyond the table: dropped", param.missions[i]);
    }
    return usable;
}

uintptr_t GmSelectMissionProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return UiCtlInstanceProc<CGmSelectMission>(hdr, data, result);
}

// The two control messages go to the panel's instance, so the frame must have been created before
// they are sent; the rest takes the usual instance path.
uintptr_t GmSelectMissionFoeProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case GM_SELECT_FOE_MSG_VALUE:
            ASSERTMSG(result, "selectedOptionValue");
            *static_cast<uint32_t*>(result) = UiCtlInstanceGet<CGmSelectMissionFoe>(hdr)->Value();
            return 0;
        case GM_SELECT_FOE_MSG_MAP:
            UiCtlInstanceGet<CGmSelectMissionFoe>(hdr)->SetMap(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)));
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CGmSelectMissionFoe>(hdr, data, result);
}

// Select and deselect only pass 1 or 0 to the highlight child, found through the frame id, so no
// instance is needed. Answering these messages lets the selecting list drive the entry like one of
// its text items.
uintptr_t GmSelectMissionEntryProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case CTL_TEXTSEL_MSG_DESELECT:
            FrameSendMsg(FrameGetChild(hdr->frameId, GM_SELECT_ENTRY_CHILD_HIGHLIGHT), GM_CTL_SELECTION_MSG_SELECT,
                         FrameWord(0), nullptr);
            return 0;
        case CTL_TEXTSEL_MSG_SELECT:
            FrameSendMsg(FrameGetChild(hdr->frameId, GM_SELECT_ENTRY_CHILD_HIGHLIGHT), GM_CTL_SELECTION_MSG_SELECT,
                         FrameWord(1), nullptr);
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CGmSelectMissionEntry>(hdr, data, result);
}
