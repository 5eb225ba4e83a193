// tools/kvimage.cpp: turns an x86-64 ELF relocatable object (as GNU as
// writes it) into a Korvo module image. Everything lives in .text; global
// and local labels become module symbols; PC32/PLT32 relocations become
// relative relocations and 32-bit absolute ones absolute relocations, with
// the ELF addend stored in the field. A reference to the section itself is
// written against `__MAIN`, which must sit at offset 0.
//
//     kvimage INPUT.o OUTPUT.kvi
#include <elf.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "startup/korvo_version.h"

namespace {

// Ends the process with status 1. Since it does not return, the code after each check may rely on
// what was checked. The output file is opened only after the last call, so rejected input leaves
// an existing output untouched.
[[noreturn]] void die(const std::string& why) {
    std::fprintf(stderr, "kvimage: %s\n", why.c_str());
    std::exit(1);
}

// For a symbol, the offset is where the label sits in the code. For a relocation, it is the field
// to patch and the name is the target.
struct Entry {
    std::string name;
    uint32_t offset;
};

// Shifting puts the low byte first whatever the host order: 0x1234 becomes 34 12 00 00.
void putU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Writes a count, then each name with a closing zero byte and its offset. "ab" at 16 becomes 61 62
// 00 10 00 00 00.
void putEntries(std::vector<uint8_t>& out, const std::vector<Entry>& entries) {
    putU32(out, uint32_t(entries.size()));
    for (const Entry& e : entries) {
        // The runtime refuses an image with an empty name or one with
        // spaces, control or non-ASCII bytes: say so here instead.
        if (e.name.empty()) die("a symbol or relocation without a name");
        // Bytes above 127 fail whether char is signed (negative, below '!') or unsigned (above
        // '~').
        for (const char c : e.name)
            if (c < '!' || c > '~') die("name not printable ASCII: " + e.name);
        out.insert(out.end(), e.name.begin(), e.name.end());
        out.push_back(0);
        putU32(out, e.offset);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf("usage: kvimage INPUT.o OUTPUT.kvi\n\n"
                    "Turns an assembled x86-64 relocatable object into a Korvo module image\n"
                    "(startup/image_abi.h describes what the object must hold).\n");
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("kvimage %s\n", kKorvoVersion);
        return 0;
    }
    // A leading dash counts as an unknown option, so such an input file must be given as
    // ./-name.o.
    if (argc != 3 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: kvimage INPUT.o OUTPUT.kvi\n");
        return 2;
    }
    // A file that cannot be opened gives an empty vector, which the size check below reports as
    // "not an ELF file".
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<uint8_t> elf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (elf.size() < sizeof(Elf64_Ehdr) || std::memcmp(elf.data(), ELFMAG, SELFMAG) != 0) die("not an ELF file");
    Elf64_Ehdr eh;
    std::memcpy(&eh, elf.data(), sizeof eh);
    if (eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_type != ET_REL || eh.e_machine != EM_X86_64)
        die("not an x86-64 relocatable object");
    if (eh.e_shoff + uint64_t(eh.e_shnum) * sizeof(Elf64_Shdr) > elf.size()) die("truncated section table");
    std::vector<Elf64_Shdr> sections(eh.e_shnum);
    std::memcpy(sections.data(), elf.data() + eh.e_shoff, eh.e_shnum * sizeof(Elf64_Shdr));
    auto sectionName = [&](const Elf64_Shdr& s) {
        return std::string(reinterpret_cast<const char*>(elf.data() + sections[eh.e_shstrndx].sh_offset + s.sh_name));
    };

    int text = -1, symtab = -1;
    for (int i = 0; i < eh.e_shnum; ++i) {
        if (sectionName(sections[i]) == ".text") text = i;
        if (sections[i].sh_type == SHT_SYMTAB) symtab = i;
        // Empty sections pass, because GNU as emits .data and .bss even when unused. Sections that
        // are not loaded, such as debug data, pass too and are left out of the image.
        if ((sections[i].sh_type == SHT_PROGBITS || sections[i].sh_type == SHT_NOBITS) && sections[i].sh_size &&
            (sections[i].sh_flags & SHF_ALLOC) && sectionName(sections[i]) != ".text")
            die("everything must live in .text, found " + sectionName(sections[i]));
    }
    if (text < 0 || symtab < 0) die("no .text or no symbol table");
    const Elf64_Shdr& ts = sections[text];
    // A separate copy, because the relocation loop writes addends into it.
    std::vector<uint8_t> code(elf.begin() + long(ts.sh_offset), elf.begin() + long(ts.sh_offset + ts.sh_size));

    const Elf64_Shdr& st = sections[symtab];
    // A symbol table's sh_link is the index of the section holding its names.
    const char* strtab = reinterpret_cast<const char*>(elf.data() + sections[st.sh_link].sh_offset);
    std::vector<Elf64_Sym> syms(st.sh_size / sizeof(Elf64_Sym));
    std::memcpy(syms.data(), elf.data() + st.sh_offset, syms.size() * sizeof(Elf64_Sym));

    std::vector<Entry> symbols, relative, absolute;
    bool haveMain = false;
    for (const Elf64_Sym& s : syms) {
        const int type = ELF64_ST_TYPE(s.st_info);
        // Undefined symbols have another section index, so they are not exported, though
        // relocations can still name them.
        if (s.st_shndx != text || type == STT_SECTION || type == STT_FILE || !s.st_name) continue;
        const std::string name = strtab + s.st_name;
        if (name.rfind(".L", 0) == 0) continue;
        if (name == "__MAIN") {
            // References to .text+0x40 are rewritten as __MAIN+0x40, which is the same place only
            // if __MAIN is at 0.
            if (s.st_value != 0) die("__MAIN must be at offset 0");
            haveMain = true;
        }
        symbols.push_back({name, uint32_t(s.st_value)});
    }
    if (!haveMain) die("no __MAIN");

    for (const Elf64_Shdr& rs : sections) {
        // For a relocation section, sh_info is the section it patches. Those for debug data are
        // skipped.
        if (rs.sh_type != SHT_RELA || int(rs.sh_info) != text) continue;
        const size_t count = rs.sh_size / sizeof(Elf64_Rela);
        for (size_t i = 0; i < count; ++i) {
            Elf64_Rela r;
            std::memcpy(&r, elf.data() + rs.sh_offset + i * sizeof r, sizeof r);
            const Elf64_Sym& s = syms[ELF64_R_SYM(r.r_info)];
            const std::string name = ELF64_ST_TYPE(s.st_info) == STT_SECTION ? "__MAIN" : strtab + s.st_name;
            const int32_t addend = int32_t(r.r_addend);
            // RELA keeps the addend in the table, not in the code. A plain call usually has -4, so
            // its field becomes FC FF FF FF.
            std::memcpy(code.data() + r.r_offset, &addend, 4);
            switch (ELF64_R_TYPE(r.r_info)) {
            // Both kinds are measured from the field's own address, so they share one list.
            case R_X86_64_PC32:
            case R_X86_64_PLT32:
                relative.push_back({name, uint32_t(r.r_offset)});
                break;
            case R_X86_64_32:
            case R_X86_64_32S:
                absolute.push_back({name, uint32_t(r.r_offset)});
                break;
            default:
                // The lists hold no field width, so a 64-bit absolute reference cannot be
                // expressed and stops here.
                die("unsupported relocation type " + std::to_string(ELF64_R_TYPE(r.r_info)) + " against " + name);
            }
        }
    }

    // Code size, code, symbols, relative, then absolute relocations. Nothing tags the lists, so a
    // reader tells them apart by order alone.
    std::vector<uint8_t> image;
    putU32(image, uint32_t(code.size()));
    image.insert(image.end(), code.begin(), code.end());
    putEntries(image, symbols);
    putEntries(image, relative);
    putEntries(image, absolute);
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    // If the file did not open, the write does nothing and the stream stays failed, giving status
    // 1 without a message.
    return out ? 0 : 1;
}
