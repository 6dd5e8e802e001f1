#include "platform/linux/terminal_console.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "common/cp437.h"
#include "platform/unique_fd.h"

namespace qb {
namespace {

constexpr char kMouseOn[] = "\x1b[?1002h\x1b[?1006h";
constexpr char kMouseOff[] = "\x1b[?1006l\x1b[?1002l";
// xterm: Alt+key as ESC + key (metaSendsEscape), with the terminal's own setting saved and
// put back afterwards.
constexpr char kMetaOn[] = "\x1b[?1036s\x1b[?1036h";
constexpr char kMetaOff[] = "\x1b[?1036r";

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

[[nodiscard]] uint64_t NowMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

void WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= static_cast<size_t>(w);
  }
}

// What the terminal console needs process-wide: signal handlers and exit handlers are
// process-wide, and a process has one terminal state to put back, so this is the one object
// that lives for the whole process.
//   - The last resort for a terminal in curses mode when the program ends without the
//     console's destructor: exit() (atexit) and the fatal signals. It holds a copy of what
//     is needed in async-signal-safe form (the terminal settings from before, the byte
//     sequence that leaves the program's modes).
//   - A count of SIGWINCH, so that the console redraws everything after any resize, also
//     one that ends at the old size (the terminal may have lost what it showed). The handler
//     that was there before (ncurses' own) still runs.
class ProcessTerminal {
 public:
  static ProcessTerminal& Get() {
    static ProcessTerminal r;
    return r;
  }

  // Arms the rescue for terminal `fd`. False when another terminal is armed.
  [[nodiscard]] bool Arm(int fd, const termios& saved, const std::string& leave) {
    std::lock_guard<std::mutex> lock(mu_);
    if (armed_.load()) return false;
    fd_ = fd;
    saved_ = saved;
    len_ = std::min(leave.size(), sizeof leave_);
    std::memcpy(leave_, leave.data(), len_);
    if (!installed_) {
      installed_ = true;
      std::atexit([] { Get().Fire(); });
      struct sigaction sa {};
      sigemptyset(&sa.sa_mask);
      sa.sa_handler = [](int sig) { Get().OnFatal(sig); };
      for (size_t i = 0; i < std::size(kFatalSignals); ++i)
        sigaction(kFatalSignals[i], &sa, &old_[i]);
      sa.sa_handler = [](int sig) { Get().OnWinch(sig); };
      sa.sa_flags = SA_RESTART;
      sigaction(SIGWINCH, &sa, &oldWinch_);
    }
    armed_.store(true);
    return true;
  }
  void Disarm() { armed_.store(false); }
  [[nodiscard]] bool Armed() const { return armed_.load(); }
  [[nodiscard]] unsigned Resizes() const { return winches_.load(); }
  // Readable after a resize until DrainResizes(): lets a wait on the terminal's input end
  // on a resize too (-1 when it could not be made).
  [[nodiscard]] int ResizeFd() {
    std::lock_guard<std::mutex> lock(mu_);
    if (winchPipe_[0] < 0 && pipe2(winchPipe_, O_CLOEXEC | O_NONBLOCK) != 0)
      winchPipe_[0] = winchPipe_[1] = -1;
    return winchPipe_[0];
  }
  void DrainResizes() {
    char buf[64];
    if (winchPipe_[0] >= 0)
      while (read(winchPipe_[0], buf, sizeof buf) > 0) {
      }
  }

 private:
  void Fire() {
    if (!armed_.exchange(false)) return;
    WriteAll(fd_, leave_, len_);
    // The last resort on the way out (exit or a fatal signal): nothing is left to report to.
    (void)tcsetattr(fd_, TCSANOW, &saved_);
  }
  void OnFatal(int sig) {
    Fire();
    for (size_t i = 0; i < std::size(kFatalSignals); ++i)
      if (kFatalSignals[i] == sig) sigaction(sig, &old_[i], nullptr);
    raise(sig);  // delivered to the handler from before once this one returns
  }
  void OnWinch(int sig) {
    winches_.fetch_add(1);
    if (winchPipe_[1] >= 0) {
      const int saved = errno;
      const char b = 1;
      // A full pipe already wakes the reader, which is all the byte is for.
      (void)!write(winchPipe_[1], &b, 1);
      errno = saved;
    }
    if (oldWinch_.sa_flags & SA_SIGINFO) return;  // not one we can call without its info
    if (oldWinch_.sa_handler != SIG_DFL && oldWinch_.sa_handler != SIG_IGN)
      oldWinch_.sa_handler(sig);
  }

