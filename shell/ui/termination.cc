/*
 * Turns SIGTERM into a Qt signal through a socket pair: the handler writes a byte into g_pair[0],
 * a QSocketNotifier on g_pair[1] wakes the event loop, and Read drains the bytes and emits
 * terminationRequested once per watch.
 */
#include "shell/ui/termination.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace shell::ui {

namespace {

int g_pair[2] = {-1, -1};
struct sigaction g_previous;

void OnSignal(int) {
  // errno is restored because the signal may interrupt code that is about to read it.
  const int saved = errno;
  const char byte = 1;
  // Async-signal-safe; a full pipe means a request is already pending.
  [[maybe_unused]] ssize_t written = ::write(g_pair[0], &byte, 1);
  errno = saved;
}

}  // namespace

TTerminationWatch::TTerminationWatch(QObject* parent) : QObject(parent) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pair) != 0) return;
  // Both ends are non-blocking: the handler's write cannot block on a full buffer, and Read's loop
  // ends on an empty socket instead of waiting.
  for (int fd : g_pair) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  notifier_ = new QSocketNotifier(g_pair[1], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &TTerminationWatch::Read);
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, &g_previous);
}

TTerminationWatch::~TTerminationWatch() {
  // Null when socketpair failed: no handler was installed, so nothing is undone.
  if (notifier_ == nullptr) return;
  ::sigaction(SIGTERM, &g_previous, nullptr);
  delete notifier_;
  for (int& fd : g_pair) {
    ::close(fd);
    fd = -1;
  }
}

void TTerminationWatch::Read() {
  char bytes[16];
  while (::read(g_pair[1], bytes, sizeof bytes) > 0) {
  }
  if (requested_) return;
  requested_ = true;
  emit terminationRequested();
}

}  // namespace shell::ui
