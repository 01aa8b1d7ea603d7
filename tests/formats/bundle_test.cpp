// ARCmail bundles: their names, bundles that unpack whole, and every way a
// bundle is refused (no archive, other members, paths, bombs, cut short),
// each with no packet given out.
#include "formats/bundle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/bundle_writer.h"
#include "tests/support/support.h"

namespace zantor {
namespace {

using test::ArchiveFile;
using test::ArchiveKind;
using test::WriteArchive;

std::string Packet(const std::string& name) {
  return test::ReadFile(std::string(ZANTOR_SAMPLES_DIR) + "/fido-packets/" + name);
}

const std::vector<ArchiveFile>& TwoPackets() {
  static const std::vector<ArchiveFile> kFiles = {{"0000abcd.pkt", Packet("two-plus.pkt")},
                                                  {"1234ABCD.PKT", Packet("type2.pkt")}};
  return kFiles;
}

void PutLe32(std::string& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// Sets the uncompressed size a ZIP's local and central headers give every
// member, leaving the data as it is.
std::string WithDeclaredSize(std::string zip, uint32_t size) {
  for (size_t at = zip.find("PK\x03\x04"); at != std::string::npos;
       at = zip.find("PK\x03\x04", at + 4)) {
    PutLe32(zip, at + 22, size);
  }
  for (size_t at = zip.find("PK\x01\x02"); at != std::string::npos;
       at = zip.find("PK\x01\x02", at + 4)) {
    PutLe32(zip, at + 24, size);
  }
  return zip;
}

// Sets the method of every member of a ZIP in its local and central
// headers, leaving the data as it is.
std::string WithMethod(std::string zip, char method) {
  for (size_t at = zip.find("PK\x03\x04"); at != std::string::npos;
       at = zip.find("PK\x03\x04", at + 4)) {
    zip[at + 8] = method;
  }
  for (size_t at = zip.find("PK\x01\x02"); at != std::string::npos;
       at = zip.find("PK\x01\x02", at + 4)) {
    zip[at + 10] = method;
  }
  return zip;
}

TEST(BundleTest, Names) {
  const struct {
    const char* name;
    bool bundle;
  } cases[] = {
      {"0064000c.su0", true},   {"0064000C.SU0", true},     {"deadBEEF.Mo9", true},
      {"00000000.tua", true},   {"abcdef01.wez", true},     {"12345678.THZ", true},
      {"12345678.fr5", true},   {"12345678.sa1", true},     {"1234567.su0", false},
      {"123456789.su0", false}, {"1234567g.su0", false},    {"12345678.xx0", false},
      {"12345678.su_", false},  {"12345678.su", false},     {"12345678.pkt", false},
      {"12345678_su0", false},  {"12345678.su0.hr", false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsBundleName(c.name), c.bundle) << c.name;
}

TEST(BundleTest, UnpacksEveryPacketInOrder) {
  for (const ArchiveKind kind : {ArchiveKind::kZip, ArchiveKind::kZipStored}) {
    SCOPED_TRACE(static_cast<int>(kind));
    const Unpacked u = UnpackBundle(WriteArchive(TwoPackets(), kind));
    EXPECT_EQ(u.refusal, "");
    ASSERT_EQ(u.packets.size(), 2U);
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(u.packets[i].name, TwoPackets()[i].name);
      EXPECT_EQ(u.packets[i].bytes, TwoPackets()[i].bytes);
    }
  }
  // An empty packet file is still a packet the importer then judges.
  const Unpacked empty = UnpackBundle(WriteArchive({{"a.pkt", ""}}));
  EXPECT_EQ(empty.refusal, "");
  ASSERT_EQ(empty.packets.size(), 1U);
  EXPECT_EQ(empty.packets[0].bytes, "");
}

TEST(BundleTest, RefusesWhatIsNoBundleOfPackets) {
  const std::string packet = Packet("type2.pkt");
  const std::string two = WriteArchive(TwoPackets());
  const std::string not_ours = "not a ZIP archive of packets (";
  const struct {
    const char* what;
    std::string bytes;
    std::string refusal;  // the whole line, or its beginning where it ends "...("
  } cases[] = {
      {"a bare packet", packet, not_ours},
      {"nothing", "", not_ours},
      {"tar, read only as a stream", WriteArchive({{"a.pkt", packet}}, ArchiveKind::kTar),
       not_ours},
      {"7z", WriteArchive({{"a.pkt", packet}}, ArchiveKind::k7z), not_ours},
      {"no members", WriteArchive({}), "holds no packets"},
      {"a text beside a packet", WriteArchive({{"a.pkt", packet}, {"readme.txt", "hi"}}),
       "holds readme.txt, which is not a packet"},
      {"a packet in a folder", WriteArchive({{"in/a.pkt", packet}}),
       "holds in/a.pkt, a path: a bundle holds packets alone"},
      {"a folder", WriteArchive({{"in/", ""}}), "holds in/, a path: a bundle holds packets alone"},
      {"a way up", WriteArchive({{"../a.pkt", packet}}),
       "holds ../a.pkt, a path: a bundle holds packets alone"},
      // The reader turns DOS separators into slashes.
      {"a DOS way up", WriteArchive({{"..\\a.pkt", packet}}),
       "holds ../a.pkt, a path: a bundle holds packets alone"},
      {"a hidden name", WriteArchive({{".a.pkt", packet}}), "holds .a.pkt, which is not a packet"},
      {"a control character", WriteArchive({{"a\x1b.pkt", packet}}),
       "holds a?.pkt, which is not a packet"},
      {"a name twice", WriteArchive({{"a.pkt", packet}, {"A.PKT", packet}}), "holds A.PKT twice"},
      {"encrypted", WriteArchive({{"a.pkt", packet}}, ArchiveKind::kZipEncrypted),
       "holds a.pkt encrypted"},
      {"packed by LZMA", WithMethod(WriteArchive({{"a.pkt", packet}}, ArchiveKind::kZipStored), 14),
       "holds a.pkt packed by lzma: only stored and deflated members are read"},
      // Read as a stream, a ZIP cut after its first member would look whole.
      {"a ZIP cut after its first member", two.substr(0, two.find("PK\x03\x04", 4)),
       "an archive cut short or damaged ("},
      {"a ZIP whose member's bytes are changed",
       [&] {
         std::string bad = WriteArchive({{"a.pkt", packet}}, ArchiveKind::kZipStored);
         bad[bad.find(packet.substr(0, 16)) + 8] ^= 1;
         return bad;
       }(),
       "an archive cut short or damaged at a.pkt ("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Unpacked u = UnpackBundle(c.bytes);
    if (c.refusal.back() == '(' || c.refusal.back() == ' ') {
      EXPECT_EQ(u.refusal.substr(0, c.refusal.size()), c.refusal) << u.refusal;
      EXPECT_EQ(u.refusal.back(), ')');
    } else {
      EXPECT_EQ(u.refusal, c.refusal);
    }
    EXPECT_EQ(u.refusal.find_first_of("\r\n"), std::string::npos);
    EXPECT_TRUE(u.packets.empty());
  }
}

TEST(BundleTest, RefusesABundleCutShortAnywhere) {
  for (const ArchiveKind kind : {ArchiveKind::kZip, ArchiveKind::kZipStored}) {
    const std::string whole = WriteArchive(TwoPackets(), kind);
    for (const size_t keep : {size_t{6}, size_t{31}, whole.size() / 2, whole.size() - 30,
                              whole.size() - 10, whole.size() - 1}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(kind)) + " cut to " + std::to_string(keep));
      const Unpacked u = UnpackBundle(whole.substr(0, keep));
      EXPECT_EQ(u.refusal.substr(0, 31), "an archive cut short or damaged") << u.refusal;
      EXPECT_TRUE(u.packets.empty());
    }
  }
}

TEST(BundleTest, RefusesBombs) {
  const std::string zeros(2 << 20, '\0');
  const std::string packet = Packet("type2.pkt");
  const BundleLimits small{1 << 20, 1000};
  const struct {
    const char* what;
    std::string bytes;
    BundleLimits limits;
    std::string refusal;
  } cases[] = {
      // Deflate packs zeros at up to 1:1032: 16 MiB of them, with the
      // headers, come to 1:1018.
      {"packed at more than 1:1000",
       WriteArchive({{"big.pkt", std::string(16 << 20, '\0')}}),
       {},
       "unpacks past 1000 times its "},
      // The ratio counts the members together: each alone passes it.
      {"members together past the ratio",
       WriteArchive({{"a.pkt", zeros.substr(0, 1 << 20)}, {"b.pkt", zeros.substr(0, 1 << 20)}}),
       {64 << 20, 600},
       "unpacks past 600 times its "},
      {"declared past 64 MiB",
       WithDeclaredSize(WriteArchive({{"big.pkt", packet}}), 70 << 20),
       {},
       "holds big.pkt of 73400320 bytes, past the 64 MiB a packet may have"},
      // A member that says it is small is measured as it comes out.
      {"past the limit as read, declared small",
       WithDeclaredSize(WriteArchive({{"big.pkt", zeros}}), 100),
       {1 << 20, 100000},
       "holds big.pkt, which unpacks past the 1 MiB a packet may have"},
      {"past the limit, declared", WriteArchive({{"a.pkt", packet}, {"big.pkt", zeros}}), small,
       "holds big.pkt of 2097152 bytes, past the 1 MiB a packet may have"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Unpacked u = UnpackBundle(c.bytes, c.limits);
    EXPECT_EQ(u.refusal.substr(0, c.refusal.size()), c.refusal) << u.refusal;
    EXPECT_TRUE(u.packets.empty());
  }
  // Right at the limit is no bomb.
  const std::string at_limit = WriteArchive({{"a.pkt", zeros.substr(0, 1 << 20)}});
  EXPECT_EQ(UnpackBundle(at_limit, small).refusal, "");
}

}  // namespace
}  // namespace zantor
