/*
 * Lets a player pick a district, meaning a mission, territory, language and instance number, from
 * a drop list or from a dialog of three linked lists. The chooser's frame procedure owns a
 * Chooser, which rebuilds its rows from the current district, the district shown, the population
 * counts and the account's territories. Each row carries its choice packed into one 32-bit word,
 * and picking a row unpacks it and then notifies the parent, asks for confirmation before
 * broadcasting a travel request, or opens the dialog. The dialog reports back through preview,
 * accept and cancel notifications. Counts arrive by broadcast: a list opened without fresh counts
 * is closed, a request goes out, and the reply refills and reopens it.
 */
#include "Ui/Controls/UiCtlDistrict.h"

#include <algorithm>
#include <vector>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Const/GmRegion.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Text/TextApi.h"
#include "Lang/LangApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Pref/PrApi.h"
#include "Pref/PrIds.h"
#include "Ui/Controls/GmMsgBox.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/UiDistrict.h"
#include "Ui/UiGame.h"
#include "Ui/UiLanguage.h"
#include "Ui/UiOps.h"

namespace {

constexpr uint32_t LIST_STYLES = 0x300, OK_STYLES = 0x44300, CANCEL_STYLES = 0x42300;
constexpr uint32_t DIALOG_STYLES = 0x10, CONFIRM_STYLES = 0x254000, DIALOG_FRAME_STYLE = 0x20;
constexpr float LIST_MAX_HEIGHT = 150.0f;
constexpr uint32_t TEXT_DISTRICT_ENTRY = 68159, TEXT_DISTRICT_NAME = 68160, TEXT_ANY = 68155, TEXT_NUMBER = 68157;
constexpr uint32_t TEXT_MORE = 68165, TEXT_CONFIRM = 1144, TEXT_YES = 25, TEXT_NO = 26;
constexpr uint32_t TEXT_TRAVEL = 687, TEXT_OK = 35, TEXT_CANCEL = 24, TEXT_INTERNATIONAL_LANGUAGE = 3;
constexpr uint32_t MAP_KIND_NO_OTHER_TERRITORIES = 19;
constexpr uint32_t PLACE_BUTTON = 137, PLACE_LIST = 152, PLACE_REGION = 48;
// Laid out like the words of UiCtlDistrictEntryPack: territory 7, language 18, kind 2, instance 0.
// The territory and language are placeholders, because Find compares just the kind for a
// DISTRICT_ENTRY_MORE row and OnChosen takes both from the current district.
constexpr uint32_t MORE_WORD = 0x7122000;
constexpr uint32_t CLASS_FLAG_BUTTON_WIDTH = 0x2;

// Bit numbers for Chooser::waitMask, not masks: DISTRICT_WAIT_DIALOG is 2 and sets the bit 0x4.
// WAIT_TYPES has to stay one above the last of them for the range check in SetWait.
enum : uint32_t {
    DISTRICT_WAIT_COUNTS = 0,
    DISTRICT_WAIT_TRAVEL = 1,
    DISTRICT_WAIT_DIALOG = 2,
    DISTRICT_WAIT_CONFIRM = 3,
    WAIT_TYPES = 4,
};

// The "no district yet" record. Its mission, UI_DISTRICT_MISSIONS, is the marker that Fill tests
// before it adds a row for the district shown, and its instance -1 means no number, which Instance
// turns into 0.
constexpr UiCtlDistrictRecord kNone{UI_DISTRICT_MISSIONS, UI_DISTRICT_TERRITORIES, UI_DISTRICT_LANGUAGES_NONE, -1};
// Territories in the order the chooser offers another one.
constexpr int32_t kTerritoryOrder[] = {0, 2, 1, 4, 3, 6, 5, UI_DISTRICT_INTERNATIONAL};
// The region list's order of groups and the groups' name texts.
constexpr uint32_t kRegionOrder[] = {0, 4, 3, 1, 2, 5};
// Indexed by the group from UiCtlDistrictGroup. Groups 1, 2 and 3 share one text, so in a
// district's name it is the language part that tells them apart.
constexpr uint32_t kGroupText[UI_DISTRICT_REGIONS] = {68161, 68162, 68162, 68162, 68163, 68164};
constexpr uint32_t INTERNATIONAL_GROUP = 5;

// ---- Shared ------------------------------------------------------------------------

// The population count of a district language for (mission, territory): 1 (with at least
// one district) without a query or for a language the table does not hold.
uint32_t DistrictCount(uint32_t mission, int32_t territory, int32_t language) {
    // The counts are keyed by a signed mission number, hence the cast here and wherever else
    // counts are looked up.
    const auto key = static_cast<int32_t>(mission);
    // A nonzero state is enough here, while OnOpening insists on UI_DISTRICT_FRESH before it shows
    // the rows. Counts in another nonzero state therefore still serve for a refill in between.
    if (!UiDistrictCountsGetState(key, territory))
        return 1;
    if (language < 0 || static_cast<uint32_t>(language) >= UI_DISTRICT_LANGUAGES) {
        LogMsgAnsi(LOG_TYPE_ERROR, "District: language %d has no count", language);
        return 1;
    }
    const uint32_t count = UiDistrictCountsGetCount(key, territory, static_cast<uint32_t>(language));
    // A count of 0 becomes 1, so instance 1 is offered even for a language without players. Code
    // that must tell a real zero apart asks KnownEmpty instead.
    return std::clamp(count, 1u, UI_DISTRICT_INSTANCE_MAX);
}

// Whether the counts are known and the language has nobody.
bool KnownEmpty(uint32_t mission, int32_t territory, int32_t language) {
    // Missing counts and languages outside the table give false, so a lack of data is not mistaken
    // for an empty language.
    const auto key = static_cast<int32_t>(mission);
    return UiDistrictCountsGetState(key, territory) && language >= 0 &&
           static_cast<uint32_t>(language) < UI_DISTRICT_LANGUAGES &&
           UiDistrictCountsGetCount(key, territory, static_cast<uint32_t>(language)) == 0;
}

// Turns a record's signed instance into a row number: -1 (none) and 0 (any) both give 0, and 3
// gives 3. Larger numbers are cut to UI_DISTRICT_INSTANCE_MAX because the packed word has no room
// for more.
uint32_t Instance(int32_t instance) {
    if (instance <= 0)
        return 0;
    if (static_cast<uint32_t>(instance) > UI_DISTRICT_INSTANCE_MAX) {
        LogMsgAnsi(LOG_TYPE_ERROR, "District: instance %d clamped", instance);
        return UI_DISTRICT_INSTANCE_MAX;
    }
    return static_cast<uint32_t>(instance);
}

int32_t AccountRegion() {
    return static_cast<int32_t>(UiGetOps()->accountRegion());
}

bool RegionMatch(int32_t territory) {
    return GmRegionMatch(AccountRegion(), territory);
}

// The caller must pass a group below UI_DISTRICT_REGIONS, since the table is read without a check.
const char16_t* GroupName(uint32_t group) {
    return TextEncodeId(kGroupText[group]);
}

// The district's name: the group's name, and for all but the international group the
// language's name.
void EncodeName(CTextWords* words, int32_t territory, int32_t language) {
    const uint32_t group = UiCtlDistrictGroup(territory);
    // For a territory it does not know, UiCtlDistrictGroup answers UI_DISTRICT_REGIONS, which is
    // one past the end of kGroupText.
    ASSERTMSG(group < UI_DISTRICT_REGIONS, "territory < TERRITORIES");
    if (group == INTERNATIONAL_GROUP) {
        TextEncodeIdInto(words, kGroupText[group]);
        return;
    }
    // Territories with a fixed language show that one whatever the record says: territory 3 is
    // named with language 6 even if the record holds another.
    const int32_t shown = UiCtlDistrictFixedLanguage(territory, language);
    CTextWords groupName, languageName;
    TextEncodeIdInto(&groupName, kGroupText[group]);
    TextEncodeIdInto(&languageName, LangGetNameText(static_cast<uint32_t>(shown)));
    TextEncodeInto(words, TEXT_DISTRICT_NAME, TEXT_PARAM_CODED1, groupName.Ptr(), TEXT_PARAM_CODED2,
                   languageName.Ptr(), TEXT_PARAM_END);
}

// Rows of kind DISTRICT_ENTRY_PICK read the same as "any" rows, because a number is written just
// for DISTRICT_ENTRY_INSTANCE. The "more" row has a text of its own and ignores the other
// arguments.
const char16_t* EntryText(CTextWords* words, int32_t territory, int32_t language, uint32_t kind, uint32_t instance) {
    if (kind == DISTRICT_ENTRY_MORE)
        return TextEncodeIdInto(words, TEXT_MORE);
    CTextWords name, number;
    EncodeName(&name, territory, language);
    if (kind == DISTRICT_ENTRY_INSTANCE)
        TextEncodeInto(&number, TEXT_NUMBER, TEXT_PARAM_NUM1, instance, TEXT_PARAM_END);
    else
        TextEncodeIdInto(&number, TEXT_ANY);
    return TextEncodeInto(words, TEXT_DISTRICT_ENTRY, TEXT_PARAM_CODED1, name.Ptr(), TEXT_PARAM_CODED2, number.Ptr(),
                          TEXT_PARAM_END);
}

// Returns true when the list has a selection that lies inside its rows. The index is written even
// when the result is false, so callers have to test the result before using it.
bool Selection(FrameId list, uint32_t* index) {
    // Preset to the null index, so a list that leaves the value untouched reads as having no
    // selection.
    uintptr_t selected = CTL_DROPLIST_INDEX_NULL;
    FrameSendMsg(list, CTL_DROPLIST_MSG_GET_SELECTION, &selected, nullptr);
    *index = static_cast<uint32_t>(selected);
    // The null test uses the full-width value, before the cut to 32 bits could change it.
    return selected != CTL_DROPLIST_INDEX_NULL && selected < CtlDropListGetCount(list);
}

void Select(FrameId list, uint32_t index) {
    CtlSendMsgArg(list, CTL_DROPLIST_MSG_SET_SELECTION, index);
}

// The lists holding instance numbers are created with the height limit, as they can grow to
// UI_DISTRICT_INSTANCE_MAX numbered rows. The dialog's language and region lists stay short, with
// at most 32 and 6 rows.
FrameId MakeList(FrameId parent, int32_t code, bool limited) {
    const FrameId list = FrameCreate(parent, LIST_STYLES, code, UiCtlDropListProc, nullptr, nullptr);
    if (limited)
        FrameSendMsg(list, CTL_DROPLIST_MSG_SET_MAX_HEIGHT, const_cast<float*>(&LIST_MAX_HEIGHT), nullptr);
    return list;
}

Coord2f Measure(FrameId frame, Coord2f max) {
    Coord2f size{};
    FrameMeasure(&size, frame, max);
    return size;
}

// ---- Chooser -----------------------------------------------------------------------

struct Chooser {
    FrameId frameId = 0;
    // The district last set by the owner through UI_CTL_DISTRICT_MSG_SET_DISTRICT. Cancelling,
    // refusing or failing to travel brings the list back to it.
    UiCtlDistrictRecord current = kNone;
    // What the list displays. It runs ahead of current while a choice is being confirmed,
    // previewed in the dialog or travelled to.
    UiCtlDistrictRecord shown = kNone;
    // One bit for each DISTRICT_WAIT_ value in progress. The list is usable just while this is 0.
    uint32_t waitMask = 0;

