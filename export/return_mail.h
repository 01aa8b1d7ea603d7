// E-mail that WWIV sends to a plain name, with no " OF zone:net/node", has
// nowhere to go in FidoNet (it would be a netmail to net 0, node 0, which
// no tosser delivers); so has one whose address is none (a part out of
// range, a stray character: "BOB OF 99999:-5/abc"), which would go to an
// address made up from it. It is not written: its sender gets a WWIV
// e-mail from the gateway (main type 2, to the sender's node and user
// number) saying why and how to address FidoNet mail.
//
// The return mails of a batch go into one new inbound packet of their own,
// through the durable steps (core/durable.h): written whole as ZANTOR.RE$
// and flushed, then named the first free P<n>.NET, never replacing one,
// the directory flushed; only then are the mails they answer marked in the
// outbound packet. A stop before the name leaves them unmarked, answered
// by a later run; a stop between the name and the marks answers them once
// more.
#pragma once

#include <string>

namespace zantor {

struct MsgHeader;
struct NetHeader;
struct RunState;
struct Settings;

// The return mail, header and text, for the packet message `original` that
// Fidoize converted into `msg` under the settings `at` of its area;
// `bad_address` is the address it names that is none, empty when it names
// none.
std::string ReturnMailRecord(const RunState& rs, const Settings& at, const NetHeader& original,
                             const MsgHeader& msg, const std::string& bad_address = "");

// The listing's line for such a mail.
std::string ReturnedLine(const NetHeader& original, bool dry_run,
                         const std::string& bad_address = "");

// `records` delivered as a new inbound packet in the run's data path. Throws
// FatalError when it cannot be written or no packet name is free.
void DeliverReturnMail(RunState& rs, const std::string& records);

}  // namespace zantor
