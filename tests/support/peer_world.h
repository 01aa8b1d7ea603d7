// A data path with the gateway's peers working on it, as they do on a live
// system, and the tally that tells whether every message that went through
// arrived exactly once:
//
//  - WWIV writes to s1.NET and DEAD.NET as WWIV 5 does (open read-write,
//    flock LOCK_EX, seek to the end, write, close): posts of a sub by
//    number, posts of two subs by name, FidoNet netmail, e-mail no area
//    takes (kept in DEAD.NET), and dead letters of its own;
//  - a two-step tosser: its scan sends and deletes every *.MSG the gateway
//    wrote; its toss writes incoming mail under the highest number + 1, so
//    it reuses the number of a file it has just sent; some messages are
//    long enough to travel in parts; it purges what the gateway stamped;
//  - WWIV's network tool takes every P*.NET and deletes it.
//
// Every message carries a unique id ("W000012" out to FidoNet, lines
// "F000034.0005" in to WWIV, "D000001" WWIV's dead letters), so the tally
// counts each one lost, doubled or torn. Between two runs the checks of
// the peers' files (a packet named, WWIV's DEAD.NET bytes, the tosser's
// files) tell whether the gateway changed or deleted a file of theirs.
//
// Area directories are relative, as FIDO.NET has them on a live system:
// the gateway runs in the data path.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace zantor::test {

// The outbound kinds, in the order of the areas that take them.
enum class Outbound { kNumberPost, kGenchatPost, kSysopsPost, kNetmail, kKept };
inline constexpr int kOutboundKinds = 5;
// The areas of the data path, relative to it; the last is the netmail one.
inline constexpr int kPeerAreas = 4;

struct PeerTally {
  int sent_out = 0;  // messages WWIV wrote for FidoNet or DEAD.NET
  int sent_in = 0;   // messages the tosser tossed
  int dead_letters = 0;
  int lost = 0, doubled = 0, torn = 0;
};

class PeerWorld {
 public:
  // Makes the data path `dir` (an absolute path): FIDO.NET with POSTS:
  // NAME subs after a numbered one and the tosser's busy file, the node
  // list, the areas.
  explicit PeerWorld(std::string dir);
  const std::string& dir() const { return dir_; }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // The data path's files copied to `backup` (a directory not there yet),
  // and put back from it in the same place, times kept: the gateway's
  // records name the data path's files by their paths. A copy of the
  // PeerWorld object goes with the saved files.
  void SaveFiles(const std::string& backup) const;
  void RestoreFiles(const std::string& backup) const;

  // WWIV appends one outbound message, or one dead letter of its own.
  void WwivAppends(Outbound kind);
  void WwivAppendsDeadLetter();
  // The tosser's scan: every *.MSG the gateway wrote is checked, counted
  // and deleted. Its toss: an incoming message in area `area` (0..3)
  // with `lines` lines; `title` empty gives it its id as subject.
  void TosserScans();
  // Off: the tosser numbers its files on from the highest it ever used,
  // never taking the number of a file it sent.
  void TosserReusesNumbers(bool reuse) { reuse_numbers_ = reuse; }
  void TosserTosses(int area, int lines, const std::string& title = "");
  void TosserPurges();
  // WWIV's network tool takes every P*.NET.
  void ReaderTakes();
  int Packets() const;

  // Before a run: what the peers' files hold. After it: a problem for
  // each file of theirs the run deleted or changed.
  void NotePeerFiles();
  void CheckPeerFiles(const std::string& when);

  // Everything counted once the data path is settled (a clean run, a scan
  // and a take after the last change): every id once, whole.
  PeerTally Tally();
  const std::vector<std::string>& problems() const { return problems_; }
  // Each peer's step noted there, one line each, when set.
  void TraceTo(FILE* trace) { trace_ = trace; }
  void Note(const std::string& line) const {
    if (trace_) std::fprintf(trace_, "%s\n", line.c_str());
  }
  // The files of the data path and the areas, with their sizes.
  void NoteFiles() const;
  void Problem(const std::string& what) { problems_.push_back(what); }

 private:
  struct Tossed {
    std::string bytes;  // as the tosser wrote it
    std::string id;
    int lines = 0;
  };
  std::string Area(int area) const;
  void CountPacket(const std::string& name, const std::string& bytes);
  void CountExported(const std::string& rel, int area, const std::string& bytes);
  void TallyOutbound(PeerTally& t);
  void TallyInbound(PeerTally& t);
  void CheckLeftovers();
  std::map<std::string, int> DeadNetIds(const std::string& bytes, bool& whole) const;

  std::string dir_;
  int next_out_ = 0, next_in_ = 0, next_dead_ = 0;
  bool reuse_numbers_ = true;
  int highest_[kPeerAreas] = {};
  std::map<std::string, Outbound> out_ids_;        // W ids and their kind
  std::map<std::string, int> exported_;            // W id -> files the tosser sent
  std::map<std::string, Tossed> tossed_;           // area file -> tosser's file
  std::map<std::string, int> in_lines_;            // F id -> its line count
  std::map<std::string, std::map<int, int>> got_;  // F id -> line -> times received
  std::set<std::string> posts_seen_;               // sub, send time, title, sender
  std::set<uint32_t> serials_;
  std::map<std::string, std::string> packets_before_;
  std::string dead_before_;
  std::vector<std::string> problems_;
  FILE* trace_ = nullptr;
};

// The built gateway in `dir`'s data path, run by the robust tests' own
// program: killed at its `kill_at`-th file operation (0: runs through).
struct GatewayRun {
  int status = -1;
  long operations = 0;  // a run that went through: its file operations
  std::string out;
};
GatewayRun RunGatewayIn(const std::string& dir, long kill_at,
                        const std::string& renames_trace = "");
// The robust tests' program.
std::string RobustProgram();

}  // namespace zantor::test
