/*
 * Checks palettes in memory and as files against images put together by hand, byte by byte.
 * Helpers build the header and record images; the tests write them to a temporary directory and
 * load them through TestDos, or pass the same bytes straight to the parser. Most results are
 * compared as the short text that Describe makes of a palette. The list, load and save calls
 * return true on failure, which is why success is written as EXPECT_FALSE or ASSERT_FALSE.
 */
#include "common/palette.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "common/cp437.h"
#include "fixture.h"

namespace qb {
namespace {

using qbt::Counted;
using qbt::Le16;
using qbt::Place;
using qbt::TempDir;
using qbt::TestDos;

// One 84-byte record: the counted name from offset 0, the attribute at 81 and the number at 82-83,
// low byte first. The name may have at most 80 characters, since it must end before offset 81.
std::string EntryImage(int number, uint8_t attr, std::string_view name) {
  std::string img(84, '\0');
  Place(img, 0, Counted(name));
  img[81] = static_cast<char>(attr);
  Place(img, 82, Le16(number));
  return img;
}

// The 264 bytes before the records: 256 zero bytes, the counted version text at 256-261 and two
// bytes that the caller may choose at 262-263.
std::string HeaderImage(uint8_t tail0 = 0, uint8_t tail1 = 0) {
  std::string img(264, '\0');
  Place(img, 256, Counted("v1.00"));
  img[262] = static_cast<char>(tail0);
  img[263] = static_cast<char>(tail1);
  return img;
}

// "number=attr" of every entry in order.
std::string Describe(const Palette& p) {
  std::string out;
  for (int pos = 1; pos <= p.Count(); ++pos) {
    PaletteEntry e;
    EXPECT_FALSE(p.Get(pos, e));
    char buf[16];
    std::snprintf(buf, sizeof buf, "%s%d=%02X", out.empty() ? "" : " ", e.ElementNumber(),
                  e.Attribute());
    out += buf;
  }
  return out;
}

// Element 11 is absent, so these are 25 entries, and from element 12 on the position is one less
// than the number.
constexpr const char* kDoorBuiltin =
    "1=7F 2=1B 3=07 4=1A 5=2F 6=4F 7=3F 8=1A 9=1C 10=1B 12=07 13=07 14=0F 15=07 16=0F 17=07 "
    "18=0F 19=07 20=0F 21=07 22=0F 23=07 24=0F 25=7F 26=7F";
// Without elements 3, 11 and 12 there are 23 entries. Element 6 stands at position 5 and element
// 26 at position 23, which the offsets in the save tests rely on.
constexpr const char* kSetupBuiltin =
    "1=7F 2=1B 4=1A 5=2F 6=4F 7=3F 8=1A 9=1C 10=1B 13=07 14=0F 15=07 16=0F 17=07 18=0F 19=07 "
    "20=0F 21=07 22=0F 23=07 24=0F 25=7F 26=7F";

// Before Create() the list counts -1 and refuses Append. Positions 0 and Count() + 1 are refused
// too, and a refused Get leaves the caller's entry as it was. Put replaces an entry but does not
// extend the list.
TEST(Palette, ListOperationsUseOneBasedPositions) {
  Palette p;
  EXPECT_EQ(p.Count(), -1);
  PaletteEntry e(5, 0x2F, "x");
  EXPECT_TRUE(p.Append(e));
  p.Create();
  EXPECT_EQ(p.Count(), 0);
  EXPECT_FALSE(p.Append(e));
  PaletteEntry out(9, 9, "untouched");
  EXPECT_TRUE(p.Get(0, out));
  EXPECT_TRUE(p.Get(2, out));
  EXPECT_EQ(out.ElementName(), "untouched");
  EXPECT_TRUE(p.Put(2, out));
  EXPECT_FALSE(p.Get(1, out));
  EXPECT_EQ(out.ElementNumber(), 5);
  out.SetAttribute(0x30);
  EXPECT_FALSE(p.Put(1, out));
  EXPECT_EQ(PaletteAttr(p, 5), 0x30);
}

TEST(Palette, BuiltinPalettesOfBothPrograms) {
  TestDos dos;
  TempDir dir;  // no QBOTE.PAL: the door starts with its built-in palette
  Palette door;
  ASSERT_FALSE(BuildPalette(dos, dir.path() + "/", door));
  EXPECT_EQ(Describe(door), kDoorBuiltin);
  Palette setup;
  ASSERT_FALSE(BuildSetupPalette(setup));
  EXPECT_EQ(Describe(setup), kSetupBuiltin);

  PaletteEntry e;
  EXPECT_FALSE(door.Get(1, e));
  EXPECT_EQ(e.ElementName(), "Benachrichtigungs-Auswahl Arbeitsblatt");
  EXPECT_FALSE(door.Get(11, e));
  EXPECT_EQ(e.ElementNumber(), 12);
  EXPECT_EQ(e.ElementName(), "");
  EXPECT_FALSE(setup.Get(6, e));
  EXPECT_EQ(e.ElementName(), "START/ABBRUCH-Schalter");

  EXPECT_EQ(PaletteAttr(door, 6), 0x4F);
  EXPECT_EQ(PaletteBack(door, 6), 0x4);
  EXPECT_EQ(PaletteFore(door, 6), 0xF);
  // An element that does not exist is black on black.
  EXPECT_EQ(PaletteAttr(door, 11), 0);
  EXPECT_EQ(PaletteBack(setup, 3), 0);
  EXPECT_EQ(PaletteFore(setup, 12), 0);
}

TEST(Palette, LookupTakesTheFirstEntryWithTheNumber) {
  Palette p;
  p.Create();
  EXPECT_FALSE(p.Append(PaletteEntry(4, 0x1A, "a")));
  EXPECT_FALSE(p.Append(PaletteEntry(4, 0x2B, "b")));
  EXPECT_EQ(PaletteAttr(p, 4), 0x1A);
  EXPECT_EQ(PaletteBack(p, 4), 0x1);
  EXPECT_EQ(PaletteFore(p, 4), 0xA);
  // Bit 7 (blink) belongs to the background value.
  EXPECT_FALSE(p.Append(PaletteEntry(40, 0xCE, "blink")));
  // CE has the high half C, binary 1100: the blink bit 8 plus colour 4.
  EXPECT_EQ(PaletteBack(p, 40), 0xC);
}

struct LoadCase {
  const char* what;
  std::string records;  // behind the 264-byte header
  std::string door;     // Describe() afterwards, door
  std::string setup;    // and SETUP
};

// Changes the first match only. "3=07" is also part of "13=07", but element 3 comes earlier in the
// door's string. Without a match the text comes back unchanged, so a mistyped pattern would expect
// the built-in palette.
std::string Replace(std::string s, std::string_view from, std::string_view to) {
  size_t at = s.find(from);
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

// A known number takes the new attribute unless foreground and background are equal, as in 44; the
// door alone makes an exception for records named exactly "Arbeitsblatt". An unknown number is
// appended without that check. Records apply in file order: 7 goes from 3F over 1F to 2E, and the
// second record for 30 changes the entry that the first one appended.
TEST(LoadPalette, OverlaysTheFileOnBothBuiltinPalettes) {
  const std::string door = kDoorBuiltin, setup = kSetupBuiltin;
  const std::vector<LoadCase> cases = {
      {"header only", "", door, setup},
      {"a new colour replaces the attribute", EntryImage(5, 0x1E, "Legende links"),
       Replace(door, "5=2F", "5=1E"), Replace(setup, "5=2F", "5=1E")},
      {"same colour on same colour is ignored", EntryImage(9, 0x44, "Wahlbalken AUS"), door, setup},
      {"Arbeitsblatt is taken even then, in the door only", EntryImage(1, 0x77, "Arbeitsblatt"),
       Replace(door, "1=7F", "1=77"), setup},
      {"the exception goes by the name, not by the number", EntryImage(2, 0x11, "Arbeitsblatt"),
       Replace(door, "2=1B", "2=11"), setup},
      {"the name must be exactly Arbeitsblatt", EntryImage(1, 0x77, "Arbeitsblatt "), door, setup},
      {"an unknown number is appended", EntryImage(30, 0x1E, "Neu"), door + " 30=1E",
       setup + " 30=1E"},
      {"an unknown number is appended even in one colour", EntryImage(31, 0x55, "Neu"),
       door + " 31=55", setup + " 31=55"},
      {"element 3 reaches SETUP by appending", EntryImage(3, 0x70, "Exit"),
       Replace(door, "3=07", "3=70"), setup + " 3=70"},
      {"later records override earlier ones",
       EntryImage(7, 0x1F, "S") + EntryImage(7, 0x2E, "S") + EntryImage(30, 0x01, "N") +
           EntryImage(30, 0x02, "N"),
       Replace(door, "7=3F", "7=2E") + " 30=02", Replace(setup, "7=3F", "7=2E") + " 30=02"},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("QBOTE.PAL", HeaderImage() + c.records);
    TestDos dos;
    Palette d;
    ASSERT_FALSE(BuildPalette(dos, dir.path() + "/", d));
    EXPECT_EQ(Describe(d), c.door);
    Palette s;
    ASSERT_FALSE(BuildSetupPalette(s));
    ASSERT_FALSE(LoadPalette(dos, dir.File("QBOTE.PAL"), s, /*door=*/false));
    EXPECT_EQ(Describe(s), c.setup);

    // The same through the bytes alone.
    const std::string file = HeaderImage() + c.records;
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(file.data()),
                                         file.size());
    // This `door` hides the string of the same name outside the loop. It picks both the starting
    // palette and the rule for "Arbeitsblatt".
    for (bool door : {true, false}) {
      Palette b;
      ASSERT_FALSE(b.Assign(door ? DoorBuiltinPalette() : SetupBuiltinPalette()));
      EXPECT_FALSE(ParsePaletteFile(bytes, b, door));
      EXPECT_EQ(Describe(b), door ? c.door : c.setup) << "bytes, door " << door;
    }
  }
}

TEST(LoadPalette, AppendedRecordsCanBeLookedUp) {
  TempDir dir;
  dir.Write("QBOTE.PAL", HeaderImage() + EntryImage(30, 0x4E, "Neu"));
  TestDos dos;
  Palette p;
  ASSERT_FALSE(BuildPalette(dos, dir.path() + "/", p));
  EXPECT_EQ(PaletteAttr(p, 30), 0x4E);
  EXPECT_EQ(PaletteBack(p, 30), 0x4);
  EXPECT_EQ(PaletteFore(p, 30), 0xE);
  PaletteEntry e;
  EXPECT_FALSE(p.Get(p.Count(), e));
  EXPECT_EQ(qbt::Str(e.bytes()), EntryImage(30, 0x4E, "Neu"));
}

// A file that ends inside the header or a record is a failure, but the complete records before
// that point stay applied: with 83 of 84 bytes for element 6, element 5 is already 1E and 6 keeps
// 4F. An empty file fails as well, whereas a missing one does not.
TEST(LoadPalette, FailuresKeepWhatWasApplied) {
  struct Case {
    const char* what;
    std::string file;
    std::string expected;
  } cases[] = {
      {"record cut short",
       HeaderImage() + EntryImage(5, 0x1E, "x") + EntryImage(6, 0x1E, "y").substr(0, 83),
       Replace(kSetupBuiltin, "5=2F", "5=1E")},
      {"header cut short", HeaderImage().substr(0, 263), kSetupBuiltin},
      {"empty file", "", kSetupBuiltin},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("QBOTE.PAL", c.file);
    TestDos dos;
    Palette p;
    EXPECT_FALSE(BuildSetupPalette(p));
    EXPECT_TRUE(LoadPalette(dos, dir.File("QBOTE.PAL"), p, false));
    EXPECT_EQ(Describe(p), c.expected);
    Palette b;
    EXPECT_FALSE(BuildSetupPalette(b));
    EXPECT_TRUE(ParsePaletteFile(
        std::span(reinterpret_cast<const uint8_t*>(c.file.data()), c.file.size()), b, false));
    EXPECT_EQ(Describe(b), c.expected) << "bytes";
    Palette d;
    EXPECT_TRUE(BuildPalette(dos, dir.path() + "/", d)) << "the door's build fails as well";
  }
  // The file is complete here; the failing Close alone must make the load report failure.
  TempDir dir;
  dir.Write("QBOTE.PAL", HeaderImage());
  TestDos dos;
  dos.FailClose();
  Palette p;
  EXPECT_FALSE(BuildSetupPalette(p));
  EXPECT_TRUE(LoadPalette(dos, dir.File("QBOTE.PAL"), p, false));
}

// The header's bytes 262-263 come out of the bytes as out of the file.
TEST(ParsePaletteFile, HandsOnTheHeaderTail) {
  const std::string file = HeaderImage(0xAB, 0xCD);
  PaletteHeaderTail tail{};
  Palette p;
  EXPECT_FALSE(BuildSetupPalette(p));
  EXPECT_FALSE(ParsePaletteFile(
      std::span(reinterpret_cast<const uint8_t*>(file.data()), file.size()), p, false, &tail));
  EXPECT_EQ(tail[0], 0xAB);
  EXPECT_EQ(tail[1], 0xCD);
  EXPECT_TRUE(OverlayPaletteRecord(p, std::span<const uint8_t>(), false)) << "a record of 0 bytes";
}

TEST(LoadPalette, ADirectoryOfTheNameCountsAsMissing) {
  TempDir dir;
  TestDos dos;
  std::string path = dir.File("QBOTE.PAL");
  ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
  Palette p;
  EXPECT_FALSE(BuildSetupPalette(p));
  EXPECT_FALSE(LoadPalette(dos, path, p, false));
  EXPECT_EQ(Describe(p), kSetupBuiltin);
}

TEST(SavePalette, WritesHeaderAndEntriesByteForByte) {
  TempDir dir;
  TestDos dos;
  Palette p;
  EXPECT_FALSE(BuildSetupPalette(p));
  ASSERT_FALSE(SavePalette(dos, dir.File("QBOTE.PAL"), p));
  const std::string file = dir.Read("QBOTE.PAL");
  ASSERT_EQ(file.size(), 264u + 23 * 84);
  EXPECT_EQ(qbt::CompareImages(HeaderImage(), file.substr(0, 264)), "");
  EXPECT_EQ(qbt::Dump(file.substr(256, 8)), "^E v 1 . 0 0 ^@ ^@");
  // SETUP names element 1 just "Arbeitsblatt", the exact name for which the door takes a record
  // even with equal colours.
  EXPECT_EQ(qbt::CompareImages(EntryImage(1, 0x7F, "Arbeitsblatt"), file.substr(264, 84)), "");
  EXPECT_EQ(
      qbt::CompareImages(EntryImage(26, 0x7F, "Nachrichten Text"), file.substr(264 + 22 * 84, 84)),
      "");
}

TEST(SavePalette, CarriesTheHeaderBytesOfTheLoadedFile) {
  TempDir dir;
  dir.Write("QBOTE.PAL", HeaderImage(0xAB, 0xCD) + EntryImage(6, 0x5E, "Legende rechts"));
  TestDos dos;
  Palette p;
  EXPECT_FALSE(BuildSetupPalette(p));
  PaletteHeaderTail tail{};
  ASSERT_FALSE(LoadPalette(dos, dir.File("QBOTE.PAL"), p, false, &tail));
  EXPECT_EQ(tail[0], 0xAB);
  EXPECT_EQ(tail[1], 0xCD);
  // The caller carries the two header bytes from load to save; without the argument they are
  // written as zeros, as the test above shows.
  ASSERT_FALSE(SavePalette(dos, dir.File("QBOTE.PAL"), p, tail));
  const std::string file = dir.Read("QBOTE.PAL");
  EXPECT_EQ(file.substr(0, 264), HeaderImage(0xAB, 0xCD));
  // Element 6 is the fifth entry of SETUP's palette, so its record starts at 264 + 4 * 84 = 600.
  EXPECT_EQ(file.substr(264 + 4 * 84, 84), EntryImage(6, 0x5E, "Legende rechts"));

  // The door reads what SETUP wrote.
  Palette d;
  ASSERT_FALSE(BuildPalette(dos, dir.path() + "/", d));
  EXPECT_EQ(PaletteAttr(d, 6), 0x5E);
  // The 23 saved numbers all exist in the door's palette, so nothing is appended, and its elements
  // 3 and 12 remain as built in.
  EXPECT_EQ(d.Count(), 25);
}

// A write that stores only 10 bytes must be noticed, whether it is the first or the third. The old
// file has to keep its bytes, and the temporary ~QBOTE.PAL must be gone afterwards.
TEST(SavePalette, AFailedWriteLeavesTheOldFileIntact) {
  for (int failAt = 1; failAt <= 3; ++failAt) {
    SCOPED_TRACE("short write " + std::to_string(failAt));
    TempDir dir;
    const std::string old = HeaderImage() + EntryImage(1, 0x1F, "Arbeitsblatt");
    dir.Write("QBOTE.PAL", old);
    TestDos dos;
    dos.FailWrite(failAt);
    Palette p;
    EXPECT_FALSE(BuildSetupPalette(p));
    EXPECT_TRUE(SavePalette(dos, dir.File("QBOTE.PAL"), p));
    EXPECT_EQ(dir.Read("QBOTE.PAL"), old);
    EXPECT_FALSE(dos.IsFile(dir.File("~QBOTE.PAL")));
  }
}

}  // namespace
}  // namespace qb
