/* The store's costs as the number of keys grows, 10^2 to 10^6: load, get,
 * set, list and save, each with its complexity fitted, and the heap a
 * loaded store takes against its file's size; the single get of the last key
 * by one pass and by a load; and the load of keys made to
 * collide under an unkeyed hash, against the load of as many ordinary
 * ones. Writes the store file, so it runs only inside the simulated host. */
#include <fcntl.h>
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "colliding_keys.h"
#include "conffile.h"
#include "confstore.h"
#include "conftext.h"

/* ---- the heap in use and its peak, over every allocation of the process ---- */

static size_t heapNow, heapPeak;

static void *counted_alloc(size_t size)
{
    void *p = malloc(size ? size : 1);
    if (p == nullptr)
        throw std::bad_alloc();
    heapNow += malloc_usable_size(p);
    if (heapNow > heapPeak)
        heapPeak = heapNow;
    return p;
}

static void counted_free(void *p)
{
    if (p == nullptr)
        return;
    heapNow -= malloc_usable_size(p);
    free(p);
}

void *operator new(size_t size)
{
    return counted_alloc(size);
}

void *operator new[](size_t size)
{
    return counted_alloc(size);
}

void operator delete(void *p) noexcept
{
    counted_free(p);
}

void operator delete[](void *p) noexcept
{
    counted_free(p);
}

void operator delete(void *p, size_t) noexcept
{
    counted_free(p);
}

void operator delete[](void *p, size_t) noexcept
{
    counted_free(p);
}

/* ---- a store of n keys: lines of 21 bytes, so a million keys make 21 MB ---- */

static std::string key_of(long i)
{
    char buf[32];
    snprintf(buf, sizeof buf, "ktl.k%07ld", i);
    return buf;
}

static std::vector<std::string> keys_of(long n)
{
    std::vector<std::string> keys;
    keys.reserve((size_t)n);
    for (long i = 0; i < n; i++)
        keys.push_back(key_of(i));
    return keys;
}

/* The store file of the first n of these keys, key i with the value i in
 * seven digits; returns its size. */
static size_t write_store_of(const std::vector<std::string> &keys, size_t n)
{
    mkdir("/etc/opt", 0755);
    mkdir("/etc/opt/tarn", 0755);
    std::string bytes;
    bytes.reserve(n * 21);
    char value[32];
    for (size_t i = 0; i < n; i++) {
        int len = snprintf(value, sizeof value, "=%07zu\n", i);
        bytes.append(keys[i]).append(value, (size_t)len);
    }
    std::ofstream out(CONFSTORE_PATH, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), (std::streamsize)bytes.size());
    return bytes.size();
}

static size_t write_store(long n)
{
    return write_store_of(keys_of(n), (size_t)n);
}

/* UpdateConfig of the store on disk, timed alone: each round's unload is
 * left out. */
static void time_loads(benchmark::State &state)
{
    EndConfig();
    for (auto _ : state) {
        benchmark::DoNotOptimize(UpdateConfig());
        state.PauseTiming();
        EndConfig();
        state.ResumeTiming();
    }
}

static void BM_StoreLoad(benchmark::State &state)
{
    long n = state.range(0);
    size_t fileSize = write_store(n);
    time_loads(state);
    /* the library keeps its C++ runtime to itself, so the heap is counted
     * around the same load code linked in here */
    heapPeak = heapNow;
    size_t base = heapNow;
    {
        ConfText text;
        conf_load(&text);
        state.counters["heap_per_file_byte"] = (double)(heapPeak - base) / (double)fileSize;
    }
    state.counters["file_bytes"] = (double)fileSize;
    state.SetComplexityN(n);
}

/* ---- keys made to collide: lines of 21 bytes too, keys of the same length ---- */

/* The unseeded tags of these share their low 14 bits: under an unkeyed hash
 * the keys of a store of 10^5 (a table of 2^17 slots) start their probes at
 * 8 slots. Found once, in some seconds. */
static const std::vector<std::string> &colliding_keys(size_t n)
{
    static std::vector<std::string> keys;
    /* "ktl.k" and seven letters: as long as key_of's "ktl.k" and seven digits */
    if (keys.size() < n)
        keys = collidingKeys(n, 14, "ktl.k");
    return keys;
}

/* UpdateConfig of a store of N such keys: to be held against BM_StoreLoad/N. */
static void BM_StoreLoadColliding(benchmark::State &state)
{
    long n = state.range(0);
    const std::vector<std::string> &keys = colliding_keys((size_t)n);
    if (keys.size() < (size_t)n || keys[0].size() != key_of(0).size()) {
        state.SkipWithError("the colliding keys are not as many or as long as the ordinary ones");
        return;
    }
    write_store_of(keys, (size_t)n);
    time_loads(state);
    state.SetComplexityN(n);
}

static void BM_StoreGet(benchmark::State &state)
{
    long n = state.range(0);
    write_store(n);
    std::vector<std::string> keys = keys_of(n);
    EndConfig();
    UpdateConfig();
    char buf[256];
    for (auto _ : state)
        for (const std::string &key : keys)
            benchmark::DoNotOptimize(GetParam(key.c_str(), buf, sizeof buf));
    EndConfig();
    state.SetItemsProcessed(state.iterations() * n);
    state.SetComplexityN(n);
}

