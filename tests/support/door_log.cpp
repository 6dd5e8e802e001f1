#include "support/door_log.h"

namespace qbt {

std::vector<std::string> LogEntries(const std::string& log) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < log.size()) {
    size_t end = log.find("\r\n", pos);
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(pos, end - pos);
    pos = end + 2;
    if (line.rfind("Created at: ", 0) == 0) continue;
    if (line.size() >= 20 && line[1] == ' ' && line[4] == '/' && line[13] == ':')
      line = line.substr(0, 1) + " " + line.substr(20);
    out.push_back(line);
  }
  return out;
}

}  // namespace qbt
