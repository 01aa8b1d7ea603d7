// Archives written in memory through libarchive's writers, for the tests of
// the bundle reader: ZIP (deflated, stored or encrypted), 7z and tar.
#pragma once

#include <string>
#include <vector>

namespace zantor::test {

struct ArchiveFile {
  std::string name;  // a name ending in '/' is written as a directory
  std::string bytes;
};

enum class ArchiveKind { kZip, kZipStored, kZipEncrypted, k7z, kTar };

std::string WriteArchive(const std::vector<ArchiveFile>& files,
                         ArchiveKind kind = ArchiveKind::kZip);

}  // namespace zantor::test
