#include "checker/piece_output.hpp"

#include <cstring>
#include <new>

namespace talquin {

void ByteStore::reserve(std::size_t capacity) {
  char* room = take_room(capacity);
  if (!room) throw std::bad_alloc();
  free_room(data_, capacity_);
  data_ = room;
  capacity_ = capacity;
  size_ = touched_ = 0;
}

bool ByteStore::append(const char* bytes, std::size_t length) {
  if (length > capacity_ - size_) return false;
  std::memcpy(data_ + size_, bytes, length);
  size_ += length;
  if (size_ > touched_) touched_ = size_;
  return true;
}

void ByteStore::give_back_beyond(std::size_t keep) {
  size_ = 0;
  if (touched_ <= keep) return;
  give_back_pages(data_, keep, touched_);
  touched_ = keep;
}

void PiecePart::reserve(std::size_t table_bytes) {
  // A line takes one byte of the table at least (its CR, or the byte that
  // began the file's last line), and a copy takes at most one more than it
  // (CR LF for a lone CR) and two more for a line without a line end.
  lines_copy_.reserve(2 * table_bytes + 64);
  // A failing line's log lines take four bytes more than it, its line in
  // the rejected file two.
  copies_[file_place(log_channel)].reserve(4 * table_bytes + 64);
  copies_[file_place(rejected_channel)].reserve(2 * table_bytes + 64);
  failing_at_.reserve(sizeof(std::uint32_t) * (table_bytes + 16));
  kept_.reserve(1024);
  failing_.reserve(1024);
}

void PiecePart::clear() {
  kept_.clear();
  failing_.clear();
  failing_count_ = 0;
  for (ByteStore& copy : copies_) copy.clear();
  lines_copy_.clear();
  failing_at_.clear();
  sizes_ = FileSizes{};
  records_ = 0;
  overflowed_ = false;
}

std::size_t PiecePart::touched() const {
  std::size_t bytes = lines_copy_.touched() + failing_at_.touched();
  for (const ByteStore& copy : copies_) bytes += copy.touched();
  return bytes;
}

void PiecePart::give_back_beyond(std::size_t keep) {
  clear();
  lines_copy_.give_back_beyond(keep);
  failing_at_.give_back_beyond(keep);
  for (ByteStore& copy : copies_) copy.give_back_beyond(keep);
}

void PiecePart::console_failing(Count index) {
  const auto place = static_cast<std::uint32_t>(index);
  ++failing_count_;
  // The record's lines come right after this: the sizes are those before it.
  const auto rejected = static_cast<std::uint32_t>(sizes_.bytes[file_place(rejected_channel)]);
  if (!failing_at_.append(reinterpret_cast<const char*>(&rejected), sizeof rejected)) {
    overflowed_ = true;
  }
  if (!failing_.empty() && failing_.back().first + failing_.back().count == place) {
    ++failing_.back().count;
  } else {
    failing_.push_back(FailingRun{place, 1, sizes_.bytes[file_place(kept_channel)]});
  }
}

void PiecePart::sort(const RecordRule& rule, const RecordSites& sites, TextView line,
                     std::size_t copied_at) {
  const Count failing_before = failing_count_;
  sort_record(*this, rule, sites, records_, line);
  ++records_;
  if (copied_at != no_copy && failing_count_ != failing_before) lines_copy_.cut_to(copied_at);
}

FileSizes PiecePart::before_failing(std::size_t index, const FailingRun& run) const {
  std::uint32_t rejected = 0;
  std::memcpy(&rejected, failing_at_.data() + index * sizeof rejected, sizeof rejected);
  FileSizes before;
  before.bytes[file_place(kept_channel)] = run.kept_before;
  before.bytes[file_place(rejected_channel)] = rejected;
  // Each failing record before it put its line and an empty one into the
  // log, two bytes more than its line in the rejected file.
  before.bytes[file_place(log_channel)] = rejected + 2 * std::uint64_t{index};
  return before;
}

void PiecePart::line_bytes(ChannelNumber channel, TextView text) {
  const std::size_t place = file_place(channel);
  const std::size_t length = text.size() + 2;
  sizes_.bytes[place] += length;
  if (channel == kept_channel) {
    // The CR LF stands behind the line: a run of kept lines is one range.
    const char* from = text.data();
    if (!kept_.empty() && kept_.back().from + kept_.back().length == from) {
      kept_.back().length += length;
    } else {
      kept_.push_back(Range{from, length});
    }
    return;
  }
  ByteStore& copy = copies_[place];
  if (!copy.append(text.data(), text.size()) || !copy.append("\r\n", 2)) overflowed_ = true;
}

void PiecePart::add_pieces(std::size_t place, std::vector<struct iovec>& pieces) const {
  if (place == file_place(kept_channel)) {
    for (const Range& range : kept_) {
      pieces.push_back(iovec{const_cast<char*>(range.from), range.length});
    }
    return;
  }
  const ByteStore& copy = copies_[place];
  if (copy.size() > 0) pieces.push_back(iovec{const_cast<char*>(copy.data()), copy.size()});
}

}  // namespace talquin
