#pragma once
// The one way the tool starts a thread: with every signal held, so that the
// signals all go to the checker's thread, where they interrupt a call that
// waits, and none lands in a thread that does not look for it. Only the
// signals of a fault in the thread itself stay open (a held one would end the
// process at once): SIGBUS above all, which a mapped table that shrank sends
// (platform/table_map).
#include <pthread.h>
#include <signal.h>

#include <initializer_list>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace talquin {

// `call(arguments...)` on a thread of its own; none when no thread is to be
// had (a process or memory limit), which the caller makes do without.
template <typename Call, typename... Arguments>
std::optional<std::thread> start_quiet_thread(Call&& call, Arguments&&... arguments) {
  sigset_t all, before;
  sigfillset(&all);
  for (int fault : {SIGBUS, SIGSEGV, SIGFPE, SIGILL}) sigdelset(&all, fault);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  std::optional<std::thread> thread;
  try {
    thread.emplace(std::forward<Call>(call), std::forward<Arguments>(arguments)...);
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return thread;
}

}  // namespace talquin
