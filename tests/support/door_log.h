// Reading the door's log in tests.
#pragma once

#include <string>
#include <vector>

namespace qbt {

// The log's lines (CR LF separated) without the "Created at: " line, each as "marker text":
// the date and time of a "m dd/mm/yy hh:mm:ss text" line are cut out.
[[nodiscard]] std::vector<std::string> LogEntries(const std::string& log);

}  // namespace qbt
