// Keyboard input to frames: the focus, hotkey and every-key registrations competing for
// each key, modal confinement, the remap table and the input-method messages. Every
// key-down that reached a frame is remembered until its key-up, which goes to that same
// frame with the same delivered key whatever changed in between.
#include "Base/Os/Assert.h"
#include "Engine/Event/EvtIds.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrFrame.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <memory>

// A claim by one frame on one key. It sits in two lists at once, so it can be found by key when
// input arrives and by frame when the frame goes away.
struct FrKeyRegNode {
    uint32_t key;
    uint32_t flags;
    Frame* frame;
    TLink keyLink;    // in the key's registration list (or the every-key list)
    TLink frameLink;  // in the frame's m_registerList
};

// A key-up still owed to a frame. It hangs on both the key's Record and the frame, and whichever
// ends first, the key press or the frame's hold on it, deletes the node.
struct FrKeyDispatchNode {
    uint32_t key;  // the key delivered
    uint32_t flags;
    Frame* frame;
    TLink recordLink;
    TLink frameLink;  // in the frame's m_dispatchList
};

namespace {

constexpr uint32_t ANY_KEY = 0xFFFFFFFF;
constexpr uint32_t FUNCTION_KEY_FIRST = 32, FUNCTION_KEY_LAST = 43;

using RegList = TList<FrKeyRegNode>;
using DispatchList = TList<FrKeyDispatchNode>;

// One physical key that is down and the frames its key-down reached.
struct Record {
    DispatchList nodes{offsetof(FrKeyDispatchNode, recordLink)};
};

struct Module {
    Frame* focus = nullptr;
    std::vector<Frame*> modalStack;  // the top last
    std::vector<Frame*> savedFocus;  // in step with modalStack
    // KeyList creates an entry on first use and it stays after its last registration is gone, so a
    // lookup may find an empty list.
    std::map<uint32_t, std::unique_ptr<RegList>> registrations;
    RegList anyKey{offsetof(FrKeyRegNode, keyLink)};
    // Keyed by the physical key, before any remapping. An entry exists from key-down to key-up
    // even when no frame took the key.
    std::map<uint32_t, std::unique_ptr<Record>> records;
    uint32_t remap[KEYS];
    uint32_t imeLang = 0;
};

// The Module is made on first use and not deleted, so it does not depend on the order of static
// destruction.
Module& M() {
    static Module* s = [] {
        auto* m = new Module;
        for (uint32_t i = 0; i < KEYS; ++i)
            m->remap[i] = i;
        return m;
    }();
    return *s;
}

Frame* Get(FrameId frameId) {
    ASSERTMSG(frameId, "frameId");
    return FrameFromId(frameId);
}

RegList& KeyList(uint32_t key) {
    if (key == ANY_KEY)
        return M().anyKey;
    auto& slot = M().registrations[key];
    if (!slot)
        slot = std::make_unique<RegList>(offsetof(FrKeyRegNode, keyLink));
    return *slot;
}

void Send(Frame* frame, uint32_t msgId, void* data) {
    FrMsgSend(frame, msgId, data, nullptr);
}

void* Flag(uint32_t value) {
    return reinterpret_cast<void*>(uintptr_t{value});
}

bool Usable(const Frame* frame) {
    return frame && FrameIsVisible(frame->msg.m_id) && FrameIsEnabledInTree(frame->msg.m_id);
}

// Inside the top modal frame (or the frame itself).
bool InsideModal(const Frame* frame) {
    // The stack must not be empty here; Confined tests that first.
    const Frame* modal = M().modalStack.back();
    for (; frame; frame = frame->relation.parent)
        if (frame == modal)
            return true;
    return false;
}

// While a modal frame is up, frames outside it lose their claim on keys. The focus is exempt, so a
// focus set outside the modal frame still competes.
bool Confined(const Frame* frame) {
    return !M().modalStack.empty() && frame != M().focus && !InsideModal(frame);
}

// True when the candidate beats the best so far for key.
bool Beats(const Frame* best, uint32_t bestFlags, const Frame* cand, uint32_t candFlags, uint32_t key) {
    // The rules run from strongest to weakest, and each decides when exactly one side has the
    // property. A null, hidden, disabled or confined best loses to any candidate that passes the
    // first test, which is how a search begins.
    if (!Usable(cand) || Confined(cand))
        return false;
    if (!Usable(best) || Confined(best))
        return true;
    auto exactlyOne = [&](uint32_t flag) { return ((bestFlags & flag) != 0) != ((candFlags & flag) != 0); };
    // Focus competes with flags 0, so for these keys a registered hotkey wins even over the focus.
    if (key >= FUNCTION_KEY_FIRST && key <= FUNCTION_KEY_LAST && exactlyOne(FRAME_HOTKEY_HOTKEY))
        return (candFlags & FRAME_HOTKEY_HOTKEY) != 0;
    if (exactlyOne(FRAME_HOTKEY_PRIORITY))
        return (candFlags & FRAME_HOTKEY_PRIORITY) != 0;
    // Past the priority rule the focus holds against everything, so an ordinary hotkey does not
    // take a key from it. It also holds against a plain hotkey of the same frame.
    if (best == M().focus)
        return false;
    if (cand == M().focus)
        return true;
    // A registration for precise modifiers beats one that accepts any.
    if (exactlyOne(FRAME_HOTKEY_ANY_MODIFIERS))
        return !(candFlags & FRAME_HOTKEY_ANY_MODIFIERS);
    // Equal drawing order keeps the best so far, which is the earlier registration because nodes
    // are linked at the tail.
    return cand->drawOrder > best->drawOrder;
}

// The modifier mask a registration requires (bit 0 Alt, 1 Ctrl, 2 Shift).
uint32_t Required(uint32_t key, uint32_t flags) {
    uint32_t mask = ((flags & FRAME_HOTKEY_ALT) ? 1u : 0u) | ((flags & FRAME_HOTKEY_CTRL) ? 2u : 0u) |
                    ((flags & FRAME_HOTKEY_SHIFT) ? 4u : 0u);
    if (key <= 2)
        mask |= 1u << key;  // a modifier key's own bit is down while it is
    return mask;
}

// Finds the strongest registration for key whose modifiers fit, or null. Registrations for every
// key are kept in another list and are not considered here.
const FrKeyRegNode* BestRegistration(uint32_t key, uint32_t modifiers) {
    const FrKeyRegNode* best = nullptr;
    auto it = M().registrations.find(key);
    if (it == M().registrations.end())
        return nullptr;
    // Drawing order decides the last rule.
    uint32_t count;
    FrCacheGetDrawList(&count);
    const RegList& list = *it->second;
    for (const FrKeyRegNode* node = list.Head(); node; node = list.Next(node)) {
        ASSERTMSG(node->key == key, "regNode->key == key");
        if (!(node->flags & FRAME_HOTKEY_ANY_MODIFIERS) && Required(key, node->flags) != modifiers)
            continue;
        if (Beats(best ? best->frame : nullptr, best ? best->flags : 0, node->frame, node->flags, key))
            best = node;
    }
    return best;
}

void FreeRegistration(FrKeyRegNode* node) {
    delete node;  // the links unlink themselves
}

void AddRegistration(Frame* frame, uint32_t key, uint32_t flags) {
    auto* node = new FrKeyRegNode{key, flags, frame, {}, {}};
    KeyList(key).LinkTail(node);
    frame->key.registerList.LinkTail(node);
}

// Takes the focus away: the old focus hears of it.
void DropFocus() {
    Frame* old = M().focus;
    // The focus is cleared before the old frame is told, so its handler sees no focus and may
    // choose a new one. FrameSetFocus checks for that afterwards.
    M().focus = nullptr;
    if (!old)
        return;
    FrameChangeState(old, 0, FRAME_STATE_FOCUSED, 0);
    if (FrameIsValid(old->msg.m_id))
        Send(old, FRAME_MSG_FOCUS, Flag(0));
}

// Each held key of the frame goes up as {key, 0, 0}, until the frame dies.
void ReleaseDispatchNodes(Frame* frame) {
    FrameId id = frame->msg.m_id;
    // The node is deleted before the message goes out, and the head is read again each time,
    // because a handler may change the list. The key's Record remains, so the key still counts as
    // down, but its real key-up no longer reaches this frame.
    while (FrKeyDispatchNode* node = frame->key.dispatchList.Head()) {
        FrameKeyMsg msg{node->key, 0, 0};
        delete node;
        Send(frame, FRAME_MSG_KEY_UP, &msg);
        if (!FrameIsValid(id))
            return;
    }
}

bool HasDispatchNode(const Frame* frame) {
    return frame->key.dispatchList.Head() != nullptr;
}

Frame* ImeTarget() {
    Frame* focus = M().focus;
    return Usable(focus) ? focus : nullptr;
}

}  // namespace

