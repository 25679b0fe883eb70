/*
 * Assembles Direct3D shader text, one instruction a line, into the 32-bit words of shader
 * bytecode. Assemble reads the version line first, because it decides how registers are looked up
 * and whether instruction words carry a length; then each line becomes an opcode word followed by
 * its parameter words. ParseDest and ParseSource both build on ParseRegister and add their own
 * bits to its word. Every parse error is thrown as an Error, gets its line number in Assemble and
 * ends as text in ShaderAssemble.
 */
#include "ShaderAsm.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

struct OpName {
    const char* name;
    uint32_t opcode;
    uint32_t control;
};
// Names may share an opcode and differ in control, which lands from bit 16 of the instruction
// word: "if_lt" is 0x29 with control 4, giving 0x00040029 before the length is added.
constexpr OpName kOps[] = {
    {"nop", 0x00, 0},    {"mov", 0x01, 0},    {"add", 0x02, 0},    {"sub", 0x03, 0},     {"mad", 0x04, 0},
    {"mul", 0x05, 0},    {"rcp", 0x06, 0},    {"rsq", 0x07, 0},    {"dp3", 0x08, 0},     {"dp4", 0x09, 0},
    {"min", 0x0A, 0},    {"max", 0x0B, 0},    {"slt", 0x0C, 0},    {"sge", 0x0D, 0},     {"exp", 0x0E, 0},
    {"log", 0x0F, 0},    {"lit", 0x10, 0},    {"dst", 0x11, 0},    {"lrp", 0x12, 0},     {"frc", 0x13, 0},
    {"m4x4", 0x14, 0},   {"m4x3", 0x15, 0},   {"m3x4", 0x16, 0},   {"m3x3", 0x17, 0},    {"m3x2", 0x18, 0},
    {"pow", 0x20, 0},    {"crs", 0x21, 0},    {"sgn", 0x22, 0},    {"abs", 0x23, 0},     {"nrm", 0x24, 0},
    {"sincos", 0x25, 0}, {"rep", 0x26, 0},    {"endrep", 0x27, 0}, {"if", 0x28, 0},      {"if_gt", 0x29, 1},
    {"if_eq", 0x29, 2},  {"if_ge", 0x29, 3},  {"if_lt", 0x29, 4},  {"if_ne", 0x29, 5},   {"if_le", 0x29, 6},
    {"else", 0x2A, 0},   {"endif", 0x2B, 0},  {"mova", 0x2E, 0},   {"texcoord", 0x40, 0}, {"texcrd", 0x40, 0},
    {"texkill", 0x41, 0}, {"tex", 0x42, 0},   {"texld", 0x42, 0},  {"texldp", 0x42, 1},  {"texldb", 0x42, 2},
    {"texbem", 0x43, 0}, {"cnd", 0x50, 0},    {"cmp", 0x58, 0},    {"dp2add", 0x5A, 0},  {"dsx", 0x5B, 0},
    {"dsy", 0x5C, 0},    {"texldl", 0x5F, 0}, {"phase", 0xFFFD, 0},
};

// Registers with a fixed number share a type and are told apart by that number, as vPos and vFace
// are; the others take their number from the digits or brackets after the name.
struct RegName {
    const char* name;
    uint32_t type;
    int32_t number;  // -1: number follows
};
// Longest names first, so prefixes do not steal them.
constexpr RegName kRegs[] = {
    {"oDepth", 9, 0}, {"oPos", 4, 0}, {"oFog", 4, 1}, {"oPts", 4, 2}, {"vPos", 17, 0}, {"vFace", 17, 1},
    {"oD", 5, -1},    {"oT", 6, -1},  {"oC", 8, -1},  {"aL", 15, 0},  {"r", 0, -1},    {"v", 1, -1},
    {"c", 2, -1},     {"a", 3, -1},   {"t", 3, -1},   {"s", 10, -1},  {"i", 7, -1},    {"b", 14, -1},
    {"o", 6, -1},     {"p", 19, -1},
};

// The position in this list is the usage number written into a dcl word, so the order must not
// change.
constexpr const char* kUsages[] = {"position", "blendweight", "blendindices", "normal",   "psize",
                                   "texcoord", "tangent",     "binormal",     "tessfactor", "positiont",
                                   "color",    "fog",         "depth",        "sample"};

// Thrown by the parsing helpers. The type is local to this file, so ShaderAssemble has to catch it
// before it reaches a caller.
struct Error {
    std::string text;
};

