// Navigation as the Clipper runtimes move: the step recordings of
// testdata/clipper_nav (made with Clipper 5.2 and 5.3, NTX and CDX drivers;
// see its README.md) replayed step by step through the C interface.  After
// every step the record number, BOF, EOF and FOUND, and the step's answer
// where the C interface gives one, must be those the runtime recorded.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../common/capi_fixture.h"
#include "trv60.h"

namespace {

struct Step {
  int line = 0;
  std::string answer;  // as recorded: .t. .f. NIL "TEXT" {||"TEXT"}; empty for commands
  long recno = 0;
  bool bof = false, eof = false, found = false;
  std::string action;
  std::string left_out;  // why the step is not compared; empty: compared
};

std::vector<std::string> Split(const std::string& line, char sep) {
  std::vector<std::string> out;
  std::string cell;
  std::istringstream in(line);
  while (std::getline(in, cell, sep)) out.push_back(cell);
  if (!line.empty() && line.back() == sep) out.emplace_back();
  return out;
}

std::vector<Step> ReadSteps(const std::string& name) {
  std::ifstream in(std::string(TABULIX_TESTDATA_DIR) + "/clipper_nav/" + name);
  std::vector<Step> steps;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    auto cells = Split(line, '\t');
    if (cells.size() < 8) continue;
    Step s;
    s.line = std::atoi(cells[0].c_str());
    s.answer = cells[2];
    s.recno = std::atol(cells[3].c_str());
    s.bof = cells[4] == "T";
    s.eof = cells[5] == "T";
    s.found = cells[6] == "T";
    s.action = cells[7];
    s.left_out = cells.size() > 8 ? cells[8] : "";
    steps.push_back(s);
  }
  return steps;
}

// The text of a recorded seek key: "x", padr("x",10)+"y", or a number.
std::string KeyText(std::string key) {
  std::smatch m;
  if (std::regex_match(key, m, std::regex(R"re(padr\("(.*)",(\d+)\)\+"(.*)")re"))) {
    std::string text = m[1];
    text.resize(size_t(std::atoi(m[2].str().c_str())), ' ');
    return text + m[3].str();
  }
  if (key.size() >= 2 && key.front() == '"') return key.substr(1, key.size() - 2);
  return key;  // a number, as tq_Seek takes numbers: its text
}

// A recorded answer as the C interface gives it: scopes and tag names as
// text (NIL: none, a code block: the text it gives), truth values as .t./.f.
std::string Recorded(const std::string& answer) {
  if (answer == "NIL") return "";
  std::string a = answer;
  if (a.rfind("{||", 0) == 0) a = a.substr(3, a.size() - 4);
  if (a.size() >= 2 && a.front() == '"') return a.substr(1, a.size() - 2);
  return a;
}

std::string Truth(TQ_BOOL b) { return b ? ".t." : ".f."; }

std::string Upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

struct Recording {
  const char* file;
  TQ_SHORT driver;
};

