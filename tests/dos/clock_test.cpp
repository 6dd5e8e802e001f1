// The PC clock: DOS's time from ticks, the fake clock and its waits, the real clock's waits,
// and the termination signals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_signals.h"
#include "platform/linux/real_clock.h"
#include "platform/linux/termination_signals.h"
#include "support/close_end.h"

namespace {

std::string Text(const qb::DosTime& t) {
  char b[16];
  std::snprintf(b, sizeof b, "%02d:%02d:%02d.%02d", t.hour, t.minute, t.second, t.hundredths);
  return b;
}

std::string Text(const qb::DosDate& d) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "?"};
  char b[24];
  std::snprintf(b, sizeof b, "%s %04d-%02d-%02d", kDays[d.dayOfWeek < 7 ? d.dayOfWeek : 7], d.year,
                d.month, d.day);
  return b;
}

uint32_t Hundredths(const qb::DosTime& t) {
  return ((t.hour * 60u + t.minute) * 60u + t.second) * 100u + t.hundredths;
}

TEST(TimeFromTicks, Table) {
  struct Case {
    uint32_t ticks;
    const char* time;
  };
  const Case cases[] = {
      {0, "00:00:00.00"},       {1, "00:00:00.05"},
      {2, "00:00:00.10"},       {6, "00:00:00.32"},
      {18, "00:00:00.98"},      {19, "00:00:01.04"},
      {1092, "00:00:59.97"},    {1093, "00:01:00.03"},
      {65543, "00:59:59.98"},   {65544, "01:00:00.03"},
      {786520, "11:59:59.99"},  {786521, "12:00:00.05"},
      {1573039, "23:59:59.94"}, {qb::kTicksPerDay, "00:00:00.00"},  // the next day
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("ticks " + std::to_string(c.ticks));
    EXPECT_EQ(Text(qb::TimeFromTicks(c.ticks)), c.time);
  }
}

TEST(TimeFromTicks, HundredthsAdvanceInStepsOfFiveOrSix) {
  uint32_t prev = Hundredths(qb::TimeFromTicks(0));
  int fives = 0, sixes = 0;
  for (uint32_t t = 1; t < qb::kTicksPerDay; ++t) {
    const uint32_t h = Hundredths(qb::TimeFromTicks(t));
    const uint32_t step = h - prev;
    if (step != 5 && step != 6) FAIL() << "tick " << t << ": step " << step;
    (step == 5 ? fives : sixes) += 1;
    prev = h;
  }
  // 5.4925 hundredths a tick: about half of the steps are 5.
  EXPECT_GT(fives, 700000);
  EXPECT_GT(sixes, 700000);
}

TEST(TicksFromMs, RateAndEndOfDay) {
  EXPECT_EQ(qb::TicksFromMs(0), 0u);
  EXPECT_EQ(qb::TicksFromMs(54), 0u);
  EXPECT_EQ(qb::TicksFromMs(55), 1u);  // one tick is 54.9254 ms
  EXPECT_EQ(qb::TicksFromMs(1000), 18u);
  EXPECT_EQ(qb::TicksFromMs(3600000), 65543u);
  EXPECT_EQ(qb::TicksFromMs(86399999), qb::kTicksPerDay - 1);
}

