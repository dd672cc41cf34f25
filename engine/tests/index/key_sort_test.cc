// The sort of bulk index builds (index/key_sort.h) gives what a plain stable
// sort by key gives, on every shape of keys it takes shortcuts for: equal keys,
// shared beginnings, keys differing in their last byte only, every length,
// ranges around the size that sorts by insertion, short keys varying in few
// bytes and those just past what that radix sort takes, on one thread and on
// many.
#include "index/key_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "index/key_batch.h"

namespace trv::index {
namespace {

// What the sort must give: positions stably sorted by key.
std::vector<uint32_t> PlainStableSort(const std::string& keys, size_t length, bool descending,
                                      std::vector<uint32_t> order) {
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    int c = std::memcmp(keys.data() + a * length, keys.data() + b * length, length);
    return descending ? c > 0 : c < 0;
  });
  return order;
}

// How the keys of a case are made.
enum class Shape {
  kAllEqual,        // one key n times
  kAllDistinct,     // random bytes (0x00 and bytes above 0x7F included)
  kFewValues,       // random keys out of `values` distinct ones
  kSharedPrefix,    // all keys share all but their last 3 bytes, few values in those
  kLastByteOnly,    // keys differing in the last byte only
  kNames,           // "First Last NNN" padded with blanks, like a name field
  kBlankTail,       // a few values in the first bytes, then blanks to the end
  kSomeBytesVary,   // one key with `values` byte positions (every other) varying
};

std::string MakeKeys(Shape shape, size_t length, size_t n, uint32_t values, std::mt19937& rng) {
  std::string keys;
  keys.reserve(n * length);
  std::vector<std::string> pool;
  auto random_key = [&] {
    std::string k(length, '\0');
    for (char& c : k) c = char(rng() & 0xFF);
    return k;
  };
  for (uint32_t v = 0; v < std::max<uint32_t>(values, 1); ++v) pool.push_back(random_key());
  const std::string prefix = random_key();
  static const char* const kFirst[] = {"Ann", "Bob", "Carl", "Dora", "Eve"};
  static const char* const kLast[] = {"Miller", "Ortiz", "O'Neil", "van Dyke"};
  for (size_t i = 0; i < n; ++i) {
    std::string k;
    switch (shape) {
      case Shape::kAllEqual: k = pool[0]; break;
      case Shape::kAllDistinct: k = random_key(); break;
      case Shape::kFewValues: k = pool[rng() % pool.size()]; break;
      case Shape::kSharedPrefix:
        k = prefix;
        for (size_t b = length >= 3 ? length - 3 : 0; b < length; ++b) k[b] = char("\x00\x7F\x80\xFF"[rng() % 4]);
        break;
      case Shape::kLastByteOnly:
        k = prefix;
        k[length - 1] = char(rng() % values);
        break;
      case Shape::kNames:
        k = std::string(kFirst[rng() % 5]) + " " + kLast[rng() % 4] + " " + std::to_string(rng() % values);
        k.resize(length, ' ');
        break;
      case Shape::kSomeBytesVary:
        k = prefix;
        for (size_t b = 0; b < values; ++b) k[(2 * b + 1) % length] = char("\x00\x41\x80\xFF"[rng() % 4]);
        break;
      case Shape::kBlankTail:
        k = std::string(length, ' ');
        k.replace(0, std::min<size_t>(2, length), std::to_string(10 + rng() % 90), 0, std::min<size_t>(2, length));
        break;
    }
    keys += k;
  }
  return keys;
}

struct Case {
  const char* what;
  Shape shape;
  size_t length;
  size_t count;
  uint32_t values = 0;
};