class ClipperNavTest : public trv::testing::CapiFixture, public ::testing::WithParamInterface<Recording> {
 protected:
  // Carries out one step; returns its answer where the step has one the C
  // interface can give (`answered`); `known` false for a step it has no call for.
  std::string Run(const std::string& action, bool* answered, bool* known) {
    *answered = false;
    *known = true;
    std::smatch m;
    auto number = [&](int i) { return std::atol(m[i].str().c_str()); };
    if (action == "LOCAL n" || action == "RDDSETDEFAULT()") return "";
    if (std::regex_match(action, std::regex(R"re(USE "?_tst"? SHARED)re"))) {
      tq_Use(Path("_tst").c_str(), "_tst", TQ_OPEN_SHARED, GetParam().driver);
      return "";
    }
    if (action == "DBGOTOP()") return tq_GoTop(), "";
    if (action == "DBGOBOTTOM()") return tq_GoBottom(), "";
    if (std::regex_match(action, m, std::regex(R"(DBGOTO\((-?\d+)\))"))) return tq_Go(TQ_LONG(number(1))), "";
    if (std::regex_match(action, m, std::regex(R"(DBSKIP\((-?\d+)\))"))) return tq_Skip(TQ_LONG(number(1))), "";
    if (action == "SET DELETE ON") return tq_SetDeleted(TQ_TRUE), "";
    if (action == "SET DELETE OFF") return tq_SetDeleted(TQ_FALSE), "";
    if (std::regex_match(action, m,
                         std::regex(R"re(INDEX on (\w+)(?: tag (\w+))? to "?(\w+)"?(?: FOR (.*?))?( DESCEND)?)re",
                                    std::regex::icase))) {
      const std::string key = m[1], tag = m[2], file = m[3], condition = m[4];
      const bool descend = m[5].matched;
      if (tag.empty()) {
        // INDEX ON ... TO file: the new file becomes the only open index.
        tq_CloseIndexes();
        tq_Index(Path(file).c_str(), key.c_str(), 0, descend ? TQ_TRUE : TQ_FALSE, condition.c_str());
      } else {
        tq_IndexTag(file.c_str(), tag.c_str(), key.c_str(), 0, descend ? TQ_TRUE : TQ_FALSE, condition.c_str());
      }
      return "";
    }
    if (action.rfind("for n:=1 to 15", 0) == 0) {
      for (int n = 1; n <= 15; ++n) {
        tq_AppendBlank();
        int32_t fnum = (n + 2) / 3;
        tq_Replace("FNUM", TQ_REPLACE_LONG, &fnum);
        const char fstr[2] = {char('0' + fnum), 0};
        tq_Replace("FSTR", TQ_REPLACE_STRING, fstr);
      }
      return "";
    }
    if (Upper(action) == "DBCOMMIT()") return tq_Commit(), "";
    if (Upper(action) == "DBUNLOCK()") return tq_Unlock(0), "";
    if (action == "FLOCK()") return *answered = true, Truth(tq_Flock());
    if (action == "DBRLOCK()") return *answered = true, Truth(tq_Rlock(tq_RecNo()));
    if (action == "DBDELETE()") return tq_Delete(), "";
    if (action == "DBRECALL()") return tq_Recall(), "";
    if (action == "DELETE ALL" || action == "RECALL ALL") {
      for (tq_GoTop(); !tq_Eof(); tq_Skip(1)) action[0] == 'D' ? tq_Delete() : tq_Recall();
      return "";
    }
    if (action == "ORDSETFOCUS()") return *answered = true, std::string(tq_TagName(0));
    if (std::regex_match(action, m, std::regex(R"(ORDSETFOCUS\((\d+)\))"))) {
      std::string previous = tq_TagName(0);
      tq_SetOrder(TQ_SHORT(number(1)));
      *answered = true;
      return previous;
    }
    if (std::regex_match(action, m, std::regex(R"(DBSEEK\((.*),\s*\.([TF])\.\s*,\s*\.([TF])\.\))"))) {
      const std::string key = KeyText(m[1]);
      tq_SetSoftSeek(m[2] == "T" ? TQ_TRUE : TQ_FALSE);
      *answered = true;
      return Truth(m[3] == "T" ? tq_SeekLast(key.c_str()) : tq_Seek(key.c_str()));
    }
    if (std::regex_match(action, m, std::regex(R"(DBORDERINFO\((39|40)\))"))) {
      *answered = true;
      return tq_GetScope(m[1] == "39" ? 0 : 1);
    }
    if (action == "ORDSCOPE()") return *answered = true, std::string(tq_GetScope(0));
    if (std::regex_match(action, m, std::regex(R"re(ORDSCOPE\(([01])(?:,(.*))?\))re"))) {
      const int which = int(number(1));
      std::string previous = tq_GetScope(TQ_SHORT(which));
      if (!m[2].matched) {
        *answered = true;
        return previous;
      }
      std::string value = m[2];
      std::smatch v;
      if (std::regex_match(value, v, std::regex(R"re(\{\|\|"(.*)"\})re"))) value = v[1];
      else if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
      const bool clear = value == "NIL";
      std::string low = tq_GetScope(0), high = tq_GetScope(1);
      (which == 0 ? low : high) = clear ? "" : value;
      tq_SetScope(low.empty() ? nullptr : low.c_str(), high.empty() ? nullptr : high.c_str());
      return previous;
    }
    if (action == "ORDDESCEND()") return *answered = true, Truth(tq_SysProp(3002, 0) ? TQ_TRUE : TQ_FALSE);
    if (std::regex_match(action, m, std::regex(R"(ORDDESCEND\(,,\.([TF])\.\))"))) {
      *answered = true;
      return Truth(tq_Descend(m[1] == "T" ? TQ_TRUE : TQ_FALSE));
    }
    if (std::regex_match(action, m, std::regex(R"(ORDSKIPUNIQUE\((-?\d*)\))"))) {
      *answered = true;
      return Truth(tq_SkipUnique(m[1].length() ? TQ_LONG(number(1)) : 1));
    }
    *known = false;
    return "";
  }
};

