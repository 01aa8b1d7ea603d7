// CRC-32 (the polynomial of zip and PNG, reflected, 0xEDB88320), used by the
// gateway's own journal and intent records to tell a file it wrote or read
// from one that was torn or changed since.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zantor {

// The checksum of `n` bytes, continuing from `crc` (0 to start).
uint32_t Crc32(const void* data, size_t n, uint32_t crc = 0);

}  // namespace zantor
