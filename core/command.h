// core/command.h: one row of a module's registration table, the shape every
// command module hands to the runtime symbol table (startup/symbols.h).
#pragma once

#include <span>

// One entry of a module's registration table: the declaration text the
// language sees ("$CommandLine", "%Rand%low%high", ...) and the address.
struct kvCommand {
    const char* declaration;
    const void* address;
};

// The address registered for a command or internal function.
template <class F>
const void* fn(F* function) {
    return reinterpret_cast<const void*>(function);
}

// A module's link operation: hands its entries to the table in its own order.
using kvLinkOperation = std::span<const kvCommand> (*)();
