// Exception classes of the runtime.  Every exception the system raises derives
// from rtl::Exception and carries the user-facing message text.
#ifndef TABULIX_RTL_EXCEPTIONS_H_
#define TABULIX_RTL_EXCEPTIONS_H_

#include <exception>
#include <string>

namespace rtl {

// Base of all exceptions of the system.  what() returns the same text as
// Message(); the text may be replaced (SetMessage) by handlers that add context
// before re-raising.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message);

  const std::string& Message() const noexcept { return message_; }
  void SetMessage(std::string message) { message_ = std::move(message); }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// A text could not be converted to a number, date or time, or a value could
// not be formatted ("'abc' is not a valid floating point value").
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// Misuse of a TStringList: index out of bounds, duplicates refused, insertion
// into a sorted list.
class EStringListError : public Exception {
 public:
  using Exception::Exception;
};

// A file could not be opened for reading ("Cannot open file \"x\". <reason>").
class EFOpenError : public Exception {
 public:
  using Exception::Exception;
};

// A file could not be created or written ("Cannot create file \"x\". <reason>").
class EFCreateError : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace rtl

#endif  // TABULIX_RTL_EXCEPTIONS_H_
