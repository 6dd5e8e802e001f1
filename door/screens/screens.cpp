#include "door/screens/screens.h"

#include <string>
#include <vector>

#include "common/cp437.h"
#include "common/palette.h"
#include "door/core/main_loop.h"
#include "door/screens/keys.h"
#include "door/screens/page_message.h"
#include "door/screens/status_rows.h"
#include "door/screens/text.h"
#include "door/task.h"

namespace qb {

namespace {

constexpr size_t kRowWidth = 79;
constexpr std::string_view kCrLf = "\r\n";

// The product banner of heading row 1 (centred in 79 columns; the remaining minutes overwrite
// its right end and "ESC" its first three columns, so it stays short of both).
constexpr std::string_view kHeadingBanner = "QUIRLBOTE  Multiline-Chat  v1.00  by QUIRLBOTE-Team";
// The minutes field must fit in the blanks after the centred banner.
static_assert(kRowWidth - kHeadingBanner.size() - (kRowWidth - kHeadingBanner.size() + 1) / 2 >=
              kMinutesFieldWidth);

// The colour of palette element `element`.
void Colour(Task& t, int element) {
  t.output.SetColours(PaletteBack(t.palette, element), PaletteFore(t.palette, element));
}

[[nodiscard]] std::string Blanks(size_t n = kRowWidth) {
  return std::string(n, ' ');
}

void WriteRow(Task& t, std::string_view text) {
  std::string row(text);
  row += kCrLf;
  t.output.WriteText(row);
}

void DrawEntry(Task& t, bool highlighted) {
  NotifyList& list = t.screens.notify;
  int i = list.cursorEntry;
  if (i < 1 || i > list.entryCount) return;
  const NotifyEntry& e = list.Entry(i);
  Colour(t, NotifyElement(list, i, highlighted));
  t.output.MoveCursor(static_cast<uint8_t>(e.column), static_cast<uint8_t>(e.row));
  t.output.WriteText(e.label);
  Colour(t, 4);
  t.output.MoveCursor(1, 23);
  t.output.WriteText(highlighted ? e.hint : Blanks());
}

[[nodiscard]] CallerStatus StatusOf(const Task& t) {
  const ExitInfo& x = t.ra.Exit();
  CallerStatus s;
  s.lineNumber = t.LineNumber;
  s.callerName = x.CallerName();
  s.callerCity = x.CallerCity();
  s.connectSpeed = x.ConnectSpeed();
  s.securityLevel = x.SecurityLevel();
  s.minutesLeft = x.MinutesLeft();
  s.timesCalled = x.TimesCalled();
  s.uploadCount = x.UploadCount();
  s.downloadCount = x.DownloadCount();
  s.uploadKB = x.UploadKB();
  s.downloadKB = x.DownloadKB();
  s.ansiFlags = x.AnsiFlags();
  s.avatarFlags = x.AvatarFlags();
  s.wantsChat = x.WantsChat();
  s.voicePhone = x.VoicePhone();
  s.dataPhone = x.DataPhone();
  s.lastCallTime = x.LastCallTime();
  s.lastCallDate = x.LastCallDate();
  s.firstCallDate = x.FirstCallDate();
  s.birthDate = x.BirthDate();
  s.commentText = x.CommentText();
  for (int i = 0; i < 4; ++i) s.flagSets[i] = x.FlagSet(i);
  s.helpText10 = t.texts.EntryTextOf(10);
  s.helpText11 = t.texts.EntryTextOf(11);
  return s;
}

}  // namespace

std::string MinutesField(uint16_t minutesLeft) {
  std::string text = NumberText(minutesLeft) + " mins";
  if (text.size() < kMinutesFieldWidth) text.insert(0, kMinutesFieldWidth - text.size(), ' ');
  return text;
}

void DrawMinutesField(Task& t) {
  Colour(t, 2);
  t.output.MoveCursor(static_cast<uint8_t>(kRowWidth + 1 - kMinutesFieldWidth), 1);
  t.output.WriteText(MinutesField(t.ra.Exit().MinutesLeft()));
}

void DrawHeading(Task& t, HeadingForm form) {
  Colour(t, 2);
  std::string row = CentreText(kHeadingBanner, kRowWidth);
  if (form == HeadingForm::Full) {
    const std::string mins = MinutesField(t.ra.Exit().MinutesLeft());
    row.replace(kRowWidth - mins.size(), mins.size(), mins);
    row.replace(0, 3, "ESC");
  }
  WriteRow(t, row);
  WriteRow(t, Blanks());
}

void DrawSelectionScreen(Task& t) {
  Colour(t, 3);
  t.output.ClearScreen();
  DrawHeading(t, HeadingForm::Full);

  uint8_t workFore = PaletteFore(t.palette, 1);
  t.output.SetColours(PaletteBack(t.palette, 1), workFore == 0 ? 15 : workFore);
  WriteRow(t, Blanks());
  WriteRow(t, CentreText(t.texts.EntryTextOf(1), kRowWidth));
  for (int row = 5; row <= 22; ++row) WriteRow(t, Blanks());

  Colour(t, 4);
  t.output.WriteText(Blanks());

  t.output.MoveCursor(3, 21);
  Colour(t, 5);
  WriteRow(t, CentreText(t.texts.EntryTextOf(2), NotifyList::kLabelWidth));
  t.output.MoveCursor(42, 21);
  Colour(t, 6);
  WriteRow(t, CentreText(t.texts.EntryTextOf(3), NotifyList::kLabelWidth));

  t.output.MoveCursor(1, 1);
  DrawStatusRows(t);
}

void BuildNotifyList(Task& t) {
  std::vector<OnlineUser> users;
  const OnlineList& online = t.ra.Online();
  for (int i = 0; i < online.Count(); ++i) {
    OnlineRecord r;
    if (online.Get(i, r)) break;
    users.push_back({r.OnlineName(), r.OnlineLine()});
  }
  qb::BuildNotifyList(t.screens.notify, users, t.texts);
}

void DrawNotifyList(Task& t) {
  NotifyList& list = t.screens.notify;
  int shown = -1;
  for (int i = 1; i <= list.entryCount; ++i) {
    int element = NotifyElement(list, i, false);
    if (element != shown) Colour(t, element);
    shown = element;
    ScreenPos pos = NotifyPosition(i);
    NotifyEntry& e = list.Entry(i);
    t.output.MoveCursor(static_cast<uint8_t>(pos.column), static_cast<uint8_t>(pos.row));
    e.column = pos.column;
    e.row = pos.row;
    t.output.WriteText(e.label);
  }
}

void HighlightEntry(Task& t) {
  DrawEntry(t, true);
}

void UnhighlightEntry(Task& t) {
  DrawEntry(t, false);
}

std::string NextLocalKey(Task& t) {
  return NextLocalKey(t.LocalKeys);
}

std::string NextCallerKey(Task& t) {
  return NextCallerKey(t.CallerKeys, t.CallerIdleTicks);
}

void SelectionKeys(Task& t) {
  NotifyList& list = t.screens.notify;
  std::string k1 = NextLocalKey(t);
  std::string k2 = NextCallerKey(t);
  auto either = [&](std::string_view key) { return k1 == key || k2 == key; };
  if (list.entryCount < 1) return;

  if (either(kKeyUp)) {
    UnhighlightEntry(t);
    list.cursorEntry =
        static_cast<int16_t>(list.cursorEntry <= 1 ? list.entryCount : list.cursorEntry - 1);
    HighlightEntry(t);
  }
  if (either(kKeyDown)) {
    UnhighlightEntry(t);
    list.cursorEntry =
        static_cast<int16_t>(list.cursorEntry >= list.entryCount ? 1 : list.cursorEntry + 1);
    HighlightEntry(t);
  }
  // A lone ESC ends the screen; an Enter of the same pass still acts after it (START pages).
  if (either(kKeyEsc)) t.DoorState = FlagEnd;
  if (!either(kKeyEnter)) return;
  int i = list.cursorEntry;
  if (list.IsUserEntry(i)) {
    list.Entry(i).notify = !list.Entry(i).notify;
    HighlightEntry(t);
  } else if (i == list.AbortEntry()) {
    t.DoorState = FlagEnd;
  } else if (i == list.StartEntry()) {
    t.DoorState = FlagSendPages;
  }
}

void DrawStatusRows(Task& t) {
  if (t.StatusPage == 0) t.StatusPage = 1;
  StatusRowTexts rows = BuildStatusRows(t.StatusPage, StatusOf(t));
  const ConfigRa& cfg = t.ra.Config();
  PutStatusRows(t.output.Screen(), rows.row24, rows.row25,
                StatusAttr(cfg.StatusFore(), cfg.StatusBack()),
                HighlightAttr(cfg.HighlightFore(), cfg.HighlightBack()));
}

void ShowNotice(Task& t, std::string_view directory, std::string_view file) {
  std::string path = CutTo(directory, 79);
  path += file;
  CellScreen& local = t.output.Screen();
  local.FullWindow();
  local.Clear();
  t.output.SetColours(0, 15);

  if (t.screenFiles.ShowScreenFile(t.port.PortNumber(), path)) {
    std::string name(file);
    const std::string tail = "\r\n\r\nDrücken Sie eine Taste !\r\n\r\n"_cp;
    if (name.find("NEEDANSI.") != std::string::npos)
      t.output.WriteText("\r\n\r\nSie benötigen für QUIRLBOTE die ANSI/AVATAR-Emulation..."_cp +
                         tail);
    if (name.find("NOUSER.") != std::string::npos)
      t.output.WriteText("\r\n\r\nSie sind im Moment der einzige Online-User"_cp + tail);
    if (name.find("NOTASK.") != std::string::npos)
      t.output.WriteText("\r\n\r\nAlle freien Tasks sind schon belegt..."_cp + tail);
  }

  t.DoorState = NoticeWaiting;
  t.IdleLimit = static_cast<uint16_t>(t.config.ErrorTimeout());
  ResetIdle(t);
}

void SendPageRequests(Task& t) {
  const NotifyList& list = t.screens.notify;
  const auto groups = PageMessageGroups(t.CallerName, t.LineNumber);
  for (int i = 1; i <= list.entryCount; ++i) {
    const NotifyEntry& e = list.Entry(i);
    if (!e.isUser || !e.notify) continue;
    // A caller who is in the running chat already needs no page: its box would only cover
    // that line's chat ten seconds later. The task table knows every participant.
    if (t.net.Tasks.Find(e.line) != 0) continue;
    // A page that cannot be written is lost; the caller goes on to the chat all the same.
    (void)AppendPageMessage(t.dos, t.clock, NodeFilePath(t.NodeFilesPath, e.line), groups);
  }
  t.DoorState = FlagJoinChat;
}

}  // namespace qb
