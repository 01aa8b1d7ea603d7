/*
 * Plays the peers' steps on a data path one call at a time and keeps the books on them. The
 * writing steps give each message an id and record it as expected; the scanning and taking steps
 * read the gateway's files, count the ids found there and then delete the files. Tally sets the
 * two sides against each other, so files not yet scanned or taken count as lost. NotePeerFiles
 * must come before a run and CheckPeerFiles after it, since the second compares with what the
 * first kept. Breaches are collected as problem lines rather than stopping the test.
 */
#include "tests/support/peer_world.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "tests/support/export_fixtures.h"
#include "tests/support/support.h"

namespace zantor::test {

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kDateSent = 636545167;  // 04 Mar 90  05:06:07 EST
// The line a handled message gains right after its 190-byte header. TosserPurges looks for it
// there, and CheckPeerFiles accepts it as the one change to a tosser's file. Its number is the
// LOCAL one of the configuration.
const std::string kStampLine = "\x01WWIVGATE: 1234\r\n";
// Indexed by the first four Outbound values, so the order of the two must stay the same;
// CountExported compares them as numbers.
const char* const kAreas[kPeerAreas] = {"echo/num", "echo/genchat", "echo/sysops", "netmail"};
const char* const kSubNames[kPeerAreas] = {"", "GENCHAT", "SYSOPS", ""};

// Reads a little-endian number from its highest byte down: 0B 01 gives 1, then 1 * 256 + 11 = 267.
// The caller must know that `width` bytes are there.
uint32_t Le(const std::string& b, size_t at, int width) {
  uint32_t v = 0;
  for (int i = width - 1; i >= 0; --i)
    v = v << 8 | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
  return v;
}

// Six digits with leading zeros make each id seven characters long, the length IdsAt and
// CountPacket cut out of a text.
std::string Id(char kind, int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%c%06d", kind, n);
  return buf;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Either case counts, and a name must stand before the extension: "1.MSG" passes, ".msg" does not.
bool IsMsg(const std::string& name) {
  std::string lower = name;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.size() > 4 && EndsWith(lower, ".msg");
}

// Six characters are the shortest form, "P1.NET". The first letter keeps s1.NET and DEAD.NET out,
// and the digits any other name that starts with P.
bool IsPacket(const std::string& name) {
  if (name.size() < 6 || (name[0] != 'P' && name[0] != 'p')) return false;
  std::string ext = name.substr(name.size() - 4);
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (ext != ".NET") return false;
  for (size_t i = 1; i + 4 < name.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
  }
  return true;
}

// The ids "<kind>nnnnnn" in `text`, each with what follows it.
std::vector<size_t> IdsAt(const std::string& text, char kind) {
  std::vector<size_t> at;
  for (size_t p = text.find(kind); p != std::string::npos; p = text.find(kind, p + 1)) {
    // An id needs seven bytes from here. Later hits lie even nearer the end, so none of them could
    // fit either.
    if (p + 7 > text.size()) break;
    bool digits = true;
    for (size_t i = p + 1; i < p + 7; ++i)
      digits &= std::isdigit(static_cast<unsigned char>(text[i])) != 0;
    if (digits) at.push_back(p);
  }
  return at;
}

// A WWIV message split into whole messages; false when the bytes end
// inside one.
struct NetMessage {
  uint16_t main_type = 0;
  uint32_t date_sent = 0;
  std::string text;
};
// Messages split off before a break stay in `out` even when the result is false, so callers still
// count them. Empty input is whole and gives no messages.
bool SplitNet(const std::string& b, std::vector<NetMessage>& out) {
  size_t at = 0;
  while (at < b.size()) {
    // The first test makes sure the 24-byte header is there before its length field is read, and
    // keeps the subtraction in the second from wrapping. With 60 bytes left and a length of 40, 36
    // < 40 means the message is cut short.
    if (b.size() - at < 24 || b.size() - at - 24 < Le(b, at + 18, 4)) return false;
    NetMessage m;
    m.main_type = static_cast<uint16_t>(Le(b, at + 8, 2));
    m.date_sent = Le(b, at + 14, 4);
    m.text = b.substr(at + 24, Le(b, at + 18, 4));
    at += 24 + m.text.size();
    out.push_back(std::move(m));
  }
  return true;
}

// The NUL-ended fields at the start of a WWIV text.
std::string NulField(const std::string& text, size_t& at) {
  const size_t end = text.find('\0', at);
  // Without a NUL, `at` stays where it was. Otherwise it moves past the NUL, so calls in a row
  // walk through the fields: "GENCHAT", NUL, "W000001", NUL leaves it at 8, then at 16.
  if (end == std::string::npos) return "";
  std::string f = text.substr(at, end - at);
  at = end + 1;
  return f;
}

// How `now` differs from `was`, in a few words.
std::string Difference(const std::string& was, const std::string& now) {
  // When one string is the start of the other, the difference is at the shorter one's end; if
  // `now` is the shorter, the excerpt is empty.
  size_t at = 0;
  while (at < was.size() && at < now.size() && was[at] == now[at]) ++at;
  return std::to_string(was.size()) + " bytes, now " + std::to_string(now.size()) +
         ", first difference at " + std::to_string(at) + " ('" +
         now.substr(std::min(at, now.size()), 20) + "')";
}

void AppendAsWwiv(const std::string& path, const std::string& bytes) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  // The seek must follow the lock: another holder may change the file's length while this one
  // waits, and an end found earlier would be stale. A short write counts as a failure too, and the
  // close below releases the lock.
  if (fd < 0 || flock(fd, LOCK_EX) != 0 || lseek(fd, 0, SEEK_END) < 0 ||
      write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    ADD_FAILURE() << "WWIV could not append to " << path;
  }
  if (fd >= 0) close(fd);
}

}  // namespace