    FrameId List() const { return FrameGetChild(frameId, UI_CTL_DISTRICT_CHILD_LIST); }
    bool Travels() const { return FrameTestStyles(frameId, UI_CTL_DISTRICT_STYLE_TRAVEL) != 0; }

    // The list follows the control's own enabled state and is also locked during a wait. It has to
    // be applied again whenever either input changes, which the enable message and SetWait do.
    void ApplyEnabled() { FrameEnable(List(), FrameIsEnabled(frameId) && waitMask == 0); }

    // Waits may overlap. With counts and travel both pending the mask is 3; clearing counts leaves
    // 2, so the list stays locked until travel is cleared too.
    void SetWait(uint32_t type, bool on) {
        ASSERTMSG(type < WAIT_TYPES, "waitType < WAIT_TYPES");
        const bool before = waitMask != 0;
        if (on)
            waitMask |= 1u << type;
        else
            waitMask &= ~(1u << type);
        // The list's state depends on zero against nonzero alone, so a change from 1 to 3 needs no
        // update.
        if (before != (waitMask != 0))
            ApplyEnabled();
    }

    void Add(int32_t territory, int32_t language, uint32_t kind, uint32_t instance) {
        CTextWords text;
        EntryText(&text, territory, language, kind, instance);
        CtlDropListAddItem(List(), text.Ptr(), UiCtlDistrictEntryPack(territory, language, kind, instance));
    }

    // The last entry matching, searched from the end; false when none.
    bool Find(uint32_t kind, int32_t territory, int32_t language, uint32_t instance, uint32_t* index) const {
        const FrameId list = List();
        // The decrement sits in the test, so the unsigned index runs from count - 1 down to 0 and
        // an empty list skips the loop. Counting down with i >= 0 as the test would never end.
        for (uint32_t i = CtlDropListGetCount(list); i-- > 0;) {
            int32_t t = 0, l = 0;
            uint32_t k = 0, n = 0;
            UiCtlDistrictEntryUnpack(static_cast<uint32_t>(CtlDropListGetItemData(list, i)), &t, &l, &k, &n);
            if (k != kind)
                continue;
            bool match = false;
            switch (kind) {
                case DISTRICT_ENTRY_MORE: match = true; break;
                case DISTRICT_ENTRY_ANY:
                // The instance is left out of the comparison for these two kinds, as their rows do
                // not stand for a number.
                case DISTRICT_ENTRY_PICK: match = t == territory && l == language; break;
                case DISTRICT_ENTRY_INSTANCE: match = t == territory && l == language && n == instance; break;
                default: ASSERTMSG(false, "No valid case for switch variable 'kind'");
            }
            if (match) {
                *index = i;
                return true;
            }
        }
        return false;
    }

    // Falls back to row 0 when the row is gone. After Fill that row is the "any" row of the
    // current district.
    void SelectEntry(uint32_t kind, int32_t territory, int32_t language, uint32_t instance) {
        uint32_t index = 0;
        if (!Find(kind, territory, language, instance, &index)) {
            LogMsgAnsi(LOG_TYPE_ERROR, "District: entry %u %d %d %u not in the list; the first is shown", kind,
                       territory, language, instance);
            index = 0;
        }
        Select(List(), index);
    }

