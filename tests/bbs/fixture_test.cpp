// The fixture writer: its bytes at the readers' offsets, round trips through the readers,
// and qbote-mkbbs as a real process.
#include "tools/mkbbs/fixture.h"

#include <gtest/gtest.h>

#include "bbs_env.h"
#include "common/cp437.h"
#include "door/bbs/door_sys.h"
#include "door/bbs/ra_files.h"
#include "support/run_program.h"

namespace {

using namespace qb::fixture;
using qb::operator""_cp;
using qbt::BbsEnv;

// The expected records are filled at raw offsets instead of through the spec types, so a wrong
// offset in the writer cannot cancel itself out. Comparing whole records also catches a stray byte
// written outside the given fields.
TEST(Fixture, RecordsHaveTheirSizesAndOnlyTheGivenFields) {
  ConfigRaSpec c;
  c.sysopName = "Sysop";
  c.nodeFilesPath = "C:\\RA\\";
  qb::Record config = ConfigRaImage(c);
  ASSERT_EQ(config.size(), 6331u);
  qb::Record want(6331, 0);
  // A text is stored as a length byte followed by its characters, with no terminator: 5 at offset
  // 1374, then the five letters from 1375.
  want[1374] = 5;
  qb::PutBytes(want, 1375, "Sysop");
  // The spec above sets only the two texts, so the colours 0, 3, 15, 3 and the 1 at 1538 are what
  // the writer puts in when the caller leaves them alone. Changing one of those defaults has to be
  // matched here.
  want[1524] = 0;
  want[1525] = 3;
  want[1528] = 15;
  want[1529] = 3;
  want[1538] = 1;
  want[3027] = 6;
  qb::PutBytes(want, 3028, "C:\\RA\\");
  EXPECT_EQ(config, want);

  qb::Record lang = LanguageSlotImage({"Deutsch", true, "T\\", "Q.GER"});
  ASSERT_EQ(lang.size(), 466u);
  qb::Record wantLang(466, 0);
  // The literal is split behind the length byte because a hex escape takes in every hex digit
  // after it. Written in one piece, the D and e of the name would become part of the escape.
  qb::PutBytes(wantLang, 0,
               "\x07"
               "Deutsch");
  wantLang[21] = 1;
  // Here the length bytes may share a literal with the text, since neither T nor Q is a hex digit.
  qb::PutBytes(wantLang, 144, "\x02T\\");
  qb::PutBytes(wantLang, 205, "\x05Q.GER");
  EXPECT_EQ(lang, wantLang);

  OnlineUser u;
  u.name = "Anna";
  u.line = 3;
  u.attribute = 8;
  qb::Record on = OnlineUserImage(u);
  ASSERT_EQ(on.size(), 214u);
  qb::Record wantOn(214, 0);
  qb::PutBytes(wantOn, 0,
               "\x04"
               "Anna");
  wantOn[72] = 3;
  wantOn[102] = 8;
  EXPECT_EQ(on, wantOn);

  ExitInfoSpec x;
  // The name, speed and status page are given as empty or zero, so only the two flags and the
  // minutes left may show up as non-zero bytes in the record.
  x.callerName = "";
  x.connectSpeed = 0;
  x.minutesLeft = 0x1234;
  x.statusPage = 0;
  x.ansi = true;
  x.avatar = true;
  qb::Record exit = ExitInfoImage(x);
  ASSERT_EQ(exit.size(), 2363u);
  qb::Record wantExit(2363, 0);
  // The two terminal flags are single bits in neighbouring bytes: bit 3 of byte 675 for ANSI, bit
  // 1 of byte 676 for Avatar.
  wantExit[675] = 8;
  wantExit[676] = 2;
  // Words are stored low byte first, so 0x1234 becomes 0x34 at 1293 and 0x12 at 1294.
  wantExit[1293] = 0x34;
  wantExit[1294] = 0x12;
  EXPECT_EQ(exit, wantExit);

  // Every line, the last one included, ends in CR LF.
  EXPECT_EQ(DoorSysText({"COM2:", "38400", "8", "3"}), "COM2:\r\n38400\r\n8\r\n3\r\n");
  // The closing 01h marks the end of a message. Passing false leaves it off, and the text lines
  // stay the same.
  EXPECT_EQ(NodeMessageBytes({"AB", "CD"}), "AB\r\nCD\r\n\x01");
  EXPECT_EQ(NodeMessageBytes({"AB"}, false), "AB\r\n");
  EXPECT_EQ(NodeFileName(12), "NODE12.RA");
}

// Every field set, texts longer than their fields: each lands at its offset cut to its
// width, and every other byte of the record stays 0.
TEST(Fixture, AFullRecordTouchesOnlyItsFields) {
  // 300 is longer than the widest text field and also more than a length byte can hold. A writer
  // that stored the uncut length would put 300 - 256 = 44 there, which the comparison would show.
  const std::string longText(300, 'n');
  ExitInfoSpec x;
  // Each word has two different bytes and differs from the other words, so both a swapped byte
  // order and two exchanged fields make the test fail.
  x.connectSpeed = 0x1122;
  x.callerName = longText;
  x.callerCity = longText;
  x.commentText = longText;
  x.dataPhone = longText;
  x.voicePhone = longText;
  x.lastCallTime = longText;
  x.lastCallDate = longText;
  x.ansi = true;
  x.avatar = true;
  x.flagSets = {0xA1, 0xB2, 0xC3, 0xD4};
  x.securityLevel = 0x0102;
  x.timesCalled = 0x0304;
  x.uploadCount = 0x0506;
  x.downloadCount = 0x0708;
  x.uploadKB = 0x090A;
  x.downloadKB = 0x0B0C;
  x.minutesUsed = 0x0D0E;
  x.firstCallDate = longText;
  x.birthDate = longText;
  x.callerLanguage = 0x77;
  x.minutesLeft = 0xF0E1;
  x.wantsChat = 1;
  x.statusPage = 9;

  qb::Record want(2363, 0);
  // A field of a given width takes width + 1 bytes, because its length byte stands in front. For
  // example, text(241, 35) fills bytes 241 to 276, and the next field begins at 277.
  auto text = [&](size_t offset, size_t width) {
    want[offset] = static_cast<uint8_t>(width);
    for (size_t i = 1; i <= width; ++i) want[offset + i] = 'n';
  };
  qb::PutU16(want, 0, 0x1122);
  text(241, 35);
  text(277, 25);
  text(543, 80);
  text(628, 15);
  text(644, 15);
  text(660, 5);
  text(666, 8);
  want[675] = 0x08;
  want[676] = 0x02;
  want[677] = 0xA1;
  want[678] = 0xB2;
  want[679] = 0xC3;
  want[680] = 0xD4;
  qb::PutU16(want, 691, 0x0102);
  // From here to 713 the words stand four bytes apart, but only two bytes of each are written. The
  // two behind each must stay 0, which the byte loop below checks.
  qb::PutU16(want, 697, 0x0304);
  qb::PutU16(want, 701, 0x0506);
  qb::PutU16(want, 705, 0x0708);
  qb::PutU16(want, 709, 0x090A);
  qb::PutU16(want, 713, 0x0B0C);
  qb::PutU16(want, 721, 0x0D0E);
  text(1128, 8);
  text(1137, 8);
  want[1156] = 0x77;
  qb::PutU16(want, 1293, 0xF0E1);
  want[1317] = 1;
  want[2263] = 9;
  const qb::Record got = ExitInfoImage(x);
  // The sizes are compared first because the loop indexes both records by the expected size. The
  // loop itself stops at the first difference and names its offset, which is easier to use than a
  // dump of 2363 bytes.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got[i], want[i]) << "EXITINFO.BBS byte " << i;

  // Designated initializers must follow the declaration order of the struct, so reordering the
  // members of OnlineUser stops this from compiling.
  OnlineUser u{.name = longText,
               .line = 7,
               .attribute = 8,
               .handle = longText,
               .speed = 0x2580,
               .city = longText,
               .status = 3,
               .note = longText,
               .extra = 0xBEEF};
  qb::Record wantOn(214, 0);
  auto onText = [&](size_t offset, size_t width) {
    wantOn[offset] = static_cast<uint8_t>(width);
    for (size_t i = 1; i <= width; ++i) wantOn[offset + i] = 'n';
  };
  // These fields cover the record without a gap: 36 + 36 + 1 + 2 + 26 + 1 + 1 + 109 + 2 = 214
  // bytes. A width that is off by one would therefore run into a neighbour.
  onText(0, 35);
  onText(36, 35);
  wantOn[72] = 7;
  qb::PutU16(wantOn, 73, 0x2580);
  onText(75, 25);
  wantOn[101] = 3;
  wantOn[102] = 8;
  onText(103, 108);
  qb::PutU16(wantOn, 212, 0xBEEF);
  const qb::Record gotOn = OnlineUserImage(u);
  ASSERT_EQ(gotOn.size(), wantOn.size());
  for (size_t i = 0; i < wantOn.size(); ++i)
    ASSERT_EQ(gotOn[i], wantOn[i]) << "USERON.BBS byte " << i;

  ConfigRaSpec c;
  c.sysopName = longText;
  c.nodeFilesPath = longText;
  c.statusFore = 1;
  c.statusBack = 2;
  c.highlightFore = 3;
  c.highlightBack = 4;
  c.multiLine = 5;
  qb::Record wantCfg(6331, 0);
  wantCfg[1374] = 35;
  for (size_t i = 1; i <= 35; ++i) wantCfg[1374 + i] = 'n';
  wantCfg[1524] = 1;
  wantCfg[1525] = 2;
  wantCfg[1528] = 3;
  wantCfg[1529] = 4;
  wantCfg[1538] = 5;
  wantCfg[3027] = 79;  // a path is cut to the 79 characters the door uses
  for (size_t i = 1; i <= 79; ++i) wantCfg[3027 + i] = 'n';
  const qb::Record gotCfg = ConfigRaImage(c);
  ASSERT_EQ(gotCfg.size(), wantCfg.size());
  for (size_t i = 0; i < wantCfg.size(); ++i)
    ASSERT_EQ(gotCfg[i], wantCfg[i]) << "CONFIG.RA byte " << i;

  // The name takes bytes 0 to 20 and the flag follows at 21. The two paths adjoin as well: the
  // first ends at 144 + 60 = 204, and the second has its length byte at 205.
  qb::Record wantLang(466, 0);
  wantLang[0] = 20;
  for (size_t i = 1; i <= 20; ++i) wantLang[i] = 'n';
  wantLang[21] = 1;
  wantLang[144] = 60;
  wantLang[205] = 60;
  for (size_t i = 1; i <= 60; ++i) wantLang[144 + i] = wantLang[205 + i] = 'n';
  const qb::Record gotLang = LanguageSlotImage({longText, true, longText, longText});
  ASSERT_EQ(gotLang.size(), wantLang.size());
  for (size_t i = 0; i < wantLang.size(); ++i)
    ASSERT_EQ(gotLang[i], wantLang[i]) << "LANGUAGE.RA byte " << i;
}

// The writers and the file readers report failure as true, hence ASSERT_FALSE around them.
// ReadNodeMessage is the other way round: true means that a message was taken.
TEST(Fixture, WrittenFilesReadBackThroughTheReaders) {
  BbsEnv env;
  const std::string d = env.dir.path();
  ConfigRaSpec c;
  c.sysopName = "Hans Müller"_cp;
  c.statusFore = 14;
  c.statusBack = 1;
  c.highlightFore = 12;
  c.highlightBack = 7;
  c.nodeFilesPath = env.Dir();
  ASSERT_FALSE(WriteConfigRa(d, c));
  ASSERT_FALSE(WriteLanguageRa(d, {{"Deutsch", true, "C:\\TXT\\", "QBOTE.GER"},
                                   {"", false, "", ""},
                                   {"English", true, "C:\\ENG\\", ""},
                                   {"Dansk", false, "", ""}}));
  ASSERT_FALSE(WriteUseronBbs(d, {{.name = "Carl", .line = 4},
                                  {.name = "Anna", .line = 2, .attribute = 8},
                                  {.name = "", .line = 3}}));
  ExitInfoSpec x;
  x.connectSpeed = 14400;
  x.callerName = "Erika Mustermann";
  x.callerCity = "Köln"_cp;
  x.commentText = "Kommentar";
  x.dataPhone = "0221-1";
  x.voicePhone = "0221-2";
  x.lastCallTime = "23:59";
  x.lastCallDate = "12-31-93";
  x.avatar = true;
  x.flagSets = {1, 2, 4, 128};
  x.securityLevel = 255;
  x.timesCalled = 70;
  x.uploadCount = 1;
  x.downloadCount = 2;
  x.uploadKB = 3;
  x.downloadKB = 4;
  x.minutesUsed = 5;
  x.firstCallDate = "01-01-90";
  x.birthDate = "02-02-70";
  x.callerLanguage = 3;
  x.minutesLeft = 42;
  x.wantsChat = 1;
  x.statusPage = 7;
  ASSERT_FALSE(WriteExitInfoBbs(d, x));
  ASSERT_FALSE(WriteDoorSys(d, {"COM4:", "14400", "8", "6"}));
  // Both calls go to the same file, so the second message is queued behind the first and the reads
  // at the end have to take them one by one.
  ASSERT_FALSE(AppendNodeMessage(d, 6, {"Hallo", "Welt"}));
  ASSERT_FALSE(AppendNodeMessage(d, 6, {"Zweite"}));

  qb::RaFiles& ra = env.ra;
  ASSERT_FALSE(ra.ReadConfigRa(env.Path("CONFIG.RA")));
  EXPECT_EQ(ra.Config().SysopName(), "Hans Müller"_cp);
  EXPECT_EQ(ra.Config().StatusFore(), 14);
  EXPECT_EQ(ra.Config().StatusBack(), 1);
  EXPECT_EQ(ra.Config().HighlightFore(), 12);
  EXPECT_EQ(ra.Config().HighlightBack(), 7);
  EXPECT_EQ(ra.Config().MultiLine(), 1);
  EXPECT_EQ(ra.Config().NodeFilesPath(), env.Dir());

  ASSERT_FALSE(ra.ReadLanguages(env.Path("LANGUAGE.RA")));
  // Deutsch and English are the available ones among the four slots, so two entries remain. Get
  // takes a position from 0 in that shortened list, while Number keeps the slot in the file
  // counted from 1: English is entry 1 with number 3.
  ASSERT_EQ(ra.Languages().Count(), 2);
  qb::LanguageEntry e;
  ra.Languages().Get(1, e);
  EXPECT_EQ(e.Name(), "English");
  EXPECT_EQ(e.Number(), 3);
  EXPECT_EQ(e.TextPath(), "C:\\ENG\\");

  ASSERT_FALSE(ra.ReadOnlineUsers(env.Path("USERON.BBS"), env.clock));
  ASSERT_EQ(ra.Online().Count(), 2);
  qb::OnlineRecord r;
  ra.Online().Get(0, r);
  EXPECT_EQ(r.OnlineName(), "Anna");
  EXPECT_EQ(r.OnlineAttribute(), 8);

  ASSERT_FALSE(ra.ReadExitInfo(env.Path("EXITINFO.BBS")));
  const qb::ExitInfo& xi = ra.Exit();
  EXPECT_EQ(xi.ConnectSpeed(), 14400);
  EXPECT_EQ(xi.CallerName(), "Erika Mustermann");
  // The ö was converted to the single code page 437 byte 94h before it was stored, so its length
  // counts as one character.
  EXPECT_EQ(xi.CallerCity(), "K\x94ln");
  EXPECT_EQ(xi.CommentText(), "Kommentar");
  EXPECT_EQ(xi.DataPhone(), "0221-1");
  EXPECT_EQ(xi.VoicePhone(), "0221-2");
  EXPECT_EQ(xi.LastCallTime(), "23:59");
  EXPECT_EQ(xi.LastCallDate(), "12-31-93");
  // Only Avatar was switched on, which shows that the two flags are read independently of each
  // other.
  EXPECT_FALSE(xi.HasAnsi());
  EXPECT_TRUE(xi.HasAvatar());
  EXPECT_EQ(xi.FlagSetA(), 1);
  EXPECT_EQ(xi.FlagSetD(), 128);
  EXPECT_EQ(xi.SecurityLevel(), 255);
  EXPECT_EQ(xi.TimesCalled(), 70);
  EXPECT_EQ(xi.UploadCount(), 1);
  EXPECT_EQ(xi.DownloadCount(), 2);
  EXPECT_EQ(xi.UploadKB(), 3);
  EXPECT_EQ(xi.DownloadKB(), 4);
  EXPECT_EQ(xi.MinutesUsed(), 5);
  EXPECT_EQ(xi.FirstCallDate(), "01-01-90");
  EXPECT_EQ(xi.BirthDate(), "02-02-70");
  EXPECT_EQ(xi.CallerLanguage(), 3);
  EXPECT_EQ(xi.MinutesLeft(), 42);
  EXPECT_EQ(xi.WantsChat(), 1);
  EXPECT_EQ(xi.StatusPage(), 7);

  qb::DoorSys ds;
  ASSERT_FALSE(qb::ReadDoorSys(ra, env.Path("DOOR.SYS"), ds));
  // The reader turns the port name into a number from 0, so COM4: gives 3. The line number is
  // passed on unchanged.
  EXPECT_EQ(ds.portNumber, 3);
  EXPECT_EQ(ds.lineNumber, 6);

  // The directory comes from the configuration, so CONFIG.RA must have been read before this
  // point.
  ASSERT_TRUE(ra.ReadNodeMessage(ra.Config().NodeFilesPath(), 6));
  EXPECT_EQ(ra.MessageLines()[0], "Hallo");
  EXPECT_EQ(ra.MessageLines()[1], "Welt");
  // The second message has one line, so the "Welt" left by the first must be cleared. With both
  // messages taken, the file itself is gone.
  ASSERT_TRUE(ra.ReadNodeMessage(ra.Config().NodeFilesPath(), 6));
  EXPECT_EQ(ra.MessageLines()[0], "Zweite");
  EXPECT_EQ(ra.MessageLines()[1], "");
  EXPECT_FALSE(env.dos.IsFile(env.Path("NODE6.RA")));
}

// Runs qbote-mkbbs with `args`; returns its exit code (-1 when it did not end in 10 s) and
// its output in `out`.
int RunMkbbs(const std::vector<std::string>& args, std::string& out) {
  // QBOTE_BIN_DIR has to expand to a string literal, because it is joined to the program name by
  // literal concatenation.
  return qbt::RunProgram(QBOTE_BIN_DIR "/qbote-mkbbs", args, out);
}

TEST(Mkbbs, CreatesABbsTheReadersAccept) {
  qbt::TempDir top;
  std::string dir = top.File("bbs");  // created by the program
  std::string out;
  // clang-format off
  std::vector<std::string> args = {
      "--dir", dir,
      "config", "--sysop", "Jörg Sysop", "--nodes", dir + "/", "--multiline", "1",
      "language", "--new", "--name", "Deutsch", "--available", "--text-path", "C:\\TXT",
      "language", "--name", "Free", "--unavailable",
      "language", "--name", "Français",
      "useron", "--new", "--name", "Carl", "--line", "3",
      "useron", "--name", "Anna", "--line", "2", "--attr", "8",
      "exitinfo", "--dir", dir + "/line3", "--name", "Erika", "--ansi", "--avatar",
          "--language", "3", "--minutes-left", "60", "--minutes-used", "0x10",
          "--status-page", "2", "--wants-chat",
      "doorsys", "--port", "COM2:", "--line", "3",
      "node", "--dir", dir, "--line", "5", "--text", "Grüße", "--text", "zwei"};
  // clang-format on
  ASSERT_EQ(RunMkbbs(args, out), 0) << out;

  // This environment supplies only the readers, the clock and the file access. The files under
  // test lie in the directory the program created.
  BbsEnv env;
  qb::RaFiles& ra = env.ra;
  ASSERT_FALSE(ra.ReadConfigRa(dir + "/CONFIG.RA"));
  EXPECT_EQ(ra.Config().SysopName(), "J\x94rg Sysop");
  EXPECT_EQ(ra.Config().MultiLine(), 1);
  ASSERT_FALSE(ra.ReadLanguages(dir + "/LANGUAGE.RA"));
  // The second language was written as unavailable and is skipped, but it still uses up slot 2.
  // Français therefore becomes entry 1 with number 3, and it is available although no such option
  // was given.
  ASSERT_EQ(ra.Languages().Count(), 2);
  qb::LanguageEntry e;
  ra.Languages().Get(1, e);
  // The literal is split because the a that follows is a hex digit and would otherwise extend the
  // escape.
  EXPECT_EQ(e.Name(),
            "Fran\x87"
            "ais");
  EXPECT_EQ(e.Number(), 3);
  ASSERT_FALSE(ra.ReadOnlineUsers(dir + "/USERON.BBS", env.clock));
  ASSERT_EQ(ra.Online().Count(), 2);
  // exitinfo's --dir holds for doorsys after it, but not for config before it.
  EXPECT_FALSE(env.dos.IsFile(dir + "/line3/CONFIG.RA"));
  EXPECT_FALSE(env.dos.IsFile(dir + "/DOOR.SYS"));
  ASSERT_FALSE(ra.ReadExitInfo(dir + "/line3/EXITINFO.BBS"));
  EXPECT_EQ(ra.Exit().CallerName(), "Erika");
  EXPECT_TRUE(ra.Exit().HasAnsi());
  EXPECT_TRUE(ra.Exit().HasAvatar());
  EXPECT_EQ(ra.Exit().CallerLanguage(), 3);
  EXPECT_EQ(ra.Exit().MinutesLeft(), 60);
  // The argument was 0x10, so numbers may be given in hexadecimal: 16 minutes.
  EXPECT_EQ(ra.Exit().MinutesUsed(), 16);
  EXPECT_EQ(ra.Exit().StatusPage(), 2);
  EXPECT_EQ(ra.Exit().WantsChat(), 1);
  qb::DoorSys ds;
  ASSERT_FALSE(qb::ReadDoorSys(ra, dir + "/line3/DOOR.SYS", ds));
  EXPECT_EQ(ds.portNumber, 1);
  EXPECT_EQ(ds.lineNumber, 3);
  // The node command names the top directory again, since the one given to exitinfo would still
  // apply. That is where the configured node path points.
  ASSERT_TRUE(ra.ReadNodeMessage(ra.Config().NodeFilesPath(), 5));
  EXPECT_EQ(ra.MessageLines()[0],
            "Gr\x81\xe1"
            "e");
  EXPECT_EQ(ra.MessageLines()[1], "zwei");
}

TEST(Mkbbs, SizeNoneAndBadArguments) {
  qbt::TempDir dir;
  std::string out;
  // One run carries out three commands. --size cuts the 2363-byte record down to 2000, --new with
  // --none leaves an empty user file, and doorsys fills in the port, speed and data bits itself.
  // Its line is plain text, so X is accepted here, while useron refuses a line that is no number.
  ASSERT_EQ(RunMkbbs({"--dir", dir.path(), "exitinfo", "--size", "2000", "useron", "--new",
                      "--none", "doorsys", "--line", "X"},
                     out),
            0)
      << out;
  EXPECT_EQ(dir.Read("EXITINFO.BBS").size(), 2000u);
  EXPECT_EQ(dir.Read("USERON.BBS"), "");
  EXPECT_EQ(dir.Read("DOOR.SYS"), "COM1:\r\n38400\r\n8\r\nX\r\n");

  // Code 2 stands for arguments that cannot be understood, including 256 as a line that does not
  // fit into a byte. A node message without a line ends with 1 instead.
  struct Case {
    std::vector<std::string> args;
    int code;
  } cases[] = {
      {{}, 2},
      {{"bogus"}, 2},
      {{"config", "--bogus"}, 2},
      {{"config", "--multiline"}, 2},
      {{"useron", "--line", "256"}, 2},
      {{"useron", "--line", "two"}, 2},
      {{"node", "--text", "x"}, 1},
      {{"--help"}, 0},
  };
  for (const Case& c : cases) {
    // The directory goes in front of every case, so the case without arguments is a run that has
    // an option but no command.
    std::vector<std::string> args = {"--dir", dir.path()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(RunMkbbs(args, out), c.code) << qbt::Dump(out);
  }
  // This looks at the output of the last run, so --help has to stay the last case.
  EXPECT_NE(out.find("Usage: qbote-mkbbs"), std::string::npos);
}

}  // namespace
