/*
 * Decides from a statement's opening words whether it is opened for rows or executed, and builds
 * the small texts a session shows. LeadingWords drives both word functions. It alternates
 * SkipBlanksAndComments with a run of letters, digits and underscores, so a comment between words
 * is passed over. Any other character, such as a quote or a bracket, ends the word list. None of
 * the functions keep state between calls.
 */
#include "sqlwindow/statement_kind.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <vector>

namespace sqlwindow {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// Moves `at` past blanks and comments.  An unclosed comment runs to the end.
void SkipBlanksAndComments(const std::string& sql, size_t& at) {
  for (;;) {
    while (at < sql.size() && IsBlank(sql[at])) ++at;
    // With fewer than two characters left no comment can open, so a lone trailing '/' or '[' ends
    // the skip.
    if (at + 1 >= sql.size()) return;
    char close = 0;
    if (sql[at] == '/' && sql[at + 1] == '*') close = '/';
    if (sql[at] == '[' && sql[at + 1] == '*') close = ']';
    if (close == 0) return;
    size_t end = sql.find(std::string("*") + close, at + 2);
    at = end == std::string::npos ? sql.size() : end + 2;
  }
}

// The first `count` words of the statement, upper-cased.
std::vector<std::string> LeadingWords(const std::string& sql, size_t count) {
  std::vector<std::string> words;
  size_t at = 0;
  while (words.size() < count) {
    SkipBlanksAndComments(sql, at);
    size_t start = at;
    while (at < sql.size() && IsWordChar(sql[at])) ++at;
    // A character that cannot start a word ends the list, so "CREATE TABLE 'ITEMS'" gives two
    // words and "count(*)" gives COUNT only.
    if (at == start) break;
    std::string word = sql.substr(start, at - start);
    for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    words.push_back(word);
  }
  return words;
}

}  // namespace

std::string FirstStatementWord(const std::string& sql) {
  std::vector<std::string> words = LeadingWords(sql, 1);
  return words.empty() ? std::string() : words.front();
}

TStatementKind ClassifyStatement(const std::string& sql) {
  std::vector<std::string> words = LeadingWords(sql, 3);
  // Empty or comment-only text, or text that starts with punctuation, is opened like a SELECT.
  if (words.empty()) return TStatementKind::skResultSet;
  const std::string& first = words[0];
  for (const char* verb : {"UPDATE", "INSERT", "DELETE", "ALTER", "DROP", "PACK", "ZAP", "REINDEX"}) {
    if (first == verb) return TStatementKind::skNoResultSet;
  }
  if (first == "CREATE" && words.size() > 1) {
    if (words[1] == "TABLE" || words[1] == "INDEX") return TStatementKind::skNoResultSet;
    if (words[1] == "UNIQUE" && words.size() > 2 && words[2] == "INDEX") return TStatementKind::skNoResultSet;
  }
  return TStatementKind::skResultSet;
}

std::string ExecTimeText(int64_t milliseconds) {
  if (milliseconds < 0) milliseconds = 0;
  // Hours do not wrap: 3723004 ms gives "Exec time: 1:02:03.004".
  int64_t hours = milliseconds / 3600000;
  int minutes = static_cast<int>(milliseconds / 60000 % 60);
  int seconds = static_cast<int>(milliseconds / 1000 % 60);
  int millis = static_cast<int>(milliseconds % 1000);
  char text[64];
  std::snprintf(text, sizeof text, "Exec time: %" PRId64 ":%02d:%02d.%03d", hours, minutes, seconds, millis);
  return text;
}

bool DefaultStatementFor(const std::string& table_entry, std::string& sql) {
  if (table_entry.empty()) return false;
  std::string name = table_entry;
  // Drops the last four characters, so "PLAIN.DBF" becomes "PLAIN", while "a.b", only 3 characters
  // long, is kept whole.
  if (name.find('.') != std::string::npos && name.size() > 4) name.resize(name.size() - 4);
  sql = "SELECT * FROM " + name;
  return true;
}

}  // namespace sqlwindow
