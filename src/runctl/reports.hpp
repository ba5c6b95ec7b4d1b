#pragma once
// The failure report and the stop: both end the run through finish_run.
#include <cstddef>
#include <cstdint>

#include "runctl/call_site.hpp"

namespace talquin {

using MessageNumber = std::uint16_t;

inline constexpr MessageNumber stop_message = 0x9006;
inline constexpr MessageNumber interruption_message = 0x800D;
inline constexpr MessageNumber prompt_message = 0x8007;
inline constexpr MessageNumber first_startup_message = 0x9800;

// Ends the run with the report for an error number (1 to 255) or a start-up
// failure (9800h, 9802h). `site` is the call of the operation that failed.
[[noreturn]] void report_failure(MessageNumber number,
                                 CallSite site = CallSite::current());
// Ends the run with the stop report.
[[noreturn]] void stop_run(CallSite site = CallSite::current());

// Writes bytes of a report, the exit prompt or the interruption text to
// standard output by the reports' own path (never through the console).
void write_report_bytes(const char* bytes, std::size_t length);

// The place part's four-and-four hex digits for a call site.
struct ReportPlace {
  std::uint16_t segment;
  std::uint16_t offset;
};
ReportPlace report_place(CallSite site);

}  // namespace talquin
