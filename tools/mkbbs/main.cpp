// qbote-mkbbs: writes the files of a RemoteAccess BBS that the door reads, from readable
// values given on the command line. See Usage() for the commands.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/cp437.h"
#include "tools/mkbbs/fixture.h"

namespace {

using namespace qb::fixture;

const char kUsage[] =
    R"USAGE(Usage: qbote-mkbbs [--dir DIR] COMMAND [--dir DIR] [OPTIONS] [COMMAND ...]

Writes the files a RemoteAccess BBS hands to the QUIRLBOTE door into DIR (default: the
current directory; created when missing). Several commands may follow one another; a
command may give its own --dir DIR, which then holds for it and the commands after it.
Texts are given in UTF-8 and stored in code page 437. Every byte of a record that the door
does not read is written as 0. Numbers are decimal or 0x hexadecimal.

Where the door looks: CONFIG.RA, LANGUAGE.RA and USERON.BBS in the RA directory (the RA
variable; CONFIG.RA also in the line's start directory), DOOR.SYS and EXITINFO.BBS in the
line's start directory, NODE<n>.RA in the directory CONFIG.RA names (config --nodes).

Commands:
  config      CONFIG.RA (replaced)
                --sysop NAME          system operator's name              [Sysop]
                --multiline N         1 = multi-line system               [1]
                --nodes PATH          directory of the NODE<n>.RA files   []
                --status-fore N  --status-back N        status line colours    [0 3]
                --highlight-fore N  --highlight-back N  "(Wants Chat)" colours [15 3]
  language    appends one slot to LANGUAGE.RA
                --name NAME           language name (empty: a free slot)
                --available | --unavailable                               [available]
                --text-path PATH      directory of the language's screen files
                --table-file NAME     text-table file name
                --new                 start LANGUAGE.RA anew
  useron      appends one record to USERON.BBS
                --name NAME           user's name (empty: a free record)
                --line N              line the user is on (0-255)
                --attr N              attribute byte (8: hidden from the door)  [0]
                --handle T  --speed N  --city T  --status N  --note T  --extra N
                                      further fields, only compared by the door
                --new                 start USERON.BBS anew
                --none                write no record (with --new: an empty file)
  exitinfo    EXITINFO.BBS (replaced)
                --name NAME [Test User]  --city T  --speed N [38400]  --comment T
                --data-phone T  --voice-phone T  --last-time HH:MM  --last-date T
                --ansi  --avatar      terminal capabilities
                --flags-a N .. --flags-d N   access flag bytes
                --security N  --calls N  --uploads N  --downloads N
                --upload-kb N  --download-kb N  --minutes-used N
                --first-call T  --birthdate T
                --language N          the caller's language number        [0]
                --minutes-left N                                          [60]
                --wants-chat          shows "(Wants Chat)" on the status line
                --status-page N       SysOp status page 1-9               [1]
                --size N              cut or pad the file to N bytes (zero bytes)
  doorsys     DOOR.SYS (replaced)
                --port T              line 1, e.g. COM1:                  [COM1:]
                --speed T             line 2                              [38400]
                --line T              line 4, the line number             [1]
  qbotecfg    QBOTE.CFG, the door's own configuration (replaced), as SETUP writes a new
              one: its DEFAULT language record (number 0, text table QBOTE.GER) first
                --log-limit KB        log size limit in kB                [5]
                --error-timeout S     idle time-out of the notices, s     [30]
                --notify-timeout S    idle time-out of the selection, s   [120]
                --chat-timeout S      idle time-out of the chat, s        [120]
                --language N:FILE:NAME  a language record: RemoteAccess language N
                                      (0-255) uses the text-table FILE of the door's
                                      directory; NAME (1-20 characters) as in
                                      LANGUAGE.RA, which SETUP matches records by
                                      (repeat for more)
  texttable   a text-table file of the door (replaced), as SETUP writes one; put it in
              the door's directory and name it in a qbotecfg --language record
                --file NAME           the file's name                     [QBOTE.GER]
                --builtin             start from the built-in entries 1-14 (German)
                --entry N:TEXT        entry N's text: replaces the text of entry N,
                                      or adds entry N (repeat for more)
  node        appends one message to NODE<n>.RA
                --line N              the line the message is for
                --text T              one line of the message (repeat for more lines)
                --no-end              leave out the end byte 01h
                --new                 start the file anew

Example: a BBS in /srv/bbs with line 1 started in /srv/bbs/line1, the door in /srv/qbote
  qbote-mkbbs --dir /srv/qbote qbotecfg --language 1:QBOTE.GER:Deutsch \
      config --dir /srv/bbs --sysop "Hans Müller" --nodes /srv/bbs/ \
      language --new --name Deutsch --text-path /srv/bbs/txt/ \
      useron --new --name "Erika Muster" --line 1 useron --name "Otto Normal" --line 2 \
      exitinfo --dir /srv/bbs/line1 --name "Erika Muster" --ansi --minutes-left 30 \
      doorsys --port COM1: --line 1
)USAGE";

enum class Kind { Flag, Text, Number };

struct Command {
  std::string name;
  std::map<std::string, Kind> options;
};

const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      {"config",
       {{"--sysop", Kind::Text},
        {"--multiline", Kind::Number},
        {"--nodes", Kind::Text},
        {"--status-fore", Kind::Number},
        {"--status-back", Kind::Number},
        {"--highlight-fore", Kind::Number},
        {"--highlight-back", Kind::Number}}},
      {"language",
       {{"--name", Kind::Text},
        {"--available", Kind::Flag},
        {"--unavailable", Kind::Flag},
        {"--text-path", Kind::Text},
        {"--table-file", Kind::Text},
        {"--new", Kind::Flag}}},
      {"useron",
       {{"--name", Kind::Text},
        {"--line", Kind::Number},
        {"--attr", Kind::Number},
        {"--handle", Kind::Text},
        {"--speed", Kind::Number},
        {"--city", Kind::Text},
        {"--status", Kind::Number},
        {"--note", Kind::Text},
        {"--extra", Kind::Number},
        {"--new", Kind::Flag},
        {"--none", Kind::Flag}}},
      {"exitinfo", {{"--name", Kind::Text},           {"--city", Kind::Text},
                    {"--speed", Kind::Number},        {"--comment", Kind::Text},
                    {"--data-phone", Kind::Text},     {"--voice-phone", Kind::Text},
                    {"--last-time", Kind::Text},      {"--last-date", Kind::Text},
                    {"--ansi", Kind::Flag},           {"--avatar", Kind::Flag},
                    {"--flags-a", Kind::Number},      {"--flags-b", Kind::Number},
                    {"--flags-c", Kind::Number},      {"--flags-d", Kind::Number},
                    {"--security", Kind::Number},     {"--calls", Kind::Number},
                    {"--uploads", Kind::Number},      {"--downloads", Kind::Number},
                    {"--upload-kb", Kind::Number},    {"--download-kb", Kind::Number},
                    {"--minutes-used", Kind::Number}, {"--first-call", Kind::Text},
                    {"--birthdate", Kind::Text},      {"--language", Kind::Number},
                    {"--minutes-left", Kind::Number}, {"--wants-chat", Kind::Flag},
                    {"--status-page", Kind::Number},  {"--size", Kind::Number}}},
      {"doorsys", {{"--port", Kind::Text}, {"--speed", Kind::Text}, {"--line", Kind::Text}}},
      {"qbotecfg",
       {{"--log-limit", Kind::Number},
        {"--error-timeout", Kind::Number},
        {"--notify-timeout", Kind::Number},
        {"--chat-timeout", Kind::Number},
        {"--language", Kind::Text}}},
      {"texttable", {{"--file", Kind::Text}, {"--builtin", Kind::Flag}, {"--entry", Kind::Text}}},
      {"node",
       {{"--line", Kind::Number},
        {"--text", Kind::Text},
        {"--no-end", Kind::Flag},
        {"--new", Kind::Flag}}},
  };
  return commands;
}

