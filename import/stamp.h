// The stamp that keeps a stored message from being imported twice: the line
// "\x01WWIVGATE: <local_node>\r\n" put at the top of its text (offset 190).
//
// A file is stamped in place: the stamp line and the text after it are
// written over the text, from offset 190 on, in the same file. It keeps its
// inode, owner, group, permission bits, hard links and extended attributes,
// and its directory need not be writable. The header is never written, so
// a stamp cut short leaves the header whole; the import journal holds each
// file's size, header checksum and text, so a stamp cut short (by a crash or
// a power cut) is written again by the next run (import/packet_commit.h).
// The files of one pass are written first and flushed to disk together, with
// one flush of their file systems. A file the pass read and no one changed
// since (its status as opened tells) is stamped from its text in the
// journal, without being read again.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "formats/file_names.h"

namespace zantor {

class Platform;
struct FileStatus;

// The files one pass stamps: each directory (with the node its stamp line
// names) kept once, each file by its name in it, with its size and header
// checksum as the pass read them, so a long list costs little more than its
// names.
class StampList {
 public:
  // The index of `dir` (a path ending in "/", or "" for the current
  // directory) with `node`, added when new.
  uint32_t Dir(const std::string& dir, int16_t node);
  // `text_crc`: the CRC-32 of its text as read, which its copy read back
  // from the journal must have; `identity`: the file's StampIdentity as
  // read, or 0 when not known.
  void Add(uint32_t dir, std::string name, int64_t size, uint32_t header_crc, uint32_t text_crc,
           uint64_t identity = 0);
  // A whole path, split at its last "/".
  void AddPath(const std::string& path, int16_t node, int64_t size, uint32_t header_crc,
               uint32_t text_crc, uint64_t identity = 0);

  size_t size() const { return files_.size(); }
  bool empty() const { return files_.empty(); }
  std::string Path(size_t i) const { return dirs_[files_[i].dir].dir + files_[i].name; }
  const std::string& DirName(size_t i) const { return dirs_[files_[i].dir].dir; }
  const std::string& Name(size_t i) const { return files_[i].name; }
  int16_t Node(size_t i) const { return dirs_[files_[i].dir].node; }
  int64_t Size(size_t i) const { return files_[i].size; }
  uint32_t HeaderCrc(size_t i) const { return files_[i].header_crc; }
  uint32_t TextCrc(size_t i) const { return files_[i].text_crc; }
  uint64_t Identity(size_t i) const { return files_[i].identity; }

 private:
  struct Area {
    std::string dir;
    int16_t node;
  };
  struct Entry {
    uint32_t dir;
    int32_t size;  // a message file imported is at most 1 MiB
    uint32_t header_crc;
    uint32_t text_crc;
    uint64_t identity;
    std::string name;
  };
  std::vector<Area> dirs_;
  std::deque<Entry> files_;  // never moved: names may be referred to
};

enum class StampResult {
  kStamped,  // stamped now, or found stamped with this very text
  kChanged,  // not the file that was read: left as it is
  kFailed,   // could not be written: the stamp is still to be made
  // Changed since it was read, and so recently that a tosser may still be
  // writing it: not written now, the stamp is still to be made.
  kUnsettled,
};

// Stamps the file at `path` in place with the line for `node`, unflushed.
// The file must be the one read: `size` bytes (before the stamp) with a
// header whose checksum is `header_crc`. With `text` (its size - 190 bytes
// as read), a file of any size from `size` to the stamped size passes, so a
// stamp cut short is made again; without it, the file must still be as read
// and its own text is used. A symbolic link or a file that is gone counts as
// changed. `buf` is working space.
StampResult StampInPlace(Platform& sys, const std::string& path, int16_t node, int64_t size,
                         uint32_t header_crc, const std::string* text, std::vector<uint8_t>& buf);

// A mark of one state of a file, from its status as it was opened: the
// same file, size and times to the nanosecond give the same mark. Never 0.
uint64_t StampIdentity(const FileStatus& status);

// Stamps a file this pass read, unflushed. When the file's status as it is
// opened still gives `identity` (not 0), it is the file read, unchanged,
// and the stamp line and `text` (its text as read, kept in the journal) are
// written without reading it again. Otherwise, or without `text`, as
// StampInPlace without a text, save that a file whose contents changed at
// or after `unsettled_from` (seconds since 1970) is not written: kUnsettled.
StampResult StampTaken(Platform& sys, const std::string& path, int16_t node, int64_t size,
                       uint32_t header_crc, uint64_t identity, const std::string* text,
                       int64_t unsettled_from, std::vector<uint8_t>& buf);

// Makes the stamps written to `files` durable: one flush of the file
// systems holding them, or each file in turn where the platform cannot.
// False when a flush fails.
bool FlushStamps(Platform& sys, const std::vector<std::string>& files);

}  // namespace zantor
