// Throughput of the kanji converter (Google Benchmark):
//   BM_BodyToJis    "-j" on a mail-body sized and on a large Shift_JIS text (bytes/s)
//   BM_HeaderToMime "-jM" on header-sized texts, one conversion per iteration (items/s)
// Run it alone for the full table, e.g. nel-bench-kanji --benchmark_filter=Header
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "nelkanji.h"
#include "nelstring.h"
#include "sjistext.h"

namespace {

void BM_BodyToJis(benchmark::State& state)
{
    std::string strIn = nelbench::ShiftJisText((size_t)state.range(0));
    size_t nOut = 0;
    for (auto _ : state) {
        CNelString strOut = kanji_main("-j", strIn.data(), (int)strIn.size());
        nOut = std::strlen(strOut.pszText);
        benchmark::DoNotOptimize(strOut.pszText);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)strIn.size());
    state.counters["out_per_in"] = (double)nOut / (double)strIn.size();
}
BENCHMARK(BM_BodyToJis)
    ->Arg(64 << 10)
    ->Arg(10 << 20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

// The way the mail sender encodes a subject or an address text.
void BM_HeaderToMime(benchmark::State& state)
{
    std::vector<std::string> aryText = nelbench::HeaderTexts(64);
    size_t nBytes = 0, i = 0;
    for (auto _ : state) {
        const std::string& str = aryText[i++ % aryText.size()];
        CNelString strOut = CNelString::KanjiConv("-jM", str.c_str());
        benchmark::DoNotOptimize(strOut.pszText);
        nBytes += str.size();
    }
    state.SetItemsProcessed((int64_t)state.iterations());
    state.SetBytesProcessed((int64_t)nBytes);
}
BENCHMARK(BM_HeaderToMime)->UseRealTime()->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
