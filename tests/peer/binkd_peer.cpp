/*
 * Runs two binkd servers on the loopback and judges them by exit status, log text and the lock
 * files in their outbounds. BinkdLink's constructor makes the directories, picks the ports and
 * writes both configurations; Start must come next, since Poll runs one more binkd as a client
 * that calls a server already listening. StalledCall instead opens a raw socket to a running
 * server and sends a single frame, so that the server keeps its lock. Waits check again every 10
 * ms against a steady-clock deadline, so a mailer that hangs ends in a test failure.
 */
#include "tests/peer/binkd_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/peer/crashmail_peer.h"
#include "tests/support/support.h"

namespace zantor::test {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How long a server may take to listen, and a poll to end: a session on
// the loopback takes a few milliseconds.
constexpr std::chrono::seconds kStartBound{10};
constexpr std::chrono::seconds kPollBound{30};

// Two ports no one listens on now: each bound to port 0 on the loopback,
// read back, and let go together so that they differ.
std::pair<int, int> FreePorts() {
  int fds[2];
  int ports[2];
  for (int i = 0; i < 2; ++i) {
    fds[i] = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // `a` goes in with port 0, which lets the kernel choose, and getsockname overwrites it with
    // the port chosen. Both sockets stay open until the loop is over, or the second bind could be
    // given the first one's port.
    if (fds[i] < 0 || bind(fds[i], reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(fds[i], reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      ADD_FAILURE() << "no free port on 127.0.0.1";
    }
    ports[i] = ntohs(a.sin_port);
  }
  close(fds[0]);
  close(fds[1]);
  return {ports[0], ports[1]};
}

// binkd started in a process group of its own (its sessions are children
// of it), its console output into `output`.
pid_t Spawn(const std::vector<std::string>& args, const std::string& output) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // The child leads a group whose number is its own pid, which is what lets EndGroup reach it and
  // its sessions with kill(-pid).
  setpgid(0, 0);
  const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd >= 0) {
    // dup2 leaves close-on-exec off on the copies, so 1 and 2 survive execv while `fd` itself does
    // not. O_APPEND keeps the output of earlier runs that went to the same file.
    dup2(fd, 1);
    dup2(fd, 2);
  }
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  argv.reserve(copy.size() + 1);
  // execv wants writable char pointers; these point into `copy`, which must not change from here
  // on.
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  // Reached when execv fails. _exit skips the exit handlers and stdio buffers inherited from the
  // test process, which would otherwise run and be flushed twice.
  _exit(127);
}

// Waits for `pid` until `bound` has passed; its exit status, or -1 when it
// still runs.
int WaitFor(pid_t pid, std::chrono::milliseconds bound) {
  const auto end = Clock::now() + bound;
  // The body runs before the time is looked at, so a bound of 0 is a single probe that does not
  // sleep; Start uses it that way.
  do {
    int status = 0;
    // A death by signal counts as an end too: SIGTERM (15) gives 143. A success here reaps the
    // child, so its status can be had just once.
    if (waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (Clock::now() < end);
  return -1;
}

// The process group of a binkd this code started ended: asked first, then
// made to.
void EndGroup(pid_t& pid) {
  // -1 stands for no server, and kill with 0 would signal the test's own group.
  if (pid <= 0) return;
  kill(-pid, SIGTERM);
  if (WaitFor(pid, std::chrono::seconds(5)) < 0) {
    kill(-pid, SIGKILL);
    WaitFor(pid, std::chrono::seconds(5));
  }
  // Written back through the reference, so that a second Stop, such as the destructor's after an
  // explicit one, does nothing.
  pid = -1;
}

bool Busy(const std::string& outbound) {
  for (const std::string& name : ListDir(outbound)) {
    if (name.ends_with(".bsy") || name.ends_with(".csy")) return true;
  }
  return false;
}

}  // namespace

std::string BinkdProgram() {
  // PATH wins; the sbin directories, often not on an ordinary user's PATH, are tried in order
  // until one has an executable binkd.
  std::string found = FindProgram("binkd");
  for (const char* dir : {"/usr/sbin/", "/sbin/", "/usr/local/sbin/"}) {
    if (!found.empty()) break;
    if (access((std::string(dir) + "binkd").c_str(), X_OK) == 0) found = std::string(dir) + "binkd";
  }
  return found;
}

std::string ManualBinkdConfig(const std::string& file) {
  const bool manual = file.ends_with(".1");
  std::istringstream in(ReadFile(std::string(ZANTOR_SOURCE_DIR) + "/" + file));
  std::string config;
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (!manual) {
      // In the README the block is indented by four spaces and ends at the first line that is not,
      // an empty one included. This has to be tested before the indent is cut off below.
      if (inside && !line.starts_with("    ")) break;
      line.erase(0, std::min<size_t>(line.size(), 4));
    } else if (inside && line == ".fi") {
      break;
    }
    if (inside) {
      // Drops the backslash and keeps the hyphen: "inbound\-nonsecure" becomes
      // "inbound-nonsecure".
      for (size_t at; (at = line.find("\\-")) != std::string::npos;) line.erase(at, 1);
      config += line + "\n";
    }
    // Set after the append above, so the heading itself stays out of the result. Without a heading
    // the result is empty.
    inside = inside || line.starts_with("# /home/bbs/fido/binkd.cfg");
  }
  return config;
}

BinkdLink::BinkdLink(fs::path root, const BinkdDirs& uplink_dirs) : root_(std::move(root)) {
  Configure(gateway_, "gateway", kGatewayAddress, {});
  Configure(uplink_, "uplink", kUplinkAddress, uplink_dirs);
  std::tie(gateway_.port, uplink_.port) = FreePorts();
  std::string config = ManualBinkdConfig("README.md");
  const std::string home = fs::path(gateway_.config).parent_path().string();
  const std::string uplink_host = "127.0.0.1:" + std::to_string(uplink_.port);
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"/home/bbs/fido", home},
                                 {"uplink.example.org", uplink_host}}) {
    // The search resumes after the inserted text, so a replacement that contains `from` is not
    // replaced again and the loop ends.
    for (size_t at = config.find(from); at != std::string::npos;
         at = config.find(from, at + to.size()))
      config.replace(at, from.size(), to);
  }
  // The replaced README text must name the very directories Configure made: "inbound
  // /home/bbs/fido/inbound" has to end up as gateway_.inbound. Otherwise the tests would look in
  // places binkd does not use.
  EXPECT_NE(config.find("inbound " + gateway_.inbound + "\n"), std::string::npos) << config;
  EXPECT_NE(config.find(" " + gateway_.outbound + " 1\n"), std::string::npos) << config;
  const std::string port = std::to_string(gateway_.port);
  WriteFile(gateway_.config, config + "iport " + port + "\nlisten 127.0.0.1:" + port + "\n");
  // UplinkConfig reads both nodes' ports and addresses, so it comes after Configure and FreePorts.
  WriteFile(uplink_.config, UplinkConfig());
}

