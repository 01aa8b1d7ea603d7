/*
 * Prints the frame around an area's listing; the caller prints the message lines between the two
 * calls.
 */
#include "core/listing.h"

#include "formats/text.h"
#include "platform/platform.h"

namespace zantor {

namespace {

constexpr const char* kTildes =
    "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\n";

}  // namespace

void PrintAreaHeading(Platform& sys, uint16_t sub_type, const char* second, const char* third) {
  if (sub_type == 0) {
    sys.Print("Mail:\n");
  } else {
    sys.Print(Sprintf("Sub %ld:\n", static_cast<long>(sub_type)));
  }
  // The second title is padded and cut to 13 characters, so "From" is followed by nine spaces and
  // the separator; rows must use the same widths to line up.
  sys.Print(Sprintf("Date       Time     %-5s %-13.13s %s\n", "Size", second, third));
  sys.Print(kTildes);
}

void PrintAreaTotals(Platform& sys, int32_t messages, int32_t bytes) {
  sys.Print(kTildes);
  sys.Print(Sprintf("%ld Messages, %ld Bytes\n\n", static_cast<long>(messages),
                    static_cast<long>(bytes)));
}

}  // namespace zantor
