// What one benchmark iteration does outside the gateway: running a program
// as a child with its peak memory, the two floors (plain copies and plain
// writes of the same bytes), and checking what the gateway left behind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zantor_bench {

double Now();  // seconds, monotonic

struct ChildRun {
  int status = -1;  // exit status, or -1 when it did not exit normally
  double seconds = 0;
  double user_seconds = 0, system_seconds = 0;
  long peak_kb = 0;  // ru_maxrss of the child
};

// Runs argv[0] with stdout (and stderr) into `output`, through the spawn
// helper; only the program's own life is timed.
ChildRun RunChild(const std::vector<std::string>& argv, const std::string& output);

std::string ReadWholeFile(const std::string& path);
void RemoveTree(const std::string& path);
void MakeDir(const std::string& path);

// The names in `dir`, unsorted.
std::vector<std::string> ListNames(const std::string& dir);
// The names of the *.MSG files of `dir` (in any letter case), unsorted.
std::vector<std::string> MsgNames(const std::string& dir);
// The last part of a path.
std::string BaseName(const std::string& path);

// The area directories of a generated data path (its sub-directories).
std::vector<std::string> AreaDirs(const std::string& datapath);

struct FileSet {
  long files = 0;
  uint64_t bytes = 0;
  double seconds = 0;  // the floors: time of the reads and writes only
};
// Every *.MSG of the given directories.
FileSet MsgFiles(const std::vector<std::string>& dirs);
// The sizes of every *.MSG, one list per directory.
std::vector<std::vector<uint64_t>> MsgSizes(const std::vector<std::string>& dirs);

// Sets the time of last change of every *.MSG of the directories `seconds`
// back: stored messages written a while before the run, as a tosser's
// are, which the import takes at once (it leaves one changed in the last
// few seconds for a later run).
void AgeMsgFiles(const std::vector<std::string>& dirs, int seconds);

// Import floor: reads every *.MSG of each directory and writes a copy into
// a directory of the same name under `into`, with plain read and write.
FileSet CopyMsgFiles(const std::vector<std::string>& dirs, const std::string& into);
// Seconds that one flush of the file system holding `dir` takes (syncfs):
// what making the floor's files durable would add, which the gateway pays
// and the floor does not. On a shared machine it also flushes what others
// wrote.
double FlushFileSystem(const std::string& dir);
// Export floor: writes files of the given sizes, one directory per list.
FileSet WriteFilesOfSizes(const std::vector<std::vector<uint64_t>>& sizes, const std::string& into);

// Messages of main type 2, 5 or 7 in a WWIV packet file; -1 when the file
// is missing or its last message is cut short.
long PacketMessages(const std::string& path);
// The sum of the "%ld Messages, %ld Bytes" totals of a console listing.
long ListedMessages(const std::string& listing);
// Mail the export answered instead of writing (no FidoNet address): its
// listing lines.
long ReturnedMessages(const std::string& listing);

}  // namespace zantor_bench
