// SIGTERM for a desktop program: the session (or `kill`) asks the program to
// end, and it ends as when its window is closed, asking nothing.
//
// The signal handler only writes a byte into a socket pair; the event loop
// reads it and emits terminationRequested().  The program then stops asking
// (every prompt gets its unattended answer), leaves its event loops, and
// closes its window (and with it its tables) once no operation is running
// any more.
#ifndef TABULIX_SHELL_UI_TERMINATION_H_
#define TABULIX_SHELL_UI_TERMINATION_H_

#include <QObject>

class QSocketNotifier;

namespace shell::ui {

class TTerminationWatch : public QObject {
  Q_OBJECT

 public:
  // Installs the SIGTERM handler (one watch per process; the previous
  // handler comes back when it is destroyed).
  explicit TTerminationWatch(QObject* parent = nullptr);
  ~TTerminationWatch() override;

  // Whether SIGTERM has arrived.
  bool Requested() const { return requested_; }

 signals:
  void terminationRequested();

 private:
  void Read();
  QSocketNotifier* notifier_ = nullptr;
  bool requested_ = false;
};

}  // namespace shell::ui

#endif  // TABULIX_SHELL_UI_TERMINATION_H_
