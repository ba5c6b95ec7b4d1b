#include "platform/keyboard.hpp"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "platform/job_stop.hpp"
#include "platform/quiet_thread.hpp"

namespace talquin {
namespace {

constexpr char wake_stop = 's';
constexpr char wake_look = 'l';

// The keyboard for the run, in one record. Three kinds of code touch it:
// the main flow, the watcher thread (watch), and the job's handlers
// (SIGTSTP and SIGCONT: keyboard_give_back and keyboard_take_again, on the main
// thread) with the terminate handler (keyboard_give_back, on whichever
// thread ends the process).
struct Keyboard {
  // Touched by all three: lock-free atomics. The handle of /dev/tty (-1
  // without a keyboard) is set to -1 before it is closed, so that nobody
  // works a closed, or already reused, descriptor.
  std::atomic<int> handle{-1};
  std::atomic<bool> modes_set{false};      // watch_modes is made
  std::atomic<bool> modes_applied{false};  // and the terminal has it now
  // The wake-up pipe's write end, which keyboard_take_again writes to; -1
  // before it is closed, as the handle.
  std::atomic<int> wake_write{-1};
  // The watcher sets the modes when the job comes back to the front by
  // itself; the stop's handler must not let the job stop between the
  // watcher's look and its change of the modes, or the change would be made
  // from the background after bg. The handler sets `stopping` and waits
  // while `watcher_setting`; the watcher sets `watcher_setting` and changes
  // nothing once `stopping` is set (either sees the other's store).
  std::atomic<bool> stopping{false};
  std::atomic<bool> watcher_setting{false};

  // Made before anybody else may read them, never changed after: the
  // terminal's modes from before the run (by keyboard_open, before the
  // job's handlers are installed; read only once modes_applied is set), and
  // the watch's modes (made before modes_set is set, which lets them be
  // read).
  struct termios saved_modes = {};
  struct termios watch_modes = {};
  // Set by keyboard_start_watch before the watcher starts and only read by
  // it; the main flow closes the read end once it has joined the watcher.
  int wake_read = -1;
  KeyHandler key_handler = nullptr;
  void (*front_again)() = nullptr;

  // The main flow's alone.
  std::thread watcher;

  // Between the watcher and the main flow, under key_mutex.
  std::mutex key_mutex;
  std::condition_variable key_arrived;
  int keys_waiting = 0;  // ordinary keys since the last discard
  bool gone = false;     // the terminal went away
};
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

Keyboard g_keyboard;

bool in_front_of(int handle) {
  pid_t front = ::tcgetpgrp(handle);
  return front <= 0 || front == ::getpgrp();
}

// Empties the wake-up pipe; true when it holds the request to stop.
bool stop_asked() {
  bool stop = false;
  char bytes[16];
  ssize_t got;
  while ((got = ::read(g_keyboard.wake_read, bytes, sizeof bytes)) > 0) {
    for (ssize_t i = 0; i < got; ++i) stop = stop || bytes[i] == wake_stop;
  }
  return stop;
}

void watch() {
  const int keyboard = g_keyboard.handle;  // closed only after the watcher is joined
  bool was_front = true;
  for (;;) {
    // In the background the terminal's keys are another job's: the watcher
    // only waits to be woken (by the job's continuing) or looks again in a
    // moment. A read would take the keys, or fail with EIO.
    bool front = in_front_of(keyboard);
    if (front && !was_front) {
      // fg of a job that runs in the background sends no SIGCONT: the
      // watcher is the one to see it back in front.
      g_keyboard.watcher_setting = true;
      if (!g_keyboard.stopping && g_keyboard.modes_set && in_front_of(keyboard) &&
          ::tcsetattr(keyboard, TCSANOW, &g_keyboard.watch_modes) == 0)
        g_keyboard.modes_applied = true;
      g_keyboard.watcher_setting = false;
      g_keyboard.front_again();
    }
    was_front = front;
    struct pollfd watched[2] = {{g_keyboard.wake_read, POLLIN, 0},
                                {front ? keyboard : -1, POLLIN, 0}};
    int ready = ::poll(watched, 2, front ? -1 : 100);
    if (ready < 0) {
      // A stop and a continue of the job end a poll even here, where no
      // signal is taken: the loop looks again whether the job is in front.
      if (errno == EINTR) continue;
      break;
    }
    if (watched[0].revents != 0 && stop_asked()) return;
    if (!front || watched[1].revents == 0) continue;
    unsigned char bytes[64];
    ssize_t got = ::read(keyboard, bytes, sizeof bytes);
    if (got < 0) {
      // Another reader took the keys first, or the job left the front.
      if (errno == EINTR || errno == EAGAIN || (errno == EIO && !in_front_of(keyboard))) continue;
      break;
    }
    if (got == 0) break;  // the terminal went away
    for (ssize_t i = 0; i < got; ++i) {
      if (g_keyboard.key_handler(bytes[i])) {
        std::lock_guard<std::mutex> lock(g_keyboard.key_mutex);
        ++g_keyboard.keys_waiting;
        g_keyboard.key_arrived.notify_all();
      }
    }
  }
  std::lock_guard<std::mutex> lock(g_keyboard.key_mutex);
  g_keyboard.gone = true;
  g_keyboard.key_arrived.notify_all();
}

void close_wake_pipe() {
  ::close(g_keyboard.wake_write.exchange(-1));
  ::close(g_keyboard.wake_read);
  g_keyboard.wake_read = -1;
}

}  // namespace

bool keyboard_open() {
  if (g_keyboard.handle >= 0) return true;
  // Non-blocking: when another program (a pager) takes the keys first, the
  // watcher's read comes back at once instead of waiting for the next line.
  int handle = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (handle < 0) return false;
  // A job in the background leaves the terminal to the one in front.
  if (::tcgetpgrp(handle) != ::getpgrp() || ::tcgetattr(handle, &g_keyboard.saved_modes) != 0) {
    ::close(handle);
    return false;
  }
  g_keyboard.handle = handle;
  return true;
}

bool keyboard_available() { return g_keyboard.handle >= 0; }

bool keyboard_in_front() {
  const int keyboard = g_keyboard.handle;
  if (keyboard >= 0) return in_front_of(keyboard);
  return !::isatty(STDOUT_FILENO) || in_front_of(STDOUT_FILENO);
}

bool keyboard_start_watch(KeyHandler handler, void (*back_in_front)()) {
  const int keyboard = g_keyboard.handle;
  if (keyboard < 0) return false;
  if (g_keyboard.watcher.joinable()) return true;
  g_keyboard.key_handler = handler;
  g_keyboard.front_again = back_in_front;
  bool started = false;
  int wake_pipe[2];
  if (::pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) == 0) {
    g_keyboard.wake_read = wake_pipe[0];
    g_keyboard.wake_write = wake_pipe[1];
    // No thread to be had (a process or memory limit): the run goes on
    // without the keyboard; Ctrl+C still comes as the terminal's signal.
    if (std::optional<std::thread> watcher = start_quiet_thread(watch)) {
      g_keyboard.watcher = std::move(*watcher);
      started = true;
    } else {
      close_wake_pipe();
    }
  }
  if (!started) {
    g_keyboard.handle = -1;
    ::close(keyboard);
    return false;
  }
  struct termios& modes = g_keyboard.watch_modes;
  modes = g_keyboard.saved_modes;
  // Keys come one by one and unechoed; Ctrl+S and Ctrl+Q are keys, not flow
  // control; ISIG stays on, so Ctrl+C still arrives as SIGINT.
  modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  modes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  g_keyboard.modes_set = true;
  JobStopHeld held;
  if (in_front_of(keyboard) && ::tcsetattr(keyboard, TCSANOW, &modes) == 0)
    g_keyboard.modes_applied = true;
  return true;
}