BinkdLink::~BinkdLink() {
  Stop();
}

void BinkdLink::Configure(BinkdNode& node, const std::string& name, const std::string& address,
                          const BinkdDirs& dirs) {
  const fs::path home = root_ / ("binkd-" + name);
  node.address = address;
  node.inbound = dirs.inbound.empty() ? (home / "inbound").string() : dirs.inbound;
  node.outbound = dirs.outbound.empty() ? (home / "outbound").string() : dirs.outbound;
  node.temp = (home / "partial").string();
  node.config = (home / "binkd.cfg").string();
  node.log = (home / "binkd.log").string();
  // The last two always lie under `home`, so `home` exists for the configuration and log even when
  // `dirs` puts the inbound and outbound elsewhere.
  for (const std::string& d :
       {node.inbound, node.outbound, node.temp, (home / "insecure").string()})
    fs::create_directories(d);
}

// The uplink's binkd: the gateway's configuration mirrored, on the loopback.
std::string BinkdLink::UplinkConfig() const {
  const fs::path home = fs::path(uplink_.config).parent_path();
  const std::string port = std::to_string(uplink_.port);
  return "domain fidonet " + uplink_.outbound + " 1\n" +  //
         "address " + uplink_.address + "@fidonet\n" +    //
         "sysname \"Uplink\"\nlocation \"Loopback\"\nsysop \"Hub Sysop\"\n" +
         "nodeinfo 115200,TCP,BINKP\n" +                          //
         "log " + uplink_.log + "\nloglevel 4\nconlog 0\n" +      //
         "pid-file " + (home / "binkd.pid").string() + "\n" +     //
         "iport " + port + "\nlisten 127.0.0.1:" + port + "\n" +  //
         "inbound " + uplink_.inbound + "\n" + "inbound-nonsecure " + (home / "insecure").string() +
         "\n" + "temp-inbound " + uplink_.temp + "\n" +  //
         "node " + gateway_.address + "@fidonet 127.0.0.1:" + std::to_string(gateway_.port) + " " +
         kLinkPassword + "\n";
}

