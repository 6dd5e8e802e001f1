// The language assignment and the text editor: LanguageDialog ("Sprachen") assigns each
// language of SETUP's list its text-table file; its "~E~dit" button opens TextEditorDialog
// ("Sprachfile-Editor") on the file named in its input line, which edits the texts one entry
// at a time and writes the file when it is confirmed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/language.h"
#include "common/texttable.h"
#include "platform/ui/ui.h"
#include "setup/message_box.h"
#include "setup/setup_state.h"

namespace qb {

// The text without its leading and trailing blanks (20h only).
[[nodiscard]] std::string TrimSpaces(std::string_view text);

// The caption line of the text editor: B3h, a blank, the caption, blanks up to 74
// characters, a blank and B3h: always 76 characters, so that the box keeps its right edge
// (a caption longer than 72 characters is shown cut to 72; the entry keeps it whole).
[[nodiscard]] std::string CaptionLine(std::string_view caption);

// The texts of the six entries before (Above) or after (Below) the entry being edited, one
// a row, nearest to the input line first, in the view's first colour.
class NeighbourView : public ui::View {
 public:
  enum Side { Above, Below };
  // `table` and `current` (the entry being edited) must outlive the view.
  NeighbourView(const ui::Rect& bounds, Side side, const TextTable& table, const int& current);
  void Draw() override;
  // One row: B3h, a blank, the entry's text cut or padded to 72, a blank, B3h; for an entry
  // outside the table B3h, 74 blanks, B3h.
  [[nodiscard]] static std::string Row(const TextTable& table, int entry);

 private:
  Side side_;
  const TextTable& table_;
  const int& current_;
};

class TextEditorDialog : public ui::Dialog {
 public:
  // Starts at entry 1 of `table`, which must outlive the dialog and hold at least one entry
  // for anything to be edited.
  explicit TextEditorDialog(TextTable& table);

  ui::InputLine* input;
  NeighbourView* upper;
  NeighbourView* lower;
  ui::StaticText* caption;

  // The 1-based entry shown in the input line.
  [[nodiscard]] int CurrentEntry() const { return current_; }
  // Stores the input line's text, without leading and trailing blanks, into the entry shown.
  // A text the input line was given and the user has not changed is stored whole, even when
  // it is longer than the line's maximum length.
  void StoreCurrent();

  void HandleEvent(ui::Event& e) override;

 private:
  void Show(int entry);
  TextTable& table_;
  int current_ = 1;
};

class LanguageDialog : public ui::Dialog {
 public:
  // `state` must outlive the dialog. The dialog changes state.languages (at focus changes),
  // state.modified and state.textTable, and writes text-table files through state.dos.
  explicit LanguageDialog(SetupState& state);

  ui::ListBox* list;
  ui::InputLine* input;

  // CurrentLanguage: the 0-based list position the input line stands for, and its name.
  [[nodiscard]] int CurrentPosition() const { return currentPos_; }
  const std::string& CurrentName() const { return currentName_; }

  void HandleEvent(ui::Event& e) override;

 private:
  void CheckFocus();
  void EditTextTable();
  void Report(SetupMessage m);

  SetupState& state_;
  int currentPos_ = 0;
  std::string currentName_;
};

// Stores the input line's text as the TextTableFile of the language in focus; sets `modified`
// when it differs. For the read-back after the dialog ended with anything but Cancel (and for
// each focus change inside it).
void StoreTextTableFile(LanguageList& languages, int position, const std::string& file,
                        bool& modified);
void ReadBack(const LanguageDialog& d, LanguageList& languages, bool& modified);

}  // namespace qb
