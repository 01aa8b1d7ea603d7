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
  std::vector<NodeEntry> nodes;
  const int64_t size = file.Size();
  if (size > 0) nodes.reserve(static_cast<size_t>(size / kNodeRecordSize));
  ByteReader reader(file);
  uint8_t record[kNodeRecordSize];
  // Whole records up to the end of the file; a read error ends the list as
  // the end would (read errors on an open file are not reported).
  while (reader.Read(record, kNodeRecordSize) == kNodeRecordSize) {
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
