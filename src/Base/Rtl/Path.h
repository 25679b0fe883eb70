// Path text: splitting, making, combining, relating and canonicalising wide program
// paths by their text alone. Nothing here touches the file system; what does (the
// current folder, special folders, folder trees) is in Base/Os/OsPath.h.
//
// '\' and '/' both separate; results use '\'. The composing operations split their
// input with PathSplit and rebuild the result with PathMake, so separators, drives
// and the dot of an extension follow one rule set. Each takes the destination's
// capacity in characters; results that do not fit are cut and terminated. The
// destination may be the source buffer.
#pragma once

#include <cstdint>

// PathMakeRelative flag: the path names a folder (else its file name is dropped).
inline constexpr uint32_t PATH_REL_FOLDER = 2;
// Cells of one part of PathSplit (255 characters and the terminator).
inline constexpr uint32_t PATH_PART_CHARS = 256;

namespace IPath {
inline bool IsSlash(char16_t ch) {
    return ch == u'\\' || ch == u'/';
}
// Length of the leading run of non-separators.
uint32_t NameLength(const char16_t* text);
// Length of a path's drive: "X:" (2), a share root "\\server\share" without the
// separator after it, else 0. A share root needs a server name; without a share
// name it is "\\server".
uint32_t DriveLength(const char16_t* path);
// Resolves a non-empty rooted path by its text: repeated separators, "." and ".." go
// (".." never climbs above the root), names are joined by '\', a trailing separator
// stays; a drive "C:" gets its separator, a path without drive or share is taken from
// its leading separator. out needs StrLen(path) + 3 cells. Returns the length.
uint32_t Canonicalize(const char16_t* path, char16_t* out);
}  // namespace IPath

// ---- Parts of paths ------------------------------------------------------------------

// True for an empty path; false when it starts with a separator or has ':' second.
bool PathIsRelative(const char16_t* path);
// The file-name part: after a share root, the position after the last '\', '/' or ':'.
const char16_t* PathFindFileName(const char16_t* path);
char16_t* PathFindFileName(char16_t* path);
// The last '.' of the file-name part, or the terminator.
const char16_t* PathFindExtension(const char16_t* path);
char16_t* PathFindExtension(char16_t* path);
// Splits into drive, folder (with its trailing separator), name and extension (with its
// dot); any part may be null; each takes at most 255 characters and needs 256 cells.
void PathSplit(const char16_t* path, char16_t* drive, char16_t* dir, char16_t* fname, char16_t* ext);
// Joins the parts (any may be null) with '\', within dstChars characters (cut when longer):
// a folder ends in '\', a leading separator of the name is skipped, an extension gets its
// '.'. A drive must not end in a separator.
void PathMake(char16_t* dst, uint32_t dstChars, const char16_t* drive, const char16_t* dir,
              const char16_t* fname, const char16_t* ext);
// The relative path from one path to another (each a folder with PATH_REL_FOLDER, else
// its file name is dropped); 1, or 0 with dst empty when they share no root or the
// result does not fit.
uint32_t PathMakeRelative(char16_t* dst, uint32_t fromFlags, const char16_t* from, uint32_t toFlags,
                          const char16_t* to, uint32_t dstChars);

// ---- Composing paths --------------------------------------------------------------------

// folder and name joined (the name keeps its own extension); dst may be either input.
void PathCombine(char16_t* dst, const char16_t* folder, const char16_t* name, uint32_t dstChars);
// Drive and folder of src.
void PathGetDirectory(char16_t* dst, const char16_t* src, uint32_t dstChars);
// File name and extension of src.
void PathGetFileName(char16_t* dst, const char16_t* src, uint32_t dstChars);
// src without its extension.
void PathRemoveExtension(char16_t* dst, const char16_t* src, uint32_t dstChars);
// src with its extension replaced by ext (the dot is added when ext has none); dst must not be ext.
void PathSetExtension(char16_t* dst, const char16_t* src, const char16_t* ext, uint32_t dstChars);
// src when it has an extension, else src with ext; dst must not be ext.
void PathSetDefaultExtension(char16_t* dst, const char16_t* src, const char16_t* ext, uint32_t dstChars);

