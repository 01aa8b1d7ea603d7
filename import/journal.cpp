#include "import/journal.h"

#include <cstdio>

#include "formats/text.h"
#include "platform/platform.h"

namespace zantor {

namespace {

constexpr std::string_view kTitle = "ZANTOR IMPORT JOURNAL\n";

// A decimal number of at most `max_digits` digits with an optional "-",
// followed by `end`; moves `in` past both.
bool TakeNumber(std::string_view& in, char end, int64_t& value, size_t max_digits = 9) {
  size_t i = 0;
  const bool negative = i < in.size() && in[i] == '-';
  if (negative) ++i;
  const size_t first = i;
  int64_t v = 0;
  while (i < in.size() && in[i] >= '0' && in[i] <= '9' && i - first < max_digits) {
    v = v * 10 + (in[i++] - '0');
  }
  if (i == first || i >= in.size() || in[i] != end) return false;
  value = negative ? -v : v;
  in.remove_prefix(i + 1);
  return true;
}

bool TakeWord(std::string_view& in, std::string_view word) {
  if (in.substr(0, word.size()) != word) return false;
  in.remove_prefix(word.size());
  return true;
}

}  // namespace

bool WriteJournal(File& file, int packet, const StampList& stamps) {
  constexpr size_t kPiece = 64 * 1024;
  std::string out(kTitle);
  out.reserve(kPiece + 1024);
  out += Sprintf("PACKET %d\n", packet);
  for (size_t i = 0; i < stamps.size(); ++i) {
    const std::string& dir = stamps.DirName(i);
    const std::string& name = stamps.Name(i);
    char head[48];
    const int n =
        std::snprintf(head, sizeof head, "STAMP %d %zu ", stamps.Node(i), dir.size() + name.size());
    out.append(head, static_cast<size_t>(n));
    out += dir;
    out += name;
    out += '\n';
    if (out.size() >= kPiece) {
      if (!file.Write(out.data(), static_cast<int64_t>(out.size()))) return false;
      out.clear();
    }
  }
  out += Sprintf("END %zu\n", stamps.size());
  return file.Write(out.data(), static_cast<int64_t>(out.size()));
}

bool DecodeJournal(std::string_view in, Journal& journal) {
  journal = Journal();
  int64_t value = 0;
  if (!TakeWord(in, kTitle) || !TakeWord(in, "PACKET ") || !TakeNumber(in, '\n', value) ||
      value < 1 || value > 10) {
    return false;
  }
  journal.packet = static_cast<int>(value);
  while (TakeWord(in, "STAMP ")) {
    int64_t node = 0, length = 0;
    if (!TakeNumber(in, ' ', node) || node < INT16_MIN || node > INT16_MAX ||
        !TakeNumber(in, ' ', length) || length < 1 || static_cast<uint64_t>(length) >= in.size() ||
        in[static_cast<size_t>(length)] != '\n') {
      return false;
    }
    journal.stamps.AddPath(std::string(in.substr(0, static_cast<size_t>(length))),
                           static_cast<int16_t>(node));
    in.remove_prefix(static_cast<size_t>(length) + 1);
  }
  return TakeWord(in, "END ") && TakeNumber(in, '\n', value, 18) &&
         static_cast<uint64_t>(value) == journal.stamps.size() && in.empty();
}

}  // namespace zantor
