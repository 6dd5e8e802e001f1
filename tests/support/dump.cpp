#include "support/dump.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "common/cp437.h"

namespace qbt {

std::string Dump(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    if (!out.empty()) out += ' ';
    if (b == 0x1B) {
      out += "ESC";
    } else if (b < 0x20) {
      out += '^';
      out += static_cast<char>('@' + b);
    } else if (b < 0x7F) {
      out += static_cast<char>(b);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%02X", b);
      out += buf;
    }
  }
  return out;
}

std::string SnapshotText(const qb::CellScreen& s, int first, int last) {
  std::string out;
  for (int r = first; r <= last; ++r) out += "|" + qb::ToUtf8(s.RowText(r)) + "|\n";
  return out;
}

std::string SnapshotAttrs(const qb::CellScreen& s, int first, int last) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::map<int, char> letter;
  std::string legend, grid;
  for (int r = first; r <= last; ++r) {
    grid += '|';
    for (int c = 0; c < qb::CellScreen::kCols; ++c) {
      int a = s.Attr(c, r);
      auto it = letter.find(a);
      if (it == letter.end()) {
        char l = letter.size() < sizeof kLetters - 1 ? kLetters[letter.size()] : '?';
        it = letter.emplace(a, l).first;
        char buf[8];
        std::snprintf(buf, sizeof buf, "%c=%02X ", l, a);
        legend += buf;
      }
      grid += it->second;
    }
    grid += "|\n";
  }
  return legend + "\n" + grid;
}

TempDir::TempDir() {
  char tmpl[] = "/tmp/qbXXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::File(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

void TempDir::Write(std::string_view name, std::string_view bytes) const {
  std::ofstream f(File(name), std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TempDir::Read(std::string_view name) const {
  std::ifstream f(File(name), std::ios::binary);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

}  // namespace qbt
