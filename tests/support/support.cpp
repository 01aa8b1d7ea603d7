/*
 * Gives tests their scratch directories and files, runs a program as a child process while
 * capturing its output, and lays out binary records byte by byte. The record builders chain calls
 * on Bytes, where each call appends to one string, so the order of calls is the order of the
 * fields. RunZantor is a thin layer over RunCaptured that fixes the environment first.
 */
#include "tests/support/support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "formats/checksum.h"

namespace zantor::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::random_device rd;
  for (int tries = 0; tries < 100; ++tries) {
    fs::path p = fs::temp_directory_path() / ("zantor-test-" + std::to_string(rd()));
    std::error_code ec;
    // False also when the name already exists, so a directory made by someone else is not adopted;
    // another random name is tried instead, up to 100 times.
    if (fs::create_directory(p, ec)) {
      path_ = p;
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary directory");
}

TempDir::~TempDir() {
  std::error_code ec;
  // A test may have taken the owner's rights from the directory, which would block the removal.
  // Errors go to ec because an exception leaving a destructor ends the program.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  fs::path p(path);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a write that fails late still shows in the check below. The
  // time is set after this, since a later flush would renew it.
  f.close();
  if (!f) throw std::runtime_error("cannot write " + path);
  // A file put in place by a test was written a while before the run, as a
  // tosser's messages are: a test of a fresh file sets its time itself.
  fs::last_write_time(p, fs::file_time_type::clock::now() - kSetUpAge);
}

void AgeFiles(const std::string& dir) {
  const fs::file_time_type then = fs::file_time_type::clock::now() - kSetUpAge;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) fs::last_write_time(e.path(), then);
  }
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  // An empty file gives the same result; Exists tells the two apart.
  if (!f) return "";
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

bool Exists(const std::string& path) {
  std::error_code ec;
  // The link itself is examined, so a dangling symbolic link counts as existing.
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

std::vector<std::string> ListDir(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // With ec, a directory that cannot be opened yields an empty list instead of an exception.
  for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

RunResult RunCaptured(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& options) {
  int pipefd[2];
  if (pipe(pipefd) != 0) throw std::runtime_error("pipe");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    dup2(pipefd[1], 1);
    if (options.with_stderr) dup2(pipefd[1], 2);
    // Descriptors 1 and perhaps 2 now refer to the pipe, so the original pair is surplus in the
    // child.
    close(pipefd[0]);
    close(pipefd[1]);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(127);
    for (const auto& e : options.env) {
      // Splits at the first '=', so "A=b=c" sets A to "b=c".
      auto eq = e.find('=');
      if (eq == std::string::npos) {
        unsetenv(e.c_str());
      } else {
        setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
      }
    }
    std::vector<char*> argv;
    std::string name = options.argv0.empty() ? program : options.argv0;
    argv.push_back(name.data());
    // execv takes pointers to writable characters, so the arguments are copied into strings that
    // live until the call.
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached when execv fails; _exit skips the exit handlers and stream buffers inherited from
    // the parent.
    _exit(127);
  }
  // While the parent holds a write end, read would not report end of file and the loop below would
  // hang.
  close(pipefd[1]);
  RunResult r;
  char buf[4096];
  ssize_t n;
  while ((n = read(pipefd[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(n));
  close(pipefd[0]);
  int st = 0;
  // Waiting comes after the reading: a child blocked on a full pipe could not exit.
  waitpid(pid, &st, 0);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return r;
}

RunResult RunZantor(const std::vector<std::string>& args, const std::string& cwd,
                    const std::vector<std::string>& env) {
  RunOptions options;
  options.cwd = cwd;
  options.argv0 = "zantor";
  options.env.push_back(std::string("TZ=") + kRunZone);
  // The listing's bytes as they are, whatever locale the tests run under.
  options.env.push_back("LC_ALL=C");
  // Entries are applied in order, so a caller's TZ or LC_ALL, coming last, replaces the ones
  // above.
  options.env.insert(options.env.end(), env.begin(), env.end());
  return RunCaptured(ZANTOR_BIN, args, options);
}

Bytes& Bytes::u8(uint8_t v) {
  b_.push_back(static_cast<char>(v));
  return *this;
}
Bytes& Bytes::u16(uint16_t v) {
  // Low byte first: 0x1234 is stored as 34 12.
  return u8(static_cast<uint8_t>(v & 0xFF)).u8(static_cast<uint8_t>(v >> 8));
}
Bytes& Bytes::u32(uint32_t v) {
  return u16(static_cast<uint16_t>(v & 0xFFFF)).u16(static_cast<uint16_t>(v >> 16));
}
Bytes& Bytes::text(const std::string& s, size_t width) {
  // Text that fills the width gets no closing NUL: "abcd" at width 3 becomes "abc".
  std::string f = s.substr(0, width);
  f.resize(width, '\0');
  b_ += f;
  return *this;
}
Bytes& Bytes::raw(const std::string& s) {
  b_ += s;
  return *this;
}

std::string StoredMsg::Build() const {
  // The header is 164 bytes of text, 12 of numbers, 8 of fill and 6 more of numbers, 190 in all.
  // The nodes go destination first, the nets origin first.
  Bytes b;
  b.text(from, 36).text(to, 36).text(subject, 72).text(date, 20);
  b.u16(0).u16(dest_node).u16(orig_node).u16(0).u16(orig_net).u16(dest_net);
  b.text(fill, 8).u16(0).u16(attribute).u16(0);
  b.raw(text);
  return b;
}

std::string PacketMsg::Build() const {
  Bytes b;
  b.u16(to_system).u16(to_user).u16(from_system).u16(from_user);
  b.u16(main_type).u16(minor_type).u16(list_length).u32(date_sent);
  // A length of 0 or more is written as given, so a test can state a size that disagrees with the
  // text.
  b.u32(length < 0 ? static_cast<uint32_t>(text.size()) : static_cast<uint32_t>(length));
  b.u16(compression).raw(text);
  return b;
}

std::string WwivText(const std::string& title, const std::string& sender, const std::string& date,
                     const std::string& body, const std::string* addressee) {
  std::string t;
  // A null pointer leaves the field out, while an empty addressee still writes its NUL.
  if (addressee) t += *addressee + std::string(1, '\0');
  t += title + std::string(1, '\0');
  t += sender + "\r\n" + date + "\r\n" + body;
  return t;
}

std::string NodeRecord(uint16_t node, const std::string& phone, const std::string& name) {
  // 2 + 13 + 40 + 1 + 12 = 68 bytes.
  return Bytes().u16(node).text(phone, 13).text(name, 40).u8(0).text("", 12);
}

std::string WithEnd(const std::string& body, size_t count) {
  // The checksum, in decimal, covers the body alone and not the END line.
  return body + "END " + std::to_string(count) + " " +
         std::to_string(Crc32(body.data(), body.size())) + "\n";
}

}  // namespace zantor::test