/* What `tarnconf get` of the last key does: one pass over the file, no line
 * table and no index; and the heap it takes, against the file's size. */
static void BM_StoreGetOne(benchmark::State &state)
{
    long n = state.range(0);
    size_t fileSize = write_store(n);
    std::string key = key_of(n - 1), value;
    for (auto _ : state)
        if (conf_getOne(key, &value) != CONF_GET_SET)
            state.SkipWithError("the last key was not found");
    heapPeak = heapNow;
    size_t base = heapNow;
    {
        std::string again;
        conf_getOne(key, &again);
        state.counters["heap_per_file_byte"] = (double)(heapPeak - base) / (double)fileSize;
    }
    state.SetComplexityN(n);
}

/* The same answer through a load and the index, as `tarnconf get` gave it
 * before: to be held against BM_StoreGetOne/N. */
static void BM_StoreGetByLoad(benchmark::State &state)
{
    long n = state.range(0);
    write_store(n);
    std::string key = key_of(n - 1);
    for (auto _ : state) {
        ConfText text;
        conf_load(&text);
        if (conf_find(text, key) == CONF_NONE)
            state.SkipWithError("the last key was not found");
    }
    state.SetComplexityN(n);
}

static void BM_StoreSet(benchmark::State &state)
{
    long n = state.range(0);
    write_store(n);
    std::vector<std::string> keys = keys_of(n);
    EndConfig();
    UpdateConfig();
    for (auto _ : state) {
        for (const std::string &key : keys)
            benchmark::DoNotOptimize(SetParam(key.c_str(), "changed"));
        state.PauseTiming();
        EndConfig();
        UpdateConfig();
        state.ResumeTiming();
    }
    EndConfig();
    state.SetItemsProcessed(state.iterations() * n);
    state.SetComplexityN(n);
}

static int to_file(void *ctx, const char *data, size_t len)
{
    return fwrite(data, 1, len, (FILE *)ctx) == len ? 0 : -1;
}

/* What `tarnconf list` does: load, then every effective setting out. */
static void BM_StoreList(benchmark::State &state)
{
    long n = state.range(0);
    write_store(n);
    FILE *out = fopen("/dev/null", "we");
    for (auto _ : state) {
        ConfText text;
        benchmark::DoNotOptimize(conf_load(&text));
        conf_list(text, to_file, out);
    }
    fclose(out);
    state.SetComplexityN(n);
}

/* One changed key saved: the file read, changed and replaced whole. */
static void BM_StoreSave(benchmark::State &state)
{
    long n = state.range(0);
    size_t fileSize = write_store(n);
    EndConfig();
    UpdateConfig();
    long round = 0;
    for (auto _ : state) {
        SetParam("ktl.k0000000", round++ % 2 ? "odd" : "even");
        if (!SaveConfig(0))
            state.SkipWithError("save failed");
    }
    EndConfig();
    /* a save's heap beyond the loaded store it replaces: the new copy */
    {
        ConfText loaded;
        conf_load(&loaded);
        std::vector<ConfChange> changes(1);
        changes[0].key = "ktl.k0000000";
        changes[0].value = "again";
        changes[0].isSet = 1;
        heapPeak = heapNow;
        size_t base = heapNow;
        conf_save(changes, &loaded);
        state.counters["heap_per_file_byte"] = (double)(heapPeak - base) / (double)fileSize;
    }
    state.SetComplexityN(n);
}

/* With --benchmark_repetitions, each case's spread: its least and its
 * greatest time beside the mean and median. */
static double least(const std::vector<double> &v)
{
    return *std::min_element(v.begin(), v.end());
}

static double greatest(const std::vector<double> &v)
{
    return *std::max_element(v.begin(), v.end());
}

static void withSpread(benchmark::internal::Benchmark *b)
{
    b->ComputeStatistics("min", least)->ComputeStatistics("max", greatest);
}

BENCHMARK(BM_StoreLoad)
    ->Apply(withSpread)
    ->RangeMultiplier(10)
    ->Range(100, 1000000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreLoadColliding)->Apply(withSpread)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreGet)
    ->Apply(withSpread)
    ->RangeMultiplier(10)
    ->Range(100, 1000000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreGetOne)
    ->Apply(withSpread)
    ->RangeMultiplier(10)
    ->Range(100, 1000000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreGetByLoad)
    ->Apply(withSpread)
    ->RangeMultiplier(10)
    ->Range(100, 1000000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreSet)
    ->Apply(withSpread)
    ->RangeMultiplier(10)
    ->Range(100, 1000000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreList)
    ->Apply(withSpread)
    ->RangeMultiplier(10)
    ->Range(100, 1000000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreSave)
    ->Apply(withSpread)
    ->RangeMultiplier(10)
    ->Range(100, 1000000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    /* only the simulated host, whose first process is siminit, may have its
     * store written */
    std::ifstream comm("/proc/1/comm");
    std::string init;
    std::getline(comm, init);
    if (init != "siminit") {
        fputs("store_bench: run it inside sim/host (scripts/bench.sh does)\n", stderr);
        return 2;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
