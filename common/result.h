// How the programs' operations report their results, for every library of the tree. Headers
// that return a FailureFlag include this one; the rules below hold for all.
//
// 1. Every function whose result tells the caller something (a success flag, a DOS error
//    code, a DosResult, a status, an optional, a value computed for the caller) is
//    [[nodiscard]]; structs that are only ever results (DosResult, DoorSysParse,
//    NodeMessageScan) carry the attribute themselves. Overrides repeat it, so that calls through a
//    concrete back end or fake are checked as well. With -Werror the compiler then rejects every
//    call that drops one. (GCC 12 does not diagnose a dropped result of a virtual call made through
//    a base reference, such as Dos& or Clock&; clang does, so a clang build checks those calls.)
// 2. A call that drops a result on purpose says so: `(void)Call(...);` with a comment giving
//    the reason (the failure is not reported by design, it cannot happen here, or nothing
//    better can be done on this path). The same holds for the results of the system calls
//    write, close, rename, ftruncate, tcsetattr and fstat.
//    Not marked are results that are a by-product of an action done for its effect (the cells
//    a draw wrote, the button that closed a message box offering only one); their comments
//    say so.
// 3. Which way a boolean goes:
//    - a plain `bool` always reads "yes": true means the operation succeeded or the
//      predicate holds (IsFile, IpxDetect, SharingInstalled, ReadNodeMessage "a message was
//      taken");
//    - an operation that reports true when it failed returns `FailureFlag`, so that the
//      declaration says which way it goes. Many file readers and record lists of these
//      programs are of this kind ("true on failure", usually beside a status word or error
//      code that says what failed); their names stay as they are.
//    - an accessor named for the failure (Failed(), ScreenFileFailed()) stays a plain bool:
//      its name says which way it goes;
//    - where an operation has more than two outcomes, or where the two outcomes deserve names
//      at the call site, it returns a small enum class (LoadConfigResult, PageWrite,
//      SemaphoreDelete, ReadOutcome).
//    At a call site `if (ReadConfigRa(path))` therefore reads "if reading failed"; a variable
//    that keeps such a result is named for the failure (`failed`).
#pragma once

namespace qb {

// True when the operation failed (see above). Always returned [[nodiscard]].
using FailureFlag = bool;

}  // namespace qb