// ---- Frame hooks -----------------------------------------------------------------------

void FrKeyFrameCreated(Frame* frame) {
    // The offsets must be set before anything is linked into these lists, since they tell each
    // list which of the node's two links to use.
    frame->key.dispatchList.SetLinkOffset(offsetof(FrKeyDispatchNode, frameLink));
    frame->key.registerList.SetLinkOffset(offsetof(FrKeyRegNode, frameLink));
    if (!(frame->styles & FRAME_STYLE_MODAL))
        return;
    M().modalStack.push_back(frame);
    // The focus has to be saved before DropFocus clears it. It may be null, and then no focus is
    // restored later.
    M().savedFocus.push_back(M().focus);
    DropFocus();
}

void FrKeyFrameReleased(Frame* frame) {
    Module& m = M();
    if (frame->styles & FRAME_STYLE_MODAL) {
        ASSERTMSG(!m.modalStack.empty(), "s_modalStack.Count()");
        auto at = std::find(m.modalStack.begin(), m.modalStack.end(), frame);
        ASSERTMSG(at != m.modalStack.end(), "index != (unsigned)-1");
        // The frame need not be the top one, so its position is looked up and the same position is
        // erased from both vectors. They must stay in step, or a later modal frame would restore
        // the wrong focus.
        size_t index = static_cast<size_t>(at - m.modalStack.begin());
        Frame* saved = m.savedFocus[index];
        m.modalStack.erase(at);
        m.savedFocus.erase(m.savedFocus.begin() + static_cast<std::ptrdiff_t>(index));
        // The frame is already off the stack, so handlers run by this focus change are no longer
        // confined to it. A saved null turns into id 0, which clears the focus.
        FrameSetFocus(saved ? saved->msg.m_id : 0);
        // A saved focus that cannot take it (hidden) leaves none rather than the dying frame.
        if (frame == m.focus)
            DropFocus();
    } else if (frame == m.focus) {
        DropFocus();
    }
    // The focus messages above run handlers, and one of them may have ended this frame.
    if (!FrameIsValid(frame->msg.m_id))
        return;
    // Modal frames still open may have saved this frame as the focus to restore. Null replaces it
    // so they do not go back to a frame that is gone.
    std::replace(m.savedFocus.begin(), m.savedFocus.end(), frame, static_cast<Frame*>(nullptr));
    while (FrKeyRegNode* node = frame->key.registerList.Head())
        FreeRegistration(node);
    // This comes last because its key-up handlers may end the frame, after which nothing here may
    // touch it.
    ReleaseDispatchNodes(frame);
}

