// Input translation: the queue, the key tables, the translation of messages into
// input events and the on-screen-keyboard providers. What needs the window system
// itself (key state, layouts, mouse-look) is in the Linux part.
#include "Base/Os/OsInput.h"

#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Os/Ime/Ime.h"
#include "Base/Rtl/Array.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

// ---- Key tables ---------------------------------------------------------------------

struct KeyPair {
    uint32_t virtualKey;  // bit 31: extended key
    uint32_t key;
};

// Two extended marks are in use: bit 31 on virtual keys (this one) and bit 24 on scan codes and
// lParam (E below). OsInputTranslateKey and OsKeyUsVirtualKeyToScan convert between them; neither
// form can stand in for the other.
constexpr uint32_t X = OS_VK_EXTENDED;

// The program's key codes by virtual key (111 pairs).
constexpr KeyPair kKeyPairs[] = {
    {0x12, 0}, {0x11, 1}, {0x10, 2}, {0xDE, 3}, {0xDC, 4}, {0x14, 5}, {0xBC, 6}, {0xBD, 7},
    {0xBB, 8}, {0x1B, 9}, {0xDB, 10}, {X | 0x90, 11}, {0xBE, 12}, {0xDD, 13}, {0xBA, 14},
    {0xBF, 15}, {0xC0, 17}, {0x08, 18}, {X | 0x2E, 19}, {0x0D, 20}, {0x20, 21}, {0x09, 22},
    {X | 0x23, 23}, {X | 0x24, 24}, {X | 0x2D, 25}, {X | 0x22, 26}, {X | 0x21, 27},
    {X | 0x28, 28}, {X | 0x25, 29}, {X | 0x27, 30}, {X | 0x26, 31},
    {0x70, 32}, {0x71, 33}, {0x72, 34}, {0x73, 35}, {0x74, 36}, {0x75, 37}, {0x76, 38},
    {0x77, 39}, {0x78, 40}, {0x79, 41}, {0x7A, 42}, {0x7B, 43},
    {0x30, 48}, {0x31, 49}, {0x32, 50}, {0x33, 51}, {0x34, 52}, {0x35, 53}, {0x36, 54},
    {0x37, 55}, {0x38, 56}, {0x39, 57},
    {0x41, 65}, {0x42, 66}, {0x43, 67}, {0x44, 68}, {0x45, 69}, {0x46, 70}, {0x47, 71},
    {0x48, 72}, {0x49, 73}, {0x4A, 74}, {0x4B, 75}, {0x4C, 76}, {0x4D, 77}, {0x4E, 78},
    {0x4F, 79}, {0x50, 80}, {0x51, 81}, {0x52, 82}, {0x53, 83}, {0x54, 84}, {0x55, 85},
    {0x56, 86}, {0x57, 87}, {0x58, 88}, {0x59, 89}, {0x5A, 90},
    {0x6B, 91}, {0x6E, 92}, {0x2E, 92}, {0x6F, 93}, {X | 0xBF, 93}, {0x6A, 94},
    {0x60, 95}, {0x61, 96}, {0x62, 97}, {0x63, 98}, {0x64, 99}, {0x65, 100}, {0x66, 101},
    {0x67, 102}, {0x68, 103}, {0x69, 104},
    // The numeric pad without Num Lock.
    {0x2D, 95}, {0x23, 96}, {0x28, 97}, {0x22, 98}, {0x25, 99}, {0x0C, 100}, {0x27, 101},
    {0x24, 102}, {0x26, 103}, {0x21, 104},
    {X | 0x0D, 105}, {0x6D, 106}, {0x15, 112}, {0x19, 113}, {X | 0x12, 114}, {X | 0x11, 115},
};
// OsKeyTableInit copies the whole table into the two arrays below, which are sized by hand. Adding
// a pair means changing all three numbers, or the copy would run past their ends.
static_assert(std::size(kKeyPairs) == 111);

// The same pairs in two orders, for a binary search each way. Both lookups check s_keyTableReady
// first, since the arrays are all zero until OsKeyTableInit has run.
KeyPair s_byVirtualKey[111];
KeyPair s_byKey[111];
bool s_keyTableReady;

