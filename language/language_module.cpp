// language/language_module.cpp: registration table and life cycle of the
// language internals. Creation empties the string and object bookkeeping and
// the handle table; destruction destroys every string still live.
#include "language/language_module.h"

#include "core/handles.h"
#include "language/arrays.h"
#include "language/objects.h"
#include "language/strings.h"
#include "language/system_commands.h"
#include "language/timers.h"

namespace {

// Publishes the language internals as pairs of name and address, and resets or shuts down the
// state behind them. The first four entries are the addresses of type descriptors, which are data,
// so they bypass the fn wrapper used for the functions. The names are plain text that the compiler
// does not compare with the symbols beside them, so a rename has to be made on both sides.
const kvCommand kLanguageInternals[] = {
    {"_kvIntType", &_kvIntType},
    {"_kvFltType", &_kvFltType},
    {"_kvStrType", &_kvStrType},
    {"_kvCStrType", &_kvCStrType},
    {"_kvStrLoad", fn(_kvStrLoad)},
    {"_kvStrRelease", fn(_kvStrRelease)},
    {"_kvStrStore", fn(_kvStrStore)},
    {"_kvStrCompare", fn(_kvStrCompare)},
    {"_kvStrConcat", fn(_kvStrConcat)},
    {"_kvStrToInt", fn(_kvStrToInt)},
    {"_kvStrFromInt", fn(_kvStrFromInt)},
    {"_kvStrToFloat", fn(_kvStrToFloat)},
    {"_kvStrFromFloat", fn(_kvStrFromFloat)},
    {"_kvStrConst", fn(_kvStrConst)},
    {"_kvDimArray", fn(_kvDimArray)},
    {"_kvUndimArray", fn(_kvUndimArray)},
    {"_kvArrayBoundsEx", fn(_kvArrayBoundsEx)},
    {"_kvVecAlloc", fn(_kvVecAlloc)},
    {"_kvVecFree", fn(_kvVecFree)},
    {"_kvVecBoundsEx", fn(_kvVecBoundsEx)},
    {"_kvObjNew", fn(_kvObjNew)},
    {"_kvObjDelete", fn(_kvObjDelete)},
    {"_kvObjDeleteEach", fn(_kvObjDeleteEach)},
    {"_kvObjRelease", fn(_kvObjRelease)},
    {"_kvObjStore", fn(_kvObjStore)},
    {"_kvObjCompare", fn(_kvObjCompare)},
    {"_kvObjNext", fn(_kvObjNext)},
    {"_kvObjPrev", fn(_kvObjPrev)},
    {"_kvObjFirst", fn(_kvObjFirst)},
    {"_kvObjLast", fn(_kvObjLast)},
    {"_kvObjInsBefore", fn(_kvObjInsBefore)},
    {"_kvObjInsAfter", fn(_kvObjInsAfter)},
    {"_kvObjEachFirst", fn(_kvObjEachFirst)},
    {"_kvObjEachNext", fn(_kvObjEachNext)},
    {"_kvObjEachFirst2", fn(_kvObjEachFirst2)},
    {"_kvObjEachNext2", fn(_kvObjEachNext2)},
    {"_kvObjToStr", fn(_kvObjToStr)},
    {"_kvObjToHandle", fn(_kvObjToHandle)},
    {"_kvObjFromHandle", fn(_kvObjFromHandle)},
    {"_kvNullObjEx", fn(_kvNullObjEx)},
    {"_kvRestore", fn(_kvRestore)},
    {"_kvReadInt", fn(_kvReadInt)},
    {"_kvReadFloat", fn(_kvReadFloat)},
    {"_kvReadStr", fn(_kvReadStr)},
    {"_kvAbs", fn(_kvAbs)},
    {"_kvSgn", fn(_kvSgn)},
    {"_kvMod", fn(_kvMod)},
    {"_kvFAbs", fn(_kvFAbs)},
    {"_kvFSgn", fn(_kvFSgn)},
    {"_kvFMod", fn(_kvFMod)},
    {"_kvFPow", fn(_kvFPow)},
    {"RuntimeStats", fn(RuntimeStats)},
};

}  // namespace

// The span views a static table, so it stays valid for the whole run and the caller frees nothing.
std::span<const kvCommand> languageInternals() { return kLanguageInternals; }

bool languageCreate() {
    kvStringsReset();
    kvObjectsReset();
    kvDataReset();
    kvDebugStatementsReset();
    kvHandles().clear();
    return true;
}

void languageDestroy() {
    freeAllTimers();
    kvStringsShutdown();
}