// Relies on FrKeyFrameReleased having dropped the focus and emptied both lists.
void FrKeyFrameDestroyed(Frame* frame) {
    ASSERTMSG(frame != M().focus, "Frame::FromKey(this)!= s_focus");
    ASSERTMSG(!frame->key.dispatchList.Head(), "!m_dispatchList.Head()");
    ASSERTMSG(!frame->key.registerList.Head(), "!m_registerList.Head()");
}

void FrKeyStateChanged(Frame* frame, uint32_t oldState) {
    uint32_t changed = oldState ^ frame->state;
    bool wasVisible = !(oldState & FRAME_STATE_INVISIBLE_MASK);
    bool isVisible = !(frame->state & FRAME_STATE_INVISIBLE_MASK);
    // The focus is tested rather than the changed frame, since hiding a parent can hide a focus
    // further down the tree.
    if (wasVisible != isVisible && M().focus && !FrameIsVisible(M().focus->msg.m_id))
        DropFocus();
    // Keys are let go on the step into the disabled state, so a disabled frame is not left
    // believing that a key is held.
    if ((changed & FRAME_STATE_DISABLED) && (frame->state & FRAME_STATE_DISABLED) && FrameIsValid(frame->msg.m_id))
        ReleaseDispatchNodes(frame);
}

