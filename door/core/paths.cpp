#include "door/core/paths.h"

namespace qb {

std::string Cut79(std::string path) {
  if (path.size() > 79) path.resize(79);
  return path;
}

std::string WithBackslash(std::string dir) {
  if (!dir.empty() && dir.back() != '\\') dir += '\\';
  return dir;
}

std::string DirectoryPart(std::string_view path) {
  size_t p = path.find_last_of("\\/:");
  if (p == std::string_view::npos) return {};
  return std::string(path.substr(0, p + 1));
}

std::string FileNamePart(std::string_view path) {
  size_t p = path.find_last_of("\\/:");
  if (p == std::string_view::npos) return std::string(path);
  return std::string(path.substr(p + 1));
}

bool FoundCurrentFirst(Dos& dos, std::string_view path) {
  std::string name = FileNamePart(path);
  if (!name.empty() && dos.IsFile(name)) return true;
  return dos.IsFile(path);
}

std::string UpperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

}  // namespace qb
