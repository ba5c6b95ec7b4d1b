// The table's mapping in windows: the bytes as the file holds them, a page
// past a shrunken end read as zeros and its window marked, and a SIGBUS that
// is no fault of a window still ending the process.
#include "platform/table_map.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace {

using talquin::TableMap;

// A file of `size` bytes of a pattern, open for reading, removed at the end.
class PatternFile {
 public:
  explicit PatternFile(std::size_t size) {
    char name[] = "/tmp/talquin-map-XXXXXX";
    const int handle = mkstemp(name);
    EXPECT_GE(handle, 0);
    name_ = name;
    for (std::size_t i = 0; i < size; ++i) bytes_ += static_cast<char>('a' + i % 26);
    EXPECT_EQ(write(handle, bytes_.data(), size), static_cast<ssize_t>(size));
    close(handle);
    handle_ = open(name, O_RDONLY);
  }
  ~PatternFile() {
    close(handle_);
    unlink(name_.c_str());
  }
  int handle() const { return handle_; }
  const std::string& bytes() const { return bytes_; }
  const std::string& name() const { return name_; }

 private:
  std::string name_, bytes_;
  int handle_ = -1;
};

constexpr std::size_t kWindow = 3 * 4096 + 100;  // not a page's multiple

TEST(TableMap, WindowsHoldTheFilesBytes) {
  PatternFile file(5 * kWindow + 77);
  const std::uint64_t origin = 13;  // the pass begins after a header
  TableMap map(file.handle(), file.bytes().size(), origin, kWindow, 3);
  for (std::uint64_t window = 0; window < 6; ++window) {
    const std::uint64_t from = origin + window * kWindow;
    const std::size_t length = window < 5 ? kWindow : file.bytes().size() - from;
    const char* bytes = map.take(window, from, length);
    ASSERT_NE(bytes, nullptr) << "window " << window;
    EXPECT_EQ(std::string(bytes, length), file.bytes().substr(from, length)) << window;
    // A second stretch of the same window holds it too.
    const char* again = map.take(window, from + 1, 10);
    ASSERT_EQ(again, bytes + 1);
    map.give_back(window);
    EXPECT_FALSE(map.faulted(window));
    map.give_back(window);
  }
  // Beyond its window, or beyond the file: not mapped.
  EXPECT_EQ(map.take(0, origin + kWindow - 5, 10), nullptr);
  EXPECT_EQ(map.take(9, origin + 9 * kWindow, 10), nullptr);
  EXPECT_EQ(map.refused_pages(), 0u);
}

TEST(TableMap, AWindowStillHeldKeepsItsSlot) {
  PatternFile file(4 * kWindow);
  TableMap map(file.handle(), file.bytes().size(), 0, kWindow, 2);
  ASSERT_NE(map.take(0, 0, 10), nullptr);
  // Window 2 would take window 0's slot, which is held.
  EXPECT_EQ(map.take(2, 2 * kWindow, 10), nullptr);
  ASSERT_NE(map.take(1, kWindow, 10), nullptr);
  map.give_back(0);
  EXPECT_NE(map.take(2, 2 * kWindow, 10), nullptr);
}

TEST(TableMap, APageBeyondAShrunkenEndReadsAsZeros) {
  PatternFile file(4 * kWindow);
  TableMap map(file.handle(), file.bytes().size(), 0, kWindow, 4);
  const char* bytes = map.take(2, 2 * kWindow, kWindow);
  ASSERT_NE(bytes, nullptr);
  ASSERT_EQ(truncate(file.name().c_str(), 4096), 0);
  // volatile: every byte is read from the mapping, none from a register.
  const volatile char* at = bytes;
  unsigned long sum = 0;
  for (std::size_t i = 0; i < kWindow; ++i) sum += static_cast<unsigned char>(at[i]);
  EXPECT_EQ(sum, 0u);
  EXPECT_TRUE(map.faulted(2));
  EXPECT_GT(map.refused_pages(), 0u);
  // Window 0 still holds the bytes before the new end.
  const char* first = map.take(0, 0, 100);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(std::string(first, 100), file.bytes().substr(0, 100));
  EXPECT_FALSE(map.faulted(0));
}

TEST(TableMapDeathTest, ASigbusSentByAnotherEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        PatternFile file(kWindow);
        TableMap map(file.handle(), file.bytes().size(), 0, kWindow, 1);
        ASSERT_NE(map.take(0, 0, 10), nullptr);
        kill(getpid(), SIGBUS);
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGBUS), "");
}

}  // namespace
