// Test helpers: temporary data paths, running the built gateway, and small
// builders for the gateway's binary records. The builders lay out bytes on
// their own (not through the code under test), so a test states the bytes it
// expects.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zantor::test {

// A fresh directory under the system's temporary directory, removed at the
// end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// The file's time of last change is set kSetUpAge before now.
inline constexpr std::chrono::seconds kSetUpAge{60};
void WriteFile(const std::string& path, const std::string& bytes);
// Every regular file under `dir` (sample data copied in, a tosser's mail)
// changed last kSetUpAge before now, as WriteFile leaves its file.
void AgeFiles(const std::string& dir);
std::string ReadFile(const std::string& path);  // "" when absent
bool Exists(const std::string& path);
// Names of the entries of a directory, sorted.
std::vector<std::string> ListDir(const std::string& dir);

struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;  // standard output
};
// How RunCaptured starts its child: the current directory when `cwd` is empty;
// `env` entries "NAME=value" are set, "NAME" alone removes NAME; argv[0] is the
// program's path unless `argv0` is given.
struct RunOptions {
  std::string cwd;
  std::vector<std::string> env;
  std::string argv0;
  bool with_stderr = false;  // standard error joins standard output
};
// Runs `program` with these arguments and collects its standard output.
RunResult RunCaptured(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& options = {});
// The zone RunZantor gives the gateway unless a test gives another.
inline constexpr const char* kRunZone = "EST5EDT,M3.2.0,M11.1.0";
// Runs the built zantor with these arguments (argv[0] is "zantor") in `cwd`
// (the current directory when empty). `env` entries "NAME=value" are added
// to the environment; TZ is set to kRunZone and LC_ALL to C unless given.
RunResult RunZantor(const std::vector<std::string>& args, const std::string& cwd = "",
                    const std::vector<std::string>& env = {});

// Little-endian byte builder.
class Bytes {
 public:
  Bytes& u8(uint8_t v);
  Bytes& u16(uint16_t v);
  Bytes& u32(uint32_t v);
  // A text field of `width` bytes, zero-filled (the text is cut to width).
  Bytes& text(const std::string& s, size_t width);
  Bytes& raw(const std::string& s);
  const std::string& str() const { return b_; }
  operator std::string() const { return b_; }

 private:
  std::string b_;
};

// A FidoNet stored message: the 190-byte header and the text.
struct StoredMsg {
  std::string from = "Sender";
  std::string to = "All";
  std::string subject = "Subject";
  std::string date = "01 Jan 90  00:00:00";
  uint16_t dest_node = 0, orig_node = 0, orig_net = 0, dest_net = 0;
  uint16_t attribute = 0;
  std::string fill = std::string(8, '\0');
  std::string text;
  std::string Build() const;
};

// A WWIV network message: the 24-byte header and the text; `length` is the
// text's size unless set.
struct PacketMsg {
  uint16_t to_system = 0, to_user = 0, from_system = 0, from_user = 0;
  uint16_t main_type = 3, minor_type = 0, list_length = 0;
  uint32_t date_sent = 0;
  int64_t length = -1;
  uint16_t compression = 0;
  std::string text;
  std::string Build() const;
};

// The text of a WWIV message: [addressee NUL] title NUL sender CR LF date
// CR LF body.
std::string WwivText(const std::string& title, const std::string& sender, const std::string& date,
                     const std::string& body, const std::string* addressee = nullptr);

// A recovery record's bytes `body` and its END line: "END <count> <crc>\n",
// <crc> the CRC-32 of `body`.
std::string WithEnd(const std::string& body, size_t count);

// A BBSDATA.NET record of 68 bytes.
std::string NodeRecord(uint16_t node, const std::string& phone, const std::string& name);

}  // namespace zantor::test
