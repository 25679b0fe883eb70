// libFuzzer target for the path text functions: any text (paths come from files,
// servers and the user) splits, joins, canonicalises and relates without a crash or a
// fatal assertion, within any destination size.
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "FuzzText.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    uint32_t chars = data[0] % 300 + 1;
    size_t split = data[1] % (size - 1) + 2;
    if (split > size)
        split = size;
    std::vector<char16_t> path = FuzzWideText(data + 2, split - 2);
    std::vector<char16_t> other = FuzzWideText(data + split, size - split);

    std::vector<char16_t> out(chars);
    char16_t drive[PATH_PART_CHARS], dir[PATH_PART_CHARS], fname[PATH_PART_CHARS], ext[PATH_PART_CHARS];
    PathSplit(path.data(), drive, dir, fname, ext);
    PathMake(out.data(), chars, drive, dir, fname, ext);
    PathIsRelative(path.data());
    PathFindExtension(path.data());
    PathGetDirectory(out.data(), path.data(), chars);
    PathGetFileName(out.data(), path.data(), chars);
    PathRemoveExtension(out.data(), path.data(), chars);
    PathSetExtension(out.data(), path.data(), u"ext", chars);
    PathSetDefaultExtension(out.data(), path.data(), u".e", chars);
    PathCombine(out.data(), path.data(), other.data(), chars);
    PathMakeRelative(out.data(), data[1] & 1, path.data(), data[1] & 2 ? 1 : 0, other.data(), chars);
    if (path[0]) {
        std::vector<char16_t> canonical(path.size() + 3);
        IPath::Canonicalize(path.data(), canonical.data());
    }
    return 0;
}
