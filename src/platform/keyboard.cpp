#include "platform/keyboard.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace talquin {
namespace {

int g_keyboard = -1;
struct termios g_saved_modes;
struct termios g_watch_modes;
volatile sig_atomic_t g_modes_set = 0;      // the watch's modes are known
volatile sig_atomic_t g_modes_applied = 0;  // and the terminal has them now

std::thread g_watcher;
int g_wake_pipe[2] = {-1, -1};
KeyHandler g_key_handler = nullptr;
void (*g_front_again)() = nullptr;

constexpr char wake_stop = 's';
constexpr char wake_look = 'l';

std::mutex g_key_mutex;
std::condition_variable g_key_arrived;
int g_keys_waiting = 0;  // ordinary keys since the last discard
bool g_keyboard_gone = false;

bool in_front_of(int handle) {
  pid_t front = ::tcgetpgrp(handle);
  return front <= 0 || front == ::getpgrp();
}

// Empties the wake-up pipe; true when it holds the request to stop.
bool stop_asked() {
  bool stop = false;
  char bytes[16];
  ssize_t got;
  while ((got = ::read(g_wake_pipe[0], bytes, sizeof bytes)) > 0) {
    for (ssize_t i = 0; i < got; ++i) stop = stop || bytes[i] == wake_stop;
  }
  return stop;
}

void watch() {
  bool was_front = true;
  for (;;) {
    // In the background the terminal's keys are another job's: the watcher
    // only waits to be woken (by the job's continuing) or looks again in a
    // moment. A read would take the keys, or fail with EIO.
    bool front = in_front_of(g_keyboard);
    if (front && !was_front) {
      // fg of a job that runs in the background sends no SIGCONT: the
      // watcher is the one to see it back in front.
      if (g_modes_set && ::tcsetattr(g_keyboard, TCSANOW, &g_watch_modes) == 0) g_modes_applied = 1;
      g_front_again();
    }
    was_front = front;
    struct pollfd watched[2] = {{g_wake_pipe[0], POLLIN, 0}, {front ? g_keyboard : -1, POLLIN, 0}};
    int ready = ::poll(watched, 2, front ? -1 : 100);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (watched[0].revents != 0 && stop_asked()) return;
    if (!front || watched[1].revents == 0) continue;
    unsigned char bytes[64];
    ssize_t got = ::read(g_keyboard, bytes, sizeof bytes);
    if (got < 0) {
      // Another reader took the keys first, or the job left the front.
      if (errno == EINTR || errno == EAGAIN || (errno == EIO && !in_front_of(g_keyboard))) continue;
      break;
    }
    if (got == 0) break;  // the terminal went away
    for (ssize_t i = 0; i < got; ++i) {
      if (g_key_handler(bytes[i])) {
        std::lock_guard<std::mutex> lock(g_key_mutex);
        ++g_keys_waiting;
        g_key_arrived.notify_all();
      }
    }
  }
  std::lock_guard<std::mutex> lock(g_key_mutex);
  g_keyboard_gone = true;
  g_key_arrived.notify_all();
}

void close_wake_pipe() {
  ::close(g_wake_pipe[0]);
  ::close(g_wake_pipe[1]);
  g_wake_pipe[0] = g_wake_pipe[1] = -1;
}

}  // namespace

bool keyboard_open() {
  if (g_keyboard >= 0) return true;
  // Non-blocking: when another program (a pager) takes the keys first, the
  // watcher's read comes back at once instead of waiting for the next line.
  int handle = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (handle < 0) return false;
  // A job in the background leaves the terminal to the one in front.
  if (::tcgetpgrp(handle) != ::getpgrp() || ::tcgetattr(handle, &g_saved_modes) != 0) {
    ::close(handle);
    return false;
  }
  g_keyboard = handle;
  return true;
}

bool keyboard_available() { return g_keyboard >= 0; }

bool keyboard_in_front() {
  if (g_keyboard >= 0) return in_front_of(g_keyboard);
  return !::isatty(STDOUT_FILENO) || in_front_of(STDOUT_FILENO);
}

