/*
 * Turns the game view's hot keys into actions. GmViewRegisterHotkeys chooses the key actions by
 * mode: playing or observing, free flight, game master. GmViewOnKeyDown offers a key to the game
 * master's chords, the free-flight camera and walking, with the conditions that block input tested
 * in between, and what is left goes to OnAction. Keys that act while held set a state there which
 * GmViewOnKeyUp takes back. The world map functions keep a three-state cycle in the map frame's
 * user data, and the view's flag word, shared through GmViewLoopGet, carries the display, call and
 * map flags.
 */
#include "Ui/Game/GmViewKeys.h"

#include <cstdint>
#include <iterator>

#include "AgentView/AvApi.h"
#include "AgentView/AvSelect.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Const/ConstApi.h"
#include "Download/FeatureToggle.h"
#include "Char/Cli/ChCliRequest.h"
#include "Char/Cli/ChCliContext.h"
#include "Char/Cli/ChCliHero.h"
#include "Char/Cli/ChCliRoster.h"
#include "Char/Cli/ChCliSkill.h"
#include "Mission/Chat/CtApi.h"
#include "Mission/Party/PyCliApi.h"
#include "Ui/Game/GmContext.h"
#include "Ui/Game/Hero/GmHeroCommander.h"
#include "Ui/Game/GmViewMsg.h"
#include "Ui/Game/Map/GmMapHelpers.h"
#include "Ui/Game/Map/GmMapWorld.h"
#include "Ui/Services/UiConstRows.h"
#include "Mission/Cinematic/CiCliApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Pref/PrIds.h"
#include "Ui/Game/GmApi.h"
#include "Ui/Game/GmCam.h"
#include "Ui/Game/GmChat.h"
#include "Ui/Game/GmSkHelpers.h"
#include "Ui/Game/GmStartMenu.h"
#include "Ui/Game/GmStartMenuBase.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewDialog.h"
#include "Ui/Game/GmViewGm.h"
#include "Ui/Game/GmViewLoop.h"
#include "Ui/Game/GmViewOps.h"
#include "Ui/Game/GmViewWorld.h"
#include "Ui/Game/GmWalk.h"
#include "Ui/Game/Templates/TemplatesCode.h"
#include "Ui/UiOps.h"