// No focus message is sent, and registrations stay because they belong to their frames.
void FrKeyReset() {
    Module& m = M();
    m.focus = nullptr;
    m.modalStack.clear();
    m.savedFocus.clear();
    m.records.clear();
    for (uint32_t i = 0; i < KEYS; ++i)
        m.remap[i] = i;
    m.imeLang = 0;
}

// ---- Events ------------------------------------------------------------------------------

namespace {

// A key after 2000 ms without gamepad input: the player went back to the keyboard.
void LeaveGamepadModeWhenIdle() {
    if (FrameIsGamepadActive() && FrameGamepadGetIdleMs() >= 2000)
        FrameSetGamepadActive(0, 0);
}

// The keys that emulate the gamepad's modifiers belong to the gamepad.
bool GamepadTakesKey(uint32_t key, bool down) {
    return down ? FrGamepadOnModifierKeyDown(key) != 0 : FrGamepadOnModifierKeyUp(key) != 0;
}

}  // namespace

// The mouse and the gamepad may claim the key first. Otherwise the focus, the key's registrations
// and those of its remapped key compete for it, and the winner alone gets the message. A first
// press also leaves a dispatch node so that the key-up finds the same frame.
void FrKeyOnKeyDown(uint32_t key, uint32_t repeat, uint32_t modifiers) {
    Module& m = M();
    if (FrMouseTakeKey(key))
        return;
    if (GamepadTakesKey(key, true))
        return;
    LeaveGamepadModeWhenIdle();
    Record* record = nullptr;
    if (!repeat) {
        // The record is made before a target is known, so a second key-down without the repeat
        // count is ignored even if nobody took the first.
        auto& slot = m.records[key];
        if (slot)
            return;  // already down
        slot = std::make_unique<Record>();
        record = slot.get();
    }
    Frame* target = m.focus;
    uint32_t flags = 0, delivered = key;
    if (const FrKeyRegNode* reg = BestRegistration(key, modifiers))
        if (Beats(target, flags, reg->frame, reg->flags, key)) {
            target = reg->frame;
            flags = reg->flags;
        }
    // If the table maps key 10 to 20, registrations for 10 compete first and those for 20 must
    // then beat that winner. A winner found under 20 is sent 20, while the focus still receives
    // 10. Keys from KEYS upward are not remapped.
    uint32_t other = key < KEYS ? m.remap[key] : key;
    if (other != key)
        if (const FrKeyRegNode* reg = BestRegistration(other, modifiers))
            if (Beats(target, flags, reg->frame, reg->flags, key)) {
                target = reg->frame;
                flags = reg->flags;
                delivered = other;
            }
    if (!target)
        return;
    // Plain focus, recognised by flags 0, hears every repeat. A registration needs
    // FRAME_HOTKEY_REPEATS, and without it the repeat is dropped rather than passed to another
    // frame.
    if (repeat && !(target == m.focus && flags == 0) && !(flags & FRAME_HOTKEY_REPEATS))
        return;
    if (record) {
        // The node is linked before the message is sent, so the key-up is still accounted for if
        // the handler ends the frame or the key is released meanwhile. Repeats have no record and
        // add no node.
        auto* node = new FrKeyDispatchNode{delivered, flags, target, {}, {}};
        record->nodes.LinkTail(node);
        target->key.dispatchList.LinkTail(node);
    }
    FrameKeyMsg msg{delivered, repeat, modifiers};
    Send(target, FRAME_MSG_KEY_DOWN, &msg);
}

