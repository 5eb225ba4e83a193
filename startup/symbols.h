// startup/symbols.h: the runtime symbol table, the language's whole view of
// the runtime. Each runtime module contributes its entries (declaration text,
// address) through a link operation; the table runs them in a fixed group
// order. Also derives the link name a module image uses for a declaration.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/command.h"

// The entries of every group, in registration order.
std::vector<kvCommand> runtimeSymbols();

// "$CommandLine" -> "_fcommandline"; "_kvStrLoad" -> "__kvStrLoad".
std::string linkName(std::string_view declaration);
