// qbote-mkbbs texttable as a real process: the file it writes is the one SETUP writes, and the
// door's text table takes its entries.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/bytes.h"
#include "common/cp437.h"
#include "common/texttable.h"
#include "door_process.h"
#include "platform/linux/real_dos.h"
#include "support/dump.h"

namespace qb {
namespace {

const std::string kMkbbs = QBOTE_BIN_DIR "/qbote-mkbbs";

TEST(MkbbsTextTable, BuiltinIsTheFileSetupSaves) {
  qbt::TempDir dir;
  std::string out;
  ASSERT_EQ(qbt::RunProgram(kMkbbs, {"--dir", dir.path(), "texttable", "--builtin"}, out), 0)
      << out;
  RealDos dos("/bin/true");
  TextTable table;
  ASSERT_FALSE(BuildSetupTextTable(table));
  ASSERT_FALSE(SaveTextTable(dos, dir.File("SETUP.GER"), table));
  const std::string file = dir.Read("QBOTE.GER");  // the default name
  EXPECT_EQ(qbt::Dump(file), qbt::Dump(dir.Read("SETUP.GER")));
  ASSERT_EQ(file.size(), 262u + 14 * 514);
  EXPECT_EQ(file.substr(256, 6), std::string("\x05v1.00", 6));
}

TEST(MkbbsTextTable, EntriesReplaceOrAddAndReachTheDoor) {
  qbt::TempDir dir;
  std::string out;
  ASSERT_EQ(qbt::RunProgram(kMkbbs,
                            {"--dir", dir.path(), "texttable", "--file", "QBOTE.ENG", "--builtin",
                             "--entry", "1:Whom do you want to page ?", "--entry", "4:GO",
                             "--entry", "20:Grüße", "--entry", "-3:"},
                            out),
            0)
      << out;
  const std::string file = dir.Read("QBOTE.ENG");
  ASSERT_EQ(file.size(), 262u + 16 * 514);
  // The added entry 20: its text as caption and text, then its number.
  const Record added(file.begin() + 262 + 14 * 514, file.begin() + 262 + 15 * 514);
  EXPECT_EQ(GetText(added, 0, 255), "Grüße"_cp);
  EXPECT_EQ(GetText(added, 256, 255), "Grüße"_cp);
  EXPECT_EQ(GetS16(added, 512), 20);

  // The door's table for a caller whose language names the file.
  RealDos dos("/bin/true");
  LanguageList languages;
  languages.Create();
  LanguageEntry english;
  english.SetNumber(2);
  english.SetTextTableFile("QBOTE.ENG");
  languages.Append(english);
  TextTable table;
  ASSERT_FALSE(BuildTextTable(dos, dir.path() + "/", languages, 2, table));
  EXPECT_EQ(table.EntryTextOf(1), "Whom do you want to page ?");
  EXPECT_EQ(table.EntryTextOf(4), "GO");
  EXPECT_EQ(table.EntryTextOf(5), "ABBRUCH");  // not given: the built-in text
  EXPECT_EQ(table.EntryTextOf(20), "Grüße"_cp);
  EXPECT_EQ(table.Count(), 16);
}

TEST(MkbbsTextTable, BadValuesWriteNothing) {
  struct Case {
    std::vector<std::string> args;
    int code;
  };
  const Case cases[] = {
      {{"--entry", "x:text"}, 2},     {{"--entry", "1"}, 2},      {{"--entry", ":text"}, 2},
      {{"--entry", "32768:text"}, 2}, {{"--entry", "-:text"}, 2}, {{"--file", ""}, 2},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += " " + a;
    SCOPED_TRACE(shown);
    qbt::TempDir dir;
    std::vector<std::string> args{"--dir", dir.path(), "texttable"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string out;
    EXPECT_EQ(qbt::RunProgram(kMkbbs, args, out), c.code) << out;
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  }
  // A path the door would cut at 79 characters.
  qbt::TempDir top;
  const std::string deep = top.path() + "/" + std::string(80, 'd');
  std::string out;
  EXPECT_EQ(qbt::RunProgram(kMkbbs, {"--dir", deep, "texttable"}, out), 1) << out;
  EXPECT_FALSE(std::filesystem::exists(deep + "/QBOTE.GER"));
}

}  // namespace
}  // namespace qb