// The US layout: virtual key of each scan code (set 1, without the extended prefix).
constexpr uint8_t kUsScanToVk[0x80] = {
    0,    0x1B, '1',  '2',  '3',  '4',  '5',  '6',  '7',  '8',  '9',  '0',  0xBD, 0xBB, 0x08, 0x09,
    'Q',  'W',  'E',  'R',  'T',  'Y',  'U',  'I',  'O',  'P',  0xDB, 0xDD, 0x0D, 0x11, 'A',  'S',
    'D',  'F',  'G',  'H',  'J',  'K',  'L',  0xBA, 0xDE, 0xC0, 0x10, 0xDC, 'Z',  'X',  'C',  'V',
    'B',  'N',  'M',  0xBC, 0xBE, 0xBF, 0x10, 0x6A, 0x12, 0x20, 0x14, 0x70, 0x71, 0x72, 0x73, 0x74,
    0x75, 0x76, 0x77, 0x78, 0x79, 0x90, 0x91, 0x24, 0x26, 0x21, 0x6D, 0x25, 0x0C, 0x27, 0x6B, 0x23,
    0x28, 0x22, 0x2D, 0x2E, 0x2C, 0,    0xE2, 0x7A, 0x7B, 0,    0,    0,    0,    0,    0,    0,
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0x15, 0x19, 0x15, 0,    0,    0,    0,    0,    0,    0x1C, 0,    0x1D, 0,    0,    0,    0,
};

constexpr uint32_t E = OS_KEY_EXTENDED;

// Scan code (with E for the extended prefix) of each key position of the system's
// keyboard numbering; positions 1..88 are the scan codes themselves but Num Lock, which
// the keyboard sends with the prefix (the plain code is Pause).
uint32_t ScanFromPosition(uint32_t position) {
    // The cases that add E are keys sharing a plain scan code with another key: position 96 gives
    // E | 0x1C, while 28 gives plain 0x1C through the default. A position above 88 without a case
    // gives 0.
    switch (position) {
    case 69: return E | 0x45;  // Num Lock
    case 84: return 0;
    case 85: return 0;
    case 89: return 0x73;
    case 92: return 0x79;
    case 93: return 0x70;  // Katakana / Hiragana
    case 94: return 0x7B;
    case 96: return E | 0x1C;  // numeric Enter
    case 97: return E | 0x1D;  // right Ctrl
    case 98: return E | 0x35;  // numeric /
    case 99: return E | 0x37;  // Print Screen
    case 100: return E | 0x38;  // right Alt
    case 102: return E | 0x47;
    case 103: return E | 0x48;
    case 104: return E | 0x49;
    case 105: return E | 0x4B;
    case 106: return E | 0x4D;
    case 107: return E | 0x4F;
    case 108: return E | 0x50;
    case 109: return E | 0x51;
    case 110: return E | 0x52;
    case 111: return E | 0x53;
    case 119: return 0x45;  // Pause
    case 122: return 0x72;  // Hangul
    case 123: return 0x71;  // Hanja
    default: return position >= 1 && position <= 88 ? position : 0;
    }
}

// ---- The queue and the mouse state --------------------------------------------------

struct Queue {
    TArray<OsInputMsg> records{64};
    // Index of the next record to hand out. Those before it are taken and only wait to be cut
    // away.
    uint32_t read = 0;
    // Index of the latest queued close, or -1. It lets OsInputCompactQueue destroy the window even
    // if nobody reads that record.
    int64_t destroyMark = -1;
    // Record counts noted at the last two compactions. They are indexes into records, so each cut
    // must lower them too. nextMark selects the older one, which the next compaction uses and then
    // overwrites.
    uint32_t marks[2] = {0, 0};
    uint32_t nextMark = 0;
    bool quitPosted = false;  // kept until the pump takes it, as the queue's quit message
};
Queue s_queue;

struct MouseState {
    // One bit per button number as Button() gives it, set while that button is down. Capture is
    // taken when this leaves zero and released when it returns to zero.
    uint32_t buttons = 0;
    bool tracking = false;
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
};
MouseState s_mouse;

// The pointer itself is kept, so the table must stay alive while it is set. It is null until
// OsInputSetWindowOps is called, hence the test before each use.
const OsInputWindowOps* s_windowOps;

