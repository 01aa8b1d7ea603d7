/*
 * Builds the notice that goes back to the sender of an undeliverable e-mail, and writes such
 * notices out as a packet. ReturnMailRecord turns the original's sender into the addressee and
 * returns header and text as one string, so several records can be joined end to end before
 * DeliverReturnMail stages and names them. ReturnedLine words the listing from the same test
 * ReturnText uses: an empty bad_address means none was given.
 */
#include "export/return_mail.h"

#include "core/date_sent.h"
#include "core/durable.h"
#include "core/error.h"
#include "core/run_state.h"
#include "formats/date_text.h"
#include "formats/file_names.h"
#include "formats/msg_header.h"
#include "formats/net_header.h"
#include "formats/text.h"
#include "formats/version.h"

namespace zantor {

namespace {

constexpr size_t kTitleKept = 60;  // of the returned mail's title

std::string ReturnText(const Settings& at, const MsgHeader& msg, const std::string& bad_address) {
  const std::string address = Sprintf("%d:%d/%d", at.fido_zone, at.fido_net, at.fido_node);
  // The ranges quoted here restate what ParseFidoAddress accepts: 0:1/2 fails on its zone, while
  // 1:1/0 passes. A change to those limits needs this wording changed too.
  const std::string why =
      bad_address.empty()
          ? "It names no FidoNet address, and FidoNet cannot deliver mail without\r\none."
          : "Its FidoNet address \"" + bad_address +
                "\" is none: zone and net are\r\nnumbers from 1 to 32767, node and point from "
                "0 to 32767, nothing\r\nelse.";
  return Sprintf(
      "Your e-mail to %s, \"%s\", was not sent into FidoNet.\r\n"
      "\r\n"
      "%s Address FidoNet mail as NAME OF zone:net/node, for instance\r\n"
      "SYSOP OF %s, and send it again.\r\n",
      msg.toUserName.c_str(), msg.subject.c_str(), why.c_str(), address.c_str());
}

}  // namespace

std::string ReturnMailRecord(const RunState& rs, const Settings& at, const NetHeader& original,
                             const MsgHeader& msg, const std::string& bad_address) {
  NetHeader h;
  h.to_system = original.from_system;
  h.to_user = original.from_user;
  h.from_system = at.gateway_node;
  h.from_user = 0;
  h.main_type = kMainEmail;
  h.date_sent = DateSentNow(rs.sys);
  const std::string title = "Not sent: " + msg.subject.substr(0, kTitleKept);
  // The NUL is appended as a character, so it stays inside the string and parts the title from the
  // text.
  const std::string text = title + '\0' + kProgramName + "\r\n" +
                           DateTimeText(rs.sys, rs.sys.Now()) + "\r\n" +
                           ReturnText(at, msg, bad_address);
  // Counts title, NUL and text but not the header; a reader finds the next joined record by it.
  h.length = static_cast<int32_t>(text.size());
  std::string record(kNetHeaderSize, '\0');
  EncodeNetHeader(h, reinterpret_cast<uint8_t*>(record.data()));
  return record + text;
}

std::string ReturnedLine(const NetHeader& original, bool dry_run, const std::string& bad_address) {
  const std::string what = bad_address.empty() ? "no FidoNet address"
                                               : "FidoNet address \"" + bad_address + "\" is none";
  return Sprintf("  %s: not sent, %s to N%d U%d\n", what.c_str(),
                 dry_run ? "would be returned" : "returned", original.from_system,
                 original.from_user);
}

void DeliverReturnMail(RunState& rs, const std::string& records) {
  const std::string& datapath = rs.data_path;
  StagedFile mail(rs.sys, InDataPath(datapath, kReturnTemp, rs.data_case));
  if (!mail.WriteWhole(records)) throw mail.Error();                                   // (1)
  // A negative result means no name was taken, so the staged file is removed before the throw.
  if (mail.NameFirstFree(InboundPacketPaths(datapath, rs.data_case), datapath) < 0) {  // (2, 3)
    mail.Remove();
    throw NoPacketName();
  }
}

}  // namespace zantor
