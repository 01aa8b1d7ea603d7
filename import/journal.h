// The import journal, ZANTOR.JNL in the data path: what a finished import
// pass still has to do once its packet takes its final name. It is written
// as ZANTOR.JN$, flushed to disk and renamed over ZANTOR.JNL, so the name
// ZANTOR.JNL only ever holds a whole journal; its last line proves it whole
// all the same, for file systems that may keep a rename and lose the data.
//
//   ZANTOR IMPORT JOURNAL\n
//   PACKET <n>\n                      the packet's final name, P<n>.NET
//   STAMP <node> <length> <path>\n    one per file to stamp with the line
//                                     "\x01WWIVGATE: <node>\r\n"; <length>
//                                     is the byte count of <path>, so any
//                                     byte may appear in a path
//   END <count>\n                     count of the STAMP lines
//
// Numbers are decimal; <node> is signed 16-bit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "import/stamp.h"

namespace zantor {

class File;

struct Journal {
  int packet = 0;    // 1..10
  StampList stamps;  // resolved paths of the message files, each with the
                     // LocalNode of its area
};

// Writes the journal for `packet` and `stamps` to `file` a piece at a time,
// never holding the whole text; false when a write fails.
bool WriteJournal(File& file, int packet, const StampList& stamps);
// False when `bytes` are not one whole journal.
bool DecodeJournal(std::string_view bytes, Journal& journal);

}  // namespace zantor
