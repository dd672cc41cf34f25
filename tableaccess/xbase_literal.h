// XBaseStringLiteral: a value as a string literal of the engine's xBase
// expressions.
#ifndef TABULIX_TABLEACCESS_XBASE_LITERAL_H_
#define TABULIX_TABLEACCESS_XBASE_LITERAL_H_

#include <string>

namespace tableaccess {

// An xBase string literal with the value's exact bytes, whatever quote
// characters it holds ("a\"b" becomes 'a"b'; a value with both kinds of quote
// becomes a concatenation of literals).
std::string XBaseStringLiteral(const std::string& value);

}  // namespace tableaccess

#endif  // TABULIX_TABLEACCESS_XBASE_LITERAL_H_