PeerWorld::PeerWorld(std::string dir) : dir_(std::move(dir)) {
  std::string config = "NODE: 1\nLOCAL: 1234\nFZONE: 1\nFNET: 100\nFNODE: 5\n";
  // The tosser never runs beside the gateway here: a busy file that is
  // not the gateway's ends the run at once.
  config += "TOSSER_LOCK: " + dir_ + "/tosser.busy\nTOSSER_WAIT: 0\n";
  // Number 11 is the minor type a kNumberPost carries; the two subs after POSTS: NAME are known by
  // the names in kSubNames.
  config += "SUB: 11 7 echo/num ECHONUM Y\n";
  config += "POSTS: NAME\n";
  config += "SUB: GENCHAT 7 echo/genchat GENCHAT Y\n";
  config += "SUB: SYSOPS 7 echo/sysops SYSOPS Y\n";
  config += "MAIL: netmail\n";
  fs::create_directories(dir_);
  WriteFile(Path("FIDO.NET"), config);
  WriteFile(Path("BBSDATA.NET"),
            NodeRecord(1234, "555-1234", "Test BBS") + NodeRecord(7, "555-0007", "Sub Host"));
  for (const char* area : kAreas) fs::create_directories(Path(area));
  WriteFile(Path("s1.NET"), "");
}

std::string PeerWorld::Area(int area) const {
  return kAreas[area];
}

