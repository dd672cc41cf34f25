// The independent readers the integration tests compare our files with (Perl's
// XBase, Python's dbf, through the scripts in peers/), and our own reading of
// the current table in the format of their dumps.
#pragma once

#include <cstdio>
#include <string>

#include "../common/md5.h"
#include "trv60.h"

namespace trv::testing {

// Runs a shell command; its output and error output, with its exit status when it failed.
inline std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (!p) return "popen failed";
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = ::pclose(p);
  if (status != 0) out += "\n[exit status " + std::to_string(status) + "]";
  return out;
}

inline std::string Peer(const char* script) {
  return std::string(TABULIX_SOURCE_DIR) + "/engine/tests/integration/peers/" + script;
}

// The dumps of the table at `path` by the two peers.
inline std::string PerlDump(const std::string& path) {
  return RunCommand("/usr/bin/perl " + Peer("dump_xbase.pl") + " " + path);
}
inline std::string PythonDump(const std::string& path) {
  return RunCommand("/usr/bin/python3 " + Peer("dump_dbf.py") + " " + path);
}

// The current table in natural order as the peer scripts dump it: one line per
// record, deleted|field|field|..., memos as length:md5.
inline std::string DumpCurrentTable() {
  std::string out;
  char buf[64];
  for (tq_GoTop(); !tq_Eof(); tq_Skip(1)) {
    out += tq_Deleted() ? "D" : "-";
    for (TQ_SHORT i = 1; i <= tq_FieldCount(); ++i) {
      std::string name = tq_FieldName(i);
      char type = tq_FieldType(name.c_str())[0];
      out += "|";
      if (type == 'M' || type == 'B') {
        std::string bytes(size_t(tq_GetBlobLength(name.c_str())), '\0');
        tq_GetBlob(name.c_str(), bytes.data());
        out += std::to_string(bytes.size()) + ":" + Md5Hex(bytes);
      } else if (type == 'N') {
        if (!tq_IsNull(name.c_str())) {
          std::snprintf(buf, sizeof buf, "%.2f", tq_GetDouble(name.c_str()));
          out += buf;
        }
      } else if (type == 'L') {
        if (!tq_IsNull(name.c_str())) out += tq_GetLogical(name.c_str()) ? "T" : "F";
      } else {
        out += tq_GetTrimString(name.c_str());
      }
    }
    out += "\n";
  }
  return out;
}

}  // namespace trv::testing