namespace {

// The world map's state, kept as its frame's user data.
constexpr uint32_t WORLD_MAP_OPENING = 0, WORLD_MAP_CLOSED = 1, WORLD_MAP_COVERING = 2;
constexpr uint32_t WORLD_MAP_STYLES = 0xa0, WORLD_MAP_MSG_SHOW = 84, FADE_FLAG_END = 1;
constexpr float WORLD_MAP_FADE_SECONDS = 0.3f;
// Target masks of the agent views.
constexpr uint32_t FOE_MASK_GAME = 8200, FOE_MASK = 0x2000001;
// The observer's mask is the player's without bit 0x2000000, a bit that FOE_MASK also holds.
constexpr uint32_t NEAR_MASK_GAME = 0xa000093, NEAR_MASK_OBSERVING = 0x8000093, NEAR_MASK = 160;
constexpr uint32_t ALLY_MASK = 0x1000600;
// The chat window's input: whether it is open (86), close it (87), open it (84), and the
// reply (88, then 89 with the name).
constexpr uint32_t CHAT_MSG_IS_OPEN = 86, CHAT_MSG_CLOSE = 87, CHAT_MSG_OPEN = 84, CHAT_MSG_REPLY_BEGIN = 88,
                   CHAT_MSG_WHISPER = 89;
// The compass's hero flags.
constexpr uint32_t COMPASS_MSG_ARM_FLAG = 88, COMPASS_MSG_CLEAR_FLAGS = 89, AV_FLAGS = 8;
constexpr uint32_t KEY_COMMAND_HENCHMEN = 214, KEY_COMMAND_HERO1 = 215, KEY_COMMAND_HERO3 = 217,
                   KEY_COMMAND_PARTY_CANCEL = 219, KEY_COMMAND_HERO4 = 258, KEY_COMMAND_HERO7 = 261;
// The inventory's bag keys (178..181) and its bag message.
constexpr uint32_t KEY_BAG_FIRST = 178, INVENTORY_MSG_BAG = 86;
// The whisper key's target type (a character), the party search and observe dialogs, and
// the observer's start-menu item.
constexpr uint32_t KEY_WHISPER_AGENT_TYPE = 219, KEY_PARTY_SEARCH_DIALOG = 30, KEY_OBSERVE_SELECT_DIALOG = 26,
                   KEY_OBSERVE_MENU_ITEM = 11;
// Template dialog keys (209..213: kinds 2..6).
constexpr uint32_t KEY_TEMPLATE_FIRST = 209, TEMPLATE_KIND_FIRST = 2;
constexpr uint32_t MODIFIER_CTRL = 0x2, MODIFIER_SHIFT = 0x4;
// The weapon bar's messages: show a set, step to the next (1) or previous (0) set.
constexpr uint32_t WEAPON_BAR_MSG_SET = 84, WEAPON_BAR_MSG_STEP = 85;
constexpr uint32_t PARTY_WINDOW_MSG_TOGGLE = 84;

// A key action and the span of actions that follow it, for the registration lists.
struct KeySpan {
    // Both ends are included: {129, 132} registers four keys, and a single key is written twice.
    uint32_t first, last;
};
// Keys of a player who plays (not while observing).
constexpr KeySpan kPlayingKeys[] = {
    {175, 175}, {204, 204}, {129, 132}, {178, 181}, {205, 205}, {134, 134}, {316, 316}, {315, 315},
    {143, 143}, {138, 138}, {139, 139}, {194, 194}, {253, 253}, {142, 142}, {202, 202}, {203, 203},
    {184, 184}, {301, 301}, {164, 171}, {229, 236}, {237, 244}, {245, 252}, {262, 269}, {270, 277},
    {278, 285}, {286, 293},
};
// Keys of every mode.
constexpr KeySpan kCommonKeys[] = {
    {128, 128}, {302, 302}, {176, 176}, {206, 206}, {207, 207}, {133, 133}, {317, 317}, {310, 310},
    {140, 140}, {185, 185}, {186, 186}, {228, 228}, {194, 194}, {191, 191}, {189, 189}, {182, 182},
    {189, 189}, {309, 309}, {303, 303}, {209, 213}, {144, 144}, {208, 208}, {218, 218}, {136, 136},
    {190, 190}, {161, 161}, {137, 137}, {148, 148}, {304, 304}, {150, 157}, {198, 201}, {147, 147},
    {188, 188}, {195, 195}, {149, 149}, {227, 227}, {158, 158}, {196, 196}, {197, 197}, {159, 159},
    {160, 160}, {300, 300}, {305, 305}, {306, 306}, {214, 217}, {258, 261}, {219, 219}, {220, 222},
    {294, 297}, {223, 226}, {254, 257},
};

// Key actions that toggle a floating dialog (or its mobile-menu page on the mobile HUD).
struct DialogKey {
    uint32_t key, dialog;
};
// Searched before the other tests in OnAction, so a key listed here never reaches them. Keys 139
// and 310 both toggle dialog 17, but only 310 is in the common list and so registered while
// observing.
constexpr DialogKey kDialogKeys[] = {
    {138, 8},  {139, 17}, {310, 17}, {142, 40}, {143, 10}, {182, 23},
    {185, 13}, {186, 14}, {189, 42}, {228, 16}, {253, 29},
};

constexpr uint32_t KEY_PVP_ITEMS = 218;
constexpr uint32_t KEY_GAMEPAD_CURSOR = 317;

bool Observing() {
    return MissionCliIsObserver();
}
bool FreeFlight() {
    return GmCamGetRequest(GMCAM_REQUEST_FREE_FLIGHT) != 0;
}
uint32_t& Flags() {
    return *GmViewLoopGet()->flags;
}
// False while the map is still fading in or already fading out, so other keys keep working during
// the fades.
bool WorldMapCovers(FrameId view) {
    const FrameId map = FrameGetChild(view, GM_VIEW_CHILD_WORLD_MAP);
    return map && FrameGetUserData(map) == WORLD_MAP_COVERING;
}

// Keys are registered for any modifiers because OnAction gives Shift and Ctrl a meaning of their
// own, such as reversing the order of targets.
void Register(FrameId view, const KeySpan* spans, size_t count) {
    for (size_t i = 0; i < count; ++i)
        for (uint32_t key = spans[i].first; key <= spans[i].last; ++key)
            FrameRegisterHotkey(view, key, FRAME_HOTKEY_ANY_MODIFIERS);
}

// A key bound to start-menu items none of which can be chosen now is dropped.
bool StartMenuBlocks(uint32_t key) {
    // A key bound to no item is not blocked, and one available item is enough to let a key
    // through. Only a key with items, all of them unavailable, is dropped. The enumeration keeps
    // its place in index and has ended once it returns START_MENU_ITEM_COUNT or more.
    uint32_t index = 0;
    bool bound = false;
    for (uint32_t item = GmStartMenuEnumItemsForKeyAction(key, &index); item < START_MENU_ITEM_COUNT;
         item = GmStartMenuEnumItemsForKeyAction(key, &index)) {
        if (GmStartMenuIsItemAvailable(item))
            return false;
        bound = true;
    }
    return bound;
}

// A held display key shows the opposite of its preference until it is released.
void SetDisplayFlag(uint32_t flag, uint32_t pref, bool held) {
    // The preference and the held state are combined as an exclusive or: with the preference on,
    // holding the key turns the flag off and releasing it turns it on again; with it off, the
    // reverse. The flag word is written before the display mask is updated, so that the update
    // finds the new state.
    const bool on = (UiGetOps()->prefFlag(pref) != 0) != held;
    Flags() = on ? (Flags() | flag) : (Flags() & ~flag);
    if (GmViewGetOps()->avUpdateDisplayMask)
        GmViewGetOps()->avUpdateDisplayMask();
}

// The way out: a manual target is cleared, else a carried thing dropped, else the open
// dialogs closed, else the current action cancelled.
void Escape(FrameId view) {
    // The world map comes ahead of all these steps: while it is opening or covering, escape only
    // closes it. One press takes one step, so with a manual target and an open dialog, the first
    // press clears the target and a later one closes the dialog.
    if (const FrameId map = FrameGetChild(view, GM_VIEW_CHILD_WORLD_MAP);
        map && FrameGetUserData(map) != WORLD_MAP_CLOSED) {
        GmViewWorldMapShow(view, false);
        return;
    }
    if (AvSelectGetManualTarget()) {
        AvSelectSetTarget(0);
        return;
    }
    if (CharCliGetOwnAttachedId()) {
        CharCliRemoveAttached();
        return;
    }
    // Cancelling the action is the last resort, reached only when no dialog was closed.
    if (!GmViewCloseDialogs(view, true))
        GmViewCancelAction(view);
}

// The value travels in the data pointer itself, as a plain number for some messages and as a real
// pointer for the whisper name, so the message id decides how it is read. A child that does not
// exist is passed over.
void SendToChild(FrameId view, int32_t childCode, uint32_t msgId, uintptr_t value) {
    if (const FrameId child = FrameGetChild(view, childCode))
        FrameSendMsg(child, msgId, reinterpret_cast<void*>(value), nullptr);
}

// The camera looks at the manual target, or else at the automatic one, which becomes the
// target.
void LookAtTarget() {
    // An automatic target is made the manual one first, so the selection and the camera agree.
    // With neither, the camera is given agent 0.
    uint32_t agent = AvSelectGetManualTarget();
    if (!agent) {
        agent = AvSelectGetAutoTarget();
        if (agent)
            AvSelectSetTarget(agent);
    }
    GmCamSetLookAtAgent(agent);
}

uint32_t FoeMask() {
    return MissionCliGetMap() == MISSION_MAP_GAME ? FOE_MASK_GAME : FOE_MASK;
}

// The hero in an agent commander slot (0: none).
uint32_t HeroOfSlot(uint32_t slot) {
    if (!GmContextExists())
        return 0;
    const GmHeroCommanderEntry* entry = GmHeroCommanderGetBySlot(slot);
    return entry ? entry->hero : 0;
}
// Callers must expect null, as the hero of a commander slot need not be among the active ones.
const CharHeroActive* ActiveHero(uint32_t hero) {
    uint32_t iterator = 0;
    while (const CharHeroActive* active = CharCliHeroEnumActive(&iterator))
        if (active->hero == hero)
            return active;
    return nullptr;
}

// The pet that agent owns (0: none).
uint32_t PetOf(uint32_t owner) {
    // Owner 0 matches nothing; otherwise a player without a controlled agent could be given a pet
    // whose owner field is 0. The first pet found for the owner is returned.
    uint32_t iterator = 0;
    CharPet pet{};
    while (PetEnum(&iterator, &pet))
        if (owner && pet.owner == owner)
            return pet.agent;
    return 0;
}
void TogglePetCommander(uint32_t owner) {
    if (const uint32_t pet = PetOf(owner))
        FrameBroadcast(UI_MSG_PET_COMMANDER_TOGGLE, reinterpret_cast<void*>(uintptr_t{pet}), nullptr);
}

void Select(uint32_t msgId, uint32_t id) {
    UiMsgGameSelect select{UiMsgGameSelect::FLAG_NO_INTERACT, id};
    FrameBroadcast(msgId, &select, nullptr);
}

// A template dialog key: closes the kind's dialog when open, else asks for it.
void TemplateKey(uint32_t kind) {
    // The question is answered in place: a handler writes result into query. Without an answer it
    // stays 0 and the dialog is asked for. Kinds 2 and 3 load equipment and skills, 4 opens the
    // manager, and 5 and 6 save equipment and skills.
    GmTemplateKind query{kind, 0};
    FrameBroadcast(UI_MSG_TEMPLATE_IS_OPEN, &query, nullptr);
    if (query.result) {
        FrameBroadcast(UI_MSG_TEMPLATE_CLOSE, &query, nullptr);
        return;
    }
    const uint32_t agent = CharCliAgentGetControlled();
    switch (kind) {
        case 2:
        case 3: {
            // The load record starts with the agent, while the save record below starts with the
            // selector. Both fields of the load record are uint32_t, so a swap here would compile
            // unnoticed.
            GmTemplateLoad load{agent, kind == 2 ? 1u : 0u};
            FrameBroadcast(UI_MSG_TEMPLATE_REQUEST_1B9, &load, nullptr);
            break;
        }
        case 4: {
            uint32_t manager = 2;
            FrameBroadcast(UI_MSG_TEMPLATE_REQUEST_1BA, &manager, nullptr);
            break;
        }
        default: {
            TemplatesSaveOpen save{kind == 5 ? 1u : 0u, agent, {}};
            FrameBroadcast(UI_MSG_TEMPLATE_REQUEST_1BB, &save, nullptr);
            break;
        }
    }
}

// Tables and key ranges are tested first, and each match returns, so the switch at the end sees
// only keys that none of them claimed. A key without a case is ignored.
void OnAction(FrameId view, const FrameKeyMsg& key) {
    for (const DialogKey& d : kDialogKeys)
        if (d.key == key.key) {
            GmViewDialogToggle(view, d.dialog, nullptr);
            return;
        }
    const bool shift = (key.modifiers & MODIFIER_SHIFT) != 0;
    if (key.key >= GM_VIEW_KEY_WEAPON_SET_FIRST && key.key < GM_VIEW_KEY_WEAPON_SET_FIRST + 4) {
        SendToChild(view, GM_VIEW_CHILD_WEAPON_BAR, WEAPON_BAR_MSG_SET, key.key - GM_VIEW_KEY_WEAPON_SET_FIRST);
        return;
    }
    if (key.key >= GM_VIEW_KEY_SKILL_FIRST && key.key < GM_VIEW_KEY_SKILL_FIRST + 8) {
        GmSkUseHotkey(CharCliAgentGetControlled(), key.key - GM_VIEW_KEY_SKILL_FIRST);
        return;
    }
    // The twelve party slots lie in two ranges: 150..157 are slots 0..7 and 198..201 are slots
    // 8..11. Key 199 gives 199 - 198 + 8 = 9.
    if ((key.key >= 150 && key.key <= 157) || (key.key >= 198 && key.key <= 201)) {
        GmViewSelectPartySlot(key.key <= 157 ? key.key - 150 : key.key - 198 + 8);
        return;
    }
    if (key.key >= KEY_BAG_FIRST && key.key < KEY_BAG_FIRST + 4) {
        // A bag key only opens the inventory at a bag; with the window already open, or in a game
        // map of kind 5, it does nothing. The number sent counts from 0, so key 180 asks for bag
        // 2.
        if (!DialogGetFrame(view, DLG_INVENTORY) && !(MissionCliGetMap() == MISSION_MAP_GAME && MissionCliIsMapKind5()))
            if (const FrameId inventory = GmViewDialogShow(view, DLG_INVENTORY, true, nullptr))
                FrameSendMsg(inventory, INVENTORY_MSG_BAG, reinterpret_cast<void*>(uintptr_t{key.key - KEY_BAG_FIRST}),
                             nullptr);
        return;
    }
    if (key.key >= KEY_TEMPLATE_FIRST && key.key < KEY_TEMPLATE_FIRST + 5) {
        // Key 209 gives kind 2 and key 212 gives kind 5, the two that concern equipment.
        const uint32_t kind = key.key - KEY_TEMPLATE_FIRST + TEMPLATE_KIND_FIRST;
        // Equipment templates are for PvP characters only.
        if ((kind == 2 || kind == 5) && !CharCliIsPvpCharacter())
            return;
        TemplateKey(kind);
        return;
    }
    // Key 218 lies between these ranges but belongs to the PvP items, so it is left out;
    // GmViewHeroFlag would assert on it.
    if ((key.key >= KEY_COMMAND_HENCHMEN && key.key <= KEY_COMMAND_HERO3) || key.key == KEY_COMMAND_PARTY_CANCEL ||
        (key.key >= KEY_COMMAND_HERO4 && key.key <= KEY_COMMAND_HERO7)) {
        GmViewHeroFlag(view, key.key);
        return;
    }
    // Hero skills: seven commander slots of eight hot keys, in four runs of key actions.
    struct HeroSkillRun {
        uint32_t first, slot;
    };
    // Each entry covers eight consecutive keys from its first. Key 247 falls in the run that
    // starts at 245, which makes it hot key 2 of slot 2. The gap from 253 to 261 belongs to other
    // actions, so the later slots start at 262.
    constexpr HeroSkillRun kHeroSkills[] = {{229, 0}, {237, 1}, {245, 2}, {262, 3}, {270, 4}, {278, 5}, {286, 6}};
    for (const HeroSkillRun& run : kHeroSkills)
        if (key.key >= run.first && key.key < run.first + 8) {
            GmViewUseHeroSkill(run.slot, key.key - run.first);
            return;
        }
    // Agent commanders (220..222, 294..297) and pet commanders (223 own, 224..226, 254..257).
    constexpr uint32_t kCommanderKeys[] = {220, 221, 222, 294, 295, 296, 297};
    // Indexed by slot like the table above: slot 3 has commander key 294 and pet key 254. Both
    // tables need an entry for each of the DLG_AGENT_COMMANDERS slots, since the loop reads them
    // by that count.
    constexpr uint32_t kPetKeys[] = {224, 225, 226, 254, 255, 256, 257};
    for (uint32_t slot = 0; slot < DLG_AGENT_COMMANDERS; ++slot) {
        if (key.key == kCommanderKeys[slot]) {
            if (const uint32_t hero = HeroOfSlot(slot))
                FrameBroadcast(UI_MSG_HERO_COMMANDER_TOGGLE, reinterpret_cast<void*>(uintptr_t{hero}), nullptr);
            return;
        }
        if (key.key == kPetKeys[slot]) {
            // Pets are found by the agent that owns them, not by the hero's id, so the hero must
            // be active for its agent to be known.
            if (const CharHeroActive* hero = ActiveHero(HeroOfSlot(slot)))
                TogglePetCommander(hero->agent);
            return;
        }
    }
    switch (key.key) {
        case GM_VIEW_KEY_WORLD_MAP: GmViewWorldMapToggle(view); break;
        case 147: AvSelectNearest(FoeMask()); break;
        // Shift reverses the direction, and key 158 is the mirror of this one, so either key can
        // walk the foes both ways.
        case 149: shift ? AvSelectPrevious(FoeMask()) : AvSelectNext(FoeMask()); break;
        case 158: shift ? AvSelectNext(FoeMask()) : AvSelectPrevious(FoeMask()); break;
        case 159:
            // A player member holds a player id, which has to be turned into an agent id first;
            // the id of another member is used as the agent directly. If no agent results, the
            // selection is left as it is.
            if (const PartyCliMember* first = PartyCliGetMember(PartyCliGetPlayerParty(), 0)) {
                const uint32_t agent =
                    first->kind == PARTY_MEMBER_PLAYER ? GmViewPlayerAgent(first->id) : first->id;
                if (agent)
                    Select(UI_MSG_GAME_SELECT_AGENT, agent);
            }
            break;
        case 160:
            if (const uint32_t own = CharCliAgentGetControlled())
                Select(UI_MSG_GAME_SELECT_AGENT, own);
            break;
        case 161:
            if (const FrameId chat = FrameGetChild(view, GM_VIEW_CHILD_CHAT)) {
                // Starts at 0, so a chat window that gives no answer is treated as closed and is
                // told to open.
                uint32_t open = 0;
                FrameSendMsg(chat, CHAT_MSG_IS_OPEN, nullptr, &open);
                FrameSendMsg(chat, open ? CHAT_MSG_CLOSE : CHAT_MSG_OPEN, nullptr, nullptr);
            }
            break;
        case 184:
            // The handheld test is optional: without the entry, or when it says no, the aggregate
            // window is toggled.
            GmViewDialogToggle(view, UiGetOps()->isHandheld && UiGetOps()->isHandheld() ? DLG_INVENTORY : DLG_INV_AGGREGATE,
                               nullptr);
            break;
        case 188:
            AvSelectNearest(MissionCliGetMap() != MISSION_MAP_GAME ? NEAR_MASK
                            : Observing()                          ? NEAR_MASK_OBSERVING
                                                                   : NEAR_MASK_GAME);
            break;
        case 190:
            if (const FrameId chat = FrameGetChild(view, GM_VIEW_CHILD_CHAT)) {
                FrameSendMsg(chat, CHAT_MSG_REPLY_BEGIN, nullptr, nullptr);
                FrameSendMsg(chat, CHAT_MSG_WHISPER, const_cast<char16_t*>(CtChatEditGetLastWhisperName()), nullptr);
            }
            break;
        case 195: AvSelectNearest(ALLY_MASK); break;
        case 196: shift ? AvSelectPrevious(ALLY_MASK) : AvSelectNext(ALLY_MASK); break;
        case 197: shift ? AvSelectNext(ALLY_MASK) : AvSelectPrevious(ALLY_MASK); break;
        case 202: GmViewCyclePartySelection(!shift); break;
        case 203: GmViewCyclePartySelection(shift); break;
        case 204: GmViewActOnAgent(AvSelectGetTarget(), 1, 0); break;
        case 223: TogglePetCommander(CharCliAgentGetControlled()); break;
        case 300: {
            // A manual target that is already a foe moves on to the next one. Otherwise an
            // automatic target that is a foe becomes the manual one, and failing that the nearest
            // foe is taken. Pressing the key repeatedly therefore starts with the foe already
            // singled out and then steps through the others.
            const uint32_t mask = FoeMask();
            const uint32_t manual = AvSelectGetManualTarget(), automatic = AvSelectGetAutoTarget();
            if (manual && AvTestKind(manual, mask))
                AvSelectNext(mask);
            else if (automatic && AvTestKind(automatic, mask))
                AvSelectSetTarget(automatic);
            else
                AvSelectNearest(mask);
            break;
        }
        case KEY_PVP_ITEMS:
            // PvP equipment is made only by a PvP character, and never in a game map.
            if (CharCliIsPvpCharacter() && MissionCliGetMap() != MISSION_MAP_GAME)
                GmViewDialogToggle(view, DLG_PVP_ITEM_CREATE, nullptr);
            break;
        case KEY_GAMEPAD_CURSOR:
            // The player's own switch of the gamepad's pointer, beside the windows that ask for it.
            if (UiGetOps()->featureOn(FEATURE_TOGGLE_GAMEPAD))
                FrameGamepadToggleCursor();
            break;
        case 305: AvSelectScreenRight(FoeMask()); break;
        case 306: AvSelectScreenLeft(FoeMask()); break;
        case GM_VIEW_KEY_WEAPON_CYCLE: SendToChild(view, GM_VIEW_CHILD_WEAPON_BAR, WEAPON_BAR_MSG_STEP, shift ? 0 : 1); break;
        case GM_VIEW_KEY_WEAPON_NEXT: SendToChild(view, GM_VIEW_CHILD_WEAPON_BAR, WEAPON_BAR_MSG_STEP, 1); break;
        case GM_VIEW_KEY_WEAPON_PREVIOUS: SendToChild(view, GM_VIEW_CHILD_WEAPON_BAR, WEAPON_BAR_MSG_STEP, 0); break;
        case GM_VIEW_KEY_CHAT:
            // Without Ctrl the chat is opened before it is given the focus. With Ctrl nothing
            // happens unless the target is of the character type and has a player with a non-empty
            // name.
            if (!(key.modifiers & MODIFIER_CTRL)) {
                SendToChild(view, GM_VIEW_CHILD_CHAT, GM_CHAT_MSG_OPEN_QUICK, 0);
                SendToChild(view, GM_VIEW_CHILD_CHAT, GM_CHAT_MSG_FOCUS, 0);
            } else if (const uint32_t target = AvSelectGetTarget();
                       target && AvGetType(target) == KEY_WHISPER_AGENT_TYPE) {
                // With Ctrl: a whisper to the targeted player's character.
                const uint32_t player = AvCharGetPlayerId(target);
                const char16_t* name = player ? CharCliPlayerLookupPlainName(player) : nullptr;
                if (name && name[0])
                    SendToChild(view, GM_VIEW_CHILD_CHAT, CHAT_MSG_WHISPER, reinterpret_cast<uintptr_t>(name));
            }
            break;
        case 191:
            // The party window exists for this key in a game map only, and not while it is hidden;
            // in other maps the same key toggles the party search dialog.
            if (MissionCliGetMap() == MISSION_MAP_GAME) {
                if (!GmViewGetHideByte(CONTROL_PARTY_MAIN))
                    SendToChild(view, CONTROL_PARTY_MAIN, PARTY_WINDOW_MSG_TOGGLE, 0);
            } else {
                GmViewDialogToggle(view, KEY_PARTY_SEARCH_DIALOG, nullptr);
            }
            break;
        case 194:
            if (Observing())
                GmViewStartMenuActivate(view, KEY_OBSERVE_MENU_ITEM);
            else
                GmViewDialogToggle(view, KEY_OBSERVE_SELECT_DIALOG, nullptr);
            break;
        case 304:
            // Everything shown, or back to what the two display preferences say.
            Flags() ^= GM_VIEW_FLAG_DISPLAY_ALL;
            // Switching on sets both flags directly, so the display mask has to be updated here.
            // Switching off goes through SetDisplayFlag with held false, which takes each flag
            // from its preference and updates the mask itself.
            if (Flags() & GM_VIEW_FLAG_DISPLAY_ALL) {
                Flags() |= GM_VIEW_FLAG_PREF_89 | GM_VIEW_FLAG_PREF_90;
                if (GmViewGetOps()->avUpdateDisplayMask)
                    GmViewGetOps()->avUpdateDisplayMask();
            } else {
                SetDisplayFlag(GM_VIEW_FLAG_PREF_89, PREF_FLAG_VIEW_DISPLAY_89, false);
                SetDisplayFlag(GM_VIEW_FLAG_PREF_90, PREF_FLAG_VIEW_DISPLAY_90, false);
            }
            break;
        case GM_VIEW_KEY_DROP_CARRIED: CharCliRemoveAttached(); break;
        case GM_VIEW_KEY_LOOK_AT_TARGET: LookAtTarget(); break;
        case GM_VIEW_KEY_START_MENU:
            if (const FrameId bar = FrameGetChild(view, GM_VIEW_CHILD_START_MENU_BAR))
                GmStartMenuToggle(bar);
            break;
        case GM_VIEW_KEY_PARTY_WINDOW:
            if (!GmViewGetHideByte(CONTROL_PARTY_MAIN))
                SendToChild(view, CONTROL_PARTY_MAIN, PARTY_WINDOW_MSG_TOGGLE, 0);
            break;
        case GM_VIEW_KEY_ACT_ON_TARGET: GmViewActOnAgent(AvSelectGetTarget(), 0, 0); break;
        case GM_VIEW_KEY_CLOSE_DIALOGS: GmViewCloseDialogs(view, false); break;
        // This and the other held keys below, such as reverse view, free look and the call
        // modifier, are ended in GmViewOnKeyUp; a new held key needs a case in both places.
        case GM_VIEW_KEY_DISPLAY_89: SetDisplayFlag(GM_VIEW_FLAG_PREF_89, PREF_FLAG_VIEW_DISPLAY_89, true); break;
        case GM_VIEW_KEY_DISPLAY_90: SetDisplayFlag(GM_VIEW_FLAG_PREF_90, PREF_FLAG_VIEW_DISPLAY_90, true); break;
        case GM_VIEW_KEY_REVERSE_VIEW: GmCamSetReverseView(true); break;
        case CONST_KEY_ACTION_CANCEL: GmViewCancelAction(view); break;
        case GM_VIEW_KEY_FREE_LOOK: GmCamSetFreeLook(true); break;
        case GM_VIEW_KEY_ZOOM_IN: GmCamZoom(1.0f); break;
        case GM_VIEW_KEY_ZOOM_OUT: GmCamZoom(-1.0f); break;
        case GM_VIEW_KEY_CALL_MODIFIER: Flags() |= GM_VIEW_FLAG_CALL_MODIFIER; break;
        case GM_VIEW_KEY_CLEAR_TARGET: AvSelectSetTarget(0); break;
        case GM_VIEW_KEY_ESCAPE: Escape(view); break;
        default: break;
    }
}

}  // namespace

