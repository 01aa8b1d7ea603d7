// Fixtures of the export tests: a gateway at FidoNet 1:100/5, WWIV node 7,
// local WWIV system 1, the packet messages it is given and the stored
// messages it is expected to write, laid out byte by byte here.
#pragma once

#include <string>
#include <vector>

#include "tests/support/support.h"

namespace zantor::test {

constexpr uint32_t kExportDate = 636545167;  // 04 Mar 90  05:06:07 EST
inline const std::string kExportDateText = "04 Mar 90  05:06:07";
// Its Opus date: DOS date and time.
constexpr uint16_t kExportDateWritten = 0x1464;
constexpr uint16_t kExportTimeWritten = 0x28C3;
// The lines every exported file carries before its WWIVGATE line, its
// serial shown as ReadExported shows it.
inline const std::string kExportKludges =
    "\x01MSGID: 1:100/5 ########\r\n\x01PID: Zantor 1.00\r\n\x01"
    "CHRS: CP437 2\r\n"
    "\x01TZUTC: -0500\r\n";
// Attributes of the files the pass writes: posts Local; mail Local,
// Kill/Sent and Private.
constexpr uint16_t kPostAttribute = 0x0100;
constexpr uint16_t kMailAttribute = 0x0181;
inline const std::string kSysopNameLine = "Name: SYSOP \r\n\r\n";
inline const std::string kTildeLine = std::string(78, '~') + "\n";
inline const std::string kListingHead = "Date       Time     Size  From          To\n" + kTildeLine;

// FIDO.NET of the gateway with `areas` (area and setting lines) after its
// own addresses.
inline std::string ExportConfig(const std::vector<std::string>& areas) {
  std::string s = "NODE: 7\nLOCAL: 1\nFZONE: 1\nFNET: 100\nFNODE: 5\n";
  for (const std::string& line : areas) s += line + "\n";
  return s;
}

// The node list: 1234 is the usual sender; 999 is not listed.
inline std::string ExportNodeList() {
  return NodeRecord(1234, "555-1234", "Test BBS") + NodeRecord(42, "555-0042", "Other BBS");
}

inline std::string Post(uint16_t sub_type, const std::string& title, const std::string& body,
                        uint16_t from_system = 1234, uint16_t from_user = 5) {
  PacketMsg m;
  m.to_system = 7;
  m.from_system = from_system;
  m.from_user = from_user;
  m.main_type = 3;
  m.minor_type = sub_type;
  m.date_sent = kExportDate;
  m.text = WwivText(title, "SYSOP #1", "Date line", body);
  return m.Build();
}

// A post by sub name, as WWIV 5 writes it: main type 26, minor type 0, the
// sub's name and a NUL before the title.
inline std::string PostByName(const std::string& sub_name, const std::string& title,
                              const std::string& body) {
  PacketMsg m;
  m.to_system = 7;
  m.from_system = 1234;
  m.from_user = 5;
  m.main_type = 26;
  m.date_sent = kExportDate;
  m.text = sub_name + std::string(1, '\0') + WwivText(title, "SYSOP #1", "Date line", body);
  return m.Build();
}

inline std::string Mail(const std::string& to, const std::string& title, const std::string& body,
                        uint16_t from_system = 1234, uint16_t from_user = 5) {
  PacketMsg m;
  m.to_system = 7;
  m.from_system = from_system;
  m.from_user = from_user;
  m.main_type = 7;
  m.date_sent = kExportDate;
  m.text = WwivText(title, "SYSOP #1", "Date line", body, &to);
  return m.Build();
}

// A stored message as the export pass writes it, from the gateway at
// 1:100/5; `text` runs from the first control line to the end of the body.
inline std::string ExportedMsg(const std::string& from, const std::string& to,
                               const std::string& subject, uint16_t dest_net, uint16_t dest_node,
                               uint16_t attribute, const std::string& text) {
  StoredMsg m;
  m.from = from;
  m.to = to;
  m.subject = subject;
  m.date = kExportDateText;
  m.dest_node = dest_node;
  m.orig_node = 5;
  m.orig_net = 100;
  m.dest_net = dest_net;
  m.attribute = attribute;
  // Written 04 Mar 90 05:06:06 (two-second units); the date arrived is the
  // run's, shown as zeros (ReadExported).
  m.fill = Bytes().u16(kExportDateWritten).u16(kExportTimeWritten).u32(0);
  std::string body = text;
  const size_t gate = body.find("\x01WWIVGATE:");
  if (gate != std::string::npos) body.insert(gate, kExportKludges);
  m.text = body + std::string("\r\n\0", 3);
  return m.Build();
}

// An exported file as ExportedMsg shows it: its MSGID serial as "########"
// and its date arrived as zeros, once they are checked: a serial of eight
// hex digits, and a date arrived within a day of now.
std::string ReadExported(const std::string& path);
// The same masking alone, on bytes that may be anything.
std::string ExportedForm(std::string bytes);
// A text with the serial of its MSGID line shown as "########".
std::string MaskSerial(std::string text);
// The MSGID serial of an exported file, 0 when it has none.
uint32_t ExportedSerial(const std::string& bytes);

// The tear and origin lines that end an exported post from `system`.
inline std::string PostEnd(const std::string& system = "Test BBS [555-1234] - Node 1234") {
  return "--- Zantor 1.00\r * Origin: " + system + " (1:100/5)";
}

inline std::string Wwivgate(const std::string& network, int from_system, int from_user) {
  return "\x01WWIVGATE: 1 " + network + " N" + std::to_string(from_system) + " U" +
         std::to_string(from_user) + "\r\n";
}
inline const std::string kTestBbsOrigin = "Test BBS [555-1234] - Node 1234\r\n\r\n";

// The listing of the export pass: the console output from "Exporting..." to
// the driver's closing time line (or to the end, after a fatal message).
inline std::string ExportListing(const std::string& out) {
  const size_t start = out.find("Exporting...\n");
  if (start == std::string::npos) return "";
  const size_t end = out.find("Total time:", start);
  return out.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace zantor::test
