// LXMalloc/LXFree against the C library's malloc/free for small blocks, on 1 and 4 threads.
// Each iteration allocates a batch of mixed small sizes and frees it again.
#include "lxcrt/alloc.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

constexpr int kBatch = 256;
const LONG_PTR kSizes[8] = {8, 24, 40, 64, 100, 200, 512, 1000};

struct LX {
  static void* Alloc(LONG_PTR n) { return LXMalloc(n); }
  static void Free(void* p) { LXFree(p); }
};
struct Libc {
  static void* Alloc(LONG_PTR n) { return malloc(size_t(n)); }
  static void Free(void* p) { free(p); }
};

template <class A>
void BM_SmallBlocks(benchmark::State& state) {
  void* blocks[kBatch];
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      blocks[i] = A::Alloc(kSizes[i % 8]);
      benchmark::DoNotOptimize(blocks[i]);
    }
    for (int i = 0; i < kBatch; ++i) A::Free(blocks[i]);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

BENCHMARK_TEMPLATE(BM_SmallBlocks, LX)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK_TEMPLATE(BM_SmallBlocks, Libc)->Threads(1)->Threads(4)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
