/*
 * Runs programs as measured children, prepares and inspects message directories, times plain file
 * work as a floor, and counts messages in packets and listings. The functions keep no shared state
 * and work on the paths they are given. File selection goes through ListNames and MsgNames, so
 * counting, sizing, ageing and copying agree on what a message file is. The copying and writing
 * floors make their directories before they read the clock, and leave write-back to
 * FlushFileSystem, which is timed apart. Many failures throw std::runtime_error, but ReadWholeFile
 * returns an empty string and RemoveTree ignores errors.
 */
#include "harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <stdexcept>

extern char** environ;

namespace zantor_bench {

namespace {

constexpr size_t kChunk = size_t{64} * 1024;

// Case does not matter, so the gateway's 2.MSG and crashmail's 2.msg both match; a bare .MSG does
// not.
bool IsMsgName(const char* name) {
  const size_t n = std::strlen(name);
  return n > 4 && strcasecmp(name + n - 4, ".MSG") == 0;
}

// write may take fewer bytes than asked, so the loop goes on from where it stopped. A result of 0
// is an error too, or the loop might never end.
void WriteAll(int fd, const char* p, size_t n, const std::string& path) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w <= 0) throw std::runtime_error("cannot write " + path);
    p += w;
    n -= static_cast<size_t>(w);
  }
}

uint16_t U16(const unsigned char* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t U32(const unsigned char* p) {
  // The casts come before the shifts: a top byte of 0x80 or more, promoted to int, would be
  // shifted into the sign bit.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

std::vector<std::string> ListNames(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) throw std::runtime_error("cannot list " + dir);
  // readdir gives no particular order, so a caller that needs one must sort, as PackForToss does.
  // Subdirectories are listed too.
  while (const dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
      names.emplace_back(e->d_name);
    }
  }
  closedir(d);
  return names;
}

std::vector<std::string> MsgNames(const std::string& dir) {
  std::vector<std::string> names = ListNames(dir);
  std::erase_if(names, [](const std::string& name) { return !IsMsgName(name.c_str()); });
  return names;
}

std::string BaseName(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

double Now() {
  // The monotonic clock does not jump when the system time is set; only differences between two
  // readings mean anything.
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

ChildRun RunChild(const std::vector<std::string>& argv, const std::string& output) {
  const std::string result = output + ".run";
  // The helper program gets the result path, the output path and then the command. posix_spawn
  // does not search PATH, so ZANTOR_SPAWN_BIN has to be a path.
  std::vector<std::string> spawn = {ZANTOR_SPAWN_BIN, result, output};
  spawn.insert(spawn.end(), argv.begin(), argv.end());
  std::vector<char*> args;
  args.reserve(spawn.size() + 1);
  // The pointers refer to the strings in spawn, which must stay unchanged until the child has been
  // started.
  for (const std::string& a : spawn) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) {
    throw std::runtime_error("cannot start " + spawn[0]);
  }
  int status = 0;
  // A signal can interrupt the wait without the child having ended, so EINTR just waits again.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("lost the child " + spawn[0]);
  }
  ChildRun run;
  FILE* f = std::fopen(result.c_str(), "r");
  // There are two statuses: run.status comes from the result file and is left for the caller to
  // judge, while the helper's own exit status must be 0 or the run is void.
  const bool ok =
      f != nullptr && std::fscanf(f, "%d %lf %lf %lf %ld", &run.status, &run.seconds,
                                  &run.user_seconds, &run.system_seconds, &run.peak_kb) == 5;
  if (f != nullptr) std::fclose(f);
  if (!ok || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("cannot run " + argv[0]);
  }
  return run;
}

std::string ReadWholeFile(const std::string& path) {
  std::string bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  // A file that cannot be opened looks the same as an empty one; PacketMessages asks access to
  // tell them apart.
  if (f == nullptr) return bytes;
  char buf[kChunk];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  std::fclose(f);
  return bytes;
}

void RemoveTree(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

void MakeDir(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) throw std::runtime_error("cannot create " + path);
}

std::vector<std::string> AreaDirs(const std::string& datapath) {
  std::vector<std::string> dirs;
  for (const auto& e : std::filesystem::directory_iterator(datapath)) {
    if (e.is_directory()) dirs.push_back(e.path().string());
  }
  // The directory iterator has no fixed order; sorting gives the areas the same order in every
  // run.
  std::sort(dirs.begin(), dirs.end());
  return dirs;
}

FileSet MsgFiles(const std::vector<std::string>& dirs) {
  FileSet set;
  for (const std::string& dir : dirs) {
    for (const std::string& name : MsgNames(dir)) {
      struct stat st;
      if (::stat((dir + "/" + name).c_str(), &st) != 0) continue;
      ++set.files;
      set.bytes += static_cast<uint64_t>(st.st_size);
    }
  }
  return set;
}

std::vector<std::vector<uint64_t>> MsgSizes(const std::vector<std::string>& dirs) {
  std::vector<std::vector<uint64_t>> sizes;
  for (const std::string& dir : dirs) {
    // A directory without messages still gets its empty list, so that WriteFilesOfSizes makes as
    // many directories as there are areas.
    std::vector<uint64_t>& list = sizes.emplace_back();
    for (const std::string& name : MsgNames(dir)) {
      struct stat st;
      if (::stat((dir + "/" + name).c_str(), &st) == 0) {
        list.push_back(static_cast<uint64_t>(st.st_size));
      }
    }
  }
  return sizes;
}