void keyboard_discard() {
  std::lock_guard<std::mutex> lock(g_keyboard.key_mutex);
  g_keyboard.keys_waiting = 0;
  const int keyboard = g_keyboard.handle;
  JobStopHeld held;
  if (keyboard >= 0 && in_front_of(keyboard)) ::tcflush(keyboard, TCIFLUSH);
}

bool keyboard_wait_key(bool (*give_up)()) {
  if (!g_keyboard.watcher.joinable()) return false;
  std::unique_lock<std::mutex> lock(g_keyboard.key_mutex);
  // A signal cannot wake the condition; looking again now and then can.
  while (!g_keyboard.key_arrived.wait_for(lock, std::chrono::milliseconds(100), [] {
    return g_keyboard.keys_waiting > 0 || g_keyboard.gone;
  })) {
    if (give_up()) return false;
  }
  if (g_keyboard.keys_waiting == 0) return false;
  g_keyboard.keys_waiting = 0;
  // The rest of a key that sends several bytes (an arrow key) goes too.
  const int keyboard = g_keyboard.handle;
  JobStopHeld held;
  if (in_front_of(keyboard)) ::tcflush(keyboard, TCIFLUSH);
  return true;
}

void keyboard_close() {
  if (g_keyboard.watcher.joinable()) {
    char stop = wake_stop;
    if (::write(g_keyboard.wake_write, &stop, 1) < 0) {
    }
    g_keyboard.watcher.join();
    close_wake_pipe();
  }
  const int keyboard = g_keyboard.handle;
  if (keyboard >= 0) {
    // From the background the modes were given back at the stop already,
    // and a change now would stop the job (SIGTTOU) until fg.
    JobStopHeld held;
    if (g_keyboard.modes_applied && in_front_of(keyboard))
      ::tcsetattr(keyboard, TCSANOW, &g_keyboard.saved_modes);
    g_keyboard.modes_applied = false;
    g_keyboard.handle = -1;
    ::close(keyboard);
  }
}

void keyboard_give_back() {
  // A watcher that is setting the modes now ends first; after this it sets
  // none until the job is taken up again.
  g_keyboard.stopping = true;
  for (int tries = 0; g_keyboard.watcher_setting && tries < 100; ++tries) {
    struct timespec moment = {0, 1000 * 1000};
    nanosleep(&moment, nullptr);
  }
  // Only while the terminal has the watch's modes. The shell may have
  // taken the terminal already (it saw another process of the job stop;
  // SIGTTOU is blocked then): the modes from before the run go back all
  // the same.
  const int keyboard = g_keyboard.handle;
  if (keyboard >= 0 && g_keyboard.modes_applied) {
    ::tcsetattr(keyboard, TCSANOW, &g_keyboard.saved_modes);
    g_keyboard.modes_applied = false;
  }
}

void keyboard_take_again() {
  g_keyboard.stopping = false;
  // Continued in the background (bg), the terminal belongs to another job.
  const int keyboard = g_keyboard.handle;
  JobStopHeld held;
  if (keyboard >= 0 && g_keyboard.modes_set && in_front_of(keyboard) &&
      ::tcsetattr(keyboard, TCSANOW, &g_keyboard.watch_modes) == 0) {
    g_keyboard.modes_applied = true;
  }
  const int wake = g_keyboard.wake_write;
  if (wake >= 0) {
    char look = wake_look;
    if (::write(wake, &look, 1) < 0) {
    }
  }
}

}  // namespace talquin
