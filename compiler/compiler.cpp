// compiler/compiler.cpp: the compilation driver and the reader of user
// library declaration files.
#include "compiler/compiler.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "compiler/codegen.h"

namespace kvc {

namespace {

// Returns a fresh string, so a caller may assign the result back over its own argument. The cast
// to unsigned char is needed because std::isspace is undefined for negative char values, which
// bytes above 0x7F can be.
std::string trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return std::string(s);
}

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Writes t only on a match, so a value the caller set beforehand, such as Void for a function
// without a sigil, survives a false return.
bool sigilType(char c, ValueType& t) {
    if (c == '%') return t = ValueType::Int, true;
    if (c == '#') return t = ValueType::Float, true;
    if (c == '$') return t = ValueType::String, true;
    return false;
}

bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// One function line: Name[sigil](params)[:"exported"].
bool readFunctionLine(const std::string& line, Signature& sig, std::string& exported) {
    size_t at = 0;
    while (at < line.size() && isNameChar(line[at])) ++at;
    // at == 0 also covers an empty line, so line[0] is read only when it exists. Digits and '_'
    // may follow in a name but not start it.
    if (at == 0 || !std::isalpha(static_cast<unsigned char>(line[0]))) return false;
    sig.name = line.substr(0, at);
    // Lower-casing makes the link name independent of how the declaration is spelled: both Foo and
    // FOO give "_ffoo".
    sig.linkName = "_f" + lower(sig.name);
    sig.result = ValueType::Void;
    if (at < line.size() && sigilType(line[at], sig.result)) ++at;
    if (at >= line.size() || line[at] != '(') return false;
    const size_t close = line.find(')', at);
    if (close == std::string::npos) return false;
    std::string params = line.substr(at + 1, close - at - 1);
    size_t start = 0;
    // Blank parentheses skip the loop and leave no parameters. A trailing comma does not pass: in
    // "a%," start becomes 3, equal to the size, so one more round finds an empty piece and fails.
    while (!trim(params).empty() && start <= params.size()) {
        size_t comma = params.find(',', start);
        if (comma == std::string::npos) comma = params.size();
        const std::string p = trim(std::string_view(params).substr(start, comma - start));
        if (p.empty()) return false;
        ParamInfo info;
        size_t n = 0;
        while (n < p.size() && isNameChar(p[n])) ++n;
        info.name = p.substr(0, n);
        // The name must be followed by exactly one sigil and nothing else: "a%" has n = 1 and size
        // 2, while "a", "a %" and "a%%" are refused.
        if (n == 0 || n + 1 != p.size() || !sigilType(p[n], info.type)) return false;
        sig.params.push_back(std::move(info));
        start = comma + 1;
        if (comma == params.size()) break;
    }
    exported = sig.name;
    const std::string rest = trim(std::string_view(line).substr(close + 1));
    if (rest.empty()) return true;
    // Four characters is the shortest form, :"x", from which the substr below takes one character.
    // It also keeps the opening and closing quotes distinct.
    if (rest.size() < 4 || rest[0] != ':' || rest[1] != '"' || rest.back() != '"') return false;
    exported = rest.substr(2, rest.size() - 3);
    return !exported.empty();
}

}  // namespace

void readLibraryDecls(const std::string& text, uint32_t file, std::vector<LibraryDecl>& out, Diagnostics& diags) {
    uint32_t lineNo = 0;
    size_t start = 0;
    // Points into out, whose growth can move its elements. It stays valid because out grows only
    // where current is reassigned.
    LibraryDecl* current = nullptr;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        ++lineNo;
        std::string line = text.substr(start, end - start);
        start = end + 1;
        // Comments are cut before quotes are looked at, so a ';' ends the line even inside a
        // quoted name.
        if (const size_t semi = line.find(';'); semi != std::string::npos) line.resize(semi);
        line = trim(line);
        if (line.empty()) {
            if (end == text.size()) break;
            continue;
        }
        const Pos pos{file, lineNo, 1};
        if (lower(line.substr(0, 4)) == ".lib") {
            const std::string name = trim(std::string_view(line).substr(4));
            if (name.size() < 3 || name.front() != '"' || name.back() != '"') {
                diags.error(pos, "expected .lib \"library file\"");
                // Without this reset, the functions after a bad .lib line would be added to the
                // previous library.
                current = nullptr;
            } else {
                current = &out.emplace_back();
                current->file = name.substr(1, name.size() - 2);
            }
        } else if (!current) {
            diags.error(pos, "a function before any .lib line");
        } else {
            Signature sig;
            std::string exported;
            if (!readFunctionLine(line, sig, exported)) {
                diags.error(pos, "expected Name%(a%, b#, c$) or Name(...):\"exported name\"");
            } else {
                // Both vectors grow together, so the same index gives a function's signature and
                // its exported name.
                current->functions.push_back(std::move(sig));
                current->exported.push_back(std::move(exported));
            }
        }
        if (end == text.size()) break;
    }
}

std::vector<std::string> libraryFolders(const std::string& sourceFolder) {
    std::vector<std::string> folders{sourceFolder};
    if (const char* base = std::getenv("korvopath"); base && *base) folders.push_back(std::string(base) + "/userlibs");
    return folders;
}

bool looksLikeImage(std::span<const uint8_t> bytes) {
    if (bytes.size() < 16) return false;
    // The word is little-endian and widened to 64 bits so that n + 16 cannot wrap. Text starting
    // with "Prin" reads as 0x6E697250, about 1.85 billion, far more than a source file holds.
    const uint64_t n = uint64_t(bytes[0]) | uint64_t(bytes[1]) << 8 | uint64_t(bytes[2]) << 16 | uint64_t(bytes[3]) << 24;
    return n + 16 <= bytes.size();
}

CompileResult compileProgram(const std::string& mainPath, SourceLoader& loader, const CompileOptions& options) {
    CompileResult result;
    Diagnostics diags;
    diags.setWarningsWanted(options.warnings);
    Program program;
    parseProgram(mainPath, loader, program, diags);

    CheckOptions check;
    check.declarations = options.declarations;
    for (const std::string& folder : options.libraryFolders) {
        std::error_code ec;
        std::vector<std::string> found;
        // With the error_code overload, a folder that can't be opened yields an empty range
        // instead of an exception.
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
            if (entry.path().extension() == ".kvdecls") found.push_back(entry.path().string());
        // Directory iteration has no specified order; sorting keeps library order and file indexes
        // repeatable.
        std::sort(found.begin(), found.end());
        for (const std::string& path : found) {
            auto text = loader.load(path);
            if (!text) continue;
            // Taken before the push, so it is the new file's own index, which format later uses to
            // find the path and source line.
            const uint32_t index = uint32_t(program.files.size());
            program.files.push_back({path, *text});
            readLibraryDecls(*text, index, check.libraries, diags);
        }
    }
    CheckedProgram checked;
    // Errors from parsing or from a declaration file both stop here, since generateImage expects a
    // program that checked without errors.
    if (!diags.hasErrors()) checkProgram(program, check, checked, diags);
    if (!diags.hasErrors()) {
        ImageResult image = generateImage(program, checked, CodegenOptions{options.debug});
        if (image.ok()) {
            result.image = std::move(image.bytes);
            result.ok = true;
        } else {
            diags.error(Pos{}, "internal error while generating code: " + image.error);
        }
    }
    // Runs on success too, so warnings accompany a finished image.
    result.messages = diags.format(program.files);
    return result;
}

}  // namespace kvc