// One command as given: its options with their values (texts already in CP437).
struct Invocation {
  const Command* command = nullptr;
  std::string dir;  // host directory the command writes into
  std::set<std::string> flags;
  std::map<std::string, std::vector<std::string>> texts;
  std::map<std::string, long> numbers;

  bool Has(const std::string& o) const {
    return flags.count(o) || texts.count(o) || numbers.count(o);
  }
  std::string Text(const std::string& o, const std::string& dflt) const {
    auto it = texts.find(o);
    return it == texts.end() ? dflt : it->second.back();
  }
  long Number(const std::string& o, long dflt) const {
    auto it = numbers.find(o);
    return it == numbers.end() ? dflt : it->second;
  }
};

bool ParseNumber(const std::string& s, long& out) {
  if (s.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 0);
  if (errno != 0 || *end != '\0') return false;
  out = v;
  return true;
}

int Usage(const char* problem) {
  std::fprintf(stderr, "qbote-mkbbs: %s\nTry 'qbote-mkbbs --help'.\n", problem);
  return 2;
}

// Range check for numbers that go into bytes and words.
bool InRange(const Invocation& inv, const std::string& o, long lo, long hi) {
  auto it = inv.numbers.find(o);
  if (it == inv.numbers.end() || (it->second >= lo && it->second <= hi)) return true;
  std::fprintf(stderr, "qbote-mkbbs: %s %s: %ld is outside %ld to %ld\n", inv.command->name.c_str(),
               o.c_str(), it->second, lo, hi);
  return false;
}

