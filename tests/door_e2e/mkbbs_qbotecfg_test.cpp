// qbote-mkbbs qbotecfg as a real process: the QBOTE.CFG it writes is the one SETUP creates,
// and the door's reader takes its settings and language records.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/bytes.h"
#include "common/config.h"
#include "common/texttable.h"
#include "door_process.h"
#include "platform/linux/real_dos.h"
#include "support/dump.h"

namespace qb {
namespace {

const std::string kMkbbs = QBOTE_BIN_DIR "/qbote-mkbbs";

TEST(MkbbsQboteCfg, WithoutOptionsWritesTheFileSetupCreates) {
  qbt::TempDir dir;
  std::string out;
  ASSERT_EQ(qbt::RunProgram(kMkbbs, {"--dir", dir.path(), "qbotecfg"}, out), 0) << out;

  // What SETUP writes when it finds no QBOTE.CFG.
  qbt::TempDir setup;
  RealDos dos("/bin/true");
  ConfigHeader header;
  SetConfigDefaults(header);
  LanguageList list;
  ASSERT_EQ(LoadConfig(dos, setup.File("QBOTE.CFG"), header, list), LoadConfigResult::Created);
  EXPECT_EQ(qbt::Dump(dir.Read("QBOTE.CFG")), qbt::Dump(setup.Read("QBOTE.CFG")));
}

TEST(MkbbsQboteCfg, SettingsAndLanguagesReachTheDoorsReader) {
  qbt::TempDir dir;
  std::string out;
  ASSERT_EQ(
      qbt::RunProgram(kMkbbs,
                      {"--dir", dir.path(), "qbotecfg", "--log-limit", "-1", "--error-timeout", "0",
                       "--notify-timeout", "45", "--chat-timeout", "32767", "--language",
                       "1:QBOTE.ENG:English", "--language", "7:QBOTE.FRA:Francais"},
                      out),
      0)
      << out;
  const std::string file = dir.Read("QBOTE.CFG");
  ASSERT_EQ(file.size(), 1790u + 3 * 466);
  const Record bytes(file.begin(), file.end());
  EXPECT_EQ(GetU16(bytes, 676), 0xFFFF);  // -1 kB: the log is emptied at every start
  EXPECT_EQ(GetU16(bytes, 684), 3);       // DEFAULT, English, the record for language 7

  // The door's reading, after LANGUAGE.RA gave English as language 1.
  RealDos dos("/bin/true");
  LanguageList languages;
  languages.Create();
  LanguageEntry english;
  english.SetName("English");
  english.SetNumber(1);
  EXPECT_FALSE(languages.Append(english));
  ConfigHeader header;
  ASSERT_FALSE(ReadConfig(dos, dir.File("QBOTE.CFG"), header, languages));
  EXPECT_EQ(header.LogLimitKB(), -1);
  EXPECT_EQ(header.ErrorTimeout(), 0);
  EXPECT_EQ(header.NotifyTimeout(), 45);
  EXPECT_EQ(header.ChatTimeout(), 32767);
  EXPECT_EQ(TextTableFileFor(languages, 0), "QBOTE.GER");
  EXPECT_EQ(TextTableFileFor(languages, 1), "QBOTE.ENG");
  EXPECT_EQ(TextTableFileFor(languages, 7), "QBOTE.FRA");
  EXPECT_EQ(languages.Count(), 3);  // English merged; DEFAULT and language 7 appended
}

// Numbers are decimal, leading zeros included, or hexadecimal after 0x.
TEST(MkbbsQboteCfg, NumbersAreDecimalOrHexadecimal) {
  qbt::TempDir dir;
  std::string out;
  ASSERT_EQ(
      qbt::RunProgram(kMkbbs,
                      {"--dir", dir.path(), "qbotecfg", "--log-limit", "010", "--error-timeout",
                       "08", "--notify-timeout", "0x2D", "--chat-timeout", "-0x10"},
                      out),
      0)
      << out;
  RealDos dos("/bin/true");
  LanguageList languages;
  languages.Create();
  ConfigHeader header;
  ASSERT_FALSE(ReadConfig(dos, dir.File("QBOTE.CFG"), header, languages));
  EXPECT_EQ(header.LogLimitKB(), 10);
  EXPECT_EQ(header.ErrorTimeout(), 8);
  EXPECT_EQ(header.NotifyTimeout(), 45);
  EXPECT_EQ(header.ChatTimeout(), -16);
}

TEST(MkbbsQboteCfg, BadValuesWriteNothing) {
  struct Case {
    std::vector<std::string> args;
    int code;
  };
  const Case cases[] = {
      {{"--language", "x:QBOTE.GER"}, 2},
      {{"--language", "256:QBOTE.GER"}, 2},
      {{"--language", "1:"}, 2},
      {{"--language", "QBOTE.GER"}, 2},
      // The name is required: SETUP matches records by name, and a nameless record of a
      // language would be duplicated, emptied, by the next save.
      {{"--language", "1:QBOTE.GER"}, 2},
      {{"--language", "1:QBOTE.GER:"}, 2},
      {{"--language", "1::Deutsch"}, 2},
      {{"--language", "1:QBOTE.GER:" + std::string(21, 'n')}, 2},
      {{"--log-limit", "32768"}, 2},
      {{"--chat-timeout", "-32769"}, 2},
      {{"--notify-timeout", "soon"}, 2},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += " " + a;
    SCOPED_TRACE(shown);
    qbt::TempDir dir;
    std::vector<std::string> args{"--dir", dir.path(), "qbotecfg"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string out;
    EXPECT_EQ(qbt::RunProgram(kMkbbs, args, out), c.code) << out;
    EXPECT_FALSE(std::filesystem::exists(dir.File("QBOTE.CFG")));
  }
  // A door directory whose QBOTE.CFG path the door would cut at 79 characters.
  qbt::TempDir top;
  const std::string deep = top.path() + "/" + std::string(80, 'd');
  std::string out;
  EXPECT_EQ(qbt::RunProgram(kMkbbs, {"--dir", deep, "qbotecfg"}, out), 1) << out;
  EXPECT_FALSE(std::filesystem::exists(deep + "/QBOTE.CFG"));
}

TEST(MkbbsQboteCfg, ALanguageWithoutItsNameIsRefusedWithTheUsage) {
  qbt::TempDir dir;
  std::string out;
  EXPECT_EQ(
      qbt::RunProgram(kMkbbs, {"--dir", dir.path(), "qbotecfg", "--language", "1:QBOTE.ENG"}, out),
      2);
  EXPECT_NE(out.find("qbotecfg --language: '1:QBOTE.ENG' is not N:FILE:NAME"), std::string::npos)
      << out;
  EXPECT_NE(out.find("Try 'qbote-mkbbs --help'."), std::string::npos) << out;
  EXPECT_FALSE(std::filesystem::exists(dir.File("QBOTE.CFG")));
}

}  // namespace
}  // namespace qb
