// DOS-form path helpers of the door core. Paths stay DOS texts ("C:\RA\CONFIG.RA"); the Dos
// service translates them when a file is touched.
#pragma once

#include <string>
#include <string_view>

#include "common/dos_paths.h"
#include "platform/dos.h"

namespace qb {

// Whether a file of the path's name is present, searched in the current directory first and
// then at the path itself. A present file is a regular file.
bool FoundCurrentFirst(Dos& dos, std::string_view path);

}  // namespace qb
