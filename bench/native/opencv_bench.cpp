// Native side-by-side of the picture and byte kernels with the nearest OpenCV calls on the
// same 4096 x 4096 BGRA buffers, each timed in rounds between memcpy of the same bytes.
// OpenCV runs single-threaded and then with its default threads; the banded kernels run on
// one thread and on one thread per processor. Built and run by tools/bench-opencv only.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "memory/kernels/block.h"
#include "memory/kernels/search.h"
#include "memory/kernels/swap.h"
#include "picture/kernels/convolution.h"
#include "picture/kernels/matrix.h"
#include "picture/kernels/tone.h"
#include "picture/kernels/transform.h"

namespace {

constexpr int kSide = 4096;
// 4096 * 4096 * 4 is 67,108,864 bytes, the 64 MiB named in the last line printed. The byte kernels
// use the same size, so one memcpy yardstick fits all rows.
constexpr size_t kBytes = size_t(kSide) * kSide * 4;
constexpr int kRounds = 7;

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
double timeOnce(const std::function<void()>& f) {
  const double t0 = now();
  f();
  return now() - t0;
}
// Takes its own copy, so sorting leaves the caller's order alone. The list must not be empty.
// Seven values give the one at index 3; eight give the mean of those at 3 and 4.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct Buffers {
  std::vector<uint8_t> copyFrom = std::vector<uint8_t>(kBytes, 0x5A), copyTo = std::vector<uint8_t>(kBytes);
};
// Points at a local of main, which has to set it before the first measure.
Buffers* gCopies;
std::vector<double> gAllCopies;

// Median of the op and of the memcpy rounds around it, in ms.
struct Timing {
  double ms, copyMs;
};
// The first copy and op are not timed: they touch the pages and let the op's scratch memory grow,
// so that cost stays out of the rounds. bytes may not exceed kBytes, the size of the copy buffers.
Timing measure(const std::function<void()>& op, size_t bytes) {
  auto copy = [bytes] { memcpy(gCopies->copyTo.data(), gCopies->copyFrom.data(), bytes); };
  copy();
  op();
  std::vector<double> ops, copies;
  // One more copy than ops, so that each op runs between two copies: 8 copies around 7 ops. A
  // machine that slows down midway then slows the yardstick along with the op.
  for (int r = 0; r <= kRounds; ++r) {
    copies.push_back(timeOnce(copy));
    if (r < kRounds) ops.push_back(timeOnce(op));
  }
  // Kept in seconds for the summary at the end of main; only the returned medians are turned into
  // milliseconds.
  gAllCopies.insert(gAllCopies.end(), copies.begin(), copies.end());
  return {median(ops) * 1e3, median(copies) * 1e3};
}

// The calling thread takes band 0 itself, so a count of 1 starts no thread. All threads are joined
// before returning, because context belongs to the caller and may be gone afterwards. Threads are
// started anew on each call, and that cost is part of the time measured.
void runOnThreads(const BandRunner*, int count, void (*body)(void*, int), void* context) {
  std::vector<std::thread> threads;
  for (int b = 1; b < count; ++b) threads.emplace_back(body, context, b);
  body(context, 0);
  for (auto& t : threads) t.join();
}
const BandRunner* threadsRunner() {
  // hardware_concurrency may answer 0 when the number is unknown, hence the floor of 1; kMaxBands
  // is the upper limit. Being static, the runner outlives every call that is handed its address.
  static BandRunner r{runOnThreads, std::min<int>(kMaxBands, std::max(1u, std::thread::hardware_concurrency()))};
  return &r;
}

// Runs all rounds of ours before any of theirs, and each side is divided by the memcpy median of
// its own rounds. The last ratio is ours over theirs, so 0.50 means half the time. When it
// returns, both outputs hold their results, which is what the verdict lines after a row compare.
void row(const char* name, const std::function<void()>& ours, const std::function<void()>& theirs,
         const char* same, size_t bytes = kBytes) {
  const Timing a = measure(ours, bytes), b = measure(theirs, bytes);
  printf("%-40s %8.2f %7.2f   %8.2f %7.2f   %7.2f  %s\n", name, a.ms, a.ms / a.copyMs, b.ms, b.ms / b.copyMs,
         a.ms / b.ms, same);
  // Shows each row as soon as it is done, even when the output goes to a pipe or a file.
  fflush(stdout);
}

