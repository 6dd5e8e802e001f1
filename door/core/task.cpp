/*
 * Builds a task from the platform's back ends; later members take earlier ones such as shared,
 * port and terminal, so declaration order matters.
 */
#include "door/task.h"

namespace qb {

Task::Task(const Platform& p)
    : platform(p),
      dos(p.dos),
      clock(p.clock),
      console(p.console),
      fossil(p.fossil),
      log(p.dos, p.clock),
      shared(p.dos),
      ra(p.dos, shared),
      port(p.fossil),
      terminal(port),
      screenFiles(port, terminal, shared, p.console.Screen()),
      output(port, terminal, p.console.Screen(), p.clock, &p.console) {}

}  // namespace qb