bool keyboard_start_watch(KeyHandler handler, void (*back_in_front)()) {
  if (g_keyboard < 0) return false;
  if (g_watcher.joinable()) return true;
  g_key_handler = handler;
  g_front_again = back_in_front;
  bool started = false;
  if (::pipe2(g_wake_pipe, O_CLOEXEC | O_NONBLOCK) == 0) {
    // The watcher takes no signal: they all go to the checker's thread,
    // where they interrupt a call that waits.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    try {
      g_watcher = std::thread(watch);
      started = true;
    } catch (const std::system_error&) {
      // No thread to be had (a process or memory limit): the run goes on
      // without the keyboard; Ctrl+C still comes as the terminal's signal.
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (!started) close_wake_pipe();
  }
  if (!started) {
    ::close(g_keyboard);
    g_keyboard = -1;
    return false;
  }
  g_watch_modes = g_saved_modes;
  // Keys come one by one and unechoed; Ctrl+S and Ctrl+Q are keys, not flow
  // control; ISIG stays on, so Ctrl+C still arrives as SIGINT.
  g_watch_modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  g_watch_modes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
  g_watch_modes.c_cc[VMIN] = 1;
  g_watch_modes.c_cc[VTIME] = 0;
  g_modes_set = 1;
  if (in_front_of(g_keyboard) && ::tcsetattr(g_keyboard, TCSANOW, &g_watch_modes) == 0)
    g_modes_applied = 1;
  return true;
}

void keyboard_discard() {
  std::lock_guard<std::mutex> lock(g_key_mutex);
  g_keys_waiting = 0;
  if (g_keyboard >= 0 && in_front_of(g_keyboard)) ::tcflush(g_keyboard, TCIFLUSH);
}

bool keyboard_wait_key(bool (*give_up)()) {
  if (!g_watcher.joinable()) return false;
  std::unique_lock<std::mutex> lock(g_key_mutex);
  // A signal cannot wake the condition; looking again now and then can.
  while (!g_key_arrived.wait_for(lock, std::chrono::milliseconds(100),
                                 [] { return g_keys_waiting > 0 || g_keyboard_gone; })) {
    if (give_up()) return false;
  }
  if (g_keys_waiting == 0) return false;
  g_keys_waiting = 0;
  // The rest of a key that sends several bytes (an arrow key) goes too.
  if (in_front_of(g_keyboard)) ::tcflush(g_keyboard, TCIFLUSH);
  return true;
}

void keyboard_close() {
  if (g_watcher.joinable()) {
    char stop = wake_stop;
    if (::write(g_wake_pipe[1], &stop, 1) < 0) {
    }
    g_watcher.join();
    close_wake_pipe();
  }
  if (g_keyboard >= 0) {
    // From the background the modes were given back at the stop already,
    // and a change now would stop the job (SIGTTOU) until fg.
    if (g_modes_applied && in_front_of(g_keyboard))
      ::tcsetattr(g_keyboard, TCSANOW, &g_saved_modes);
    g_modes_applied = 0;
    ::close(g_keyboard);
    g_keyboard = -1;
  }
}

void keyboard_suspend() {
  // Only while the terminal has the watch's modes. The shell may have
  // taken the terminal already (it saw another process of the job stop;
  // SIGTTOU is blocked then): the modes from before the run go back all
  // the same.
  if (g_keyboard >= 0 && g_modes_applied) {
    ::tcsetattr(g_keyboard, TCSANOW, &g_saved_modes);
    g_modes_applied = 0;
  }
}

void keyboard_resume() {
  // Continued in the background (bg), the terminal belongs to another job.
  if (g_keyboard >= 0 && g_modes_set && in_front_of(g_keyboard) &&
      ::tcsetattr(g_keyboard, TCSANOW, &g_watch_modes) == 0) {
    g_modes_applied = 1;
  }
  if (g_wake_pipe[1] >= 0) {
    char look = wake_look;
    if (::write(g_wake_pipe[1], &look, 1) < 0) {
    }
  }
}

}  // namespace talquin
