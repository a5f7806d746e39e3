// The container over bytes: the header both ways, revisions, and the walk
// over a frame's packets.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "common/bytes.h"
#include "vorn/container.h"

namespace {

TEST(Container, HeaderRoundTripAndRevisions) {
  const VornHeader hd = {{'V', 'R', 'N', 'g'}, 1000, 3, 400, 5, 320, 240, 30000, 1001, VORN_VIDEO_ALPHA, 2};
  uint8_t b[VORN_HEADER_BYTES];
  VornHeaderWrite(b, &hd);
  EXPECT_EQ(KorLe32(b + 20), 320u);  // width at offset 20
  VornHeader back;
  EXPECT_EQ(VornHeaderRead(b, &back), 'g');
  EXPECT_EQ(memcmp(&back, &hd, sizeof hd), 0);
  EXPECT_EQ(VornTableAt(&hd, VORN_TABLE_ID, 1), 44u + 4 * (2 * 2 + 1));
  EXPECT_EQ(VornIndexEnd(&hd), 44u + 24 + 4 * 6);
  const struct {
    char letter;
    int revision;
    uint32_t flags;
  } kCases[] = {{'e', 0, 0},
                {'f', 'f', VORN_FLAG_OLD_CODING | VORN_FLAG_CB_FIRST},
                {'g', 'g', VORN_FLAG_OLD_CODING | VORN_FLAG_CB_FIRST},
                {'h', 'h', VORN_FLAG_OLD_CODING},
                {'i', 'i', 0},
                {'j', 0, 0}};
  for (const auto& c : kCases) {
    b[3] = (uint8_t)c.letter;
    EXPECT_EQ(VornHeaderRead(b, &back), c.revision) << c.letter;
    EXPECT_EQ(VornRevisionFlags(c.revision), c.flags) << c.letter;
  }
}

TEST(Container, FramePacketsWalk) {
  // Three tracks: 8 bytes of packet, none, 4 bytes (the count word alone),
  // then 5 bytes of video.
  std::vector<uint8_t> f;
  auto put = [&](uint32_t v) {
    uint8_t w[4];
    KorPutLe32(w, v);
    f.insert(f.end(), w, w + 4);
  };
  put(8), put(100), put(7), put(0), put(4), put(0);
  for (int i = 0; i < 5; i++) f.push_back((uint8_t)i);
  uint32_t at[3];
  EXPECT_EQ(VornFramePackets(f.data(), (uint32_t)f.size(), 3, at), 24);
  EXPECT_EQ(at[0], 0u);
  EXPECT_EQ(at[1], 12u);
  EXPECT_EQ(at[2], 16u);
  const uint8_t* p;
  uint32_t n;
  EXPECT_EQ(VornFramePacket(f.data(), (uint32_t)f.size(), 3, 0, &p, &n), 24);
  EXPECT_EQ(p, f.data() + 4);
  EXPECT_EQ(n, 8u);
  VornFramePacket(f.data(), (uint32_t)f.size(), 3, 1, &p, &n);
  EXPECT_EQ(p, nullptr);
  // Packets past the frame's end, or too short for their count word.
  EXPECT_EQ(VornFramePacket(f.data(), 20, 3, 0, &p, &n), -1);
  KorPutLe32(f.data() + 12, 2);
  EXPECT_EQ(VornFramePackets(f.data(), (uint32_t)f.size(), 3, at), -1);
  EXPECT_EQ(VornFramePacket(nullptr, 0, 0, 0, &p, &n), -1);
}

}  // namespace
