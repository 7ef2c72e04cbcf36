// The byte remap's vector kernels against its portable one: the remap itself
// on every length around the vector blocks, at every alignment, in place and
// not; and the Huffman decoder's 8-bit-code streams (valid ones of every
// block size, and the same streams damaged at their end, where the
// acceptance rules are) decoded with each kernel giving the same result as
// with the portable one. A kernel this processor does not run is skipped
// with a message saying so.
#include "PELMWebByteRemap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "PELMWebHuffmanDecoder.h"
#include "PELMWebHuffmanTestInputs.h"

namespace {

using Kernel = PELMWebByteRemap::Kernel;

// Uses `kernel` while it lives.
class KernelScope {
 public:
  explicit KernelScope(Kernel kernel) : _previous(PELMWebByteRemap::SetKernel(kernel)) {}
  ~KernelScope() { PELMWebByteRemap::SetKernel(_previous); }
  bool Active(Kernel kernel) const { return PELMWebByteRemap::ActiveKernel() == kernel; }

 private:
  Kernel _previous;
};

std::pair<HRESULT, std::string> Decode(const std::vector<unsigned char>& stream) {
  char* output = nullptr;
  ULONG length = 0;
  PELMWebHuffmanDecoder decoder;
  const HRESULT rc =
      decoder.Decompress(reinterpret_cast<const char*>(stream.data()), static_cast<ULONG>(stream.size()), output, length);
  std::string decoded(output == nullptr ? "" : std::string(output, length));
  std::free(output);
  return {rc, decoded};
}

class PELMWebByteRemapKernel : public testing::TestWithParam<Kernel> {
 protected:
  void SetUp() override {
    _scope = std::make_unique<KernelScope>(GetParam());
    if (!_scope->Active(GetParam()))
      GTEST_SKIP() << "this processor does not run the " << PELMWebByteRemap::KernelName(GetParam())
                   << " kernel; its tests run on processors that have it";
  }
  std::unique_ptr<KernelScope> _scope;
};

TEST_P(PELMWebByteRemapKernel, RemapsEveryLengthAndAlignmentAsThePortableLoop) {
  std::mt19937 rng(7);
  unsigned char table[256];
  for (unsigned i = 0; i < 256; ++i) table[i] = static_cast<unsigned char>(rng());
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 300; ++n) lengths.push_back(n);
  for (std::size_t n : {1023u, 1024u, 1025u, 4095u, 4096u, 4097u, 65537u}) lengths.push_back(n);
  std::vector<unsigned char> input(65537 + 64);
  for (unsigned char& b : input) b = static_cast<unsigned char>(rng());
  // The input at every offset within a cache line of the output.
  for (const std::size_t n : lengths)
    for (std::size_t offset = 0; offset < 64; offset += n > 300 ? 9 : 1) {
      SCOPED_TRACE(std::to_string(n) + " bytes at offset " + std::to_string(offset));
      const unsigned char* in = input.data() + offset;
      const std::size_t at = offset % 3;
      std::vector<unsigned char> expected(n), out(n + 8, 0xAA), inPlace(in, in + n);
      for (std::size_t i = 0; i < n; ++i) expected[i] = table[in[i]];
      PELMWebByteRemap::Apply(table, in, n, out.data() + at);
      ASSERT_EQ(std::vector<unsigned char>(out.begin() + static_cast<long>(at), out.begin() + static_cast<long>(at + n)),
                expected);
      for (std::size_t i = 0; i < at; ++i) ASSERT_EQ(out[i], 0xAA) << "wrote before the start";
      ASSERT_EQ(out[at + n], 0xAA) << "wrote past the end";
      PELMWebByteRemap::Apply(table, inPlace.data(), n, inPlace.data());
      ASSERT_EQ(inPlace, expected);
    }
  // A large remap, to an output that does not start on a vector boundary.
  const std::size_t large = (std::size_t{16} << 20) + 77;
  std::vector<unsigned char> big(large), out(large + 1);
  for (std::size_t i = 0; i < large; ++i) big[i] = static_cast<unsigned char>(i * 131 + (i >> 9));
  PELMWebByteRemap::Apply(table, big.data(), large, out.data() + 1);
  for (std::size_t i = 0; i < large; ++i)
    if (out[i + 1] != table[big[i]]) FAIL() << "byte " << i << " of a large remap";
}

TEST_P(PELMWebByteRemapKernel, DecodesEightBitCodeStreamsAsThePortableKernel) {
  std::mt19937 rng(11);
  for (const std::size_t n : {64u, 65u, 127u, 255u, 256u, 257u, 1000u, 4096u, 4159u, 100000u}) {
    std::string input(n, '\0');
    for (char& c : input) c = static_cast<char>(rng());
    std::vector<unsigned char> valid = pelmweb_test::HuffmanCompress(input);
    // The stream as it is, cut short, with each ending its acceptance rules
    // look at changed, and with a byte past its end.
    std::vector<std::vector<unsigned char>> streams = {valid};
    for (std::size_t cut : {1u, 2u, 3u, 9u})
      if (valid.size() > cut) streams.emplace_back(valid.begin(), valid.end() - static_cast<long>(cut));
    for (std::size_t back = 1; back <= 3 && back <= valid.size(); ++back)
      for (const unsigned value : {0u, 1u, 7u, 8u, 255u}) {
        streams.push_back(valid);
        streams.back()[valid.size() - back] = static_cast<unsigned char>(value);
      }
    streams.push_back(valid);
    streams.back().push_back(0);
    for (std::size_t s = 0; s < streams.size(); ++s) {
      SCOPED_TRACE(std::to_string(n) + " bytes, stream variant " + std::to_string(s));
      const auto withKernel = Decode(streams[s]);
      std::pair<HRESULT, std::string> portable;
      {
        KernelScope scalar(Kernel::kScalar);
        portable = Decode(streams[s]);
      }
      ASSERT_EQ(withKernel.first, portable.first);
      ASSERT_EQ(withKernel.second, portable.second);
      if (s == 0) {
        ASSERT_EQ(withKernel.second, input);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, PELMWebByteRemapKernel,
                         testing::Values(Kernel::kScalar, Kernel::kAvx2, Kernel::kAvx512Vbmi),
                         [](const testing::TestParamInfo<Kernel>& info) {
                           return std::string(PELMWebByteRemap::KernelName(info.param));
                         });

}  // namespace