// Providers in descending priority.
struct ProviderRec {
    OsInputProvider* provider;
    int32_t priority;
};
TArray<ProviderRec> s_providers{8};

// Forgets the records without freeing their blocks: OsInputDequeue calls it when all are taken,
// and OsInputReset frees the unread ones first. quitPosted is left alone, so draining the queue
// does not lose a posted quit.
void Empty() {
    s_queue.records.SetCount(s_queue.records.Alloc(), 0);
    s_queue.read = 0;
    s_queue.marks[0] = s_queue.marks[1] = 0;
    s_queue.destroyMark = -1;
}

void DestroyWindow(OsWindowHandle window) {
    if (s_windowOps)
        s_windowOps->destroyWindow(window);
}

// Both helpers sign-extend their 16 bits, so a position left of or above the origin stays
// negative: a low half of 0xFFFB gives -5, not 65531.
int32_t Low16(intptr_t v) { return static_cast<int16_t>(static_cast<uint32_t>(v) & 0xFFFF); }
int32_t High16(intptr_t v) { return static_cast<int16_t>((static_cast<uint32_t>(v) >> 16) & 0xFFFF); }

// False means the message is not about a button, and then button and down are left unset. A double
// click counts as a press with dbl set, by falling through to the down case.
bool Button(const OsInputMsg& msg, uint32_t* button, bool* down, bool* dbl) {
    *dbl = false;
    switch (msg.message) {
    case OS_MSG_LBUTTONDBLCLK: *dbl = true; [[fallthrough]];
    case OS_MSG_LBUTTONDOWN: *button = 0; *down = true; return true;
    case OS_MSG_LBUTTONUP: *button = 0; *down = false; return true;
    case OS_MSG_MBUTTONDBLCLK: *dbl = true; [[fallthrough]];
    case OS_MSG_MBUTTONDOWN: *button = 1; *down = true; return true;
    case OS_MSG_MBUTTONUP: *button = 1; *down = false; return true;
    case OS_MSG_RBUTTONDBLCLK: *dbl = true; [[fallthrough]];
    case OS_MSG_RBUTTONDOWN: *button = 2; *down = true; return true;
    case OS_MSG_RBUTTONUP: *button = 2; *down = false; return true;
    case OS_MSG_XBUTTONDBLCLK: *dbl = true; [[fallthrough]];
    // The extra buttons follow left 0, middle 1 and right 2: a high half of 1 gives button 3, and
    // 2 gives button 4.
    case OS_MSG_XBUTTONDOWN: *button = 2 + ((msg.wParam >> 16) & 0xFFFF); *down = true; return true;
    case OS_MSG_XBUTTONUP: *button = 2 + ((msg.wParam >> 16) & 0xFFFF); *down = false; return true;
    default: return false;
    }
}

}  // namespace

// ---- Key tables ---------------------------------------------------------------------

void OsKeyTableInit() {
    std::copy(std::begin(kKeyPairs), std::end(kKeyPairs), s_byVirtualKey);
    std::copy(std::begin(kKeyPairs), std::end(kKeyPairs), s_byKey);
    std::stable_sort(std::begin(s_byVirtualKey), std::end(s_byVirtualKey),
                     [](const KeyPair& a, const KeyPair& b) { return a.virtualKey < b.virtualKey; });
    // Several virtual keys can share a key code and the lookup takes the first, so the stable sort
    // lets the order of kKeyPairs decide. For key 92, 0x6E stands before 0x2E and is the answer;
    // swapping the two would change what OsKeyToVirtualKey returns.
    std::stable_sort(std::begin(s_byKey), std::end(s_byKey),
                     [](const KeyPair& a, const KeyPair& b) { return a.key < b.key; });
    s_keyTableReady = true;
}

uint32_t OsKeyFromVirtualKey(uint32_t virtualKey) {
    if (!s_keyTableReady)
        OsKeyTableInit();
    // lower_bound stops at the first entry not below the wanted one, which may be another key or
    // the end, so both are tested. Plain and extended forms are separate entries: 0x25 gives 99, X
    // | 0x25 gives 29.
    const KeyPair* at = std::lower_bound(std::begin(s_byVirtualKey), std::end(s_byVirtualKey), virtualKey,
                                         [](const KeyPair& p, uint32_t v) { return p.virtualKey < v; });
    return at != std::end(s_byVirtualKey) && at->virtualKey == virtualKey ? at->key : OS_KEY_NONE;
}

