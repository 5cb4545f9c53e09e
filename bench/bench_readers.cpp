// Image reader benchmark: small hostile files must read in time that
// follows their bytes, not what they declare. Each input is read through
// the image loader at depth 8 and at depth 32 a few times; the median and
// the slowest run are printed beside the goal. The image text file
// declares a 64 MB picture that must be made whatever the reader does, so
// its floor is printed too: that picture made (image_new), zeroed and
// freed, with no reading at all.
//
//   bench_readers [RUNS]          time the inputs
//   bench_readers --write DIR     write them to DIR (the fuzz regressions)
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "toolkit/images/image.h"
#include "toolkit/images/loader.h"

namespace {

// A 1x1 GIF whose image data is 1024 full sub-blocks of clear codes (3-bit
// codes, minimum code size 2), then one pixel and the end code: 256 KB
// that decode to a single pixel.
std::vector<uint8_t> gif_of_clear_codes() {
  std::vector<uint8_t> out{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255};
  out.insert(out.end(), {',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2});
  std::vector<uint8_t> lzw;
  uint32_t bits = 0;
  int count = 0;
  auto put = [&](int code) {
    bits |= uint32_t(code) << count;
    for (count += 3; count >= 8; count -= 8, bits >>= 8) lzw.push_back(uint8_t(bits));
  };
  while (lzw.size() < 1024 * 255 - 1) put(4);
  put(1);
  put(5);
  if (count > 0) lzw.push_back(uint8_t(bits));
  for (size_t at = 0; at < lzw.size(); at += 255) {
    size_t n = std::min<size_t>(255, lzw.size() - at);
    out.push_back(uint8_t(n));
    out.insert(out.end(), lzw.begin() + long(at), lzw.begin() + long(at + n));
  }
  out.push_back(0);
  out.push_back(';');
  return out;
}

// An image text file declaring 4096 x 4096 pixels of 32 bits whose pixel
// list is empty: 16.7 million pixels that all read as 0.
std::vector<uint8_t> text_without_pixels() {
  const std::string text =
      "/* QuorvInc image type 2 */\n"
      "/* depth  = 32 */\n"
      "/* width  = 4096 */\n"
      "/* height = 4096 */\n"
      "/* cmap_size = 0 */\n"
      "static Colour pixels[16777216] = {\n"
      "};\n";
  return std::vector<uint8_t>(text.begin(), text.end());
}

struct Input {
  const char *name;
  const char *file;
  std::vector<uint8_t> bytes;
};

// The floor of a file declaring width x height pixels of 32 bits.
double floor_ms(int width, int height) {
  auto start = std::chrono::steady_clock::now();
  Image *image = image_new(width, height, 32);
  for (int y = 0; image && y < height; y++) std::memset(image->rows32[y], 0, size_t(width) * 4);
  image_free(image);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double read_ms(const std::vector<uint8_t> &bytes, int depth, bool *read) {
  FILE *stream = fmemopen(const_cast<uint8_t *>(bytes.data()), bytes.size(), "rb");
  auto start = std::chrono::steady_clock::now();
  Image *image = stream ? image_load_stream(stream, depth) : nullptr;
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  *read = image != nullptr;
  image_free(image);
  if (stream) std::fclose(stream);
  return ms;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<Input> inputs = {
      {"GIF 1x1, 256 KB of clear codes", "gif-clear-codes-256k.gif", gif_of_clear_codes()},
      {"image text 4096x4096, no pixels", "text-4096-no-pixels.txt", text_without_pixels()},
  };
  if (argc == 3 && std::string(argv[1]) == "--write") {
    for (const Input &input : inputs) {
      std::string path = std::string(argv[2]) + "/" + input.file;
      FILE *f = std::fopen(path.c_str(), "wb");
      if (!f || std::fwrite(input.bytes.data(), 1, input.bytes.size(), f) != input.bytes.size() || std::fclose(f)) {
        std::fprintf(stderr, "bench_readers: cannot write %s\n", path.c_str());
        return 1;
      }
    }
    return 0;
  }
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::printf("%-34s %8s %5s %12s %12s   goal\n", "input", "bytes", "depth", "median ms", "slowest ms");
  int slow = 0;
  for (const Input &input : inputs)
    for (int depth : {8, 32}) {
      std::vector<double> times;
      bool read = false;
      for (int i = 0; i < runs; i++) times.push_back(read_ms(input.bytes, depth, &read));
      std::sort(times.begin(), times.end());
      std::printf("%-34s %8zu %5d %12.3f %12.3f   < 100 ms%s\n", input.name, input.bytes.size(), depth,
                  times[times.size() / 2], times.back(), read ? "" : "  (not read!)");
      if (times[times.size() / 2] >= 100 || !read) slow++;
    }
  std::vector<double> times;
  for (int i = 0; i < runs; i++) times.push_back(floor_ms(4096, 4096));
  std::sort(times.begin(), times.end());
  std::printf("%-34s %8s %5d %12.3f %12.3f   (no reading)\n", "floor: a 4096x4096 image made, zeroed", "-", 32,
              times[times.size() / 2], times.back());
  return slow ? 1 : 0;
}
