// tabulix: the main program.
//
//   tabulix [TABLE.DBF [:screen left = L, top = T]]
//   tabulix --help | --version
//
// Any other option (one beginning with "-" that is not Qt's own) is refused
// with "unknown option" and the usage, and the program ends with code 2.
//
// With TABULIX_SCREENSHOT set to a file name the program draws its window
// into that PNG once the first table is shown, and ends.
#include <QApplication>
#include <QTimer>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/app/main_window.h"
#include "shell/app/open_prompts_dialog.h"
#include "shell/app/pieces.h"
#include "shell/app/startup.h"
#include "shell/prompt_service.h"
#include "shell/ui/flash_message.h"
#include "shell/ui/progress_form.h"
#include "shell/ui/qt_prompt_service.h"
#include "shell/ui/termination.h"
#include "widgets/grid_accessible.h"

int main(int argc, char** argv) {
  {
    // --help and --version answer on the terminal, with or without a display.
    const std::string information = app::InformationRequest(std::vector<std::string>(argv + 1, argv + argc), TABULIX_VERSION);
    if (!information.empty()) {
      std::fputs(information.c_str(), stdout);
      return 0;
    }
    const std::string unknown = app::UnknownOptionMessage(std::vector<std::string>(argv + 1, argv + argc));
    if (!unknown.empty()) {
      std::fputs(unknown.c_str(), stderr);
      return 2;
    }
  }
  {
    // Without a display Qt would end with its platform plugin's error:
    // one plain line says what is wrong instead.
    const std::string no_display =
        app::NoDisplayMessage([](const char* name) { return std::getenv(name); }, std::vector<std::string>(argv + 1, argv + argc));
    if (!no_display.empty()) {
      std::fprintf(stderr, "%s\n", no_display.c_str());
      return 1;
    }
  }
  QApplication application(argc, argv);
  // Qt takes the user's locale for the C library; numbers are read and
  // written in the program's own formats, so LC_NUMERIC stays "C".
  std::setlocale(LC_NUMERIC, "C");
  QApplication::setApplicationName("Tabulix PRO");
  app::SetUSFormatSettings();
  // The data grid paints itself; assistive technology reads it through its
  // accessible table.
  widgets::InstallGridAccessibility();
  std::vector<std::string> arguments;
  for (int i = 1; i < QApplication::arguments().size(); ++i) arguments.push_back(QApplication::arguments()[i].toStdString());

  shell::ui::TQtPromptService prompts;
  shell::InstallPromptService(&prompts);
  app::TQtOpenPrompts open_prompts;
  app::InstallOpenPrompts(&open_prompts);

  app::TFrmMain window(arguments);
  app::InstallPieces(window);
  prompts.SetParentWidget(&window);
  open_prompts.SetParentWidget(&window);
  const QString screenshot = qEnvironmentVariable("TABULIX_SCREENSHOT");
  if (!screenshot.isEmpty()) {
    QObject::connect(&window, &app::TFrmMain::startupFinished, &window, [&window, screenshot] {
      QTimer::singleShot(200, &window, [&window, screenshot] {
        const bool saved = window.grab().save(screenshot);
        std::fprintf(saved ? stdout : stderr, saved ? "tabulix: window drawn into %s\n" : "tabulix: %s could not be written\n",
                     screenshot.toLocal8Bit().constData());
        window.close();
        QApplication::exit(saved ? 0 : 1);
      });
    });
  }
  // SIGTERM: nothing is asked any more (every prompt takes its unattended
  // answer), every event loop is left, and the window is closed below, once
  // the operation that was running (if any) has returned.
  shell::ui::TTerminationWatch termination;
  QObject::connect(&termination, &shell::ui::TTerminationWatch::terminationRequested, [] {
    shell::InstallPromptService(nullptr);
    app::InstallOpenPrompts(nullptr);
    QApplication::exit(0);
  });
  window.show();
  window.Start();
  int result = QApplication::exec();
  if (termination.Requested()) {
    // Closing saves the table's view state and the settings and closes the
    // tables, as the user's close does.
    window.close();
    std::fputs("tabulix: ended on SIGTERM\n", stderr);
    result = 0;
  }
  shell::InstallPromptService(nullptr);
  app::InstallOpenPrompts(nullptr);
  return result;
}
