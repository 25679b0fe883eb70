// The count of the process's open descriptors, for tests that look for leaks.
#pragma once

#include <cstddef>
#include <filesystem>

inline size_t OpenDescriptors() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}