TEST_P(ClipperNavTest, EveryStepMovesAsTheRuntimeRecorded) {
  const auto steps = ReadSteps(GetParam().file);
  ASSERT_GT(steps.size(), 400u) << GetParam().file;
  // The table of the recordings: FSTR C(10), FNUM N(10), empty.
  ASSERT_GT(tq_CreateNew(Path("_tst").c_str(), "_new", GetParam().driver, 2), 0);
  tq_CreateField("FSTR", "C", 10, 0);
  tq_CreateField("FNUM", "N", 10, 0);
  ASSERT_EQ(tq_CreateExec(), TQ_TRUE);
  tq_Close();
  int compared = 0, matched = 0;
  std::string mismatches;
  for (const Step& s : steps) {
    bool answered = false, known = true;
    const std::string answer = Run(s.action, &answered, &known);
    if (!s.left_out.empty()) continue;  // steps with nothing to say to the C interface are not carried out
    EXPECT_TRUE(known) << "line " << s.line << ": a step the replay does not know: " << s.action;
    ++compared;
    const long recno = tq_RecNo();
    const bool bof = tq_Bof() != 0, eof = tq_Eof() != 0, found = tq_Found() != 0;
    const bool answer_ok = !answered || s.answer.empty() || Recorded(s.answer) == answer;
    if (recno == s.recno && bof == s.bof && eof == s.eof && found == s.found && answer_ok) {
      ++matched;
      continue;
    }
    std::ostringstream o;
    auto flag = [](bool b) { return b ? ".t." : ".f."; };
    o << "  line " << s.line << ": " << s.action << " => " << (answered ? answer + " " : "") << "{" << recno << ","
      << flag(bof) << "," << flag(eof) << "," << flag(found) << "}, recorded " << s.answer << " {" << s.recno
      << "," << flag(s.bof) << "," << flag(s.eof) << "," << flag(s.found) << "}\n";
    mismatches += o.str();
  }
  EXPECT_EQ(matched, compared) << GetParam().file << ": " << matched << " of " << compared
                               << " steps as recorded; the others:\n"
                               << mismatches;
}

INSTANTIATE_TEST_SUITE_P(Recordings, ClipperNavTest,
                         ::testing::Values(Recording{"ntx52.tsv", TQ_DRIVER_NTX}, Recording{"ntx53.tsv", TQ_DRIVER_NTX},
                                           Recording{"cdx52.tsv", TQ_DRIVER_FOX},
                                           Recording{"cdx53.tsv", TQ_DRIVER_FOX}),
                         [](const auto& info) { return std::string(info.param.file).substr(0, 5); });

}  // namespace
