// libFuzzer target for the command-line parser with response files: the input is a
// command line and up to three response files in a private folder; "@0" … "@2" in the
// command line or in a file's bytes name them. Any input parses or is refused, never a
// crash or a hang. Input: bytes 0-2 the lengths of the files (each up to 255 bytes),
// then the files' bytes, then the command line as UTF-16.
#include "FuzzSupport.h"
#include "Base/Rtl/Cmd.h"
#include "Base/Rtl/Handle.h"
#include "FuzzText.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const CmdDef kDefs[] = {
    {CMD_ARG_SWITCH | CMD_TYPE_FLAG, u"a", 1},         {CMD_ARG_SWITCH | CMD_TYPE_FLAG, u"ab", 2},
    {CMD_ARG_SWITCH | CMD_TYPE_UNSIGNED, u"port", 3}, {CMD_ARG_SWITCH | CMD_TYPE_STRING, u"map", 4},
    {CMD_ARG_SWITCH | CMD_TYPE_INT, u"depth", 5},     {CMD_ARG_SWITCH | CMD_TYPE_FLOAT, u"scale", 6},
    {CMD_ARG_OPTIONAL | CMD_TYPE_STRING, nullptr, 7},
};

const std::string& PrivateFolder() {
    static std::string folder = [] {
        std::string name = FuzzTempPath("KsCmdFuzzXXXXXX");
        return std::string(mkdtemp(name.data()) ? name : "");
    }();
    return folder;
}

// "@0" … "@2" become "@<folder>/r0" …, in narrow bytes or UTF-16 units alike.
template <typename C>
std::basic_string<C> NameFiles(const C* text, size_t length) {
    std::basic_string<C> out;
    for (size_t i = 0; i < length; ++i) {
        out += text[i];
        if (text[i] == C('@') && i + 1 < length && text[i + 1] >= C('0') && text[i + 1] <= C('2')) {
            for (char ch : PrivateFolder() + "/r")
                out += static_cast<C>(ch);
        }
    }
    return out;
}

bool AcceptSome(const char16_t* token, void*) {
    return token[0] != u'!';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || PrivateFolder().empty())
        return 0;
    size_t at = 3;
    for (int i = 0; i < 3; ++i) {
        size_t length = data[i];
        if (at + length > size)
            length = size - at;
        std::string name = PrivateFolder() + "/r" + std::to_string(i);
        std::string bytes = NameFiles(reinterpret_cast<const char*>(data + at), length);
        if (FILE* file = std::fopen(name.c_str(), "wb")) {
            std::fwrite(bytes.data(), 1, bytes.size(), file);
            std::fclose(file);
        }
        at += length;
    }
    std::vector<char16_t> raw = FuzzWideText(data + at, size - at);
    std::u16string text = NameFiles(raw.data(), raw.size() - 1);
    HCmdParser parser = CmdParserCreate(kDefs, sizeof(kDefs) / sizeof(kDefs[0]));
    CmdParse(parser, AcceptSome, nullptr, text.c_str(), nullptr);
    HandleClose(parser);
    return 0;
}