    // Rebuilds the rows from current, shown, the counts and the preferences, then puts a selection
    // back. It overwrites neither record, so callers set current or shown first and call it
    // afterwards.
    void Fill() {
        const FrameId list = List();
        // 1. The entry chosen before.
        uint32_t index = 0, rememberedWord = 0;
        uint32_t rememberedKind = DISTRICT_ENTRY_NONE;
        int32_t rt = 0, rl = 0;
        uint32_t rn = 0;
        // The old choice has to be read before the list is cleared. Its packed word is kept rather
        // than its index, because the new rows may stand in another order.
        if (Selection(list, &index)) {
            rememberedWord = static_cast<uint32_t>(CtlDropListGetItemData(list, index));
            UiCtlDistrictEntryUnpack(rememberedWord, &rt, &rl, &rememberedKind, &rn);
        }
        // 2.-3.
        const uint32_t uiLanguage = UiLanguageGet(0);
        const int32_t accountRegion = AccountRegion();
        FrameSendMsg(list, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
        const UiCtlDistrictRecord& c = current;
        // Goes in first so that row 0, the fallback of SelectEntry, belongs to the current
        // district.
        Add(c.territory, c.language, DISTRICT_ENTRY_ANY, 0);
        // 4.-5.
        const uint32_t n = DistrictCount(c.mission, c.territory, c.language);
        for (uint32_t i = 1; i <= n; ++i)
            Add(c.territory, c.language, DISTRICT_ENTRY_INSTANCE, i);
        // The current instance may lie above the counted ones, for instance when counts are
        // unknown. With a count of 2 and instance 5 the numbered rows are 1, 2 and 5.
        const uint32_t currentInstance = Instance(c.instance);
        if (currentInstance > n)
            Add(c.territory, c.language, DISTRICT_ENTRY_INSTANCE, currentInstance);
        // 6. The district shown, when the entries so far lack it.
        const UiCtlDistrictRecord& s = shown;
        const uint32_t shownInstance = Instance(s.instance);
        // With a count of 2 and current instance 5, a shown instance 7 of the same district gets a
        // row, while 2 and 5 already have theirs. Without this step SetShown could not find the
        // row it wants to select.
        if (s.mission != UI_DISTRICT_MISSIONS &&
            (s.territory != c.territory || s.language != c.language ||
             (shownInstance > n && shownInstance != currentInstance)))
            Add(s.territory, s.language, shownInstance ? DISTRICT_ENTRY_INSTANCE : DISTRICT_ENTRY_ANY, shownInstance);
        // 7. The territory's other languages: the neutral one and the interface's.
        uint32_t count = 0;
        const uint32_t* languages = GmRegionLanguageList(c.territory, &count);
        for (uint32_t i = 0; i < count; ++i) {
            const auto l = static_cast<int32_t>(languages[i]);
            // Offers at most two further languages. For a territory with languages 0, 2 and 3, a
            // current language of 2 and an interface in 3, it adds 0 and 3; a language 4 in that
            // territory would be left to the dialog.
            if (l != c.language && (l == 0 || languages[i] == uiLanguage))
                Add(c.territory, l, DISTRICT_ENTRY_ANY, 0);
        }
        // 8. Maps of this kind offer no other territory to a player of the shared regions.
        const bool closed = c.mission != UI_DISTRICT_MISSIONS && c.mission == MissionCliGetMapId() &&
                            MissionCliGetMapKind() == MAP_KIND_NO_OTHER_TERRITORIES &&
                            GmRegionMatch(accountRegion, UI_DISTRICT_INTERNATIONAL);
        if (!closed && OtherTerritory(accountRegion)) {
            // 10.
            if (c.territory == UI_DISTRICT_INTERNATIONAL) {
                // From the international territory the way back leads to the last other district
                // visited. The first preference is used as the language and the second, whatever
                // its name suggests, as the territory.
                int32_t language = static_cast<int32_t>(PrefGetValue(PREF_VALUE_DISTRICT_LAST_VISITED_NON_INTERNATIONAL_LANGUAGE));
                int32_t territory =
                    static_cast<int32_t>(PrefGetValue(PREF_VALUE_DISTRICT_LAST_VISITED_NON_INTERNATIONAL_LANGUAGE_2));
                // Stored preferences may be unset or belong to another account region, so they
                // count only if both are in range, the account may go to the territory, and
                // GmRegionLanguage gives the language back unchanged, meaning the territory takes
                // it as it is. The range tests come first and keep bad values from the later
                // lookups.
                const bool valid = territory >= 0 && territory < UI_DISTRICT_TERRITORIES && language >= 0 &&
                                   language < static_cast<int32_t>(UI_DISTRICT_LANGUAGES) &&
                                   GmRegionMatch(accountRegion, territory) &&
                                   GmRegionLanguage(territory, static_cast<uint32_t>(language)) ==
                                       static_cast<uint32_t>(language);
                if (!valid) {
                    // Without a usable memory, offer the account's own region in the language that
                    // region gives for the interface's.
                    territory = accountRegion;
                    language = static_cast<int32_t>(GmRegionLanguage(accountRegion, uiLanguage));
                }
                Add(territory, language, DISTRICT_ENTRY_ANY, 0);
            } else if (GmRegionMatch(accountRegion, UI_DISTRICT_INTERNATIONAL)) {
                Add(UI_DISTRICT_INTERNATIONAL, static_cast<int32_t>(GmRegionLanguage(UI_DISTRICT_INTERNATIONAL, 0)),
                    DISTRICT_ENTRY_ANY, 0);
            }
            // 11.
            CTextWords text;
            // Stands last and opens the dialog. It is left out when there is nowhere else to go.
            CtlDropListAddItem(list, TextEncodeIdInto(&text, TEXT_MORE), MORE_WORD);
        }
        // 12.
        if (rememberedKind != DISTRICT_ENTRY_NONE)
            SelectEntry(rememberedKind, rt, rl, rn);
        else
            SelectEntry(currentInstance ? DISTRICT_ENTRY_INSTANCE : DISTRICT_ENTRY_ANY, c.territory, c.language,
                        currentInstance);
    }

    // 9. A territory other than this one (or this one in another language) that the
    // account may go to.
    bool OtherTerritory(int32_t accountRegion) const {
        for (int32_t t : kTerritoryOrder) {
            if (!GmRegionMatch(accountRegion, t))
                continue;
            uint32_t count = 0;
            const uint32_t* languages = GmRegionLanguageList(t, &count);
            // A territory without languages cannot be gone to, so it does not count even if the
            // account matches it.
            if (!count)
                continue;
            // The current territory counts only if it has a second language: with the single
            // language already in use there is nothing else to choose there.
            if (t != current.territory)
                return true;
            for (uint32_t i = 0; i < count; ++i)
                if (static_cast<int32_t>(languages[i]) != current.language)
                    return true;
        }
        return false;
    }

    // Displays a district without making it current. The early return spares a rebuild when
    // nothing changes.
    void SetShown(const UiCtlDistrictRecord& d) {
        if (d == shown)
            return;
        // Has to be set before Fill, which reads it to add a missing row.
        shown = d;
        Fill();
        const uint32_t instance = Instance(d.instance);
        // Fill restores the selection from before the rebuild, so the new district must be
        // selected explicitly afterwards.
        SelectEntry(instance ? DISTRICT_ENTRY_INSTANCE : DISTRICT_ENTRY_ANY, d.territory, d.language, instance);
    }

    // Takes the owner's new district. The list is closed first, since its rows are about to be
    // replaced.
    void SetCurrent(const UiCtlDistrictRecord& d) {
        if (d == current)
            return;
        current = d;
        FrameSendMsg(List(), CTL_DROPLIST_MSG_CLOSE, nullptr, nullptr);
        Fill();
        // A locked list means that a dialog, a confirmation or a journey may be in progress. The
        // district shown is then left alone, and the handlers that end the wait with a refusal or
        // failure return to current themselves.
        if (FrameIsEnabled(List()))
            SetShown(current);
    }

    // All four parts must agree, the instance exactly. An "any" choice has instance 0, so it
    // matches only if the client also reports instance 0.
    bool PlayerIsAt(const UiCtlDistrictRecord& d) const {
        return d.mission == MissionCliGetMapId() && d.territory == UiGetOps()->districtRegion() &&
               d.language == static_cast<int32_t>(MissionCliGetDistrictLanguage()) &&
               d.instance == MissionCliGetDistrictInstance();
    }

    void Travel() {
        // The message carries an unsigned number, so a record's -1 is raised to 0 rather than
        // wrapping round to a huge value.
        UiMsgTravelDistrict msg{shown.mission, shown.territory, shown.language, static_cast<uint32_t>(std::max(0, shown.instance))};
        // For an empty language the row for instance 1 exists only through the clamp in
        // DistrictCount, so the request goes out with 0 instead of a number.
        if (KnownEmpty(shown.mission, shown.territory, shown.language))
            msg.district = 0;
        FrameBroadcast(UI_MSG_TRAVEL_DISTRICT, &msg, nullptr);
        // Locks the list until a party error, a party mode value of 0 or a cancelled journey
        // arrives in OnUiMessage.
        SetWait(DISTRICT_WAIT_TRAVEL, true);
    }

    // Takes the record by value, so resetting the instance touches neither shown nor the caller's
    // copy.
    void NotifyChosen(UiCtlDistrictRecord d) {
        if (KnownEmpty(d.mission, d.territory, d.language))
            d.instance = 0;
        FrameNotifyParent(frameId, UI_CTL_DISTRICT_NOTIFY_CHOSEN, &d, nullptr);
    }

    // Runs when the list has just opened. With fresh counts it closes the list, refills it and
    // opens it again on the new rows; otherwise the list stays closed and locked until
    // UI_MSG_DISTRICT_COUNTS arrives.
    void OnOpening() {
        const FrameId list = List();
        const auto key = static_cast<int32_t>(current.mission);
        if (UiDistrictCountsGetState(key, current.territory) == UI_DISTRICT_FRESH) {
            FrameSendMsg(list, CTL_DROPLIST_MSG_CLOSE, nullptr, nullptr);
            Fill();
            FrameSendMsg(list, CTL_DROPLIST_MSG_OPEN, nullptr, nullptr);
            return;
        }
        FrameSendMsg(list, CTL_DROPLIST_MSG_CLOSE, nullptr, nullptr);
        UiDistrictCountsRequest(key, current.territory);
        SetWait(DISTRICT_WAIT_COUNTS, true);
    }

    void OnChosen(uint32_t index) {
        const FrameId list = List();
        // The index comes straight from the notification and may be the null index or outside the
        // rows, so it is checked before the item data is read.
        if (index >= CtlDropListGetCount(list))
            return;
        int32_t t = 0, l = 0;
        uint32_t kind = 0, n = 0;
        UiCtlDistrictEntryUnpack(static_cast<uint32_t>(CtlDropListGetItemData(list, index)), &t, &l, &kind, &n);
        // The packed word holds no mission, so that comes from current. Instance 0 stands for
        // "any" until a numbered row replaces it.
        UiCtlDistrictRecord d{current.mission, t, l, 0};
        bool dialog = false;
        switch (kind) {
            case DISTRICT_ENTRY_ANY: break;
            case DISTRICT_ENTRY_PICK: dialog = true; break;
            case DISTRICT_ENTRY_MORE:
                // The "more" word names no real district, so the dialog starts from the current
                // one.
                d = UiCtlDistrictRecord{current.mission, current.territory, current.language, 0};
                dialog = true;
                break;
            case DISTRICT_ENTRY_INSTANCE: d.instance = static_cast<int32_t>(n); break;
            default: ASSERTMSG(false, "No valid case for switch variable 'kind'");
        }
        // This refills the list, after which the index no longer needs to point at the chosen row.
        // The word was therefore unpacked into a local record beforehand.
        SetShown(d);
        if (dialog) {
            // The dialog has a fixed child code. The wait set below keeps the list locked while it
            // is open, so a second one is not expected.
            ASSERTMSG(!FrameGetChild(frameId, UI_CTL_DISTRICT_CHILD_DIALOG),
                      "!FrameGetChild(m_frameId, CHILD_SELECTION_DIALOG)");
            const uint32_t styles =
                DIALOG_STYLES | (FrameTestStyles(frameId, UI_CTL_DISTRICT_STYLE_FULL_WIDTH) ? UI_CTL_DISTRICT_STYLE_FULL_WIDTH : 0);
            const FrameId dlg =
                FrameCreate(frameId, styles, UI_CTL_DISTRICT_CHILD_DIALOG, UiCtlDistrictDlgProc, nullptr, nullptr);
            // Creation leaves the dialog's lists empty; this message fills them and gives the
            // dialog its mission.
            FrameSendMsg(dlg, UI_CTL_DISTRICT_MSG_SET_DISTRICT, &d, nullptr);
            SetWait(DISTRICT_WAIT_DIALOG, true);
        } else if (!Travels()) {
            NotifyChosen(d);
        } else if (!PlayerIsAt(d)) {
            // Reached just for a chooser that travels by itself and a district where the player is
            // not already. The answer comes back through OnChildNotify, and until then the list is
            // locked.
            const FrameId box = FrameCreate(frameId, CONFIRM_STYLES, UI_CTL_DISTRICT_CHILD_CONFIRM, GmMsgBoxProc,
                                            const_cast<char16_t*>(TextEncodeId(TEXT_CONFIRM)), nullptr);
            FrameAddClass(box, UiCtlDlgProc, 0);
            FrameSendMsg(box, DLG_MSG_MSG_SET_BTN6_TEXT, const_cast<char16_t*>(TextEncodeId(TEXT_YES)), nullptr);
            FrameSendMsg(box, DLG_MSG_MSG_SET_BTN4_TEXT, const_cast<char16_t*>(TextEncodeId(TEXT_NO)), nullptr);
            SetWait(DISTRICT_WAIT_CONFIRM, true);
        }
    }

    // Joins the three children to the chooser's state. Every path that ends the confirmation or
    // the dialog clears its wait bit, or the list would remain locked.
    void OnChildNotify(const FrameNotifyMsg& n) {
        switch (n.childCode) {
            case UI_CTL_DISTRICT_CHILD_LIST:
                if (n.notifyId == CTL_DROPLIST_NOTIFY_OPENED)
                    OnOpening();
                else if (n.notifyId == CTL_DROPLIST_NOTIFY_SELECTION)
                    OnChosen(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(n.data)));
                return;
            case UI_CTL_DISTRICT_CHILD_CONFIRM:
                if (n.notifyId == DLG_MSG_NOTIFY_YES) {
                    SetWait(DISTRICT_WAIT_CONFIRM, false);
                    Travel();
                } else if (n.notifyId == DLG_MSG_NOTIFY_NO) {
                    SetWait(DISTRICT_WAIT_CONFIRM, false);
                    SetShown(current);
                }
                return;
            case UI_CTL_DISTRICT_CHILD_DIALOG: {
                const auto* d = static_cast<const UiCtlDistrictRecord*>(n.data);
                switch (n.notifyId) {
                    case UI_CTL_DISTRICT_DLG_NOTIFY_ACCEPT:
                        // Cleared before the record is checked, so that an accept without a record
                        // does not leave the list locked.
                        SetWait(DISTRICT_WAIT_DIALOG, false);
                        if (!d)
                            return;
                        // The record lives on the dialog's stack during the notification. SetShown
                        // copies it, and Travel then reads that copy.
                        SetShown(*d);
                        if (Travels())
                            Travel();
                        else
                            NotifyChosen(*d);
                        return;
                    case UI_CTL_DISTRICT_DLG_NOTIFY_CANCEL:
                        SetWait(DISTRICT_WAIT_DIALOG, false);
                        SetShown(current);
                        return;
                    case UI_CTL_DISTRICT_DLG_NOTIFY_PREVIEW:
                        // Shows the dialog's state in the list behind it. The dialog's wait bit
                        // stays set, so the list remains locked.
                        if (d)
                            SetShown(*d);
                        return;
                    default: return;
                }
            }
            default: return;
        }
    }