  std::mutex mu_;
  std::atomic<bool> armed_{false};
  std::atomic<unsigned> winches_{0};
  bool installed_ = false;
  int fd_ = -1;
  termios saved_{};
  char leave_[256] = {};
  size_t len_ = 0;
  int winchPipe_[2] = {-1, -1};
  struct sigaction old_[std::size(kFatalSignals)] = {};
  struct sigaction oldWinch_ = {};
};

// Runs the calls in its scope under the console's own UTF-8 locale (none: the thread's).
class LocaleScope {
 public:
  explicit LocaleScope(locale_t l) : on_(l != locale_t{}) {
    if (on_) old_ = uselocale(l);
  }
  ~LocaleScope() {
    if (on_) uselocale(old_);
  }
  LocaleScope(const LocaleScope&) = delete;
  LocaleScope& operator=(const LocaleScope&) = delete;

 private:
  bool on_;
  locale_t old_{};
};

// PC colour (0-7) -> curses colour.
constexpr short kCursesOf[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

[[nodiscard]] std::string Cap(const char* name) {
  const char* s = tigetstr(const_cast<char*>(name));
  if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return {};
  return s;
}

}  // namespace

struct TerminalConsole::Impl {
  ConsoleOptions opts;
  FILE* in = nullptr;
  FILE* out = nullptr;
  SCREEN* scr = nullptr;
  locale_t utf8{};  // own UTF-8 locale, when the thread's is not UTF-8
  bool active = false;
  bool meta = false;  // metaSendsEscape switched on
  int colours = 0;
  bool pairZero = false;  // 64 pairs only: pair 0 stands for light grey on black
  std::array<uint8_t, CellScreen::kBytes> last{};
  bool haveLast = false;
  uint64_t lastVersion = 0;
  int cursorShown = -1;  // curs_set state last sent
  unsigned bells = 0;
  int rows = 0, cols = 0;
  unsigned resizes = 0;  // ProcessTerminal::Resizes() when last drawn
  KeyDecoder decoder;
  bool inputEnded = false;
  int waitFd = -1;             // epoll: the terminal's input and the resize descriptor
  bool tooSmallShown = false;  // the terminal is below 80x25 and says so instead
  bool altScreen = false;      // the terminal switches to an alternate screen (smcup)
  termios saved{};
  std::string leave;  // bytes that leave the program's modes (for the rescue)

  explicit Impl(const ConsoleOptions& o)
      : opts(o), decoder(o.escTimeoutMs ? *o.escTimeoutMs : EscTimeoutFromEnvironment()) {}
  ~Impl() {
    // An epoll descriptor carries no data: a failed close loses nothing.
    if (waitFd >= 0) (void)close(waitFd);
    if (scr) {
      LocaleScope ls(utf8);
      delscreen(scr);
    }
    // The streams of the duplicated terminal descriptors: output still buffered has been
    // flushed by delscreen, and a failed close at the end has nobody to tell.
    if (in) (void)fclose(in);
    if (out) (void)fclose(out);
    if (utf8 != locale_t{}) freelocale(utf8);
  }

  short PairOf(int fg, int bg) const {
    if (colours == 16) return static_cast<short>(1 + bg * 16 + fg);
    int idx = bg * 8 + (fg & 7);
    if (pairZero) return static_cast<short>(idx ^ 7);  // (7 on 0) -> 0
    return static_cast<short>(1 + idx);
  }

