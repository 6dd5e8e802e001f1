#include "door/screens/status_rows.h"

#include <gtest/gtest.h>

#include "support/dump.h"

namespace {

qb::CallerStatus Caller() {
  qb::CallerStatus s;
  s.lineNumber = 2;
  s.callerName = "Hans Muster";
  s.callerCity = "Berlin";
  s.connectSpeed = 38400;
  s.securityLevel = 20;
  s.minutesLeft = 45;
  s.timesCalled = 123;
  s.uploadCount = 7;
  s.downloadCount = 12;
  s.uploadKB = static_cast<uint16_t>(70000);
  s.downloadKB = 512;
  s.ansiFlags = 0x08;
  s.voicePhone = "030-1234567";
  s.dataPhone = "030-7654321";
  s.lastCallTime = "12:34";
  s.lastCallDate = "01-02-95";
  s.firstCallDate = "03-04-93";
  s.birthDate = "05-06-70";
  s.commentText = "Kommentar";
  s.flagSets[0] = 0x81;
  s.flagSets[1] = 0x01;
  s.flagSets[2] = 0xFF;
  s.flagSets[3] = 0x00;
  s.helpText10 = "  ESC = Task beenden";
  s.helpText11 = "ALT-X = Alle Tasks beenden";
  return s;
}

// Rows 24 and 25 after the page is put with status attribute 1Fh and highlight CEh.
std::string Rows(uint8_t page, const qb::CallerStatus& s) {
  qb::CellScreen screen;
  auto t = qb::BuildStatusRows(page, s);
  qb::PutStatusRows(screen, t.row24, t.row25, 0x1F, 0xCE);
  return qbt::SnapshotText(screen, 23, 24) + qbt::SnapshotAttrs(screen, 23, 24);
}

const std::string kPlainAttrs =
    "a=1F b=00 \n"
    "|aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab|\n"
    "|aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab|\n";
const std::string kBlankText =
    "|                                                                                |\n"
    "|                                                                                |\n";

TEST(StatusRows, PageOneCaller) {
  EXPECT_EQ(Rows(1, Caller()),
            "|Hans Muster  of  Berlin  at  38400 BPS                                (Node 2)  |\n"
            "|Security:    20  Time: 45 mins            (ANSI)                      (F9)=Help |\n" +
                kPlainAttrs);
}

TEST(StatusRows, PageOneWantsChatBlinksInTheHighlightColour) {
  auto s = Caller();
  s.wantsChat = 1;
  s.avatarFlags = 0x02;
  EXPECT_EQ(Rows(1, s),
            "|Hans Muster  of  Berlin  at  38400 BPS                                (Node 2)  |\n"
            "|Security:    20  Time: 45 mins            (ANSI)(AVT)    (Wants Chat) (F9)=Help |\n"
            "a=1F b=00 c=CE \n"
            "|aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab|\n"
            "|aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaccccccccccccaaaaaaaaaab|\n");
}

TEST(StatusRows, PageOneCapabilityField) {
  struct Case {
    uint8_t ansi, avatar;
    const char* field;
  } cases[] = {{0, 0, "           "},
               {8, 0, "(ANSI)     "},
               {0, 2, "      (AVT)"},
               {8, 2, "(ANSI)(AVT)"},
               {0xF7, 0xFD, "           "}};
  for (const Case& c : cases) {
    auto s = Caller();
    s.ansiFlags = c.ansi;
    s.avatarFlags = c.avatar;
    EXPECT_EQ(qb::BuildStatusRows(1, s).row25.substr(42, 11), c.field)
        << int(c.ansi) << "/" << int(c.avatar);
  }
}

TEST(StatusRows, PageOneLongTextsAreCutAtCellEighty) {
  auto s = Caller();
  s.callerCity = std::string(60, 'c');
  qb::CellScreen screen;
  auto t = qb::BuildStatusRows(1, s);
  EXPECT_GT(t.row24.size(), 80u);
  qb::PutStatusRows(screen, t.row24, t.row25, 0x1F, 0xCE);
  EXPECT_EQ(screen.RowText(23), t.row24.substr(0, 80));
  EXPECT_EQ(screen.Attr(79, 23), 0);
}

TEST(StatusRows, PageOneLocal) {
  auto s = Caller();
  s.lineNumber = 0;
  EXPECT_EQ(Rows(1, s),
            "|                                                                      (LOCAL)   |\n"
            "|                                                                      (F9)=Help |\n" +
                kPlainAttrs);
}

TEST(StatusRows, PageTwo) {
  EXPECT_EQ(Rows(2, Caller()),
            "|Voice#: 030-1234567         Last call: 12:34 on 01-02-95  First call: 03-04-93  |\n"
            "|Data #: 030-7654321      Times called: 123                 Birthdate: 05-06-70  |\n" +
                kPlainAttrs);
}

TEST(StatusRows, PageThree) {
  EXPECT_EQ(Rows(3, Caller()),
            "|Uploads: 4464k (7)      Downloads: 512k (12)                                    |\n"
            "|Flags: (A):X------X  (B):-------X  (C):XXXXXXXX  (D):--------                   |\n" +
                kPlainAttrs);
}

TEST(StatusRows, PageSixAndHelp) {
  EXPECT_EQ(Rows(6, Caller()),
            "|Kommentar                                                                       |\n"
            "|                                                                                |\n" +
                kPlainAttrs);
  EXPECT_EQ(Rows(9, Caller()),
            "|  ESC = Task beenden                                                            |\n"
            "|ALT-X = Alle Tasks beenden                                                      |\n" +
                kPlainAttrs);
}

TEST(StatusRows, BlankPagesLocalAndUnlisted) {
  auto local = Caller();
  local.lineNumber = 0;
  for (uint8_t page : {4, 5, 7}) {
    EXPECT_EQ(Rows(page, Caller()), kBlankText + kPlainAttrs) << int(page);
    EXPECT_EQ(qb::BuildStatusRows(page, Caller()).row24, std::string(79, ' '));
  }
  for (uint8_t page : {2, 3, 4, 5, 6, 7}) {
    EXPECT_EQ(Rows(page, local), kBlankText + kPlainAttrs) << int(page);
  }
  EXPECT_EQ(Rows(9, local), Rows(9, Caller()));
  for (uint8_t page : {0, 8, 10, 255}) {
    EXPECT_EQ(qb::BuildStatusRows(page, Caller()), (qb::StatusRowTexts{})) << int(page);
    EXPECT_EQ(Rows(page, Caller()), kBlankText + kPlainAttrs) << int(page);
  }
}

TEST(StatusRows, WrittenIntoScreenMemoryOnly) {
  qb::CellScreen screen;
  screen.SetTextAttr(0x4E);
  screen.GotoXY(10, 5);
  qb::PutStatusRows(screen, "AB", "(Wants Chat)", 0x1F, 0xCE);
  EXPECT_EQ(screen.TextAttr(), 0x4E);
  EXPECT_EQ(screen.WhereX(), 10);
  EXPECT_EQ(screen.WhereY(), 5);
  const uint8_t* mem = screen.Memory();
  EXPECT_EQ(mem[3680], 'A');
  EXPECT_EQ(mem[3681], 0x1F);
  EXPECT_EQ(mem[3840], '(');
  EXPECT_EQ(mem[3841], 0xCE);
  EXPECT_EQ(mem[3840 + 11 * 2 + 1], 0xCE);
  EXPECT_EQ(mem[3840 + 12 * 2 + 1], 0x1F);
  EXPECT_EQ(mem[3680 - 1], 0x07);  // row 23 untouched
}

TEST(StatusRows, Attributes) {
  EXPECT_EQ(qb::StatusAttr(0x0F, 0x01), 0x1F);
  EXPECT_EQ(qb::StatusAttr(0x0E, 0x14), 0x4E);  // kept to 8 bits
  EXPECT_EQ(qb::HighlightAttr(0x0E, 0x04), 0xCE);
}

}  // namespace
