// libFuzzer target for two services that take outside input: the screenshot numbering of
// folder listings (any names a folder may hold) and the tabard cache fed emblem records (as
// guild data from the server makes them), acquired and released in any order.
//
// Input: the first byte picks the part. Numbering: the rest is UTF-16 names split at
// zeros. Tabards: records of one operation byte and 36 key bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Ui/Services/UiScreen.h"
#include "Ui/UiTabard.h"

namespace {

void Check(bool condition) {
    if (!condition)
        abort();
}

void Numbering(const uint8_t* data, size_t size) {
    UiScreenNumbers numbers{};
    std::u16string name;
    for (size_t i = 0; i + 1 < size; i += 2) {
        const auto c = static_cast<char16_t>(data[i] | data[i + 1] << 8);
        if (c) {
            name.push_back(c);
            continue;
        }
        UiScreenCountName(&numbers, name.c_str());
        name.clear();
    }
    UiScreenCountName(&numbers, name.c_str());
    const uint32_t number = UiScreenPickNumber(numbers);
    uint32_t used = 0;
    for (uint32_t n = 1; n < 1000; ++n)
        used += numbers.used[n];
    if (!number) {
        Check(used == 999);
        return;
    }
    Check(number >= 1 && number <= 999);
    Check(!numbers.used[number]);
    if (numbers.any)
        Check(number > numbers.largest || numbers.largest == 999);
}

void Tabards(const uint8_t* data, size_t size) {
    const uint32_t entriesBefore = UiTabardCacheCount();
    std::map<std::string, std::pair<uint32_t, uint32_t>> held;  // key bytes -> id, references
    std::vector<std::string> order;
    constexpr size_t kRecord = 1 + sizeof(UiTabardKey);
    for (size_t at = 0; at + kRecord <= size; at += kRecord) {
        const uint8_t op = data[at];
        UiTabardKey key;
        std::memcpy(&key, data + at + 1, sizeof(key));
        std::string bytes(reinterpret_cast<const char*>(&key), sizeof(key));
        if ((op & 3) != 0 || held.empty()) {
            const uint32_t id = UiTabardAcquire(key);
            Check(id != 0);
            auto [it, added] = held.try_emplace(bytes, id, 0);
            Check(it->second.first == id);
            ++it->second.second;
            order.push_back(bytes);
        } else {
            const std::string& victim = order[op % order.size()];
            auto it = held.find(victim);
            if (it == held.end())
                continue;
            UiTabardRelease(it->second.first);
            if (--it->second.second == 0)
                held.erase(it);
        }
        Check(UiTabardCacheCount() == entriesBefore + held.size());
        for (const auto& [key2, value] : held)
            Check(UiTabardGetRefCount(value.first) == value.second);
    }
    for (auto& [key, value] : held)
        for (; value.second; --value.second)
            UiTabardRelease(value.first);
    Check(UiTabardCacheCount() == entriesBefore);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size)
        return 0;
    if (data[0] & 1)
        Numbering(data + 1, size - 1);
    else
        Tabards(data + 1, size - 1);
    return 0;
}
