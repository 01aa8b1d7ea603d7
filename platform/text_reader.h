// Text mode ("rt") on top of a File: CR LF and LF both end a line (the CR
// is not delivered), a Ctrl-Z byte ends the file, a lone CR is an ordinary
// character.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/byte_reader.h"

namespace zantor {

class TextReader {
 public:
  // A null file reads as an empty one.
  explicit TextReader(std::unique_ptr<File> file);
  // As fgets with a buffer of max_chars + 1 bytes: reads at most max_chars
  // characters, stopping after a newline ('\n' is kept). False at end of
  // file with nothing read.
  bool Gets(std::string& line, size_t max_chars);
  void Close();  // further Gets calls read nothing

 private:
  int GetChar();  // CR LF folded to LF; -1 at end or Ctrl-Z
  std::unique_ptr<File> file_;
  std::optional<ByteReader> reader_;  // absent without a file
  bool ended_ = false;
  int pending_ = -2;  // a byte read ahead after a CR, -2 when none
};

}  // namespace zantor