void FrKeyOnKeyUp(uint32_t key, uint32_t repeat, uint32_t modifiers) {
    Module& m = M();
    if (GamepadTakesKey(key, false))
        return;
    LeaveGamepadModeWhenIdle();
    auto it = m.records.find(key);
    if (it == m.records.end())
        return;
    // The record leaves the map before any handler runs, so a new press of the same key during the
    // message starts a fresh record. Reading the head again each turn copes with handlers that
    // release other frames and so delete their nodes.
    std::unique_ptr<Record> record = std::move(it->second);
    m.records.erase(it);
    while (FrKeyDispatchNode* node = record->nodes.Head()) {
        Frame* frame = node->frame;
        FrameKeyMsg msg{node->key, repeat, modifiers};
        delete node;
        Send(frame, FRAME_MSG_KEY_UP, &msg);
    }
}

void FrKeyOnChar(uint32_t character, uint32_t repeat, uint32_t modifiers) {
    Module& m = M();
    FrameCharMsg msg{static_cast<char16_t>(character), repeat, modifiers};
    const FrKeyRegNode* best = nullptr;
    uint32_t count;
    FrCacheGetDrawList(&count);
    // This is where registrations for every key take effect: they receive characters, not
    // key-downs. Any usable one comes before the focus, which matters here just when none was
    // found.
    for (const FrKeyRegNode* node = m.anyKey.Head(); node; node = m.anyKey.Next(node)) {
        ASSERTMSG(node->key == ANY_KEY, "regNode->key == (unsigned)-1");
        if (Beats(best ? best->frame : nullptr, best ? best->flags : 0, node->frame, node->flags, ANY_KEY))
            best = node;
    }
    if (best) {
        // An unwanted repeat is swallowed, because the return below applies whether or not the
        // message was sent.
        if (!repeat || (best->flags & FRAME_HOTKEY_REPEATS))
            Send(best->frame, FRAME_MSG_CHAR, &msg);
        return;
    }
    // Only a focus that got a key-down still held hears its characters.
    if (Usable(m.focus) && HasDispatchNode(m.focus))
        Send(m.focus, FRAME_MSG_CHAR, &msg);
}

