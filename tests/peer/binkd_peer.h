// Debian's binkd as the mailer on both ends of a FidoNet link: the
// gateway's and its uplink's, each a server on 127.0.0.1 with a port of
// its own and a configuration written here, each knowing the other as a
// password-protected node. A poll is one binkp session: the caller's binkd
// connects, both sides send what their outbound holds for the other, and
// the caller's binkd quits once its queue is empty.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace zantor::test {

// One node's mailer: its address and the directories binkd works in. The
// outbound is the BSO outbound of zone 1 (binkd's `domain ... outbound`);
// files binkd is still receiving stay in `temp` and never show in the
// inbound under a name of their own.
struct BinkdNode {
  std::string address;  // "1:100/5"
  std::string inbound, outbound;
  std::string temp;  // binkd's temp-inbound
  std::string config, log;
  int port = 0;
  pid_t server = -1;
};

// The gateway's node and its uplink, as the README's example has them,
// with the session and packet password both sides know.
inline constexpr const char* kGatewayAddress = "1:100/5";
inline constexpr const char* kUplinkAddress = "1:100/1";
inline constexpr const char* kLinkPassword = "SECRET1";

// Another program's directories (a tosser's) that binkd works in as they
// stand: empty ones are made under binkd's own directory.
struct BinkdDirs {
  std::string inbound, outbound;
};

// The link between the gateway's node and the uplink's, under `root`. The
// gateway's binkd runs the configuration the README gives, its directories
// under root/binkd-gateway in place of /home/bbs/fido and the uplink on
// the loopback in place of its host name; the uplink's binkd runs one
// written here.
class BinkdLink {
 public:
  explicit BinkdLink(std::filesystem::path root, const BinkdDirs& uplink_dirs = {});
  ~BinkdLink();
  BinkdLink(const BinkdLink&) = delete;
  BinkdLink& operator=(const BinkdLink&) = delete;

  const BinkdNode& gateway() const { return gateway_; }
  const BinkdNode& uplink() const { return uplink_; }

  // Both servers started, each listening before this returns. False (with
  // a test failure) when either does not come up.
  bool Start();
  // One session, the gateway's binkd calling the uplink's (or the other
  // way): true when the caller's binkd quit in time with its session done
  // and no .bsy is left in either outbound.
  bool GatewayPolls() { return Poll(gateway_, uplink_); }
  bool UplinkPolls() { return Poll(uplink_, gateway_); }
  // Both servers stopped (the destructor does it too).
  void Stop();

 private:
  bool Poll(const BinkdNode& caller, const BinkdNode& called);
  std::string UplinkConfig() const;
  void Configure(BinkdNode& node, const std::string& name, const std::string& address,
                 const BinkdDirs& dirs);

  std::filesystem::path root_;
  BinkdNode gateway_, uplink_;
};

// A binkp caller that presents `address` to the binkd of `node` and then
// says nothing more: binkd holds that address's .bsy in its outbound, as
// it does for a session under way, until the call ends (the destructor
// hangs up).
class StalledCall {
 public:
  StalledCall(const BinkdNode& node, const std::string& address);
  ~StalledCall();
  StalledCall(const StalledCall&) = delete;
  StalledCall& operator=(const StalledCall&) = delete;
  // The .bsy binkd made for the caller, or "" when none came in time.
  const std::string& busy_file() const { return busy_file_; }
  // Hangs up and waits until binkd has removed the .bsy.
  void HangUp();

 private:
  int fd_ = -1;
  std::string busy_file_;
};

// The gateway's binkd configuration as `file` of the source tree gives it
// ("README.md", "man/zantor.1"): the lines after its "# /home/bbs/fido/
// binkd.cfg" heading, the manual's escapes undone.
std::string ManualBinkdConfig(const std::string& file);

// The full name of binkd (on PATH or in the system's sbin directories), or
// "" when it is not installed.
std::string BinkdProgram();

}  // namespace zantor::test