std::vector<Case> Cases() {
  const size_t small = kKeySortSmall, many = kKeySortParallelFrom + 7;
  std::vector<Case> cases = {
      {"no keys", Shape::kFewValues, 20, 0, 3},
      {"one key", Shape::kFewValues, 20, 1, 3},
      {"two equal keys", Shape::kAllEqual, 20, 2},
      {"all equal", Shape::kAllEqual, 20, 5000},
      {"all equal, many", Shape::kAllEqual, 20, many},
      {"all distinct", Shape::kAllDistinct, 20, 5000},
      {"all distinct, many", Shape::kAllDistinct, 20, many},
      {"long shared prefix", Shape::kSharedPrefix, 240, 3000},
      {"long shared prefix, many", Shape::kSharedPrefix, 40, many},
      {"last byte only, 17 bytes", Shape::kLastByteOnly, 17, 4000, 200},
      {"last byte only, 24 bytes", Shape::kLastByteOnly, 24, 4000, 256},
      {"last byte only, 33 bytes, many", Shape::kLastByteOnly, 33, many, 256},
      {"names with duplicates", Shape::kNames, 20, 20000, 300},
      {"names with duplicates, many", Shape::kNames, 20, many, 1000},
      {"blanks after two digits, many", Shape::kBlankTail, 50, many},
      {"few values, many", Shape::kFewValues, 8, many, 97},
      {"two bytes vary in 8", Shape::kSomeBytesVary, 8, 5000, 2},
      {"two bytes vary in 8, many", Shape::kSomeBytesVary, 8, many, 2},
      {"four bytes vary in 10", Shape::kSomeBytesVary, 10, 5000, 4},
      {"five bytes vary in 10", Shape::kSomeBytesVary, 10, 5000, 5},
      {"one byte varies in 11", Shape::kSomeBytesVary, 11, 5000, 1},
      {"below the insertion size", Shape::kFewValues, 12, small - 1, 5},
      {"at the insertion size", Shape::kFewValues, 12, small, 5},
      {"just above the insertion size", Shape::kFewValues, 12, small + 1, 5},
      {"twice the insertion size", Shape::kNames, 20, 2 * small + 1, 10},
      {"just below parallel", Shape::kNames, 20, kKeySortParallelFrom - 1, 500},
  };
  for (size_t length : {1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 64, 65, 100, 239, 240})
    cases.push_back({"every length", Shape::kFewValues, length, 1500, 40});
  return cases;
}

TEST(StableSortKeys, GivesWhatAPlainStableSortGives) {
  for (const Case& c : Cases()) {
    std::mt19937 rng(uint32_t(c.length * 131 + c.count));
    const std::string keys = MakeKeys(c.shape, c.length, c.count, c.values, rng);
    // Positions in rising order, and shuffled: equal keys keep either order.
    std::vector<uint32_t> rising(c.count);
    std::iota(rising.begin(), rising.end(), 0u);
    std::vector<uint32_t> shuffled = rising;
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
    for (const auto* start : {&rising, &shuffled}) {
      for (bool descending : {false, true}) {
        const std::vector<uint32_t> expected = PlainStableSort(keys, c.length, descending, *start);
        for (unsigned threads : {1u, 8u}) {
          SCOPED_TRACE(std::string(c.what) + ", length " + std::to_string(c.length) + ", " +
                       std::to_string(c.count) + " keys" + (start == &shuffled ? ", shuffled" : "") +
                       (descending ? ", descending" : "") + ", threads " + std::to_string(threads));
          std::vector<uint32_t> order = *start;
          ThreadTeam team(threads);
          StableSortKeys(keys.data(), c.length, descending, order.data(), order.size(), team);
          ASSERT_EQ(order, expected);
        }
      }
    }
  }
}

// Through a batch as the builds use it: equal keys in record order, also when
// records were added out of order, descending too, and UNIQUE keeps the first
// record of each key.
TEST(StableSortKeys, BatchesKeepEqualKeysInRecordOrder) {
  for (bool out_of_order : {false, true}) {
    for (bool descending : {false, true}) {
      SCOPED_TRACE(std::string(out_of_order ? "added out of record order" : "added in record order") +
                   (descending ? ", descending" : ""));
      std::mt19937 rng(11);
      const size_t n = kKeySortParallelFrom + 100;
      const std::string keys = MakeKeys(Shape::kNames, 20, n, 700, rng);
      std::vector<uint32_t> recnos(n);
      std::iota(recnos.begin(), recnos.end(), 1u);
      if (out_of_order) std::shuffle(recnos.begin(), recnos.end(), rng);
      KeyBatch batch(20);
      std::vector<std::pair<std::string, uint32_t>> plain;
      for (size_t i = 0; i < n; ++i) {
        batch.Add(std::string_view(keys).substr(i * 20, 20), recnos[i]);
        plain.emplace_back(keys.substr(i * 20, 20), recnos[i]);
      }
      batch.Sort(descending);
      std::sort(plain.begin(), plain.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first) return descending ? a.first > b.first : a.first < b.first;
        return a.second < b.second;
      });
      ASSERT_EQ(batch.size(), n);
      for (size_t i = 0; i < n; ++i) {
        ASSERT_EQ(batch.key(i), plain[i].first) << i;
        ASSERT_EQ(batch.recno(i), plain[i].second) << i;
      }
      batch.KeepFirstOfEachKey();
      size_t out = 0;
      for (size_t i = 0; i < n; ++i) {
        if (i > 0 && plain[i].first == plain[i - 1].first) continue;
        ASSERT_LT(out, batch.size());
        EXPECT_EQ(batch.key(out), plain[i].first);
        EXPECT_EQ(batch.recno(out), plain[i].second);
        ++out;
      }
      EXPECT_EQ(out, batch.size());
    }
  }
}

}  // namespace
}  // namespace trv::index