void FrKeyOnIme(uint32_t eventId, uint32_t bytes, const void* data) {
    const auto* words = static_cast<const uint32_t*>(data);
    const auto* bytesOf = static_cast<const uint8_t*>(data);
    if (eventId == EVENT_IME_STATE) {
        ASSERTMSG(bytes == 3 * sizeof(uint32_t), "hdr.bytes == sizeof(*data)");
        // The language is stored before the target is looked up, so FrameGetImeLang stays current
        // even when no frame can take the message.
        M().imeLang = words[2];
    }
    Frame* focus = ImeTarget();
    if (!focus)
        return;
    switch (eventId) {
        case EVENT_IME_CANDIDATES_CHANGE:
        case EVENT_IME_CANDIDATES_OPEN: {
            ASSERTMSG(bytes >= 32, "hdr.bytes >= sizeof(*data)");
            FrameImeCandidatesMsg msg{};
            // The payload begins with 8 words, 32 bytes, and the rest follows directly. The
            // message points into the event's own buffer instead of copying it, so the pointer
            // must not be kept beyond that buffer's life. The reading and composition messages
            // work the same way.
            std::copy(words, words + 8, msg.header);
            msg.data = bytesOf + 32;
            Send(focus, eventId == EVENT_IME_CANDIDATES_CHANGE ? FRAME_MSG_IME_CANDIDATES_CHANGE
                                                               : FRAME_MSG_IME_CANDIDATES_OPEN,
                 &msg);
            break;
        }
        case EVENT_IME_CANDIDATES_CLOSE:
            Send(focus, FRAME_MSG_IME_CANDIDATES_CLOSE, nullptr);
            break;
        case EVENT_IME_CHAR: {
            ASSERTMSG(bytes == 3 * sizeof(uint32_t), "hdr.bytes == sizeof(*data)");
            FrameCharMsg msg{static_cast<char16_t>(words[0] & 0xFFFF), words[1], words[2]};
            Send(focus, FRAME_MSG_CHAR, &msg);
            break;
        }
        case EVENT_IME_STATE: {
            uint32_t values[2] = {words[1], words[2]};
            Send(focus, FRAME_MSG_IME_STATE, values);
            break;
        }
        case EVENT_IME_READING: {
            ASSERTMSG(bytes >= 16, "hdr.bytes >= sizeof(*data)");
            // A zero in the second word means there is nothing to show, so the frame gets the
            // close message instead.
            if (!words[1]) {
                Send(focus, FRAME_MSG_IME_READING_CLOSE, nullptr);
                break;
            }
            FrameImeReadingMsg msg{};
            std::copy(words, words + 4, msg.header);
            msg.data = bytesOf + 16;
            Send(focus, FRAME_MSG_IME_READING, &msg);
            break;
        }
        case EVENT_IME_READING_CLOSE:
            Send(focus, FRAME_MSG_IME_READING_CLOSE, nullptr);
            break;
        case EVENT_IME_NOTIFY: {
            ASSERTMSG(bytes == 3 * sizeof(uint32_t), "hdr.bytes == sizeof(*data)");
            uint32_t values[3] = {words[0], words[1], words[2]};
            Send(focus, FRAME_MSG_IME_NOTIFY, values);
            break;
        }
        case EVENT_IME_COMPOSITION: {
            ASSERTMSG(bytes >= 36, "hdr.bytes >= sizeof(*data)");
            uint32_t attributes = words[5], textBytes = words[6], attributeBytes = words[7];
            // The layout is 36 fixed bytes, the text, then the attributes. With 6 text bytes the
            // text is 3 characters at offset 36 and the attributes start at 42. The sum is done in
            // 64 bits so that large sizes cannot wrap round and pass the check.
            ASSERTMSG(36 + uint64_t{textBytes} + attributeBytes <= bytes, "hdr.bytes >= sizeof(*data)");
            FrameImeCompositionMsg msg{};
            std::copy(words, words + 5, msg.values);
            msg.text = reinterpret_cast<const char16_t*>(bytesOf + 36);
            msg.length = textBytes / 2;
            msg.attributes = attributes ? bytesOf + 36 + textBytes : nullptr;
            msg.attributeCount = attributes;
            Send(focus, FRAME_MSG_IME_COMPOSITION, &msg);
            break;
        }
        default:
            FATAL_SWITCH(eventId);
    }
}

// ---- Public ------------------------------------------------------------------------------

uint32_t FrameSetFocus(FrameId frameId) {
    Module& m = M();
    Frame* frame = frameId ? FrameFromId(frameId) : nullptr;
    if (frame == m.focus)
        return 0;
    // Tested before DropFocus, so asking for a hidden frame leaves the present focus in place.
    if (frame && !FrameIsVisible(frameId))
        return 0;
    DropFocus();
    if (!frame)
        return 1;
    // A handler of the focus loss chose another focus, or the new frame died.
    if (m.focus || !FrameIsValid(frameId))
        return 0;
    m.focus = frame;
    FrameChangeState(frame, FRAME_STATE_FOCUSED, 0, 0);
    // The state change may already have ended the frame, so it is checked again before the
    // message.
    if (FrameIsValid(frameId))
        Send(frame, FRAME_MSG_FOCUS, Flag(1));
    return 1;
}

FrameId FrameGetFocus() {
    return M().focus ? M().focus->msg.m_id : 0;
}