bool CheckRanges(const Invocation& inv) {
  for (const auto& [option, kind] : inv.command->options) {
    if (kind != Kind::Number) continue;
    long hi = 255;
    if (option == "--speed" || option == "--security" || option == "--calls" ||
        option == "--uploads" || option == "--downloads" || option == "--upload-kb" ||
        option == "--download-kb" || option == "--minutes-used" || option == "--minutes-left" ||
        option == "--extra")
      hi = 65535;
    if (option == "--size") hi = 1 << 20;
    long lo = 0;
    if (inv.command->name == "qbotecfg") {  // signed 16-bit settings
      lo = -32768;
      hi = 32767;
    }
    if (!InRange(inv, option, lo, hi)) return false;
  }
  return true;
}

uint8_t U8(const Invocation& inv, const std::string& o, long dflt) {
  return static_cast<uint8_t>(inv.Number(o, dflt));
}
uint16_t U16(const Invocation& inv, const std::string& o, long dflt) {
  return static_cast<uint16_t>(inv.Number(o, dflt));
}

// A --language value "N:FILE:NAME" (N decimal 0-255, FILE and NAME not empty, NAME at most 20
// characters); false when it is none. The name is required: SETUP finds a record by its name
// when it merges LANGUAGE.RA, so a nameless record would get a second, empty record of the
// same number beside it at the next save, and the door would take the empty one.
bool ParseCfgLanguage(const std::string& value, QboteCfgLanguage& out) {
  const size_t colon = value.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  long n = 0;
  for (size_t i = 0; i < colon; ++i) {
    if (value[i] < '0' || value[i] > '9' || n > 255) return false;
    n = n * 10 + (value[i] - '0');
  }
  if (n > 255) return false;
  const size_t nameColon = value.find(':', colon + 1);
  out.number = static_cast<uint8_t>(n);
  out.textTableFile = value.substr(
      colon + 1, nameColon == std::string::npos ? std::string::npos : nameColon - colon - 1);
  if (nameColon == std::string::npos) return false;
  out.name = value.substr(nameColon + 1);
  return !out.textTableFile.empty() && !out.name.empty() && out.name.size() <= 20;
}

// A --entry value "N:TEXT" (N a signed 16-bit decimal number, TEXT may be empty); false when
// it is none.
bool ParseTextEntry(const std::string& value, std::pair<int16_t, std::string>& out) {
  const size_t colon = value.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  size_t i = value[0] == '-' ? 1 : 0;
  if (i == colon) return false;
  long n = 0;
  for (; i < colon; ++i) {
    if (value[i] < '0' || value[i] > '9' || n > 32768) return false;
    n = n * 10 + (value[i] - '0');
  }
  if (value[0] == '-') n = -n;
  if (n < -32768 || n > 32767) return false;
  out = {static_cast<int16_t>(n), value.substr(colon + 1)};
  return true;
}

