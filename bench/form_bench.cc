/* The parameter file's reader and writer: the form written for each mode
 * with every module, whole files read back through the same line loop as
 * the collection (fgets into a 6144-byte line, then cfg_getParams) as they
 * grow, and single value lines as they lengthen. */
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "tarncfg.h"

static std::string render_form(int mode, int mask)
{
    char *buf = nullptr;
    size_t size = 0;
    FILE *fp = open_memstream(&buf, &size);
    cfg_createInpFile(fp, mode, mask);
    fclose(fp);
    std::string form(buf, size);
    free(buf);
    return form;
}

static void BM_WriteForm(benchmark::State &state)
{
    int mode = (int)state.range(0);
    FILE *out = fopen("/dev/null", "we");
    for (auto _ : state)
        benchmark::DoNotOptimize(cfg_createInpFile(out, mode, 7));
    fclose(out);
}

static void read_file(FILE *fp)
{
    char line[6144];
    while (fgets(line, sizeof line, fp) != nullptr)
        cfg_getParams(line, 7);
}

/* The install form with values, repeated until it holds n lines. */
static void BM_ReadFile(benchmark::State &state)
{
    long n = state.range(0);
    std::string form = render_form(CFG_INSTALL, 7);
    std::string bytes;
    long lines = 0;
    while (lines < n) {
        for (size_t at = 0; at < form.size() && lines < n; lines++) {
            size_t nl = form.find('\n', at);
            bytes.append(form, at, nl + 1 - at);
            at = nl + 1;
        }
    }
    for (auto _ : state) {
        FILE *fp = fmemopen(&bytes[0], bytes.size(), "r");
        read_file(fp);
        fclose(fp);
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)bytes.size());
    state.SetComplexityN(n);
}

/* One value line whose value is len bytes long. */
static void BM_ReadValueLine(benchmark::State &state)
{
    long len = state.range(0);
    std::string text = "Server Context:" + std::string((size_t)len, 'v') + "\n";
    std::vector<char> line(text.size() + 1);
    for (auto _ : state) {
        memcpy(line.data(), text.c_str(), text.size() + 1);
        benchmark::DoNotOptimize(cfg_getParams(line.data(), 7));
    }
    state.SetComplexityN(len);
}

BENCHMARK(BM_WriteForm)->DenseRange(CFG_INSTALL, CFG_UPGRADE);
BENCHMARK(BM_ReadFile)
    ->RangeMultiplier(10)
    ->Range(100, 1000000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadValueLine)->RangeMultiplier(4)->Range(16, 4096)->Complexity();

BENCHMARK_MAIN();
