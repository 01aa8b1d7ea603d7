// A converted message in its packed form: the stored message's text with
// the lines a packet needs, echomail and netmail.
#include "export/packet_message.h"

#include <gtest/gtest.h>

#include <string>

#include "core/area.h"
#include "export/fidoize.h"
#include "formats/msg_header.h"

namespace zantor {
namespace {

using namespace std::string_literals;

// Feeds BuildPackedMessage hand-made areas, messages and stored images, and checks the packed body
// and header fields. The area's sub type picks the form: 12 gives echomail addressed to the
// uplink, with AREA before the text and SEEN-BY and PATH after it, while 0 gives netmail addressed
// to the message's own destination. Each test reuses one output object, so a later call must
// replace the earlier body completely.
Area Gateway(uint16_t sub_type) {
  Area area;
  area.fido_zone = 1;
  area.fido_net = 100;
  area.fido_node = 5;
  area.sub_type = sub_type;
  area.name = "WWIV_ECHO";
  return area;
}

// The destination 2:250/1.3 is set for echomail too, where the test expects 100/1, which shows
// that it is ignored there.
ConvertedMessage Converted(uint16_t attribute) {
  ConvertedMessage m;
  m.stored.fromUserName = "SYSOP";
  m.stored.toUserName = "All";
  m.stored.subject = "Hello";
  m.stored.DateTime = "05 Mar 91  18:04:07";
  m.stored.Attribute = attribute;
  m.destination = {2, 250, 1, 3};
  return m;
}

// The text sits between a filler header and a closing CR, LF and NUL, none of which may show up in
// the body as they stand. The s suffix keeps the NUL, at which a plain literal would end.
std::string Image(const std::string& text) {
  return std::string(kMsgHeaderSize, 'H') + text + "\r\n\0"s;
}

const FidoAddress kUplink{1, 100, 1, 0};

TEST(PackedMessage, EchomailTakesItsAreaSeenByAndPath) {
  PackedMessage out;
  const std::string text = "\x01MSGID: 1:100/5 1\rbody\r--- Zantor\r * Origin: X (1:100/5)";
  BuildPackedMessage(Gateway(12), Converted(0), Image(text), kUplink, out);
  EXPECT_EQ(out.body, "AREA:WWIV_ECHO\r" + text + "\rSEEN-BY: 100/1 5\r\x01PATH: 100/5\r");
  EXPECT_EQ(out.orig_net, 100);
  EXPECT_EQ(out.orig_node, 5);
  EXPECT_EQ(out.dest_net, 100);
  EXPECT_EQ(out.dest_node, 1);
  EXPECT_EQ(out.attribute, 0);
  EXPECT_EQ(out.to, "All");
  EXPECT_EQ(out.from, "SYSOP");
  EXPECT_EQ(out.subject, "Hello");
  EXPECT_EQ(out.date_time, "05 Mar 91  18:04:07");
  // An uplink that is a point has no place in SEEN-BY.
  BuildPackedMessage(Gateway(12), Converted(0), Image(text), {1, 100, 1, 9}, out);
  // For the uplink 1:100/1.9 node 1 drops out of SEEN-BY, leaving only the gateway's 5.
  EXPECT_EQ(out.body, "AREA:WWIV_ECHO\r" + text + "\rSEEN-BY: 100/5\r\x01PATH: 100/5\r");
}

TEST(PackedMessage, NetmailGoesToItsAddresseeKeepingOnlyPrivate) {
  PackedMessage out;
  const std::string text = "\x01TOPT 3\r\n\x01INTL 2:250/1 1:100/5\r\nbody\r";
  BuildPackedMessage(Gateway(0), Converted(0x0081), Image(text), kUplink, out);
  // Each CR LF becomes a lone CR, and a text already ending in CR gains no second one from the
  // image's closing bytes.
  EXPECT_EQ(out.body, "\x01TOPT 3\r\x01INTL 2:250/1 1:100/5\rbody\r");
  EXPECT_EQ(out.dest_net, 250);
  EXPECT_EQ(out.dest_node, 1);
  // 0x0081 has two bits set, and only the private one may survive.
  EXPECT_EQ(out.attribute, kPackedPrivate);
  // A body that does not end its line is ended.
  BuildPackedMessage(Gateway(0), Converted(0x0081), Image("\x01INTL 2:250/1 1:100/5\rbody"),
                     kUplink, out);
  EXPECT_EQ(out.body, "\x01INTL 2:250/1 1:100/5\rbody\r");
}

}  // namespace
}  // namespace zantor
