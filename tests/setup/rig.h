// Test rig for SETUP: the real DOS services (with fault injection) working in a temporary
// directory that stands for SETUP's current directory, a temporary RA directory, SETUP's
// state and a scripted host.
#pragma once

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "platform/dos.h"
#include "platform/fake/faulty_dos.h"
#include "platform/linux/real_dos.h"
#include "platform/ui/script_host.h"
#include "setup/setup_app.h"
#include "setup/setup_state.h"
#include "support/dump.h"
#include "support/golden.h"
#include "tools/mkbbs/fixture.h"

namespace qbt {

// A Dos that resolves relative paths (no drive, no leading separator) inside `dir` instead of
// the process's current directory, and answers GetEnv from its own table.
class InDirDos : public qb::Dos {
 public:
  InDirDos(qb::Dos& inner, std::string dir) : inner_(inner), dir_(std::move(dir)) {}
  void SetEnv(std::string name, std::optional<std::string> value) { env_[name] = value; }

  qb::DosResult Open(std::string_view p, uint8_t mode) override { return inner_.Open(In(p), mode); }
  qb::DosResult Create(std::string_view p) override { return inner_.Create(In(p)); }
  qb::DosResult CreateNew(std::string_view p) override { return inner_.CreateNew(In(p)); }
  uint16_t Close(int h) override { return inner_.Close(h); }
  qb::DosResult Read(int h, void* b, uint32_t n) override { return inner_.Read(h, b, n); }
  qb::DosResult Write(int h, const void* b, uint32_t n) override { return inner_.Write(h, b, n); }
  qb::DosResult Seek(int h, int32_t o, qb::SeekFrom f) override { return inner_.Seek(h, o, f); }
  uint16_t Lock(int h, uint32_t o, uint32_t l) override { return inner_.Lock(h, o, l); }
  uint16_t Unlock(int h, uint32_t o, uint32_t l) override { return inner_.Unlock(h, o, l); }
  uint16_t Delete(std::string_view p) override { return inner_.Delete(In(p)); }
  uint16_t Rename(std::string_view a, std::string_view b) override {
    return inner_.Rename(In(a), In(b));
  }
  uint16_t Flush(int h) override { return inner_.Flush(h); }
  std::string LinkTarget(std::string_view p) override { return inner_.LinkTarget(In(p)); }
  uint16_t ReplaceFile(std::string_view a, std::string_view b) override {
    return inner_.ReplaceFile(In(a), In(b));
  }
  bool IsFile(std::string_view p) override { return inner_.IsFile(In(p)); }
  bool IsDirectory(std::string_view p) override { return inner_.IsDirectory(In(p)); }
  bool SharingInstalled() override { return inner_.SharingInstalled(); }
  std::optional<std::string> GetEnv(std::string_view name) override {
    auto it = env_.find(std::string(name));
    return it == env_.end() ? std::nullopt : it->second;
  }
  std::string CurrentDirectory() override { return inner_.CurrentDirectory(); }
  std::string ProgramPath() override { return inner_.ProgramPath(); }
  std::string HostPath(std::string_view p) override { return inner_.HostPath(In(p)); }

 private:
  std::string In(std::string_view p) const {
    bool absolute = !p.empty() && (p[0] == '\\' || p[0] == '/');
    bool drive = p.size() >= 2 && p[1] == ':';
    if (absolute || drive) return std::string(p);
    return dir_ + "/" + std::string(p);
  }
  qb::Dos& inner_;
  std::string dir_;
  std::map<std::string, std::optional<std::string>> env_;
};

// A LANGUAGE.RA slot for the fixture writer.
inline qb::fixture::LanguageSlot Slot(std::string name, bool available = true,
                                      std::string textTableFile = {}) {
  qb::fixture::LanguageSlot s;
  s.name = std::move(name);
  s.available = available;
  s.textTableFile = std::move(textTableFile);
  return s;
}

struct SetupRig {
  TempDir cwd;  // SETUP's current directory
  TempDir ra;   // the RA directory
  qb::RealDos real{"qbote-setup"};
  qb::FaultyDos faulty{real};
  InDirDos dos{faulty, cwd.path()};
  qb::SetupState state{dos};
  qb::ui::ScriptHost host;

  SetupRig() {
    dos.SetEnv("RA", ra.path());
    state.raPath = ra.path();
  }
  // Runs SETUP to its end (the script must close every box and end with Alt-X, or run out).
  int Run() { return qb::RunSetup(state, host); }

  bool Exists(std::string_view name) const {
    std::ifstream f(cwd.File(name));
    return f.good();
  }
  std::string Read(std::string_view name) const { return cwd.Read(name); }
  qb::Record ReadRecord(std::string_view name) const {
    std::string s = cwd.Read(name);
    return qb::Record(s.begin(), s.end());
  }
  // The text of one screen row (CP437) and whether any row contains `cp437`.
  std::string Row(int row) { return host.Screen().RowText(row); }
  bool ScreenHas(std::string_view cp437) {
    for (int r = 0; r < qb::CellScreen::kRows; ++r)
      if (host.Screen().RowText(r).find(cp437) != std::string::npos) return true;
    return false;
  }
};

// The whole screen: the text and attribute grids.
inline std::string ScreenSnapshot(const qb::CellScreen& s) {
  return SnapshotText(s) + "\n" + SnapshotAttrs(s);
}

}  // namespace qbt

// EXPECT that the screen equals its golden file tests/setup/golden/<name>.txt
// (support/golden.h).
#define EXPECT_GOLDEN_SCREEN(screen, name) \
  qbt::ExpectGoldenFile("setup", std::string(name) + ".txt", qbt::ScreenSnapshot(screen))