bool OsKeyToVirtualKey(uint32_t key, uint32_t* virtualKey) {
    if (!s_keyTableReady)
        OsKeyTableInit();
    const KeyPair* at = std::lower_bound(std::begin(s_byKey), std::end(s_byKey), key,
                                         [](const KeyPair& p, uint32_t k) { return p.key < k; });
    // OS_KEY_PRINT_SCREEN (16) has no pair and fails here; OsInputTranslateKey makes that code
    // without the table. On failure virtualKey is not written.
    if (at == std::end(s_byKey) || at->key != key)
        return false;
    *virtualKey = at->virtualKey;
    return true;
}

// The bound protects the 128-entry table, since a key message can hold a scan code up to 0xFF.
uint32_t OsKeyUsScanToVirtualKey(uint32_t scan) { return scan < 0x80 ? kUsScanToVk[scan] : 0; }

uint32_t OsKeyUsVirtualKeyToScan(uint32_t virtualKey) {
    // The layout is searched from the lowest scan code, so a virtual key found in two places gives
    // the first: 0x10 gives 0x2A, not 0x36. The extended bit plays no part in the search and is
    // only carried over to a match as bit 24.
    bool extended = (virtualKey & OS_VK_EXTENDED) != 0;
    uint32_t vk = virtualKey & ~OS_VK_EXTENDED;
    // The keys that exist only with the prefix: the scan code they share with a numeric
    // pad key, marked extended.
    for (uint32_t scan = 1; scan < 0x80; ++scan)
        if (kUsScanToVk[scan] == vk)
            return scan | (extended ? OS_KEY_EXTENDED : 0);
    // The numeric pad's own virtual keys (with Num Lock) sit on the navigation keys.
    static constexpr uint8_t kPadScan[] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
    // The layout table lists these positions under their navigation keys, so the search above
    // cannot find the digits. The offset from 0x60 is the index: 0x65 gives kPadScan[5], which is
    // 0x4C.
    if (vk >= 0x60 && vk <= 0x69)
        return kPadScan[vk - 0x60];
    if (vk == 0x6E)
        return 0x53;
    // Plain 0x35 is the main slash key, so the numeric one needs the extended bit.
    // OsInputTranslateKey turns this scan code into X | 0xBF, and the key table gives that the
    // same code, 93, as 0x6F.
    if (vk == 0x6F)
        return OS_KEY_EXTENDED | 0x35;
    return 0;
}

uint32_t OsKeyScanFromPosition(uint32_t position) { return ScanFromPosition(position); }

uint32_t OsKeyPositionFromScan(uint32_t scan) {
    // Searching through ScanFromPosition keeps the two directions in step when a case changes. The
    // scan code must carry its extended bit to match: 0x1C finds position 28, with the bit it
    // finds 96.
    for (uint32_t position = 1; position < 128; ++position)
        if (ScanFromPosition(position) == scan)
            return position;
    return 0;
}

// ---- The queue ----------------------------------------------------------------------

void OsInputSetWindowOps(const OsInputWindowOps* ops) { s_windowOps = ops; }

intptr_t OsInputQueueMessage(OsWindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    // Raw movement arrives already read (as OS_MSG_RAW_DELTA); the input method sees
    // every message first and may attach a block to it.
    OsInputMsg msg{window, message, wParam, lParam, nullptr};
    // The filter runs on the local message before it is appended, so that a block it attaches is
    // stored with the record.
    intptr_t result = ImeFilterMessage(&msg);
    // Noted after the filter and right before the append, so that it is the index this record gets
    // even if the filter queued records of its own.
    if (message == OS_MSG_CLOSE)
        s_queue.destroyMark = s_queue.records.Count();
    s_queue.records.Append(msg);
    return result;
}

void OsInputQueuePush(const OsInputMsg& msg) { s_queue.records.Append(msg); }

