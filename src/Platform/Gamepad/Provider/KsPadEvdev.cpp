// The gamepad provider library (libkspad.so) the program loads by name: it reads the
// pads the kernel offers as event devices (/dev/input/event*) and reports each in the
// provider form of Base/Os/OsInputGamepad.h. Built as its own shared library, never
// linked into the program, so that a missing or unreadable device only leaves the
// pads unread.
#include "Base/Os/OsInputGamepad.h"

#include <fcntl.h>
#include <linux/input.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Finds the pads and keeps, for each, an open descriptor, its axis ranges and the state built up
// so far. The first KsPadGetState call runs Scan to fill s_pads; a call then drains the waiting
// events of the pad asked for, and Apply folds them into its state through Stick, Trigger and
// SetButton. Events report only changes, so that state has to outlive the call. A failed read
// drops the pad and clears s_scanned, so the next call scans again.
constexpr uint32_t kNotConnected = 1167;
constexpr int kMaxDevices = 64;

struct Axis {
    int min = 0, max = 0;
};

struct Pad {
    int fd = -1;
    Axis axes[ABS_CNT];
    OsGamepadRawState state{};
};

Pad s_pads[OS_INPUT_MAX_GAMEPADS];
bool s_scanned = false;

// With 64-bit longs, BTN_SOUTH (0x130, or 304) is bit 48 of word 4.
bool TestBit(const unsigned long* bits, int bit) {
    constexpr int kBits = 8 * sizeof(unsigned long);
    return (bits[bit / kBits] >> (bit % kBits)) & 1;
}

// A pad has sticks and the gamepad's south button.
bool IsPad(int fd) {
    unsigned long keys[(KEY_CNT + 63) / 64] = {};
    unsigned long abs[(ABS_CNT + 63) / 64] = {};
    if (ioctl(fd, EVIOCGBIT(EV_KEY, sizeof keys), keys) < 0 || ioctl(fd, EVIOCGBIT(EV_ABS, sizeof abs), abs) < 0)
        return false;
    return TestBit(keys, BTN_SOUTH) && TestBit(abs, ABS_X) && TestBit(abs, ABS_Y);
}

void Scan() {
    s_scanned = true;
    int found = 0;
    // A number that cannot be opened is skipped, since event numbers can have gaps. Slots follow
    // event order: pads at event3 and event7 become index 0 and 1.
    for (int i = 0; i < kMaxDevices && found < static_cast<int>(OS_INPUT_MAX_GAMEPADS); ++i) {
        char path[32];
        snprintf(path, sizeof path, "/dev/input/event%d", i);
        // Without O_NONBLOCK the read loop in KsPadGetState would wait at an empty queue for the
        // next event.
        int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (!IsPad(fd)) {
            close(fd);
            continue;
        }
        Pad& pad = s_pads[found++];
        pad = Pad{};
        pad.fd = fd;
        // An axis whose query fails keeps the range 0 to 0, for which Stick and Trigger return 0.
        for (int a = 0; a < ABS_CNT; ++a) {
            input_absinfo info{};
            if (ioctl(fd, EVIOCGABS(a), &info) == 0)
                pad.axes[a] = {info.minimum, info.maximum};
        }
    }
}

// An axis value onto -32768..32767 (inverted for the vertical axes: the device counts
// down as positive, the provider form up).
int16_t Stick(const Axis& axis, int value, bool invert) {
    if (axis.max <= axis.min)
        return 0;
    // With a range of 0 to 255, 0 gives -32768, 255 gives 32767 and 128 about 128, or about -129
    // when inverted. The clamp keeps values outside the range from overflowing int16_t.
    double t = (static_cast<double>(value) - axis.min) / (axis.max - axis.min);
    if (invert)
        t = 1.0 - t;
    return static_cast<int16_t>(std::clamp(t * 65535.0 - 32768.0, -32768.0, 32767.0));
}

uint8_t Trigger(const Axis& axis, int value) {
    if (axis.max <= axis.min)
        return 0;
    // Adding 0.5 rounds to the nearest step: 512 of 1023 is 127.6 and becomes 128. Full travel
    // reaches 255.5, which the clamp brings to 255.
    double t = (static_cast<double>(value) - axis.min) / (axis.max - axis.min);
    return static_cast<uint8_t>(std::clamp(t * 255.0 + 0.5, 0.0, 255.0));
}

