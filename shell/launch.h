// Starting a program or a document the way the desktop starts it.
#ifndef TABULIX_SHELL_LAUNCH_H_
#define TABULIX_SHELL_LAUNCH_H_

#include <string>
#include <vector>

namespace shell {

// How a launch is carried out: a program and its arguments, started directly
// (never through a shell, so no character of the file name or the
// parameters has a meaning of its own).
struct TLaunchPlan {
  std::string program;
  std::vector<std::string> arguments;
};

// The plan for LaunchDocument, or false when the request cannot be carried
// out: an empty file name, or a verb other than "open" (in any case) or empty,
// which have no meaning on Linux.
//  - An executable file is started itself; non-empty parameters are handed
//    over as one argument (the program joins its arguments with blanks, so it
//    reads the same text).
//  - Anything else (a document, a folder, a URL) is handed to xdg-open, which
//    starts the desktop's default application for it; parameters are not
//    passed to documents.
bool PlanLaunch(const std::string& file_name, const std::string& parameters, const std::string& verb,
                TLaunchPlan& plan);

// Starts the file as PlanLaunch plans it, without waiting for it to end.
// True when the program started; false when there was nothing to start or it
// could not be started.
bool LaunchDocument(const std::string& file_name, const std::string& parameters = std::string(),
                    const std::string& verb = "open");

}  // namespace shell

#endif  // TABULIX_SHELL_LAUNCH_H_