// Only adds registrations. When the mode changes, the old ones must be dropped first, as the
// free-flight toggle does, or keys of the former mode stay registered. An observer gets neither
// the playing keys nor the walking keys.
void GmViewRegisterHotkeys(FrameId view) {
    if (!Observing()) {
        Register(view, kPlayingKeys, std::size(kPlayingKeys));
        GmWalkRegisterKeys(view);
    }
    Register(view, kCommonKeys, std::size(kCommonKeys));
    GmViewRegisterGmHotkeys(view);
    if (FreeFlight())
        GmCamFreeFlightRegisterKeys(view);
}

void GmViewOnKeyDown(FrameId view, const FrameKeyMsg& key) {
    // The game master's chords come first because the same physical keys may be bound to actions.
    if (GmViewGmKeyDown(view, key.key, key.modifiers))
        return;
    bool handled = false;
    // Free flight is asked before the cinematic and start-menu tests, so its camera keys also work
    // while a cinematic runs.
    if (FreeFlight()) {
        GmCamFreeFlightKeyDown(key.key, &handled);
        if (handled)
            return;
    }
    if (CiCliIsRunning() || StartMenuBlocks(key.key))
        return;
    // A map that covers the view lets through only the two keys that can close it.
    if (WorldMapCovers(view) && key.key != GM_VIEW_KEY_ESCAPE && key.key != GM_VIEW_KEY_WORLD_MAP)
        return;
    // Walking is tried only for a player who plays with the normal camera. A key that walking
    // takes also closes the NPC windows and goes no further.
    if (!Observing() && !FreeFlight()) {
        GmWalkKeyDown(key.key, &handled);
        if (handled) {
            GmViewCloseNpcDialogs(view);
            return;
        }
    }
    OnAction(view, key);
}

