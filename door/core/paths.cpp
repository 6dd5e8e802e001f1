/*
 * Tests for a regular file by bare name, then by path.
 */
#include "door/core/paths.h"

namespace qb {

bool FoundCurrentFirst(Dos& dos, std::string_view path) {
  std::string name = FileNamePart(path);
  if (!name.empty() && dos.IsFile(name)) return true;
  return dos.IsFile(path);
}

}  // namespace qb
