/*
 * Times the bare file operations of a durable write, on files filled with one repeated byte.
 * WriteDurably prepares directories and targets before the clock starts, then runs each phase to
 * its end through Share. Because Share joins its threads before returning, no file gets its final
 * name until all the data is flushed.
 */
#include "protocol_floor.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>

namespace zantor_bench {

namespace {

constexpr size_t kChunk = size_t{64} * 1024;

// dir_fd is borrowed: the targets of one directory share it, and WriteDurably closes it after the
// last phase.
struct Target {
  int dir_fd;
  std::string temp, name;
  uint64_t size;
};

// Runs step(i) for every i below n on `writers` threads, each taking the
// next index in turn; the first failure is thrown again on this thread.
void Share(size_t n, int writers, const std::function<void(size_t)>& step) {
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::string failure;
  auto work = [&] {
    try {
      for (size_t i = next++; i < n && !failed; i = next++) step(i);
    } catch (const std::exception& e) {
      // Only the thread that first sets the flag writes `failure`, so the string needs no lock; it
      // is read after the joins.
      if (!failed.exchange(true)) failure = e.what();
    }
  };
  std::vector<std::thread> threads;
  // Counts from 1 because the calling thread works too: 4 writers start 3 threads, 1 starts none.
  for (int w = 1; w < writers; ++w) threads.emplace_back(work);
  work();
  for (std::thread& t : threads) t.join();
  if (failed) throw std::runtime_error(failure);
}

void WriteTemp(const Target& t, const std::string& block) {
  const int out = ::openat(t.dir_fd, t.temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (out < 0) throw std::runtime_error("cannot create " + t.temp);
  for (uint64_t left = t.size; left > 0;) {
    // A file of 150000 bytes goes out as 65536, 65536 and 18928; a short write only adds another
    // round.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
    const ssize_t w = ::write(out, block.data(), n);
    if (w <= 0) throw std::runtime_error("cannot write " + t.temp);
    left -= static_cast<uint64_t>(w);
  }
  ::close(out);
}

void RenameNoReplace(const Target& t) {
  if (::renameat2(t.dir_fd, t.temp.c_str(), t.dir_fd, t.name.c_str(), RENAME_NOREPLACE) != 0) {
    throw std::runtime_error("cannot rename " + t.temp);
  }
}

void FlushAll(int fd) {
  if (::syncfs(fd) != 0) throw std::runtime_error("cannot flush the file system");
}

}  // namespace

FileSet WriteDurably(const std::vector<std::vector<uint64_t>>& sizes, const std::string& into,
                     int writers) {
  FileSet set;
  const std::string block(kChunk, 'x');
  std::vector<int> dirs;
  std::vector<Target> targets;
  for (size_t d = 0; d < sizes.size(); ++d) {
    const std::string dir = into + "/" + std::to_string(d);
    MakeDir(dir);
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) throw std::runtime_error("cannot open " + dir);
    dirs.push_back(fd);
    for (size_t i = 0; i < sizes[d].size(); ++i) {
      const std::string number = std::to_string(i + 2);
      targets.push_back({fd, number + ".TMP", number + ".MSG", sizes[d][i]});
      set.bytes += sizes[d][i];
    }
  }
  set.files = static_cast<long>(targets.size());

  const double start = Now();
  Share(targets.size(), writers, [&](size_t i) { WriteTemp(targets[i], block); });
  // syncfs covers the whole file system behind the descriptor, so one directory stands for the
  // rest.
  if (!dirs.empty()) FlushAll(dirs.front());
  Share(targets.size(), writers, [&](size_t i) { RenameNoReplace(targets[i]); });
  // The renames came after that flush, so the new directory entries need their own.
  Share(dirs.size(), writers, [&](size_t d) {
    if (::fsync(dirs[d]) != 0) throw std::runtime_error("cannot flush a directory");
  });
  set.seconds = Now() - start;
  for (int fd : dirs) ::close(fd);
  return set;
}

}  // namespace zantor_bench
