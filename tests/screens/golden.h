// Whole-screen snapshots of the door's screens in golden files under tests/screens/golden/
// (support/golden.h: QBOTE_UPDATE_GOLDEN=1 rewrites a mismatching file).
#pragma once

#include <string>

#include "support/golden.h"

namespace qbt {

inline void ExpectGolden(const std::string& name, const std::string& actual) {
  ExpectGoldenFile("screens", name, actual);
}

}  // namespace qbt
