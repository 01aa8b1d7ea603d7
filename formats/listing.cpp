/*
 * Prints the lines that enclose an area's message listing, so a pass calls PrintAreaHeading before
 * its message lines and PrintAreaTotals after them.
 */
#include "formats/listing.h"

#include "driver/run_state.h"
#include "formats/text.h"

namespace zantor {

namespace {

constexpr const char* kTildes =
    "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\n";

}  // namespace

void PrintAreaHeading(RunState& rs, const char* second, const char* third) {
  // Mail is tested first, then the sub's name; the numeric type is used only when the name is
  // empty.
  if (MailArea(rs)) {
    rs.sys.Print("Mail:\n");
  } else if (!rs.sub_name.empty()) {
    rs.sys.Print(Sprintf("Sub %s:\n", rs.sub_name.c_str()));
  } else {
    rs.sys.Print(Sprintf("Sub %ld:\n", static_cast<long>(rs.sub_type)));
  }
  // The second column is padded and cut to 13 characters, so "To" is followed by 11 blanks before
  // the separating space.
  rs.sys.Print(Sprintf("Date       Time     %-5s %-13.13s %s\n", "Size", second, third));
  rs.sys.Print(kTildes);
}

void PrintAreaTotals(RunState& rs, int32_t messages, int32_t bytes) {
  rs.sys.Print(kTildes);
  rs.sys.Print(Sprintf("%ld Messages, %ld Bytes\n\n", static_cast<long>(messages),
                       static_cast<long>(bytes)));
}

}  // namespace zantor
