// The program's own picture operations: crop views, padding with a colour
// and the one-in, one-out deinterlacer.
#include <gtest/gtest.h>

#include "transcoder/transcode.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace {

// Owns one AVFrame whose buffer is allocated for the given size and pixel format; the destructor
// frees both.
struct FrameHolder {
  AVFrame *f = av_frame_alloc();
  FrameHolder(int w, int h, AVPixelFormat fmt) {
    f->width = w;
    f->height = h;
    f->format = fmt;
    av_frame_get_buffer(f, 0);
  }
  ~FrameHolder() { av_frame_free(&f); }
  // Returns a reference to byte x of row y in a plane, where x counts bytes rather than pixels;
  // rows are stepped by linesize because a row may be wider than the picture.
  uint8_t &at(int plane, int x, int y) { return f->data[plane][y * f->linesize[plane] + x]; }
};

}  // namespace

TEST(MediaPictures, CropViewOffsetsEveryPlane) {
  FrameHolder src(16, 8, AV_PIX_FMT_YUV420P);
  for (int p = 0; p < 3; p++)
    for (int y = 0; y < (p ? 4 : 8); y++)
      for (int x = 0; x < (p ? 8 : 16); x++) src.at(p, x, y) = (uint8_t)(p * 100 + y * 10 + x);
  AVFrame view{};
  // The expectations below show that the arguments 2, 4 mean row 2 and column 4, so the view's
  // first luma byte is source byte (4, 2).
  crop_view(&view, src.f, AV_PIX_FMT_YUV420P, 2, 4);
  EXPECT_EQ(view.data[0][0], src.at(0, 4, 2));
  // Chroma moves by half the bands.
  EXPECT_EQ(view.data[1][0], src.at(1, 2, 1));
  EXPECT_EQ(view.data[2][0], src.at(2, 2, 1));
  EXPECT_EQ(view.linesize[0], src.f->linesize[0]);

  // A packed format moves by whole pixels.
  FrameHolder rgb(8, 4, AV_PIX_FMT_RGB24);
  // RGB24 has 3 bytes per pixel, so byte 9 of row 1 is pixel 3, the first byte of a view cropped
  // by 1 row and 3 pixels.
  rgb.at(0, 3 * 3, 1) = 77;
  crop_view(&view, rgb.f, AV_PIX_FMT_RGB24, 1, 3);
  EXPECT_EQ(view.data[0][0], 77);
}

TEST(MediaPictures, PadFillsBandsAndCopiesInside) {
  FrameHolder dst(8, 8, AV_PIX_FMT_YUV420P);
  FrameHolder src(4, 4, AV_PIX_FMT_YUV420P);
  for (int p = 0; p < 3; p++)
    for (int y = 0; y < (p ? 2 : 4); y++)
      for (int x = 0; x < (p ? 2 : 4); x++) src.at(p, x, y) = 200;
  const int colour[3] = {16, 128, 130};
  // The 4x4 source should land in rows and columns 2 to 5 of the 8x8 destination, with 2-pixel
  // bands on every side.
  ASSERT_EQ(pad_picture(dst.f, src.f, 8, 8, AV_PIX_FMT_YUV420P, 2, 2, 2, 2, colour), 0);
  for (int y = 0; y < 8; y++) {
    for (int x = 0; x < 8; x++) {
      bool inside = x >= 2 && x < 6 && y >= 2 && y < 6;
      EXPECT_EQ(dst.at(0, x, y), inside ? 200 : 16) << x << "," << y;
    }
  }
  EXPECT_EQ(dst.at(1, 0, 0), 128);
  EXPECT_EQ(dst.at(2, 0, 0), 130);
  // In 4:2:0 chroma the 2-pixel bands are 1 sample wide, so chroma (0,0) is pad colour and (1,1)
  // is copied.
  EXPECT_EQ(dst.at(1, 1, 1), 200);
  // Formats without separate colour planes are refused.
  FrameHolder rgb(8, 8, AV_PIX_FMT_RGB24);
  // A null source is passed because the call is expected to return -1 for RGB24.
  EXPECT_EQ(pad_picture(rgb.f, nullptr, 8, 8, AV_PIX_FMT_RGB24, 2, 2, 2, 2, colour), -1);
}

TEST(MediaPictures, DeinterlaceKeepsEvenLinesAndFiltersOddOnes) {
  FrameHolder src(8, 8, AV_PIX_FMT_YUV420P), dst(8, 8, AV_PIX_FMT_YUV420P);
  // Even lines 100, odd lines 20: a combed picture.
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) src.at(0, x, y) = (y & 1) ? 20 : 100;
  for (int p = 1; p < 3; p++)
    for (int y = 0; y < 4; y++)
      for (int x = 0; x < 4; x++) src.at(p, x, y) = 128;
  ASSERT_EQ(deinterlace_picture(dst.f, src.f, AV_PIX_FMT_YUV420P, 8, 8), 0);
  // Even rows 0 and 2 keep their source value of 100.
  EXPECT_EQ(dst.at(0, 3, 0), 100);
  EXPECT_EQ(dst.at(0, 3, 2), 100);
  // (-20 + 4*100 + 2*20 + 4*100 - 20) / 8 = 100: the comb is gone.
  EXPECT_EQ(dst.at(0, 3, 3), 100);
  // The taps -1, 4, 2, 4, -1 sum to 8, so flat chroma of 128 stays 128 after the division by 8.
  EXPECT_EQ(dst.at(1, 1, 1), 128);
}

TEST(MediaPictures, DeinterlaceRefusesWhatItCannotHandle) {
  struct Case {
    int w, h;
    AVPixelFormat fmt;
  } cases[] = {
      {10, 8, AV_PIX_FMT_YUV420P}, {8, 6, AV_PIX_FMT_YUV420P}, {8, 8, AV_PIX_FMT_RGB24}, {8, 8, AV_PIX_FMT_NV12}};
  for (const Case &k : cases) {
    FrameHolder src(k.w, k.h, k.fmt), dst(k.w, k.h, k.fmt);
    // Each case is expected to fail, and the message names the size and format of a case that does
    // not.
    EXPECT_EQ(deinterlace_picture(dst.f, src.f, k.fmt, k.w, k.h), -1) << k.w << "x" << k.h << " " << k.fmt;
  }
}
