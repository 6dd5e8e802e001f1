// The FOSSIL driver on Linux: each port 0-7 is connected to what the setting QBOTE_COM<n+1>
// names, read through an injected getter (never from the process environment directly):
//
//   /dev/ttyS0, /dev/pts/7, ...  a device path: a serial tty (raw mode with the BBS's line
//                                settings kept, CLOCAL off, the carrier is the modem's DCD)
//                                or a pty slave (raw mode)
//   fd:N                         descriptor N, inherited from the BBS: a socket or a tty
//   stdio                        standard input for reading, standard output for writing
//   unset or empty               /dev/ttyS<n>
//
// UseHandle connects a port to an inherited descriptor in place of its setting (a DOOR32.SYS
// call): Init then checks that the descriptor is open for reading and writing and is a tty
// or a socket as expected, and the port is "fd:N" for Connection and SharesFileWith.
//
// Function 04h opens the line on first use and answers 1954h when it could be opened (and
// every later time); otherwise 0, with the reason in OpenError().
//
// The carrier: on a serial tty the DCD line; on anything else "the other side is still
// there". Either way it drops for good when a read returns 0 or fails (EIO, ECONNRESET,
// ...), when poll reports POLLHUP or POLLERR, when a write fails, or on DropCarrier() (the
// door calls it on SIGHUP). Writes never raise SIGPIPE (MSG_NOSIGNAL on sockets, the signal
// held back around writes to a pipe; nothing else raises it).
//
// Received bytes are read, without blocking, into a buffer of the driver's own at every
// status request and receive; "data waiting" means that buffer holds a byte. "Room to send"
// is the line's own room (the kernel's buffer): while there is none, a status request waits
// up to Options::roomWaitMs for it, so that a caller polling for room blocks instead of
// spinning. When the line has taken no byte for Options::txTimeoutMs while there was
// something to send, the status reports a time-out until the line takes bytes again.
// Transmit waits only as long as the line takes the byte: it returns at once when the
// carrier is (or goes) away or the time-out is reached. TransmitBlock does the same for a
// run of bytes, handing the line as many as it takes in one write.
//
// Every wait (room to send, input, the send time-out) goes through the Clock given to the
// constructor, so a test can drive the driver's time with a fake clock.
//
// Descriptors the driver changed (O_NONBLOCK; tty modes) get their old flags and modes
// back when the driver is destroyed; descriptors it opened itself are closed then.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/fossil.h"
#include "platform/unique_fd.h"

namespace qb {

class SerialFossil : public Fossil {
 public:
  // Returns the value of a setting, or nullopt when it is not set.
  using EnvGetter = std::function<std::optional<std::string>(std::string_view)>;

  struct Options {
    uint32_t txTimeoutMs = 60000;  // no byte taken for this long: time-out reported
    uint32_t roomWaitMs = 20;      // longest wait of a status request for room to send
    size_t rxBufferSize = 4096;    // the driver's receive buffer
  };

  // `clock` must outlive the driver.
  SerialFossil(Clock& clock, EnvGetter env) : SerialFossil(clock, std::move(env), Options{}) {}
  SerialFossil(Clock& clock, EnvGetter env, Options options);
  ~SerialFossil() override;
  SerialFossil(const SerialFossil&) = delete;
  SerialFossil& operator=(const SerialFossil&) = delete;

  [[nodiscard]] uint16_t Init(uint16_t port) override;
  [[nodiscard]] uint16_t Status(uint16_t port) override;
  void Transmit(uint16_t port, uint8_t ch) override;
  [[nodiscard]] std::optional<size_t> TransmitBlock(uint16_t port,
                                                    std::span<const uint8_t> bytes) override;
  // Waits for a byte; returns 0 (after any bytes still buffered) once the carrier is gone.
  [[nodiscard]] uint8_t Receive(uint16_t port) override;
  [[nodiscard]] int InputFd(uint16_t port) override;
  void UseHandle(uint16_t port, int fd, HandleKind expected) override;
  // Socket, pipe, pty or other tty, by what the line's input descriptor is (Unknown while
  // the line is not open).
  [[nodiscard]] LineKind Kind(uint16_t port) override;

