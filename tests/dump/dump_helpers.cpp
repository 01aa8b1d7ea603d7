/*
 * Runs a program as a child process, collects its two output streams and its exit status, and
 * turns the dump's JSON back into values and bytes. RunDump and DumpJson both end in RunProgram,
 * which forks, sets up directory and environment in the child, and drains the pipes before it
 * waits. That order matters: a child that fills a pipe nobody reads would never exit.
 */
#include "tests/dump/dump_helpers.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace zantor::test {

namespace {

// Drains both pipes until the child has closed them.
void ReadBoth(int out_fd, int err_fd, ProgramResult& r) {
  // Both pipes are polled together, because reading one to its end first would block for good if
  // the child filled the other meanwhile.
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&r.out, &r.err};
  int open = 2;
  char buf[4096];
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      // A hang-up counts as readable too, since only the read that returns 0 shows the end of the
      // stream.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        // poll skips negative descriptors, so a closed pipe needs no other mark.
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

}  // namespace

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& cwd, const std::vector<std::string>& env) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(out[1]);
    close(err[0]);
    close(err[1]);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    // The zone is set before the entries of env, so that a "TZ=..." or a bare "TZ" there wins.
    setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
    for (const auto& e : env) {
      // Only the first '=' splits the entry, so a value may hold more of them.
      const auto eq = e.find('=');
      if (eq == std::string::npos) {
        unsetenv(e.c_str());
      } else {
        setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
      }
    }
    // exec wants pointers to writable characters; the copy and the name own them until the call.
    std::vector<std::string> copy = args;
    std::string name = std::filesystem::path(program).filename();
    std::vector<char*> argv{name.data()};
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    // A name with a slash is run as a path, after the chdir and so relative to cwd. A bare name is
    // looked up on the PATH that env may just have changed.
    if (program.find('/') != std::string::npos) {
      execv(program.c_str(), argv.data());
    } else {
      execvp(program.c_str(), argv.data());
    }
    // Reached only when exec failed. _exit leaves the parent's copied output buffers unwritten.
    _exit(127);
  }
  // While the parent held a write end, its own reads would never see the end of the stream.
  close(out[1]);
  close(err[1]);
  ProgramResult r;
  ReadBoth(out[0], err[0], r);
  int st = 0;
  waitpid(pid, &st, 0);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return r;
}

ProgramResult RunDump(const std::vector<std::string>& args, const std::string& cwd,
                      const std::vector<std::string>& env) {
  return RunProgram(ZANTOR_DUMP_BIN, args, cwd, env);
}

nlohmann::ordered_json DumpJson(const std::string& path, int* status) {
  // Status 1 does not stop the parsing, as the dump prints JSON for broken files too. Output that
  // is not JSON throws.
  const ProgramResult r = RunDump({"--json", path});
  if (status) *status = r.status;
  return nlohmann::ordered_json::parse(r.out);
}

std::string JsonBytes(const nlohmann::ordered_json& text) {
  const std::string utf8 = text.get<std::string>();
  std::string bytes;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c >= 0xC0 && i + 1 < utf8.size()) {
      // Bytes from 0x80 up come as two UTF-8 bytes. C3 A9 gives (3 << 6) | 0x29 = 0xE9. This holds
      // for characters up to U+00FF only.
      bytes.push_back(static_cast<char>(((c & 0x03) << 6) | (utf8[++i] & 0x3F)));
    } else {
      bytes.push_back(static_cast<char>(c));
    }
  }
  return bytes;
}

bool OnPath(const std::string& program) {
  const char* path = getenv("PATH");
  if (!path) return false;
  std::string dirs = path;
  size_t start = 0;
  // The bound includes the end, so an empty part after a last colon is still a valid substr; empty
  // parts are skipped.
  while (start <= dirs.size()) {
    const size_t end = dirs.find(':', start);
    const std::string dir = dirs.substr(start, end == std::string::npos ? end : end - start);
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

}  // namespace zantor::test
