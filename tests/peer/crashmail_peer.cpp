/*
 * Drives the external crashmail and crashwrite programs for the tests and decodes the message
 * files they leave behind. Building a CrashmailSystem lays out its directories and writes the
 * prefs file that later runs name in their SETTINGS argument, so the object must exist before mail
 * is tossed or scanned. CrashWrite::Into puts a packet in a directory, a toss turns packets into
 * *.msg files, and a scan leaves new packets for Packets() to find. Program failures become gtest
 * expectations rather than exceptions, so a test carries on after them.
 */
#include "tests/peer/crashmail_peer.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace zantor::test {

namespace {

// Low byte first: the bytes 81 01 (hex) give 0x0181. The casts to uint8_t keep a byte of 0x80 or
// more from being sign-extended into the high half. The caller must make sure that at + 1 is
// inside the string.
uint16_t U16At(const std::string& s, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8);
}

std::string TextAt(const std::string& s, size_t at, size_t width) {
  // A field filled to its full width has no NUL; find then gives npos and the whole field is kept.
  const std::string field = s.substr(at, width);
  return field.substr(0, field.find('\0'));
}

}  // namespace

std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  // For "/usr/bin:/bin" start goes 0, 9, 14; the last is past the size of 13 and ends the loop.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + name;
    // An empty PATH entry is skipped, since it would otherwise look for the program in the root
    // directory.
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

namespace {

// crashmail and crashwrite say what went wrong on standard error.
RunResult RunWithErrors(const std::string& program, const std::vector<std::string>& args) {
  RunOptions options;
  options.with_stderr = true;
  return RunCaptured(program, args, options);
}

}  // namespace

CrashmailSystem::CrashmailSystem(std::filesystem::path root, const std::string& aka,
                                 const std::string& link, const std::string& settings,
                                 const std::string& netmail, const std::string& password)
    : root_(std::move(root)) {
  for (const char* d : {"in", "out", "pkt", "tmp", "netmail", "echo1", "echo2", "bad"}) {
    std::filesystem::create_directories(root_ / d);
  }
  const auto quoted = [&](const char* d) { return "\"" + Dir(d) + "\""; };
  std::string prefs = "SYSOP \"Test Sysop\"\nLOGFILE " + quoted("crashmail.log") +
                      "\nLOGLEVEL 6\nSTATSFILE " + quoted("crashmail.stats") + "\nINBOUND " +
                      quoted("in") + "\nOUTBOUND " + quoted("out") + "\nTEMPDIR " + quoted("tmp") +
                      "\nCREATEPKTDIR " + quoted("tmp") + "\nPACKETDIR " + quoted("pkt") +
                      "\nDEFAULTZONE 1\nAKA " + aka + "\nDOMAIN \"FidoNet\"\nNODE " + link +
                      " \"\" \"" + password + "\" PACKNETMAIL\n" + settings;
  // The extra netmail lines must directly follow the NETMAIL line to belong to that area. They and
  // the settings need their own final newline, or the next keyword would join their last line.
  prefs += "NETMAIL \"NETMAIL\" " + aka + " MSG " + quoted("netmail") + "\n" + netmail;
  prefs += "AREA \"BAD\" " + aka + " MSG " + quoted("bad") + "\n";
  prefs += "AREA \"ECHO.ONE\" " + aka + " MSG " + quoted("echo1") + "\nEXPORT " + link + "\n";
  prefs += "AREA \"ECHO.TWO\" " + aka + " MSG " + quoted("echo2") + "\nEXPORT " + link + "\n";
  WriteFile(Dir("crashmail.prefs"), prefs);
}

void CrashmailSystem::Run(const std::vector<std::string>& args) const {
  std::vector<std::string> all = {"SETTINGS", Dir("crashmail.prefs")};
  all.insert(all.end(), args.begin(), args.end());
  const RunResult r = RunWithErrors(FindProgram("crashmail"), all);
  EXPECT_EQ(r.status, 0) << r.out;
  // A zero status is not enough: the word "Error" in the output fails the test too.
  EXPECT_EQ(r.out.find("Error"), std::string::npos) << r.out;
}

std::string CrashmailSystem::Log() const {
  return ReadFile(Dir("crashmail.log"));
}

void CrashmailSystem::TossDir(const std::string& dir) const {
  Run({"TOSSDIR", dir, "NOSECURITY"});
}
void CrashmailSystem::Toss() const {
  Run({"TOSS"});
}
void CrashmailSystem::Scan() const {
  Run({"SCAN"});
}

std::vector<std::string> CrashmailSystem::Packets() const {
  std::vector<std::string> out;
  for (const std::string& name : ListDir(Dir("pkt"))) {
    // The size test also keeps size() - 4 from wrapping round on short names.
    if (name.size() > 4 && name.substr(name.size() - 4) == ".pkt")
      out.push_back(Dir("pkt/" + name));
  }
  return out;
}

void CrashWrite::Into(const std::string& dir, const std::string& password) const {
  const std::string text_file = dir + "/message.txt";
  WriteFile(text_file, text);
  std::vector<std::string> args = {"DIR",     dir,      "FROMNAME", from_name, "FROMADDR",
                                   from_addr, "TONAME", to_name,    "TOADDR",  to_addr,
                                   "SUBJECT", subject,  "TEXT",     text_file};
  if (!area.empty()) args.insert(args.end(), {"AREA", area});
  if (!origin.empty()) args.insert(args.end(), {"ORIGIN", origin});
  if (!password.empty()) args.insert(args.end(), {"PASSWORD", password});
  const RunResult r = RunWithErrors(FindProgram("crashwrite"), args);
  EXPECT_EQ(r.status, 0) << r.out;
  // Reached even when crashwrite failed, because EXPECT_EQ does not return, so the text file does
  // not stay beside the packet.
  std::filesystem::remove(text_file);
}

StoredFields ReadStored(const std::string& path) {
  const std::string b = ReadFile(path);
  StoredFields f;
  // The fixed header takes 190 bytes; the reads below rely on this check. A file of exactly 190
  // passes and has an empty text.
  if (b.size() < 190) {
    ADD_FAILURE() << path << " is " << b.size() << " bytes";
    return f;
  }
  f.from = TextAt(b, 0, 36);
  f.to = TextAt(b, 36, 36);
  f.subject = TextAt(b, 72, 72);
  f.date = TextAt(b, 144, 20);
  f.dest_node = U16At(b, 166);
  f.orig_node = U16At(b, 168);
  f.orig_net = U16At(b, 172);
  f.dest_net = U16At(b, 174);
  f.dest_zone = U16At(b, 176);
  f.orig_zone = U16At(b, 178);
  f.dest_point = U16At(b, 180);
  f.orig_point = U16At(b, 182);
  f.reply_to = U16At(b, 184);
  f.attribute = U16At(b, 186);
  // Unlike the header's text fields, this is not cut at a NUL, so a terminating NUL stays in the
  // text.
  f.text = b.substr(190);
  return f;
}

std::vector<std::string> MsgFiles(const std::string& dir) {
  std::vector<std::string> names = ListDir(dir);
  std::erase_if(
      names, [](const std::string& n) { return n.size() < 5 || n.substr(n.size() - 4) != ".msg"; });
  // Sorted by number, so 10.msg comes after 2.msg; stoi stops at the dot and throws if a name does
  // not start with a number.
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return std::stoi(a) < std::stoi(b); });
  return names;
}

}  // namespace zantor::test