void SetButton(OsGamepadRawState& s, uint16_t bit, bool down) {
    s.buttons = static_cast<uint16_t>(down ? (s.buttons | bit) : (s.buttons & ~bit));
}

void Apply(Pad& pad, const input_event& e) {
    OsGamepadRawState& s = pad.state;
    // The bound on the code keeps the axes index inside the array.
    if (e.type == EV_ABS && e.code < ABS_CNT) {
        const Axis& axis = pad.axes[e.code];
        switch (e.code) {
        case ABS_X: s.thumbLX = Stick(axis, e.value, false); break;
        case ABS_Y: s.thumbLY = Stick(axis, e.value, true); break;
        case ABS_RX: s.thumbRX = Stick(axis, e.value, false); break;
        case ABS_RY: s.thumbRY = Stick(axis, e.value, true); break;
        case ABS_Z: s.leftTrigger = Trigger(axis, e.value); break;
        case ABS_RZ: s.rightTrigger = Trigger(axis, e.value); break;
        // One value covers two directions, so both bits are written: -1 sets left and clears
        // right, 0 clears both.
        case ABS_HAT0X:
            SetButton(s, OS_PAD_RAW_DPAD_LEFT, e.value < 0);
            SetButton(s, OS_PAD_RAW_DPAD_RIGHT, e.value > 0);
            break;
        case ABS_HAT0Y:
            SetButton(s, OS_PAD_RAW_DPAD_UP, e.value < 0);
            SetButton(s, OS_PAD_RAW_DPAD_DOWN, e.value > 0);
            break;
        default: break;
        }
        return;
    }
    if (e.type != EV_KEY)
        return;
    static constexpr struct {
        uint16_t code;
        uint16_t bit;
    } kKeys[] = {
        {BTN_SOUTH, OS_PAD_RAW_A},          {BTN_EAST, OS_PAD_RAW_B},
        {BTN_X, OS_PAD_RAW_X},              {BTN_Y, OS_PAD_RAW_Y},
        {BTN_START, OS_PAD_RAW_START},      {BTN_SELECT, OS_PAD_RAW_BACK},
        {BTN_TL, OS_PAD_RAW_LEFT_SHOULDER}, {BTN_TR, OS_PAD_RAW_RIGHT_SHOULDER},
        {BTN_THUMBL, OS_PAD_RAW_LEFT_THUMB}, {BTN_THUMBR, OS_PAD_RAW_RIGHT_THUMB},
        {BTN_DPAD_UP, OS_PAD_RAW_DPAD_UP},  {BTN_DPAD_DOWN, OS_PAD_RAW_DPAD_DOWN},
        {BTN_DPAD_LEFT, OS_PAD_RAW_DPAD_LEFT}, {BTN_DPAD_RIGHT, OS_PAD_RAW_DPAD_RIGHT},
    };
    // Codes outside the table change nothing. A value of 2 is key repeat, so the test against 0
    // keeps a held button down.
    for (const auto& k : kKeys)
        if (k.code == e.code)
            SetButton(s, k.bit, e.value != 0);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) uint32_t KsPadGetState(uint32_t index, OsGamepadRawState* state) {
    if (!s_scanned)
        Scan();
    if (index >= OS_INPUT_MAX_GAMEPADS || !state)
        return kNotConnected;
    Pad& pad = s_pads[index];
    if (pad.fd < 0)
        return kNotConnected;
    input_event events[64];
    for (;;) {
        // Reading goes on until EAGAIN, so a backlog of more than 64 events is used up before the
        // state is copied out.
        ssize_t n = read(pad.fd, events, sizeof events);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR)
                break;
            // The pad went away: forget it until the next scan.
            close(pad.fd);
            pad.fd = -1;
            s_scanned = false;
            return kNotConnected;
        }
        if (n == 0)
            break;
        for (size_t i = 0; i < static_cast<size_t>(n) / sizeof(input_event); ++i)
            Apply(pad, events[i]);
    }
    *state = pad.state;
    return 0;
}
