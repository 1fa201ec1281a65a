#pragma once
// The 320 x 200 picture as a frame of a video to share: width x height at 4:3, scaled the way
// the window scales it (host/sharp_scaling.h: nearest-neighbour up to whole multiples of the
// picture that cover the size, then linear down to it), in Y'CbCr 4:2:0 with BT.709's
// coefficients and limited range (Y' 16..235, Cb and Cr 16..240), the form browsers and
// phones play.
//
// Every step is linear, so the work is done on the palette's own Y', Cb and Cr: each output
// column blends at most two source columns and each row at most two source rows, with the
// weights of the linear step; a chroma sample is the mean of its four luma positions.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/sharp_scaling.h"

namespace host {

class SharpYuvScaler {
  public:
    // width and height even, width x 3 = height x 4.
    SharpYuvScaler(int width, int height);

    int Width() const { return width_; }
    int Height() const { return height_; }
    // The Y' plane, then Cb and Cr at half the width and half the height.
    size_t FrameBytes() const { return size_t(width_) * height_ * 3 / 2; }

    // pixels: 320 x 200 palette indices; dac: 256 entries of three 6-bit components.
    void Convert(const uint8_t* pixels, const uint8_t* dac, uint8_t* out);

  private:
    // Where one output position takes its two source positions, and the second's weight in
    // 256ths.
    struct Tap {
        uint16_t first, second;
        uint32_t weight;
    };
    static std::vector<Tap> Taps(int outSize, int stageSize, int sourceSize);

    int width_, height_;
    std::vector<Tap> columns_, rows_;
    // Each source row blended across: Y' for every output column, Cb and Cr summed over each
    // pair of output columns. Fixed point: a palette value x 16 times the weights' 256. And
    // the same rounded to 8 bits, which is what the output rows that fall within one source row
    // are (most of them: a row of the picture spans 5.4 rows at 1080).
    std::vector<uint32_t> rowY_, rowCb_, rowCr_;
    std::vector<uint8_t> roundY_, roundCb_, roundCr_;
};

// BT.709 limited-range Y'CbCr of an 8-bit RGB colour, exact (the reference of the tests).
void Bt709(double r, double g, double b, double& y, double& cb, double& cr);

}  // namespace host