// None of the blocking tests of the key-down path is repeated here. A cinematic or the world map
// may have started while a key was down, and its release must still end the held state, or the
// view would stay reversed or the call modifier set.
void GmViewOnKeyUp(FrameId view, const FrameKeyMsg& key) {
    GmViewGmKeyUp(view, key.key);
    switch (key.key) {
        case GM_VIEW_KEY_DISPLAY_89: SetDisplayFlag(GM_VIEW_FLAG_PREF_89, PREF_FLAG_VIEW_DISPLAY_89, false); break;
        case GM_VIEW_KEY_DISPLAY_90: SetDisplayFlag(GM_VIEW_FLAG_PREF_90, PREF_FLAG_VIEW_DISPLAY_90, false); break;
        case GM_VIEW_KEY_REVERSE_VIEW: GmCamSetReverseView(false); break;
        case GM_VIEW_KEY_FREE_LOOK: GmCamSetFreeLook(false); break;
        case GM_VIEW_KEY_CALL_MODIFIER: Flags() &= ~GM_VIEW_FLAG_CALL_MODIFIER; break;
        default: break;
    }
    bool handled = false;
    // Told of the release whether or not free flight is on, so a key that was down when the mode
    // ended is let go as well. Nothing reads handled afterwards.
    GmCamFreeFlightKeyUp(key.key, &handled);
    if (!Observing())
        GmWalkKeyUp(key.key, &handled);
}

