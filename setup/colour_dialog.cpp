#include "setup/colour_dialog.h"

#include <memory>
#include <vector>

#include "common/cp437.h"

namespace qb {

using ui::Event;
using ui::Point;
using ui::Rect;

// ---------------------------------------------------------------------------------------------
// ColourSample

ColourSample::ColourSample(const Rect& bounds, std::string_view text, uint8_t attr, int element)
    : View(bounds), Text(text.substr(0, 255)), Attr(attr), Element(element) {}

void ColourSample::Draw() {
  const int w = Size().x;
  std::string line;
  if (static_cast<int>(Text.size()) < w) line.assign((w - Text.size()) / 2, ' ');
  line += Text;
  if (static_cast<int>(line.size()) < w) line.append(w - line.size(), ' ');
  line.resize(static_cast<size_t>(w));
  for (int y = 0; y < Size().y; ++y) WriteText(0, y, line, Attr);
}

// ---------------------------------------------------------------------------------------------
// ColourSelector

ColourSelector::ColourSelector(const Rect& bounds, Type type) : View(bounds), SelType(type) {
  options |= ui::ofSelectable | ui::ofFirstClick | ui::ofFramed;
  eventMask |= ui::evBroadcast;
}

void ColourSelector::Draw() {
  for (int r = 0; r < Size().y; ++r) {
    WriteChars(0, r, ' ', 0x70, Size().x);
    if (r >= 4) continue;
    for (int c = 0; c < 4; ++c) {
      const int colour = 4 * r + c;
      WriteChars(3 * c, r, 0xDB, static_cast<uint8_t>(colour), 3);
      if (colour == Colour) WriteChars(3 * c + 1, r, 0x08, colour == 0 ? 0x70 : colour);
    }
  }
}

int ColourSelector::Step(int colour, int maxColour, uint8_t scanCode) {
  switch (scanCode) {
    case scan::Left:
      return colour > 0 ? colour - 1 : maxColour;
    case scan::Right:
      return colour < maxColour ? colour + 1 : 0;
    case scan::Up:
      if (colour > 3) return colour - 4;
      if (colour == 0) return maxColour;
      return colour + maxColour - 4;
    case scan::Down:
      if (colour < maxColour - 3) return colour + 4;
      if (colour == maxColour) return 0;
      return colour - maxColour + 4;
    default:
      return -1;
  }
}

void ColourSelector::Announce() {
  ui::Message(Owner(), ui::evBroadcast,
              SelType == Foreground ? cmForegroundChanged : cmBackgroundChanged, &Colour);
}

void ColourSelector::HandleEvent(Event& e) {
  View::HandleEvent(e);
  if (e.what == ui::evMouseDown) {
    const uint8_t old = Colour;
    do {
      Point p = MakeLocal(e.where);
      if (Extent().Contains(p))
        Colour = static_cast<uint8_t>(4 * p.y + p.x / 3);
      else
        Colour = old;
      Announce();
      DrawView();
    } while (MouseEvent(e, ui::evMouseMove));
  } else if (e.what == ui::evKeyDown) {
    PcKey k = ui::CtrlToArrow(e.key);
    if (k.ch != 0) return;
    int next = Step(Colour, MaxColour(), k.scan);
    if (next < 0) return;
    Colour = static_cast<uint8_t>(next);
  } else {
    if (e.IsBroadcast(cmSetGridColours)) {
      const uint8_t attr = e.InfoByte();
      Colour = SelType == Foreground ? (attr & 0x0F) : (attr >> 4);
      DrawView();
    }
    return;
  }
  DrawView();
  Announce();
  ClearEvent(e);
}

// ---------------------------------------------------------------------------------------------
// The preview

const std::array<PreviewSample, 38>& PreviewSamples() {
  static const std::array<PreviewSample, 38> kSamples = [] {
    const std::string frame1 = "1. Chat-Fenster Rahmen", text1 = "1. Chat-Fenster Text";
    auto s = [](int ax, int ay, int bx, int by, const char* utf8, int element, const char* name) {
      return PreviewSample{Rect(ax, ay, bx, by), FromUtf8(utf8), element, name};
    };
    return std::array<PreviewSample, 38>{
        s(2, 1, 32, 2, "QUIRLBOTE v1.00", 2, "Bildschirm Kopf"),
        s(2, 2, 32, 3, "", 2, "Bildschirm Kopf"),
        s(2, 3, 32, 21, "", 1, "Arbeitsblatt"),
        s(5, 4, 29, 5, "User 1", 5, "Legende links"),
        s(5, 5, 29, 6, "User 2", 6, "Legende rechts"),
        s(5, 6, 29, 7, "User 3", 8, "Wahlbalken EIN"),
        s(5, 7, 29, 8, "User 3", 9, "Wahlbalken AUS"),
        s(5, 8, 29, 9, "START", 7, "START/ABBRUCH-Schalter"),
        s(5, 9, 29, 10, "ABBRUCH", 10, "Wahlbalken auf Schalter"),
        s(2, 11, 17, 12, "╔User 1═══════╗", 13, "1. Chat-Fenster Rahmen"),
        s(2, 12, 17, 13, "║             ║", 13, "1. Chat-Fenster Rahmen"),
        s(3, 12, 16, 13, "Chat-Text", 14, "1. Chat-Fenster Text"),
        s(2, 13, 17, 14, "╔User 2═══════╗", 15, "2. Chat-Fenster Rahmen"),
        s(2, 14, 17, 15, "║             ║", 15, "2. Chat-Fenster Rahmen"),
        s(3, 14, 16, 15, "Chat-Text", 16, "2. Chat-Fenster Text"),
        s(2, 15, 17, 16, "╔User 3═══════╗", 17, "3. Chat-Fenster Rahmen"),
        s(2, 16, 17, 17, "║             ║", 17, "3. Chat-Fenster Rahmen"),
        s(3, 16, 16, 17, "Chat-Text", 18, "3. Chat-Fenster Text"),
        s(2, 17, 17, 18, "╚═════════════╝", 17, "3. Chat-Fenster Rahmen"),
        s(17, 11, 32, 12, "╔═══════USER 4╗", 19, "4. Chat-Fenster Rahmen"),
        s(17, 12, 32, 13, "║             ║", 19, "4. Chat-Fenster Rahmen"),
        s(18, 12, 31, 13, "Chat-Text", 20, "4. Chat-Fenster Text"),
        s(17, 13, 32, 14, "╔═══════USER 5╗", 21, "5. Chat-Fenster Rahmen"),
        s(17, 14, 32, 15, "║             ║", 21, "5. Chat-Fenster Rahmen"),
        s(18, 14, 31, 15, "Chat-Text", 22, "5. Chat-Fenster Text"),
        s(17, 15, 32, 16, "╔═══════USER 6╗", 23, "6. Chat-Fenster Rahmen"),
        s(17, 16, 32, 17, "║             ║", 23, "6. Chat-Fenster Rahmen"),
        s(18, 16, 31, 17, "Chat-Text", 24, "6. Chat-Fenster Text"),
        s(17, 17, 32, 18, "╚═════════════╝", 23, "6. Chat-Fenster Rahmen"),
        s(10, 12, 24, 13, "╔════════════╗", 25, "Nachrichten Rahmen"),
        s(10, 13, 24, 14, "║            ║", 25, "Nachrichten Rahmen"),
        s(10, 14, 24, 15, "║            ║", 25, "Nachrichten Rahmen"),
        s(10, 15, 24, 16, "╚════════════╝", 25, "Nachrichten Rahmen"),
        s(11, 13, 23, 14, "Nachricht", 26, "Nachrichten Text"),
        s(11, 14, 23, 15, "", 26, "Nachrichten Text"),
        s(3, 19, 16, 20, "benachr.", 5, "Legende links"),
        s(17, 19, 31, 20, "nicht ben.", 6, "Legende rechts"),
        s(2, 21, 32, 22, "Hilfetexte...", 4, "Hilfe-Texte"),
    };
  }();
  return kSamples;
}

// ---------------------------------------------------------------------------------------------
// ColourDialog

namespace {
constexpr int kW = 80, kH = 23;
const char kWorkArea[] = "Arbeitsblatt";
}  // namespace

ColourDialog::ColourDialog(Palette& palette, bool& modified)
    : Dialog(Rect(0, 0, kW, kH), "Farben Benutzer-Auswahl"),
      palette_(palette),
      modified_(modified) {
  options |= ui::ofCentered;
  const auto& table = PreviewSamples();
  for (size_t i = 0; i < table.size(); ++i) {
    const PreviewSample& s = table[i];
    uint8_t attr = PaletteAttr(palette_, s.element);
    if (i == 2 && attr == 0) attr = 0x0F;
    samples[i] = Insert(std::make_unique<ColourSample>(s.bounds, s.text, attr, s.element));
  }

  auto* bar = Insert(std::make_unique<ui::ScrollBar>(Rect(kW - 21, 3, kW - 20, kH - 2)));
  list = Insert(std::make_unique<ui::ListBox>(Rect(kW - 46, 3, kW - 21, kH - 2), bar));
  std::vector<std::string> names;
  for (int pos = 1; pos <= palette_.Count(); ++pos) {
    PaletteEntry e;
    if (!palette_.Get(pos, e)) names.push_back(e.ElementName());
  }
  list->SetItems(std::move(names));
  currentPos_ = list->FocusedItem();
  currentName_ = list->FocusedText();
  Insert(std::make_unique<ui::Label>(Rect(kW - 47, 2, kW - 20, 3), "Bildschirm-~E~lement", list));

  foreground = Insert(
      std::make_unique<ColourSelector>(Rect(kW - 16, 3, kW - 4, 7), ColourSelector::Foreground));
  foreground->Colour = PaletteFore(palette_, currentPos_ + 1);
  foregroundLabel =
      Insert(std::make_unique<ui::Label>(Rect(kW - 16, 2, kW - 6, 3), "~V~ordergr.", foreground));
  background = Insert(
      std::make_unique<ColourSelector>(Rect(kW - 16, 10, kW - 4, 12), ColourSelector::Background));
  background->Colour = PaletteBack(palette_, currentPos_ + 1);
  backgroundLabel =
      Insert(std::make_unique<ui::Label>(Rect(kW - 16, 9, kW - 6, 10), "~H~intergr.", background));

  Insert(std::make_unique<ui::Button>(Rect(kW - 17, kH - 5, kW - 4, kH - 3), "O~k~", ui::cm::OK,
                                      ui::bfDefault));
  Insert(std::make_unique<ui::Button>(Rect(kW - 17, kH - 3, kW - 4, kH - 1), "Abbruch",
                                      ui::cm::Cancel));
  SelectFirst();
}

uint8_t ColourDialog::GridAttribute() const {
  return static_cast<uint8_t>(foreground->Colour + 16 * background->Colour);
}

void ColourDialog::RepaintPreview() {
  PaletteEntry e;
  if (palette_.Get(list->FocusedItem() + 1, e)) return;
  const uint8_t attr = e.ElementName() == kWorkArea
                           ? static_cast<uint8_t>(16 * background->Colour + 15)
                           : GridAttribute();
  for (ColourSample* s : samples)
    if (s->Element == e.ElementNumber()) {
      s->Attr = attr;
      s->DrawView();
    }
}

void ColourDialog::SelectSampleAt(Point local) {
  const auto& table = PreviewSamples();
  // The sample visible at a cell is the last one inserted that covers it.
  for (size_t i = table.size(); i-- > 0;) {
    if (!table[i].bounds.Contains(local)) continue;
    const std::vector<std::string>& items = list->Items();
    for (int pos = 0; pos < static_cast<int>(items.size()); ++pos)
      if (items[pos] == table[i].elementName) {
        list->FocusItem(pos);
        break;
      }
    list->DrawView();
    return;
  }
}

void ColourDialog::CheckFocus() {
  if (list->FocusedText() == currentName_) return;
  PaletteEntry e;
  if (!palette_.Get(currentPos_ + 1, e)) {
    const uint8_t a = GridAttribute();
    if (e.Attribute() != a) modified_ = true;
    e.SetAttribute(a);
    (void)palette_.Put(currentPos_ + 1, e);  // cannot fail: the Get at this position succeeded
  }
  currentPos_ = list->FocusedItem();
  currentName_ = list->FocusedText();
  uint8_t attr = 0;
  if (!palette_.Get(currentPos_ + 1, e)) attr = e.Attribute();
  ui::Message(Owner(), ui::evBroadcast, cmSetGridColours, static_cast<std::uintptr_t>(attr));
}

void ColourDialog::HandleEvent(Event& e) {
  if (e.IsBroadcast(cmForegroundChanged) || e.IsBroadcast(cmBackgroundChanged)) RepaintPreview();
  if (e.what == ui::evMouseDown) {
    Point p = MakeLocal(e.where);
    if (kPreviewArea.Contains(p)) SelectSampleAt(p);
  }
  CheckFocus();
  Dialog::HandleEvent(e);
}

void ReadBack(const ColourDialog& d, Palette& palette, bool& modified) {
  PaletteEntry e;
  if (palette.Get(d.CurrentPosition() + 1, e)) return;
  const uint8_t a = d.GridAttribute();
  if (e.Attribute() != a) modified = true;
  e.SetAttribute(a);
  (void)palette.Put(d.CurrentPosition() + 1, e);  // cannot fail: the Get here succeeded
}

}  // namespace qb
