// Words of a text as the full-text index sees them: runs of letters and
// digits of the CP1252 text, folded to lower-case ASCII (accented letters
// become their base letter, ß "ss", æ "ae", œ "oe"); everything else
// separates words.
#ifndef TABULIX_FTS_FTS_WORDS_H_
#define TABULIX_FTS_FTS_WORDS_H_

#include <cstddef>
#include <string>
#include <vector>

namespace fts {

// Appends the folded words of the text to `out`, separated by blanks.
void AppendFoldedWords(const char* text, size_t length, std::string* out);
// The folded words of the text, in order.
std::vector<std::string> FoldedWords(const char* text, size_t length);
// True when every keyword begins some word of the text.
bool HoldsAllKeywords(const char* text, size_t length, const char* keywords, size_t keywords_length);

}  // namespace fts

#endif  // TABULIX_FTS_FTS_WORDS_H_
