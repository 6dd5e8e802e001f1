// SETUP's program-wide state: what the configuration editor holds from its start to its end.
// One object of this type exists per run; the application and every dialog work on it.
#pragma once

#include <string>

#include "common/config.h"
#include "common/language.h"
#include "common/palette.h"
#include "common/texttable.h"
#include "platform/dos.h"

namespace qb {

// The files SETUP works on, in the current directory.
inline constexpr const char* kConfigFileName = "QBOTE.CFG";
inline constexpr const char* kPaletteFileName = "QBOTE.PAL";

struct SetupState {
  // Start-up step 1: an empty text table, palette and language list, the configuration
  // defaults, nothing modified. `dos` must outlive the state.
  explicit SetupState(Dos& d) : dos(d) {
    textTable.Create();
    palette.Create();
    languages.Create();
    SetConfigDefaults(header);
  }

  Dos& dos;
  // The RA directory (at most 79 characters, one trailing backslash removed).
  std::string raPath;
  // Set whenever a dialog stores a value that differs from the one held; never cleared.
  bool modified = false;
  // QBOTE.CFG: defaults, then the loaded file; written on a confirmed exit.
  ConfigHeader header;
  LanguageList languages;
  // SETUP's built-in palette with QBOTE.PAL merged in; the two header bytes of the palette
  // file last loaded are carried into the one written.
  Palette palette;
  PaletteHeaderTail paletteTail{};
  // The text table the text editor works on.
  TextTable textTable;
};

}  // namespace qb
