// Output helpers of the shader generators: assembled programs as bytes, C++ byte arrays and
// name lists, and writing the generated file.
#pragma once

#include "../postshaders/AmatImage.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace ShaderOut {

// A program's tokens as little-endian bytes.
inline std::vector<uint8_t> Tokens(const char* name, const std::string& text) {
    const AmatImage::Effect e{name, {}, {text, {}}, {}, false};
    std::vector<uint8_t> out;
    for (uint32_t token : AmatImage::Assemble(e, e.pixel))
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(token >> (8 * i)));
    return out;
}

inline std::string Array(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string out = "constexpr uint8_t " + name + "[" + std::to_string(bytes.size()) + "] = {";
    char cell[16];
    for (size_t b = 0; b < bytes.size(); ++b) {
        std::snprintf(cell, sizeof cell, "%s0x%02X,", b % 16 ? " " : "\n    ", bytes[b]);
        out += cell;
    }
    return out + "\n};\n\n";
}

inline std::string Names(const std::string& name, const std::vector<std::string>& names) {
    std::string out = "const char* const " + name + "[] = {";
    for (size_t i = 0; i < names.size(); ++i)
        out += std::string(i ? ", " : "") + "\"" + names[i] + "\"";
    return out + "};\n\n";
}

// One generated blob: its name, bytes and the name list of its constants (none for files).
struct Entry {
    std::string name;
    std::vector<uint8_t> bytes;
    const char* constants;
};

// The arrays, the name lists and a table of {blob, names} in entry order, in namespace scope.
inline std::string Table(const std::vector<Entry>& entries,
                         const std::vector<std::pair<std::string, std::vector<std::string>>>& lists,
                         const std::string& blobType, const std::string& count) {
    std::string out;
    for (const Entry& e : entries)
        out += Array(e.name, e.bytes);
    for (const auto& [name, names] : lists)
        out += Names(name, names);
    out += "struct Shader {\n    " + blobType + " blob;\n    const char* const* constants;\n    uint32_t count;\n};\n\n" +
           "#define BLOB(name) {name, sizeof name}\n#define NAMES(list) list, sizeof list / sizeof list[0]\n" +
           "const Shader SHADERS[" + count + "] = {\n";
    for (const Entry& e : entries)
        out += "    {BLOB(" + e.name + "), " +
               (e.constants ? std::string("NAMES(") + e.constants + ")" : std::string("nullptr, 0")) + "},\n";
    return out + "};\n\n";
}

// The two lookups of a generated file: <prefix>ShaderGet and <prefix>ShaderGetConstants.
inline std::string Accessors(const std::string& prefix, const std::string& blobType, const std::string& count) {
    return "}  // namespace\n\n" + blobType + " " + prefix + "ShaderGet(uint32_t id) {\n    ASSERTMSG(id < " + count +
           ", \"id < " + count + "\");\n    return SHADERS[id].blob;\n}\n\nconst char* const* " + prefix +
           "ShaderGetConstants(uint32_t id, uint32_t* count) {\n    ASSERTMSG(id < " + count + ", \"id < " + count +
           "\");\n    *count = SHADERS[id].count;\n    return SHADERS[id].constants;\n}\n";
}

inline int Write(const char* path, const std::string& text) {
    FILE* f = std::fopen(path, "wb");
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f)) {
        std::fprintf(stderr, "cannot write %s\n", path);
        return 1;
    }
    return 0;
}

}  // namespace ShaderOut