  void InitColours() {
    if (!has_colors() || start_color() == ERR) return;
    if (COLORS >= 16 && COLOR_PAIRS >= 129) {
      colours = 16;
      for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < 16; ++fg)
          init_pair(PairOf(fg, bg), static_cast<short>(kCursesOf[fg & 7] + (fg & 8)),
                    kCursesOf[bg]);
      return;
    }
    if (COLORS < 8 || COLOR_PAIRS < 64) return;
    colours = 8;
    if (COLOR_PAIRS < 65) {
      pairZero = true;
      assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    }
    for (int bg = 0; bg < 8; ++bg)
      for (int fg = 0; fg < 8; ++fg)
        if (PairOf(fg, bg) != 0) init_pair(PairOf(fg, bg), kCursesOf[fg], kCursesOf[bg]);
  }

  void Draw(int col, int row, uint8_t ch, uint8_t attr) {
    int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
    attr_t a = (attr & 0x80) ? A_BLINK : A_NORMAL;
    short pair = 0;
    if (colours == 16) {
      pair = PairOf(fg, bg);
    } else {
      if (fg & 8) a |= A_BOLD;
      if (colours == 8)
        pair = PairOf(fg, bg);
      else if (bg != 0)
        a |= A_REVERSE;
    }
    wchar_t wc[2] = {static_cast<wchar_t>(Cp437Glyph(ch)), 0};
    cchar_t cc;
    setcchar(&cc, wc, a, pair, nullptr);
    mvwadd_wch(stdscr, row, col, &cc);
  }

  // The screen as plain terminal output: each row up to its last cell that shows anything,
  // in the cells' colours (terminfo's own codes), cut to the terminal's width, the colours
  // reset before each line end; the rows after the last row that shows anything are left
  // out. Ends on a new line, so what follows starts below it.
  [[nodiscard]] std::string ScreenText(const CellScreen& s) const {
    auto blank = [&](int col, int row) {
      uint8_t ch = s.Char(col, row), a = s.Attr(col, row);
      return (ch == ' ' || ch == 0 || ch == 0xFF) && (a & 0x70) == 0;
    };
    const int width = std::min(cols > 0 ? cols : CellScreen::kCols, int{CellScreen::kCols});
    std::array<int, CellScreen::kRows> ends{};
    int lastRow = -1;
    for (int row = 0; row < CellScreen::kRows; ++row) {
      int end = width;
      while (end > 0 && blank(end - 1, row)) --end;
      ends[static_cast<size_t>(row)] = end;
      if (end > 0) lastRow = row;
    }
    const std::string reset = Cap("sgr0");
    const std::string setaf = Cap("setaf"), setab = Cap("setab");
    const std::string bold = Cap("bold"), blinkOn = Cap("blink");
    std::string out;
    for (int row = 0; row <= lastRow; ++row) {
      int current = -1;
      for (int col = 0; col < ends[static_cast<size_t>(row)]; ++col) {
        const uint8_t a = s.Attr(col, row);
        if (a != current && colours > 0) {
          current = a;
          const int fg = a & 0x0F, bg = (a >> 4) & 0x07;
          out += reset;
          int termFg = kCursesOf[fg & 7];
          if (fg & 8) {
            if (colours == 16)
              termFg += 8;
            else
              out += bold;
          }
          if (a & 0x80) out += blinkOn;
          if (!setaf.empty()) out += tiparm(setaf.c_str(), termFg);
          if (!setab.empty()) out += tiparm(setab.c_str(), int{kCursesOf[bg]});
        }
        out += GlyphUtf8(s.Char(col, row));
      }
      out += reset + "\r\n";
    }
    return out;
  }

  // Shows the message that the terminal is too small instead of the screen (once per
  // size).
  void ShowTooSmall() {
    if (tooSmallShown) return;
    tooSmallShown = true;
    werase(stdscr);
    wattrset(stdscr, A_NORMAL);
    std::string text =
        "The local screen needs a terminal of at least 80x25 characters; this one "
        "has " +
        std::to_string(cols) + "x" + std::to_string(rows) + ".";
    mvwaddnstr(stdscr, 0, 0, text.c_str(), static_cast<int>(text.size()));
    curs_set(0);
    cursorShown = 0;
    wnoutrefresh(stdscr);
    doupdate();
  }

  // Back into curses mode after Restore().
  void Resume() {
    if (active) return;
    active = true;
    haveLast = false;
    tooSmallShown = false;
    cursorShown = -1;
    clearok(curscr, TRUE);
    if (opts.mouse) WriteAll(opts.outFd, kMouseOn, sizeof kMouseOn - 1);
    if (meta) WriteAll(opts.outFd, kMetaOn, sizeof kMetaOn - 1);
    // Refused only while another console of this process is armed: that one keeps the rescue
    // (one terminal per process is restored on a crash).
    (void)ProcessTerminal::Get().Arm(opts.outFd, saved, leave);
  }
};

