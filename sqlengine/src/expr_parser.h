// The parser of the expression language: compiles one text into an expression
// tree.  Every parser instance keeps its own state (the grammar is a pure bison
// parser), so parses may run side by side.
//
// Use:
//   TExprParser parser(text);
//   parser.SetIdentifierHook(hook);            // optional: fields, own functions
//   if (parser.Parse() == 0) tree = parser.TakeExpression();
//   else report parser.ErrorMessage(), ErrorLine(), ErrorColumn(), ErrorToken()
//
// Names are resolved when their reference is complete: first by the hook, then
// by the built-in functions, else the parse fails with "Unknown Identifier <name>".
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "expr_lexer.h"
#include "expr_tree.h"

namespace sqlengine {

// Resolves an identifier before the built-ins see it.  Receives the qualifier
// (upper case, empty when none), the name (upper case) and the parameter list
// (none when the identifier had no parentheses).  Returns a node, which then
// owns the parameter list (the hook moves it out), or none to leave the name to
// the built-ins; raises to fail the compilation.
using TIdentifierHook =
    std::function<TExprPtr(const std::string& qualifier, const std::string& name, TParamListPtr& params)>;

class TExprParser {
 public:
  // The text must outlive the parser.  `date_format` reads #date# literals
  // (empty: "m/d/yyyy").
  explicit TExprParser(std::string_view text, std::string date_format = std::string());
  TExprParser(const TExprParser&) = delete;
  TExprParser& operator=(const TExprParser&) = delete;
  ~TExprParser();

  void SetIdentifierHook(TIdentifierHook hook) { hook_ = std::move(hook); }

  // 0 when the text was accepted, 1 when not (ErrorMessage and the position say
  // why).  Exceptions raised by the hook or by a node's checks while building
  // pass through, after the partial tree is freed.  Call once.
  int Parse();

  // The compiled tree after Parse returned 0.
  TExprPtr TakeExpression();

  const std::string& ErrorMessage() const { return error_message_; }
  int ErrorLine() const { return error_line_; }
  int ErrorColumn() const { return error_column_; }
  const std::string& ErrorToken() const { return error_token_; }

  // "QUALIFIER.NAME" of every qualified identifier without arguments that the
  // hook resolved, in the order met.
  const std::vector<std::string>& FieldReferences() const { return field_references_; }
  // Set by every operator, parenthesis and resolved function.
  bool Complex() const { return complex_; }

  // The deepest tree the parser builds; deeper texts fail with "yyparse stack
  // overflow" so that reading and freeing a tree stay within the machine stack.
  static constexpr uint32_t kMaxTreeDepth = 10000;

  // ---- Called by the generated grammar only.
  // The next token; `*value` receives the index of its value text.
  int Lex(int* value);
  void SyntaxError(const char* message);
  // The semantic action of rule `rule` with the values of its symbols; false
  // aborts the parse (the reason is recorded).
  bool Action(int rule, int a = -1, int b = -1);

 private:
  struct PendingIdentifier {
    std::string qualifier;  // upper case
    std::string name;       // upper case
    std::string written;    // the name as written
  };

  TExprPtr Pop();
  // Moves the top `count` entries, in order, into a new list.
  TParamListPtr PopList(int count);
  void Push(TExprPtr expression);
  bool Resolve(int argument_count);
  void Fail(std::string message);
  void RecordPosition();

  TExprLexer lexer_;
  TIdentifierHook hook_;
  std::vector<std::string> values_;
  std::vector<TExprPtr> stack_;
  std::vector<PendingIdentifier> identifiers_;
  std::vector<std::string> field_references_;
  bool complex_ = false;
  std::exception_ptr pending_exception_;
  std::string error_message_;
  std::string error_token_;
  int error_line_ = 0;
  int error_column_ = 0;
  bool parsed_ = false;
};

// Compiles `text` with `hook`.  A text the language rejects raises ENimbraError
// " <message> at line: <line>, Column: <column>, token: <token>"; exceptions of the
// hook and of node checks pass through.  `field_references` and `complex`, when
// given, receive the parser's lists.
TExprPtr CompileExpression(std::string_view text, const TIdentifierHook& hook = {},
                           std::vector<std::string>* field_references = nullptr, bool* complex = nullptr);

}  // namespace sqlengine
