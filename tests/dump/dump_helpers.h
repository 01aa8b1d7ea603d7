// Helpers of the zantor-dump tests: running a program and reading its
// output, and the binaries and trees the build made.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace zantor::test {

struct ProgramResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs `program` with `args` in `cwd` (the current directory when empty);
// `env` entries "NAME=value" are added, "NAME" alone removes NAME. TZ is
// "EST5EDT,M3.2.0,M11.1.0" unless given.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& cwd = "", const std::vector<std::string>& env = {});

// The built zantor-dump.
ProgramResult RunDump(const std::vector<std::string>& args, const std::string& cwd = "",
                      const std::vector<std::string>& env = {});

// The --json output of zantor-dump on one file, parsed.
nlohmann::ordered_json DumpJson(const std::string& path, int* status = nullptr);

// A JSON text of the dump back into the file's bytes (each character one
// byte).
std::string JsonBytes(const nlohmann::ordered_json& text);

// True when `program` is found on PATH.
bool OnPath(const std::string& program);

}  // namespace zantor::test
