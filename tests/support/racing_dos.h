#pragma once
// A Dos that lets "another task" act at the moment this one creates a file: between its
// test for the file and the create, where two lines can meet.
#include <functional>
#include <string_view>
#include <utility>

#include "platform/fake/faulty_dos.h"

namespace qbt {

class RacingDos : public qb::FaultyDos {
 public:
  explicit RacingDos(qb::Dos& inner) : FaultyDos(inner) {}
  // Runs once, at the next Create or CreateNew, before it reaches the inner Dos.
  std::function<void()> beforeCreate;
  qb::DosResult Create(std::string_view p) override { return Run(), FaultyDos::Create(p); }
  qb::DosResult CreateNew(std::string_view p) override { return Run(), FaultyDos::CreateNew(p); }

 private:
  void Run() {
    if (auto f = std::exchange(beforeCreate, nullptr)) f();
  }
};

}  // namespace qbt