bool BinkdLink::Start() {
  // Both are launched before either is waited for, and they share one deadline.
  for (BinkdNode* node : {&gateway_, &uplink_}) {
    node->server = Spawn({BinkdProgram(), "-s", node->config}, node->log + ".console");
  }
  const auto end = Clock::now() + kStartBound;
  for (BinkdNode* node : {&gateway_, &uplink_}) {
    const std::string listening = "listen on 127.0.0.1:" + std::to_string(node->port);
    while (ReadFile(node->log).find(listening) == std::string::npos) {
      // A status of 0 or more means the server has already quit, for instance with 127 when it
      // could not be run, so there is no point in waiting out the bound.
      if (Clock::now() > end || WaitFor(node->server, std::chrono::milliseconds(0)) >= 0) {
        ADD_FAILURE() << "binkd of " << node->address << " does not listen:\n"
                      << ReadFile(node->log) << ReadFile(node->log + ".console");
        node->server = -1;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  return true;
}

bool BinkdLink::Poll(const BinkdNode& caller, const BinkdNode& called) {
  // The node's server and earlier polls write to the same log. Only what is added past this length
  // is searched, so an old "done" line cannot pass for this session's.
  const size_t log_before = ReadFile(caller.log).size();
  pid_t client =
      Spawn({BinkdProgram(), "-p", "-P", called.address, caller.config}, caller.log + ".console");
  const int status = WaitFor(client, kPollBound);
  if (status < 0) EndGroup(client);
  const std::string log = ReadFile(caller.log).substr(log_before);
  const std::string done = "done (to " + called.address + "@fidonet, OK";
  // The called side ends its session a moment after the caller.
  const auto end = Clock::now() + kStartBound;
  while ((Busy(caller.outbound) || Busy(called.outbound)) && Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The locks are looked at again because the loop above also ends when time runs out.
  const bool ok = status == 0 && log.find(done) != std::string::npos && !Busy(caller.outbound) &&
                  !Busy(called.outbound);
  EXPECT_TRUE(ok) << "poll of " << called.address << " by " << caller.address << ": status "
                  << status << "\n"
                  << log << "--- called side:\n"
                  << ReadFile(called.log);
  return ok;
}

namespace {

// A binkp frame (FTS-1026): two bytes of size, its top bit set for a
// command, then the command's number and its argument.
std::string CommandFrame(uint8_t command, const std::string& argument) {
  // The size counts the command byte: "1:100/1@fidonet" has 15 characters, so the frame begins
  // 0x80 0x10, then the command. The field holds 15 bits, which limits the argument to 32766
  // bytes.
  const size_t size = argument.size() + 1;
  std::string frame;
  frame += static_cast<char>(0x80 | ((size >> 8) & 0x7F));
  frame += static_cast<char>(size & 0xFF);
  frame += static_cast<char>(command);
  return frame + argument;
}

}  // namespace

StalledCall::StalledCall(const BinkdNode& node, const std::string& address) {
  constexpr uint8_t kAddress = 1;  // M_ADR
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(node.port));
  const std::string frame = CommandFrame(kAddress, address + "@fidonet");
  if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      write(fd_, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) {
    ADD_FAILURE() << "cannot call binkd on port " << node.port;
    return;
  }
  const auto end = Clock::now() + kStartBound;
  while (Clock::now() < end) {
    for (const std::string& name : ListDir(node.outbound)) {
      // A .bsy of whatever name is taken for this call's, so the outbound should hold no other
      // lock when the call starts.
      if (name.ends_with(".bsy")) busy_file_ = node.outbound + "/" + name;
    }
    if (!busy_file_.empty()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ADD_FAILURE() << "binkd made no .bsy for the call:\n" << ReadFile(node.log);
}

StalledCall::~StalledCall() {
  HangUp();
}

void StalledCall::HangUp() {
  // Makes a second call harmless, as when the destructor follows an explicit HangUp.
  if (fd_ < 0) return;
  close(fd_);
  fd_ = -1;
  const auto end = Clock::now() + kStartBound;
  // With no lock recorded there is nothing to wait for, and the check below passes.
  while (!busy_file_.empty() && Exists(busy_file_) && Clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(!busy_file_.empty() && Exists(busy_file_)) << busy_file_ << " stays after the call";
}

void BinkdLink::Stop() {
  EndGroup(gateway_.server);
  EndGroup(uplink_.server);
}

}  // namespace zantor::test
