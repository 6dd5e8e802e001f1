// The broker driver's pure parts (the URL of a room, topics and node texts, the reconnect
// schedule on the fake clock) and its refusals before and at the connection. Chats through
// real brokers are the Python tests in tests/mqtt_e2e.
#include "platform/linux/mqtt_ipx.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/fake/fake_clock.h"

namespace qb {
namespace {

using namespace mqtt_ipx;

TEST(BrokerUrl, ParsesRoomsAndRefusesTheRest) {
  struct Case {
    // Each row holds the URL, then the parts expected from a successful parse. Refused rows leave
    // those parts empty, because the loop compares only the reason for them.
    const char* net;
    bool ok;
    bool tls;
    const char* host;
    int port;
    const char* room;
    const char* reason;  // a part of the reason for a refusal
  };
  // The rows without a port fix the defaults, 1883 for mqtt and 8883 for mqtts. The port limits
  // are tried on both sides: 65535 passes, while 0 and 65536 are refused. The eleven-digit port
  // does not fit in 32 bits, so a parser that let the number wrap could take it for a valid one.
  // An IPv6 host is written in brackets but stored without them.
  const Case cases[] = {
      {"mqtt://broker.example.org/room1", true, false, "broker.example.org", 1883, "room1", ""},
      {"mqtts://broker.example.org/room1", true, true, "broker.example.org", 8883, "room1", ""},
      {"mqtt://127.0.0.1:1999/a.b_c-D9", true, false, "127.0.0.1", 1999, "a.b_c-D9", ""},
      {"mqtts://[::1]:8884/r", true, true, "::1", 8884, "r", ""},
      {"mqtts://[fe80::1]/r", true, true, "fe80::1", 8883, "r", ""},
      {"mqtt://host:65535/r", true, false, "host", 65535, "r", ""},
      {"udp://host/r", false, false, "", 0, "", "not mqtt://"},
      {"mqtt://host", false, false, "", 0, "", "no room"},
      {"mqtt://host/", false, false, "", 0, "", "a room is"},
      {"mqtt://host/a/b", false, false, "", 0, "", "a room is"},
      {"mqtt://host/r#", false, false, "", 0, "", "a room is"},
      {"mqtt://host/r+", false, false, "", 0, "", "a room is"},
      {"mqtt:///r", false, false, "", 0, "", "no host"},
      {"mqtt://ho st/r", false, false, "", 0, "", "no host"},
      {"mqtt://host:/r", false, false, "", 0, "", "an empty port"},
      {"mqtt://host:0/r", false, false, "", 0, "", "a port is"},
      {"mqtt://host:65536/r", false, false, "", 0, "", "a port is"},
      {"mqtt://host:99999999999/r", false, false, "", 0, "", "a port is"},
      {"mqtt://host:12a/r", false, false, "", 0, "", "a port is"},
      {"mqtt://[::1/r", false, false, "", 0, "", "closing bracket"},
      {"mqtt://[::1]x/r", false, false, "", 0, "", "no port"},
      {"mqtt://[host]/r", false, false, "", 0, "", "not an IPv6"},
  };
  for (const Case& c : cases) {
    std::string reason;
    const std::optional<BrokerUrl> u = ParseBrokerUrl(c.net, reason);
    // This has to be an ASSERT: the lines below dereference the optional, which must not happen
    // when a row expected to parse was refused.
    ASSERT_EQ(u.has_value(), c.ok) << c.net << ": " << reason;
    if (c.ok) {
      EXPECT_EQ(u->tls, c.tls) << c.net;
      EXPECT_EQ(u->host, c.host) << c.net;
      EXPECT_EQ(u->port, c.port) << c.net;
      EXPECT_EQ(u->room, c.room) << c.net;
    } else {
      // Only a part of the reason is compared, so the wording around it may change. An empty part
      // would match any text, which is why every refused row names one.
      EXPECT_NE(reason.find(c.reason), std::string::npos) << c.net << ": " << reason;
    }
    EXPECT_EQ(IsBrokerUrl(c.net), std::string_view(c.net).starts_with("mqtt")) << c.net;
  }
  std::string reason;
  // Where() puts the brackets back around an IPv6 host, so that the port stays distinguishable
  // from the address. The next check shows that a default port is written out too.
  EXPECT_EQ(ParseBrokerUrl("mqtts://[::1]:8884/r", reason)->Where(), "[::1]:8884");
  EXPECT_EQ(ParseBrokerUrl("mqtt://10.0.0.1/r", reason)->Where(), "10.0.0.1:1883");
  // UDP's settings stay UDP's: an interface name, empty.
  EXPECT_FALSE(IsBrokerUrl("eth0"));
  EXPECT_FALSE(IsBrokerUrl(""));
  // The scheme is matched with its case.
  EXPECT_FALSE(IsBrokerUrl("MQTT://host/r"));
}

TEST(BrokerTopics, BroadcastsAndAnswersMapToTheirTopicsAndBack) {
  const Node a{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB};
  const Node b{0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54};
  // Two lower-case hex digits per byte, leading zeros kept, so a node always gives 12 characters.
  EXPECT_EQ(NodeText(a), "0123456789ab");
  EXPECT_EQ(TopicFor("r1", ipx::kBroadcastNode, a), "qbote/r1/all/0123456789ab");
  // The receiver comes before the sender. With the sender as the last level, one subscription per
  // receiver covers all senders.
  EXPECT_EQ(TopicFor("r1", b, a), "qbote/r1/node/fedcba987654/0123456789ab");
  // In MQTT "+" stands for exactly one topic level, here the sender's node.
  EXPECT_EQ(BroadcastSubscription("r1"), "qbote/r1/all/+");
  EXPECT_EQ(NodeSubscription("r1", b), "qbote/r1/node/fedcba987654/+");

  // What b receives on its two subscriptions names the sender; nothing else is taken.
  EXPECT_EQ(SenderOfTopic("r1", b, TopicFor("r1", ipx::kBroadcastNode, a)), a);
  EXPECT_EQ(SenderOfTopic("r1", b, TopicFor("r1", b, a)), a);
  struct Case {
    const char* topic;
  };
  // Each topic differs from an acceptable one in a single respect where possible. "r1x" catches a
  // comparison that checks only the beginning of the room name.
  const Case foreign[] = {
      {"qbote/r1/node/0123456789ab/fedcba987654"},  // to another node
      {"qbote/r2/all/0123456789ab"},                // another room
      {"qbote/r1/all/0123456789AB"},                // not the driver's spelling
      {"qbote/r1/all/0123456789a"},                 // short
      {"qbote/r1/all/0123456789abc"},               // long
      {"qbote/r1/all/0123456789ab/x"},
      {"qbote/r1/all/"},
      {"qbote/r1/node/fedcba987654/"},
      {"qbote/r1/node/fedcba987654"},
      {"qbote/r1x/all/0123456789ab"},
      {""},
  };
  for (const Case& c : foreign) EXPECT_FALSE(SenderOfTopic("r1", b, c.topic)) << c.topic;
  EXPECT_EQ(NodeFromText("0123456789ab"), a);
  // The length is right, but "g" is no hex digit.
  EXPECT_FALSE(NodeFromText("0123456789ag"));
}

TEST(ReconnectSchedule, PausesGrowToThirtySecondsAndStartAgainAfterAConnection) {
  FakeClock clock;
  ReconnectSchedule s;
  EXPECT_FALSE(s.Waiting());
  EXPECT_FALSE(s.Due(clock.MonotonicMs()));
  s.Lost(clock.MonotonicMs());
  // The pause doubles after each failure. After 16000 doubling would give 32000, which the limit
  // cuts to 30000; the repeated entries show that it stays there.
  const uint32_t expected[] = {1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000};
  for (uint32_t pause : expected) {
    ASSERT_EQ(s.PauseMs(), pause);
    // The start is read after the previous round's 700 ms, so a pause counts from the failure and
    // not from the beginning of the attempt. With the loss at 0, the first attempt is due at 1000,
    // fails at 1700, and the second is due at 3700.
    const uint64_t start = clock.MonotonicMs();
    EXPECT_EQ(s.NextAttemptMs(), start + pause);
    // One millisecond before the deadline nothing is due; at the deadline itself the attempt is.
    clock.Advance(pause - 1);
    EXPECT_FALSE(s.Due(clock.MonotonicMs())) << pause;
    clock.Advance(1);
    EXPECT_TRUE(s.Due(clock.MonotonicMs())) << pause;
    // The attempt takes a while (at most its 5 s) and fails.
    clock.Advance(700);
    s.Failed(clock.MonotonicMs());
    EXPECT_FALSE(s.Due(clock.MonotonicMs()));
  }
  s.Connected();
  EXPECT_FALSE(s.Waiting());
  // Twice the longest pause passes, so a deadline left over from before the connection would show
  // up here.
  clock.Advance(60000);
  EXPECT_FALSE(s.Due(clock.MonotonicMs()));
  // The next loss starts from the first pause again.
  s.Lost(clock.MonotonicMs());
  EXPECT_EQ(s.PauseMs(), 1000u);
  EXPECT_EQ(s.NextAttemptMs(), clock.MonotonicMs() + 1000);
}

// ---- the driver's refusals ----

class BrokerDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run in parallel out of each other's
    // directories.
    dir_ = std::filesystem::temp_directory_path() /
           ("qbote_mqtt_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    key_ = Secret("room.key", std::string(64, 'a') + "\n");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Secret(const std::string& name, const std::string& text, int mode = 0600) {
    const std::string path = (dir_ / name).string();
    // The temporary stream is closed at the end of this statement, so the text is on file before
    // the mode changes.
    std::ofstream(path) << text;
    // The mode is set explicitly because the one a new file gets depends on the umask.
    std::filesystem::permissions(path, static_cast<std::filesystem::perms>(mode));
    return path;
  }

