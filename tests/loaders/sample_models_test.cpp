// Third-party sample models from a Debian documentation package, read when
// they are installed (tools/install_deps.sh adds them; they are never part of
// the repository). They are stored gzipped.
#include <gtest/gtest.h>
#include <zlib.h>

#include "loaders/model_data.h"

using namespace kvload;

namespace {

// Runs the X and 3DS readers on real model files when these are installed. Each file is unpacked
// whole into memory and handed to the reader its flag selects; the model that comes back must hold
// at least one triangle and no index past its surface's vertices.
const char* const kMedia = "/usr/share/doc/libirrlicht-dev/media/";

bool gunzip(const std::string& path, std::vector<uint8_t>& out) {
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) return false;
    uint8_t buf[65536];
    int n;
    while ((n = gzread(f, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
    gzclose(f);
    // gzread returns 0 at the end of the data and a negative value on error, so the last n tells a
    // full read from a broken one.
    return n == 0 && !out.empty();
}

size_t triangles(const ModelData& m) {
    size_t n = 0;
    for (const MeshDesc& mesh : m.meshes)
        for (const Surface& s : mesh.surfaces) n += s.triangles.size() / 3;
    return n;
}

}  // namespace

TEST(SampleModels, ReadsInstalledXAnd3dsFiles) {
    struct Sample {
        const char* file;
        bool x;
    } samples[] = {{"earth.x.gz", true}, {"room.3ds.gz", false}};
    int found = 0;
    for (const Sample& s : samples) {
        std::vector<uint8_t> bytes;
        if (!gunzip(std::string(kMedia) + s.file, bytes)) continue;
        ++found;
        ModelData m;
        std::string error;
        bool ok = s.x ? readXMemory(bytes.data(), bytes.size(), kIdentityMatrix, 0, m, &error)
                      : read3dsMemory(bytes.data(), bytes.size(), k3dsLoaderMatrix, 0, m, &error);
        ASSERT_TRUE(ok) << s.file << ": " << error;
        EXPECT_GT(triangles(m), 0u) << s.file;
        for (const MeshDesc& mesh : m.meshes)
            for (const Surface& surf : mesh.surfaces)
                for (uint16_t i : surf.triangles) ASSERT_LT(i, surf.vertices.size());
    }
    // One unpacked sample is enough for the test to run; it is skipped only when neither could be
    // read.
    if (!found) GTEST_SKIP() << "no sample models installed";
}
