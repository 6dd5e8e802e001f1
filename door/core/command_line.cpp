#include "door/core/command_line.h"

#include "door/core/paths.h"

namespace qb {
namespace {

// A decimal integer with an optional sign and no other characters; false when
// the text is none. Values far outside the line range are clamped (they are refused anyway).
[[nodiscard]] bool ParseDecimal(const std::string& s, long& out) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  if (i >= s.size()) return false;
  long v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    if (v < 100000) v = v * 10 + (s[i] - '0');
  }
  out = negative ? -v : v;
  return true;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& params) {
  CommandLine cl;
  static const std::string kNode = "/NODE:";
  static const std::string kDrop = "/D:";
  for (size_t i = 0; i < params.size(); ++i) {
    const std::string& raw = params[i];
    std::string p = UpperAscii(raw);
    if (p == "-D") {
      // The path is the next parameter, whatever it looks like ("/LINES/DOOR32.SYS" is no
      // "/L").
      if (i + 1 < params.size()) {
        ++i;
        if (!params[i].empty()) cl.DropFile = params[i];
      }
    } else if (p.rfind(kDrop, 0) == 0) {
      if (raw.size() > kDrop.size()) cl.DropFile = raw.substr(kDrop.size());
    } else if (p == "--HELP" || p == "-H" || p == "/?") {
      cl.Help = true;
    } else if (p.rfind("/L", 0) == 0) {
      cl.LocalRequested = true;
    } else if (p.rfind(kNode, 0) == 0) {
      std::string rest = p.substr(kNode.size());
      long n = 0;
      if (rest == "L") {
        cl.LocalRequested = true;
      } else if (ParseDecimal(rest, n) && n >= 0 && n <= 255) {
        cl.LineNumber = static_cast<int16_t>(n);
      } else {
        cl.LineNumber = -1;
      }
    }
  }
  return cl;
}

}  // namespace qb
