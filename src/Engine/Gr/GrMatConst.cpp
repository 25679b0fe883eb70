/*
 * Turns constant names into small integer indices and back, through one process-wide registry that
 * grows and is never emptied. Registration looks the name up in the map first and, if it is new,
 * appends it to the list, so its index is the list size at that moment; the reverse lookup simply
 * indexes the list.
 */
#include "Engine/Gr/GrMatConst.h"

#include "Base/Rtl/Log.h"

#include <deque>
#include <string>
#include <unordered_map>

namespace {

struct Constant {
    std::string name;
    uint32_t index;
    uint32_t registerCount;
};

struct Registry {
    std::deque<Constant> list;  // by index; elements never move
    std::unordered_map<std::string, Constant*> byName;
};

Registry& State() {
    static Registry* s_registry = new Registry;  // lives for the whole process
    return *s_registry;
}

}  // namespace

uint32_t GrMatConstRegisterCount(const char* name, uint32_t registerCount) {
    Registry& reg = State();
    auto found = reg.byName.find(name);
    if (found == reg.byName.end()) {
        auto index = static_cast<uint32_t>(reg.list.size());
        reg.list.push_back({name, index, registerCount});
        reg.byName.emplace(reg.list.back().name, &reg.list.back());
        return index;
    }
    Constant* constant = found->second;
    if (constant->registerCount != registerCount) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Constant %s already specified as %u registers not %u.", name,
                   constant->registerCount, registerCount);
        // The count only shrinks: 4 followed by 2 leaves 2, and a later 4 is logged and still
        // leaves 2.
        if (registerCount < constant->registerCount)
            constant->registerCount = registerCount;
    }
    return constant->index;
}

uint32_t GrMatConstRegister(const char* name) {
    return GrMatConstRegisterCount(name, 1);
}

const char* IGrMatConstGetName(uint32_t index) {
    const Registry& reg = State();
    return index < reg.list.size() ? reg.list[index].name.c_str() : "";
}
