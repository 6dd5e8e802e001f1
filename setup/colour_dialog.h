// The colour editor: a live miniature of the door's selection screen, chat windows and
// message window on the left, built from ColourSample views in the colours of the palette
// elements they stand for; the list of elements and a foreground and a background
// ColourSelector grid on the right.
//
// The grids stand for the element in the list's focus (CurrentElement). Their colours reach
// the palette when the focus moves to another element (stored into the element left) and when
// the dialog is confirmed (ReadBack, into the element in focus); Cancel only drops the choice
// for the element in focus.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/palette.h"
#include "platform/ui/ui.h"

namespace qb {

// Broadcasts between the grids and the dialog.
inline constexpr uint16_t cmForegroundChanged = 71;  // info: address of the grid's Colour
inline constexpr uint16_t cmBackgroundChanged = 72;  // info: address of the grid's Colour
inline constexpr uint16_t cmSetGridColours = 73;     // info: the attribute (low byte)

// A plain view showing Text centred on every one of its rows in Attr (used as it is, not
// through a colour map).
class ColourSample : public ui::View {
 public:
  ColourSample(const ui::Rect& bounds, std::string_view text, uint8_t attr, int element);
  std::string Text;
  uint8_t Attr;
  int Element;  // the palette element number the sample stands for
  void Draw() override;
};

// A grid of colours, three cells per colour, four colours a row: 4 rows (foreground, 0-15)
// or 2 rows (background, 0-7). The chosen Colour shows an inverse bullet in its middle cell.
class ColourSelector : public ui::View {
 public:
  enum Type : uint8_t { Background = 0, Foreground = 1 };
  ColourSelector(const ui::Rect& bounds, Type type);

  uint8_t Colour = 0;
  uint8_t SelType;

  [[nodiscard]] uint8_t MaxColour() const { return SelType == Foreground ? 15 : 7; }
  void Draw() override;
  void HandleEvent(ui::Event& e) override;
  // The colour a key (Left, Right, Up, Down scan code) moves to from `colour` in a grid whose
  // last colour is `maxColour`; -1 for any other key.
  [[nodiscard]] static int Step(int colour, int maxColour, uint8_t scanCode);

 private:
  void Announce();
};

// One sample of the preview: bounds in dialog coordinates, text (CP437) and element.
struct PreviewSample {
  ui::Rect bounds;
  std::string text;
  int element;
  std::string elementName;
};
// The 38 samples in insertion (and drawing) order.
const std::array<PreviewSample, 38>& PreviewSamples();
// The preview area, in dialog coordinates: columns 2-31 of rows 1-21.
inline const ui::Rect kPreviewArea{2, 1, 32, 22};

class ColourDialog : public ui::Dialog {
 public:
  // `palette` and `modified` must outlive the dialog; the dialog stores into the palette at
  // focus changes and sets `modified` when a stored colour differs.
  ColourDialog(Palette& palette, bool& modified);

  ui::ListBox* list;
  ColourSelector* background;
  ui::Label* backgroundLabel;
  ColourSelector* foreground;
  ui::Label* foregroundLabel;
  std::array<ColourSample*, 38> samples;

  // CurrentElement: the 0-based list position the grids stand for, and its name.
  [[nodiscard]] int CurrentPosition() const { return currentPos_; }
  const std::string& CurrentName() const { return currentName_; }
  // The attribute the grids form: foreground + 16 x background.
  [[nodiscard]] uint8_t GridAttribute() const;

  void HandleEvent(ui::Event& e) override;

 private:
  void RepaintPreview();
  void SelectSampleAt(ui::Point local);
  void CheckFocus();

  Palette& palette_;
  bool& modified_;
  int currentPos_ = 0;
  std::string currentName_;
};

// Read-back after the dialog ended with anything but Cancel: the grids' attribute is stored
// into the element in focus; `modified` is set when it differs.
void ReadBack(const ColourDialog& d, Palette& palette, bool& modified);

}  // namespace qb
