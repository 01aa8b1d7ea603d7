// Buffered byte reading and DOS text mode.
#include <gtest/gtest.h>

#include "platform/byte_reader.h"
#include "platform/read_file.h"
#include "platform/text_reader.h"
#include "tests/doubles/fault_platform.h"
#include "tests/doubles/memory_platform.h"

namespace zantor {
namespace {

std::vector<std::string> AllLines(const std::string& bytes, size_t max_chars) {
  MemoryPlatform mem;
  mem.AddFile("/t.txt", bytes);
  TextReader reader(mem.Open("/t.txt", OpenMode::kRead));
  std::vector<std::string> lines;
  std::string line;
  while (reader.Gets(line, max_chars)) lines.push_back(line);
  return lines;
}

TEST(TextReader, DosTextMode) {
  const std::string long_line = std::string(65535, 'x');
  struct Case {
    std::string bytes;
    size_t max;
    std::vector<std::string> lines;
  } cases[] = {
      {"", 80, {}},
      {"a\r\nb\n", 80, {"a\n", "b\n"}},
      {"a\nb", 80, {"a\n", "b"}},
      {"a\rb\r\n", 80, {"a\rb\n"}},  // a lone CR is an ordinary character
      {"a\r\r\nb\r", 80, {"a\r\n", "b\r"}},
      {"ab\x1a"
       "cd\n",
       80,
       {"ab"}},  // Ctrl-Z ends the file
      {"ab\n\x1a\n", 80, {"ab\n"}},
      {"a\r\x1a"
       "b",
       80,
       {"a\r"}},
      {"\n\n", 80, {"\n", "\n"}},
      {"abcdefgh\n", 3, {"abc", "def", "gh\n"}},  // long lines come in pieces
      {"abc\n", 3, {"abc", "\n"}},
      {"ab\r\ncd", 2, {"ab", "\n", "cd"}},
      {long_line + "\r\ny", 100000, {long_line + "\n", "y"}},  // CR LF across a buffer end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.substr(0, 20));
    EXPECT_EQ(AllLines(c.bytes, c.max), c.lines);
  }
}

TEST(TextReader, NoFileAndClosedReadNothing) {
  std::string line = "x";
  TextReader none(nullptr);
  EXPECT_FALSE(none.Gets(line, 80));
  EXPECT_EQ(line, "");
  MemoryPlatform mem;
  mem.AddFile("/t.txt", "a\nb\n");
  TextReader reader(mem.Open("/t.txt", OpenMode::kRead));
  EXPECT_TRUE(reader.Gets(line, 80));
  reader.Close();
  EXPECT_FALSE(reader.Gets(line, 80));
}

class ByteReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mem_.AddFile("/s1.net", "0123456789");
    file_ = mem_.Open("/s1.net", OpenMode::kReadWrite);
    ASSERT_NE(file_, nullptr);
  }
  std::string Take(ByteReader& r, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out.push_back(static_cast<char>(r.Get()));
    return out;
  }
  MemoryPlatform mem_;
  std::unique_ptr<File> file_;
};

// The export pass writes a mark into the packet it reads: the reader must
// carry on from its own position and see bytes written beyond its buffer.
TEST_F(ByteReaderTest, WriteBetweenReads) {
  ByteReader r(*file_, 4);
  EXPECT_EQ(Take(r, 2), "01");
  ASSERT_TRUE(file_->Seek(5));
  ASSERT_TRUE(file_->Write("X", 1));
  ASSERT_TRUE(file_->Seek(0));
  ASSERT_TRUE(file_->Write("ZZ", 2));
  EXPECT_EQ(Take(r, 4), "234X");
  EXPECT_EQ(r.Tell(), 6);
  // A seek back reads afresh what was written behind the reader.
  EXPECT_TRUE(r.Seek(0));
  EXPECT_EQ(Take(r, 3), "ZZ2");
}

TEST_F(ByteReaderTest, ReadSkipAndEnd) {
  ByteReader r(*file_, 4);
  char buf[16] = {};
  EXPECT_EQ(r.Read(buf, 7), 7);
  EXPECT_EQ(std::string(buf, 7), "0123456");
  EXPECT_TRUE(r.Skip(1));
  EXPECT_EQ(r.Get(), '8');
  EXPECT_EQ(r.Read(buf, 16), 1);
  EXPECT_EQ(r.Get(), -1);
  EXPECT_TRUE(r.Skip(100));  // past the end
  EXPECT_EQ(r.Tell(), 110);
  EXPECT_EQ(r.Get(), -1);
  EXPECT_FALSE(r.Error());
  EXPECT_TRUE(r.Seek(2));
  EXPECT_EQ(r.Read(buf, 16), 8);  // larger than the buffer: read straight through
  EXPECT_EQ(std::string(buf, 8), "23456789");
}

