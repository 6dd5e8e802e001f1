// SETUP's application: the menu bar with its one drop-down menu, the empty status line, the
// Info box at start, loading QBOTE.CFG, the dispatch of the menu commands to the dialogs and
// the end with the question whether to save.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/ui/ui.h"
#include "setup/setup_state.h"

namespace qb {

// SETUP's commands.
inline constexpr uint16_t cmSetupExit = 101;       // "B~e~enden", Alt-X: the exit procedure
inline constexpr uint16_t cmSetupInfo = 102;       // posted at start: the Info box
inline constexpr uint16_t cmSetupLoad = 103;       // posted when the Info box closes
inline constexpr uint16_t cmSetupTimeouts = 106;   // "~T~imeout"
inline constexpr uint16_t cmSetupLogFile = 107;    // "~L~OG-File"
inline constexpr uint16_t cmSetupColours = 108;    // "~F~arbe"
inline constexpr uint16_t cmSetupLanguages = 110;  // "~S~prachen"
inline constexpr uint16_t cmEditTextTable = 111;   // "~E~dit" in the language dialog

// The attribute of window shadows.
inline constexpr uint8_t kSetupShadowAttr = 0x07;

// The five lines of the Info box's upper text (CR between lines, each centred).
[[nodiscard]] std::string InfoText();

class SetupApp : public ui::Application {
 public:
  // Builds the screen (menu bar, desktop, status line), sets the shadow attribute, builds
  // SETUP's built-in palette into `state` and posts cmSetupInfo as the first event. Both
  // `host` and `state` must outlive the application.
  SetupApp(ui::Host& host, SetupState& state);

  SetupState& State() { return state_; }

  // The framework's handling first; then SETUP's commands run their action and are cleared.
  void HandleEvent(ui::Event& e) override;

  // The actions of the commands (each runs its dialogs modally).
  void ShowInfo();       // 102: the Info box, then posts 103
  void Load();           // 103: LoadConfig; on failure its box and Quit
  void Exit();           // 101: the save question when modified, then Quit
  void EditLogFile();    // 107
  void EditTimeouts();   // 106
  void EditColours();    // 108
  void EditLanguages();  // 110
  // Adds the RemoteAccess languages of RA's LANGUAGE.RA to the list; false (after an
  // information box) when RA is empty.
  [[nodiscard]] bool MergeRaLanguages();

 protected:
  [[nodiscard]] std::unique_ptr<ui::MenuBar> MakeMenuBar(const ui::Rect& r) override;
  [[nodiscard]] std::unique_ptr<ui::StatusLine> MakeStatusLine(const ui::Rect& r) override;

 private:
  SetupState& state_;
};

// Start-up steps 2-4: the value of RA cut to 79 characters with one trailing backslash
// removed; nullopt when RA is unset or empty (SETUP then shows RaMissingText and ends).
[[nodiscard]] std::optional<std::string> SetupRaPath(Dos& dos);
// "Umgebungsvariable "RA=..." konnte nicht gefunden werden..." (CP437).
[[nodiscard]] std::string RaMissingText();

// Start-up steps 5-7 on `host`: constructs SetupApp, runs its event loop until Quit and
// destroys it (which clears the screen). `state.raPath` must be set. Returns the exit code, 0.
[[nodiscard]] int RunSetup(SetupState& state, ui::Host& host);

}  // namespace qb
