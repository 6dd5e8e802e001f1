// The screen-file interpreters on any data: what goes to the caller is the data itself up to
// the end of the display, the local cursor stays on the screen, every token is within the
// data, and the data loaded as a file from a Dos is sent the same. Input: byte 0 chooses the
// local window (0: the whole screen, else rows 2-23 as the door's screens leave them), the
// rest is the file.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/cellscreen.h"
#include "door/bbs/shared_file.h"
#include "door/term/port.h"
#include "door/term/screen_file.h"
#include "door/term/terminal.h"
#include "fuzz_support.h"
#include "platform/fake/fake_fossil.h"
#include "platform/fake/memory_dos.h"

namespace qbfuzz {

enum class Interpreter { Ascii, Avatar, Ansi };

// Walks `data` token by token (`next` gives the token at the start of the rest) and returns
// where the display ends: at the first 00h byte, else at the end of the data. Every token must
// lie within the data.
template <typename NextToken>
size_t DisplayEnd(std::string_view data, NextToken next) {
  for (size_t i = 0; i < data.size();) {
    const auto t = next(data.substr(i));
    Check(t.length >= 1 && t.length <= data.size() - i, "token within the data");
    if (data[i] == 0) return i;
    i += t.length;
  }
  return data.size();
}

inline void FuzzScreenFile(Interpreter which, const uint8_t* bytes, size_t size) {
  using namespace qb;
  if (size < 1) return;
  const std::string_view data = AsText(bytes + 1, size - 1);
  MemoryDos dos;
  SharedFiles shared(dos);
  FakeFossil fossil;
  Port port(fossil);
  port.SetPortNumber(0);
  (void)port.OpenRemote();
  Terminal terminal(port);
  CellScreen screen;
  if (bytes[0] != 0) screen.SetWindow(1, 2, CellScreen::kCols, 23);
  ScreenFiles files(port, terminal, shared, screen);
  size_t end = data.size();
  switch (which) {
    case Interpreter::Ascii:
      files.ShowAscii(0, data);
      break;
    case Interpreter::Avatar:
      files.ShowAvatar(0, data);
      end = DisplayEnd(data, NextAvatarToken);
      break;
    case Interpreter::Ansi:
      files.ShowAnsi(0, data);
      end = DisplayEnd(data, [](std::string_view rest) {
        const AnsiToken t = NextAnsiToken(rest);
        Check(t.params.size() <= kAnsiKeptLength, "ANSI parameters kept");
        return t;
      });
      break;
  }
  Check(fossil.Sent() == data.substr(0, end), "the caller gets the data up to its end");
  // The same bytes as a file, loaded by the file's extension.
  const char* name = which == Interpreter::Ansi     ? "/bbs/NOUSER.ANS"
                     : which == Interpreter::Avatar ? "/bbs/NOUSER.AVT"
                                                    : "/bbs/NOUSER.ASC";
  Check(dos.WriteFile(name, data), "file laid out");
  shared.InitSharing();
  const std::string shown = fossil.TakeSent();
  const bool failed = files.DisplayFile(0, name);
  Check(!failed || data.empty(), "a file with bytes is shown");
  if (!failed) Check(fossil.Sent() == shown, "the file is sent as its data");
  Check(screen.CursorCol() >= 0 && screen.CursorCol() < CellScreen::kCols &&
            screen.CursorRow() >= 0 && screen.CursorRow() < CellScreen::kRows,
        "the local cursor stays on the screen");
}

}  // namespace qbfuzz