void FrameRegisterHotkey(FrameId frameId, uint32_t key, uint32_t flags) {
    Frame* frame = Get(frameId);
    RegList& list = KeyList(key);
    for (FrKeyRegNode* node = list.Head(); node;) {
        FrKeyRegNode* next = list.Next(node);
        if (node->frame == frame) {
            // Nothing is added when the frame already has this exact registration or one for any
            // modifiers, which covers it. In the other direction a new registration for any
            // modifiers replaces the narrower ones: after Ctrl and Shift versions of a key, just
            // the general one is left.
            if (node->flags == (flags | FRAME_HOTKEY_HOTKEY) || (node->flags & FRAME_HOTKEY_ANY_MODIFIERS))
                return;
            if (flags & FRAME_HOTKEY_ANY_MODIFIERS)
                FreeRegistration(node);
        }
        node = next;
    }
    AddRegistration(frame, key, flags | FRAME_HOTKEY_HOTKEY);
}

void FrameUnregisterHotkey(FrameId frameId, uint32_t key, uint32_t flags) {
    Frame* frame = Get(frameId);
    auto& list = frame->key.registerList;
    for (FrKeyRegNode* node = list.Head(); node;) {
        FrKeyRegNode* next = list.Next(node);
        // Registration added FRAME_HOTKEY_HOTKEY, so it is masked out before comparing. The
        // remaining flags must match exactly; removing a Ctrl hotkey leaves the frame's Shift
        // hotkey on the same key.
        if (node->key == key && (node->flags & ~FRAME_HOTKEY_HOTKEY) == flags)
            FreeRegistration(node);
        node = next;
    }
}

void FrameUnregisterAllHotkeys(FrameId frameId) {
    Frame* frame = Get(frameId);
    // The list is shared with the registration for every key, so that one goes too.
    while (FrKeyRegNode* node = frame->key.registerList.Head())
        FreeRegistration(node);
}

void FrameRegisterAnyKey(FrameId frameId, uint32_t flags) {
    // Removing the old registration first keeps at most one per frame and lets a repeated call
    // change the flags.
    FrameUnregisterAnyKey(frameId);
    AddRegistration(Get(frameId), ANY_KEY, flags);
}

void FrameUnregisterAnyKey(FrameId frameId) {
    Frame* frame = Get(frameId);
    auto& list = frame->key.registerList;
    for (FrKeyRegNode* node = list.Head(); node;) {
        FrKeyRegNode* next = list.Next(node);
        if (node->key == ANY_KEY)
            FreeRegistration(node);
        node = next;
    }
}

void FrameSetKeyRemapTable(uint32_t count, const uint32_t* table) {
    ASSERTMSG(count == KEYS, "count == arrsize(s_remapTable)");
    // The table is indexed by physical key and holds the key to deliver. It is in place before the
    // broadcast, so handlers that read it back see the new one.
    std::copy(table, table + KEYS, M().remap);
    FrMsgBroadcast(FRAME_MSG_KEY_REMAP_CHANGED, nullptr, nullptr);
}

void FrameGetKeyRemapTable(uint32_t count, uint32_t* table) {
    ASSERTMSG(count == KEYS, "count == arrsize(s_remapTable)");
    std::copy(M().remap, M().remap + KEYS, table);
}

bool FrameEnumRemappedKeys(uint32_t key, uint32_t* enumIndex, uint32_t* osKey) {
    ASSERTMSG(enumIndex, "enumIndex");
    ASSERTMSG(osKey, "osKey");
    // Start with *enumIndex at 0 and call until the result is false. If keys 5 and 7 both map to
    // 9, asking for 9 gives 5 and then 7, leaving the index at 6 and 8, and the third call fails
    // with the index at KEYS.
    for (uint32_t i = *enumIndex; i < KEYS; ++i)
        if (M().remap[i] == key) {
            *osKey = i;
            *enumIndex = i + 1;
            return true;
        }
    *enumIndex = KEYS;
    return false;
}

bool FrameIsKeyDown(uint32_t key) {
    return EvtIsKeyDown(key);
}

bool FrameIsKeyDownAsync(uint32_t key) {
    return EvtIsKeyDownAsync(key);
}

// Zero until the first EVENT_IME_STATE arrives, and again after FrKeyReset.
uint32_t FrameGetImeLang() {
    return M().imeLang;
}
