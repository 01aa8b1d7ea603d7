/*
 * Opens files of the underlying platform for reading only; any other mode is counted as refused
 * and gives null. An opened file is wrapped, so reads and seeks reach the real file while a write
 * fails and adds to the same count.
 */
#include "tools/dump/read_only_platform.h"

namespace zantor::dump {

namespace {

// A file of the real platform that refuses to be written.
class ReadOnlyFile : public File {
 public:
  ReadOnlyFile(std::unique_ptr<File> file, int& refused)
      : file_(std::move(file)), refused_(refused) {}
  int64_t Read(void* buf, int64_t n) override { return file_->Read(buf, n); }
  bool Write(const void*, int64_t) override {
    ++refused_;
    return false;
  }
  bool Seek(int64_t offset) override { return file_->Seek(offset); }
  int64_t Tell() override { return file_->Tell(); }
  int64_t Size() override { return file_->Size(); }
  bool Sync() override { return true; }  // nothing was written
  bool Close() override { return file_->Close(); }

 private:
  std::unique_ptr<File> file_;
  // The counter belongs to the platform object, which must therefore outlive the files it opened.
  int& refused_;
};

}  // namespace

std::unique_ptr<File> ReadOnlyPlatform::Open(const std::string& path, OpenMode mode) {
  if (mode != OpenMode::kRead) {
    Refuse();
    return nullptr;
  }
  std::unique_ptr<File> file = base_.Open(path == config_name_ ? config_file_ : path, mode);
  if (!file) return nullptr;
  return std::make_unique<ReadOnlyFile>(std::move(file), refused_);
}

}  // namespace zantor::dump
