/*
 * Constructs the base exception, moving the given text into its message.
 */
#include "rtl/exceptions.h"

#include <utility>

namespace rtl {

Exception::Exception(std::string message) : message_(std::move(message)) {}

}  // namespace rtl
