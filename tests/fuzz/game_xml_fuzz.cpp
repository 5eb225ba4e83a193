// libFuzzer target: the game's XML reader on arbitrary bytes, then a walk
// over every element and attribute it read, as the level reader does.
#include <cstddef>
#include <cstdint>

#include "core/runtime.h"
#include "game/game.h"
#include "support/fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace ptep;
    const FuzzFile file(data, size, "level.xml");
    const std::string& path = file.path();
    if (path.empty()) return 0;
    try {
        xmlinit(path);
        for (int n = 0; xmlhaselement() && n < 100000; ++n) {
            for (const xmlv& v : xmlelements[size_t(globalelement)]->values) {
                xmlvalue(v.name);
                xmlintvalueconst(v.id);
            }
            xmltag();
            if (!xmlnext()) break;
        }
    } catch (const kvEx&) {
        // a refused file: the reader's error path
    }
    xmlclear();
    return 0;
}
