/*
 * Turns a file's bytes into text lines: Gets collects what GetChar delivers, and GetChar keeps one
 * byte of read-ahead and remembers the end.
 */
#include "platform/text_reader.h"

namespace zantor {

namespace {
constexpr int kCtrlZ = 26;
// Differs from -1, which pending_ holds after a final CR.
constexpr int kNone = -2;
}  // namespace

TextReader::TextReader(std::unique_ptr<File> file) : file_(std::move(file)) {
  if (file_) reader_.emplace(*file_);
}

int TextReader::GetChar() {
  if (ended_ || !reader_) return -1;
  // A held byte is tested again, so CR CR LF gives CR, then '\n'.
  int c = pending_ != kNone ? pending_ : reader_->Get();
  pending_ = kNone;
  if (c == '\r') {
    int next = reader_->Get();
    if (next == '\n') return '\n';
    pending_ = next;  // a lone CR stays; the byte after it comes next
  }
  if (c < 0 || c == kCtrlZ) {
    ended_ = true;
    return -1;
  }
  return c;
}

bool TextReader::Gets(std::string& line, size_t max_chars) {
  line.clear();
  while (line.size() < max_chars) {
    int c = GetChar();
    if (c < 0) break;
    line.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  return !line.empty();
}

void TextReader::Close() {
  // The reader goes first, as it was built on *file_.
  reader_.reset();
  if (file_) file_->Close();
  file_.reset();
}

}  // namespace zantor
