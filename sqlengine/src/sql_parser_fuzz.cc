// libFuzzer target: any text either parses into a statement model or fails
// with a position; nothing else may happen.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "messages.h"
#include "sql_dump.h"
#include "sql_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  sqlengine::SqlParseOptions options;
  options.Params = {{"p", sqlengine::TSqlParamType::String, std::string("x'y")},
                    {"n", sqlengine::TSqlParamType::Integer, int64_t{5}}};
  sqlengine::TSqlAnalizer root;
  sqlengine::TzvParser parser(root, text, options);
  if (parser.Parse() == 0) {
    (void)sqlengine::DumpStatement(root);
  } else {
    if (parser.Failure().message.empty()) std::abort();
    (void)parser.ErrorText();
  }
  return 0;
}
