// The control lines (0x01 and a keyword) the gateway writes into stored
// messages, all ended by CR LF. Numbers are signed 16-bit decimal.
#pragma once

#include <cstdint>
#include <string>

namespace zantor {

// "\x01TOPT %d\r\n"
std::string ToptLine(int16_t point);
// "\x01INTL %d:%d/%d %d:%d/%d\r\n": destination first, then origin.
std::string IntlLine(int16_t dz, int16_t dnet, int16_t dnode, int16_t oz, int16_t onet,
                     int16_t onode);
// The export form "\x01WWIVGATE: %d %s N%d U%d\r\n".
std::string WwivgateLongLine(int16_t local_node, const std::string& network, int16_t from_system,
                             int16_t from_user);
// The import stamp "\x01WWIVGATE: %d\r\n".
std::string WwivgateStampLine(int16_t local_node);
// "\x01MSGID: %d:%d/%d %08x\r\n": the writer's address and a serial that
// address never gives twice (FTS-0009), in lower-case hex.
std::string MsgidLine(int16_t zone, int16_t net, int16_t node, uint32_t serial);
// "\x01PID: %s\r\n": the program that wrote the message.
std::string PidLine(const std::string& program);
// "\x01TZUTC: %s\r\n" with the offset text of date_text.h.
std::string TzutcLine(const std::string& offset);

}  // namespace zantor