// Text of nothing but blanks gives an empty string. Stripping '\r' lets sources with CRLF line
// ends through.
std::string Trim(std::string s) {
    size_t a = s.find_first_not_of(" \t\r");
    size_t b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// Splits at commas outside brackets and trims each piece. An empty piece after the last comma is
// dropped, but one between two commas is kept and fails later as an unknown register.
std::vector<std::string> SplitOperands(const std::string& text) {
    std::vector<std::string> out;
    std::string current;
    int depth = 0;
    for (char c : text) {
        if (c == '[')
            ++depth;
        if (c == ']')
            --depth;
        if (c == ',' && !depth) {
            out.push_back(Trim(current));
            current.clear();
        } else {
            current += c;
        }
    }
    if (!Trim(current).empty())
        out.push_back(Trim(current));
    return out;
}

// The five-bit type is split: its low three bits go to bits 28-30, its upper two to bits 11-12.
// Sampler s0 has type 10, so 2 goes to the top and 8 << 8 below, giving 0xA0000800. The number is
// not masked, so it must stay below 2048 or it would run into the type bits.
uint32_t RegisterWord(uint32_t type, uint32_t number) {
    return 0x80000000u | ((type & 7) << 28) | ((type & 0x18) << 8) | number;
}

// Register word of text such as "r3", "oPos", "c[a0.x + 3]"; rest receives the text after it.
uint32_t ParseRegister(const std::string& text, std::string* rest, bool pixel) {
    for (const RegName& reg : kRegs) {
        size_t n = strlen(reg.name);
        // A row that does not fit is skipped rather than reported, so that a later, shorter name
        // can still match; the error comes only after the whole table.
        if (text.compare(0, n, reg.name))
            continue;
        if (reg.number >= 0) {
            *rest = text.substr(n);
            return RegisterWord(reg.type, static_cast<uint32_t>(reg.number));
        }
        uint32_t type = reg.type;
        // "t" is a register name in pixel shaders only; in a vertex shader "t0" ends as unknown.
        if (!strcmp(reg.name, "t") && !pixel)
            continue;
        if (n < text.size() && text[n] == '[') {
            size_t close = text.find(']', n);
            size_t plus = text.find('+', n);
            if (close == std::string::npos)
                throw Error{"unclosed [ in " + text};
            // Without a '+', plus is npos and so not below close, which makes the offset 0.
            // "c[a0.x + 3]" gives number 3 and, with the 0x2000 bit for relative addressing, the
            // word 0xA0002003.
            uint32_t number = plus < close ? static_cast<uint32_t>(atoi(text.c_str() + plus + 1)) : 0;
            *rest = text.substr(close + 1);
            return RegisterWord(type, number) | 0x2000;
        }
        if (n >= text.size() || !isdigit(static_cast<unsigned char>(text[n])))
            continue;
        char* end;
        uint32_t number = static_cast<uint32_t>(strtoul(text.c_str() + n, &end, 10));
        *rest = end;
        return RegisterWord(type, number);
    }
    throw Error{"unknown register " + text};
}

// Adds the write mask at bits 16-19 to the register word; modifiers come already shifted into
// place. No mask means all four components. "r0.xy" sets mask 3 and gives 0x80030000.
uint32_t ParseDest(const std::string& text, uint32_t modifiers, bool pixel) {
    std::string rest;
    uint32_t word = ParseRegister(text, &rest, pixel);
    uint32_t mask = 0xF;
    if (!rest.empty()) {
        if (rest[0] != '.')
            throw Error{"bad destination " + text};
        mask = 0;
        for (size_t i = 1; i < rest.size(); ++i) {
            const char* at = strchr("xyzw", rest[i]);
            const char* atc = strchr("rgba", rest[i]);
            if (!at && !atc)
                throw Error{"bad mask " + text};
            // The distance from the start of the literal is the component number, so r, g, b, a
            // mean the same as x, y, z, w.
            mask |= 1u << (at ? at - "xyzw" : atc - "rgba");
        }
    }
    return word | (mask << 16) | modifiers;
}

// Takes the operand apart from the outside in: the sign in front, the swizzle behind the last dot,
// then a suffix on the register name. What is left must be a register and nothing more. "-c1.x"
// gives 0xA1000001.
uint32_t ParseSource(std::string text, bool pixel) {
    uint32_t mod = 0;
    if (!text.compare(0, 2, "1-")) {
        mod = 6;
        text = Trim(text.substr(2));
    } else if (text[0] == '-') {
        mod = 1;
        text = Trim(text.substr(1));
    }
    static constexpr struct {
        const char* name;
        uint32_t mod;
    } kSuffixes[] = {{"_bias", 2}, {"_bx2", 4}, {"_x2", 7}, {"_abs", 11}};
    size_t dot = text.rfind('.');
    // A dot with a ']' after it belongs to the index, as in "c[a0.x + 3]", and starts no swizzle.
    std::string swizzle = dot == std::string::npos || text.find(']', dot) != std::string::npos ? "" : text.substr(dot);
    std::string reg = swizzle.empty() ? text : text.substr(0, dot);
    for (auto& s : kSuffixes) {
        size_t n = strlen(s.name);
        if (reg.size() > n && !reg.compare(reg.size() - n, n, s.name)) {
            reg.resize(reg.size() - n);
            bool negate = mod == 1;
            // The negated form of each suffix is the next higher number: "r0_bx2" has modifier 4
            // and "-r0_bx2" has 5.
            mod = s.mod + (negate ? 1 : 0);
        }
    }
    std::string rest;
    uint32_t word = ParseRegister(reg, &rest, pixel);
    if (!rest.empty())
        throw Error{"bad source " + text};
    // Two bits per component, the first lowest: 0, 1, 2, 3 pack to 0xE4.
    uint32_t bits = 0xE4;  // xyzw
    if (!swizzle.empty()) {
        bits = 0;
        uint32_t last = 0;
        for (size_t i = 0; i < 4; ++i) {
            // A short swizzle repeats its last letter: ".xy" reads as xyyy and packs to 0x54, ".x"
            // to 0.
            if (i + 1 < swizzle.size()) {
                const char* at = strchr("xyzw", swizzle[i + 1]);
                const char* atc = strchr("rgba", swizzle[i + 1]);
                if (!at && !atc)
                    throw Error{"bad swizzle " + text};
                last = static_cast<uint32_t>(at ? at - "xyzw" : atc - "rgba");
            }
            bits |= last << (2 * i);
        }
    }
    return word | (bits << 16) | (mod << 24);
}

uint32_t FloatBits(const std::string& text) {
    float f = strtof(text.c_str(), nullptr);
    uint32_t bits;
    // Copies the float's bit pattern instead of converting its value: "1.0" becomes 0x3F800000.
    memcpy(&bits, &f, 4);
    return bits;
}

std::vector<uint32_t> Assemble(const std::string& source) {
    std::vector<uint32_t> out;
    std::istringstream lines(source);
    std::string line;
    bool pixel = false;
    uint32_t major = 0;
    int lineNumber = 0;
    try {
        while (std::getline(lines, line)) {
            // Blank lines count as well, so the number in an error message matches the source
            // text.
            ++lineNumber;
            line = Trim(line);
            if (line.empty())
                continue;
            // An empty output means the version is still to come. Only blank lines may stand
            // before it; even a comment there is an error.
            if (out.empty()) {
                if (line.size() != 6 || (line.compare(0, 3, "vs_") && line.compare(0, 3, "ps_")) || line[4] != '_')
                    throw Error{"first line must be the version"};
                pixel = line[0] == 'p';
                major = static_cast<uint32_t>(line[3] - '0');
                uint32_t minor = static_cast<uint32_t>(line[5] - '0');
                // "ps_2_0" gives 0xFFFF0200 and "vs_1_1" gives 0xFFFE0101.
                out.push_back((pixel ? 0xFFFF0000u : 0xFFFE0000u) | (major << 8) | minor);
                continue;
            }
            if (!line.compare(0, 2, "//")) {
                std::string text = Trim(line.substr(2));
                // Rounds up with room for at least one zero byte, so the stored text is always
                // terminated: 3 characters take one word, 4 take two. The word count goes above
                // the comment opcode so that a reader can skip the text.
                uint32_t words = static_cast<uint32_t>(text.size() + 4) / 4;
                out.push_back(0xFFFE | (words << 16));
                std::vector<uint32_t> data(words, 0);
                memcpy(data.data(), text.data(), text.size());
                out.insert(out.end(), data.begin(), data.end());
                continue;
            }
            size_t space = line.find_first_of(" \t");
            std::string name = line.substr(0, space);
            std::vector<std::string> operands =
                space == std::string::npos ? std::vector<std::string>() : SplitOperands(line.substr(space + 1));
            std::vector<uint32_t> params;
            uint32_t opcode = 0, control = 0;
            if (!name.compare(0, 3, "dcl")) {
                opcode = 0x1F;
                // Skips the underscore after "dcl". A bare "dcl" leaves an empty text and declares
                // neither texture type nor usage.
                std::string what = name.size() > 3 ? name.substr(4) : "";
                uint32_t decl = 0x80000000u;
                static constexpr const char* kTex[] = {"", "1d", "2d", "cube", "volume"};
                bool sampler = false;
                for (uint32_t i = 1; i < 5; ++i)
                    if (what == kTex[i]) {
                        // The texture type sits from bit 27: "dcl_2d" gives 0x90000000.
                        decl |= i << 27;
                        sampler = true;
                    }
                if (!sampler && !what.empty()) {
                    bool found = false;
                    for (uint32_t u = 0; u < std::size(kUsages) && !found; ++u) {
                        size_t n = strlen(kUsages[u]);
                        // Only a digit may follow the usage name, so "positiont" is not taken for
                        // "position". The digits are the usage index: "dcl_texcoord3" gives
                        // 0x80030005.
                        if (!what.compare(0, n, kUsages[u]) &&
                            (what.size() == n || isdigit(static_cast<unsigned char>(what[n])))) {
                            decl |= u | (static_cast<uint32_t>(atoi(what.c_str() + n)) << 16);
                            found = true;
                        }
                    }
                    if (!found)
                        throw Error{"unknown declaration " + name};
                }
                if (operands.size() != 1)
                    throw Error{"dcl takes one register"};
                params = {decl, ParseDest(operands[0], 0, pixel)};
            } else if (name == "def" || name == "defi") {
                // Both forms store four raw words after the register: float bits for def, integers
                // for defi.
                opcode = name == "def" ? 0x51 : 0x30;
                if (operands.size() != 5)
                    throw Error{name + " takes a register and four values"};
                params.push_back(ParseDest(operands[0], 0, pixel));
                for (size_t i = 1; i < 5; ++i)
                    params.push_back(name == "def" ? FloatBits(operands[i])
                                                   : static_cast<uint32_t>(atoi(operands[i].c_str())));
            } else {
                std::string base = name;
                uint32_t modifiers = 0;
                static constexpr struct {
                    const char* name;
                    uint32_t bits;
                } kDestMods[] = {{"_sat", 1u << 20}, {"_x2", 1u << 24}, {"_x4", 2u << 24}, {"_x8", 3u << 24},
                                 {"_d2", 15u << 24}, {"_d4", 14u << 24}, {"_d8", 13u << 24}};
                // Repeats until no suffix comes off, so they may stand in any order: "mul_sat_x2"
                // loses "_x2" in the first pass and "_sat" in the second.
                for (bool again = true; again;) {
                    again = false;
                    for (auto& m : kDestMods) {
                        size_t n = strlen(m.name);
                        if (base.size() > n && !base.compare(base.size() - n, n, m.name)) {
                            base.resize(base.size() - n);
                            modifiers |= m.bits;
                            again = true;
                        }
                    }
                }
                const OpName* op = nullptr;
                for (const OpName& o : kOps)
                    if (base == o.name)
                        op = &o;
                if (!op)
                    throw Error{"unknown instruction " + name};
                opcode = op->opcode;
                control = op->control;
                // These opcodes only read their operands, so the first one must not be parsed as a
                // destination.
                bool allSources = opcode == 0x28 || opcode == 0x29 || opcode == 0x26 || opcode == 0x41;
                for (size_t i = 0; i < operands.size(); ++i)
                    params.push_back(i == 0 && !allSources ? ParseDest(operands[i], modifiers, pixel)
                                                           : ParseSource(operands[i], pixel));
                // texkill names a register written as a destination.
                if (opcode == 0x41 && !params.empty())
                    params[0] = ParseDest(operands[0], 0, pixel);
            }
            // Instruction words carry their parameter count only from major version 2 on. In
            // ps_2_0 a "texldp" with three operands gives 0x03010042; in version 1 the count stays
            // 0.
            uint32_t length = major >= 2 ? static_cast<uint32_t>(params.size()) : 0;
            out.push_back(opcode | (control << 16) | (length << 24));
            out.insert(out.end(), params.begin(), params.end());
        }
    } catch (const Error& e) {
        // Thrown from inside the handler, so it is not caught here again but goes on to
        // ShaderAssemble.
        throw Error{"line " + std::to_string(lineNumber) + ": " + e.text};
    }
    if (out.empty())
        throw Error{"no version"};
    // The end marker follows every program, so a successful result has at least two words.
    out.push_back(0x0000FFFF);
    return out;
}

}  // namespace

// An empty result therefore always means failure. error may be null, and it is left untouched on
// success.
std::vector<uint32_t> ShaderAssemble(const std::string& source, std::string* error) {
    try {
        return Assemble(source);
    } catch (const Error& e) {
        if (error)
            *error = e.text;
        return {};
    }
}