bool OsInputDequeue(OsInputMsg* msg) {
    // The record is copied out and its block passes to the caller; compaction and reset free only
    // the blocks from read on.
    if (s_queue.read < s_queue.records.Count()) {
        *msg = s_queue.records[s_queue.read++];
        return true;
    }
    // Every record has been taken, so filling starts again at index 0, and the marks that pointed
    // into the old records are dropped with them.
    Empty();
    return false;
}

bool OsInputGetEvent(OsInputEvent* event) {
    ASSERTMSG(event, "osMsg");
    OsInputMsg msg;
    // Messages that give no event are used up here, but translating them still has its effects: a
    // close destroys the window and a display change records the screen size.
    while (OsInputDequeue(&msg))
        if (OsInputTranslate(msg, event))
            return true;
    return false;
}

void OsInputCompactQueue(OsWindowHandle window) {
    // This slot holds the count noted two calls ago, and must be read into cut before it takes the
    // current count. With 10 records, read at 3 and marks 5 (older) and 8, cut is 5: records 3 and
    // 4 are dropped unread, five stay, read becomes 0 and the marks become 5 and 3.
    uint32_t& mark = s_queue.marks[s_queue.nextMark];
    s_queue.nextMark ^= 1;
    uint32_t cut = std::max(s_queue.read, mark);
    mark = s_queue.records.Count();
    // The new mark is stored even when nothing is cut, so that the waiting records still age.
    if (!cut)
        return;
    uint32_t count = s_queue.records.Count();
    OsInputMsg* base = s_queue.records.Ptr();
    // Input-method blocks of records nobody read go with them.
    for (uint32_t i = s_queue.read; i < cut; ++i)
        MemFree(base[i].block);
    memmove(base, base + cut, (count - cut) * sizeof(OsInputMsg));
    s_queue.records.SetCount(s_queue.records.Alloc(), count - cut);
    // An index into the removed part stops at 0, because the unsigned subtraction would wrap to a
    // huge value.
    auto down = [cut](uint32_t& v) { v = v < cut ? 0 : v - cut; };
    down(s_queue.read);
    down(s_queue.marks[0]);
    down(s_queue.marks[1]);
    // A close dropped unread will never reach OsInputTranslate, so the window is destroyed here.
    // One still in the queue only has its index moved down.
    if (s_queue.destroyMark >= 0) {
        if (s_queue.destroyMark < cut) {
            s_queue.destroyMark = -1;
            DestroyWindow(window);
        } else {
            s_queue.destroyMark -= cut;
        }
    }
}

uint32_t OsInputQueueCount() { return s_queue.records.Count() - s_queue.read; }

void OsInputReset() {
    // Blocks of records already taken belong to whoever took them, so freeing starts at read.
    for (uint32_t i = s_queue.read; i < s_queue.records.Count(); ++i)
        MemFree(s_queue.records[i].block);
    Empty();
    s_queue.nextMark = 0;
    s_queue.quitPosted = false;
    s_mouse = MouseState{};
}

// A flag rather than a record: compaction cannot drop it, and several posts before one take count
// as a single quit.
void OsInputPostQuit() { s_queue.quitPosted = true; }

bool OsInputTakeQuit() {
    bool posted = s_queue.quitPosted;
    s_queue.quitPosted = false;
    return posted;
}

OsInputMsg OsInputKeyMessage(OsWindowHandle window, uint32_t position, bool press, bool alt, bool wasDown) {
    uint32_t scan = OsKeyScanFromPosition(position);
    uint32_t code = scan & 0xFF;
    // Print Screen shares its scan code with numeric *; its own virtual key tells it apart.
    uint32_t vk = code == 0x37 && (scan & OS_KEY_EXTENDED) ? OS_VK_SNAPSHOT : OsKeyUsScanToVirtualKey(code);
    // The Alt key's own press and release are system keys even when the caller passes alt as
    // false.
    alt = alt || vk == 0x12;
    uint32_t message = press ? (alt ? OS_MSG_SYSKEYDOWN : OS_MSG_KEYDOWN) : (alt ? OS_MSG_SYSKEYUP : OS_MSG_KEYUP);
    // Pressing position 30 gives scan code 0x1E and lParam 0x001E0001; its release gives
    // 0x401E0001. The low 1 is the repeat count of the Windows message form.
    uint32_t lParam = (code << 16) | (scan & OS_KEY_EXTENDED) | 1;
    // A key being released was down before, so a release has this bit too, and its key-up event
    // carries flag 1.
    if (wasDown || !press)
        lParam |= OS_KEY_REPEAT;
    return OsInputMsg{window, message, vk, static_cast<intptr_t>(lParam), 0};
}

