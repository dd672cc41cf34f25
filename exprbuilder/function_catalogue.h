// The function catalogue of the expression builder: one row per function
// the builder offers, shared by the builder dialog's Functions page, its
// Insert menu and the hint window.  The engine evaluates every function of
// the catalogue (docs/expressions.md).
#ifndef TABULIX_EXPRBUILDER_FUNCTION_CATALOGUE_H_
#define TABULIX_EXPRBUILDER_FUNCTION_CATALOGUE_H_

#include <string>
#include <vector>

namespace exprbuilder {

struct TFunctionEntry {
  const char* Name;         // "ABS"
  const char* Syntax;       // the prototype inserted into an expression: "ABS( Numeric )"
  const char* Description;  // one line for the hint
  const char* ResultType;   // "Character", "Numeric", "DateString", "Logical"; "Any" for IF / IIF
  const char* Group;        // "Character", "Numeric", "Date", "Conversion", "Logical", "Table", "Financial"
  bool Extended;            // one of the extended set (marked "*" in the list)
};

// The 72 entries in alphabetical order.
const std::vector<TFunctionEntry>& FunctionCatalogue();

// The prototypes in catalogue order: the core entries always, the extended
// ones only with `extended`, each extended one prefixed with "*".  Always true.
bool FillFunctionList(std::vector<std::string>& list, bool extended);

// The entry whose prototype (with or without the "*" marker) or name is
// `text`; nullptr when none.
const TFunctionEntry* FindFunction(const std::string& text);

}  // namespace exprbuilder

#endif  // TABULIX_EXPRBUILDER_FUNCTION_CATALOGUE_H_