  // Every open line loses its carrier for good (the door's answer to SIGHUP).
  void DropCarrier() override;
  // A descriptor (such as the door's signalfd for SIGHUP/SIGTERM) whose becoming readable
  // ends any blocking wait of the driver, with the carrier of that line dropped. -1: none.
  void SetWakeFd(int fd) { wakeFd_ = fd; }

  // What port `port` is connected to: "fd:N" for a handle given by UseHandle, else the
  // setting's value, or /dev/ttyS<n> when unset.
  [[nodiscard]] std::string Connection(uint16_t port) const;
  // Why the last Init of the port failed ("" when it did not).
  [[nodiscard]] std::string OpenError(uint16_t port) const;
  // True when the port is a serial tty whose carrier is its DCD line.
  [[nodiscard]] bool IsSerialLine(uint16_t port) const;
  // True when what port `port` is connected to is the file or terminal open on one of
  // `fds` (without opening anything): "stdio" and "fd:N" compared by the descriptors' files,
  // a device path by its device number (a path to the same tty under another name counts,
  // /dev/tty counts when one of `fds` is the controlling terminal). The door asks this before
  // it takes its own terminal as the local console, so that a caller's line that is that
  // terminal never carries the local screen and its bytes are never read as local keys.
  [[nodiscard]] bool SharesFileWith(uint16_t port, std::initializer_list<int> fds) const;

  // The tty modes the driver sets on a line whose modes were `found`. Always raw bytes both
  // ways (no echo, no line editing, no output processing, no signal characters) with reads
  // returning what has arrived. On a serial line (`serialLine`) the speed, character size,
  // parity, stop bits and XON/XOFF flow control stay as the BBS set them, CLOCAL is cleared so
  // that the carrier counts, and CREAD is set; anything else is made fully raw (8 bits, no
  // parity, no flow control), its speed kept.
  [[nodiscard]] static termios LineModes(const termios& found, bool serialLine);

 private:
  struct Saved {
    int fd = -1;
    int flags = -1;
    bool haveTermios = false;
    termios tio{};
  };
  struct Line {
    bool open = false;
    int in = -1, out = -1;
    UniqueFd owned;          // the descriptor opened by path (in == out), closed with the line
    bool serial = false;     // carrier from DCD
    bool outSocket = false;  // send() with MSG_NOSIGNAL
    bool outPipe = false;    // write() with SIGPIPE held back
    bool lost = false;
    int64_t stallSinceMs = -1;  // when the line last had no room (-1: it has room)
    bool timedOut = false;
    std::vector<uint8_t> rx;
    size_t rxHead = 0;
    std::vector<Saved> saved;
    std::string error;
    // A handle given by UseHandle, and the kind it must be.
    std::optional<int> handle;
    HandleKind handleKind = HandleKind::Tty;

    [[nodiscard]] size_t Buffered() const { return rx.size() - rxHead; }
  };

  [[nodiscard]] Line* OpenLine(uint16_t port);
  [[nodiscard]] bool OpenConnection(Line& l, uint16_t port);
  // Makes `fd` non-blocking (and a tty raw), keeping what it had in l.saved. False, with
  // errno, when the descriptor refuses.
  [[nodiscard]] bool Prepare(Line& l, int fd);
  // Gives the descriptors in l.saved their old flags and modes back.
  void RestoreModes(Line& l);
  void Restore(Line& l);
  // One poll over the line (a wait of the clock unless `timeoutMs` is 0): reads what has
  // arrived into the buffer and notes a lost carrier. `wantWrite` also asks for room to
  // send; `watchWake` ends the wait when the wake descriptor is readable. Returns true when
  // the line has room to send.
  [[nodiscard]] bool PollLine(Line& l, bool wantRead, bool wantWrite, uint32_t timeoutMs,
                              bool watchWake);
  void ReadAvailable(Line& l);
  // One write attempt: the number of bytes taken (at least 1), 0 when the line has no room,
  // -1 failed.
  [[nodiscard]] ssize_t WriteSome(Line& l, const uint8_t* bytes, size_t n);
  void NoteStall(Line& l);

  Clock& clock_;
  EnvGetter env_;
  Options options_;
  int wakeFd_ = -1;
  std::array<Line, 8> lines_;
};

}  // namespace qb