// The map goes from opening to covering to closed. Showing is refused unless the map is missing or
// closed; a closed one that still exists, for instance while it fades out, is used again rather
// than created twice.
void GmViewWorldMapShow(FrameId view, bool show) {
    FrameId map = FrameGetChild(view, GM_VIEW_CHILD_WORLD_MAP);
    if (show) {
        if (map && FrameGetUserData(map) != WORLD_MAP_CLOSED)
            return;
        if (!map) {
            // The map shows the world of the player's own map.
            const uint32_t own = MissionCliGetPlayerMapId();
            // A map id outside the mission table gives the word 0 instead of a read past the
            // table's end. The word itself is handed over in the creation parameter.
            const uintptr_t word = own < MISSIONS ? UiConstRowsGet()->mission(own)->word[GM_MAP_WORD_WORLD] : 0;
            map = FrameCreate(view, WORLD_MAP_STYLES, GM_VIEW_CHILD_WORLD_MAP, GmMapWorldProc,
                              reinterpret_cast<void*>(word), nullptr);
            // A new map starts transparent, in step with the fade from 0 that follows.
            FrameSetOpacity(map, 0.0f);
            FrameGamepadSetModal(map);
        }
        // The state stays at opening until GmViewWorldMapCovered moves it on. The view's timer is
        // set to the same 0.3 seconds as the fade.
        FrameSetUserData(map, WORLD_MAP_OPENING);
        FrameFadeOpacity(map, 0.0f, 1.0f, WORLD_MAP_FADE_SECONDS, 0);
        FrameSetTimer(view, GM_VIEW_TIMER_WORLD_MAP, WORLD_MAP_FADE_SECONDS);
        FrameSendMsg(map, WORLD_MAP_MSG_SHOW, reinterpret_cast<void*>(uintptr_t{1}), nullptr);
        return;
    }
    if (!map)
        return;
    const uint32_t state = FrameGetUserData(map);
    // Closing undoes what the state has reached. While opening, the timer is pending and the HUD
    // has not been touched; while covering, the flag is set and the HUD is hidden, so both are put
    // back.
    if (state == WORLD_MAP_OPENING)
        FrameKillTimer(view, GM_VIEW_TIMER_WORLD_MAP);
    if (state == WORLD_MAP_COVERING) {
        Flags() &= ~GM_VIEW_FLAG_WORLD_MAP;
        GmViewHudShow(view, GM_VIEW_HIDE_WORLD_MAP, true);
    }
    FrameSendMsg(map, WORLD_MAP_MSG_SHOW, nullptr, nullptr);
    // Marked closed before the fade has run, so that a show during the fade is accepted and
    // WorldMapCovers no longer holds keys back.
    FrameSetUserData(map, WORLD_MAP_CLOSED);
    FrameFadeOpacity(map, 1.0f, 0.0f, WORLD_MAP_FADE_SECONDS, FADE_FLAG_END);
}

