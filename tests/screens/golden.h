// Golden files of whole-screen snapshots under tests/screens/golden/. With the environment
// setting QBOTE_UPDATE_GOLDEN=1 a mismatching file is rewritten instead (then review the diff).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace qbt {

inline void ExpectGolden(const std::string& name, const std::string& actual) {
  const std::string path = std::string(QBOTE_SOURCE_DIR) + "/tests/screens/golden/" + name;
  std::ifstream in(path, std::ios::binary);
  std::stringstream buf;
  buf << in.rdbuf();
  if (buf.str() == actual) return;
  const char* update = std::getenv("QBOTE_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  EXPECT_EQ(buf.str(), actual) << "golden file " << path;
}

}  // namespace qbt
