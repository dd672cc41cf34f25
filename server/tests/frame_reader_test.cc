// Cutting a client's byte stream into frames.
#include <gtest/gtest.h>

#include "frame_reader.h"
#include "protocol/server_wire.h"

namespace zserver {
namespace {

namespace wire = tableaccess::wire;

std::string Frame(int code, const std::string& payload) {
  return wire::BuildHeader(static_cast<uint32_t>(payload.size()), false, code) + payload;
}

TEST(FrameReader, FramesArriveInAnyPieces) {
  std::string stream = Frame(495, "") + Frame(493, "0000002A") + Frame(545, std::string("UPPER(\0x)", 9));
  for (size_t piece : {size_t{1}, size_t{7}, size_t{20}, stream.size()}) {
    TFrameReader reader(1 << 20);
    std::vector<TFrame> frames;
    for (size_t at = 0; at < stream.size(); at += piece) {
      reader.Feed(stream.data() + at, std::min(piece, stream.size() - at));
      TFrame frame;
      std::string error;
      TFrameReader::TStatus status;
      while ((status = reader.Next(frame, error)) == TFrameReader::kFrame) frames.push_back(frame);
      ASSERT_EQ(status, TFrameReader::kNeedMore) << error;
    }
    ASSERT_EQ(frames.size(), 3u) << "piece " << piece;
    EXPECT_EQ(frames[0].code, 495);
    EXPECT_EQ(frames[0].payload, "");
    EXPECT_EQ(frames[1].payload, "0000002A");
    EXPECT_EQ(frames[2].payload, std::string("UPPER(\0x)", 9));
    EXPECT_FALSE(reader.InsideFrame());
  }
}

// A large frame whose header has come: its length is known before its
// payload; taken whole (into room of its size, its payload handed over), or
// read away unkept in any pieces, after which the stream goes on.
TEST(FrameReader, APendingFrameIsTakenWholeOrReadAway) {
  const std::string big(200000, 'x');
  const std::string stream = Frame(493, big) + Frame(495, "next");
  for (bool discard : {false, true}) {
    for (size_t piece : {size_t{1000}, size_t{65536}, stream.size()}) {
      SCOPED_TRACE(std::to_string(piece) + (discard ? " read away" : " taken"));
      TFrameReader reader(1 << 20);
      EXPECT_FALSE(reader.Pending());
      reader.Feed(stream.data(), 10);
      EXPECT_FALSE(reader.Pending());  // not even the header
      std::vector<std::pair<TFrameReader::TStatus, TFrame>> seen;
      for (size_t at = 10; at < stream.size(); at += piece) {
        reader.Feed(stream.data() + at, std::min(piece, stream.size() - at));
        if (std::optional<TFrameReader::TPending> pending = reader.Pending()) {
          EXPECT_EQ(pending->code, 493);
          EXPECT_EQ(pending->length, big.size());
          if (discard) {
            reader.Discard();
            EXPECT_TRUE(reader.Discarding());
            EXPECT_FALSE(reader.Pending());
          } else {
            reader.Expect();
          }
        }
        TFrame frame;
        std::string error;
        TFrameReader::TStatus status;
        while ((status = reader.Next(frame, error)) == TFrameReader::kFrame || status == TFrameReader::kDiscarded) {
          seen.emplace_back(status, frame);
        }
        ASSERT_EQ(status, TFrameReader::kNeedMore) << error;
      }
      if (piece == stream.size()) {
        // Whole at once: nothing was ever pending.
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0].second.payload, big);
        continue;
      }
      ASSERT_EQ(seen.size(), 2u);
      EXPECT_EQ(seen[0].first, discard ? TFrameReader::kDiscarded : TFrameReader::kFrame);
      EXPECT_EQ(seen[0].second.code, 493);
      EXPECT_EQ(seen[0].second.payload, discard ? "" : big);
      EXPECT_EQ(seen[1].first, TFrameReader::kFrame);
      EXPECT_EQ(seen[1].second.code, 495);
      EXPECT_EQ(seen[1].second.payload, "next");
      EXPECT_FALSE(reader.InsideFrame());
    }
  }
}

// A running walk takes a stop frame only when it is the next whole frame;
// anything else stays for Next, in order.
TEST(FrameReader, TakeIfTakesOnlyTheNextWholeFrameOfItsCode) {
  TFrameReader reader(1 << 20);
  TFrame taken;
  const std::string cancel = Frame(wire::cmdCancel, "");
  reader.Feed(cancel.data(), 7);
  EXPECT_FALSE(reader.TakeIf(wire::cmdCancel, taken));  // not whole yet
  reader.Feed(cancel.data() + 7, cancel.size() - 7);
  EXPECT_FALSE(reader.TakeIf(wire::cmdVersion, taken));
  EXPECT_TRUE(reader.TakeIf(wire::cmdCancel, taken));
  EXPECT_EQ(taken.code, wire::cmdCancel);
  EXPECT_EQ(taken.header, cancel);  // as received: a sealed frame opens with it
  EXPECT_FALSE(reader.InsideFrame());
  const std::string both = Frame(wire::cmdVersion, "") + cancel;
  reader.Feed(both.data(), both.size());
  EXPECT_FALSE(reader.TakeIf(wire::cmdCancel, taken));  // behind another frame
  TFrame frame;
  std::string error;
  ASSERT_EQ(reader.Next(frame, error), TFrameReader::kFrame);
  EXPECT_EQ(frame.code, wire::cmdVersion);
  EXPECT_TRUE(reader.TakeIf(wire::cmdCancel, taken));
  EXPECT_EQ(reader.Next(frame, error), TFrameReader::kNeedMore);
  // A damaged header is left for Next to report.
  reader.Feed("garbage-header-bytes", 20);
  EXPECT_FALSE(reader.TakeIf(wire::cmdCancel, taken));
  EXPECT_EQ(reader.Next(frame, error), TFrameReader::kError);
}

TEST(FrameReader, MalformedHeadersStopTheStream) {
  struct Case {
    std::string bytes;
    const char* why;
  } cases[] = {
      {"XXXXXXXX00000000" "0495", "frame length is not hexadecimal"},
      {"0100000000000000" "0495", "exceeds the limit"},
      {"0000000000090000" "0495", "unknown payload flag"},
      {"00000000000000000A95", "frame code is not a number"},
  };
  for (const Case& c : cases) {
    TFrameReader reader(1 << 20);
    reader.Feed(c.bytes.data(), c.bytes.size());
    reader.Feed("more", 4);
    TFrame frame;
    std::string error;
    EXPECT_EQ(reader.Next(frame, error), TFrameReader::kError) << c.bytes;
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
    // Nothing after a bad header is ever taken for a frame.
    EXPECT_EQ(reader.Next(frame, error), TFrameReader::kError);
  }
}

TEST(FrameReader, AShortPayloadIsAnIncompleteFrame) {
  TFrameReader reader(1 << 20);
  std::string frame = Frame(492, "NAME");
  reader.Feed(frame.data(), frame.size() - 2);
  TFrame out;
  std::string error;
  EXPECT_EQ(reader.Next(out, error), TFrameReader::kNeedMore);
  EXPECT_TRUE(reader.InsideFrame());
}

}  // namespace
}  // namespace zserver
