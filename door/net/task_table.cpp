/*
 * Keeps the participants in a vector sorted by line; callers get a position from Find or by
 * counting, and it holds only until an insert or delete shifts the records.
 */
#include "door/net/task_table.h"

#include <algorithm>

namespace qb {

FailureFlag TaskTable::GetTask(int pos, TaskRecord& out) const {
  if (pos < 1 || pos > TaskCount()) return true;
  out = records_[static_cast<size_t>(pos - 1)];
  return false;
}

FailureFlag TaskTable::PutTask(int pos, const TaskRecord& r) {
  if (pos < 1 || pos > TaskCount()) return true;
  records_[static_cast<size_t>(pos - 1)] = r;
  return false;
}

FailureFlag TaskTable::InsertTask(const TaskRecord& r) {
  // Bisection on Line: the first record whose line is not smaller.
  auto at = std::lower_bound(records_.begin(), records_.end(), r.Line,
                             [](const TaskRecord& a, uint8_t line) { return a.Line < line; });
  if (at != records_.end() && at->Line == r.Line) return false;
  records_.insert(at, r);
  return false;
}

FailureFlag TaskTable::DeleteTask(int pos) {
  if (pos < 1 || pos > TaskCount()) return true;
  records_.erase(records_.begin() + (pos - 1));
  return false;
}

int TaskTable::Find(uint8_t line) const {
  for (size_t i = 0; i < records_.size(); ++i)
    if (records_[i].Line == line) return static_cast<int>(i + 1);
  // Free to mean none, since positions start at 1.
  return 0;
}

}  // namespace qb