const char* verdict(bool same) { return same ? "same bytes" : "DIFFERENT BYTES"; }

}  // namespace

int main(int argc, char** argv) {
  const bool threaded = argc > 1 && std::string(argv[1]) == "--threads";
  // A negative count gives OpenCV its default number of threads back; 1 makes it run without any
  // of its own.
  cv::setNumThreads(threaded ? -1 : 1);
  Buffers copies;
  gCopies = &copies;
  // Allocated once in the size and type the calls produce, so OpenCV writes into ocv without
  // allocating inside the timings. Matrices made this way have no gaps between rows, which lets
  // the code below treat each as one run of kBytes.
  cv::Mat src(kSide, kSide, CV_8UC4), ocv(kSide, kSide, CV_8UC4), mine(kSide, kSide, CV_8UC4);
  // The fixed seed gives the same pixels in every run, so times from different runs can be
  // compared.
  std::mt19937 rng(2);
  for (size_t i = 0; i < kBytes; i += 4) {
    const uint32_t v = rng();
    memcpy(src.data + i, &v, 4);
  }
  // A view only borrows the matrix's memory, so src and mine must not be reallocated while from
  // and to are in use.
  auto view = [](cv::Mat& m) { return Pixels32{m.data, static_cast<ptrdiff_t>(m.step), m.cols, m.rows}; };
  const Pixels32 from = view(src), to = view(mine);
  auto equal = [&] { return std::memcmp(mine.data, ocv.data, kBytes) == 0; };
  const BandRunner* runner = threaded ? threadsRunner() : nullptr;
  const int bands = bandsFor(runner, int64_t{kSide} * kSide, kSide);

  printf("OpenCV %s, %s; kernels' bands: %d\n", CV_VERSION, threaded ? "default threads" : "setNumThreads(1)",
         bands);
  printf("%-40s %8s %7s   %8s %7s   %7s\n", "kernel vs OpenCV", "ours ms", "/memcpy", "OpenCV", "/memcpy",
         "ours/CV");
  if (!threaded) {
    bool same = true;
    row("invertRect vs bitwise_not", [&] { invertRect(to, from, 0, 0, kSide, kSide); },
        [&] { cv::bitwise_not(src, ocv); }, "");
    // bitwise_not inverts the fourth byte as well, so only the first three bytes of each pixel are
    // compared here; the rows below compare all four through equal.
    for (size_t i = 0; i < kBytes; i += 4) same = same && memcmp(mine.data + i, ocv.data + i, 3) == 0;
    printf("%-40s %s (blue, green, red)\n", "", verdict(same));
    row("mirrorTopBottom vs flip 0", [&] { mirrorTopBottom(to, from); }, [&] { cv::flip(src, ocv, 0); }, "");
    printf("%-40s %s\n", "", verdict(equal()));
    row("mirrorLeftRight vs flip 1", [&] { mirrorLeftRight(to, from); }, [&] { cv::flip(src, ocv, 1); }, "");
    printf("%-40s %s\n", "", verdict(equal()));
    row("rotate180 vs rotate 180", [&] { rotate180(to, from); }, [&] { cv::rotate(src, ocv, cv::ROTATE_180); }, "");
    printf("%-40s %s\n", "", verdict(equal()));
    // The two libraries count the angle in opposite directions: 90 here goes with OpenCV's
    // counter-clockwise turn and 270 with its clockwise one. The picture is square, so the turned
    // result still fits the same matrix.
    row("rotate90 vs rotate 90 counter-clockwise", [&] { rotate90(to, from); },
        [&] { cv::rotate(src, ocv, cv::ROTATE_90_COUNTERCLOCKWISE); }, "");
    printf("%-40s %s\n", "", verdict(equal()));
    row("rotate270 vs rotate 90 clockwise", [&] { rotate270(to, from); },
        [&] { cv::rotate(src, ocv, cv::ROTATE_90_CLOCKWISE); }, "");
    printf("%-40s %s\n", "", verdict(equal()));
    ToneTables t;
    fillBrightnessLinearTable(t.red, 300);
    fillBrightnessLinearTable(t.green, -300);
    fillContrastTable(t.blue, 1000);
    // LUT looks up each channel in the table's channel of the same position, so the entries go in
    // as blue, green, red. The 0 in fourth place makes the fourth byte of each output pixel 0, and
    // equal expects the same of applyTone.
    cv::Mat lut(1, 256, CV_8UC4);
    for (int c = 0; c < 256; ++c) {
      lut.at<cv::Vec4b>(0, c) = cv::Vec4b(t.blue[c], t.green[c], t.red[c], 0);
    }
    row("applyTone (table pass) vs LUT", [&] { applyTone(to, from, t); }, [&] { cv::LUT(src, lut, ocv); }, "");
    printf("%-40s %s\n", "", verdict(equal()));
    // The call is the same as in the row above, so it is the contents of the tables alone that can
    // lead applyTone to another pass.
    ToneTables affine;
    fillContrastTable(affine.red, 0.5);
    fillCustomTable(affine.green, 1.2, 3);
    fillBrightnessLinearTable(affine.blue, 40);
    for (int c = 0; c < 256; ++c) lut.at<cv::Vec4b>(0, c) = cv::Vec4b(affine.blue[c], affine.green[c], affine.red[c], 0);
    row("applyTone (vector pass) vs LUT", [&] { applyTone(to, from, affine); }, [&] { cv::LUT(src, lut, ocv); }, "");
    printf("%-40s %s\n", "", verdict(equal()));
  }

  // Filters: speed only, ours are exact to their own formulas.
  const double grey[25] = {0.299, 0.587, 0.114, 0, 0, 0.299, 0.587, 0.114, 0, 0, 0.299, 0.587, 0.114};
  // OpenCV's channels start with blue, so the weights stand in reverse order to those of grey. A
  // pixel with blue 100, green 50, red 200 becomes 11.4 + 29.35 + 59.8 = 100.55 in all three
  // channels.
  cv::Matx34f greyCv(0.114f, 0.587f, 0.299f, 0, 0.114f, 0.587f, 0.299f, 0, 0.114f, 0.587f, 0.299f, 0);
  cv::Mat greyM(3, 4, CV_32F);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) greyM.at<float>(r, c) = greyCv(r, c);
  // transform writes as many channels as the matrix has rows. The fourth row of zeros keeps the
  // output at four channels, as ocv has, with the last one 0.
  cv::Mat greyM4 = cv::Mat::zeros(4, 4, CV_32F);
  greyM.copyTo(greyM4(cv::Rect(0, 0, 4, 3)));
  ColourTables tables;
  row("applyColourMatrix grey vs transform",
      [&] { applyColourMatrix(to, from, grey, matrixRectangle(0, 0, 0, 0, kSide, kSide), &tables, runner); },
      [&] { cv::transform(src, ocv, greyM4); }, "speed only");
  // Both kernels add up to 1, so brightness is kept. The sixteenths are exact in binary and the
  // tenths are not, which gives the convolution an easy and a hard set of weights.
  const double sixteenths[kConvolutionTaps] = {1 / 16., 4 / 16., 6 / 16., 4 / 16., 1 / 16.};
  const double tenths[kConvolutionTaps] = {0.1, 0.2, 0.4, 0.2, 0.1};
  // Allocated ahead of both rows, so their timings hold no allocation of ours.
  std::vector<uint8_t> scratch(convolutionBandScratchBytes(kSide, tenths, tenths, 5, 7, kMaxBands));
  cv::Mat k16 = (cv::Mat_<float>(1, 5) << 1 / 16.f, 4 / 16.f, 6 / 16.f, 4 / 16.f, 1 / 16.f);
  cv::Mat k10 = (cv::Mat_<float>(1, 5) << 0.1f, 0.2f, 0.4f, 0.2f, 0.1f);
  // The depth of -1 keeps the source's 8 bits per channel, and the one kernel serves for rows and
  // columns alike.
  row("convolveInBands sixteenths vs sepFilter2D",
      [&] { convolveInBands(to, from, sixteenths, sixteenths, 5, 7, scratch.data(), bands, runner); },
      [&] { cv::sepFilter2D(src, ocv, -1, k16, k16); }, "speed only");
  row("convolveInBands tenths vs sepFilter2D",
      [&] { convolveInBands(to, from, tenths, tenths, 5, 7, scratch.data(), bands, runner); },
      [&] { cv::sepFilter2D(src, ocv, -1, k10, k10); }, "speed only");
  // The weights read the same backwards, so it makes no difference that filter2D does not flip its
  // kernel. They add up to 40, so a flat area of 7 would give 280 and is cut off at 255.
  const int32_t dense[25] = {1, -2, 3, -1, 2, 0, 4, -3, 5, 1, -2, 6, 12, 6, -2, 1, 5, -3, 4, 0, 2, -1, 3, -2, 1};
  // A 3 x 3 cross inside the 5 x 5 window; the five weights left out are 0. The sum is 5 - 4 = 1,
  // so flat areas keep their value.
  const int32_t sharpen[25] = {0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, -1, 5, -1, 0, 0, 0, -1, 0, 0};
  cv::Mat denseCv(5, 5, CV_32F), sharpenCv(5, 5, CV_32F);
  for (int i = 0; i < 25; ++i) {
    // Row by row: weight 13 lands in row 2, column 3.
    denseCv.at<float>(i / 5, i % 5) = float(dense[i]);
    sharpenCv.at<float>(i / 5, i % 5) = float(sharpen[i]);
  }
  SpatialScratch spatial;
  row("filterSpatial dense 5 x 5 vs filter2D",
      [&] { filterSpatial(to, from, dense, 0, 1.0, 7, matrixRectangle(0, 0, 0, 0, kSide, kSide), &spatial, runner); },
      [&] { cv::filter2D(src, ocv, -1, denseCv); }, "speed only");
  row("filterSpatial sharpen vs filter2D",
      [&] { filterSpatial(to, from, sharpen, 0, 1.0, 7, matrixRectangle(0, 0, 0, 0, kSide, kSide), &spatial, runner); },
      [&] { cv::filter2D(src, ocv, -1, sharpenCv); }, "speed only");

  if (!threaded) {
    // Byte kernels over 64 MiB of noise, against the C library and the standard library.
    std::vector<uint8_t> text(kBytes), work(kBytes);
    uint32_t seed = 0x9E3779B9u;
    for (auto& b : text) {
      seed ^= seed << 13;
      seed ^= seed >> 17;
      seed ^= seed << 5;
      b = static_cast<uint8_t>(seed >> 7);
    }
    // Sixteen given bytes among 2^26 random positions match with a chance of about 2^-102, so both
    // searches can be expected to go through the whole text.
    const uint8_t pattern[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17};
    printf("%-40s %8s %7s   %8s %7s   %7s\n", "byte kernel vs library", "ours ms", "/memcpy", "theirs", "/memcpy",
           "ours/lib");
    ptrdiff_t a = 0, b = 0;
    row("findBytes vs memmem", [&] { a = findBytes(text.data(), kBytes, pattern, 16); },
        [&] { b = memmem(text.data(), kBytes, pattern, 16) ? 0 : -1; }, "");
    printf("%-40s %s\n", "", a == b ? "same answer" : "DIFFERENT ANSWERS");
    row("findBytes vs std::search horspool", [&] { a = findBytes(text.data(), kBytes, pattern, 16); },
        [&] {
          // The searcher builds its skip table here, inside the timed call, so theirs includes the
          // preparation as well as the search.
          auto at = std::search(text.begin(), text.end(),
                                std::boyer_moore_horspool_searcher(pattern, pattern + 16));
          b = at == text.end() ? -1 : at - text.begin();
        },
        "");
    printf("%-40s %s\n", "", a == b ? "same answer" : "DIFFERENT ANSWERS");
    row("fillRange vs memset", [&] { fillRange(ByteBlock{work.data(), int32_t(kBytes)}, 0, int32_t(kBytes), 0x5A); },
        [&] { memset(work.data(), 0x5A, kBytes); }, "");
    // Both sides swap the same buffer in place, so each round works on what the last one left.
    // Only the speed is of interest, and no verdict follows.
    row("swapBytes32 vs __builtin_bswap32 loop", [&] { swapBytes32(work.data(), kBytes); },
        [&] {
          uint32_t* p = reinterpret_cast<uint32_t*>(work.data());
          for (size_t i = 0; i < kBytes / 4; ++i) p[i] = __builtin_bswap32(p[i]);
        },
        "");
  }
  // Sorting puts the extremes at the ends. The list is never empty, since the filter rows run in
  // both modes: 17 rows of two sides with 8 copies each make 272 copies, or 80 with --threads and
  // its 5 rows.
  std::sort(gAllCopies.begin(), gAllCopies.end());
  printf("memcpy of 64 MiB: min %.2f, median %.2f, max %.2f ms over %zu copies\n", gAllCopies.front() * 1e3,
         median(gAllCopies) * 1e3, gAllCopies.back() * 1e3, gAllCopies.size());
  return 0;
}