TEST(FakeClock, SetDateTimeAndAdvance) {
  qb::FakeClock c;
  EXPECT_EQ(Text(c.Date()), "Mon 2026-03-02");
  EXPECT_EQ(Text(c.Time()), "12:00:00.05");  // 12:00:00.00 is no DOS time: the next one
  struct Case {
    int y, mo, d, h, mi, s, hu;
    uint64_t advanceMs;
    const char* dateBefore;
    const char* timeBefore;
    const char* dateAfter;
    const char* timeAfter;
  };
  const Case cases[] = {
      {2026, 3, 2, 10, 20, 59, 53, 600, "Mon 2026-03-02", "10:20:59.53", "Mon 2026-03-02",
       "10:21:00.08"},
      {2026, 12, 31, 23, 59, 59, 0, 1500, "Thu 2026-12-31", "23:59:59.00", "Fri 2027-01-01",
       "00:00:00.49"},
      {2028, 2, 28, 23, 59, 0, 0, 60000, "Mon 2028-02-28", "23:59:00.01", "Tue 2028-02-29",
       "00:00:00.00"},
      {2000, 2, 29, 12, 0, 0, 5, 86400000, "Tue 2000-02-29", "12:00:00.05", "Wed 2000-03-01",
       "12:00:00.05"},
      {2099, 12, 31, 0, 0, 0, 3, 0, "Thu 2099-12-31", "00:00:00.05", "Thu 2099-12-31",
       "00:00:00.05"},  // .03 cannot be shown: the next DOS value
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.dateBefore);
    c.SetDateTime(k.y, k.mo, k.d, k.h, k.mi, k.s, k.hu);
    EXPECT_EQ(Text(c.Date()), k.dateBefore);
    EXPECT_EQ(Text(c.Time()), k.timeBefore);
    const uint64_t mono = c.MonotonicMs();
    c.Advance(k.advanceMs);
    EXPECT_EQ(Text(c.Date()), k.dateAfter);
    EXPECT_EQ(Text(c.Time()), k.timeAfter);
    EXPECT_EQ(c.MonotonicMs() - mono, k.advanceMs);
    EXPECT_EQ(c.Ticks(), qb::TicksFromMs(c.MsOfDay()));
  }
}

TEST(FakeClock, MinuteChangesOncePerMinuteAndTicksAt18Hz) {
  qb::FakeClock c;
  c.SetDateTime(2026, 5, 1, 8, 0, 0, 0);
  int minuteChanges = 0, hundredthChanges = 0;
  qb::DosTime last = c.Time();
  for (int ms = 0; ms < 121000; ++ms) {
    c.Advance(1);
    const qb::DosTime t = c.Time();
    if (t.minute != last.minute) ++minuteChanges;
    if (t.hundredths != last.hundredths) ++hundredthChanges;
    last = t;
  }
  EXPECT_EQ(minuteChanges, 2);
  EXPECT_EQ(last.minute, 2);
  EXPECT_EQ(last.second, 0);
  EXPECT_NEAR(hundredthChanges, 2203, 2);  // 121 s at 18.2065 Hz
}

TEST(FakeClock, AdvanceToTicks) {
  qb::FakeClock c;
  c.SetDateTime(2026, 5, 1, 0, 0, 0, 0);
  c.AdvanceToTicks(6);
  EXPECT_EQ(c.Ticks(), 6u);
  EXPECT_EQ(c.MonotonicMs(), 330u);  // six ticks are about 330 ms
  c.AdvanceToTicks(3);               // not later: nothing
  EXPECT_EQ(c.Ticks(), 6u);
}

TEST(FakeClock, WaitsAdvanceAndCallTheHookInSlices) {
  qb::FakeClock c;
  EXPECT_EQ(c.MonotonicMs(), 0u);
  c.DelayMs(1000);  // no hook: a plain advance
  EXPECT_EQ(c.MonotonicMs(), 1000u);
  std::vector<uint32_t> slices;
  std::vector<uint64_t> seenAt;
  c.SetWaitHook(
      [&](uint32_t ms) {
        slices.push_back(ms);
        seenAt.push_back(c.MonotonicMs());
        if (slices.size() == 2) c.DelayMs(7);  // another task waits inside this wait
      },
      10);
  c.DelayMs(35);
  EXPECT_EQ(c.MonotonicMs(), 1035u);  // the inner wait counted towards this one
  EXPECT_EQ(slices, (std::vector<uint32_t>{10, 10, 10, 5}));
  EXPECT_EQ(seenAt, (std::vector<uint64_t>{1000, 1010, 1020, 1030}));
  EXPECT_EQ(c.Waits(), 3);  // 1000, 35 and the inner 7
  EXPECT_EQ(c.WaitedMs(), 1042u);
  slices.clear();
  c.DelayMs(0);
  EXPECT_EQ(slices, std::vector<uint32_t>{0});
  c.SetWaitHook({});
  c.DelayMs(5);
  EXPECT_EQ(slices.size(), 1u);
}