  // The problem of a driver with these settings (it must fail).
  std::string ProblemWith(std::map<std::string, std::string> vars) {
    auto settings = [vars](std::string_view name) -> std::optional<std::string> {
      auto it = vars.find(std::string(name));
      // An unset variable is reported as nullopt, which keeps it distinct from one set to an empty
      // text.
      if (it == vars.end()) return std::nullopt;
      return it->second;
    };
    // The driver runs on the fixture's clock, so a test can read afterwards how much time its
    // waits took.
    MqttIpx d(dir_.string(), settings, clock_);
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value.
    EXPECT_FALSE(d.Detect());
    // Nothing works without the connection.
    uint16_t socket = 0x6FA0;
    EXPECT_EQ(d.OpenSocket(socket, false), ipx::kFailure);
    EXPECT_EQ(d.InputFd(), -1);
    return d.Problem();
  }

  // A loopback port that nothing listens on.
  static int ClosedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    // sin_port stays 0, which lets the kernel choose a free port; getsockname then tells which
    // one. The socket never listens, so a connection to that port is refused.
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
  }

  std::filesystem::path dir_;
  // The path of the key file, not the key itself.
  std::string key_;
  FakeClock clock_;
};

TEST_F(BrokerDriver, SettingsThatCannotWorkAreRefusedBeforeAnyConnection) {
  const std::string net = "mqtt://127.0.0.1:" + std::to_string(ClosedPort()) + "/r";
  const std::string pw = Secret("pw", "geheim\n");
  struct Case {
    std::map<std::string, std::string> vars;
    std::string problem;
  };
  // The texts are compared whole. Rows using the closed port would report a refused connection if
  // their setting slipped through the checks.
  const std::vector<Case> cases = {
      {{{"QBOTE_NET", "mqtt://host"}, {"QBOTE_NET_KEY", key_}},
       "QBOTE_NET=mqtt://host: no room (mqtt://host[:port]/room)"},
      {{{"QBOTE_NET", net}},
       "QBOTE_NET=" + net + " needs QBOTE_NET_KEY naming the key file of the room"},
      {{{"QBOTE_NET", net}, {"QBOTE_NET_KEY", Secret("open.key", std::string(64, 'b'), 0644)}},
       "QBOTE_NET_KEY: " + (dir_ / "open.key").string() + ": others may read it (chmod 600)"},
      {{{"QBOTE_NET", net}, {"QBOTE_NET_KEY", key_}, {"QBOTE_NET_PASSWORD_FILE", pw}},
       "QBOTE_NET_PASSWORD_FILE needs QBOTE_NET_USER, the account it belongs to"},
      {{{"QBOTE_NET", net},
        {"QBOTE_NET_KEY", key_},
        {"QBOTE_NET_USER", "u"},
        {"QBOTE_NET_PASSWORD_FILE", Secret("openpw", "x\n", 0644)}},
       "QBOTE_NET_PASSWORD_FILE: " + (dir_ / "openpw").string() +
           ": others may read it (chmod 600)"},
      {{{"QBOTE_NET", net}, {"QBOTE_NET_KEY", key_}, {"QBOTE_NET_CA", "/etc/ssl/certs/x.pem"}},
       "QBOTE_NET_CA needs a broker with TLS (mqtts://)"},
      {{{"QBOTE_NET", "mqtts://127.0.0.1/r"},
        {"QBOTE_NET_KEY", key_},
        {"QBOTE_NET_CA", (dir_ / "no-ca.crt").string()}},
       "QBOTE_NET_CA: " + (dir_ / "no-ca.crt").string() + ": cannot be read as a CA file"},
  };
  for (const Case& c : cases) EXPECT_EQ(ProblemWith(c.vars), c.problem);
}

