// core/dl_table.h: a table of function pointers filled from libraries opened
// at run time, for a backend that reaches a heavy library only when it is
// first needed. The backend lists its functions once as an X-macro of
// X(library, function) entries, declares the table's members with
// KV_DL_MEMBER, fills them with KV_DL_RESOLVE and keeps the table behind
// kvDlLoadOnce. Opening libraries and looking up symbols stays in the
// backend (this header names no platform call).
#pragma once

// One member per entry, typed as a pointer to the declared function.
#define KV_DL_MEMBER(library, function) decltype(&::function) function = nullptr;

// Resolves every entry of LIST into `table` with find(library, "function"),
// which returns the symbol's address or null; the library column names a
// value in scope (typically the library's handle). True when every
// function was found.
#define KV_DL_RESOLVE(LIST, table, find)    \
    [&] {                                 \
        auto& kvDlTable_ = (table);       \
        auto&& kvDlFind_ = (find);        \
        bool kvDlAll_ = true;             \
        LIST(KV_DL_RESOLVE_ENTRY)         \
        return kvDlAll_;                  \
    }()
#define KV_DL_RESOLVE_ENTRY(library, function)                                                        \
    kvDlTable_.function = reinterpret_cast<decltype(kvDlTable_.function)>(kvDlFind_(library, #function)); \
    kvDlAll_ = kvDlAll_ && kvDlTable_.function != nullptr;

// The table filled by load(table) on the first call (thread-safe); null, on
// that call and every later one, when load returned false. One table per
// Table type; whatever load opened stays loaded for the life of the process.
template <class Table>
const Table* kvDlLoadOnce(bool (*load)(Table&)) {
    static const Table* const loaded = [load] {
        static Table table;
        return load(table) ? &table : nullptr;
    }();
    return loaded;
}
