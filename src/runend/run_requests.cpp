#include "runend/run_requests.hpp"

#include <signal.h>

#include <atomic>
#include <cstdint>

namespace talquin {
namespace {

using RequestFlag = std::atomic<std::uint8_t>;
static_assert(RequestFlag::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

struct RunRequests {
  RequestFlag pending{0};  // one of the requests below is raised
  RequestFlag raised[4] = {};
  std::atomic<bool> paused{false};
  std::atomic<int> break_signal{0};
  std::atomic<int> termination_signal{0};
};

// The run's requests. Written by the handlers and the keyboard thread,
// taken by step_check on the main flow; the pass threads read `pending`
// and `paused` to give way. Constant-initialized (constinit: every member
// an atomic with its value), so that a handler that comes before main
// finds it whole.
constinit RunRequests g_requests;

RequestFlag& flag_of(Request request) { return g_requests.raised[static_cast<int>(request)]; }

}  // namespace

void raise_request(Request request) {
  flag_of(request).store(1);
  g_requests.pending.store(1);
}

void raise_break(int signal_number) {
  if (signal_number != SIGINT) g_requests.termination_signal.store(signal_number);
  g_requests.break_signal.store(signal_number);
  raise_request(Request::BreakRun);
}

bool request_pending() { return g_requests.pending.load(std::memory_order_relaxed) != 0; }
void clear_pending() { g_requests.pending.store(0); }
void mark_pending() { g_requests.pending.store(1); }
bool take_request(Request request) { return flag_of(request).exchange(0) != 0; }
bool break_raised() { return flag_of(Request::BreakRun).load() != 0; }

bool run_paused() { return g_requests.paused.load(); }
void set_run_paused(bool paused) { g_requests.paused.store(paused); }

int break_signal() { return g_requests.break_signal.load(); }
int termination_signal() { return g_requests.termination_signal.load(); }

}  // namespace talquin