void PeerWorld::SaveFiles(const std::string& backup) const {
  // The copy keeps times and modes. `backup` must not exist yet, or cp would put the copy inside
  // it; neither path may hold a single quote.
  const std::string command = "cp -a '" + dir_ + "' '" + backup + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

void PeerWorld::RestoreFiles(const std::string& backup) const {
  // The old directory has to go first, or cp would nest the backup inside it instead of replacing
  // it.
  fs::remove_all(dir_);
  const std::string command = "cp -a '" + backup + "' '" + dir_ + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

void PeerWorld::WwivAppends(Outbound kind) {
  const std::string id = Id('W', next_out_++);
  // From here on Tally expects the message, whether or not the gateway ever takes it.
  out_ids_[id] = kind;
  PacketMsg m;
  m.to_system = 1;
  m.from_system = 1234;
  m.from_user = 5;
  // One sender, one second, one length for every message of a kind: only
  // the text tells two apart.
  m.date_sent = kDateSent;
  const std::string body = "Body of " + id + "\r\n";
  const std::string to = "John Smith of 1:2/3";
  // Each kind is laid out so that it leads to one area: by minor type, by a sub name before the
  // title, or by a receiver before the title. kKept is mail to a user, which must end in DEAD.NET.
  switch (kind) {
    case Outbound::kNumberPost:
      m.minor_type = 11;
      m.text = WwivText(id, "SYSOP #1", "Date line", body);
      break;
    case Outbound::kGenchatPost:
    case Outbound::kSysopsPost:
      m.main_type = 26;
      // The NUL is built as a string of its own because a "\0" literal would add nothing.
      m.text = std::string(kSubNames[static_cast<int>(kind)]) + std::string(1, '\0') +
               WwivText(id, "SYSOP #1", "Date line", body);
      break;
    case Outbound::kNetmail:
      m.main_type = 7;
      m.text = WwivText(id, "SYSOP #1", "Date line", body, &to);
      break;
    case Outbound::kKept:
      m.main_type = 2;
      m.to_user = 3;
      m.text = WwivText(id, "SYSOP #1", "Date line", body);
      break;
  }
  // Noted before the append, so the size shown is the offset where the message will start.
  Note("WWIV appends " + id + " (kind " + std::to_string(static_cast<int>(kind)) +
       ") to s1.NET at " + std::to_string(ReadFile(Path("s1.NET")).size()));
  AppendAsWwiv(Path("s1.NET"), m.Build());
}

void PeerWorld::WwivAppendsDeadLetter() {
  PacketMsg m;
  m.main_type = 2;
  m.to_system = 1;
  m.to_user = 9;
  m.from_system = 42;
  m.date_sent = kDateSent;
  m.text = WwivText(Id('D', next_dead_++), "SYSOP #1", "Date line", "Undeliverable\r\n");
  // The counter has already moved on, so one less names the letter just built.
  Note("WWIV appends " + Id('D', next_dead_ - 1) + " to DEAD.NET at " +
       std::to_string(ReadFile(Path("DEAD.NET")).size()));
  AppendAsWwiv(Path("DEAD.NET"), m.Build());
}

void PeerWorld::CountExported(const std::string& rel, int area, const std::string& b) {
  const bool whole = b.size() > 193 && b.find("\x01PID: Zantor ") != std::string::npos &&
                     EndsWith(b, std::string("\r\n\0", 3));
  // The subject field takes bytes 72 to 143 of the header and ends at its NUL; WWIV's title, the
  // id, is expected there.
  const std::string subject = b.size() >= 144 ? b.substr(72, b.find('\0', 72) - 72) : "";
  const auto kind = out_ids_.find(subject);
  // The kind's number must equal the area's: a kGenchatPost (1) belongs in area 1. kKept is 4 and
  // matches no area, so an exported one is a problem. What returns here is not counted as
  // exported, and its id can still turn up as lost.
  if (kind == out_ids_.end() || static_cast<int>(kind->second) != area) {
    Problem(rel + " is not an outbound message of its area: '" + subject + "'");
    return;
  }
  if (!whole || b.find("Body of " + subject + "\r") == std::string::npos) {
    Problem(rel + " (" + subject + ") is torn");
    // Kept under a key of its own beside the plain id. The file is also counted as exported below,
    // so a torn message is not reported as lost as well.
    ++exported_["torn " + subject];
  }
  // The set lives as long as the world, so a serial used again after several runs and scans is
  // still found.
  if (!serials_.insert(ExportedSerial(b)).second) Problem(rel + " repeats an earlier MSGID");
  ++exported_[subject];
}

void PeerWorld::TosserScans() {
  for (int area = 0; area < kPeerAreas; ++area) {
    for (const std::string& name : ListDir(Path(Area(area)))) {
      const std::string rel = Area(area) + "/" + name;
      if (!IsMsg(name) || tossed_.count(rel) != 0) continue;
      // Recorded before the file is deleted, so that a toss without number reuse goes past it.
      highest_[area] = std::max(highest_[area], std::atoi(name.c_str()));
      Note("tosser sends " + rel);
      CountExported(rel, area, ReadFile(Path(rel)));
      fs::remove(Path(rel));
    }
  }
}

void PeerWorld::TosserTosses(int area, int lines, const std::string& title) {
  int& highest = highest_[area];
  // Forgetting the highest number leaves only the files present to decide. With 1 and 2 present
  // and 3 just sent, the next file is 3.msg; without reuse it is 4.msg.
  if (reuse_numbers_) highest = 0;
  for (const std::string& name : ListDir(Path(Area(area)))) {
    if (IsMsg(name)) highest = std::max(highest, std::atoi(name.c_str()));
  }
  const std::string rel = Area(area) + "/" + std::to_string(++highest) + ".msg";
  const std::string id = Id('F', next_in_++);
  StoredMsg m;
  m.from = "Fido User";
  m.subject = title.empty() ? id : title;
  m.date = "01 Jan 90  00:00:00";
  m.orig_net = 100;
  m.orig_node = 20;
  // Netmail goes to a person at the gateway's own address, FNET 100 and FNODE 5.
  if (area == kPeerAreas - 1) {
    m.to = "Sysop";
    m.dest_net = 100;
    m.dest_node = 5;
  }
  // Each line carries the id and its own number, so missing parts can be told: 7 + 6 + 50 + 1 = 64
  // bytes, or 6400 for 100 lines. CountPacket reads four digits, so numbers must stay below 10000.
  // A message of no lines would count as lost.
  for (int i = 0; i < lines; ++i) {
    char line[16];
    std::snprintf(line, sizeof line, ".%04d ", i);
    m.text += id + line + std::string(50, static_cast<char>('a' + i % 26)) + "\r";
  }
  m.text += std::string(1, '\0');
  Tossed t{m.Build(), id, lines};
  Note("tosser tosses " + rel + " (" + id + ", " + std::to_string(lines) + " lines)");
  WriteFile(Path(rel), t.bytes);
  in_lines_[id] = lines;
  // The bytes are kept for CheckPeerFiles, and the entry tells TosserScans that this file is not
  // the gateway's.
  tossed_[rel] = std::move(t);
}

void PeerWorld::TosserPurges() {
  for (auto it = tossed_.begin(); it != tossed_.end();) {
    const std::string now = ReadFile(Path(it->first));
    // The size test comes first because compare throws when its start lies beyond the end.
    // Unstamped files stay, as they still wait for the gateway.
    if (now.size() > 190 && now.compare(190, kStampLine.size(), kStampLine) == 0) {
      Note("tosser purges " + it->first);
      fs::remove(Path(it->first));
      // Once forgotten, the name may be used by the gateway and is then scanned as its file.
      // in_lines_ keeps the id, so delivery is still checked.
      it = tossed_.erase(it);
    } else {
      ++it;
    }
  }
}

void PeerWorld::CountPacket(const std::string& name, const std::string& bytes) {
  std::vector<NetMessage> messages;
  if (!SplitNet(bytes, messages)) {
    Problem(name + " is torn");
    ++got_["torn packet"][0];
  }
  for (const NetMessage& m : messages) {
    const std::vector<size_t> at = IdsAt(m.text, 'F');
    if (at.empty()) {
      Problem(name + " carries a message of no tossed file");
      continue;
    }
    for (size_t p : at) {
      if (p + 12 <= m.text.size() && m.text[p + 7] == '.') {
        ++got_[m.text.substr(p, 7)][std::atoi(m.text.substr(p + 8, 4).c_str())];
      }
    }
    // Only this type starts with a sub name, which the key below needs.
    if (m.main_type != 26) continue;
    // WWIV 5 discards a post whose sub, send time, title and sender an
    // earlier one has.
    size_t field = 0;
    const std::string sub = NulField(m.text, field);
    const std::string title = NulField(m.text, field);
    const std::string sender = m.text.substr(field, m.text.find('\r', field) - field);
    const std::string key = sub + "|" + std::to_string(m.date_sent) + "|" + title + "|" + sender;
    if (!posts_seen_.insert(key).second) {
      Problem(name + ": post '" + title + "' of " + sub + " has an earlier post's send time");
    }
  }
}

void PeerWorld::ReaderTakes() {
  for (const std::string& name : ListDir(dir_)) {
    if (!IsPacket(name)) continue;
    Note("reader takes " + name);
    CountPacket(name, ReadFile(Path(name)));
    fs::remove(Path(name));
  }
}

int PeerWorld::Packets() const {
  int n = 0;
  for (const std::string& name : ListDir(dir_)) n += IsPacket(name);
  return n;
}

void PeerWorld::NoteFiles() const {
  if (!trace_) return;
  std::string line = "files:";
  for (const auto& e : fs::recursive_directory_iterator(dir_)) {
    if (!e.is_regular_file()) continue;
    line += " " + fs::relative(e.path(), dir_).string() + "=" + std::to_string(e.file_size());
  }
  Note(line);
}

void PeerWorld::NotePeerFiles() {
  // Packets the reader has taken since the last call would otherwise look deleted by the run.
  packets_before_.clear();
  for (const std::string& name : ListDir(dir_)) {
    if (IsPacket(name)) packets_before_[name] = ReadFile(Path(name));
  }
  dead_before_ = ReadFile(Path("DEAD.NET"));
}

void PeerWorld::CheckPeerFiles(const std::string& when) {
  for (const auto& [name, bytes] : packets_before_) {
    if (!Exists(Path(name)) || ReadFile(Path(name)) != bytes)
      Problem(when + ": " + name + " changed");
  }
  const std::string dead = ReadFile(Path("DEAD.NET"));
  // Only the old beginning is compared, so the gateway may append its kept mail but not cut or
  // rewrite what was there.
  if (dead.compare(0, dead_before_.size(), dead_before_) != 0) {
    Problem(when + ": DEAD.NET lost bytes it had (" + std::to_string(dead_before_.size()) +
            " before, " + std::to_string(dead.size()) + " now)");
  }
  // A file of the tosser's that the run deleted or changed is named once;
  // whatever stands at its name now is the gateway's.
  for (auto it = tossed_.begin(); it != tossed_.end();) {
    const auto& [rel, t] = *it;
    const std::string now = ReadFile(Path(rel));
    const bool deleted = !Exists(Path(rel));
    // Two states pass: the bytes as tossed, or the same with the stamp put in after byte 190,
    // which makes 317 bytes out of 300.
    if (deleted ||
        (now != t.bytes && now != t.bytes.substr(0, 190) + kStampLine + t.bytes.substr(190))) {
      Problem(when + ": the tosser's " + rel + " (" + t.id + ") " +
              (deleted ? "deleted" : "changed: " + Difference(t.bytes, now)));
      it = tossed_.erase(it);
    } else {
      ++it;
    }
  }
}

std::map<std::string, int> PeerWorld::DeadNetIds(const std::string& bytes, bool& whole) const {
  std::vector<NetMessage> messages;
  whole = SplitNet(bytes, messages);
  std::map<std::string, int> ids;
  for (const NetMessage& m : messages) {
    size_t field = 0;
    // The first field of such a text is its title, which holds the id.
    ++ids[NulField(m.text, field)];
  }
  return ids;
}

void PeerWorld::TallyOutbound(PeerTally& t) {
  bool whole = true;
  std::map<std::string, int> dead = DeadNetIds(ReadFile(Path("DEAD.NET")), whole);
  if (!whole) {
    Problem("DEAD.NET is torn");
    ++t.torn;
  }
  // Adds at most one to each total, however many copies there are; the problem line gives the real
  // number.
  const auto count = [&](int n, const std::string& id, const char* where) {
    if (n == 0) Problem(id + " lost: not in " + where);
    if (n > 1) Problem(id + " in " + where + " " + std::to_string(n) + " times");
    t.lost += n == 0;
    t.doubled += n > 1;
  };
  for (const auto& [id, kind] : out_ids_) {
    ++t.sent_out;
    if (kind == Outbound::kKept) {
      count(dead[id], id, "DEAD.NET");
    } else {
      // An id that was never exported gets a zero here and so counts as lost.
      count(exported_[id], id, "its area");
      t.torn += exported_["torn " + id] > 0;
    }
  }
  for (int d = 0; d < next_dead_; ++d) {
    ++t.dead_letters;
    count(dead[Id('D', d)], Id('D', d), "DEAD.NET");
  }
}

// Each tossed message by its lines: every one received once, or none.
void PeerWorld::TallyInbound(PeerTally& t) {
  for (const auto& [id, lines] : in_lines_) {
    ++t.sent_in;
    // The least and most copies over the lines decide: 1, 1, 0 is torn, 2, 1, 1 is doubled, 0, 0,
    // 0 is lost, and 2, 0, 1 is both doubled and torn.
    int least = INT_MAX, most = 0;
    const std::map<int, int>& got = got_[id];
    for (int i = 0; i < lines; ++i) {
      const auto it = got.find(i);
      const int n = it == got.end() ? 0 : it->second;
      least = std::min(least, n);
      most = std::max(most, n);
    }
    if (most == 0) Problem(id + " lost: in no packet");
    if (most > 1) Problem(id + " delivered " + std::to_string(most) + " times");
    if (most > 0 && least == 0) Problem(id + " delivered torn: lines missing");
    t.lost += most == 0;
    t.doubled += most > 1;
    t.torn += most > 0 && least == 0;
  }
  t.torn += got_["torn packet"][0];
}

void PeerWorld::CheckLeftovers() {
  if (!ReadFile(Path("s1.NET")).empty()) Problem("s1.NET not emptied");
  for (const char* name : {"ZANTOR.PKT", "ZANTOR.JNL", "ZANTOR.OUT", "ZANTOR.DNT"}) {
    if (Exists(Path(name))) Problem(std::string(name) + " left");
  }
  for (int area = 0; area < kPeerAreas; ++area) {
    for (const std::string& name : ListDir(Path(Area(area)))) {
      if (name.find("ZANTOR.") != std::string::npos) Problem(Area(area) + "/" + name + " left");
    }
  }
}

PeerTally PeerWorld::Tally() {
  PeerTally t;
  TallyOutbound(t);
  TallyInbound(t);
  CheckLeftovers();
  return t;
}

std::string RobustProgram() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  // readlink adds no NUL, so the length it returns bounds the string. A failure gives an empty
  // path.
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

GatewayRun RunGatewayIn(const std::string& dir, long kill_at, const std::string& renames_trace) {
  // Beside the data path, not in it, so it is not among the files under test. An old one is
  // removed so that its count is not taken for this run's.
  const std::string count_file = dir + ".operations";
  fs::remove(count_file);
  RunOptions options;
  // The area paths in FIDO.NET are relative, so the gateway must start in the data path.
  options.cwd = dir;
  options.argv0 = "zantor";
  options.env = {"TZ=EST5EDT,M3.2.0,M11.1.0", "ZANTOR_KILL_AT=" + std::to_string(kill_at),
                 "ZANTOR_OP_COUNT=" + count_file};
  if (!renames_trace.empty()) options.env.push_back("ZANTOR_RENAMES=" + renames_trace);
  GatewayRun run;
  const RunResult r = RunCaptured(RobustProgram(), {dir}, options);
  run.status = r.status;
  run.out = r.out;
  run.operations = std::atol(ReadFile(count_file).c_str());
  return run;
}

}  // namespace zantor::test
