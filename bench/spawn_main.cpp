// zantor_bench_spawn RESULT OUTPUT PROGRAM [ARG...]: runs PROGRAM with its
// standard output and error into OUTPUT and writes to RESULT one line
// "status seconds user_seconds system_seconds peak_kb".
//
// The peak memory a parent learns from wait4() starts at the resident size
// the child inherited at fork, so the child is forked from this small
// process rather than from the benchmark, whose own size would be counted.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

static double Seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

static double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fputs("usage: zantor_bench_spawn RESULT OUTPUT PROGRAM [ARG...]\n", stderr);
    return 2;
  }
  const int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) return 2;
  const double start = Now();
  const pid_t pid = fork();
  if (pid < 0) return 2;
  if (pid == 0) {
    dup2(out, 1);
    dup2(out, 2);
    close(out);
    execv(argv[3], argv + 3);
    _exit(127);
  }
  close(out);
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) return 2;
  }
  const double seconds = Now() - start;
  FILE* result = std::fopen(argv[1], "w");
  if (result == nullptr) return 2;
  std::fprintf(result, "%d %.9f %.6f %.6f %ld\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1,
               seconds, Seconds(usage.ru_utime), Seconds(usage.ru_stime), usage.ru_maxrss);
  return std::fclose(result) == 0 ? 0 : 2;
}