TEST_F(BrokerDriver, ABrokerThatRefusesTheConnectionIsNamedWithTheReason) {
  // Kept in a variable because the expected text repeats the port, and a second call could return
  // another one.
  const int port = ClosedPort();
  const std::string net = "mqtt://127.0.0.1:" + std::to_string(port) + "/r";
  EXPECT_EQ(ProblemWith({{"QBOTE_NET", net}, {"QBOTE_NET_KEY", key_}}),
            "MQTT broker 127.0.0.1:" + std::to_string(port) +
                ": refused the connection (nothing listens there)");
}

TEST_F(BrokerDriver, ASilentBrokerTimesOutAfterFiveSecondsOnTheDriversClock) {
  // A listener that takes the connection and never answers; the fake clock moves with the
  // driver's waits, so the time-out comes without waiting five real seconds.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // The kernel completes connections for a listening socket without an accept, so the driver does
  // connect and then waits for an answer that never comes.
  ASSERT_EQ(listen(fd, 4), 0);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  const std::string port = std::to_string(ntohs(a.sin_port));
  const uint64_t start = clock_.MonotonicMs();
  EXPECT_EQ(
      ProblemWith({{"QBOTE_NET", "mqtt://127.0.0.1:" + port + "/r"}, {"QBOTE_NET_KEY", key_}}),
      "MQTT broker 127.0.0.1:" + port + ": time-out: no answer within 5 s");
  EXPECT_GE(clock_.MonotonicMs() - start, kConnectLimitMs);
  // The 200 ms leave room for the step of the driver's last wait, which may carry the fake clock
  // past the limit.
  EXPECT_LE(clock_.MonotonicMs() - start, kConnectLimitMs + 200);
  // The listener stays open until the driver has given up; closed earlier, it would produce a
  // connection error instead of silence.
  close(fd);
}

}  // namespace
}  // namespace qb
