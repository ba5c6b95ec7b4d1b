#include "checker/progress.hpp"

#include <cstdint>
#include <cstdio>

#include "checker/table_files.hpp"
#include "platform/clock.hpp"
#include "platform/file_size.hpp"
#include "platform/progress_line.hpp"

namespace talquin {
namespace {

// Nothing shows before a pass has run this long, and the line changes at
// most this often.
constexpr std::int64_t first_after_ms = 1000;
constexpr std::int64_t every_ms = 250;

// The progress of the pass under way; the main flow's alone (the passes'
// threads hand their stretches to it in order).
struct PassProgress {
  bool allowed = false;          // start-up's decision
  int pass = 0;                  // 1 or 2 while a pass runs; 0: none
  std::int64_t table_size = -1;  // bytes; -1: the table tells none
  std::int64_t bytes_read = 0;
  std::int64_t pass_start = 0;  // coarse milliseconds
  std::int64_t next_show = 0;
};
PassProgress g_progress;

// 1234567 -> "1.2 MB"; bytes in decimal units, as disks count them.
void put_amount(char* to, std::size_t room, double amount, const char* tail) {
  const char* units[] = {"B", "kB", "MB", "GB", "TB"};
  int unit = 0;
  while (amount >= 1000 && unit < 4) {
    amount /= 1000;
    ++unit;
  }
  if (unit == 0) {
    std::snprintf(to, room, "%.0f %s%s", amount, units[unit], tail);
  } else {
    std::snprintf(to, room, "%.1f %s%s", amount, units[unit], tail);
  }
}

void show(std::int64_t now) {
  char done[32];
  char rate[32];
  double seconds = static_cast<double>(now - g_progress.pass_start) / 1000.0;
  put_amount(rate, sizeof rate, static_cast<double>(g_progress.bytes_read) / seconds, "/s");
  char line[128];
  if (g_progress.table_size > 0) {
    std::int64_t percent = g_progress.bytes_read * 100 / g_progress.table_size;
    if (percent > 100) percent = 100;
    put_amount(done, sizeof done, static_cast<double>(g_progress.table_size), "");
    std::snprintf(line, sizeof line, "talquin: pass %d: %lld%% of %s, %s", g_progress.pass,
                  static_cast<long long>(percent), done, rate);
  } else {
    put_amount(done, sizeof done, static_cast<double>(g_progress.bytes_read), "");
    std::snprintf(line, sizeof line, "talquin: pass %d: %s read, %s", g_progress.pass, done, rate);
  }
  progress_show(line);
}

}  // namespace

void allow_progress(bool allow) { g_progress.allowed = allow; }

void begin_pass(int pass) {
  end_pass();
  if (!g_progress.allowed) return;
  g_progress.pass = pass;
  g_progress.table_size = regular_file_size(input_name.data());
  g_progress.bytes_read = 0;
  g_progress.pass_start = coarse_milliseconds();
  g_progress.next_show = g_progress.pass_start + first_after_ms;
}

void progress_block(const char*, std::size_t length) {
  if (g_progress.pass == 0) return;
  progress_reached(static_cast<std::uint64_t>(g_progress.bytes_read) + length);
}

void progress_reached(std::uint64_t bytes) {
  if (g_progress.pass == 0) return;
  g_progress.bytes_read = static_cast<std::int64_t>(bytes);
  // One clock reading per block of the table: a few nanoseconds for every
  // 64 KiB read.
  std::int64_t now = coarse_milliseconds();
  if (now < g_progress.next_show) return;
  g_progress.next_show = now + every_ms;
  show(now);
}

void end_pass() {
  g_progress.pass = 0;
  progress_clear();
}

void end_progress() {
  g_progress.pass = 0;
  progress_clear_last();
}

}  // namespace talquin
