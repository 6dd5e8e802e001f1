/*
 * Pure helpers that cut, join and split DOS path texts; DirectoryPart and FileNamePart both split
 * at DirectoryLength, so their two results joined give the path back.
 */
#include "common/dos_paths.h"

namespace qb {

std::string Cut79(std::string_view path) {
  return std::string(path.substr(0, 79));
}

std::string WithBackslash(std::string dir) {
  if (!dir.empty() && dir.back() != '\\') dir += '\\';
  return dir;
}

std::string WithoutBackslash(std::string dir) {
  if (!dir.empty() && dir.back() == '\\') dir.pop_back();
  return dir;
}

size_t DirectoryLength(std::string_view path) {
  const size_t p = path.find_last_of("\\/:");
  // In "C:\RA\CONFIG.RA" the last separator is at index 5, so the length is 6 and the name starts
  // at "CONFIG.RA".
  return p == std::string_view::npos ? 0 : p + 1;
}

std::string DirectoryPart(std::string_view path) {
  return std::string(path.substr(0, DirectoryLength(path)));
}

std::string FileNamePart(std::string_view path) {
  return std::string(path.substr(DirectoryLength(path)));
}

std::string UpperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

}  // namespace qb
