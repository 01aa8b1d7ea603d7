#include "import/message_parts.h"

#include "formats/text.h"

namespace zantor {

std::vector<TextPart> SplitText(std::string_view text, size_t limit) {
  std::vector<TextPart> parts;
  size_t at = 0;
  do {
    size_t size = text.size() - at;
    if (size > limit) {
      // A line end that would leave the part less than half full is passed
      // over: a long line is cut rather than sent nearly alone.
      const size_t lf = text.rfind("\r\n", at + limit - 2);
      if (lf != std::string_view::npos && lf >= at && lf + 2 - at >= limit / 2) {
        size = lf + 2 - at;
      } else {
        size = limit;
        // A CR LF pair stays whole: the CR waits for the next part.
        if (text[at + size - 1] == '\r' && text[at + size] == '\n') --size;
      }
    }
    parts.push_back({at, size});
    at += size;
  } while (at < text.size());
  return parts;
}

std::string NumberedTitle(std::string_view subject, size_t part, size_t parts, size_t width) {
  const std::string number = Sprintf(" (%zu/%zu)", part, parts);
  const size_t room = width > number.size() ? width - number.size() : 0;
  return std::string(subject.substr(0, room)) + number;
}

}  // namespace zantor
