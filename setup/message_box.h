// SETUP's message boxes: a 50x10 dialog with a German title, a centred text and up to three
// buttons, run modally over the whole application.
//
// Option word: bits 0-2 the type (title), bits 8-11 the buttons to show. The box is placed at
// ((desktop width - 50) div 2, (desktop height - 10) div 2) in screen coordinates; its text is
// a static text at (3,2)-(48,7); the buttons are 12x2, in index order, 14 columns apart on
// row 7, starting at column (50 - (n * 14 - 2)) >> 1. The first button has the focus; Esc
// returns Cancel (11).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ui/ui.h"

namespace qb {

namespace mf {
// Types (bits 0-2).
constexpr uint16_t Warning = 0, Error = 1, Information = 2, Confirmation = 3, NoTitle = 4;
// Buttons.
constexpr uint16_t YesButton = 0x0100, NoButton = 0x0200, OKButton = 0x0400, CancelButton = 0x0800;
// The option words SETUP uses.
constexpr uint16_t ErrorOK = Error | OKButton;                          // 0x0401
constexpr uint16_t InformationOK = Information | OKButton;              // 0x0402
constexpr uint16_t ConfirmYesNo = Confirmation | YesButton | NoButton;  // 0x0303
}  // namespace mf

// Button captions and the commands they return, by button index 0-3.
struct MessageButton {
  const char* caption;
  uint16_t command;
};
inline constexpr MessageButton kMessageButtons[4] = {{"~J~a", ui::cm::Yes},
                                                     {"~N~ein", ui::cm::No},
                                                     {"O~K~", ui::cm::OK},
                                                     {"Abbruch", ui::cm::Cancel}};
// Box titles by type 0-4 (type 4, and the undefined 5-7, have no title).
inline constexpr const char* kMessageTitles[5] = {"Warnung", "Fehler", "Information", "Abfrage",
                                                  ""};

// Builds the box for `text` (CP437) and `options`, runs it over `app` and returns the command
// of the button that closed it (12, 13, 10 or 11; Esc gives 11). The application's views must
// have been built (InitViews).
uint16_t MessageBox(ui::Application& app, std::string_view text, uint16_t options);

// The boxes SETUP shows.
enum class SetupMessage {
  ConfigCreated,       // QBOTE.CFG was missing and has been created
  ConfigCreateFailed,  // creating it failed; SETUP ends
  ConfigReadFailed,    // reading it failed or its version is wrong; SETUP ends
  ConfigSaveFailed,    // writing QBOTE.CFG or QBOTE.PAL failed
  SaveQuestion,        // the exit question
  RaMissing,           // RA is empty when LANGUAGE.RA is to be merged
  LanguageFileFailed,  // loading or writing a text-table file failed
  NoLanguageFile,      // "Edit" with an empty file name
  // Files SETUP may read but not write (on Linux SETUP may run under an account other than
  // the files' owner's):
  ConfigReadOnly,         // QBOTE.CFG was loaded, but changes cannot be saved; SETUP goes on
  ConfigWriteProtected,   // saving failed because QBOTE.CFG may not be written
  PaletteWriteProtected,  // saving failed because QBOTE.PAL may not be written
};
// The message text (CP437, lines separated by CR LF, each beginning with 03h) and option word.
[[nodiscard]] std::string MessageText(SetupMessage m);
[[nodiscard]] uint16_t MessageOptions(SetupMessage m);
// MessageBox(app, MessageText(m), MessageOptions(m)). Returns the command of the button
// pressed; a message that offers only one button may be shown for its text alone.
uint16_t ShowMessage(ui::Application& app, SetupMessage m);

}  // namespace qb