// ---- Translation --------------------------------------------------------------------

uint32_t OsInputTranslateKey(const OsInputMsg& msg) {
    // The scan code would not do here: 0x37 with the extended bit becomes X | 0x6A, which has no
    // pair and would give OS_KEY_NONE.
    if (msg.wParam == OS_VK_SNAPSHOT)
        return OS_KEY_PRINT_SCREEN;
    // From here on wParam is ignored and the position alone decides. Scan code 0x1C gives 0x0D and
    // key 20; with the extended bit it gives X | 0x0D and key 105, the numeric Enter.
    uint32_t scan = (static_cast<uint32_t>(msg.lParam) >> 16) & 0xFF;
    uint32_t vk = OsKeyUsScanToVirtualKey(scan);
    if (static_cast<uint32_t>(msg.lParam) & OS_KEY_EXTENDED)
        vk |= OS_VK_EXTENDED;
    return OsKeyFromVirtualKey(vk);
}

bool OsInputTranslate(const OsInputMsg& msg, OsInputEvent* event) {
    *event = OsInputEvent{};
    // Input-method messages bypass everything below. The Ime functions take a writable message,
    // hence the copy.
    if (ImeIsImeMessage(msg.message)) {
        OsInputMsg copy = msg;
        return msg.message >= OS_MSG_IME_RECORD ? ImeTranslatePosted(&copy, event) : ImeTranslateMessage(&copy, event);
    }
    uint32_t lParam = static_cast<uint32_t>(msg.lParam);
    uint32_t repeat = (lParam & OS_KEY_REPEAT) ? 1 : 0;
    uint32_t button;
    bool down, dbl;
    if (Button(msg, &button, &down, &dbl)) {
        if (down) {
            // Tested before the new bit is set, so only the first button down takes capture. It is
            // held until the last one is up, which keeps a drag with two buttons in one piece.
            if (!s_mouse.buttons && s_windowOps)
                s_windowOps->setCapture(msg.window);
            s_mouse.buttons |= 1u << button;
        } else {
            // The bit is cleared before capture is released, so an OS_MSG_CAPTURECHANGED caused by
            // the release finds no button held and gives no capture-lost event.
            s_mouse.buttons &= ~(1u << button);
            if (!s_mouse.buttons && s_windowOps)
                s_windowOps->releaseCapture();
        }
        *event = {down ? OS_INPUT_EVENT_BUTTON_DOWN : OS_INPUT_EVENT_BUTTON_UP, Low16(msg.lParam),
                  High16(msg.lParam), button, dbl ? 1u : 0u, 0};
        return true;
    }
    switch (msg.message) {
    case OS_MSG_KEYDOWN:
    case OS_MSG_KEYUP:
    case OS_MSG_SYSKEYDOWN:
    case OS_MSG_SYSKEYUP: {
        // Windows uses this virtual key for a press the input method has taken, so it must not
        // count as a key of the program.
        if (msg.wParam == OS_VK_PROCESSKEY)
            return false;
        // A key without a code is not dropped: its event carries OS_KEY_NONE.
        uint32_t key = OsInputTranslateKey(msg);
        bool press = msg.message == OS_MSG_KEYDOWN || msg.message == OS_MSG_SYSKEYDOWN;
        if (msg.message == OS_MSG_SYSKEYDOWN && (key == OS_KEY_ENTER || key == OS_KEY_F4))
            return false;
        *event = {press ? OS_INPUT_EVENT_KEY_DOWN : OS_INPUT_EVENT_KEY_UP, 0, 0, key, repeat, 0};
        return true;
    }
    case OS_MSG_CHAR:
    case OS_MSG_IME_CHAR: {
        uint32_t ch = msg.wParam & 0xFFFF;
        // Control characters give no text event; Backspace, Tab and Enter reach the program as key
        // events.
        if (ch < 32 || ch == 127)
            return false;
        *event = {msg.message == OS_MSG_CHAR ? OS_INPUT_EVENT_CHAR : OS_INPUT_EVENT_IME_CHAR, 0, 0, ch, repeat, 0};
        return true;
    }
    case OS_MSG_DEVICECHANGE:
        // Two wParam values pass: 0x8000 gives an event with value 1, 0x8004 one with value 0.
        if (msg.wParam != 0x8000 && msg.wParam != 0x8004)
            return false;
        *event = {OS_INPUT_EVENT_DEVICE_CHANGE, 0, 0, msg.wParam == 0x8000 ? 1u : 0u, 0, 0};
        return true;
    case OS_MSG_PRIVATE0: event->type = OS_INPUT_EVENT_PRIVATE0; return true;
    case OS_MSG_PRIVATE1: event->type = OS_INPUT_EVENT_PRIVATE1; return true;
    case OS_MSG_DPICHANGED:
        *event = {OS_INPUT_EVENT_DPI, static_cast<int32_t>(msg.wParam & 0xFFFF),
                  static_cast<int32_t>((msg.wParam >> 16) & 0xFFFF), 0, 0, 0};
        return true;
    case OS_MSG_KILLFOCUS: event->type = OS_INPUT_EVENT_FOCUS_LOST; return true;
    case OS_MSG_SETFOCUS: event->type = OS_INPUT_EVENT_FOCUS_GAINED; return true;
    case OS_MSG_RAW_DELTA:
        // Mouse-look lets this message through and stops OS_MSG_MOUSEMOVE; without it the reverse
        // holds. One motion is thus not reported both as a delta and as a position.
        if (!OsInputIsMouseLook())
            return false;
        *event = {OS_INPUT_EVENT_MOUSE_DELTA, Low16(msg.lParam), High16(msg.lParam), 0, 0, 0};
        return true;
    case OS_MSG_CAPTURECHANGED:
        // With no button held there was no drag to interrupt. Otherwise the bits are cleared, so
        // that the next press takes capture again.
        if (!s_mouse.buttons)
            return false;
        s_mouse.buttons = 0;
        event->type = OS_INPUT_EVENT_CAPTURE_LOST;
        return true;
    case OS_MSG_MOUSEMOVE:
        if (OsInputIsMouseLook())
            return false;
        s_mouse.tracking = true;
        *event = {OS_INPUT_EVENT_MOUSE_MOVE, Low16(msg.lParam), High16(msg.lParam), 0, 0, 0};
        return true;
    case OS_MSG_MOUSELEAVE:
        s_mouse.tracking = false;
        event->type = OS_INPUT_EVENT_MOUSE_LEAVE;
        return true;
    // The wheel step is signed but travels in the unsigned value: a high half of 0xFF88 becomes
    // 0xFFFFFF88, which the consumer must cast back to int32_t to get -120.
    case OS_MSG_MOUSEWHEEL:
        // The window layer reports the wheel at client coordinates already.
        *event = {OS_INPUT_EVENT_WHEEL, Low16(msg.lParam), High16(msg.lParam),
                  static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>((msg.wParam >> 16) & 0xFFFF))), 0,
                  0};
        return true;
    case OS_MSG_MOVE:
        *event = {OS_INPUT_EVENT_MOVE, Low16(msg.lParam), High16(msg.lParam), 0, 0, 0};
        return true;
    // Width and height are taken as unsigned halves, unlike the signed position of OS_MSG_MOVE:
    // lParam 0x03000400 gives 1024 by 768.
    case OS_MSG_SIZE:
        *event = {OS_INPUT_EVENT_SIZE, static_cast<int32_t>(lParam & 0xFFFF), static_cast<int32_t>(lParam >> 16), 0,
                  0, 0};
        return true;
    case OS_MSG_ACTIVATEAPP:
        *event = {OS_INPUT_EVENT_APP_ACTIVATE, 0, 0, static_cast<uint32_t>(msg.wParam), 0, 0};
        return true;
    // Only the low half tells active from inactive; in the Windows message form the high half is
    // the minimised state.
    case OS_MSG_ACTIVATE:
        *event = {OS_INPUT_EVENT_ACTIVATE, 0, 0, (msg.wParam & 0xFFFF) ? 1u : 0u, 0, 0};
        return true;
    case OS_MSG_TIMER: event->type = OS_INPUT_EVENT_TIMER; return true;
    case OS_MSG_DISPLAYCHANGE:
        s_mouse.screenWidth = static_cast<int32_t>(lParam & 0xFFFF);
        s_mouse.screenHeight = static_cast<int32_t>(lParam >> 16);
        return false;
    case OS_MSG_CLOSE:
        DestroyWindow(msg.window);
        return false;
    default: return false;
    }
}