std::unique_ptr<TerminalConsole> TerminalConsole::Open(const ConsoleOptions& options,
                                                       std::string* error) {
  auto fail = [&](std::string why) {
    if (error) *error = std::move(why);
    return nullptr;
  };
  if (!isatty(options.inFd) || !isatty(options.outFd)) return fail("not a terminal");
  if (ProcessTerminal::Get().Armed()) return fail("another terminal console is open");
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') return fail("TERM is not set");

  auto impl = std::make_unique<Impl>(options);
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) {
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
      impl->utf8 = newlocale(LC_CTYPE_MASK, name, locale_t{});
      if (impl->utf8 != locale_t{}) break;
    }
  }
  LocaleScope ls(impl->utf8);

  if (tcgetattr(options.inFd, &impl->saved) != 0) return fail("cannot read terminal settings");
  UniqueFd inFd(fcntl(options.inFd, F_DUPFD_CLOEXEC, 0));
  UniqueFd outFd(fcntl(options.outFd, F_DUPFD_CLOEXEC, 0));
  // A stream that opens owns its descriptor from then on; what is left closes with inFd and
  // outFd.
  impl->in = inFd ? fdopen(inFd.get(), "r") : nullptr;
  if (impl->in) (void)inFd.release();
  impl->out = outFd ? fdopen(outFd.get(), "w") : nullptr;
  if (impl->out) (void)outFd.release();
  if (!impl->in || !impl->out) return fail("cannot open the terminal's descriptors");
  impl->scr = newterm(term, impl->out, impl->in);
  if (impl->scr == nullptr)
    return fail(std::string("unknown terminal type \"") + term + "\" (TERM)");
  set_term(impl->scr);
  if (Cap("cup").empty()) {
    endwin();
    return fail(std::string("terminal type ") + term + " cannot address the cursor");
  }
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);
  meta(stdscr, TRUE);
  idlok(stdscr, TRUE);
  scrollok(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  impl->InitColours();
  getmaxyx(stdscr, impl->rows, impl->cols);

  impl->meta = std::strncmp(term, "xterm", 5) == 0;
  std::string leave;
  if (options.mouse) leave += kMouseOff;
  if (impl->meta) leave += kMetaOff;
  leave += Cap("sgr0") + Cap("cnorm") + Cap("rmcup");
  impl->leave = leave;
  impl->altScreen = !Cap("smcup").empty();
  // One descriptor to wait on for both input and resizes, so that a program waiting for a
  // key redraws (or says the terminal is too small) as soon as the terminal changes size.
  const int resizeFd = ProcessTerminal::Get().ResizeFd();
  impl->waitFd = epoll_create1(EPOLL_CLOEXEC);
  if (impl->waitFd >= 0) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = options.inFd;
    bool ok = epoll_ctl(impl->waitFd, EPOLL_CTL_ADD, options.inFd, &ev) == 0;
    ev.data.fd = resizeFd;
    // Without the resize descriptor a wait still ends on input; a resize is then seen at the
    // next key instead of at once.
    if (ok && resizeFd >= 0) (void)epoll_ctl(impl->waitFd, EPOLL_CTL_ADD, resizeFd, &ev);
    if (!ok) {
      (void)close(impl->waitFd);  // an epoll descriptor carries no data
      impl->waitFd = -1;
    }
  }
  impl->Resume();
  return std::unique_ptr<TerminalConsole>(new TerminalConsole(std::move(impl)));
}

