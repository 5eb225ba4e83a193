// libFuzzer target: reading a recording for a replay, on arbitrary bytes:
// the header, every record and the checksum are checked when the run is
// set up; the set-up is cleared after each input.
#include <cstddef>
#include <cstdint>

#include "startup/replay/replay.h"
#include "support/fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const FuzzFile file(data, size, "run.kvr");
    const std::string& path = file.path();
    if (path.empty()) return 0;
    kvRunOptions options;
    options.replayPath = path;
    kvPrepareRun(options);
    kvPrepareRun({});
    return 0;
}
