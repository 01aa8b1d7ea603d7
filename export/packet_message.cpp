#include "export/packet_message.h"

#include <vector>

#include "core/area.h"
#include "export/fidoize.h"
#include "formats/fido_body.h"
#include "formats/msg_header.h"

namespace zantor {

namespace {

// The text of the stored message: after its header, without the CR LF NUL
// that end the file.
std::string_view FileText(std::string_view image) {
  std::string_view text = image.substr(std::min<size_t>(image.size(), kMsgHeaderSize));
  if (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  return text;
}

// The stored message ends its control lines with CR LF; a packet's lines
// end with CR alone, and a tosser would take the LF for the first byte of
// the next line.
void AppendCrLines(std::string_view text, std::string& out) {
  for (size_t at = 0; at < text.size();) {
    const size_t crlf = text.find("\r\n", at);
    if (crlf == std::string_view::npos) {
      out.append(text.substr(at));
      break;
    }
    out.append(text.substr(at, crlf + 1 - at));
    at = crlf + 2;
  }
}

// Points are not listed: SEEN-BY and PATH hold nodes only.
std::vector<NetNode> SeenBy(const FidoAddress& gateway, const FidoAddress& uplink) {
  std::vector<NetNode> nodes{{gateway.net, gateway.node}};
  if (uplink.point == 0) nodes.push_back({uplink.net, uplink.node});
  return nodes;
}

}  // namespace

void BuildPackedMessage(const Area& area, const ConvertedMessage& m, std::string_view file_image,
                        const FidoAddress& uplink, PackedMessage& out) {
  const FidoAddress gateway{area.fido_zone, area.fido_net, area.fido_node, 0};
  const bool mail = MailArea(area);
  out.orig_net = gateway.net;
  out.orig_node = gateway.node;
  out.dest_net = mail ? m.destination.net : uplink.net;
  out.dest_node = mail ? m.destination.node : uplink.node;
  out.attribute = static_cast<uint16_t>(m.stored.Attribute & kPackedPrivate);
  out.cost = 0;
  out.date_time = m.stored.DateTime;
  out.to = m.stored.toUserName;
  out.from = m.stored.fromUserName;
  out.subject = m.stored.subject;
  out.body.clear();
  const std::string_view text = FileText(file_image);
  if (!mail) {
    out.body += "AREA:";
    out.body += area.name;
    out.body += '\r';
  }
  AppendCrLines(text, out.body);
  if (!text.empty() && text.back() != '\r') out.body += '\r';
  if (!mail) {
    out.body += SeenByLines(SeenBy(gateway, uplink));
    out.body += PathLines({{gateway.net, gateway.node}});
  }
}

}  // namespace zantor
