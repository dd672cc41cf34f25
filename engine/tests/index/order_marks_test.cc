// The marks of unfinished changes in a compound index file: which tags are in
// doubt after a sequence of marks and unmarks by several writers, and the 64
// bytes they take in the header.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "index/change_count.h"

namespace trv::index {
namespace {

struct Step {
  char op;  // 'a' add, 'r' remove, 'c' clear (found whole), 'u' clear unnamed
  uint32_t tag;
};

struct MarksCase {
  const char* what;
  std::vector<Step> steps;
  uint16_t total;
  std::vector<uint32_t> in_doubt, whole;  // tags of the file
};

class OrderMarksTest : public ::testing::TestWithParam<MarksCase> {};

TEST_P(OrderMarksTest, TagsInDoubt) {
  const MarksCase& c = GetParam();
  OrderMarks m;
  for (const Step& s : c.steps) {
    if (s.op == 'a') m.Add(s.tag);
    else if (s.op == 'r') m.Remove(s.tag);
    else if (s.op == 'c') m.Clear(s.tag);
    else m.ClearUnnamed();
  }
  EXPECT_EQ(m.total, c.total);
  EXPECT_LE(m.Named(), m.total);
  for (uint32_t t : c.in_doubt) EXPECT_TRUE(m.Marks(t)) << t;
  for (uint32_t t : c.whole) EXPECT_FALSE(m.Marks(t)) << t;
  // The bytes hold the same marks.
  char raw[6 * kMarkSlots + 4];
  m.EncodeSlots(raw);
  OrderMarks back;
  back.DecodeSlots(raw);
  EXPECT_EQ(back.total, m.total);
  for (uint32_t t : c.in_doubt) EXPECT_TRUE(back.Marks(t)) << t;
  for (uint32_t t : c.whole) EXPECT_FALSE(back.Marks(t)) << t;
  EXPECT_EQ(DecodeChangeCount(raw + 6 * kMarkSlots), m.total);
}

std::vector<Step> ElevenTags() {
  std::vector<Step> s;
  for (uint32_t t = 1; t <= 11; ++t) s.push_back({'a', t * 1024});
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OrderMarksTest,
    ::testing::Values(
        MarksCase{"none", {}, 0, {}, {1024, 2048}},
        MarksCase{"one tag", {{'a', 1024}}, 1, {1024}, {2048}},
        MarksCase{"marked and unmarked", {{'a', 1024}, {'r', 1024}}, 0, {}, {1024}},
        MarksCase{"two writers, one done", {{'a', 1024}, {'a', 1024}, {'a', 2048}, {'r', 1024}}, 2, {1024, 2048},
                  {3072}},
        // More tags than slots: the eleventh mark names no tag, so every tag is in doubt.
        MarksCase{"slots full", ElevenTags(), 11, {1024, 11264, 12288}, {}},
        MarksCase{"found whole", {{'a', 1024}, {'a', 2048}, {'c', 1024}}, 1, {2048}, {1024}},
        MarksCase{"whole after the unnamed ones", {{'a', 1024}, {'a', 0}, {'c', 1024}, {'u', 0}}, 0, {}, {1024}},
        // A single-order file (tag 0): the count alone.
        MarksCase{"single order", {{'a', 0}}, 1, {0}, {}}),
    [](const auto& info) {
      std::string n = info.param.what;
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

// A count written by a program that knew only the count (all slots zero)
// leaves every tag in doubt; a count cleared by one leaves no tag named.
TEST(OrderMarks, CountWithoutSlots) {
  char raw[6 * kMarkSlots + 4] = {};
  EncodeChangeCount(1, raw + 6 * kMarkSlots);
  OrderMarks m;
  m.DecodeSlots(raw);
  EXPECT_TRUE(m.Unnamed());
  EXPECT_TRUE(m.Marks(4096));
  OrderMarks named;
  named.Add(4096);
  named.EncodeSlots(raw);
  EncodeChangeCount(0, raw + 6 * kMarkSlots);
  m.DecodeSlots(raw);
  EXPECT_FALSE(m.Marks(4096));
  EXPECT_EQ(m.Named(), 0);
}

}  // namespace
}  // namespace trv::index
