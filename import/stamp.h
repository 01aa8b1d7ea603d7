// The stamp that keeps a stored message from being imported twice: the line
// "\x01WWIVGATE: <LocalNode>\r\n" put at the top of its text (offset 190).
// The file is rewritten atomically: the new content goes to ZANTOR.ST$ in the
// same directory, is flushed to disk, gets the original's permission bits
// and is renamed over the original. A crash leaves the old file or the new
// one, never a torn one; a symbolic link is never written through.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zantor {

class Platform;

inline constexpr const char* kStampTemp = "ZANTOR.ST$";

// The directory part of a path ("a/b/1.MSG" gives "a/b").
std::string DirOf(const std::string& path);

// Stamps the file unless its text already begins with the stamp line, or
// it is gone or no longer a regular file. `buf` is scratch, reused across
// calls. Throws FatalError ("Can't write to %s\n" naming the file) when the
// stamp cannot be made; the file is then unchanged.
void StampFile(Platform& sys, const std::string& path, int16_t node, std::vector<uint8_t>& buf);

}  // namespace zantor
