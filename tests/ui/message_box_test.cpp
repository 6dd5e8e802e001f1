// SETUP's message boxes: placement, captions, buttons, focus and results.
#include "setup/message_box.h"

#include <gtest/gtest.h>

#include "common/cp437.h"
#include "platform/ui/script_host.h"
#include "support/dump.h"

namespace qb {
namespace {

using ui::Application;
using ui::ScriptHost;

struct Box {
  ScriptHost host;
  Application app{host};
  Box() { app.InitViews(); }
};

TEST(MessageBox, ResultsOfKeys) {
  struct Case {
    const char* name;
    uint16_t options;
    std::function<void(ScriptHost&)> keys;
    uint16_t expected;
  } cases[] = {
      {"Esc in a question", mf::ConfirmYesNo, [](ScriptHost& h) { h.Esc(); }, ui::cm::Cancel},
      {"Enter on the focused Ja", mf::ConfirmYesNo, [](ScriptHost& h) { h.Enter(); }, ui::cm::Yes},
      {"Tab then Enter", mf::ConfirmYesNo, [](ScriptHost& h) { h.Tab().Enter(); }, ui::cm::No},
      {"Shift-Tab wraps to Nein", mf::ConfirmYesNo, [](ScriptHost& h) { h.ShiftTab().Enter(); },
       ui::cm::No},
      {"Alt-N", mf::ConfirmYesNo, [](ScriptHost& h) { h.Alt('N'); }, ui::cm::No},
      {"Alt-J after Tab", mf::ConfirmYesNo, [](ScriptHost& h) { h.Tab().Alt('j'); }, ui::cm::Yes},
      {"Space presses the focused button", mf::ConfirmYesNo, [](ScriptHost& h) { h.Char(' '); },
       ui::cm::Yes},
      {"Enter on O~K~", mf::ErrorOK, [](ScriptHost& h) { h.Enter(); }, ui::cm::OK},
      {"Alt-K", mf::InformationOK, [](ScriptHost& h) { h.Alt('K'); }, ui::cm::OK},
      {"Esc on O~K~", mf::ErrorOK, [](ScriptHost& h) { h.Esc(); }, ui::cm::Cancel},
      {"Abbruch button", mf::Warning | mf::CancelButton, [](ScriptHost& h) { h.Enter(); },
       ui::cm::Cancel},
      {"no buttons: Enter does nothing, Esc closes", mf::Information,
       [](ScriptHost& h) { h.Enter().Esc(); }, ui::cm::Cancel},
      {"a letter without Alt does nothing", mf::ConfirmYesNo,
       [](ScriptHost& h) { h.Char('n').Enter(); }, ui::cm::Yes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Box b;
    c.keys(b.host);
    EXPECT_EQ(MessageBox(b.app, "\x03Text", c.options), c.expected);
    EXPECT_EQ(b.host.Remaining(), 0u);
  }
}

}  // namespace
}  // namespace qb
