// startup/symbols.h: the runtime symbol table, the language's whole view of
// the runtime. Each runtime module contributes its entries (declaration text,
// address) through a link operation; the table runs them in a fixed group
// order. Also derives the link name a module image uses for a declaration.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

// One entry of a module's registration table.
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

// The entries of every group, in registration order.
std::vector<kvCommand> runtimeSymbols();

// "$CommandLine" -> "_fcommandline"; "_kvStrLoad" -> "__kvStrLoad".
std::string linkName(std::string_view declaration);
