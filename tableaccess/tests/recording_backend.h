// A backend for tests that records every call with its arguments and answers
// from a script (by operation name; 0 / empty text when nothing is scripted).
#ifndef TABULIX_TABLEACCESS_TESTS_RECORDING_BACKEND_H_
#define TABULIX_TABLEACCESS_TESTS_RECORDING_BACKEND_H_

#include <deque>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tableaccess/engine_backend.h"

namespace tableaccess::testing {

// Each override made here appends "Name(args)" to calls and then answers from the script kept for
// that name; only IsServer skips both and reports the flag given to the constructor.
class RecordingBackend : public TEngineBackend {
 public:
  explicit RecordingBackend(bool server = false) : server_(server) {}

  // One entry per recorded call, in call order, such as "Select(4)" or "GetRecord(ptr)". Tests
  // search it for exact strings, so the formatting below decides what they can match.
  std::vector<std::string> calls;
  // Answers by operation name, used in order; the last one repeats.
  std::map<std::string, std::deque<std::string>> answers;
  // Replaces any earlier script for that name. An empty vector leaves the name unscripted, so its
  // calls answer empty text or zero.
  void Answer(const std::string& name, std::vector<std::string> values) {
    answers[name] = std::deque<std::string>(values.begin(), values.end());
  }

// The argument list of a macro-generated call is pasted after RECORDING_ARGS, so (a, b) becomes
// Format(a, b). The formatted text is recorded together with the call's own name.
#define RECORDING_VALUE(result, name, params, args) \
  result name params override { return Reply<result>(#name, RECORDING_ARGS args); }
// Void calls still go through Reply, so they are recorded and use up a scripted answer like any
// other call. The answer itself is dropped.
#define RECORDING_VOID(result, name, params, args) \
  void name params override { Reply<std::string>(#name, RECORDING_ARGS args); }
#define RECORDING_ARGS(...) Format(__VA_ARGS__)
  TRV_BACKEND_VALUE_CALLS(RECORDING_VALUE)
  TRV_BACKEND_VOID_CALLS(RECORDING_VOID)
#undef RECORDING_VALUE
#undef RECORDING_VOID
#undef RECORDING_ARGS

  int32_t Go(int32_t recno) override { return Reply<int32_t>("Go", Format(recno)); }
  // The name is recorded in quotes, or as NULL for a null pointer, because it goes through the
  // const char* overload of Format.
  std::string GetMemo(const char* name) override { return Reply<std::string>("GetMemo", Format(name)); }
  // Passing c_str() routes both paths through the quoting overload, for example
  // FileExists("SALES","a.dbf"). A nonzero scripted number gives true. With no script the answer
  // is 0, which gives false.
  bool FileExists(const std::string& database, const std::string& file) override {
    return Reply<int>("FileExists", Format(database.c_str(), file.c_str())) != 0;
  }
  // The call is recorded with Reply<int>, so a scripted answer for PositionOn is parsed as a
  // number even though it is then thrown away.
  void PositionOn(int32_t recno) override { Reply<int>("PositionOn", Format(recno)); }
  bool IsServer() const override { return server_; }

 private:
  // This ends the recursion: with no arguments the argument text is empty, so a call records as
  // "FieldCount()".
  static std::string Format() { return ""; }
  template <class... Rest>
  static std::string Format(const char* text, Rest... rest) {
    return Join(text == nullptr ? std::string("NULL") : "\"" + std::string(text) + "\"", rest...);
  }
  template <class T, class... Rest>
  static std::string Format(T value, Rest... rest) {
    std::ostringstream out;
    if constexpr (std::is_pointer_v<T>) {
      out << (value == nullptr ? "NULL" : "ptr");
    } else {
      out << +value;
    }
    return Join(out.str(), rest...);
  }
  template <class... Rest>
  static std::string Join(const std::string& first, Rest... rest) {
    if constexpr (sizeof...(rest) == 0) {
      return first;
    } else {
      return first + "," + Format(rest...);
    }
  }
  template <class R>
  R Reply(const std::string& name, const std::string& args) {
    calls.push_back(name + "(" + args + ")");
    std::string answer;
    auto it = answers.find(name);
    if (it != answers.end() && !it->second.empty()) {
      answer = it->second.front();
      if (it->second.size() > 1) it->second.pop_front();
    }
    if constexpr (std::is_same_v<R, std::string>) {
      return answer;
    } else {
      return answer.empty() ? R{} : static_cast<R>(std::stod(answer));
    }
  }

  // Fixed at construction and returned by IsServer.
  bool server_;
};

}  // namespace tableaccess::testing

#endif  // TABULIX_TABLEACCESS_TESTS_RECORDING_BACKEND_H_
