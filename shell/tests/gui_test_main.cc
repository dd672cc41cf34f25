// The Qt application the window and dialog tests run in (the main window,
// the builder, the tools, the exports): created once, on the off-screen
// platform unless the environment names one.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>
#include <memory>

namespace {

QtMessageHandler previous_handler = nullptr;

// The off-screen platform warns about every window it cannot size as a real
// one would; the warning says nothing about the code under test.
void QuietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.contains(QLatin1String("propagateSizeHints"))) return;
  if (previous_handler != nullptr) previous_handler(type, context, message);
  else std::fprintf(stderr, "%s\n", qPrintable(message));
}

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    previous_handler = qInstallMessageHandler(QuietHandler);
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[16] = "app_gui_tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace
