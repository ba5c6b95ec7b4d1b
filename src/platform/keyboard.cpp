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
#include <thread>

namespace talquin {
namespace {

int keyboard = -1;
struct termios saved_modes;
struct termios watch_modes;
bool modes_set = false;

std::thread watcher;
int wake_pipe[2] = {-1, -1};
KeyHandler key_handler = nullptr;

std::mutex key_mutex;
std::condition_variable key_arrived;
int keys_waiting = 0;    // ordinary keys since the last discard
bool keyboard_gone = false;

void watch() {
  for (;;) {
    struct pollfd watched[2] = {{keyboard, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
    int ready = ::poll(watched, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (watched[1].revents != 0) return;  // asked to stop
    if (watched[0].revents == 0) continue;
    unsigned char bytes[64];
    ssize_t got = ::read(keyboard, bytes, sizeof bytes);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) break;  // the terminal went away
    for (ssize_t i = 0; i < got; ++i) {
      if (key_handler(bytes[i])) {
        std::lock_guard<std::mutex> lock(key_mutex);
        ++keys_waiting;
        key_arrived.notify_all();
      }
    }
  }
  std::lock_guard<std::mutex> lock(key_mutex);
  keyboard_gone = true;
  key_arrived.notify_all();
}

}  // namespace

bool keyboard_open() {
  if (keyboard >= 0) return true;
  int handle = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (handle < 0) return false;
  // A job in the background leaves the terminal to the one in front.
  if (::tcgetpgrp(handle) != ::getpgrp() || ::tcgetattr(handle, &saved_modes) != 0) {
    ::close(handle);
    return false;
  }
  keyboard = handle;
  return true;
}

bool keyboard_available() { return keyboard >= 0; }

void keyboard_start_watch(KeyHandler handler) {
  if (keyboard < 0 || watcher.joinable()) return;
  key_handler = handler;
  watch_modes = saved_modes;
  // Keys come one by one and unechoed; Ctrl+S and Ctrl+Q are keys, not flow
  // control; ISIG stays on, so Ctrl+C still arrives as SIGINT.
  watch_modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  watch_modes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
  watch_modes.c_cc[VMIN] = 1;
  watch_modes.c_cc[VTIME] = 0;
  if (::tcsetattr(keyboard, TCSANOW, &watch_modes) == 0) modes_set = true;
  if (::pipe2(wake_pipe, O_CLOEXEC) != 0) return;
  // The watcher takes no signal: they all go to the checker's thread, where
  // they interrupt a read that waits.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  watcher = std::thread(watch);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void keyboard_discard() {
  std::lock_guard<std::mutex> lock(key_mutex);
  keys_waiting = 0;
  if (keyboard >= 0) ::tcflush(keyboard, TCIFLUSH);
}

bool keyboard_wait_key(bool (*give_up)()) {
  if (!watcher.joinable()) return false;
  std::unique_lock<std::mutex> lock(key_mutex);
  // A signal cannot wake the condition; looking again now and then can.
  while (!key_arrived.wait_for(lock, std::chrono::milliseconds(100),
                               [] { return keys_waiting > 0 || keyboard_gone; })) {
    if (give_up()) return false;
  }
  if (keys_waiting == 0) return false;
  keys_waiting = 0;
  // The rest of a key that sends several bytes (an arrow key) goes too.
  ::tcflush(keyboard, TCIFLUSH);
  return true;
}

void keyboard_close() {
  if (watcher.joinable()) {
    char stop = 1;
    if (::write(wake_pipe[1], &stop, 1) < 0) {
    }
    watcher.join();
    ::close(wake_pipe[0]);
    ::close(wake_pipe[1]);
  }
  if (keyboard >= 0) {
    if (modes_set) ::tcsetattr(keyboard, TCSANOW, &saved_modes);
    ::close(keyboard);
    keyboard = -1;
  }
}

void keyboard_suspend() {
  if (keyboard >= 0 && modes_set) ::tcsetattr(keyboard, TCSANOW, &saved_modes);
}

void keyboard_resume() {
  // Continued in the background (bg), the terminal belongs to another job.
  if (keyboard >= 0 && modes_set && ::tcgetpgrp(keyboard) == ::getpgrp()) {
    ::tcsetattr(keyboard, TCSANOW, &watch_modes);
  }
}

}  // namespace talquin
