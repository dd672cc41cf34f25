/*
 * Splits CP1252 text into words and folds each word to lowercase ASCII through a 256-entry byte
 * table built once on first use. ForEachWord walks the bytes, adds each byte's folded text to a
 * scratch string, and ends a word at any byte that folds to nothing. The three public functions
 * differ only in what they do with each finished word. AppendFoldedWords produces the text the
 * index stores, FoldedWords splits keywords, and HoldsAllKeywords does the prefix check behind
 * FtsVerify, so index and verification share one folding.
 */
#include "fts_words.h"

#include <array>
#include <cstring>

namespace fts {

namespace {

// What each CP1252 byte becomes in a word: "" for a separator.
struct FoldTable {
  // A byte that folds to "" separates words. High bytes not listed below stay separators.
  std::array<const char*, 256> text{};
  FoldTable() {
    for (int c = 0; c < 256; ++c) text[c] = "";
    // static so the one-character strings outlive the constructor, since text keeps pointers into
    // them.
    static char ascii[256][2];
    for (int c = 0; c < 128; ++c) {
      ascii[c][0] = static_cast<char>(c);
      ascii[c][1] = '\0';
    }
    for (int c = '0'; c <= '9'; ++c) text[c] = ascii[c];
    for (int c = 'a'; c <= 'z'; ++c) text[c] = ascii[c];
    // An uppercase letter points at its lowercase entry, 32 codes higher.
    for (int c = 'A'; c <= 'Z'; ++c) text[c] = ascii[c + 32];
    struct Pair {
      unsigned char byte;
      const char* folded;
    };
    static const Pair kHigh[] = {
        {0x8A, "s"}, {0x8C, "oe"}, {0x8E, "z"}, {0x9A, "s"}, {0x9C, "oe"}, {0x9E, "z"}, {0x9F, "y"},
        {0xAA, "a"}, {0xB2, "2"}, {0xB3, "3"}, {0xB5, "u"}, {0xB9, "1"}, {0xBA, "o"},
        {0xC0, "a"}, {0xC1, "a"}, {0xC2, "a"}, {0xC3, "a"}, {0xC4, "a"}, {0xC5, "a"}, {0xC6, "ae"}, {0xC7, "c"},
        {0xC8, "e"}, {0xC9, "e"}, {0xCA, "e"}, {0xCB, "e"}, {0xCC, "i"}, {0xCD, "i"}, {0xCE, "i"}, {0xCF, "i"},
        {0xD0, "d"}, {0xD1, "n"}, {0xD2, "o"}, {0xD3, "o"}, {0xD4, "o"}, {0xD5, "o"}, {0xD6, "o"}, {0xD8, "o"},
        {0xD9, "u"}, {0xDA, "u"}, {0xDB, "u"}, {0xDC, "u"}, {0xDD, "y"}, {0xDE, "th"}, {0xDF, "ss"},
        {0xE0, "a"}, {0xE1, "a"}, {0xE2, "a"}, {0xE3, "a"}, {0xE4, "a"}, {0xE5, "a"}, {0xE6, "ae"}, {0xE7, "c"},
        {0xE8, "e"}, {0xE9, "e"}, {0xEA, "e"}, {0xEB, "e"}, {0xEC, "i"}, {0xED, "i"}, {0xEE, "i"}, {0xEF, "i"},
        {0xF0, "d"}, {0xF1, "n"}, {0xF2, "o"}, {0xF3, "o"}, {0xF4, "o"}, {0xF5, "o"}, {0xF6, "o"}, {0xF8, "o"},
        {0xF9, "u"}, {0xFA, "u"}, {0xFB, "u"}, {0xFC, "u"}, {0xFD, "y"}, {0xFE, "th"}, {0xFF, "y"},
    };
    for (const Pair& p : kHigh) text[p.byte] = p.folded;
  }
};

const FoldTable& Fold() {
  // A function-local static, so the table is built once, and its first initialization is
  // thread-safe in C++11.
  static const FoldTable table;
  return table;
}

// Calls `word(begin, length)` for each folded word, built in `scratch`.
template <typename F>
void ForEachWord(const char* text, size_t length, std::string& scratch, F&& word) {
  const FoldTable& fold = Fold();
  scratch.clear();
  // The loop runs one step past the end with an empty fold, so a word that reaches the end of the
  // text is still delivered. One byte may fold to two letters.
  for (size_t i = 0; i <= length; ++i) {
    const char* f = i < length ? fold.text[static_cast<unsigned char>(text[i])] : "";
    if (f[0] != '\0') {
      scratch += f;
    } else if (!scratch.empty()) {
      word(scratch);
      scratch.clear();
    }
  }
}

}  // namespace

void AppendFoldedWords(const char* text, size_t length, std::string* out) {
  std::string scratch;
  ForEachWord(text, length, scratch, [&](const std::string& w) {
    if (!out->empty()) out->push_back(' ');
    out->append(w);
  });
}

std::vector<std::string> FoldedWords(const char* text, size_t length) {
  std::vector<std::string> words;
  std::string scratch;
  ForEachWord(text, length, scratch, [&](const std::string& w) { words.push_back(w); });
  return words;
}

// Each keyword must be a prefix of some word. Example: "MULL str" folds to mull and str. Against
// muller and strasse both are found, missing reaches 0, and the result is true. "uller" fails
// because it does not begin muller. One text word may satisfy several keywords.
bool HoldsAllKeywords(const char* text, size_t length, const char* keywords, size_t keywords_length) {
  std::vector<std::string> wanted = FoldedWords(keywords, keywords_length);
  // Keywords with no word in them, such as "--", give false rather than a vacuous true.
  if (wanted.empty()) return false;
  std::vector<bool> found(wanted.size(), false);
  size_t missing = wanted.size();
  std::string scratch;
  ForEachWord(text, length, scratch, [&](const std::string& w) {
    for (size_t k = 0; k < wanted.size(); ++k) {
      if (!found[k] && w.size() >= wanted[k].size() && w.compare(0, wanted[k].size(), wanted[k]) == 0) {
        found[k] = true;
        --missing;
      }
    }
  });
  return missing == 0;
}

}  // namespace fts
