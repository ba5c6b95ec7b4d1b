#pragma once
// The failure report and the stop: both end the run through finish_run.
#include <cstdint>

#include "runend/call_site.hpp"
#include "runend/message_numbers.hpp"

namespace talquin {

// Ends the run with the report for an error number (1 to 255) or a start-up
// failure (9800h, 9802h). `site` is the call of the operation that failed.
[[noreturn]] void report_failure(MessageNumber number, CallSite site = CallSite::current());
// Ends the run with the stop report.
[[noreturn]] void stop_run(CallSite site = CallSite::current());

// The place part's four-and-four hex digits for a call site.
struct ReportPlace {
  std::uint16_t segment;
  std::uint16_t offset;
};
ReportPlace report_place(CallSite site);

}  // namespace talquin
