#include "setup/setup_app.h"

#include <memory>
#include <vector>

#include "common/cp437.h"
#include "setup/colour_dialog.h"
#include "setup/language_dialog.h"
#include "setup/message_box.h"
#include "setup/settings_dialogs.h"

namespace qb {

using ui::Event;
using ui::Rect;

std::string InfoText() {
  std::string rule = "\xC4" + std::string(21, '\xCD') + "\xC4";
  return "\x03Setup für QUIRLBOTE\r\x03"_cp + rule + "\r\x03\r\x03v1.00\r\x03" +
         "Linux-Ausgabe, Mai 2026"_cp;
}

SetupApp::SetupApp(ui::Host& host, SetupState& state) : Application(host), state_(state) {
  InitViews();
  SetShadowAttr(kSetupShadowAttr);
  BuildSetupPalette(state_.palette);
  PutEvent(Event::Command(cmSetupInfo));
}

std::unique_ptr<ui::MenuBar> SetupApp::MakeMenuBar(const Rect& r) {
  using ui::MenuItem;
  std::vector<MenuItem> items = {
      MenuItem::Item("~L~OG-File", cmSetupLogFile),
      MenuItem::Item("~T~imeout", cmSetupTimeouts),
      MenuItem::Separator(),
      MenuItem::Item("~F~arbe", cmSetupColours),
      MenuItem::Separator(),
      MenuItem::Item("~S~prachen", cmSetupLanguages),
      MenuItem::Separator(),
      MenuItem::Item("B~e~enden", cmSetupExit, PcKey{0, scan::AltX}, "Alt-X"),
  };
  return std::make_unique<ui::MenuBar>(r, std::vector<MenuItem>{MenuItem::Sub("~S~etup", items)});
}

std::unique_ptr<ui::StatusLine> SetupApp::MakeStatusLine(const Rect& r) {
  return std::make_unique<ui::StatusLine>(r);
}

void SetupApp::HandleEvent(Event& e) {
  Application::HandleEvent(e);
  if (e.what != ui::evCommand) return;
  switch (e.command) {
    case cmSetupExit:
      Exit();
      break;
    case cmSetupInfo:
      ShowInfo();
      break;
    case cmSetupLoad:
      Load();
      break;
    case cmSetupTimeouts:
      EditTimeouts();
      break;
    case cmSetupLogFile:
      EditLogFile();
      break;
    case cmSetupColours:
      EditColours();
      break;
    case cmSetupLanguages:
      EditLanguages();
      break;
    default:
      return;
  }
  ClearEvent(e);
}

void SetupApp::ShowInfo() {
  const int W = 40, H = 13;
  ui::Dialog info(Rect(0, 0, W, H), "Info");
  info.options |= ui::ofCentered;
  info.Insert(std::make_unique<ui::StaticText>(Rect(3, 2, W - 2, 7), InfoText()));
  info.Insert(std::make_unique<ui::StaticText>(Rect(1, H - 5, W - 1, H - 4),
                                               "\x03" + std::string(50, '\xC4')));
  info.Insert(
      std::make_unique<ui::Button>(Rect(14, H - 3, 26, H - 1), "O~k~", ui::cm::OK, ui::bfDefault));
  GetDesktop()->ExecView(info);
  PutEvent(Event::Command(cmSetupLoad));
}

void SetupApp::Load() {
  switch (LoadConfig(state_.dos, kConfigFileName, state_.header, state_.languages)) {
    case LoadConfigResult::Loaded:
      break;
    case LoadConfigResult::LoadedReadOnly:
      // Readable is enough to edit; the user learns now that a save will be refused.
      ShowMessage(*this, SetupMessage::ConfigReadOnly);
      break;
    case LoadConfigResult::Created:
      ShowMessage(*this, SetupMessage::ConfigCreated);
      break;
    case LoadConfigResult::CreateFailed:
      ShowMessage(*this, SetupMessage::ConfigCreateFailed);
      PutEvent(Event::Command(ui::cm::Quit));
      return;
    case LoadConfigResult::ReadFailed:
      ShowMessage(*this, SetupMessage::ConfigReadFailed);
      PutEvent(Event::Command(ui::cm::Quit));
      return;
  }
  // A damaged palette file is no error: the elements not read keep their built-in colours.
  (void)LoadPalette(state_.dos, kPaletteFileName, state_.palette, /*door=*/false,
                    &state_.paletteTail);
  MergeRaLanguages();
}

bool SetupApp::MergeRaLanguages() {
  std::optional<std::string> ra = SetupRaPath(state_.dos);
  if (!ra) {
    ShowMessage(*this, SetupMessage::RaMissing);
    return false;
  }
  // A missing or unreadable LANGUAGE.RA gives no message; records read before a failure
  // have been merged.
  MergeRaLanguageFile(state_.dos, *ra + "\\LANGUAGE.RA", state_.languages);
  return true;
}

void SetupApp::Exit() {
  if (state_.modified && ShowMessage(*this, SetupMessage::SaveQuestion) == ui::cm::Yes) {
    SetupMessage failure = SetupMessage::ConfigWriteProtected;
    const char* file = kConfigFileName;
    bool failed = SaveConfig(state_.dos, kConfigFileName, state_.header, state_.languages);
    if (!failed) {
      failure = SetupMessage::PaletteWriteProtected;
      file = kPaletteFileName;
      failed = SavePalette(state_.dos, kPaletteFileName, state_.palette, state_.paletteTail);
    }
    // A file that may not be written is named; any other failure gets the general message.
    if (failed)
      ShowMessage(*this,
                  IsWriteProtected(state_.dos, file) ? failure : SetupMessage::ConfigSaveFailed);
  }
  PutEvent(Event::Command(ui::cm::Quit));
}

void SetupApp::EditLogFile() {
  LogFileDialog d(state_.header);
  if (GetDesktop()->ExecView(d) != ui::cm::Cancel) ReadBack(d, state_.header, state_.modified);
}

void SetupApp::EditTimeouts() {
  TimeoutDialog d(state_.header);
  if (GetDesktop()->ExecView(d) != ui::cm::Cancel) ReadBack(d, state_.header, state_.modified);
}

void SetupApp::EditColours() {
  ColourDialog d(state_.palette, state_.modified);
  if (GetDesktop()->ExecView(d) != ui::cm::Cancel) ReadBack(d, state_.palette, state_.modified);
}

void SetupApp::EditLanguages() {
  LanguageDialog d(state_);
  if (GetDesktop()->ExecView(d) != ui::cm::Cancel) ReadBack(d, state_.languages, state_.modified);
}

// ---------------------------------------------------------------------------------------------

std::optional<std::string> SetupRaPath(Dos& dos) {
  std::string ra = Cut79(dos.GetEnv("RA").value_or(""));
  if (ra.empty()) return std::nullopt;
  return WithoutBackslash(std::move(ra));
}

std::string RaMissingText() {
  return "Umgebungsvariable \"RA=...\" konnte nicht gefunden werden...";
}

int RunSetup(SetupState& state, ui::Host& host) {
  SetupApp app(host, state);
  app.Run();
  return 0;
}

}  // namespace qb
