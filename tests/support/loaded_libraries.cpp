// tests/support/loaded_libraries.cpp: walks the loader's list of objects.
#include "support/loaded_libraries.h"

#include <link.h>

#include <cstring>

bool libraryLoaded(const char* name) {
    struct Search {
        const char* name;
        bool found;
    } search{name, false};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            // A substring match, so "libavcodec" also finds a path such as
            // /usr/lib/libavcodec.so.60.
            if (info->dlpi_name && std::strstr(info->dlpi_name, s->name)) s->found = true;
            // Zero tells dl_iterate_phdr to go on, so the walk covers the whole list.
            return 0;
        },
        &search);
    return search.found;
}
