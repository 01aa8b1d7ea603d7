// The WWIV node list, read record by record: the first 56 bytes of each
// 68-byte record are kept, a trailing part shorter than a record is not read.
#include "formats/node_list.h"

#include <memory>
#include <new>

#include "driver/fatal.h"
#include "driver/run_state.h"
#include "formats/coding.h"
#include "formats/text.h"
#include "platform/byte_reader.h"

namespace zantor {

NodeEntry DecodeNodeEntry(const uint8_t in[kNodeEntrySize]) {
  NodeEntry e;
  e.node = DecodeI16(in + 0);
  e.phone = DecodeText(in + 2, 13);
  e.node_name = DecodeText(in + 15, 40);
  e.extra = in[55];
  return e;
}

static std::vector<NodeEntry> ReadNodeRecords(File& file) {
  const int64_t size = file.Size();
  const int64_t count = size > 0 ? size / kNodeRecordSize : 0;
  std::vector<NodeEntry> nodes;
  nodes.reserve(static_cast<size_t>(count));
  ByteReader reader(file);
  uint8_t record[kNodeRecordSize];
  // A record that cannot be read whole (the file shrank, a read failed) ends
  // the list: read errors on an open file are not reported.
  for (int64_t i = 0; i < count; ++i) {
    if (reader.Read(record, kNodeRecordSize) != kNodeRecordSize) break;
    nodes.push_back(DecodeNodeEntry(record));
  }
  return nodes;
}

void LoadNodes(RunState& rs, const std::string& datapath) {
  rs.sys.Print("Loading bbsdata - ");
  const std::string path = Sprintf("%s/BBSDATA.NET", datapath.c_str());
  std::unique_ptr<File> file = rs.sys.Open(path, OpenMode::kRead);
  if (!file) throw FatalError(Sprintf("Can't find %s\n", path.c_str()), 255);
  try {
    rs.Stats = ReadNodeRecords(*file);
  } catch (const std::bad_alloc&) {
    file->Close();
    throw FatalError("Error, can't allocate memory for BBSDATA.NET\n", 255);
  }
  file->Close();
  rs.sys.Print(Sprintf("%d Entrys\n", static_cast<int>(rs.Stats.size())));
}

int FindNode(const RunState& rs, int16_t node) {
  for (size_t i = 0; i < rs.Stats.size(); ++i) {
    if (rs.Stats[i].node == node) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace zantor
