/* The value rules: a whole form's checks for each mode with every module,
 * and the name tests as names lengthen. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include <benchmark/benchmark.h>

#include "tarncfg.h"

/* Values that pass every rule: the sample install file, read as the
 * collection reads it. */
static void fill_values(void)
{
    FILE *fp = fopen(TARN_SOURCE_DIR "/doc/sample-install.inp", "re");
    if (fp == nullptr) {
        perror(TARN_SOURCE_DIR "/doc/sample-install.inp");
        exit(1);
    }
    char line[6144];
    while (fgets(line, sizeof line, fp) != nullptr)
        cfg_getParams(line, 7);
    fclose(fp);
}

static void BM_Validate(benchmark::State &state)
{
    int mode = (int)state.range(0);
    fill_values();
    if (!cfg_allValuesAvail(mode, 7) || !cfg_validate(mode, 7))
        state.SkipWithError("the sample values do not pass");
    for (auto _ : state) {
        benchmark::DoNotOptimize(cfg_allValuesAvail(mode, 7));
        benchmark::DoNotOptimize(cfg_validate(mode, 7));
    }
}

/* "CN=admin.OU=u1.OU=u2...O=corp" with n components. */
static std::string admin_name(long n)
{
    std::string name = "CN=admin";
    for (long i = 1; i < n; i++)
        name += ".OU=u" + std::to_string(i);
    return name + ".O=corp";
}

static void BM_IsValidAdmin(benchmark::State &state)
{
    std::string name = admin_name(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(isValidAdmin(name.c_str()));
        benchmark::DoNotOptimize(isRootObject(name.c_str()));
    }
    state.SetComplexityN(state.range(0));
}

static void BM_ParseTree(benchmark::State &state)
{
    std::string name((size_t)state.range(0), 'T');
    for (auto _ : state)
        benchmark::DoNotOptimize(cfg_parsetree(name.c_str()));
    state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_Validate)->DenseRange(CFG_INSTALL, CFG_UPGRADE);
BENCHMARK(BM_IsValidAdmin)->RangeMultiplier(4)->Range(1, 1024)->Complexity();
BENCHMARK(BM_ParseTree)->RangeMultiplier(4)->Range(4, 4096)->Complexity();

BENCHMARK_MAIN();
