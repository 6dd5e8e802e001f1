// qbote-mkbbs lays out a standalone door: DOOR32.SYS, the full DOOR.SYS, the network key and
// the prepared screen files, through the real program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <string>

#include "door/bbs/drop_caller.h"
#include "support/dump.h"
#include "support/run_program.h"

namespace {

// Runs the program once with four subcommands in a row, then checks each result in the same
// temporary directory. The options after a subcommand apply to that subcommand alone, so both drop
// files can take a --name and a --minutes-left of their own. DOOR32.SYS is compared byte for byte,
// while DOOR.SYS goes through the door's own parser.
const std::string kMkbbs = std::string(QBOTE_BIN_DIR) + "/qbote-mkbbs";

TEST(MkbbsStandalone, DropFilesKeyAndScreens) {
  qbt::TempDir dir;
  const std::string d = dir.path();
  std::string out;
  ASSERT_EQ(qbt::RunProgram(kMkbbs,
                            {"--dir",
                             d,
                             "key",
                             "screens",
                             "--english",
                             "door32sys",
                             "--handle",
                             "3",
                             "--name",
                             "Erika Müster",
                             "--alias",
                             "Eri",
                             "--minutes-left",
                             "45",
                             "--emulation",
                             "2",
                             "--node",
                             "7",
                             "doorsys",
                             "--line",
                             "4",
                             "--name",
                             "Hans Meier",
                             "--minutes-left",
                             "30",
                             "--graphics",
                             "NG"},
                            out),
            0)
      << out;
  EXPECT_EQ(qbt::Dump(dir.Read("DOOR32.SYS")),
            qbt::Dump("2\r\n3\r\n38400\r\nqbote-mkbbs\r\n1\r\nErika M\x81ster\r\nEri\r\n10\r\n"
                      "45\r\n2\r\n7\r\n"));
  const std::string doorSys = dir.Read("DOOR.SYS");
  EXPECT_TRUE(doorSys.starts_with("COM1:\r\n38400\r\n8\r\n4\r\n0\r\n")) << qbt::Dump(doorSys);
  // The span only borrows the string's bytes, so the string must outlive every use of it.
  const auto bytes = [](const std::string& s) {
    return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  };
  EXPECT_EQ(qb::DropFileLines(bytes(doorSys)).size(), 52u);
  const auto caller = qb::ParseDropCaller(qb::DropFileKind::DoorSys, bytes(doorSys));
  ASSERT_TRUE(caller.has_value());
  EXPECT_EQ(caller->name, "Hans Meier");
  EXPECT_EQ(caller->minutesLeft, 30);
  // NG, given with --graphics, is what has to read back as Plain.
  EXPECT_EQ(caller->emulation, qb::TerminalMode::Plain);

  struct stat st {};
  ASSERT_EQ(stat(dir.File("QBOTE.KEY").c_str(), &st), 0);
  // The mask drops the file type bits, leaving the permissions: read and write for the owner
  // alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // regex_match must cover the whole file, so anything beyond 64 lowercase hex digits and one
  // newline fails.
  EXPECT_TRUE(std::regex_match(dir.Read("QBOTE.KEY"), std::regex("[0-9a-f]{64}\n")));
  for (const char* name : {"NEEDANSI", "NOUSER", "NOTASK"})
    for (const char* ext : {".ASC", ".ANS", ".AVT"})
      EXPECT_TRUE(std::filesystem::is_regular_file(dir.File(std::string(name) + ext)))
          << name << ext;
  EXPECT_NE(dir.Read("NOTASK.ASC").find("All chat places are taken"), std::string::npos);
  // ESC[2J is the ANSI sequence that clears the screen.
  EXPECT_NE(dir.Read("NOTASK.ANS").find("\x1b[2J"), std::string::npos);
}

}  // namespace