    void OnUiMessage(uint32_t msgId, const void* data) {
        switch (msgId) {
            case UI_MSG_DISTRICT_COUNTS: {
                const auto* msg = static_cast<const UiMsgDistrictCounts*>(data);
                // The reply is a broadcast, so it may answer someone else's request. It is taken
                // only if this chooser is waiting and both keys match its current mission and
                // territory.
                if (!msg || !(waitMask & (1u << DISTRICT_WAIT_COUNTS)) ||
                    msg->key != static_cast<int32_t>(current.mission) || msg->key2 != current.territory)
                    return;
                SetWait(DISTRICT_WAIT_COUNTS, false);
                Fill();
                FrameSendMsg(List(), CTL_DROPLIST_MSG_OPEN, nullptr, nullptr);
                return;
            }
            case UI_MSG_PARTY_MODE_VALUE:
                // A nonzero value is ignored. Zero, or a message without data, is handled like a
                // failed journey and falls through to the reset.
                if (data && *static_cast<const uint32_t*>(data) != 0)
                    return;
                [[fallthrough]];
            case UI_MSG_PARTY_ERROR:
            case UI_MSG_TRAVEL_CANCELLED:
                SetWait(DISTRICT_WAIT_TRAVEL, false);
                SetShown(current);
                return;
            default: return;
        }
    }
};

// ---- Dialog ------------------------------------------------------------------------

struct Dialog {
    FrameId frameId = 0;
    // The widest width measured so far for the number, language and region lists, indexed by child
    // code minus UI_CTL_DISTRICT_DLG_CHILD_NUMBER. The values only grow.
    float widths[3] = {};
    // No list offers the mission. It is kept from SetDistrict and goes unchanged into each record
    // that Read builds.
    uint32_t mission = UI_DISTRICT_MISSIONS;
    // True from a request for counts until the matching reply; all three lists are disabled
    // meanwhile.
    bool waiting = false;

