// The table of chat participants that every task keeps: one record per line taking part,
// ordered by line, at most six. The table owns its records; callers copy a record out,
// change the copy and write it back at the same position.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"

namespace qb {

// The largest number of chat participants.
constexpr int kMaxTasks = 6;
// Text rows of a window record; only the window's inner height of them is shown.
constexpr int kTaskTextLines = 19;
// The longest name a record keeps.
constexpr size_t kTaskNameLength = 35;

// One chat participant: line, name, window rectangle and colours, text rows and cursor.
struct TaskRecord {
  TaskRecord() = default;
  // A new record: window fields and colours 0, all text rows empty, cursor at 1, 1.
  TaskRecord(uint8_t line, std::string name) : Line(line), Name(std::move(name)) {}

  uint8_t Line = 0;  // 0 for a task in local operation
  std::string Name;  // at most 35 characters
  // Window frame (columns 1-80, rows 1-25), filled by the window layout.
  uint8_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  uint8_t FrameColour = 0, TextColour = 0;  // attributes: background high nibble
  // Text rows 1-19 at index 0-18, each at most 255 characters.
  std::array<std::string, kTaskTextLines> TextLines;
  uint8_t CursorColumn = 1, CursorRow = 1;  // inside the text area, from 1

  // Text row n (1-19).
  std::string& Text(int n) { return TextLines[static_cast<size_t>(n - 1)]; }
  const std::string& Text(int n) const { return TextLines[static_cast<size_t>(n - 1)]; }
  bool operator==(const TaskRecord&) const = default;
};

// Records ordered by ascending Line, no two with the same Line. Operations that can fail
// return a FailureFlag: true means failure.
class TaskTable {
 public:
  [[nodiscard]] int16_t TaskCount() const { return static_cast<int16_t>(records_.size()); }
  // Whether no further participant may join (six are in the table).
  [[nodiscard]] bool Full() const { return TaskCount() >= kMaxTasks; }
  // Copies the record at `pos` (1-based); true (failure, nothing copied) outside 1..TaskCount.
  [[nodiscard]] FailureFlag GetTask(int pos, TaskRecord& out) const;
  // Writes `r` over the record at `pos`; same failure rule. Callers do not change Line.
  [[nodiscard]] FailureFlag PutTask(int pos, const TaskRecord& r);
  // Inserts a copy at its place in the line order. A line already present leaves the table
  // unchanged and still reports success. The table does not enforce the limit of six:
  // callers test Full() first.
  [[nodiscard]] FailureFlag InsertTask(const TaskRecord& r);
  // Removes the record at `pos`; true (failure) outside 1..TaskCount.
  [[nodiscard]] FailureFlag DeleteTask(int pos);
  // The position of the first record of `line`, 0 when there is none.
  [[nodiscard]] int Find(uint8_t line) const;
  // The Line of the record at `pos` (1-based); 0 outside 1..TaskCount.
  [[nodiscard]] uint8_t LineAt(int pos) const {
    return pos < 1 || pos > TaskCount() ? 0 : records_[static_cast<size_t>(pos - 1)].Line;
  }
  void Clear() { records_.clear(); }

  bool operator==(const TaskTable&) const = default;

 private:
  std::vector<TaskRecord> records_;
};

}  // namespace qb
