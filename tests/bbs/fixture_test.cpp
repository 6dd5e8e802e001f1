// The fixture writer: its bytes at the readers' offsets, round trips through the readers,
// and qbote-mkbbs as a real process.
#include "tools/mkbbs/fixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "bbs_env.h"
#include "common/cp437.h"
#include "door/bbs/door_sys.h"
#include "door/bbs/ra_files.h"

namespace {

using namespace qb::fixture;
using qb::operator""_cp;
using qbt::BbsEnv;

TEST(Fixture, RecordsHaveTheirSizesAndOnlyTheGivenFields) {
  ConfigRaSpec c;
  c.sysopName = "Sysop";
  c.nodeFilesPath = "C:\\RA\\";
  qb::Record config = ConfigRaImage(c);
  ASSERT_EQ(config.size(), 6331u);
  qb::Record want(6331, 0);
  want[1374] = 5;
  qb::PutBytes(want, 1375, "Sysop");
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
  qb::PutBytes(wantLang, 0,
               "\x07"
               "Deutsch");
  wantLang[21] = 1;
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
  x.callerName = "";
  x.connectSpeed = 0;
  x.minutesLeft = 0x1234;
  x.statusPage = 0;
  x.ansi = true;
  x.avatar = true;
  qb::Record exit = ExitInfoImage(x);
  ASSERT_EQ(exit.size(), 2363u);
  qb::Record wantExit(2363, 0);
  wantExit[675] = 8;
  wantExit[676] = 2;
  wantExit[1293] = 0x34;
  wantExit[1294] = 0x12;
  EXPECT_EQ(exit, wantExit);

  EXPECT_EQ(DoorSysText({"COM2:", "38400", "8", "3"}), "COM2:\r\n38400\r\n8\r\n3\r\n");
  EXPECT_EQ(NodeMessageBytes({"AB", "CD"}), "AB\r\nCD\r\n\x01");
  EXPECT_EQ(NodeMessageBytes({"AB"}, false), "AB\r\n");
  EXPECT_EQ(NodeFileName(12), "NODE12.RA");
}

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
  ASSERT_EQ(ra.Languages().Count(), 2);
  qb::LanguageEntry e;
  ra.Languages().Get(1, e);
  EXPECT_EQ(e.Name(), "English");
  EXPECT_EQ(e.Number(), 3);
  EXPECT_EQ(e.TextPath(), "C:\\ENG\\");

  ASSERT_FALSE(ra.ReadOnlineUsers(env.Path("USERON.BBS")));
  ASSERT_EQ(ra.Online().Count(), 2);
  qb::OnlineRecord r;
  ra.Online().Get(0, r);
  EXPECT_EQ(r.OnlineName(), "Anna");
  EXPECT_EQ(r.OnlineAttribute(), 8);

  ASSERT_FALSE(ra.ReadExitInfo(env.Path("EXITINFO.BBS")));
  const qb::ExitInfo& xi = ra.Exit();
  EXPECT_EQ(xi.ConnectSpeed(), 14400);
  EXPECT_EQ(xi.CallerName(), "Erika Mustermann");
  EXPECT_EQ(xi.CallerCity(), "K\x94ln");
  EXPECT_EQ(xi.CommentText(), "Kommentar");
  EXPECT_EQ(xi.DataPhone(), "0221-1");
  EXPECT_EQ(xi.VoicePhone(), "0221-2");
  EXPECT_EQ(xi.LastCallTime(), "23:59");
  EXPECT_EQ(xi.LastCallDate(), "12-31-93");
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
  EXPECT_EQ(ds.portNumber, 3);
  EXPECT_EQ(ds.lineNumber, 6);

