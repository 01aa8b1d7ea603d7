// The 190-byte FTS-0001 stored message header, field by field as in
// msg_header.h. Text fields are read up to their first NUL within their
// width and written zero-filled.
#include "formats/msg_header.h"

#include "formats/coding.h"

namespace zantor {

OpusStamp OpusStampOf(const CalendarTime& c) {
  // The year has seven bits, so 1980 + 127 = 2107 is the last one that fits. Day, month, hour,
  // minute and second are packed unchecked, so they must already be in calendar range or they
  // spill into neighbouring bits.
  if (c.year < 1980 || c.year > 2107) return {};
  // For 15 March 2024 this is 15 | 3 << 5 | 44 << 9 = 0x586F.
  const unsigned date = static_cast<unsigned>(c.day) | static_cast<unsigned>(c.month) << 5 |
                        static_cast<unsigned>(c.year - 1980) << 9;
  // Halving the seconds loses the odd one: 13:45:31 packs to 0x6DAF, which CalendarOf reads back
  // as 13:45:30.
  const unsigned time = static_cast<unsigned>(c.second / 2) | static_cast<unsigned>(c.minute) << 5 |
                        static_cast<unsigned>(c.hour) << 11;
  return {static_cast<uint16_t>(date), static_cast<uint16_t>(time)};
}

// Nothing is validated here: the empty stamp 0, 0 comes back as year 1980 with month 0 and day 0,
// so a caller has to test for it before using the result as a date.
CalendarTime CalendarOf(OpusStamp stamp) {
  CalendarTime c;
  c.day = stamp.date & 0x1F;
  c.month = stamp.date >> 5 & 0x0F;
  // No mask is needed, since shifting a 16-bit value right by 9 leaves just the seven year bits.
  c.year = 1980 + (stamp.date >> 9);
  c.second = (stamp.time & 0x1F) * 2;
  c.minute = stamp.time >> 5 & 0x3F;
  c.hour = stamp.time >> 11;
  return c;
}

// The fields follow one another without gaps, from 0 up to 188 + 2 = 190, so the whole buffer is
// written and needs no clearing first.
void EncodeMsgHeader(const MsgHeader& h, uint8_t out[kMsgHeaderSize]) {
  EncodeText(out + 0, 36, h.fromUserName);
  EncodeText(out + 36, 36, h.toUserName);
  EncodeText(out + 72, 72, h.subject);
  EncodeText(out + 144, 20, h.DateTime);
  EncodeI16(out + 164, h.timesRead);
  EncodeI16(out + 166, h.destNode);
  EncodeI16(out + 168, h.origNode);
  EncodeI16(out + 170, h.cost);
  EncodeI16(out + 172, h.origNet);
  EncodeI16(out + 174, h.destNet);
  EncodeU16(out + 176, h.dateWritten.date);
  EncodeU16(out + 178, h.dateWritten.time);
  EncodeU16(out + 180, h.dateArrived.date);
  EncodeU16(out + 182, h.dateArrived.time);
  EncodeI16(out + 184, h.replyTo);
  EncodeU16(out + 186, h.Attribute);
  EncodeI16(out + 188, h.nextReply);
}

MsgHeader DecodeMsgHeader(const uint8_t in[kMsgHeaderSize]) {
  MsgHeader h;
  DecodeMsgHeaderInto(h, in);
  return h;
}

// Every field is assigned, so an `h` reused from one message to the next keeps no value of the
// previous header.
void DecodeMsgHeaderInto(MsgHeader& h, const uint8_t in[kMsgHeaderSize]) {
  DecodeTextInto(h.fromUserName, in + 0, 36);
  DecodeTextInto(h.toUserName, in + 36, 36);
  DecodeTextInto(h.subject, in + 72, 72);
  DecodeTextInto(h.DateTime, in + 144, 20);
  h.timesRead = DecodeI16(in + 164);
  h.destNode = DecodeI16(in + 166);
  h.origNode = DecodeI16(in + 168);
  h.cost = DecodeI16(in + 170);
  h.origNet = DecodeI16(in + 172);
  h.destNet = DecodeI16(in + 174);
  h.dateWritten = {DecodeU16(in + 176), DecodeU16(in + 178)};
  h.dateArrived = {DecodeU16(in + 180), DecodeU16(in + 182)};
  h.replyTo = DecodeI16(in + 184);
  h.Attribute = DecodeU16(in + 186);
  h.nextReply = DecodeI16(in + 188);
}

}  // namespace zantor