TerminalConsole::TerminalConsole(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

TerminalConsole::~TerminalConsole() {
  Restore();
}

void TerminalConsole::Restore() {
  Impl& t = *impl_;
  if (!t.active) return;
  LocaleScope ls(t.utf8);
  // Where the last screen will stand once the terminal is back: on a terminal without an
  // alternate screen it stays where it was drawn, and the cursor goes below its last row.
  std::string after;
  if (t.altScreen) {
    after = t.ScreenText(screen_);
  } else {
    const std::string rows = t.ScreenText(screen_);
    const int used = static_cast<int>(std::count(rows.begin(), rows.end(), '\n'));
    const std::string cup = Cap("cup");
    if (used > 0 && used < t.rows && !cup.empty())
      after = tiparm(cup.c_str(), used, 0);
    else if (used > 0)
      after = "\r\n";
  }
  endwin();
  if (t.opts.mouse) WriteAll(t.opts.outFd, kMouseOff, sizeof kMouseOff - 1);
  if (t.meta) WriteAll(t.opts.outFd, kMetaOff, sizeof kMetaOff - 1);
  // The last screen stays readable after the program has ended (a start-up error above
  // all): the alternate screen is gone, so it is written again into the normal one.
  WriteAll(t.opts.outFd, after.data(), after.size());
  t.active = false;
  ProcessTerminal::Get().Disarm();
}

void TerminalConsole::Present() {
  Impl& t = *impl_;
  LocaleScope ls(t.utf8);
  t.Resume();
  unsigned resizes = ProcessTerminal::Get().Resizes();
  if (resizes != t.resizes) {
    t.resizes = resizes;
    winsize ws{};
    if (ioctl(t.opts.outFd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0 &&
        (ws.ws_row != t.rows || ws.ws_col != t.cols))
      resizeterm(ws.ws_row, ws.ws_col);
    getmaxyx(stdscr, t.rows, t.cols);
    t.haveLast = false;
    t.tooSmallShown = false;
    clearok(curscr, TRUE);
  }
  if (t.rows < CellScreen::kRows || t.cols < CellScreen::kCols) {
    // A clipped PC screen would mislead; the program goes on meanwhile (the door serves
    // its caller) and the screen comes back whole once the terminal is large enough.
    t.ShowTooSmall();
    t.haveLast = false;
    t.bells = screen_.Bells();
    return;
  }
  if (t.tooSmallShown) {
    t.tooSmallShown = false;
    werase(stdscr);
  }
  if (!t.haveLast || screen_.Version() != t.lastVersion) {
    const uint8_t* m = screen_.Memory();
    for (int row = 0; row < CellScreen::kRows; ++row)
      for (int col = 0; col < CellScreen::kCols; ++col) {
        int i = (row * CellScreen::kCols + col) * 2;
        if (t.haveLast && m[i] == t.last[i] && m[i + 1] == t.last[i + 1]) continue;
        t.Draw(col, row, m[i], m[i + 1]);
      }
    std::memcpy(t.last.data(), m, t.last.size());
    t.haveLast = true;
    t.lastVersion = screen_.Version();
  }
  int show = screen_.CursorVisible() ? 1 : 0;
  if (show != t.cursorShown) {
    curs_set(show);
    t.cursorShown = show;
  }
  wmove(stdscr, screen_.CursorRow(), screen_.CursorCol());
  wnoutrefresh(stdscr);
  doupdate();
  if (screen_.Bells() != t.bells) {
    t.bells = screen_.Bells();
    beep();
  }
}

void TerminalConsole::Pump() {
  Impl& t = *impl_;
  ProcessTerminal::Get().DrainResizes();
  // A resize shows at once, also while the program only waits for keys.
  if (t.active && ProcessTerminal::Get().Resizes() != t.resizes) Present();
  uint64_t now = NowMs();
  if (!t.inputEnded) {
    pollfd p{t.opts.inFd, POLLIN, 0};
    if (poll(&p, 1, 0) > 0) {
      char buf[512];
      ssize_t n = read(t.opts.inFd, buf, sizeof buf);
      if (n > 0)
        t.decoder.Feed(std::string_view(buf, static_cast<size_t>(n)), now);
      else if (n == 0 || (errno != EINTR && errno != EAGAIN))
        t.inputEnded = true;  // hung up: nothing will come any more
    }
  }
  t.decoder.Expire(now);
}

bool TerminalConsole::KeyWaiting() {
  Pump();
  return impl_->decoder.Events().HasKey();
}

std::optional<PcKey> TerminalConsole::ReadKey() {
  Pump();
  return impl_->decoder.Events().TakeKey();
}

std::optional<InputEvent> TerminalConsole::ReadEvent() {
  Pump();
  return impl_->decoder.Events().TakeEvent();
}

int TerminalConsole::InputFd() {
  if (impl_->inputEnded) return -1;
  return impl_->waitFd >= 0 ? impl_->waitFd : impl_->opts.inFd;
}

uint32_t TerminalConsole::PendingMs() {
  return impl_->decoder.PendingMs(NowMs());
}

int TerminalConsole::Colours() const {
  return impl_->colours;
}

}  // namespace qb