// Runs one command; true on failure (the message is printed).
bool Run(const std::string& dir, const Invocation& inv) {
  const std::string& cmd = inv.command->name;
  bool failed = false;
  std::string file;
  if (cmd == "config") {
    ConfigRaSpec s;
    s.sysopName = inv.Text("--sysop", s.sysopName);
    s.multiLine = U8(inv, "--multiline", s.multiLine);
    s.nodeFilesPath = inv.Text("--nodes", s.nodeFilesPath);
    s.statusFore = U8(inv, "--status-fore", s.statusFore);
    s.statusBack = U8(inv, "--status-back", s.statusBack);
    s.highlightFore = U8(inv, "--highlight-fore", s.highlightFore);
    s.highlightBack = U8(inv, "--highlight-back", s.highlightBack);
    file = "CONFIG.RA";
    failed = WriteConfigRa(dir, s);
  } else if (cmd == "language") {
    LanguageSlot s;
    s.name = inv.Text("--name", "");
    s.available = !inv.Has("--unavailable");
    s.textPath = inv.Text("--text-path", "");
    s.textTableFile = inv.Text("--table-file", "");
    file = "LANGUAGE.RA";
    std::string path = JoinPath(dir, file);
    failed = inv.Has("--new") ? WriteFile(path, LanguageSlotImage(s))
                              : AppendFile(path, LanguageSlotImage(s));
  } else if (cmd == "useron") {
    OnlineUser u;
    u.name = inv.Text("--name", "");
    u.line = U8(inv, "--line", 0);
    u.attribute = U8(inv, "--attr", 0);
    u.handle = inv.Text("--handle", "");
    u.speed = U16(inv, "--speed", 0);
    u.city = inv.Text("--city", "");
    u.status = U8(inv, "--status", 0);
    u.note = inv.Text("--note", "");
    u.extra = U16(inv, "--extra", 0);
    file = "USERON.BBS";
    std::string path = JoinPath(dir, file);
    qb::Record image;
    if (!inv.Has("--none")) image = OnlineUserImage(u);
    failed = inv.Has("--new") ? WriteFile(path, image) : AppendFile(path, image);
  } else if (cmd == "exitinfo") {
    ExitInfoSpec s;
    s.callerName = inv.Text("--name", s.callerName);
    s.callerCity = inv.Text("--city", "");
    s.connectSpeed = U16(inv, "--speed", s.connectSpeed);
    s.commentText = inv.Text("--comment", "");
    s.dataPhone = inv.Text("--data-phone", "");
    s.voicePhone = inv.Text("--voice-phone", "");
    s.lastCallTime = inv.Text("--last-time", "");
    s.lastCallDate = inv.Text("--last-date", "");
    s.ansi = inv.Has("--ansi");
    s.avatar = inv.Has("--avatar");
    s.flagSets = {U8(inv, "--flags-a", 0), U8(inv, "--flags-b", 0), U8(inv, "--flags-c", 0),
                  U8(inv, "--flags-d", 0)};
    s.securityLevel = U16(inv, "--security", 0);
    s.timesCalled = U16(inv, "--calls", 0);
    s.uploadCount = U16(inv, "--uploads", 0);
    s.downloadCount = U16(inv, "--downloads", 0);
    s.uploadKB = U16(inv, "--upload-kb", 0);
    s.downloadKB = U16(inv, "--download-kb", 0);
    s.minutesUsed = U16(inv, "--minutes-used", 0);
    s.firstCallDate = inv.Text("--first-call", "");
    s.birthDate = inv.Text("--birthdate", "");
    s.callerLanguage = U8(inv, "--language", 0);
    s.minutesLeft = U16(inv, "--minutes-left", s.minutesLeft);
    s.wantsChat = inv.Has("--wants-chat") ? 1 : 0;
    s.statusPage = U8(inv, "--status-page", s.statusPage);
    qb::Record image = ExitInfoImage(s);
    if (inv.Has("--size")) image.resize(static_cast<size_t>(inv.Number("--size", 0)), 0);
    file = "EXITINFO.BBS";
    failed = WriteFile(JoinPath(dir, file), image);
  } else if (cmd == "doorsys") {
    DoorSysSpec s;
    s.port = inv.Text("--port", s.port);
    s.speed = inv.Text("--speed", s.speed);
    s.line = inv.Text("--line", s.line);
    file = "DOOR.SYS";
    failed = WriteDoorSys(dir, s);
  } else if (cmd == "qbotecfg") {
    QboteCfgSpec s;
    auto setting = [&inv](const char* o, std::optional<int16_t>& v) {
      if (inv.numbers.count(o)) v = static_cast<int16_t>(inv.Number(o, 0));
    };
    setting("--log-limit", s.logLimitKb);
    setting("--error-timeout", s.errorTimeout);
    setting("--notify-timeout", s.notifyTimeout);
    setting("--chat-timeout", s.chatTimeout);
    auto it = inv.texts.find("--language");
    if (it != inv.texts.end()) {
      for (const std::string& v : it->second) {
        QboteCfgLanguage l;
        ParseCfgLanguage(v, l);  // checked when the command line was read
        s.languages.push_back(l);
      }
    }
    file = "QBOTE.CFG";
    failed = WriteQboteCfg(dir, s);
  } else if (cmd == "texttable") {
    TextTableSpec s;
    s.builtin = inv.Has("--builtin");
    if (auto it = inv.texts.find("--entry"); it != inv.texts.end()) {
      for (const std::string& v : it->second) {
        std::pair<int16_t, std::string> e;
        ParseTextEntry(v, e);  // checked when the command line was read
        s.entries.push_back(e);
      }
    }
    file = inv.Text("--file", "QBOTE.GER");
    failed = WriteTextTable(dir, file, s);
  } else if (cmd == "node") {
    if (!inv.Has("--line")) {
      std::fprintf(stderr, "qbote-mkbbs: node needs --line\n");
      return true;
    }
    int line = static_cast<int>(inv.Number("--line", 0));
    auto it = inv.texts.find("--text");
    std::vector<std::string> lines;
    if (it != inv.texts.end()) lines = it->second;
    file = NodeFileName(line);
    std::string bytes = NodeMessageBytes(lines, !inv.Has("--no-end"));
    std::string path = JoinPath(dir, file);
    failed = inv.Has("--new") ? WriteFile(path, bytes) : AppendFile(path, bytes);
  }
  if (failed) std::fprintf(stderr, "qbote-mkbbs: cannot write %s\n", JoinPath(dir, file).c_str());
  return failed;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string dir = ".";
  std::vector<Invocation> invocations;
  size_t i = 0;
  for (; i < args.size() && args[i].starts_with("--"); ++i) {
    if (args[i] == "--help" || args[i] == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (args[i] == "--dir" && i + 1 < args.size()) {
      dir = args[++i];
      continue;
    }
    return Usage(("unknown option " + args[i]).c_str());
  }
  if (i < args.size() && (args[i] == "help" || args[i] == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  while (i < args.size()) {
    const Command* cmd = nullptr;
    for (const Command& c : Commands())
      if (c.name == args[i]) cmd = &c;
    if (cmd == nullptr) return Usage(("unknown command " + args[i]).c_str());
    Invocation inv;
    inv.command = cmd;
    for (++i; i < args.size() && args[i].starts_with("--"); ++i) {
      if (args[i] == "--help") {
        std::fputs(kUsage, stdout);
        return 0;
      }
      if (args[i] == "--dir") {
        if (i + 1 >= args.size()) return Usage((cmd->name + ": --dir needs a value").c_str());
        dir = args[++i];  // for this command and the ones after it
        continue;
      }
      auto opt = cmd->options.find(args[i]);
      if (opt == cmd->options.end())
        return Usage((cmd->name + ": unknown option " + args[i]).c_str());
      if (opt->second == Kind::Flag) {
        inv.flags.insert(args[i]);
        continue;
      }
      if (i + 1 >= args.size())
        return Usage((cmd->name + ": " + args[i] + " needs a value").c_str());
      const std::string& value = args[++i];
      if (opt->second == Kind::Text) {
        inv.texts[opt->first].push_back(qb::FromUtf8(value));
      } else {
        long n = 0;
        if (!ParseNumber(value, n))
          return Usage((cmd->name + ": " + opt->first + " needs a number").c_str());
        inv.numbers[opt->first] = n;
      }
    }
    if (!CheckRanges(inv)) return 2;
    if (auto it = inv.texts.find("--language"); cmd->name == "qbotecfg" && it != inv.texts.end()) {
      for (const std::string& v : it->second) {
        QboteCfgLanguage l;
        if (!ParseCfgLanguage(v, l))
          return Usage(("qbotecfg --language: '" + qb::ToUtf8(v) + "' is not N:FILE:NAME").c_str());
      }
    }
    if (auto it = inv.texts.find("--entry"); cmd->name == "texttable" && it != inv.texts.end()) {
      for (const std::string& v : it->second) {
        std::pair<int16_t, std::string> e;
        if (!ParseTextEntry(v, e))
          return Usage(("texttable --entry: '" + qb::ToUtf8(v) + "' is not N:TEXT").c_str());
      }
    }
    if (cmd->name == "texttable" && inv.Has("--file") && inv.Text("--file", "").empty())
      return Usage("texttable --file: the name is empty");
    inv.dir = dir;
    invocations.push_back(std::move(inv));
  }
  if (invocations.empty()) return Usage("no command given");

  for (const Invocation& inv : invocations) {
    std::error_code ec;
    std::filesystem::create_directories(inv.dir, ec);
    if (Run(inv.dir, inv)) return 1;
  }
  return 0;
}
