#include "export/nodes.h"

#include <memory>
#include <new>

#include "core/error.h"
#include "core/wwiv_lock.h"
#include "formats/text.h"
#include "platform/byte_reader.h"

namespace zantor {

namespace {

std::vector<NodeEntry> ReadNodeRecords(File& file) {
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

// Closes the node list however the reading ends.
struct Closer {
  File& file;
  ~Closer() { file.Close(); }
};

}  // namespace

std::vector<NodeEntry> LoadNodes(Platform& sys, const std::string& datapath) {
  sys.Print("Loading bbsdata - ");
  const std::string path = Sprintf("%s/BBSDATA.NET", datapath.c_str());
  std::unique_ptr<File> file = sys.Open(path, OpenMode::kRead);
  if (!file) throw CantFind(path);
  std::vector<NodeEntry> nodes;
  {
    Closer closer{*file};
    // WWIV rewrites the node list under its exclusive lock.
    LockAsWwiv(sys, *file, path, LockKind::kShared);
    try {
      nodes = ReadNodeRecords(*file);
    } catch (const std::bad_alloc&) {
      throw CantAllocateNodeList();
    }
  }
  sys.Print(Sprintf("%d Entrys\n", static_cast<int>(nodes.size())));
  return nodes;
}

int FindNode(const std::vector<NodeEntry>& nodes, int16_t node) {
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].node == node) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace zantor
