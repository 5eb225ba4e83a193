// startup/compile_source.cpp: the compiler fed with the runtime's table.
#include "startup/compile_source.h"

#include "startup/symbols.h"

// Copies each declaration into a string of its own, keeping the order of the symbol table.
std::vector<std::string> runtimeDeclarations() {
    std::vector<std::string> declarations;
    for (const kvCommand& c : runtimeSymbols()) declarations.emplace_back(c.declaration);
    return declarations;
}

kvc::CompileResult compileSourceFile(const std::string& path, bool debug, bool warnings) {
    const std::vector<std::string> declarations = runtimeDeclarations();
    kvc::CompileOptions options;
    options.declarations = declarations;
    const size_t slash = path.rfind('/');
    // The folder is the part before the last slash: "a/b.kv" gives "a" and "b.kv" gives ".". For
    // "/b.kv" the slash itself is kept, as an empty folder name would not mean the root.
    options.libraryFolders = kvc::libraryFolders(slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash));
    options.debug = debug;
    options.warnings = warnings;
    kvc::FileLoader loader;
    return kvc::compileProgram(path, loader, options);
}
