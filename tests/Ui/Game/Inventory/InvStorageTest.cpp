// The shared set-up of the storage windows' tests.
#include "InvStorageTest.h"

#include <map>

#include "Engine/Frame/FrFrame.h"
#include "Item/Cli/ItCliApi.h"
#include "Ui/UiOps.h"

namespace {

// The preference callbacks set in SetUp capture nothing, so what they keep has to live at file
// scope. SetUp clears both maps, so no value passes from one test to the next.
std::map<uint32_t, uint32_t> s_prefValues, s_prefFlags;
uint32_t s_answer;

// A drag source that keeps the answer of the target under the pointer.
uintptr_t SourceProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // Only the drag's source sees the target's answer, so it is kept here for Answer to read. The
    // message still goes on to the base procedure.
    if (hdr->msgId == FRAME_MSG_DRAG_MOVE)
        s_answer = static_cast<const FrameDragMsg*>(data)->accepted;
    return FrameCallBaseProc(hdr, data, result);
}

struct DragItem {
    uint32_t kind, item;
};

}  // namespace

void InvStorageTest::SetUp() {
    GmHudTest::SetUp();
    LoadForms();
    // Preference values kept here: the real ones need an event context.
    s_prefValues.clear();
    m_ops.prefValue = [](uint32_t pref) { return s_prefValues.contains(pref) ? s_prefValues[pref] : 0u; };
    m_ops.prefSetValue = [](uint32_t pref, uint32_t value) { s_prefValues[pref] = value; };
    s_prefFlags.clear();
    m_ops.prefFlag = [](uint32_t pref) { return s_prefFlags.contains(pref) ? s_prefFlags[pref] : 0u; };
    m_ops.prefSetFlag = [](uint32_t pref, uint32_t value) { s_prefFlags[pref] = value; };
    // Each record ends with a semicolon except the last of the whole seed. The item records come
    // first, then the 318 and 317 words that name bags and items by id.
    std::string seed = "words 323 7 0;" + Item(30, ITEM_TYPE_BAG, 1) + ";" + Item(kIron, 11, 3, kElementIron) + ";" +
                       Item(kSword, 2, 1) + ";" + Item(kHidden, 11, 5, kElementHidden) + ";" +
                       Item(kWood, 11, 250, kElementWood) + ";" + Item(kStored, 11, 4) + ";";
    seed += "words 318 7 1 0 70 6 30;words 318 7 4 7 80 10 0;words 318 7 4 8 81 10 0;words 318 7 5 5 85 8 0;";
    seed += "words 317 7 60 70 0;words 317 7 61 70 1;words 317 7 62 70 2;words 317 7 63 85 1;words 317 7 66 80 0";
    Serve(seed);
    Sent();
    ViewCalls();
}

// The frame ids are gathered before any is destroyed, because the walk steps from one sibling to
// the next and would lose its place. The game frame itself is left to the base class.
void InvStorageTest::TearDown() {
    // The test's own frames go while the forms that placed them are still loaded.
    const FrameId parent = Game() ? FrameGetParent(Game()) : 0;
    std::vector<FrameId> own;
    for (FrameId c = parent ? FrameGetRelative(parent, FRAME_RELATION_CHILD_FIRST, 0) : 0; c;
         c = FrameGetRelative(parent, FRAME_RELATION_CHILD_NEXT, c))
        if (c != Game())
            own.push_back(c);
    for (FrameId frame : own)
        FrameDestroy(frame);
    Tick();
    GmHudTest::TearDown();
}

std::string InvStorageTest::Item(uint32_t id, uint32_t type, uint32_t quantity, uint32_t element) {
    std::string record = "words 352 " + std::to_string(id) + " 0x100 " + std::to_string(type) + " 0 0 0 0 0 10 " +
                         std::to_string(4000 + id) + " " + std::to_string(quantity);
    // The element word packs 592 from bit 20 up and the element from bit 8, so element 3 gives
    // 0x25000300. With 41 or more the record ends at the quantity.
    if (element < 41) {
        for (int i = 0; i < 32; ++i)
            record += " 0";
        record += " 1 " + std::to_string(592u << 20 | element << 8);
    }
    return record;
}

Coord2f InvStorageTest::Centre(FrameId frame) {
    Coord2f size{}, out{};
    FrameGetPlacement(frame, nullptr, &size, nullptr, nullptr);
    FrameMapPoint(&out, frame, Coord2f{size.x / 2, size.y / 2}, 0);
    return out;
}

FrameId InvStorageTest::Over(FrameId frame) const {
    FrameSetDepth(frame, 1000);
    return frame;
}

void InvStorageTest::HoldOver(FrameId target, uint32_t kind, uint32_t item) {
    if (!m_source)
        m_source = Over(Make(SourceProc, nullptr, 0, Coord2f{700, 500}, Coord2f{10, 10}));
    const Coord2f at = Centre(target);
    Move(at.x, at.y);
    // 99 is a marker: if no drag move reaches the source, Answer returns 99 and not the answer of
    // an earlier drag.
    s_answer = 99;
    const DragItem payload{kind, item};
    FrameDragBegin(m_source, 0, 1, kind, &payload, sizeof payload);
    // The pointer was already on the target before the drag began, so this half-unit step supplies
    // the move that asks the target.
    Move(at.x + 0.5f, at.y);
}

uint32_t InvStorageTest::Answer(FrameId target, uint32_t kind, uint32_t item) {
    HoldOver(target, kind, item);
    // Copied before the cancel and the tick, whose messages could otherwise change it.
    const uint32_t answer = s_answer;
    FrameDragCancel();
    Tick();
    return answer;
}

void InvStorageTest::DropOn(FrameId target, uint32_t kind, uint32_t item) {
    HoldOver(target, kind, item);
    const Coord2f at = Centre(target);
    // Press and release happen where HoldOver left the pointer, so the drop falls on the target
    // that was just asked.
    Down(at.x + 0.5f, at.y);
    Up(at.x + 0.5f, at.y);
    Tick();
}
