// SETUP's message boxes: placement, captions, buttons, focus and results.
#include "setup/message_box.h"

#include <gtest/gtest.h>

#include "common/cp437.h"
#include "platform/ui/script_host.h"
#include "support/dump.h"
#include "tests/ui/ui_test_util.h"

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
      // No view of the box takes characters, so a marked letter alone presses its button.
      {"J without Alt", mf::ConfirmYesNo, [](ScriptHost& h) { h.Char('J'); }, ui::cm::Yes},
      {"n without Alt", mf::ConfirmYesNo, [](ScriptHost& h) { h.Char('n'); }, ui::cm::No},
      {"j without Alt after Tab", mf::ConfirmYesNo, [](ScriptHost& h) { h.Tab().Char('j'); },
       ui::cm::Yes},
      {"k without Alt on O~K~", mf::ErrorOK, [](ScriptHost& h) { h.Char('k'); }, ui::cm::OK},
      {"a letter that marks no button does nothing", mf::ConfirmYesNo,
       [](ScriptHost& h) { h.Char('x').Char('K').Tab().Enter(); }, ui::cm::No},
      {"Ctrl-N is no letter", mf::ConfirmYesNo, [](ScriptHost& h) { h.Char(0x0E).Enter(); },
       ui::cm::Yes},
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

