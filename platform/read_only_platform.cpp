#include "platform/read_only_platform.h"

namespace zantor {

namespace {

// A file of the real platform that refuses to be written.
class ReadOnlyFile : public ForwardingFile {
 public:
  ReadOnlyFile(std::unique_ptr<File> file, int& refused)
      : ForwardingFile(std::move(file)), refused_(refused) {}
  bool Write(const void*, int64_t) override {
    ++refused_;
    return false;
  }
  bool Sync() override { return true; }  // nothing was written

 private:
  int& refused_;
};

}  // namespace

std::unique_ptr<File> ReadOnlyPlatform::Open(const std::string& path, OpenMode mode) {
  if (!ReadsOnly(mode)) {
    Refuse();
    return nullptr;
  }
  std::unique_ptr<File> file = ForwardingPlatform::Open(
      !config_name_.empty() && path == config_name_ ? config_file_ : path, mode);
  if (!file) return nullptr;
  return std::make_unique<ReadOnlyFile>(std::move(file), refused_);
}

}  // namespace zantor
