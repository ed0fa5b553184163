// MakeMatrix allocates nothing: every global operator new is counted around many calls.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "encoder/QRCoder.h"

namespace {
// Incremented by every replaced form of operator new; atomic so increments from any thread are not
// lost.
std::atomic<long> g_allocations{0};

// Shared by all four new forms: it counts, then mallocs. A zero-byte request asks for 1 byte,
// since malloc(0) may return null, which the throwing forms would turn into bad_alloc.
void* Allocate(std::size_t n) {
  ++g_allocations;
  return std::malloc(n ? n : 1);
}
}  // namespace

// The replacements pair malloc with free; GCC's check cannot see through the replacement.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t n) {
  if (void* p = Allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  if (void* p = Allocate(n)) return p;
  throw std::bad_alloc();
}
// The nothrow forms hand a null from malloc straight back instead of throwing.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
// Every delete form frees with free, matching Allocate's malloc; the sized forms ignore the size.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

TEST(Allocation, TheCounterSeesOperatorNew) {
  // A volatile sink keeps the compiler from removing the paired new and delete.
  static void* volatile sink = nullptr;
  const long before = g_allocations.load();
  sink = new int(3);
  delete static_cast<int*>(sink);
  sink = new char[40];
  delete[] static_cast<char*>(sink);
  // One scalar and one array new: a count of 2 shows the counter sees both, so the zero expected
  // below means something.
  EXPECT_EQ(g_allocations.load() - before, 2);
}

TEST(Allocation, MakeMatrixAllocatesNothing) {
  // Created before the baseline is read, so the coder's own allocation is not counted.
  auto q = std::make_unique<TQRCoder>();
  // Inputs made beforehand: short and long, every mode, fitting and not fitting.
  std::vector<std::vector<uint8_t>> inputs;
  for (std::string s : {std::string("https://example.com/tessaro?id=12345&lang=zh-CN"),
                        std::string(7089, '8'), std::string(7090, '8'), std::string(),
                        std::string(2900, 'q'), std::string("HELLO WORLD 0123456789"),
                        std::string(520, 'w')})
    inputs.emplace_back(s.begin(), s.end());
  std::vector<uint8_t> binary(1500);
  for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<uint8_t>(i * 131 + 7);
  inputs.push_back(binary);

  long built = 0;
  const long before = g_allocations.load();
  // 3 rounds × 8 inputs × 15 versions × 6 levels = 2160 calls. Version -1, version 41 and levels
  // -1 and 4 lie outside the ranges used elsewhere, so rejected calls must allocate nothing too.
  for (int round = 0; round < 3; ++round)
    for (const auto& input : inputs)
      for (int version = -1; version <= 41; version += 3)
        for (int level = -1; level <= 4; ++level) built += q->MakeMatrix(input, version, level) != 0;
  const long after = g_allocations.load();
  EXPECT_EQ(after - before, 0);
  EXPECT_GT(built, 100);  // the loop really encoded symbols
}

}  // namespace