namespace qb {
namespace {

using ui::test::ExpectGolden;
using ui::test::Snapshot;

// The box spans screen (15,6)-(65,16) on 80x25; rows 6 to 16 hold it and its shadow.
std::string BoxSnapshot(uint16_t options, std::string_view text, uint16_t* result = nullptr) {
  ScriptHost host;
  Application app(host);
  app.InitViews();
  app.SetShadowAttr(0x07);
  std::string snap;
  host.Then([&] { snap = Snapshot(host.Screen(), 6, 16); }).Esc();
  uint16_t r = MessageBox(app, text, options);
  if (result) *result = r;
  return snap;
}

TEST(MessageBox, QuestionGeometryWholeScreen) {
  ScriptHost host;
  Application app(host);
  app.InitViews();
  app.SetShadowAttr(0x07);
  std::string snap;
  host.Then([&] { snap = Snapshot(host.Screen()); }).Enter();
  EXPECT_EQ(ShowMessage(app, SetupMessage::SaveQuestion), ui::cm::Yes);
  ExpectGolden("message_box_0303.txt", snap);
}

TEST(MessageBox, GeometryOfEachOptionWord) {
  struct Case {
    const char* file;
    uint16_t options;
    SetupMessage text;
  } cases[] = {
      {"message_box_0401.txt", mf::ErrorOK, SetupMessage::ConfigReadFailed},
      {"message_box_0402.txt", mf::InformationOK, SetupMessage::ConfigCreated},
      {"message_box_0402_ra.txt", mf::InformationOK, SetupMessage::RaMissing},
      {"message_box_type4_no_buttons.txt", mf::NoTitle, SetupMessage::NoLanguageFile},
      {"message_box_warning_cancel.txt", mf::Warning | mf::CancelButton,
       SetupMessage::LanguageFileFailed},
      {"message_box_three_buttons.txt",
       mf::Confirmation | mf::YesButton | mf::NoButton | mf::CancelButton,
       SetupMessage::ConfigSaveFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    uint16_t r = 0;
    ExpectGolden(c.file, BoxSnapshot(c.options, MessageText(c.text), &r));
    EXPECT_EQ(r, ui::cm::Cancel);
  }
}

TEST(MessageBox, ButtonColumnsAndTopRow) {
  struct Case {
    uint16_t options;
    std::vector<int> columns;  // box columns of the buttons' first cells
  } cases[] = {
      {mf::ConfirmYesNo, {12, 26}},
      {mf::ErrorOK, {19}},
      {mf::Information, {}},
      {mf::Warning | mf::YesButton | mf::NoButton | mf::OKButton, {5, 19, 33}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.options);
    ScriptHost host;
    Application app(host);
    app.InitViews();
    std::vector<int> cols;
    ui::Point origin;
    host.Then([&] {
      auto* box = dynamic_cast<ui::Dialog*>(app.Current());
      ASSERT_NE(box, nullptr);
      origin = box->Origin();
      for (ui::View* v : box->Children())
        if (auto* b = dynamic_cast<ui::Button*>(v)) {
          cols.push_back(b->Origin().x);
          EXPECT_EQ(b->Origin().y, 7);
          EXPECT_EQ(b->Size(), (ui::Point{12, 2}));
          EXPECT_FALSE(b->IsDefault());
        }
      if (!c.columns.empty()) {
        auto* first = box->Current();
        EXPECT_EQ(first->Origin().x, c.columns[0]) << "the first button has the focus";
      }
    });
    host.Esc();
    MessageBox(app, "\x03x", c.options);
    EXPECT_EQ(cols, c.columns);
    EXPECT_EQ(origin, (ui::Point{15, 6})) << "screen coordinates, placed from the desktop size";
  }
}

TEST(MessageBox, TextsByteForByte) {
  struct Case {
    SetupMessage m;
    const char* dump;
    uint16_t options;
  } cases[] = {
      {SetupMessage::ConfigCreated,
       "^C K e i n e   K o n f i g u r a t i o n s - D a t e i   g e f u n d e n . ^M ^J ^C N "
       "e u e   Q B O T E . C F G   w u r d e   a n g e l e g t   !",
       0x0402},
      {SetupMessage::ConfigCreateFailed,
       "^C N e u e   K o n f i g u r a t i o n s - D a t e i   k o n n t e   n i c h t   a n "
       "g e l e g t   w e r d e n   ! ^M ^J ^C S e t u p   w i r d   a b g e b r o c h e n .",
       0x0401},
      {SetupMessage::ConfigReadFailed,
       "^C F e h l e r   b e i m   l e s e n   d e r   K o n f i g u r a t i o n s - D a t e "
       "i   ! ^M ^J ^C L 94 s c h e n   S i e   z u e r s t   Q B O T E . C F G   u n d   s t "
       "a r t e n   S i e   S E T U P . E X E   e r n e u t .",
       0x0401},
      {SetupMessage::ConfigSaveFailed,
       "^C F e h l e r   b e i m   S i c h e r n   d e r   K o n f i g u r a t i o n s - D a "
       "t e i .",
       0x0402},
      {SetupMessage::SaveQuestion, "^M ^J ^C 8E n d e r u n g e n   s i c h e r n   ?", 0x0303},
      {SetupMessage::RaMissing,
       "^C E n v i r o n m e n t - V a r i a b l e   \" R A = . . . \"   n i c h t   g e f u "
       "n d e n . . . ^M ^J ^C R e m o t e - A c c e s s - S p r a c h e n   w u r d e n   n "
       "i c h t   e i n g e l e s e n   !",
       0x0402},
      {SetupMessage::LanguageFileFailed,
       "^C F e h l e r   b e i   d e r   B e a r b e i t u n g   d e s   L a n g u a g e - F "
       "i l e s . . .",
       0x0401},
      {SetupMessage::NoLanguageFile,
       "^C K e i n   L a n g u a g e - F i l e   a n g e g e b e n . . .", 0x0402},
      {SetupMessage::ConfigReadOnly,
       "^C Q B O T E . C F G   i s t   s c h r e i b g e s c h 81 t z t   ! ^M ^J ^C 8E "
       "n d e r u n g e n   k 94 n n e n   n i c h t   g e s i c h e r t   w e r d e n .",
       0x0402},
      {SetupMessage::ConfigWriteProtected,
       "^C F e h l e r   b e i m   S i c h e r n   d e r   K o n f i g u r a t i o n s -"
       " D a t e i . ^M ^J ^C Q B O T E . C F G   i s t   s c h r e i b g e s c h 81 t z"
       " t   !",
       0x0402},
      {SetupMessage::PaletteWriteProtected,
       "^C F e h l e r   b e i m   S i c h e r n   d e r   K o n f i g u r a t i o n s -"
       " D a t e i . ^M ^J ^C Q B O T E . P A L   i s t   s c h r e i b g e s c h 81 t z"
       " t   !",
       0x0402},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qbt::Dump(MessageText(c.m)), c.dump);
    EXPECT_EQ(MessageOptions(c.m), c.options) << c.dump;
  }
}

TEST(MessageBox, CaptionTables) {
  const char* titles[] = {"Warnung", "Fehler", "Information", "Abfrage", ""};
  for (int i = 0; i < 5; ++i) EXPECT_STREQ(kMessageTitles[i], titles[i]);
  EXPECT_STREQ(kMessageButtons[0].caption, "~J~a");
  EXPECT_STREQ(kMessageButtons[1].caption, "~N~ein");
  EXPECT_STREQ(kMessageButtons[2].caption, "O~K~");
  EXPECT_STREQ(kMessageButtons[3].caption, "Abbruch");
  EXPECT_EQ(kMessageButtons[0].command, 12);
  EXPECT_EQ(kMessageButtons[1].command, 13);
  EXPECT_EQ(kMessageButtons[2].command, 10);
  EXPECT_EQ(kMessageButtons[3].command, 11);
}

TEST(MessageBox, RunsOverAnOpenDialogAndGivesTheFocusBack) {
  ScriptHost host;
  Application app(host);
  app.InitViews();
  ui::Dialog d(ui::Rect(0, 0, 80, 23), "Farben");
  auto* in = d.Insert(std::make_unique<ui::InputLine>(ui::Rect(2, 2, 20, 3), 10));
  uint16_t inner = 0;
  // The callback opens the box while the dialog runs; the box reads the Alt-N queued after the
  // callback, the dialog then the Esc.
  host.Then([&] {
    inner = MessageBox(app, "\x03?", mf::ConfirmYesNo);
    EXPECT_TRUE(in->Focused());
  });
  host.Alt('N').Esc();
  EXPECT_EQ(app.GetDesktop()->ExecView(d), ui::cm::Cancel);
  EXPECT_EQ(inner, ui::cm::No);
}

}  // namespace
}  // namespace qb
