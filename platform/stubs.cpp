// STUB: replaced by the platform implementations.
#include "platform/byte_reader.h"
#include "platform/fault_platform.h"
#include "platform/memory_platform.h"
#include "platform/posix_platform.h"
#include "platform/text_reader.h"

namespace zantor {
PosixPlatform::PosixPlatform() {}
std::string PosixPlatform::Resolve(const std::string& p) { return p; }
// Null is the failure result; LoadLog answers it by asking LastError and Stat whether the file is
// absent or unreadable.
std::unique_ptr<File> PosixPlatform::Open(const std::string&, OpenMode) { return nullptr; }
bool PosixPlatform::Rename(const std::string&, const std::string&) { return false; }
RenameResult PosixPlatform::RenameNoReplace(const std::string&, const std::string&) {
  return RenameResult::kError;
}
bool PosixPlatform::Delete(const std::string&) { return false; }
FileInfo PosixPlatform::Stat(const std::string&) { return {}; }
bool PosixPlatform::SameFile(const std::string&, const std::string&) { return false; }
// On false SendReport throws before StartPeriod, so the report's counters are kept.
bool PosixPlatform::SyncDir(const std::string&) { return false; }
bool PosixPlatform::SetMode(const std::string&, uint32_t) { return false; }
std::vector<DirEntry> PosixPlatform::ScanMsg(const std::string&) { return {}; }
std::unique_ptr<Lock> PosixPlatform::TryLock(const std::string&) { return nullptr; }
int64_t PosixPlatform::Now() { return 0; }
CalendarTime PosixPlatform::LocalTime(int64_t) { return {}; }
int64_t PosixPlatform::MakeTime(const CalendarTime&) { return 0; }
void PosixPlatform::Print(std::string_view) {}
ByteReader::ByteReader(File& f, size_t n) : file_(f), buf_(n) {}
// TextReader::GetChar takes a negative value as the end; 0 would be an ordinary NUL byte.
int ByteReader::Get() { return -1; }
// Zero counts as a short read, so ReadStatsFile finds no complete head.
int64_t ByteReader::Read(void*, int64_t) { return 0; }
bool ByteReader::Skip(int64_t) { return false; }
bool ByteReader::Seek(int64_t) { return false; }
// Members are initialised in declaration order, file_ before reader_, and f is null after the
// move, so the reader has to be built from *file_.
TextReader::TextReader(std::unique_ptr<File> f) : file_(std::move(f)), reader_(*file_) {}
bool TextReader::Gets(std::string&, size_t) { return false; }
void TextReader::Close() {}
}  // namespace zantor