void AgeMsgFiles(const std::vector<std::string>& dirs, int seconds) {
  struct timespec times[2];
  ::clock_gettime(CLOCK_REALTIME, &times[0]);
  // The clock is read once and both access and modification times are set from it, so all files
  // get the same age.
  times[0].tv_sec -= seconds;
  times[1] = times[0];
  for (const std::string& dir : dirs) {
    for (const std::string& name : MsgNames(dir)) {
      const std::string path = dir + "/" + name;
      if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
        throw std::runtime_error("cannot set the time of " + path);
      }
    }
  }
}

FileSet CopyMsgFiles(const std::vector<std::string>& dirs, const std::string& into) {
  FileSet set;
  std::vector<char> buf(kChunk);
  // The copies' directories exist before the clock starts, as the gateway's
  // area directories do.
  for (const std::string& dir : dirs) MakeDir(into + "/" + BaseName(dir));
  const double start = Now();
  for (const std::string& dir : dirs) {
    const std::string target = into + "/" + BaseName(dir);
    for (const std::string& name : MsgNames(dir)) {
      const std::string from = dir + "/" + name, to = target + "/" + name;
      const int in = ::open(from.c_str(), O_RDONLY);
      const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || out < 0) throw std::runtime_error("cannot copy " + from);
      ssize_t n;
      while ((n = ::read(in, buf.data(), buf.size())) > 0) {
        WriteAll(out, buf.data(), static_cast<size_t>(n), to);
        set.bytes += static_cast<uint64_t>(n);
      }
      ::close(in);
      ::close(out);
      ++set.files;
    }
  }
  // Listing, opening and closing are inside the measured time; data may still wait in the page
  // cache.
  set.seconds = Now() - start;
  return set;
}

double FlushFileSystem(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) throw std::runtime_error("cannot open " + dir);
  const double start = Now();
  // syncfs writes back the whole file system that holds dir, so unwritten data of other programs
  // there would be timed as well.
  const bool ok = ::syncfs(fd) == 0;
  const double seconds = Now() - start;
  ::close(fd);
  if (!ok) throw std::runtime_error("cannot flush " + dir);
  return seconds;
}

FileSet WriteFilesOfSizes(const std::vector<std::vector<uint64_t>>& sizes,
                          const std::string& into) {
  FileSet set;
  std::string block(kChunk, 'x');
  for (size_t d = 0; d < sizes.size(); ++d) MakeDir(into + "/" + std::to_string(d));
  const double start = Now();
  for (size_t d = 0; d < sizes.size(); ++d) {
    const std::string dir = into + "/" + std::to_string(d);
    for (size_t i = 0; i < sizes[d].size(); ++i) {
      // Numbers start at 2: the first size goes to 2.MSG.
      const std::string path = dir + "/" + std::to_string(i + 2) + ".MSG";
      const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0) throw std::runtime_error("cannot create " + path);
      // A size of 150,000 is written as 65,536, 65,536 and 18,928 bytes; a size of 0 leaves an
      // empty file.
      for (uint64_t left = sizes[d][i]; left > 0;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
        WriteAll(out, block.data(), n, path);
        left -= n;
      }
      ::close(out);
      ++set.files;
      set.bytes += sizes[d][i];
    }
  }
  set.seconds = Now() - start;
  return set;
}

long PacketMessages(const std::string& path) {
  const std::string bytes = ReadWholeFile(path);
  // A missing packet gives -1, an existing empty one 0.
  if (bytes.empty() && ::access(path.c_str(), F_OK) != 0) return -1;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  long count = 0;
  size_t at = 0;
  while (at + 24 <= bytes.size()) {
    // Each record has a 24-byte header, with its type at offset 8 and the length of the data
    // behind it at 18.
    const uint16_t type = U16(p + at + 8);
    const uint32_t length = U32(p + at + 18);
    at += 24;
    // The loop condition keeps at within the file, so the subtraction cannot wrap; a length beyond
    // the remaining bytes means a cut-off record.
    if (length > bytes.size() - at) return -1;
    at += length;
    if (type == 2 || type == 5 || type == 7) ++count;
  }
  // Up to 23 stray bytes can be left when the loop ends, and they make the packet invalid.
  return at == bytes.size() ? count : -1;
}

long ListedMessages(const std::string& listing) {
  long total = 0;
  size_t at = 0;
  while (at < listing.size()) {
    size_t end = listing.find('\n', at);
    if (end == std::string::npos) end = listing.size();
    long messages = 0, bytes = 0;
    const std::string line = listing.substr(at, end - at);
    // Both numbers must be read for a line to count: "12 Messages, 3456 Bytes" adds 12, and other
    // lines add nothing.
    if (std::sscanf(line.c_str(), "%ld Messages, %ld Bytes", &messages, &bytes) == 2) {
      total += messages;
    }
    at = end + 1;
  }
  return total;
}

long ReturnedMessages(const std::string& listing) {
  static const std::string kReturned = "no FidoNet address: not sent, returned to ";
  long count = 0;
  // The search resumes behind each match, so every notice is counted once, wherever it stands in a
  // line.
  for (size_t at = listing.find(kReturned); at != std::string::npos;
       at = listing.find(kReturned, at + kReturned.size())) {
    ++count;
  }
  return count;
}

}  // namespace zantor_bench