  ASSERT_TRUE(ra.ReadNodeMessage(ra.Config().NodeFilesPath(), 6));
  EXPECT_EQ(ra.MessageLines()[0], "Hallo");
  EXPECT_EQ(ra.MessageLines()[1], "Welt");
  ASSERT_TRUE(ra.ReadNodeMessage(ra.Config().NodeFilesPath(), 6));
  EXPECT_EQ(ra.MessageLines()[0], "Zweite");
  EXPECT_EQ(ra.MessageLines()[1], "");
  EXPECT_FALSE(env.dos.IsFile(env.Path("NODE6.RA")));
}

// Runs qbote-mkbbs with `args`; returns its exit code (-1 when it did not end in 10 s) and
// its output in `out`.
int RunMkbbs(const std::vector<std::string>& args, std::string& out) {
  int pipefd[2];
  if (pipe2(pipefd, O_CLOEXEC) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipefd[1], 1);
    dup2(pipefd[1], 2);
    std::vector<char*> argv;
    std::string prog = QBOTE_BIN_DIR "/qbote-mkbbs";
    argv.push_back(prog.data());
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(prog.c_str(), argv.data());
    _exit(127);
  }
  close(pipefd[1]);
  out.clear();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool ended = false;
  while (!ended) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    pollfd p{pipefd[0], POLLIN, 0};
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) != 1) break;
    char buf[4096];
    ssize_t n = read(pipefd[0], buf, sizeof buf);
    if (n <= 0) {
      ended = true;
    } else {
      out.append(buf, static_cast<size_t>(n));
    }
  }
  close(pipefd[0]);
  if (!ended) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!ended || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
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

  BbsEnv env;
  qb::RaFiles& ra = env.ra;
  ASSERT_FALSE(ra.ReadConfigRa(dir + "/CONFIG.RA"));
  EXPECT_EQ(ra.Config().SysopName(), "J\x94rg Sysop");
  EXPECT_EQ(ra.Config().MultiLine(), 1);
  ASSERT_FALSE(ra.ReadLanguages(dir + "/LANGUAGE.RA"));
  ASSERT_EQ(ra.Languages().Count(), 2);
  qb::LanguageEntry e;
  ra.Languages().Get(1, e);
  EXPECT_EQ(e.Name(),
            "Fran\x87"
            "ais");
  EXPECT_EQ(e.Number(), 3);
  ASSERT_FALSE(ra.ReadOnlineUsers(dir + "/USERON.BBS"));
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
  EXPECT_EQ(ra.Exit().MinutesUsed(), 16);
  EXPECT_EQ(ra.Exit().StatusPage(), 2);
  EXPECT_EQ(ra.Exit().WantsChat(), 1);
  qb::DoorSys ds;
  ASSERT_FALSE(qb::ReadDoorSys(ra, dir + "/line3/DOOR.SYS", ds));
  EXPECT_EQ(ds.portNumber, 1);
  EXPECT_EQ(ds.lineNumber, 3);
  ASSERT_TRUE(ra.ReadNodeMessage(ra.Config().NodeFilesPath(), 5));
  EXPECT_EQ(ra.MessageLines()[0],
            "Gr\x81\xe1"
            "e");
  EXPECT_EQ(ra.MessageLines()[1], "zwei");
}

TEST(Mkbbs, SizeNoneAndBadArguments) {
  qbt::TempDir dir;
  std::string out;
  ASSERT_EQ(RunMkbbs({"--dir", dir.path(), "exitinfo", "--size", "2000", "useron", "--new",
                      "--none", "doorsys", "--line", "X"},
                     out),
            0)
      << out;
  EXPECT_EQ(dir.Read("EXITINFO.BBS").size(), 2000u);
  EXPECT_EQ(dir.Read("USERON.BBS"), "");
  EXPECT_EQ(dir.Read("DOOR.SYS"), "COM1:\r\n38400\r\n8\r\nX\r\n");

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
    std::vector<std::string> args = {"--dir", dir.path()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(RunMkbbs(args, out), c.code) << qbt::Dump(out);
  }
  EXPECT_NE(out.find("Usage: qbote-mkbbs"), std::string::npos);
}

}  // namespace
