// startup/link_name.cpp: the link-name rule shared by the linker and the
// symbol listing, apart from the symbol table so that the linker can be
// built on its own (the image fuzz target does).
#include "startup/symbols.h"

namespace {

bool isAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

std::string linkName(std::string_view declaration) {
    if (!declaration.empty() && declaration[0] == '_') return "_" + std::string(declaration);
    if (!declaration.empty() && !isAlnum(declaration[0])) declaration.remove_prefix(1);
    std::string name = "_f";
    for (char c : declaration) {
        if (!isAlnum(c) && c != '_') break;
        name += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    return name;
}