// ---- Raw movement -------------------------------------------------------------------

int32_t OsInputScaleAbsolute(int32_t units, int32_t screenPixels) {
    // The full range maps to the full screen: with 1920 pixels, 65535 gives 1920 and 32768 gives
    // 960.01, rounded to 960.
    return MathRoundToInt(static_cast<float>(units) / 65535.0f * static_cast<float>(screenPixels));
}

Coord2f Coord2fMultiply(Coord2f a, Coord2f b) { return {a.x * b.x, a.y * b.y}; }
// Nothing tests for zero, so both parts of b must be nonzero for a finite result.
Coord2f Coord2fDivide(Coord2f a, Coord2f b) { return {a.x / b.x, a.y / b.y}; }
Coord2i Coord2iRound(Coord2f a) { return {MathRoundToInt(a.x), MathRoundToInt(a.y)}; }

// ---- On-screen keyboards ------------------------------------------------------------

void OsInputPumpProviders(OsInputPostProc post, void* data) {
    // The count and the entry are read afresh on each pass, because a pump may change the list.
    for (uint32_t i = 0; i < s_providers.Count(); ++i) {
        OsInputProvider* p = s_providers[i].provider;
        p->ops->pump(p, post, data);
    }
}

void OsInputRegisterProvider(OsInputProvider* provider, int32_t priority) {
    uint32_t at = 0;
    // Passing over equal priorities keeps them in order of registration. Adding 5 to 10, 5, 5, 1
    // stops at index 3.
    while (at < s_providers.Count() && s_providers[at].priority >= priority)
        ++at;
    // Append may move the array, so Ptr() is taken only afterwards. Count() now includes the blank
    // entry, hence the - 1 in the move: in the example above, one entry shifts from index 3 to 4.
    s_providers.Append(ProviderRec{});
    ProviderRec* base = s_providers.Ptr();
    memmove(base + at + 1, base + at, (s_providers.Count() - 1 - at) * sizeof(ProviderRec));
    base[at] = {provider, priority};
}