    FrameId Child(int32_t code) const { return FrameGetChild(frameId, code); }

    // Gives the selected row's data, not its index, so the callers work with regions, languages
    // and numbers directly. The value passed as none comes back when nothing is selected.
    uintptr_t Selected(int32_t code, uintptr_t none) const {
        uint32_t index = 0;
        const FrameId list = Child(code);
        return Selection(list, &index) ? CtlDropListGetItemData(list, index) : none;
    }
    uint32_t Region() const { return static_cast<uint32_t>(Selected(UI_CTL_DISTRICT_DLG_CHILD_REGION, UI_DISTRICT_REGIONS)); }
    int32_t ListLanguage() const {
        return static_cast<int32_t>(Selected(UI_CTL_DISTRICT_DLG_CHILD_LANGUAGE, UI_DISTRICT_LANGUAGES_NONE));
    }
    // Needs both lists, because region 3 covers the territories 1, 3 and 4 and the language
    // decides between them.
    int32_t Territory() const { return UiCtlDistrictTerritoryOf(Region(), ListLanguage()); }
    // The language list holds the language a territory is named by, which need not be the one its
    // records use. The territory is found first, and GmRegionLanguage then gives the language for
    // it.
    int32_t DistrictLanguage() const {
        const int32_t territory = Territory(), listLanguage = ListLanguage();
        if (territory == UI_DISTRICT_TERRITORIES || listLanguage == UI_DISTRICT_LANGUAGES_NONE)
            return UI_DISTRICT_LANGUAGES_NONE;
        return static_cast<int32_t>(GmRegionLanguage(territory, static_cast<uint32_t>(listLanguage)));
    }
    UiCtlDistrictRecord Read() const {
        // Without a selection the all-ones value narrows to -1, which the OK handler treats as no
        // number, while 0 is the valid "any" row.
        const auto instance = static_cast<int32_t>(Selected(UI_CTL_DISTRICT_DLG_CHILD_NUMBER, ~uintptr_t{0}));
        return UiCtlDistrictRecord{mission, Territory(), DistrictLanguage(), instance};
    }

    bool SelectData(FrameId list, uintptr_t data) {
        for (uint32_t i = 0; i < CtlDropListGetCount(list); ++i)
            if (CtlDropListGetItemData(list, i) == data) {
                Select(list, i);
                return true;
            }
        return false;
    }

    // A list with fewer than two rows offers no choice and is disabled. This depends on the row
    // counts, so it must run after the lists are filled.
    void ApplyEnabled() {
        for (int32_t code : {UI_CTL_DISTRICT_DLG_CHILD_NUMBER, UI_CTL_DISTRICT_DLG_CHILD_LANGUAGE,
                             UI_CTL_DISTRICT_DLG_CHILD_REGION})
            FrameEnable(Child(code), CtlDropListGetCount(Child(code)) >= 2 && !waiting);
    }

