// CONFIG.RA, LANGUAGE.RA and EXITINFO.BBS: the fields at their offsets, short and missing
// files, and the status word.
#include <gtest/gtest.h>

#include "bbs_env.h"
#include "common/cp437.h"
#include "common/ra_language_file.h"
#include "door/bbs/ra_files.h"
#include "platform/fake/faulty_dos.h"

namespace {

using qb::Record;
using qbt::BbsEnv;
using qbt::Bytes;

// A count of -1 marks a list not yet created, 0 one that exists and is empty. The status is set to
// 512 first, as a clear from 0 to 0 would prove nothing.
TEST(RaFiles, InitCreatesEmptyListsAndClearsTheStatus) {
  qbt::TempDir dir;
  qb::RealDos dos(QBOTE_BIN_DIR "/test_bbs");
  qb::SharedFiles shared(dos);
  qb::RaFiles ra(dos, shared);
  EXPECT_EQ(ra.Languages().Count(), -1);
  EXPECT_EQ(ra.Online().Count(), -1);
  ra.SetRaFileStatus(512);
  ra.InitRaFiles();
  EXPECT_EQ(ra.RaFileStatus(), 0);
  EXPECT_EQ(ra.Languages().Count(), 0);
  EXPECT_EQ(ra.Online().Count(), 0);
}

// A whole CONFIG.RA record of 6331 bytes. The i * 7 filling, cut to a byte, gives neighbouring
// offsets different values, so a field read one byte off shows up. The fields the tests check are
// then set on top.
Record ConfigImage() {
  Record r(6331, 0);
  for (size_t i = 0; i < r.size(); ++i) r[i] = static_cast<uint8_t>(i * 7);
  // SysopName: a length byte of 40 is clamped to the 35 characters the door uses.
  r[1374] = 40;
  // All 40 characters are written, A to Z and then A to N. Cut to 35 they must end in I, as 26 + 9
  // = 35.
  for (int i = 0; i < 40; ++i) r[1375 + i] = static_cast<uint8_t>('A' + i % 26);
  r[1524] = 14;
  r[1525] = 1;
  r[1528] = 15;
  r[1529] = 4;
  r[1538] = 1;
  // The length byte goes to 3027 and the text follows from 3028, with room for 255 characters.
  qb::PutText(r, 3027, 255, "C:\\RA\\NODES");
  return r;
}

// Only the first 6331 bytes belong to the record; more after them is no failure. Clamping happens
// when a field is fetched: SysopName returns 35 characters while the stored length byte remains
// 40, as the comparison of all bytes shows.
TEST(RaFiles, ConfigRaFieldsAtTheirOffsets) {
  BbsEnv env;
  Record image = ConfigImage();
  env.dir.Write("CONFIG.RA", Bytes(image) + "trailing bytes are not read");
  EXPECT_FALSE(env.ra.ReadConfigRa(env.Path("CONFIG.RA")));
  EXPECT_EQ(env.ra.RaFileStatus(), 0);
  const qb::ConfigRa& c = env.ra.Config();
  EXPECT_EQ(c.SysopName(), "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHI");
  EXPECT_EQ(c.StatusFore(), 14);
  EXPECT_EQ(c.StatusBack(), 1);
  EXPECT_EQ(c.HighlightFore(), 15);
  EXPECT_EQ(c.HighlightBack(), 4);
  EXPECT_EQ(c.MultiLine(), 1);
  EXPECT_EQ(c.NodeFilesPath(), "C:\\RA\\NODES");
  EXPECT_EQ(c.bytes(), image);  // every byte carried
}

// The short sizes are one byte below the whole records of 6331 and 2363 bytes, the tightest case a
// reader must refuse.
TEST(RaFiles, RecordReadersFailOnShortMissingAndUnreadableFiles) {
  struct Case {
    const char* what;
    // Null writes no file at all, for the missing cases.
    const char* file;
    size_t size;
    // Each operation reports its own bit: 1 for reading CONFIG.RA, 128 for reading EXITINFO.BBS.
    // The value also selects the reader to run below.
    uint16_t status;
  } cases[] = {
      {"config short", "CONFIG.RA", 6330, 1}, {"config empty", "CONFIG.RA", 0, 1},
      {"config missing", nullptr, 0, 1},      {"exitinfo short", "EXITINFO.BBS", 2362, 128},
      {"exitinfo missing", nullptr, 0, 128},
  };
  for (const Case& c : cases) {
    BbsEnv env;
    // Filled with 'x' so that a partial record copied in by mistake would differ from the zeros
    // expected further down.
    if (c.file) env.dir.Write(c.file, std::string(c.size, 'x'));
    bool failed = c.status == 1 ? env.ra.ReadConfigRa(env.Path("CONFIG.RA"))
                                : env.ra.ReadExitInfo(env.Path("EXITINFO.BBS"));
    EXPECT_TRUE(failed) << c.what;
    EXPECT_EQ(env.ra.RaFileStatus(), c.status) << c.what;
    // The record keeps its earlier contents.
    EXPECT_EQ(env.ra.Config().bytes(), Record(6331, 0)) << c.what;
    EXPECT_EQ(env.ra.Exit().bytes(), Record(2363, 0)) << c.what;
    EXPECT_EQ(env.dos.OpenHandles(), 0) << c.what;
  }
  // A failing read or close is a failure too; the next reader starts from 0 again.
  BbsEnv env;
  env.dir.Write("CONFIG.RA", Bytes(ConfigImage()));
  qb::FaultyDos faulty(env.dos);
  qb::SharedFiles shared(faulty);
  qb::RaFiles ra(faulty, shared);
  // Only the first close fails. By then the data has been read, yet the call must still report
  // failure; the second call meets no fault and has to bring the status back from 1 to 0.
  faulty.Fail(qb::DosOp::Close, qb::kDosInvalidHandle).Nth(1);
  EXPECT_TRUE(ra.ReadConfigRa(env.Path("CONFIG.RA")));
  EXPECT_EQ(ra.RaFileStatus(), 1);
  EXPECT_FALSE(ra.ReadConfigRa(env.Path("CONFIG.RA")));
  EXPECT_EQ(ra.RaFileStatus(), 0);
}

// The limit counts directory and name together, and the excess is dropped without an error.
TEST(RaFiles, PathsAreCutTo79Characters) {
  BbsEnv env;
  // 79 characters name the file; what follows is not part of the path.
  std::string dir = env.Dir();
  // Fills the path to exactly 79 characters: a directory of 20 leaves 59 for the name. The
  // directory must be shorter than 79, separator included, so that some of the name is left.
  std::string name(79 - dir.size(), 'C');
  env.dir.Write(name, Bytes(ConfigImage()));
  // The path passed has 86 characters. Were the last 7 kept, it would name a file that does not
  // exist and the read would fail.
  EXPECT_FALSE(env.ra.ReadConfigRa(dir + name + "IGNORED"));
}

// Builds one slot of 466 bytes. Each text takes a length byte plus its room: the name fills 0 to
// 20, which puts the flags at 21, and the text path fills 144 to 204, right before the table file
// at 205.
Record LanguageSlot(std::string_view name, uint8_t flags, std::string_view textPath) {
  Record r(466, 0);
  qb::PutText(r, 0, 20, name);
  r[21] = flags;
  qb::PutText(r, 144, 60, textPath);
  qb::PutText(r, 205, 60, "RA.GER");
  // A marker in the very last byte, to show that an entry carries the slot to its end.
  r[465] = 0x5A;
  return r;
}

// A slot enters the list only if it has a name and bit 0 of its flags is set, but skipped slots
// still count for the numbering. Slots 1, 3 and 5 stay, so list index and language number drift
// apart.
TEST(RaFiles, LanguagesNumberEveryAvailableSlotByItsPosition) {
  BbsEnv env;
  // The last name is split after \x87 because a hex escape takes in every hex digit that follows,
  // and the a of "ais" is one.
  std::string file = Bytes(LanguageSlot("Deutsch", 0x01, "C:\\RA\\TXT\\")) +
                     Bytes(LanguageSlot("", 0x01, "")) +                    // free slot
                     Bytes(LanguageSlot("English", 0x03, "C:\\RA\\ENG")) +  // bit 0 set
                     Bytes(LanguageSlot("Dansk", 0x02, "")) +               // not available
                     Bytes(LanguageSlot("Fran\x87"
                                        "ais",
                                        0x01, ""));
  env.dir.Write("LANGUAGE.RA", file);
  EXPECT_FALSE(env.ra.ReadLanguages(env.Path("LANGUAGE.RA")));
  EXPECT_EQ(env.ra.RaFileStatus(), 0);
  const qb::LanguageList& list = env.ra.Languages();
  ASSERT_EQ(list.Count(), 3);
  struct Want {
    const char* name;
    // The position in the file counted from 1, not the index in the list: English has index 1 and
    // number 3.
    uint8_t number;
    const char* textPath;
  } want[] = {{"Deutsch", 1, "C:\\RA\\TXT\\"},
              {"English", 3, "C:\\RA\\ENG"},
              {"Fran\x87"
               "ais",
               5, ""}};
  for (int i = 0; i < 3; ++i) {
    qb::LanguageEntry e;
    ASSERT_FALSE(list.Get(i, e));
    EXPECT_EQ(e.Name(), want[i].name) << i;
    EXPECT_EQ(e.Number(), want[i].number) << i;
    EXPECT_EQ(e.TextPath(), want[i].textPath) << i;
    EXPECT_EQ(e.TextTableFile(), "RA.GER") << i;
    EXPECT_EQ(e.bytes()[465], 0x5A) << i;
  }
  // Reading again rebuilds the list.
  EXPECT_FALSE(env.ra.ReadLanguages(env.Path("LANGUAGE.RA")));
  // Still 3; a reader that appended to the old list would end at 6.
  EXPECT_EQ(env.ra.Languages().Count(), 3);
}

TEST(RaFiles, LanguagesFailOnAPartialSlotOrAMissingFile) {
  BbsEnv env;
  // One whole slot and then 100 of the next one's 466 bytes: the end falls inside a slot, which is
  // an error, not a normal end.
  env.dir.Write("LANGUAGE.RA", Bytes(LanguageSlot("Deutsch", 1, "")) + std::string(100, '\0'));
  EXPECT_TRUE(env.ra.ReadLanguages(env.Path("LANGUAGE.RA")));
  EXPECT_EQ(env.ra.RaFileStatus(), 4);
  EXPECT_EQ(env.ra.Languages().Count(), 1);  // what was read before the failure

  // The list held one language before this call. It must be emptied even though the file cannot be
  // opened, so no languages of an earlier file survive.
  EXPECT_TRUE(env.ra.ReadLanguages(env.Path("NONE.RA")));
  EXPECT_EQ(env.ra.RaFileStatus(), 4);
  EXPECT_EQ(env.ra.Languages().Count(), 0);

  // An empty file ends on a slot boundary with no slot read, so it is a valid list of none.
  env.dir.Write("EMPTY.RA", "");
  EXPECT_FALSE(env.ra.ReadLanguages(env.Path("EMPTY.RA")));
  EXPECT_EQ(env.ra.Languages().Count(), 0);
}

// The list is passed in without Create, so the reader has to make it itself.
TEST(RaLanguageFile, CreatesTheListAndWorksOnAnyDos) {
  BbsEnv env;
  env.dir.Write("LANGUAGE.RA", Bytes(LanguageSlot("Deutsch", 1, "")));
  qb::LanguageList list;
  EXPECT_FALSE(qb::ReadLanguageFile(env.dos, env.Path("LANGUAGE.RA"), list));
  EXPECT_EQ(list.Count(), 1);
  qb::FaultyDos faulty(env.dos);
  // The first read brings the only slot, the second looks for more. An error there must not pass
  // for the end of the file: the call fails, the slot already read stays in the list and the
  // handle is closed.
  faulty.Fail(qb::DosOp::Read, qb::kDosAccessDenied).Nth(2);
  EXPECT_TRUE(qb::ReadLanguageFile(faulty, env.Path("LANGUAGE.RA"), list));
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(env.dos.OpenHandles(), 0);
}

// A whole EXITINFO.BBS record of 2363 bytes over a filling in which neighbouring bytes differ.
// From 543 to 674 the texts adjoin without a gap (543 + 1 + 84 = 628), so a wrong offset or length
// there runs into the next field.
Record ExitImage() {
  Record r(2363, 0);
  for (size_t i = 0; i < r.size(); ++i) r[i] = static_cast<uint8_t>(0xC0 ^ i);
  qb::PutU16(r, 0, 38400);
  qb::PutText(r, 241, 35, "Erika Mustermann");
  qb::PutText(r, 277, 255, "M\x81nchen");
  qb::PutText(r, 543, 84, "Kommentar");
  qb::PutText(r, 628, 15, "089-123456");
  qb::PutText(r, 644, 15, "089-654321");
  qb::PutText(r, 660, 5, "12:34");
  qb::PutText(r, 666, 8, "01-02-93");
  r[675] = 0x08;
  r[676] = 0x02;
  r[677] = 0x81;
  r[678] = 0x42;
  r[679] = 0x24;
  r[680] = 0x18;
  qb::PutU16(r, 691, 100);
  qb::PutU16(r, 697, 1234);
  qb::PutU16(r, 701, 11);
  qb::PutU16(r, 705, 22);
  qb::PutU16(r, 709, 4464);
  // The largest value of a 16-bit field; it would come out as -1 if it were read as signed.
  qb::PutU16(r, 713, 65535);
  qb::PutU16(r, 721, 17);
  qb::PutText(r, 1128, 8, "03-04-92");
  qb::PutText(r, 1137, 18, "05-06-70");
  r[1156] = 3;
  qb::PutU16(r, 1293, 45);
  r[1317] = 1;
  r[2263] = 6;
  return r;
}

TEST(RaFiles, ExitInfoFieldsAtTheirOffsets) {
  BbsEnv env;
  Record image = ExitImage();
  env.dir.Write("EXITINFO.BBS", Bytes(image));
  EXPECT_FALSE(env.ra.ReadExitInfo(env.Path("EXITINFO.BBS")));
  EXPECT_EQ(env.ra.RaFileStatus(), 0);
  const qb::ExitInfo& x = env.ra.Exit();
  EXPECT_EQ(x.ConnectSpeed(), 38400);
  EXPECT_EQ(x.CallerName(), "Erika Mustermann");
  EXPECT_EQ(x.CallerCity(), "M\x81nchen");
  EXPECT_EQ(x.CommentText(), "Kommentar");
  EXPECT_EQ(x.DataPhone(), "089-123456");
  EXPECT_EQ(x.VoicePhone(), "089-654321");
  EXPECT_EQ(x.LastCallTime(), "12:34");
  EXPECT_EQ(x.LastCallDate(), "01-02-93");
  EXPECT_EQ(x.AnsiFlags(), 0x08);
  EXPECT_EQ(x.AvatarFlags(), 0x02);
  EXPECT_TRUE(x.HasAnsi());
  EXPECT_TRUE(x.HasAvatar());
  EXPECT_EQ(x.FlagSetA(), 0x81);
  EXPECT_EQ(x.FlagSetB(), 0x42);
  EXPECT_EQ(x.FlagSetC(), 0x24);
  EXPECT_EQ(x.FlagSetD(), 0x18);
  // Index 4 lies past the four sets at 677 to 680. The byte at 681 holds 0x69 from the filling
  // (0xA9 ^ 0xC0), so a result of 0 shows that the getter does not simply read on.
  EXPECT_EQ(x.FlagSet(4), 0);
  EXPECT_EQ(x.SecurityLevel(), 100);
  EXPECT_EQ(x.TimesCalled(), 1234);
  EXPECT_EQ(x.UploadCount(), 11);
  EXPECT_EQ(x.DownloadCount(), 22);
  EXPECT_EQ(x.UploadKB(), 4464);
  EXPECT_EQ(x.DownloadKB(), 65535);
  EXPECT_EQ(x.MinutesUsed(), 17);
  EXPECT_EQ(x.FirstCallDate(), "03-04-92");
  EXPECT_EQ(x.BirthDate(), "05-06-70");
  EXPECT_EQ(x.CallerLanguage(), 3);
  EXPECT_EQ(x.MinutesLeft(), 45);
  EXPECT_EQ(x.WantsChat(), 1);
  EXPECT_EQ(x.StatusPage(), 6);
  EXPECT_EQ(x.bytes(), image);
}

// A length byte larger than its field must yield the room of the field and never text from the one
// after it.
TEST(RaFiles, ExitInfoTextsAreClampedToTheirFields) {
  BbsEnv env;
  Record image(2363, 'x');
  struct Case {
    size_t offset;
    size_t room;
    // The getter belonging to the field, called through a member pointer, so one loop serves all
    // nine.
    std::string (qb::ExitInfo::*get)() const;
  } cases[] = {
      {241, 35, &qb::ExitInfo::CallerName},  {277, 255, &qb::ExitInfo::CallerCity},
      {543, 84, &qb::ExitInfo::CommentText}, {628, 15, &qb::ExitInfo::DataPhone},
      {644, 15, &qb::ExitInfo::VoicePhone},  {660, 5, &qb::ExitInfo::LastCallTime},
      {666, 8, &qb::ExitInfo::LastCallDate}, {1128, 8, &qb::ExitInfo::FirstCallDate},
      {1137, 18, &qb::ExitInfo::BirthDate},
  };
  // 255 is the largest length a byte can claim. For CallerCity it equals the room, so there the
  // full length must come back uncut. The length bytes lie outside each other's texts, so one
  // image serves all cases.
  for (const Case& c : cases) image[c.offset] = 255;
  env.dir.Write("EXITINFO.BBS", Bytes(image));
  ASSERT_FALSE(env.ra.ReadExitInfo(env.Path("EXITINFO.BBS")));
  for (const Case& c : cases)
    EXPECT_EQ((env.ra.Exit().*c.get)().size(), c.room) << "offset " << c.offset;
}

// The record is overwritten in place, without cutting the file off behind it. Everything not set
// through a setter must go back just as it was read.
TEST(RaFiles, WriteExitInfoWritesTheRecordAndKeepsBytesBeyondIt) {
  BbsEnv env;
  Record image = ExitImage();
  std::string tail = "-- bytes beyond the record --";
  env.dir.Write("EXITINFO.BBS", Bytes(image) + tail);
  ASSERT_FALSE(env.ra.ReadExitInfo(env.Path("EXITINFO.BBS")));
  env.ra.Exit().SetMinutesUsed(18);
  env.ra.Exit().SetMinutesLeft(0xFFFF);
  env.ra.Exit().SetStatusPage(9);
  EXPECT_FALSE(env.ra.WriteExitInfo(env.Path("EXITINFO.BBS")));
  EXPECT_EQ(env.ra.RaFileStatus(), 0);

  Record want = image;
  // 16-bit values are stored low byte first: 18 gives 18 and 0 at 721 and 722, and 0xFFFF fills
  // both bytes at 1293 and 1294.
  want[721] = 18;
  want[722] = 0;
  want[1293] = 0xFF;
  want[1294] = 0xFF;
  want[2263] = 9;
  EXPECT_EQ(env.dir.Read("EXITINFO.BBS"), Bytes(want) + tail);
  EXPECT_EQ(env.dos.OpenHandles(), 0);
}

// Writing only updates a file that is already there. A failed write reports 256, apart from the
// 128 of a failed read.
TEST(RaFiles, WriteExitInfoDoesNotCreateTheFile) {
  BbsEnv env;
  EXPECT_TRUE(env.ra.WriteExitInfo(env.Path("EXITINFO.BBS")));
  EXPECT_EQ(env.ra.RaFileStatus(), 256);
  EXPECT_FALSE(env.dos.IsFile(env.Path("EXITINFO.BBS")));

  // A short write fails too.
  env.dir.Write("EXITINFO.BBS", "");
  qb::FaultyDos faulty(env.dos);
  qb::SharedFiles shared(faulty);
  qb::RaFiles ra(faulty, shared);
  // The write moves 100 of the 2363 bytes and reports a full disk, so a record cut short must not
  // count as written.
  faulty.Short(qb::DosOp::Write, 100).Error(qb::kDosDiskFull);
  EXPECT_TRUE(ra.WriteExitInfo(env.Path("EXITINFO.BBS")));
  EXPECT_EQ(ra.RaFileStatus(), 256);
}

// A view of the characters, not a copy: the string must live as long as the span is used. A
// temporary in the calls below lasts until the parse call has returned.
std::span<const uint8_t> AsBytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Reads that move fewer bytes than asked are no end of the file: every record reader reads
// whole records all the same.
TEST(RaFiles, RecordReadersReadPastShortReads) {
  // 465 is one less than a language slot, so no slot arrives in one read; with at most 100,
  // CONFIG.RA takes at least 64 reads, the last of them 31 bytes.
  for (uint32_t most : {1u, 100u, 465u}) {
    SCOPED_TRACE("reads of at most " + std::to_string(most));
    BbsEnv env;
    env.dir.Write("CONFIG.RA", Bytes(ConfigImage()));
    env.dir.Write("EXITINFO.BBS", Bytes(ExitImage()));
    env.dir.Write("LANGUAGE.RA", Bytes(LanguageSlot("Deutsch", 1, "")) +
                                     Bytes(LanguageSlot("", 1, "")) +
                                     Bytes(LanguageSlot("English", 1, "")));
    qb::FaultyDos faulty(env.dos);
    // Without Nth the limit holds for every read, not just for one of them.
    faulty.Short(qb::DosOp::Read, most);
    qb::SharedFiles shared(faulty);
    qb::RaFiles ra(faulty, shared);
    ra.InitRaFiles();
    EXPECT_FALSE(ra.ReadConfigRa(env.Path("CONFIG.RA")));
    EXPECT_EQ(ra.Config().bytes(), ConfigImage());
    EXPECT_FALSE(ra.ReadExitInfo(env.Path("EXITINFO.BBS")));
    EXPECT_EQ(ra.Exit().bytes(), ExitImage());
    EXPECT_FALSE(ra.ReadLanguages(env.Path("LANGUAGE.RA")));
    ASSERT_EQ(ra.Languages().Count(), 2);
    qb::LanguageEntry e;
    ASSERT_FALSE(ra.Languages().Get(1, e));
    // The nameless slot 2 is left out of the list but still counted, so the second entry carries
    // number 3. A slot boundary lost through a short read would upset this.
    EXPECT_EQ(e.Number(), 3);
  }
}

// CONFIG.RA and EXITINFO.BBS through bytes alone: the first record of the image.
TEST(ParseRaRecords, ConfigAndExitInfoFromBytes) {
  // One name for the whole record of each kind, from which the cases cut or extend their input.
  const std::string config = Bytes(ConfigImage()), exit = Bytes(ExitImage());
  struct Case {
    const char* what;
    std::string bytes;
    bool parsed;
  } cases[] = {
      {"empty", "", false},
      {"one byte short", config.substr(0, 6330), false},
      {"whole", config, true},
      {"longer", config + "more", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<qb::ConfigRa> r = qb::ParseConfigRa(AsBytes(c.bytes));
    // Asserted, so that the record is looked into only when parsing gave one as expected.
    ASSERT_EQ(r.has_value(), c.parsed);
    if (r) {
      EXPECT_EQ(r->bytes(), ConfigImage());
    }
  }
  EXPECT_FALSE(qb::ParseExitInfo(AsBytes(exit.substr(0, 2362))).has_value());
  // One byte more than the record is accepted and ignored, while one byte less, above, gives no
  // record at all.
  std::optional<qb::ExitInfo> x = qb::ParseExitInfo(AsBytes(exit + "x"));
  ASSERT_TRUE(x.has_value());
  EXPECT_EQ(x->CallerName(), "Erika Mustermann");
  EXPECT_EQ(x->bytes(), ExitImage());
}

// LANGUAGE.RA through bytes alone.
TEST(ParseLanguageFile, SlotsFromBytes) {
  // Two slots that belong in the list and two that do not: Dansk has bit 0 clear, the last one has
  // no name.
  const std::string deutsch = Bytes(LanguageSlot("Deutsch", 0x01, "C:\\RA\\TXT\\"));
  const std::string english = Bytes(LanguageSlot("English", 0x03, ""));
  const std::string dansk = Bytes(LanguageSlot("Dansk", 0x02, ""));
  const std::string free = Bytes(LanguageSlot("", 0x01, ""));
  struct Case {
    const char* what;
    std::string bytes;
    bool failed;
    // In the second case slots 2 and 4 drop out, leaving numbers 1, 3 and 5. The same language may
    // appear twice, as duplicates are not merged. In the partial case 465 of 466 bytes are not
    // enough for English.
    std::string numbers;  // "name:number " of the list
  } cases[] = {
      {"empty", "", false, ""},
      {"numbers count every slot", deutsch + free + english + dansk + deutsch, false,
       "Deutsch:1 English:3 Deutsch:5 "},
      {"partial slot at the end", deutsch + english.substr(0, 465), true, "Deutsch:1 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qb::LanguageList list;
    // Parsing gets a list that has been created already; ReadLanguageFile, tested above, does this
    // step on its own.
    list.Create();
    // True means failure here too, and the slots before the broken one stay in the list, so its
    // contents are compared in the failing case as well.
    EXPECT_EQ(qb::ParseLanguageFile(AsBytes(c.bytes), list), c.failed);
    std::string got;
    for (int i = 0; i < list.Count(); ++i) {
      qb::LanguageEntry e;
      ASSERT_FALSE(list.Get(i, e));
      got += e.Name() + ":" + std::to_string(e.Number()) + " ";
    }
    EXPECT_EQ(got, c.numbers);
  }
}

}  // namespace