void OsInputUnregisterProvider(OsInputProvider* provider) {
    // Removes the first match only, so a provider registered twice needs two calls. An unknown
    // provider changes nothing.
    for (uint32_t i = 0; i < s_providers.Count(); ++i) {
        if (s_providers[i].provider != provider)
            continue;
        ProviderRec* base = s_providers.Ptr();
        memmove(base + i, base + i + 1, (s_providers.Count() - 1 - i) * sizeof(ProviderRec));
        s_providers.SetCount(s_providers.Alloc(), s_providers.Count() - 1);
        return;
    }
}

bool OsInputOskShow(const int32_t rect[4]) {
    // The first active provider's answer is final: if its show returns false, no provider of lower
    // priority is tried.
    for (uint32_t i = 0; i < s_providers.Count(); ++i) {
        OsInputProvider* p = s_providers[i].provider;
        if (p->ops->isActive(p))
            return p->ops->show(p, rect);
    }
    return false;
}

void OsInputOskHide() {
    // The provider is chosen by who is active at this moment, by the same rule as in
    // OsInputOskShow; no record is kept of who showed a keyboard.
    for (uint32_t i = 0; i < s_providers.Count(); ++i) {
        OsInputProvider* p = s_providers[i].provider;
        if (p->ops->isActive(p)) {
            p->ops->hide(p);
            return;
        }
    }
}

void OsImeSetText(const char16_t* text, uint32_t count) {
    ImeSetText(text, count);
}

void OsImeSetSelection(uint32_t cursor, uint32_t start, uint32_t end) {
    ImeSetSelection(cursor, start, end);
}

void OsImeSetTextRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    ImeSetTextRect(left, top, right, bottom);
}

void OsLaunchMediaCenter() {}
