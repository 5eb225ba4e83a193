// Object pools against plain new/delete of a record of the same size, and
// an each-loop over 100,000 objects.
#include <benchmark/benchmark.h>

#include <vector>

#include "language/objects.h"

namespace {

struct Type4 {
    std::vector<intptr_t> words = std::vector<intptr_t>(16);
    Type4() {
        kvInitType(record(), 4);
        for (int i = 0; i < 4; ++i) record()->fieldTypes()[i] = &_kvIntType;
    }
    TypeRecord* record() { return reinterpret_cast<TypeRecord*>(words.data()); }
};

// New, then Delete, which drops the list's reference and so releases the
// record back to its type's pool.
void BM_ObjectNewDelete(benchmark::State& state) {
    Type4 t;
    for (auto _ : state) {
        ObjectRecord* o = _kvObjNew(t.record());
        benchmark::DoNotOptimize(o);
        _kvObjDelete(o);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ObjectNewDelete);

// The same with a variable holding the object, as a program does:
// New, store, Delete, and the release when the variable lets go.
void BM_ObjectNewStoreDeleteRelease(benchmark::State& state) {
    Type4 t;
    ObjectRecord* var = nullptr;
    for (auto _ : state) {
        _kvObjStore(&var, _kvObjNew(t.record()));
        _kvObjDelete(var);
        _kvObjStore(&var, nullptr);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ObjectNewStoreDeleteRelease);

struct PlainRecord {
    intptr_t header[5];
    intptr_t fields[4];
};

void BM_PlainNewDelete(benchmark::State& state) {
    for (auto _ : state) {
        auto* r = new PlainRecord{};
        benchmark::DoNotOptimize(r);
        delete r;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlainNewDelete);

void BM_EachLoop100k(benchmark::State& state) {
    Type4 t;
    for (int i = 0; i < 100000; ++i) _kvObjNew(t.record())->fields[0] = i;
    for (auto _ : state) {
        int64_t sum = 0;
        ObjectRecord* var = nullptr;
        for (int32_t more = _kvObjEachFirst(&var, t.record()); more; more = _kvObjEachNext(&var)) sum += var->fields[0];
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 100000);
    _kvObjDeleteEach(t.record());
}
BENCHMARK(BM_EachLoop100k);

}  // namespace