void GmViewWorldMapToggle(FrameId view) {
    const FrameId map = FrameGetChild(view, GM_VIEW_CHILD_WORLD_MAP);
    // A missing map counts as closed, so the toggle opens it.
    uint32_t state = map ? FrameGetUserData(map) : WORLD_MAP_CLOSED;
    // Only an existing map can get here, since a missing one has state 1. The unknown state is
    // treated as opening, and the toggle then closes the map.
    if (state > WORLD_MAP_COVERING) {
        LogMsgAnsi(LOG_TYPE_ERROR, "GmView: world map state %u reset", state);
        FrameSetUserData(map, WORLD_MAP_OPENING);
        state = WORLD_MAP_OPENING;
    }
    GmViewWorldMapShow(view, state == WORLD_MAP_CLOSED);
}

bool GmViewWorldMapIsFull(FrameId view) {
    return WorldMapCovers(view);
}

void GmViewWorldMapCovered(FrameId view) {
    const FrameId map = FrameGetChild(view, GM_VIEW_CHILD_WORLD_MAP);
    // Only a map still in the opening state may cover the view. A call that comes after the map
    // was closed would otherwise hide the HUD with nothing left to bring it back.
    if (!map || FrameGetUserData(map) != WORLD_MAP_OPENING)
        return;
    FrameSetUserData(map, WORLD_MAP_COVERING);
    Flags() |= GM_VIEW_FLAG_WORLD_MAP;
    GmViewHudShow(view, GM_VIEW_HIDE_WORLD_MAP, false);
}