    // Offers the groups in which the account matches at least one territory. The selection tried
    // first is the preferred group, then the earlier one, then the group of the player's district
    // region, and at last row 0.
    void FillRegions(uint32_t preferred) {
        const FrameId list = Child(UI_CTL_DISTRICT_DLG_CHILD_REGION);
        const uintptr_t before = Selected(UI_CTL_DISTRICT_DLG_CHILD_REGION, UI_DISTRICT_REGIONS);
        FrameSendMsg(list, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
        bool offered[UI_DISTRICT_REGIONS] = {};
        // Several territories fall into one group, so a flag for each group avoids double rows:
        // group 3 is offered once whether the account matches one or all of 1, 3 and 4.
        // UiCtlDistrictGroup must know each territory in this range, since its answer indexes the
        // array.
        for (int32_t t = UI_DISTRICT_TERRITORIES - 1; t >= 0; --t)
            if (RegionMatch(t))
                offered[UiCtlDistrictGroup(t)] = true;
        offered[INTERNATIONAL_GROUP] = RegionMatch(UI_DISTRICT_INTERNATIONAL);
        for (uint32_t group : kRegionOrder)
            if (offered[group])
                CtlDropListAddItem(list, GroupName(group), group);
        const uintptr_t wanted = preferred < UI_DISTRICT_REGIONS ? preferred : before;
        if (wanted < UI_DISTRICT_REGIONS && SelectData(list, wanted))
            return;
        if (!SelectData(list, UiCtlDistrictGroup(UiGetOps()->districtRegion()))) {
            LogMsgAnsi(LOG_TYPE_ERROR, "District: no region of the account to select");
            Select(list, 0);
        }
    }

    // Needs a selected region, so FillRegions has to come first. The old language is read before
    // the list is cleared and is kept if the new region also has it.
    void FillLanguages(int32_t preferred) {
        const uint32_t region = Region();
        ASSERTMSG(region != UI_DISTRICT_REGIONS, "DISTRICT_REGIONS != selectedRegion");
        const FrameId list = Child(UI_CTL_DISTRICT_DLG_CHILD_LANGUAGE);
        const int32_t before = preferred != UI_DISTRICT_LANGUAGES_NONE ? preferred : ListLanguage();
        FrameSendMsg(list, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
        if (region == INTERNATIONAL_GROUP) {
            uint32_t count = 0;
            const uint32_t* languages = GmRegionLanguageList(UI_DISTRICT_INTERNATIONAL, &count);
            // The list must not be empty, because its first language is read next as the data of
            // the single row.
            ASSERTMSG(count, "outpostLanguageCount");
            CtlDropListAddItem(list, TextEncodeId(TEXT_INTERNATIONAL_LANGUAGE), languages[0]);
        } else {
            // Bits remove duplicates and sort the languages at once, provided that they are below
            // 32. For group 3 with all its territories allowed the languages 1, 6 and 8 give
            // 0x142, and the rows follow in that order.
            uint32_t bits = 0;
            for (int32_t t = UI_DISTRICT_TERRITORIES - 1; t >= 0; --t) {
                if (UiCtlDistrictGroup(t) != region || !RegionMatch(t))
                    continue;
                uint32_t count = 0;
                const uint32_t* languages = GmRegionLanguageList(t, &count);
                for (uint32_t i = 0; i < count; ++i)
                    bits |= 1u << UiCtlDistrictFixedLanguage(t, static_cast<int32_t>(languages[i]));
            }
            for (uint32_t l = 0; l < 32; ++l)
                if (bits & (1u << l))
                    CtlDropListAddItem(list, TextEncodeId(LangGetNameText(l)), l);
        }
        if (!SelectData(list, static_cast<uintptr_t>(before)))
            Select(list, 0);
    }

    // A wanted number of -1 keeps the present selection, 0 asks for "any" and a larger one for
    // that instance. The region and language lists must be filled and selected first, since the
    // count depends on both.
    void FillNumbers(int32_t wanted) {
        const int32_t territory = Territory(), language = DistrictLanguage();
        ASSERTMSG(territory != UI_DISTRICT_TERRITORIES, "TERRITORIES != territory");
        ASSERTMSG(language != UI_DISTRICT_LANGUAGES_NONE, "LANGUAGES != language");
        const FrameId list = Child(UI_CTL_DISTRICT_DLG_CHILD_NUMBER);
        const auto before = wanted >= 0 ? static_cast<uintptr_t>(wanted)
                                        : Selected(UI_CTL_DISTRICT_DLG_CHILD_NUMBER, ~uintptr_t{0});
        FrameSendMsg(list, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
        CtlDropListAddItem(list, TextEncodeId(TEXT_ANY), 0);
        const uint32_t n = DistrictCount(mission, territory, language);
        for (uint32_t i = 1; i <= n; ++i)
            CtlDropListAddItem(list, TextEncode(TEXT_NUMBER, TEXT_PARAM_NUM1, i, TEXT_PARAM_END), i);
        // An instance beyond the count still gets a row: with a count of 3 and 8 asked for, the
        // rows are any, 1, 2, 3 and 8.
        const uint32_t asked = wanted > 0 ? Instance(wanted) : 0;
        if (asked > n)
            CtlDropListAddItem(list, TextEncode(TEXT_NUMBER, TEXT_PARAM_NUM1, asked, TEXT_PARAM_END), asked);
        // No selection is the all-ones value, which fails the range test and becomes 0, the "any"
        // row. A number that is no longer listed ends on row 0, which is the same row.
        if (!SelectData(list, before < UI_DISTRICT_INSTANCE_MAX + 1 ? before : 0))
            Select(list, 0);
        // Covers all three lists, so FillRegions and FillLanguages rely on being followed by this
        // method to have their enabled states brought up to date.
        ApplyEnabled();
    }

    void ShowLanguages() {
        // The international group has a single language row, so there is nothing to choose. Layout
        // skips the hidden list, which is why the layout has to be redone.
        FrameShow(Child(UI_CTL_DISTRICT_DLG_CHILD_LANGUAGE), Region() != INTERNATIONAL_GROUP);
        FrameInvalidateLayout(frameId);
    }

    void Preview() {
        UiCtlDistrictRecord d = Read();
        FrameNotifyParent(frameId, UI_CTL_DISTRICT_DLG_NOTIFY_PREVIEW, &d, nullptr);
    }

    // The order matters: the languages depend on the selected region, and the numbers depend on
    // the mission, region and language.
    void SetDistrict(const UiCtlDistrictRecord& d) {
        mission = d.mission;
        FillRegions(UiCtlDistrictGroup(d.territory));
        FillLanguages(UiCtlDistrictFixedLanguage(d.territory, d.language));
        FillNumbers(d.instance);
        ShowLanguages();
    }

    // Works like Chooser::OnOpening, with the dialog's own mission and the territory its lists
    // select.
    void OnNumbersOpening() {
        ASSERTMSG(!waiting, "!m_waitingForDistrictCountUpdate");
        const FrameId list = Child(UI_CTL_DISTRICT_DLG_CHILD_NUMBER);
        const auto key = static_cast<int32_t>(mission);
        FrameSendMsg(list, CTL_DROPLIST_MSG_CLOSE, nullptr, nullptr);
        if (UiDistrictCountsGetState(key, Territory()) == UI_DISTRICT_FRESH) {
            FillNumbers(-1);
            FrameSendMsg(list, CTL_DROPLIST_MSG_OPEN, nullptr, nullptr);
            return;
        }
        UiDistrictCountsRequest(key, Territory());
        waiting = true;
        // Disables all three lists, so the player cannot change the territory that OnCounts
        // compares with the reply.
        ApplyEnabled();
    }

    void OnCounts(const UiMsgDistrictCounts& msg) {
        if (!waiting || msg.key != static_cast<int32_t>(mission) || msg.key2 != Territory())
            return;
        // Cleared first, because FillNumbers enables the lists by this flag and OnNumbersOpening
        // asserts that it is false when the list opens again.
        waiting = false;
        FillNumbers(-1);
        FrameSendMsg(Child(UI_CTL_DISTRICT_DLG_CHILD_NUMBER), CTL_DROPLIST_MSG_OPEN, nullptr, nullptr);
    }

    void OnChildNotify(const FrameNotifyMsg& n) {
        switch (n.childCode) {
            case UI_CTL_DISTRICT_DLG_CHILD_OK:
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED) {
                    // Read before the notification and the destruction, as the lists no longer
                    // exist afterwards. An "any" number is 0 and passes the checks below.
                    UiCtlDistrictRecord d = Read();
                    ASSERTMSG(UI_DISTRICT_MISSIONS != d.mission, "MISSIONS != district.mission");
                    ASSERTMSG(UI_DISTRICT_TERRITORIES != d.territory, "TERRITORIES != district.territory");
                    ASSERTMSG(UI_DISTRICT_LANGUAGES_NONE != d.language, "LANGUAGES != district.language");
                    ASSERTMSG(d.instance != -1, "-1 != district.instance");
                    FrameNotifyParent(frameId, UI_CTL_DISTRICT_DLG_NOTIFY_ACCEPT, &d, nullptr);
                    // Destroying the frame brings FRAME_MSG_DESTROY, which deletes this Dialog, so
                    // no member may be used after this call.
                    FrameDestroy(frameId);
                }
                return;
            case UI_CTL_DISTRICT_DLG_CHILD_CANCEL:
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED) {
                    FrameNotifyParent(frameId, UI_CTL_DISTRICT_DLG_NOTIFY_CANCEL, nullptr, nullptr);
                    FrameDestroy(frameId);
                }
                return;
            case UI_CTL_DISTRICT_DLG_CHILD_REGION:
                if (n.notifyId == CTL_DROPLIST_NOTIFY_SELECTION) {
                    // Passing no language keeps the old one where the new region has it. The
                    // numbers follow because the territory may have changed, and the preview comes
                    // last so that it reads the finished lists.
                    FillLanguages(UI_DISTRICT_LANGUAGES_NONE);
                    FillNumbers(-1);
                    ShowLanguages();
                    Preview();
                }
                return;
            case UI_CTL_DISTRICT_DLG_CHILD_LANGUAGE:
                if (n.notifyId == CTL_DROPLIST_NOTIFY_SELECTION) {
                    FillNumbers(-1);
                    Preview();
                }
                return;
            case UI_CTL_DISTRICT_DLG_CHILD_NUMBER:
                if (n.notifyId == CTL_DROPLIST_NOTIFY_SELECTION)
                    Preview();
                else if (n.notifyId == CTL_DROPLIST_NOTIFY_OPENED)
                    OnNumbersOpening();
                return;
            default: return;
        }
    }

    // Places the buttons first and takes the height of the taller one off the bottom margin. The
    // number and language lists then get their measured widths, and the region list is placed in
    // what remains.
    void Layout(float width, float height) {
        MeasureAll(Coord2f{width, height});  // the lists' widest widths so far
        FrameRect margins{0, 0, width, height};
        float buttons = 0;
        for (int32_t code : {UI_CTL_DISTRICT_DLG_CHILD_CANCEL, UI_CTL_DISTRICT_DLG_CHILD_OK}) {
            buttons = std::max(buttons, Measure(Child(code), Coord2f{width, height}).y);
            FramePlaceInMargins(Child(code), PLACE_BUTTON, &margins, nullptr);
        }
        FrameMarginsShrink(std::max(0.0f, buttons), FRAME_MARGINS_BOTTOM, &margins);
        for (int32_t code : {UI_CTL_DISTRICT_DLG_CHILD_NUMBER, UI_CTL_DISTRICT_DLG_CHILD_LANGUAGE}) {
            const FrameId list = Child(code);
            if (!FrameIsShown(list))
                continue;
            FrameMarginsParams params{FrameMarginsParams::INPUT_FIXED_WIDTH, widths[code - UI_CTL_DISTRICT_DLG_CHILD_NUMBER],
                                      0, 0, 0, 0, 0};
            FramePlaceInMargins(list, PLACE_LIST, &margins, &params);
        }
        FramePlaceInMargins(Child(UI_CTL_DISTRICT_DLG_CHILD_REGION), PLACE_REGION, &margins, nullptr);
    }

    // Returns the larger of the three lists' width and the two buttons' width, and the tallest
    // list plus the taller button. Lists of 60, 90 and 120 above buttons of 100 each give 270. A
    // hidden language list is counted too.
    Coord2f MeasureAll(Coord2f max) {
        float listsWidth = 0, tallest = 0;
        // Relies on the three list codes being consecutive, from number through language to
        // region, to match the size of widths.
        for (int32_t code = UI_CTL_DISTRICT_DLG_CHILD_NUMBER; code <= UI_CTL_DISTRICT_DLG_CHILD_REGION; ++code) {
            const Coord2f size = Measure(Child(code), max);
            float& widest = widths[code - UI_CTL_DISTRICT_DLG_CHILD_NUMBER];
            // Keeping the maximum stops the dialog from shrinking when a list is refilled with
            // shorter texts.
            widest = std::max(widest, size.x);
            listsWidth += widest;
            tallest = std::max(tallest, size.y);
        }
        const Coord2f ok = Measure(Child(UI_CTL_DISTRICT_DLG_CHILD_OK), max);
        const Coord2f cancel = Measure(Child(UI_CTL_DISTRICT_DLG_CHILD_CANCEL), max);
        return Coord2f{std::max(listsWidth, ok.x + cancel.x), tallest + std::max(ok.y, cancel.y)};
    }
};

// The frame's object is kept behind hdr->param. It is set on create and cleared on destroy, so the
// result can be null outside that span.
template <typename T>
T* Rec(const FrameMsgHdr* hdr) {
    return static_cast<T*>(*hdr->param);
}

// A missing frame counts as not having the style, which lets the dialog pass its parent without a
// check.
bool ChooserStyleFullWidth(FrameId chooser) {
    return chooser && FrameTestStyles(chooser, UI_CTL_DISTRICT_STYLE_FULL_WIDTH);
}

}  // namespace

// Bits 24 to 31 hold the territory, 16 to 23 the language, 12 to 15 the kind and the low bits the
// instance, so territory 2, language 5, kind 1, instance 3 gives 0x02051003.
// UI_DISTRICT_INSTANCE_MAX doubles as a mask and must be a run of low one bits below bit 12.
uint32_t UiCtlDistrictEntryPack(int32_t territory, int32_t language, uint32_t kind, uint32_t instance) {
    return (static_cast<uint32_t>(territory) & 0xff) << 24 | (static_cast<uint32_t>(language) & 0xff) << 16 |
           (kind & 0xf) << 12 | (instance & UI_DISTRICT_INSTANCE_MAX);
}

// Territory and language pass through int8_t to regain their sign: -1 is packed as 0xff and comes
// back as -1. Values above 127 would come back negative.
void UiCtlDistrictEntryUnpack(uint32_t word, int32_t* territory, int32_t* language, uint32_t* kind,
                              uint32_t* instance) {
    *territory = static_cast<int8_t>(word >> 24);
    *language = static_cast<int8_t>(word >> 16);
    *kind = (word >> 12) & 0xf;
    *instance = word & UI_DISTRICT_INSTANCE_MAX;
}

// Several territories can share a group, so the way back through UiCtlDistrictTerritoryOf also
// needs a language. An unknown territory gives UI_DISTRICT_REGIONS, which callers use as "none".
uint32_t UiCtlDistrictGroup(int32_t territory) {
    switch (territory) {
        case 0: return 0;
        case 6: return 1;
        case 5: return 2;
        case 1:
        case 3:
        case 4: return 3;
        case 2: return 4;
        case UI_DISTRICT_INTERNATIONAL: return INTERNATIONAL_GROUP;
        default: return UI_DISTRICT_REGIONS;
    }
}

// For territories tied to one language the argument is ignored; the others return it unchanged.
// The languages given for 1, 3 and 4 must differ, since UiCtlDistrictTerritoryOf tells these
// territories apart by them.
int32_t UiCtlDistrictFixedLanguage(int32_t territory, int32_t language) {
    switch (territory) {
        case 1: return 1;
        case 3: return 6;
        case 4: return 8;
        case 5:
        case 6: return 7;
        default: return language;
    }
}

// The reverse of UiCtlDistrictGroup. Without a region or a language there is no territory, and
// UI_DISTRICT_TERRITORIES says so.
int32_t UiCtlDistrictTerritoryOf(uint32_t region, int32_t listLanguage) {
    if (region == UI_DISTRICT_REGIONS || listLanguage == UI_DISTRICT_LANGUAGES_NONE)
        return UI_DISTRICT_TERRITORIES;
    switch (region) {
        case 0: return 0;
        case 1: return 6;
        case 2: return 5;
        // Mirrors UiCtlDistrictFixedLanguage: language 6 leads to territory 3, and a language
        // other than 1, 6 or 8 leads to none. A change in one function needs the same change in
        // the other.
        case 3: return listLanguage == 1 ? 1 : listLanguage == 6 ? 3 : listLanguage == 8 ? 4 : UI_DISTRICT_TERRITORIES;
        case 4: return 2;
        case 5: return UI_DISTRICT_INTERNATIONAL;
        default: ASSERTMSG(false, "No valid case for switch variable 'selectedRegion'"); return UI_DISTRICT_TERRITORIES;
    }
}

uintptr_t UiCtlDistrictProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            auto* c = new Chooser;
            c->frameId = self;
            *hdr->param = c;
            FrameSetMouseFlags(self, 0, ~0u);
            MakeList(self, UI_CTL_DISTRICT_CHILD_LIST, true);
            // These are the broadcasts that OnUiMessage handles; a new case there also needs its
            // message registered here.
            for (uint32_t id : {static_cast<uint32_t>(UI_MSG_PARTY_ERROR), static_cast<uint32_t>(UI_MSG_PARTY_MODE_VALUE),
                                static_cast<uint32_t>(UI_MSG_DISTRICT_COUNTS), static_cast<uint32_t>(UI_MSG_TRAVEL_CANCELLED)})
                FrameRegisterBroadcast(self, id);
            c->ApplyEnabled();
            return 0;
        }
        case FRAME_MSG_DESTROY:
            delete Rec<Chooser>(hdr);
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_ENABLE:
            // The message may be handled while no Chooser is attached to the frame, hence the null
            // test.
            if (Chooser* c = Rec<Chooser>(hdr))
                c->ApplyEnabled();
            break;
        case FRAME_MSG_LAYOUT: {
            const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
            const FrameId list = FrameGetChild(self, UI_CTL_DISTRICT_CHILD_LIST);
            Coord2f size = Measure(list, Coord2f{layout.width, layout.height});
            // The style stretches the width alone. The height stays as the list measured it, and
            // the measure message below still reports the list's natural width.
            if (ChooserStyleFullWidth(self))
                size.x = layout.width;
            FrameSetRect(list, Coord2f{0, 0}, size);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
            *measure.size = Measure(FrameGetChild(self, UI_CTL_DISTRICT_CHILD_LIST), Coord2f{measure.width, measure.height});
            return 0;
        }
        case UI_CTL_DISTRICT_MSG_SET_DISTRICT:
            if (data)
                Rec<Chooser>(hdr)->SetCurrent(*static_cast<const UiCtlDistrictRecord*>(data));
            return 0;
        case FRAME_MSG_CHILD_NOTIFY: Rec<Chooser>(hdr)->OnChildNotify(*static_cast<const FrameNotifyMsg*>(data)); return 0;
        default:
            // Handles the registered broadcasts, whose ids start at FRAME_UI_MSG, as long as the
            // Chooser exists. They end here, so the base procedure does not see them.
            if (hdr->msgId >= FRAME_UI_MSG && hdr->param && *hdr->param) {
                Rec<Chooser>(hdr)->OnUiMessage(hdr->msgId, data);
                return 0;
            }
            break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t UiCtlDistrictDlgProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        // Names UiCtlDlgProc as the base class, so messages that this procedure passes on are
        // handled as for an ordinary dialog.
        case FRAME_MSG_CLASS_CREATE: {
            auto* create = static_cast<FrameClassCreateMsg*>(data);
            *create->baseProc = UiCtlDlgProc;
            *create->baseFlags = 0;
            *create->baseCreateParam = nullptr;
            *create->styles |= DIALOG_FRAME_STYLE;
            return 0;
        }
        case FRAME_MSG_CREATE: {
            auto* d = new Dialog;
            d->frameId = self;
            *hdr->param = d;
            const bool travel = !ChooserStyleFullWidth(FrameGetParent(self));
            const FrameId ok = FrameCreate(self, OK_STYLES, UI_CTL_DISTRICT_DLG_CHILD_OK, UiCtlBtnProc,
                                           const_cast<char16_t*>(TextEncodeId(travel ? TEXT_OK : TEXT_TRAVEL)), nullptr);
            FrameSetClassFlags(ok, UiCtlBtnProc, CLASS_FLAG_BUTTON_WIDTH, 0);
            FrameCreate(self, CANCEL_STYLES, UI_CTL_DISTRICT_DLG_CHILD_CANCEL, UiCtlBtnProc,
                        const_cast<char16_t*>(TextEncodeId(TEXT_CANCEL)), nullptr);
            // The lists start empty and are filled by UI_CTL_DISTRICT_MSG_SET_DISTRICT, which the
            // creator has to send next.
            MakeList(self, UI_CTL_DISTRICT_DLG_CHILD_NUMBER, true);
            MakeList(self, UI_CTL_DISTRICT_DLG_CHILD_LANGUAGE, false);
            MakeList(self, UI_CTL_DISTRICT_DLG_CHILD_REGION, false);
            FrameRegisterBroadcast(self, UI_MSG_DISTRICT_COUNTS);
            break;
        }
        case FRAME_MSG_DESTROY:
            delete Rec<Dialog>(hdr);
            *hdr->param = nullptr;
            break;
        case UI_CTL_DISTRICT_MSG_SET_DISTRICT:
            if (data)
                Rec<Dialog>(hdr)->SetDistrict(*static_cast<const UiCtlDistrictRecord*>(data));
            return 0;
        case UI_MSG_DISTRICT_COUNTS:
            if (data)
                Rec<Dialog>(hdr)->OnCounts(*static_cast<const UiMsgDistrictCounts*>(data));
            return 0;
        case FRAME_MSG_CHILD_NOTIFY: Rec<Dialog>(hdr)->OnChildNotify(*static_cast<const FrameNotifyMsg*>(data)); return 0;
        case FRAME_MSG_LAYOUT: {
            // The base lays out first, and the dialog then places its own children.
            const uintptr_t base = FrameCallBaseProc(hdr, data, result);
            const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
            Rec<Dialog>(hdr)->Layout(layout.width, layout.height);
            return base;
        }
        case FRAME_MSG_MEASURE: {
            const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
            *measure.size = Rec<Dialog>(hdr)->MeasureAll(Coord2f{measure.width, measure.height});
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