TEST_F(ByteReaderTest, ReadErrorIsReported) {
  FaultPlatform faults(mem_);
  auto f = faults.Open("/s1.net", OpenMode::kRead);
  ASSERT_NE(f, nullptr);
  ByteReader r(*f, 4);
  EXPECT_EQ(r.Get(), '0');
  faults.FailAll(Op::kRead);
  EXPECT_EQ(Take(r, 4), std::string("123") + static_cast<char>(-1));
  EXPECT_TRUE(r.Error());
}

// A jump to one message reads about that message, not a whole buffer; the
// bytes beyond still read right. Peek shows the buffered bytes, Skip takes
// them.
TEST(ByteReaderJumps, SeekWithExpectedSizeAndPeek) {
  MemoryPlatform mem;
  std::string bytes;
  for (int i = 0; i < 40000; ++i) bytes.push_back(static_cast<char>('a' + i % 26));
  mem.AddFile("/p.net", bytes);
  auto file = mem.Open("/p.net", OpenMode::kRead);
  ByteReader r(*file, 16384);
  ASSERT_TRUE(r.Seek(100, 10));
  size_t n = 0;
  const uint8_t* p = r.Peek(n);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(n, 4096u);  // the least a fill reads
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), 5), bytes.substr(100, 5));
  ASSERT_TRUE(r.Skip(static_cast<int64_t>(n)));
  std::string rest(6000, '\0');
  EXPECT_EQ(r.Read(rest.data(), 6000), 6000);
  EXPECT_EQ(rest, bytes.substr(4196, 6000));
  p = r.Peek(n);  // a full buffer after the jump's first fill
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(r.Tell() + static_cast<int64_t>(n), 4196 + 16384);
  ASSERT_TRUE(r.Seek(39990));
  ASSERT_NE(r.Peek(n), nullptr);
  EXPECT_EQ(n, 10u);
  ASSERT_TRUE(r.Skip(10));
  EXPECT_EQ(r.Peek(n), nullptr);
  EXPECT_FALSE(r.Error());
}

}  // namespace
}  // namespace zantor

namespace zantor {
namespace {

// Reading a file whole: the hint only sizes the first read, the limit cuts,
// a failed read is an error and not a short file.
TEST(ReadFile, WholeOrUpToTheLimit) {
  const std::string big(20000, 'b');
  const struct {
    size_t size;
    int64_t hint;
    int64_t limit;
    size_t expected;
    int64_t reads;  // read calls made
  } cases[] = {
      {0, 0, kNoReadLimit, 0, 1},
      {100, 100, kNoReadLimit, 100, 1},
      {20000, 0, kNoReadLimit, 20000, 4},  // 4096, 8192, 16384, 32768 bytes asked
      {20000, 20000, kNoReadLimit, 20000, 1},
      {20000, 20000, 16384, 16384, 1},  // one read of exactly the limit
      {20000, 0, 16384, 16384, 3},
      {100, 100, 100, 100, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.size << " bytes, hint " << c.hint << ", limit " << c.limit);
    MemoryPlatform mem;
    mem.AddFile("/f", big.substr(0, c.size));
    FaultPlatform counted(mem);
    std::unique_ptr<File> file = counted.Open("/f", OpenMode::kRead);
    std::vector<uint8_t> bytes(7, 'x');
    ASSERT_TRUE(ReadFile(*file, bytes, c.hint, c.limit));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), big.substr(0, c.expected));
    EXPECT_EQ(counted.CountOf(Op::kRead), c.reads);
  }
}

TEST(ReadFile, FailedReadIsAnError) {
  MemoryPlatform mem;
  mem.AddFile("/f", std::string(10000, 'a'));
  FaultPlatform faults(mem);
  std::unique_ptr<File> file = faults.Open("/f", OpenMode::kRead);
  faults.FailNthOf(Op::kRead, 2);
  std::string bytes;
  EXPECT_FALSE(ReadFile(*file, bytes));
}

}  // namespace
}  // namespace zantor
