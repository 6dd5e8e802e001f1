// Golden files: whole screens and other long expected texts kept under
// tests/<folder>/golden/<name> in the source tree. With the environment setting
// QBOTE_UPDATE_GOLDEN=1 a missing or mismatching file is written instead and the check passes
// (then review the diff). Header-only: QBOTE_SOURCE_DIR is defined for each test program.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace qbt {

// The source-tree path of a golden file.
inline std::string GoldenPath(std::string_view folder, std::string_view name) {
  return std::string(QBOTE_SOURCE_DIR) + "/tests/" + std::string(folder) + "/golden/" +
         std::string(name);
}

// EXPECTs that `actual` equals the golden file (a missing file is a failure that shows
// `actual`).
inline void ExpectGoldenFile(std::string_view folder, std::string_view name,
                             const std::string& actual) {
  const std::string path = GoldenPath(folder, name);
  std::ifstream in(path, std::ios::binary);
  const bool present = static_cast<bool>(in);
  const std::string expected =
      present ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string();
  if (present && expected == actual) return;
  if (const char* u = std::getenv("QBOTE_UPDATE_GOLDEN"); u && std::string(u) == "1") {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << actual;
    EXPECT_TRUE(out.good()) << "cannot write golden file " << path;
    return;
  }
  if (!present) {
    ADD_FAILURE() << "missing golden file " << path
                  << " (QBOTE_UPDATE_GOLDEN=1 writes it); actual:\n"
                  << actual;
    return;
  }
  EXPECT_EQ(expected, actual) << "golden file " << path << " (QBOTE_UPDATE_GOLDEN=1 rewrites it)";
}

}  // namespace qbt
