// The access-and-sharing byte each reader and writer opens its file with: the explicit modes
// of the shared-file operations with the file-sharing facility, the default mode (read/write,
// compatibility) for everything else and without the facility.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <functional>

#include "bbs_env.h"
#include "common/config.h"
#include "common/palette.h"
#include "common/texttable.h"
#include "door/bbs/door_sys.h"
#include "door/bbs/ra_files.h"
#include "platform/fake/faulty_dos.h"
#include "support/accounts.h"
#include "tools/mkbbs/fixture.h"

namespace {

using namespace qb::fixture;

// "NAME mode" for every open, the name without its directory, the mode in hex.
std::string Opens(const qb::FaultyDos& dos) {
  // The recorded opens are joined in call order, so the string pins both the order and the number
  // of opens. A path without a separator is kept whole, as the cut then falls back to 0. Two hex
  // digits keep a mode of 0 visible as "00".
  std::string out;
  for (const qb::FaultyDos::OpenCall& o : dos.Opens()) {
    const size_t cut = o.path.find_last_of("/\\");
    char mode[8];
    std::snprintf(mode, sizeof mode, "%02X", o.mode);
    if (!out.empty()) out += ", ";
    out += o.path.substr(cut == std::string::npos ? 0 : cut + 1) + " " + mode;
  }
  return out;
}

// The DOS layer and the file services of one case, all opening through the one recorder. Members
// are built in declaration order, so faulty must stand before shared and ra, which take it in
// their constructors. It works on env's DOS, so env has to outlive it.
struct Env {
  qb::FaultyDos faulty;
  qb::SharedFiles shared;
  qb::RaFiles ra;
  Env(qbt::BbsEnv& env, bool sharing) : faulty(env.dos), shared(faulty), ra(faulty, shared) {
    // Arm this before InitSharing, which settles whether the facility is there; set later, the
    // case would run with the explicit sharing modes.
    if (!sharing) faulty.Fail(qb::DosOp::SharingInstalled, 0);
    shared.InitSharing();
    ra.InitRaFiles();
  }
};

// Every file the readers and writers below touch. True when all were written.
bool WriteFixture(qbt::BbsEnv& env) {
  // The writers return true on failure, the reverse of this function, so the chain stops at the
  // first one that fails. Node 5 gets two messages: after the first is taken, the file still has
  // something to be rewritten with.
  const std::string d = env.dir.path();
  if (WriteConfigRa(d, {}) || WriteLanguageRa(d, {{"Deutsch", true, "", ""}}) ||
      WriteUseronBbs(d, {{.name = "Anna", .line = 2}, {.name = "Carl", .line = 3}}) ||
      WriteExitInfoBbs(d, {}) || WriteDoorSys(d, {}) || AppendNodeMessage(d, 5, {"Hallo"}) ||
      AppendNodeMessage(d, 5, {"Rest"}))
    return false;
  // A length byte of 4 at 255 stands before the four characters "1.00". The rest of the image
  // stays zero.
  std::string cfg(1790, '\0');
  cfg[255] = 4;
  cfg.replace(256, 4, "1.00");
  env.dir.Write("QBOTE.CFG", cfg);
  env.dir.Write("QBOTE.PAL", std::string(264, '\0'));
  env.dir.Write("QBOTE.GER", std::string(262, '\0'));
  return true;
}

// Runs each reader or writer once on a fresh fixture and compares the complete list of opens, so
// an extra, lost or reordered open fails as surely as a wrong mode.
TEST(OpenModes, EveryReaderAndWriter) {
  struct Case {
    const char* what;
    bool sharing;
    // ReadNodeMessage returns true when it has a message, so its cases negate the result to fit
    // this convention.
    std::function<bool(qbt::BbsEnv&, Env&)> run;  // true on failure
    // The low bits of a mode give the access (0 read, 2 read/write), the high digit the sharing (0
    // compatibility, 1 deny all, 4 deny none). So 40 reads while others may read and write, and 12
    // is read/write with everybody else shut out.
    const char* opens;
  };
  const Case cases[] = {
      {"CONFIG.RA", true,
       [](qbt::BbsEnv& b, Env& e) { return e.ra.ReadConfigRa(b.Path("CONFIG.RA")); },
       "CONFIG.RA 02"},
      {"LANGUAGE.RA", true,
       [](qbt::BbsEnv& b, Env& e) { return e.ra.ReadLanguages(b.Path("LANGUAGE.RA")); },
       "LANGUAGE.RA 02"},
      {"USERON.BBS with sharing", true,
       [](qbt::BbsEnv& b, Env& e) { return e.ra.ReadOnlineUsers(b.Path("USERON.BBS"), b.clock); },
       "USERON.BBS 40"},
      {"USERON.BBS without", false,
       [](qbt::BbsEnv& b, Env& e) { return e.ra.ReadOnlineUsers(b.Path("USERON.BBS"), b.clock); },
       "USERON.BBS 02"},
      {"EXITINFO.BBS read and written back", true,
       [](qbt::BbsEnv& b, Env& e) {
         // The write runs only after a successful read, so the two expected opens also show that
         // both halves took place.
         return e.ra.ReadExitInfo(b.Path("EXITINFO.BBS")) ||
                e.ra.WriteExitInfo(b.Path("EXITINFO.BBS"));
       },
       "EXITINFO.BBS 02, EXITINFO.BBS 02"},
      {"DOOR.SYS, read only as a text file", true,
       [](qbt::BbsEnv& b, Env& e) {
         qb::DoorSys io;
         return qb::ReadDoorSys(e.ra, b.Path("DOOR.SYS"), io);
       },
       "DOOR.SYS 00"},
      {"NODE<n>.RA with sharing: read, rewrite, size test", true,
       [](qbt::BbsEnv& b, Env& e) { return !e.ra.ReadNodeMessage(b.Dir(), 5); },
       "NODE5.RA 10, NODE5.RA 12, NODE5.RA 12"},
      {"NODE<n>.RA without", false,
       [](qbt::BbsEnv& b, Env& e) { return !e.ra.ReadNodeMessage(b.Dir(), 5); },
       "NODE5.RA 02, NODE5.RA 02, NODE5.RA 02"},
      {"QBOTE.CFG", true,
       [](qbt::BbsEnv& b, Env& e) {
         // This reader takes a DOS directly instead of going through RaFiles. It has to be handed
         // e.faulty; with b.dos the open would go unrecorded.
         qb::ConfigHeader h;
         return qb::ReadConfig(e.faulty, b.Path("QBOTE.CFG"), h, e.ra.Languages());
       },
       "QBOTE.CFG 02"},
      {"QBOTE.PAL", true,
       [](qbt::BbsEnv& b, Env& e) {
         qb::Palette p;
         return qb::BuildPalette(e.faulty, b.Dir(), p);
       },
       "QBOTE.PAL 02"},
      {"text table", true,
       [](qbt::BbsEnv& b, Env& e) {
         // The entry is put into the list by hand, so LANGUAGE.RA need not be read and adds no
         // open of its own. Its number 1 is the language asked for below, and its file name leads
         // to QBOTE.GER.
         qb::LanguageEntry l;
         l.SetNumber(1);
         l.SetTextTableFile("QBOTE.GER");
         EXPECT_FALSE(e.ra.Languages().Append(l));
         qb::TextTable t;
         return qb::BuildTextTable(e.faulty, b.Dir(), e.ra.Languages(), 1, t);
       },
       "QBOTE.GER 02"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qbt::BbsEnv env;
    ASSERT_TRUE(WriteFixture(env));

    // A new recorder for each case keeps the opens of one case out of the next one's list.
    Env e(env, c.sharing);
    EXPECT_FALSE(c.run(env, e));
    EXPECT_EQ(Opens(e.faulty), c.opens);
    // Counted on the DOS below the recorder, where the handles really are.
    EXPECT_EQ(env.dos.OpenHandles(), 0);
  }
}

// Where read/write access is refused, a second open with read access must follow, and only the
// access part may change: 02 becomes 00. Readers that ask for read access from the start show a
// single open.
TEST(OpenModes, AReaderOfAFileItMayNotWriteTakesReadAccessInTheSameSharingMode) {
  // The BBS's files belong to another account than the door's: readable, not writable. Run
  // under an unprivileged account, as root ignores the mode bits.
  struct Case {
    const char* what;
    bool sharing;
    std::function<bool(qbt::BbsEnv&, Env&)> run;  // true on failure
    const char* opens;
    // Whether the reader is expected to fail; true only for EXITINFO.BBS, which must not fall back
    // to read access.
    bool fails;
  };
  const Case cases[] = {
      {"CONFIG.RA", true,
       [](qbt::BbsEnv& b, Env& e) { return e.ra.ReadConfigRa(b.Path("CONFIG.RA")); },
       "CONFIG.RA 02, CONFIG.RA 00", false},
      {"LANGUAGE.RA", true,
       [](qbt::BbsEnv& b, Env& e) { return e.ra.ReadLanguages(b.Path("LANGUAGE.RA")); },
       "LANGUAGE.RA 02, LANGUAGE.RA 00", false},
      {"USERON.BBS with sharing: read access already", true,
       [](qbt::BbsEnv& b, Env& e) {
         // The fixture has two users online, Anna and Carl. Counting them shows that the records
         // were really read, beyond the reader reporting success.
         return e.ra.ReadOnlineUsers(b.Path("USERON.BBS"), b.clock) || e.ra.Online().Count() != 2;
       },
       "USERON.BBS 40", false},
      {"USERON.BBS without", false,
       [](qbt::BbsEnv& b, Env& e) {
         return e.ra.ReadOnlineUsers(b.Path("USERON.BBS"), b.clock) || e.ra.Online().Count() != 2;
       },
       "USERON.BBS 02, USERON.BBS 00", false},
      {"DOOR.SYS", true,
       [](qbt::BbsEnv& b, Env& e) {
         qb::DoorSys io;
         return qb::ReadDoorSys(e.ra, b.Path("DOOR.SYS"), io);
       },
       "DOOR.SYS 00", false},
      {"QBOTE.CFG", true,
       [](qbt::BbsEnv& b, Env& e) {
         qb::ConfigHeader h;
         return qb::ReadConfig(e.faulty, b.Path("QBOTE.CFG"), h, e.ra.Languages());
       },
       "QBOTE.CFG 02, QBOTE.CFG 00", false},
      {"QBOTE.PAL", true,
       [](qbt::BbsEnv& b, Env& e) {
         qb::Palette p;
         return qb::BuildPalette(e.faulty, b.Dir(), p);
       },
       "QBOTE.PAL 02, QBOTE.PAL 00", false},
      {"text table", true,
       [](qbt::BbsEnv& b, Env& e) {
         qb::LanguageEntry l;
         l.SetNumber(1);
         l.SetTextTableFile("QBOTE.GER");
         EXPECT_FALSE(e.ra.Languages().Append(l));
         qb::TextTable t;
         return qb::BuildTextTable(e.faulty, b.Dir(), e.ra.Languages(), 1, t);
       },
       "QBOTE.GER 02, QBOTE.GER 00", false},
      // EXITINFO.BBS is written back when the door ends: it keeps the default mode, and one the
      // door may not write fails at once.
      {"EXITINFO.BBS", true,
       [](qbt::BbsEnv& b, Env& e) { return e.ra.ReadExitInfo(b.Path("EXITINFO.BBS")); },
       "EXITINFO.BBS 02", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qbt::BbsEnv env;
    ASSERT_TRUE(WriteFixture(env));
    // Covers the files the cases above open; a new case needs its file added here, or the first
    // open may succeed and no second one follows.
    for (const char* f : {"CONFIG.RA", "LANGUAGE.RA", "USERON.BBS", "DOOR.SYS", "EXITINFO.BBS",
                          "QBOTE.CFG", "QBOTE.PAL", "QBOTE.GER"})
      ASSERT_TRUE(qbt::ReadOnlyForUnprivileged(env.Path(f))) << f;
    // The other account must be able to enter the directory to reach the files, but gets no right
    // to create any in it.
    ASSERT_EQ(::chmod(env.dir.path().c_str(), 0755), 0);
    // Env is built inside the call so that every open happens under the unprivileged account.
    // Findings are gathered as text and checked once the call has returned.
    const std::string failed = qbt::AsUnprivileged([&]() -> std::string {
      Env e(env, c.sharing);
      std::string out;
      // Both sides are true for failure, so only a difference is reported. For EXITINFO.BBS run
      // gives true and fails is true: as expected, nothing is added.
      if (c.run(env, e) != c.fails)
        out += c.fails ? "the reader succeeded\n" : "the reader failed\n";
      if (Opens(e.faulty) != c.opens) out += "opens: " + Opens(e.faulty) + "\n";
      if (env.dos.OpenHandles() != 0) out += "a handle was left open\n";
      return out;
    });
    EXPECT_EQ(failed, "");
  }
}

}  // namespace
