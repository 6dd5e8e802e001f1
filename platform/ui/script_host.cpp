#include "platform/ui/script_host.h"

#include <algorithm>

namespace qb::ui {

ScriptHost& ScriptHost::Key(PcKey k) {
  Step s{Step::kInput, {}, 0, {}};
  s.in.kind = InputEvent::Key;
  s.in.key = k;
  steps_.push_back(std::move(s));
  return *this;
}

ScriptHost& ScriptHost::Text(std::string_view cp437) {
  for (char c : cp437) Char(static_cast<uint8_t>(c));
  return *this;
}

namespace {
[[nodiscard]] InputEvent MouseInput(qb::MouseEvent::Kind kind, int col, int row, uint8_t buttons) {
  InputEvent in;
  in.kind = InputEvent::Mouse;
  in.mouse.kind = kind;
  in.mouse.col = col;
  in.mouse.row = row;
  in.mouse.buttons = buttons;
  return in;
}
}  // namespace

ScriptHost& ScriptHost::MouseDown(int col, int row, uint8_t buttons) {
  steps_.push_back({Step::kInput, MouseInput(qb::MouseEvent::Down, col, row, buttons), 0, {}});
  return *this;
}

ScriptHost& ScriptHost::MouseUp(int col, int row, uint8_t buttonsLeft) {
  steps_.push_back({Step::kInput, MouseInput(qb::MouseEvent::Up, col, row, buttonsLeft), 0, {}});
  return *this;
}

ScriptHost& ScriptHost::MouseMove(int col, int row, uint8_t buttons) {
  steps_.push_back({Step::kInput, MouseInput(qb::MouseEvent::Move, col, row, buttons), 0, {}});
  return *this;
}

ScriptHost& ScriptHost::Pause(uint32_t ms) {
  steps_.push_back({Step::kPause, {}, ms, {}});
  return *this;
}

ScriptHost& ScriptHost::Then(std::function<void()> fn) {
  steps_.push_back({Step::kCall, {}, 0, std::move(fn)});
  return *this;
}

uint64_t ScriptHost::NowMs() {
  return clock_ ? clock_->MonotonicMs() : now_;
}

void ScriptHost::Advance(uint32_t ms) {
  if (clock_)
    clock_->WaitReadable({}, ms);
  else
    now_ += ms;
}

std::optional<InputEvent> ScriptHost::Poll() {
  while (!steps_.empty()) {
    Step& s = steps_.front();
    if (s.kind == Step::kCall) {
      auto fn = std::move(s.fn);
      steps_.pop_front();
      fn();
      continue;
    }
    if (s.kind == Step::kInput) {
      InputEvent in = s.in;
      steps_.pop_front();
      return in;
    }
    if (!pauseStarted_) {
      pauseStarted_ = true;
      pauseEnd_ = NowMs() + s.ms;
    }
    if (NowMs() < pauseEnd_) return std::nullopt;
    pauseStarted_ = false;
    steps_.pop_front();
  }
  return std::nullopt;
}

bool ScriptHost::Wait(uint32_t ms) {
  waits_.push_back(ms);
  if (steps_.empty()) return false;
  Step& s = steps_.front();
  if (s.kind != Step::kPause) return true;
  if (!pauseStarted_) {
    pauseStarted_ = true;
    pauseEnd_ = NowMs() + s.ms;
  }
  uint64_t now = NowMs();
  if (now < pauseEnd_) Advance(static_cast<uint32_t>(std::min<uint64_t>(ms, pauseEnd_ - now)));
  return true;
}

}  // namespace qb::ui
