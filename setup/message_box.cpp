#include "setup/message_box.h"

#include <memory>
#include <vector>

#include "common/cp437.h"

namespace qb {

namespace {
constexpr int kWidth = 50, kHeight = 10;
constexpr int kButtonWidth = 12, kButtonGap = 2;
}  // namespace

uint16_t MessageBox(ui::Application& app, std::string_view text, uint16_t options) {
  ui::Point area = app.GetDesktop() ? app.GetDesktop()->Size() : app.Size();
  ui::Rect r(0, 0, kWidth, kHeight);
  r = r.Moved((area.x - kWidth) / 2, (area.y - kHeight) / 2);
  int type = options & 0x07;
  ui::Dialog box(r, type < 5 ? kMessageTitles[type] : "", ui::wfMove);
  box.options |= ui::ofPlainHotKeys;  // nothing in the box takes characters
  box.Insert(
      std::make_unique<ui::StaticText>(ui::Rect(3, 2, kWidth - 2, kHeight - 3), std::string(text)));
  std::vector<std::unique_ptr<ui::Button>> buttons;
  for (int i = 0; i < 4; ++i)
    if (options & (0x0100 << i))
      buttons.push_back(std::make_unique<ui::Button>(
          ui::Rect(0, 0, kButtonWidth, 2), kMessageButtons[i].caption, kMessageButtons[i].command));
  int n = static_cast<int>(buttons.size());
  int total = n * (kButtonWidth + kButtonGap) - kButtonGap;
  int x = (kWidth - total) >> 1;
  for (auto& b : buttons) {
    b->MoveTo(x, kHeight - 3);
    box.Insert(std::move(b));
    x += kButtonWidth + kButtonGap;
  }
  box.SelectFirst();
  return app.ExecView(box);
}

std::string MessageText(SetupMessage m) {
  switch (m) {
    case SetupMessage::ConfigCreated:
      return "\x03Keine Konfigurations-Datei gefunden.\r\n\x03Neue QBOTE.CFG wurde angelegt !";
    case SetupMessage::ConfigCreateFailed:
      return "\x03Neue Konfigurations-Datei konnte nicht angelegt werden !\r\n"
             "\x03Setup wird abgebrochen.";
    case SetupMessage::ConfigReadFailed:
      return "\x03"
             "Fehler beim lesen der Konfigurations-Datei !\r\n\x03"_cp +
             "Löschen Sie zuerst QBOTE.CFG und starten Sie SETUP.EXE erneut."_cp;
    case SetupMessage::ConfigSaveFailed:
      return "\x03"
             "Fehler beim Sichern der Konfigurations-Datei.";
    case SetupMessage::SaveQuestion:
      return "\r\n\x03"_cp + "Änderungen sichern ?"_cp;
    case SetupMessage::RaMissing:
      return "\x03"
             "Environment-Variable \"RA=...\" nicht gefunden...\r\n"
             "\x03Remote-Access-Sprachen wurden nicht eingelesen !";
    case SetupMessage::LanguageFileFailed:
      return "\x03"
             "Fehler bei der Bearbeitung des Language-Files...";
    case SetupMessage::NoLanguageFile:
      return "\x03Kein Language-File angegeben...";
    case SetupMessage::ConfigReadOnly:
      return "\x03QBOTE.CFG ist schreibgeschützt !\r\n\x03"_cp +
             "Änderungen können nicht gesichert werden."_cp;
    case SetupMessage::ConfigWriteProtected:
      return "\x03"
             "Fehler beim Sichern der Konfigurations-Datei.\r\n\x03"_cp +
             "QBOTE.CFG ist schreibgeschützt !"_cp;
    case SetupMessage::PaletteWriteProtected:
      return "\x03"
             "Fehler beim Sichern der Konfigurations-Datei.\r\n\x03"_cp +
             "QBOTE.PAL ist schreibgeschützt !"_cp;
  }
  return {};
}

uint16_t MessageOptions(SetupMessage m) {
  switch (m) {
    case SetupMessage::ConfigCreated:
    case SetupMessage::ConfigSaveFailed:
    case SetupMessage::RaMissing:
    case SetupMessage::NoLanguageFile:
    case SetupMessage::ConfigReadOnly:
    case SetupMessage::ConfigWriteProtected:
    case SetupMessage::PaletteWriteProtected:
      return mf::InformationOK;
    case SetupMessage::ConfigCreateFailed:
    case SetupMessage::ConfigReadFailed:
    case SetupMessage::LanguageFileFailed:
      return mf::ErrorOK;
    case SetupMessage::SaveQuestion:
      return mf::ConfirmYesNo;
  }
  return mf::InformationOK;
}

uint16_t ShowMessage(ui::Application& app, SetupMessage m) {
  return MessageBox(app, MessageText(m), MessageOptions(m));
}

}  // namespace qb