TEST(FakeClock, WaitReadableReturnsWhenAnInputArrives) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  qb::FakeClock c;
  int calls = 0;
  c.SetWaitHook(
      [&](uint32_t) {
        if (++calls == 3 && write(p[1], "x", 1) != 1) ADD_FAILURE();
      },
      10);
  const int fds[] = {-1, p[0]};
  c.WaitReadable(fds, 1000);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(c.MonotonicMs(), 20u);  // two slices passed; the third ended with the byte
  c.WaitReadable(fds, 1000);        // still readable: returns at once
  EXPECT_EQ(c.MonotonicMs(), 20u);
  EXPECT_EQ(calls, 3);
  qbt::CloseEnd(p[0]);
  qbt::CloseEnd(p[1]);
}

TEST(RealClock, DateAndTicksFollowTheLocalTime) {
  qb::RealClock c;
  const time_t now = time(nullptr);
  tm lt{};
  localtime_r(&now, &lt);
  const qb::DosDate d = c.Date();
  const uint32_t ticks = c.Ticks();
  if (lt.tm_hour == 23 && lt.tm_min == 59) GTEST_SKIP() << "too close to midnight";
  EXPECT_EQ(d.year, lt.tm_year + 1900);
  EXPECT_EQ(d.month, lt.tm_mon + 1);
  EXPECT_EQ(d.day, lt.tm_mday);
  EXPECT_EQ(d.dayOfWeek, lt.tm_wday);
  const uint32_t expect =
      qb::TicksFromMs(((lt.tm_hour * 60 + lt.tm_min) * 60 + lt.tm_sec) * 1000ull);
  EXPECT_NEAR(static_cast<double>(ticks), static_cast<double>(expect), 40.0);
  const qb::DosTime t = c.Time();
  EXPECT_EQ(t.hour, lt.tm_hour);
}

TEST(RealClock, WaitReadableEndsOnInputHangUpOrTimeOut) {
  qb::RealClock c;
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  const int fds[] = {p[0]};
  uint64_t t0 = c.MonotonicMs();
  c.WaitReadable(fds, 20);  // nothing: the time-out
  EXPECT_GE(c.MonotonicMs() - t0, 20u);
  ASSERT_EQ(write(p[1], "x", 1), 1);
  t0 = c.MonotonicMs();
  c.WaitReadable(fds, 10000);
  EXPECT_LT(c.MonotonicMs() - t0, 5000u);
  char b;
  ASSERT_EQ(read(p[0], &b, 1), 1);
  qbt::CloseEnd(p[1]);  // hang-up
  t0 = c.MonotonicMs();
  c.WaitReadable(fds, 10000);
  EXPECT_LT(c.MonotonicMs() - t0, 5000u);
  qbt::CloseEnd(p[0]);
  // A descriptor that is not open does not end the wait early (nor make it spin).
  t0 = c.MonotonicMs();
  c.WaitReadable(fds, 20);
  EXPECT_GE(c.MonotonicMs() - t0, 20u);
  t0 = c.MonotonicMs();
  c.DelayMs(15);
  EXPECT_GE(c.MonotonicMs() - t0, 15u);
}

// WaitEvents on both clocks: it ends when a descriptor reports one of its events (here room
// to write), and reports which; with nothing ready it runs out and clears revents.
TEST(Clocks, WaitEventsEndsOnAnEventOrTheTimeOut) {
  int p[2];
  ASSERT_EQ(pipe2(p, O_NONBLOCK), 0);
  char fill[4096] = {};
  while (write(p[1], fill, sizeof fill) > 0) {
  }
  qb::RealClock real;
  qb::FakeClock fake;
  qb::Clock* clocks[] = {&real, &fake};
  for (qb::Clock* c : clocks) {
    SCOPED_TRACE(c == &real ? "real" : "fake");
    pollfd w[] = {{p[1], POLLOUT, 0}};
    uint64_t t0 = c->MonotonicMs();
    EXPECT_EQ(c->WaitEvents(w, 20), 0);  // the pipe is full: the time-out
    EXPECT_GE(c->MonotonicMs() - t0, 20u);
    EXPECT_EQ(w[0].revents, 0);
    pollfd r[] = {{p[0], POLLIN, 0}, {p[1], POLLOUT, 0}};
    t0 = c->MonotonicMs();
    EXPECT_EQ(c->WaitEvents(r, 10000), 1);  // data waits in the pipe
    EXPECT_LT(c->MonotonicMs() - t0, 5000u);
    EXPECT_EQ(r[0].revents, POLLIN);
    EXPECT_EQ(r[1].revents, 0);
  }
  qbt::CloseEnd(p[0]);
  qbt::CloseEnd(p[1]);
}

