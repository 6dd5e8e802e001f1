#include "setup/language_dialog.h"

#include <memory>
#include <vector>

#include "common/cp437.h"
#include "setup/setup_app.h"

namespace qb {

using ui::Event;
using ui::Rect;

std::string TrimSpaces(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

namespace {
constexpr int kRowText = 72;  // characters of an entry's text in a neighbour row
constexpr int kInner = 74;    // cells between the two vertical lines of the box

[[nodiscard]] std::string Framed(std::string_view inner) {
  std::string row = "\xB3";
  row += inner;
  row += '\xB3';
  return row;
}
}  // namespace

std::string CaptionLine(std::string_view caption) {
  std::string line = "\xB3 ";
  line += caption.substr(0, kRowText);
  while (line.size() < kInner) line += ' ';
  line += " \xB3";
  return line;
}

// ---------------------------------------------------------------------------------------------
// NeighbourView

NeighbourView::NeighbourView(const Rect& bounds, Side side, const TextTable& table,
                             const int& current)
    : View(bounds), side_(side), table_(table), current_(current) {}

std::string NeighbourView::Row(const TextTable& table, int entry) {
  TextEntry e;
  if (entry < 1 || entry > table.Count() || table.Get(entry, e))
    return Framed(std::string(kInner, ' '));
  std::string text = e.EntryText().substr(0, kRowText);
  text.resize(kRowText, ' ');
  return Framed(" " + text + " ");
}

void NeighbourView::Draw() {
  const uint8_t attr = GetColour(1);
  const int h = Size().y;
  for (int y = 0; y < h; ++y) {
    const int k = side_ == Above ? h - y : y + 1;
    const int entry = side_ == Above ? current_ - k : current_ + k;
    WriteText(0, y, Row(table_, entry), attr);
  }
}

// ---------------------------------------------------------------------------------------------
// TextEditorDialog

namespace {
[[nodiscard]] std::unique_ptr<ui::StaticText> Line(int row, std::string text) {
  return std::make_unique<ui::StaticText>(Rect(2, row, 78, row + 1), std::move(text));
}
[[nodiscard]] std::string Rule(char left, char right) {
  return std::string(1, left) + std::string(kInner, '\xC4') + std::string(1, right);
}
}  // namespace

TextEditorDialog::TextEditorDialog(TextTable& table)
    : Dialog(Rect(1, 1, 81, 24), "Sprachfile-Editor"), table_(table) {
  options |= ui::ofCentered;
  const int W = 80, H = 23;
  Insert(Line(3, Rule('\xDA', '\xBF')));
  Insert(Line(10, Framed(std::string(kInner, ' '))));
  Insert(Line(17, Rule('\xC3', '\xB4')));
  caption = Insert(Line(18, CaptionLine("")));
  Insert(Line(19, Rule('\xC0', '\xD9')));
  upper = Insert(std::make_unique<NeighbourView>(Rect(2, 4, W - 2, 10), NeighbourView::Above,
                                                 table_, current_));
  lower = Insert(std::make_unique<NeighbourView>(Rect(2, 11, W - 2, 17), NeighbourView::Below,
                                                 table_, current_));
  current_ = 1;
  input = Insert(std::make_unique<ui::InputLine>(Rect(3, 10, W - 3, 11), 79));
  Insert(std::make_unique<ui::Label>(Rect(2, 2, 30, 3), "Übersetzung:"_cp, input));
  Show(current_);
  Insert(std::make_unique<ui::Button>(Rect(W - 29, H - 3, W - 18, H - 1), "O~k~", ui::cm::OK));
  Insert(
      std::make_unique<ui::Button>(Rect(W - 15, H - 3, W - 4, H - 1), "Abbruch", ui::cm::Cancel));
  input->Select();
}

void TextEditorDialog::Show(int entry) {
  TextEntry e;
  if (table_.Get(entry, e)) return;
  input->SetData(e.EntryText());
  caption->SetText(CaptionLine(e.Caption()));
}

void TextEditorDialog::StoreCurrent() {
  TextEntry e;
  if (table_.Get(current_, e)) return;
  e.SetEntryText(TrimSpaces(input->Data()));
  (void)table_.Put(current_, e);  // cannot fail: the Get at this position succeeded
}

void TextEditorDialog::HandleEvent(Event& e) {
  if (e.IsChar(ui::kb::Enter) && input->Selected()) ui::EnterToTab(e);
  if (e.IsScan(scan::Down) && current_ < table_.Count()) {
    StoreCurrent();
    ++current_;
    Show(current_);
    DrawView();
  } else if (e.IsScan(scan::Up) && current_ > 1) {
    StoreCurrent();
    --current_;
    Show(current_);
    DrawView();
  }
  Dialog::HandleEvent(e);
}

// ---------------------------------------------------------------------------------------------
// LanguageDialog

void StoreTextTableFile(LanguageList& languages, int position, const std::string& file,
                        bool& modified) {
  LanguageEntry entry;
  if (languages.Get(position, entry)) return;
  if (entry.TextTableFile() != file) modified = true;
  entry.SetTextTableFile(file);
  (void)languages.Put(position, entry);  // cannot fail: the Get at this position succeeded
}

LanguageDialog::LanguageDialog(SetupState& state)
    : Dialog(Rect(0, 0, 70, 15), "Sprachen"), state_(state) {
  options |= ui::ofCentered;
  const int W = 70, H = 15;
  auto* bar = Insert(std::make_unique<ui::ScrollBar>(Rect(W - 18, 3, W - 17, 10)));
  list = Insert(std::make_unique<ui::ListBox>(Rect(3, 3, W - 18, 10), bar));
  Insert(std::make_unique<ui::Label>(Rect(2, 2, W - 17, 3), "~V~erfügbare RA-Sprachen:"_cp, list));
  input = Insert(std::make_unique<ui::InputLine>(Rect(3, 12, W - 18, 13), 60));
  Insert(std::make_unique<ui::Label>(Rect(2, 11, W - 17, 12), "QUIRLBOTE ~S~prach-Datei:", input));
  Insert(
      std::make_unique<ui::StaticText>(Rect(W - 16, 1, W - 15, H - 1), std::string(H - 1, '\xB3')));
  Insert(std::make_unique<ui::Button>(Rect(W - 14, 3, W - 3, 5), "~E~dit", cmEditTextTable,
                                      ui::bfDefault));
  Insert(std::make_unique<ui::Button>(Rect(W - 14, 6, W - 3, 8), "O~k~", ui::cm::OK));
  Insert(std::make_unique<ui::Button>(Rect(W - 14, 9, W - 3, 11), "Abbruch", ui::cm::Cancel));

  std::vector<std::string> names;
  for (int pos = 0; pos < state_.languages.Count(); ++pos) {
    LanguageEntry e;
    if (!state_.languages.Get(pos, e)) names.push_back(e.Name());
  }
  list->SetItems(std::move(names));
  currentPos_ = list->FocusedItem();
  currentName_ = list->FocusedText();
  LanguageEntry e;
  if (!state_.languages.Get(currentPos_, e)) input->SetData(e.TextTableFile());
  list->Select();
}

void LanguageDialog::CheckFocus() {
  if (list->FocusedText() == currentName_) return;
  StoreTextTableFile(state_.languages, currentPos_, input->Data(), state_.modified);
  currentPos_ = list->FocusedItem();
  currentName_ = list->FocusedText();
  LanguageEntry e;
  input->SetData(state_.languages.Get(currentPos_, e) ? std::string() : e.TextTableFile());
  input->DrawView();
}

void LanguageDialog::Report(SetupMessage m) {
  if (ui::Application* a = App()) ShowMessage(*a, m);
}

void LanguageDialog::EditTextTable() {
  const std::string file = input->Data();
  if (file.empty()) {
    Report(SetupMessage::NoLanguageFile);
    return;
  }
  (void)BuildSetupTextTable(state_.textTable);  // cannot fail: it fills a fresh list
  if (LoadTextTable(state_.dos, file, state_.textTable)) {
    Report(SetupMessage::LanguageFileFailed);
    return;
  }
  ui::Application* a = App();
  ui::Group* desktop = a && a->GetDesktop() ? static_cast<ui::Group*>(a->GetDesktop()) : Owner();
  if (!desktop) return;
  TextEditorDialog editor(state_.textTable);
  if (desktop->ExecView(editor) == ui::cm::Cancel) return;
  editor.StoreCurrent();
  if (SaveTextTable(state_.dos, file, state_.textTable)) Report(SetupMessage::LanguageFileFailed);
}

void LanguageDialog::HandleEvent(Event& e) {
  CheckFocus();
  if (e.IsCommand(cmEditTextTable)) {
    EditTextTable();
    ClearEvent(e);
  }
  Dialog::HandleEvent(e);
}

void ReadBack(const LanguageDialog& d, LanguageList& languages, bool& modified) {
  StoreTextTableFile(languages, d.CurrentPosition(), d.input->Data(), modified);
}

}  // namespace qb