void GmViewHeroFlag(FrameId view, uint32_t key) {
    ASSERTMSG(key == KEY_COMMAND_HENCHMEN || (key >= KEY_COMMAND_HERO1 && key <= KEY_COMMAND_HERO3) ||
                  (key >= KEY_COMMAND_HERO4 && key <= KEY_COMMAND_HERO7) || key == CONST_KEY_ACTION_CANCEL ||
                  key == KEY_COMMAND_PARTY_CANCEL,
              "key == CONST_KEY_COMMAND_HENCHMEN || key == CONST_KEY_COMMAND_HERO1 || key == CONST_KEY_COMMAND_HERO2 "
              "|| key == CONST_KEY_COMMAND_HERO3 || key == CONST_KEY_COMMAND_HERO4 || key == CONST_KEY_COMMAND_HERO5 "
              "|| key == CONST_KEY_COMMAND_HERO6 || key == CONST_KEY_COMMAND_HERO7 || key == CONST_KEY_ACTION_CANCEL "
              "|| key == CONST_KEY_COMMAND_PARTY_CANCEL");
    // Without a compass the key has no effect.
    const FrameId compass = FrameGetChild(view, GM_VIEW_CHILD_COMPASS);
    if (!compass)
        return;
    if (key == KEY_COMMAND_PARTY_CANCEL) {
        FrameSendMsg(compass, COMPASS_MSG_CLEAR_FLAGS, nullptr, nullptr);
        return;
    }
    // Henchmen are flag 0, keys 215..217 are flags 1..3 and keys 258..261 are flags 4..7; key 260,
    // for example, gives 260 - 258 + 4 = 6. The action-cancel key sends 8, one past the last flag.
    // Key 219 must have returned above, because the last branch would wrap below zero for it.
    const uint32_t flag = key == CONST_KEY_ACTION_CANCEL ? AV_FLAGS
                          : key == KEY_COMMAND_HENCHMEN  ? 0
                          : key <= KEY_COMMAND_HERO3     ? key - KEY_COMMAND_HERO1 + 1
                                                         : key - KEY_COMMAND_HERO4 + 4;
    ASSERTMSG(flag < AV_FLAGS || key == CONST_KEY_ACTION_CANCEL, "avFlag < AV_FLAGS || key == CONST_KEY_ACTION_CANCEL");
    FrameSendMsg(compass, COMPASS_MSG_ARM_FLAG, reinterpret_cast<void*>(uintptr_t{flag}), nullptr);
}

