// DOS-form path texts as both programs build them ("C:\RA\CONFIG.RA"): the 79-character cut,
// the trailing backslash, the split into directory and file name, DOS's upper case. Paths
// stay texts here; the Dos service translates them when a file is touched.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qb {

// Paths are held to 79 characters: the first 79 of `path`.
std::string Cut79(std::string_view path);

// `dir` with a backslash appended unless it already ends in one (an empty text stays
// empty).
std::string WithBackslash(std::string dir);

// `dir` with one trailing backslash removed, if it has one.
std::string WithoutBackslash(std::string dir);

// Length of the directory part of a path: up to and including its last separator ("\", "/"
// or the drive's ":"); 0 when the path has none.
size_t DirectoryLength(std::string_view path);

// The directory part of a path (see DirectoryLength); empty when the path has none.
std::string DirectoryPart(std::string_view path);

// The file-name part of a path (everything behind the last separator).
std::string FileNamePart(std::string_view path);

// ASCII upper case (DOS's rule for paths and parameters: only a-z change).
std::string UpperAscii(std::string s);

}  // namespace qb
