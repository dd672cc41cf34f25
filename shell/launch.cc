/*
 * Turns a request to open a file, folder or URL into a program and its arguments, then starts that
 * program detached and never through a shell. An executable regular file runs itself by its
 * absolute path, and anything else goes to xdg-open.
 */
#include "shell/launch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <QString>
#include <QStringList>

#include "rtl/strings.h"
#include "shell/small_routines.h"

namespace shell {
namespace {

// A scheme needs at least one character before "://", so "://x" is not a URL, and "mailto:" is
// matched without regard to case on the first seven characters.
bool IsUrl(const std::string& text) {
  std::size_t colon = text.find("://");
  if (colon != std::string::npos && colon > 0) return true;
  return rtl::SameText(text.substr(0, 7), "mailto:");
}

bool IsExecutableFile(const std::string& path) {
  struct stat info {};
  // stat follows links, so a link to an executable counts; S_ISREG keeps out folders, whose x bit
  // access would accept.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

bool PlanLaunch(const std::string& file_name, const std::string& parameters, const std::string& verb,
                TLaunchPlan& plan) {
  plan = TLaunchPlan();
  if (file_name.empty()) return false;
  if (!verb.empty() && !rtl::SameText(verb, "open")) return false;
  if (!IsUrl(file_name) && IsExecutableFile(file_name)) {
    // An absolute path, so that a bare name is never looked up in PATH.
    plan.program = FullPathName(file_name);
    if (!parameters.empty()) plan.arguments.push_back(parameters);
    return true;
  }
  plan.program = "xdg-open";
  // A name starting with "-" must not read as an option.
  std::string target = file_name;
  // file_name is non-empty here, so front() has a character: "-a.pdf" becomes "./-a.pdf", while a
  // URL passes unchanged.
  if (!IsUrl(target) && target.front() == '-') target = "./" + target;
  plan.arguments.push_back(target);
  return true;
}

bool LaunchDocument(const std::string& file_name, const std::string& parameters, const std::string& verb) {
  TLaunchPlan plan;
  if (!PlanLaunch(file_name, parameters, verb, plan)) return false;
  QStringList arguments;
  for (const std::string& argument : plan.arguments) arguments << QString::fromStdString(argument);
  return QProcess::startDetached(QString::fromStdString(plan.program), arguments);
}

}  // namespace shell
