#include "Ui/Game/Observe/ObContext.h"

#include <algorithm>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Random.h"

namespace {

struct ObContext {
    std::vector<uint32_t> fresh;     // not picked yet, in random order
    std::vector<uint32_t> picked;    // in the order they were taken
    size_t cycle = 0;                // where the walk over picked stopped last
    uint32_t last = 0;               // the last pick (0: none)
    std::vector<uint32_t> excluded;  // sorted
};

ObContext* s_context;

ObContext* Context() {
    ASSERTMSG(s_context, "s_context");
    return s_context;
}

bool Contains(const std::vector<uint32_t>& sorted, uint32_t key) {
    return std::binary_search(sorted.begin(), sorted.end(), key);
}

}  // namespace

void ObContextCreate() {
    ASSERTMSG(!s_context, "!s_context");
    s_context = new ObContext;
}

void ObContextDestroy() {
    delete s_context;
    s_context = nullptr;
}

void ObContextReset() {
    *Context() = ObContext{};
}

void ObPickShuffle(std::vector<uint32_t>* keys) {
    const size_t n = keys->size();
    for (size_t i = n; i-- > 0;)
        std::swap((*keys)[i], (*keys)[RandNext() % n]);
}

void ObPickSetExcluded(std::vector<uint32_t> keys) {
    std::sort(keys.begin(), keys.end());
    Context()->excluded = std::move(keys);
}

void ObPickUpdatePool(std::vector<uint32_t> keys) {
    ObContext* c = Context();
    std::sort(keys.begin(), keys.end());
    std::erase_if(c->fresh, [&](uint32_t key) { return !Contains(keys, key); });
    for (size_t i = 0; i < c->picked.size();) {
        if (Contains(keys, c->picked[i])) {
            ++i;
            continue;
        }
        c->picked.erase(c->picked.begin() + static_cast<std::ptrdiff_t>(i));
        if (i < c->cycle)
            --c->cycle;
    }
    for (uint32_t key : keys)
        if (std::find(c->fresh.begin(), c->fresh.end(), key) == c->fresh.end() &&
            std::find(c->picked.begin(), c->picked.end(), key) == c->picked.end())
            c->fresh.push_back(key);
    ObPickShuffle(&c->fresh);
}

bool ObPickNext(uint32_t* gameKey) {
    ObContext* c = Context();
    for (size_t i = 0; i < c->fresh.size(); ++i) {
        const uint32_t key = c->fresh[i];
        if (Contains(c->excluded, key))
            continue;
        c->fresh[i] = c->fresh.back();
        c->fresh.pop_back();
        c->picked.push_back(key);
        c->last = key;
        *gameKey = key;
        return true;
    }
    // Every fresh key is taken: walk the picked ones downward from where the last walk
    // stopped. The keys above that point were not visited, so the walk wraps once to the top
    // (in a new order) unless it started there already.
    const size_t n = c->picked.size();
    if (!n)
        return false;
    const size_t start = std::min(c->cycle, n);
    bool canWrap = n > 1 && start < n - 1;
    size_t index = start;
    if (index == 0 && !canWrap)
        index = 1;  // reads the key at 0 once
    for (;;) {
        if (index == 0) {
            if (!canWrap)
                return false;
            canWrap = false;
            ObPickShuffle(&c->picked);
            index = n;
        }
        --index;
        const uint32_t key = c->picked[index];
        if (key == c->last || Contains(c->excluded, key))
            continue;
        c->cycle = index;
        c->last = key;
        *gameKey = key;
        return true;
    }
}
