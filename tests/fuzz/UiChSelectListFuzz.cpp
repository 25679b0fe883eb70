// libFuzzer target for the selection screen's character list: any account list (names,
// hidden flags, summaries) with any slot count and any saved order builds, takes slots and
// sorts in all three modes; every element has its own slot within the list, the saved order
// written for it is valid when read back, and its bytes follow the parity rule.
#include "FuzzReader.h"
#include "Ui/Char/UiChSelectList.h"
#include "Ui/UiChSelectAccount.h"

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

std::vector<GcCharacterEntry>& s_account = UiChSelectTestAccount();
constexpr auto GetCharacter = UiChSelectTestGetCharacter;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzReader in{data, size};
    const uint32_t slotCount = in.Word16();
    const uint32_t entries = in.Byte() % 12;
    s_account.clear();
    for (uint32_t i = 0; i < entries; ++i) {
        GcCharacterEntry e{};
        const uint32_t chars = in.Byte() % (GC_CHAR_NAME_CHARS + 1);  // may fill the field
        for (uint32_t k = 0; k < chars; ++k)
            e.name[k] = static_cast<char16_t>(in.Word16());
        e.state = in.Byte() & 1;
        e.summaryBytes = in.Byte();  // may claim more than the field holds
        for (uint32_t k = 0; k < sizeof(e.summary); ++k)
            e.summary[k] = in.Byte();
        s_account.push_back(e);
    }
    std::u16string saved;
    while (in.size >= 2)
        saved.push_back(static_cast<char16_t>(in.Word16()));
    UiChSelectList list;
    UiChSelectBuildList(&list, slotCount, GetCharacter);
    UiChSelectList assigned = list;
    UiChSelectAssignSlots(&assigned, saved.c_str());
    std::set<int32_t> slots;
    for (const UiChSelectElem& e : assigned)
        if (e.slot < 0 || static_cast<size_t>(e.slot) >= assigned.size() || !slots.insert(e.slot).second)
            abort();
    const std::vector<uint8_t> bytes = UiChSelectSaveSlots(assigned);
    if (bytes.size() != assigned.size() + (assigned.size() & 1) + 2)
        abort();
    // What was saved reads back as the same slots, for the characters it names.
    UiChSelectList again = list;
    const std::u16string packed = UiChSelectPackSaved(bytes);
    UiChSelectAssignSlots(&again, packed.c_str());
    for (size_t i = 0; i < again.size() && again[i].entry.name[0]; ++i)
        if (again[i].slot != assigned[i].slot)
            abort();
    for (uint32_t mode = 0; mode < 3; ++mode) {
        UiChSelectList sorted = list;
        std::u16string order = saved;
        bool rewrite = false;
        UiChSelectSort(&sorted, mode, &order, &rewrite);
        if (sorted.size() != list.size())
            abort();
    }
    return 0;
}
