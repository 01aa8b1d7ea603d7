// zantor-test-archive: writes an archive of files through libarchive, for
// the bundle fuzz target's seeds and for trials of the import.
//
//   zantor-test-archive [--stored | --7z] OUT [NAME=]FILE...
//
// Each FILE is stored under NAME, or under its own name without the
// directory; OUT is a deflated ZIP unless --stored or --7z says otherwise.
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/bundle_writer.h"
#include "tests/support/support.h"

int main(int argc, char** argv) {
  using zantor::test::ArchiveKind;
  std::vector<std::string_view> args(argv + 1, argv + argc);
  ArchiveKind kind = ArchiveKind::kZip;
  if (!args.empty() && (args[0] == "--stored" || args[0] == "--7z")) {
    kind = args[0] == "--7z" ? ArchiveKind::k7z : ArchiveKind::kZipStored;
    args.erase(args.begin());
  }
  if (args.empty()) {
    std::fputs("usage: zantor-test-archive [--stored | --7z] OUT [NAME=]FILE...\n", stderr);
    return 2;
  }
  try {
    std::vector<zantor::test::ArchiveFile> files;
    for (size_t i = 1; i < args.size(); ++i) {
      const std::string arg(args[i]);
      const size_t eq = arg.find('=');
      const std::string path = eq == std::string::npos ? arg : arg.substr(eq + 1);
      const std::string name =
          eq == std::string::npos ? path.substr(path.find_last_of('/') + 1) : arg.substr(0, eq);
      if (!zantor::test::Exists(path)) throw std::runtime_error("no file " + path);
      files.push_back({name, zantor::test::ReadFile(path)});
    }
    zantor::test::WriteFile(std::string(args[0]), zantor::test::WriteArchive(files, kind));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zantor-test-archive: %s\n", e.what());
    return 1;
  }
  return 0;
}
