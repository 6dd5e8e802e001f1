// DOS-form path helpers of the door core. Paths stay DOS texts ("C:\RA\CONFIG.RA"); the Dos
// service translates them when a file is touched.
#pragma once

#include <string>
#include <string_view>

#include "platform/dos.h"

namespace qb {

// Paths are held to 79 characters.
std::string Cut79(std::string path);

// `dir` with a backslash appended unless it already ends in one (an empty text stays
// empty).
std::string WithBackslash(std::string dir);

// The directory part of a path, up to and including its last separator ("\", "/" or the
// drive's ":"); empty when the path has none.
std::string DirectoryPart(std::string_view path);

// The file-name part of a path (everything behind the last separator).
std::string FileNamePart(std::string_view path);

// Whether a file of the path's name is present, searched in the current directory first and
// then at the path itself. A present file is a regular file.
bool FoundCurrentFirst(Dos& dos, std::string_view path);

// ASCII upper case (DOS's rule for paths and parameters: only a-z change).
std::string UpperAscii(std::string s);

}  // namespace qb
