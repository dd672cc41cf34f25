// The Qt application every widget test runs in: created once before the
// first test, on the off-screen platform unless the environment names one.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>
#include <memory>

namespace {

// The off-screen platform warns about what it cannot do as a real display
// would (size hints, raising, grabbing the keyboard); that says nothing about
// the code under test.
QtMessageHandler previous_handler = nullptr;

void QuietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.startsWith(QLatin1String("This plugin does not support"))) return;
  if (previous_handler != nullptr) previous_handler(type, context, message);
  else fprintf(stderr, "%s\n", qPrintable(message));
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
  char name_[16] = "widgets_tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace
