/*
 * Builds an archive in a string by driving one libarchive write handle through its fixed order:
 * format and options first, then open, entries, close and free. Each libarchive status goes
 * through one check that turns a failure into an exception, and the writer frees the handle before
 * passing that exception on. The finished bytes reach the string through a write callback.
 */
#include "tests/support/bundle_writer.h"

#include <archive.h>
#include <archive_entry.h>

#include <stdexcept>

namespace zantor::test {

namespace {

void Check(archive* a, int r, const char* what) {
  // Stricter than libarchive's own split: ARCHIVE_WARN is not ARCHIVE_OK, so a mere warning throws
  // too.
  if (r != ARCHIVE_OK) {
    const char* text = archive_error_string(a);
    throw std::runtime_error(std::string(what) + ": " + (text != nullptr ? text : "?"));
  }
}

void SetFormat(archive* a, ArchiveKind kind) {
  switch (kind) {
    case ArchiveKind::kZip:
      Check(a, archive_write_set_format_zip(a), "zip");
      Check(a, archive_write_zip_set_compression_deflate(a), "deflate");
      break;
    case ArchiveKind::kZipStored:
      Check(a, archive_write_set_format_zip(a), "zip");
      Check(a, archive_write_zip_set_compression_store(a), "store");
      break;
    case ArchiveKind::kZipEncrypted:
      Check(a, archive_write_set_format_zip(a), "zip");
      Check(a, archive_write_set_options(a, "zip:encryption=zipcrypt"), "zipcrypt");
      Check(a, archive_write_set_passphrase(a, "secret"), "passphrase");
      break;
    case ArchiveKind::kTar:
      Check(a, archive_write_set_format_pax_restricted(a), "tar");
      break;
    case ArchiveKind::k7z:
      Check(a, archive_write_set_format_7zip(a), "7z");
      Check(a, archive_write_set_format_option(a, "7zip", "compression", "lzma2"), "lzma2");
      break;
  }
}

void AddFile(archive* a, const ArchiveFile& file) {
  archive_entry* entry = archive_entry_new();
  archive_entry_set_pathname(entry, file.name.c_str());
  const bool dir = !file.name.empty() && file.name.back() == '/';
  archive_entry_set_filetype(entry, dir ? AE_IFDIR : AE_IFREG);
  archive_entry_set_perm(entry, dir ? 0755 : 0644);
  // A directory entry carries no data, so any bytes given with a name such as "docs/" are ignored.
  archive_entry_set_size(entry, static_cast<la_int64_t>(dir ? 0 : file.bytes.size()));
  archive_entry_set_mtime(entry, 1700000000, 0);
  const int r = archive_write_header(a, entry);
  // Freed before the status is checked, because Check may throw and would leak the entry.
  archive_entry_free(entry);
  Check(a, r, "header");
  if (!dir && !file.bytes.empty() &&
      archive_write_data(a, file.bytes.data(), file.bytes.size()) !=
          static_cast<la_ssize_t>(file.bytes.size())) {
    // The write returns a byte count, not a status, so a short count is passed on as a fatal
    // status to make Check throw.
    Check(a, ARCHIVE_FATAL, "data");
  }
}

}  // namespace

std::string WriteArchive(const std::vector<ArchiveFile>& files, ArchiveKind kind) {
  archive* a = archive_write_new();
  // Declared outside the try: freeing a handle that is still open closes it, which can call the
  // callback again, so the string must outlive the handle.
  std::string out;
  try {
    SetFormat(a, kind);
    Check(a, archive_write_set_bytes_per_block(a, 0), "unblocked");
    // Written through a callback: the memory writer wants its buffer's size
    // up front.
    Check(a,
          archive_write_open2(
              a, &out, nullptr,
              [](archive*, void* sink, const void* data, size_t n) -> la_ssize_t {
                static_cast<std::string*>(sink)->append(static_cast<const char*>(data), n);
                return static_cast<la_ssize_t>(n);
              },
              nullptr, nullptr),
          "open");
    for (const ArchiveFile& file : files) AddFile(a, file);
    Check(a, archive_write_close(a), "close");
  } catch (...) {
    archive_write_free(a);
    throw;
  }
  archive_write_free(a);
  return out;
}

}  // namespace zantor::test