// The slot leads to a hero, the hero to its active record and that to the agent whose skill bar is
// read. If a link is missing, or the hot key holds no skill, nothing happens.
void GmViewUseHeroSkill(uint32_t slot, uint32_t hotKey) {
    const CharHeroActive* hero = ActiveHero(HeroOfSlot(slot));
    if (!hero || !hero->agent)
        return;
    uint32_t skill = 0, copy = 0;
    if (!ChCliSkillGetHotKey(hero->agent, hotKey, &skill, &copy) || !skill)
        return;
    // Tested before the map, so a hero's skill can be called in any map but used only in a game
    // map.
    if (Flags() & GM_VIEW_FLAG_CALL_MODIFIER) {
        CharCliSkillCall(hero->agent, hotKey);
        return;
    }
    if (MissionCliGetMap() != MISSION_MAP_GAME)
        return;
    // The two ways of use differ in the target: the second passes the current one, which is 0 when
    // nothing is selected.
    if (ChCliSkillIsActiveHotKey(hero->agent, hotKey))
        CharCliSkillUseActive(hero->agent, hotKey);
    else
        CharCliSkillUseOnTarget(hero->agent, hotKey, AvSelectGetTarget());
}

// A slot past the end of the party has no member and is ignored. Players and agents are selected
// by different messages because their ids are of different kinds.
void GmViewSelectPartySlot(uint32_t slot) {
    const PartyCliMember* member = PartyCliGetMember(PartyCliGetPlayerParty(), slot);
    if (!member)
        return;
    if (member->kind == PARTY_MEMBER_PLAYER)
        Select(UI_MSG_GAME_SELECT_PLAYER, member->id);
    else if (member->kind == PARTY_MEMBER_AGENT)
        Select(UI_MSG_GAME_SELECT_AGENT, member->id);
}

void GmViewCyclePartySelection(bool forward) {
    const uint32_t party = PartyCliGetPlayerParty();
    uint32_t count = 0;
    // Members are counted by probing slots from 0 until one is empty, so the count covers an
    // unbroken run of members.
    while (PartyCliGetMember(party, count))
        ++count;
    if (!count)
        return;
    auto agentOf = [&](uint32_t index) {
        const PartyCliMember* member = PartyCliGetMember(party, index);
        ASSERTMSG(member, "slot");
        return member->kind == PARTY_MEMBER_PLAYER ? GmViewPlayerAgent(member->id) : member->id;
    };
    const uint32_t own = CharCliAgentGetControlled();
    // Without a valid controlled agent of the player's own, the cycle starts from the agent being
    // viewed instead of the target, and the loop below accepts a member without a valid agent too.
    const bool ownGone = !own || (GmViewGetOps()->agentValid && !GmViewGetOps()->agentValid(own));
    const uint32_t from = ownGone ? AvGetViewAgent() : AvSelectGetTarget();
    // Used when the starting agent is not in the party. It is chosen so that the first step lands
    // on an end: with 5 members, forward starts at 4 and reaches 0, while backward starts at 0 and
    // reaches 4.
    uint32_t position = forward ? count - 1 : 0;
    for (uint32_t i = 0; i < count; ++i)
        if (agentOf(i) == from && from) {
            position = i;
            break;
        }
    // Tries each member at most once and ends with the starting one, so a party without another
    // valid member still stops. Adding count before subtracting keeps the unsigned index from
    // wrapping: with 5 members, three steps back from position 1 give (1 + 5 - 3) % 5 = 3.
    for (uint32_t step = 1; step <= count; ++step) {
        const uint32_t index = forward ? (position + step) % count : (position + count - step) % count;
        const uint32_t agent = agentOf(index);
        if (ownGone || (agent && (!GmViewGetOps()->agentValid || GmViewGetOps()->agentValid(agent)))) {
            GmViewSelectPartySlot(index);
            return;
        }
    }
}