// The real back end blocks signals and changes SIGPIPE for the whole process, so it is tried
// in a child process of its own (a death-test child); the child reports what went wrong on
// standard error and exits with 1.
std::string RealSignalsRun() {
  std::string err;
  auto check = [&err](bool ok, const char* what) {
    if (!ok) err += std::string(what) + "\n";
  };
  struct sigaction before {};
  sigaction(SIGPIPE, nullptr, &before);
  {
    qb::RealTerminationSignals sig;
    if (sig.Fd() < 0) return "no signalfd\n";
    check(!sig.Received(), "received before any signal");
    check(kill(getpid(), SIGTERM) == 0, "kill SIGTERM");
    pollfd p{sig.Fd(), POLLIN, 0};
    check(poll(&p, 1, 10000) == 1, "SIGTERM makes the descriptor readable");
    check(sig.Received(), "SIGTERM received");
    check(sig.Signal() == SIGTERM, "Signal() is SIGTERM");
    check(poll(&p, 1, 0) == 0, "taken off the descriptor");
    check(kill(getpid(), SIGHUP) == 0, "kill SIGHUP");
    check(poll(&p, 1, 10000) == 1, "SIGHUP makes the descriptor readable");
    check(sig.Received(), "SIGHUP received");
    check(sig.Signal() == SIGTERM, "the first signal stays");
    // SIGPIPE is ignored: writing to a pipe without reader fails with EPIPE.
    int fds[2];
    if (pipe(fds) != 0) return err + "pipe\n";
    qbt::CloseEnd(fds[0]);
    check(write(fds[1], "x", 1) == -1 && errno == EPIPE, "write without reader fails with EPIPE");
    qbt::CloseEnd(fds[1]);
    check(kill(getpid(), SIGTERM) == 0, "kill SIGTERM");  // left pending for the destructor
  }
  struct sigaction after {};
  sigaction(SIGPIPE, nullptr, &after);
  check(after.sa_handler == before.sa_handler, "SIGPIPE disposition restored");
  sigset_t mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  check(!sigismember(&mask, SIGTERM), "SIGTERM unblocked again");
  return err;
}

TEST(RealTerminationSignals, SigtermArrivesThroughTheDescriptor) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const std::string err = RealSignalsRun();
        std::fputs(err.c_str(), stderr);
        std::_Exit(err.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(FakeTerminationSignals, RaisedSignalIsReadableUntilTaken) {
  qb::FakeTerminationSignals sig;
  ASSERT_GE(sig.Fd(), 0);
  pollfd p{sig.Fd(), POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 0);
  EXPECT_FALSE(sig.Received());
  EXPECT_EQ(sig.Signal(), 0);
  sig.Raise(SIGHUP);
  sig.Raise(SIGTERM);
  EXPECT_EQ(poll(&p, 1, 0), 1);
  EXPECT_TRUE(sig.Received());
  EXPECT_EQ(sig.Signal(), SIGHUP);  // the first one stays
  EXPECT_EQ(poll(&p, 1, 0), 0);     // taken off the descriptor
  sig.Raise(SIGTERM);
  EXPECT_EQ(poll(&p, 1, 0), 1);
  EXPECT_TRUE(sig.Received());
  EXPECT_EQ(sig.Signal(), SIGHUP);
  // A raised signal ends a wait of the fake clock at once.
  qb::FakeClock c;
  sig.Raise(SIGTERM);
  const int fds[] = {sig.Fd()};
  c.WaitReadable(fds, 1000);
  EXPECT_EQ(c.MonotonicMs(), 0u);
}

}  // namespace
