#include "server_log.h"

#include <unistd.h>

#include <cstdio>

namespace zserver {
namespace {

void Write(const char* level, const std::string& text) {
  // One write per line, so that lines of sessions never interleave.
  std::string line = "zorvan-server[" + std::to_string(::getpid()) + "] " + level + ": ";
  for (char c : text) line.push_back(static_cast<unsigned char>(c) < 0x20 ? '?' : c);
  line.push_back('\n');
  ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
  (void)ignored;
}

}  // namespace

void LogInfo(const std::string& text) { Write("info", text); }
void LogWarning(const std::string& text) { Write("warning", text); }
void LogError(const std::string& text) { Write("error", text); }

}  // namespace zserver
