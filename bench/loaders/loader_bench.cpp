// Model loading benchmarks: a 100,000-triangle model in each format, a
// skinned character with animation, and the sample models of a Debian
// documentation package when it is installed.
//   Read/<key>: the file read into a ModelData (the reader alone).
//   Load/<key>: LoadAnimMesh of the file, the whole path a program takes:
//               path resolution, reading, and building the entities,
//               surfaces, brushes, key sets and players (freeing the model
//               afterwards is not timed).
// Each reports milliseconds per load and the file bytes per second.
//
//   loader_bench [--k3d=F] [--x=F] [--xbin=F] [--3ds=F] [--skinned=F] [--skinnedx=F]
//                [--samplex=F] [--sample3ds=F] [benchmark flags]
//
// Any generated file not given is written to the temporary folder first, so
// the same files can also be handed to other importers for comparison. The
// samples are unpacked there without their textures: the figures are for
// geometry, hierarchy and animation, not picture decoding.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>

#include "core/runtime.h"
#include "engine3d/mesh/mesh_commands.h"
#include "engine3d/scene/entity_commands.h"
#include "graphics/graphics.h"
#include "language/str.h"
#include "loaders/k3d_writer.h"
#include "loaders/model_data.h"
#include "loaders/reader_util.h"
#include "loaders/x_tokens.h"
#include "startup/lifecycle.h"
#include "tds_file.h"

using namespace kvload;

namespace {

constexpr int kSide = 224;  // 224 x 224 cells x 2 = 100,352 triangles

// Writes b to path, replacing whatever file stood there, since "wb" empties it first. Nothing is
// returned; a failed open shows up later, when the reader is given the path.
void save(const std::string& path, const std::vector<uint8_t>& b) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
}

// Builds a flat square at y = 0 with 225 x 225 = 50,625 shared vertices one unit apart, normals
// pointing up, and texture coordinates running from 0 to 1 across the whole side. All triangles go
// in one group that uses brush 0, the single brush pushed here.
K3dScene k3dGrid() {
    K3dScene s;
    s.brushes.push_back(BrushDesc{});
    K3dNode& n = s.root;
    n.name = "grid";
    n.hasMesh = n.normals = true;
    // The bounds are inclusive because 224 cells in a row need 225 corners; the cell loops below
    // stop one short.
    for (int y = 0; y <= kSide; ++y)
        for (int x = 0; x <= kSide; ++x) {
            Vertex v;
            v.x = float(x), v.z = float(y), v.ny = 1, v.u0 = x / float(kSide), v.v0 = y / float(kSide);
            n.vertices.push_back(v);
        }
    K3dNode::Triangles t;
    t.brush = 0;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            // i is the corner of the cell with the lowest index and w the number of vertices in a
            // row. Cell x = 0, y = 1 has i = 225 and w = 225, giving triangles 225, 226, 450 and
            // 226, 451, 450, which share the edge from i + 1 to i + w.
            uint32_t i = uint32_t(y * (kSide + 1) + x), w = kSide + 1;
            t.indices.insert(t.indices.end(), {i, i + 1, i + w, i + 1, i + w + 1, i + w});
        }
    n.triangles.push_back(std::move(t));
    return s;
}

// Writes the same grid as text. Its faces are quads, so the 224 x 224 = 50,176 faces listed come
// to 100,352 triangles once each is split in two. The counts written before each list have to
// agree with the loops that follow them.
std::string xGrid() {
    std::string s = "xof 0303txt 0032\nFrame Grid {\n FrameTransformMatrix { 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;; }\n Mesh {\n";
    char buf[128];
    int nv = (kSide + 1) * (kSide + 1);
    s += std::to_string(nv) + ";\n";
    for (int y = 0; y <= kSide; ++y)
        for (int x = 0; x <= kSide; ++x) {
            // Each vertex ends with its own semicolon and then a separator: a comma between items,
            // a second semicolon after the last one to close the list. The face and texture
            // coordinate lists follow the same pattern.
            std::snprintf(buf, sizeof buf, "%d.000000;0.000000;%d.000000;%c\n", x, y, y == kSide && x == kSide ? ';' : ',');
            s += buf;
        }
    s += std::to_string(kSide * kSide) + ";\n";
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            // The corners go round the cell instead of row by row, so the quad does not cross
            // itself: the first cell is 0, 1, 226, 225.
            int i = y * (kSide + 1) + x, w = kSide + 1;
            std::snprintf(buf, sizeof buf, "4;%d,%d,%d,%d;%c\n", i, i + 1, i + w + 1, i + w,
                          y == kSide - 1 && x == kSide - 1 ? ';' : ',');
            s += buf;
        }
    s += " MeshTextureCoords {\n" + std::to_string(nv) + ";\n";
    for (int y = 0; y <= kSide; ++y)
        for (int x = 0; x <= kSide; ++x) {
            std::snprintf(buf, sizeof buf, "%f;%f;%c\n", x / float(kSide), y / float(kSide),
                          y == kSide && x == kSide ? ';' : ',');
            s += buf;
        }
    s += " }\n }\n}\n";
    return s;
}

// A character: a 40 x 40 cell skin over a chain of 24 bones, each bone
// weighting the rows near it, with 3 x 100 frames of keys.
K3dScene k3dCharacter() {
    K3dScene s;
    K3dNode& body = s.root;
    body.name = "body";
    body.hasMesh = body.normals = true;
    const int side = 40, bones = 24;
    for (int y = 0; y <= side; ++y)
        for (int x = 0; x <= side; ++x) {
            Vertex v;
            // 40 steps of 0.157 radians make 6.28, about one full turn, so the skin is a tube of
            // radius 1 whose last column meets its first. With that radius, x and z serve as the
            // normal unchanged.
            v.x = std::cos(x * 0.157f), v.z = std::sin(x * 0.157f), v.y = float(y), v.nx = v.x, v.nz = v.z;
            body.vertices.push_back(v);
        }
    K3dNode::Triangles t;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            uint32_t i = uint32_t(y * (side + 1) + x), w = side + 1;
            t.indices.insert(t.indices.end(), {i, i + 1, i + w, i + 1, i + w + 1, i + w});
        }
    body.triangles.push_back(std::move(t));
    body.hasAnim = true;
    body.animFrames = 300;
    // The chain is built by always adding to the newest node. The pointer stays good because each
    // node gets exactly one child, so no later push_back moves a node that parent points to.
    K3dNode* parent = &body;
    for (int b = 0; b < bones; ++b) {
        K3dNode bone;
        bone.name = "bone" + std::to_string(b);
        // Every bone after the first sits 40 / 24, about 1.67, above its parent, which spreads the
        // chain over the height of the skin.
        bone.position[1] = b ? float(side) / bones : 0;
        bone.bone = true;
        for (int y = 0; y <= side; ++y) {
            // d is the distance from the row to the middle of the bone, and the weight falls from
            // 3 at the middle to 0 at a distance of 3. Bone 0 has its middle at 0.83, so it takes
            // rows 0 to 3 with weights of about 2.17, 2.83, 1.83 and 0.83. Neighbouring bones
            // overlap, and the weights of a vertex are not scaled to add up to 1.
            float d = std::fabs(y - (b + 0.5f) * side / bones);
            if (d > 3) continue;
            for (int x = 0; x <= side; ++x) bone.weights.emplace_back(uint32_t(y * (side + 1) + x), 3 - d);
        }
        // Frame 300 is included, so each bone has 301 keys.
        for (int f = 0; f <= 300; ++f) {
            Key& k = bone.keys[f];
            k.channels = kKeyRotation | kKeyPosition;
            // Adding b shifts the phase from bone to bone, so the chain bends in a wave rather
            // than turning as one piece.
            float a = std::sin(f * 0.05f + b) * 0.3f;
            // The cosine and sine form a unit quaternion with a as half the turning angle, so a
            // bone swings by at most 0.6 radians either way.
            k.rotation[0] = std::cos(a), k.rotation[3] = std::sin(a);
            // The key also carries the position channel, so the resting offset is repeated in it;
            // a zero here would key the bone onto its parent.
            k.position[1] = bone.position[1];
        }
        // The bone is moved into the tree only after its weights and keys are filled in, and
        // parent must then be taken from the stored node, not from the emptied local one.
        parent->children.push_back(std::move(bone));
        parent = &parent->children.back();
    }
    return s;
}

// The same kind of character as an .x file with three animation sets.
std::string xCharacter() {
    std::string s = "xof 0303txt 0032\nFrame Body {\n";
    const int side = 40, bones = 24;
    char buf[160];
    s += "Mesh {\n" + std::to_string((side + 1) * (side + 1)) + ";\n";
    for (int y = 0; y <= side; ++y)
        for (int x = 0; x <= side; ++x) {
            std::snprintf(buf, sizeof buf, "%f;%d.0;%f;%c\n", std::cos(x * 0.157f), y, std::sin(x * 0.157f),
                          y == side && x == side ? ';' : ',');
            s += buf;
        }
    s += std::to_string(side * side) + ";\n";
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            int i = y * (side + 1) + x, w = side + 1;
            std::snprintf(buf, sizeof buf, "4;%d,%d,%d,%d;%c\n", i, i + 1, i + w + 1, i + w,
                          y == side - 1 && x == side - 1 ? ';' : ',');
            s += buf;
        }
    s += "}\n";
    // Collects one closing brace per bone. The bone frames are left open as they are written, so
    // each one nests inside the one before, and all 24 are closed together ahead of the body
    // frame.
    std::string close;
    for (int b = 0; b < bones; ++b) {
        s += "Frame Bone" + std::to_string(b) + " {\n FrameTransformMatrix { 1,0,0,0,0,1,0,0,0,0,1,0,0,1.6,0,1;; }\n";
        close += "}\n";
    }
    s += close + "}\n";
    for (int set = 0; set < 3; ++set) {
        s += "AnimationSet Set" + std::to_string(set) + " {\n";
        for (int b = 0; b < bones; ++b) {
            // Key type 0 is rotation in the .x format, and 101 is the number of keys the loop
            // below writes, frames 0 to 100. If the loop changes, this count must change with it.
            s += " Animation {\n  { Bone" + std::to_string(b) + " }\n  AnimationKey {\n   0;\n   101;\n";
            for (int f = 0; f <= 100; ++f) {
                // The set number is part of the phase, so the three sets hold different movements.
                float a = std::sin(f * 0.05f + b + set) * 0.15f;
                std::snprintf(buf, sizeof buf, "   %d;4;%f,0.000000,0.000000,%f;;%c\n", f, std::cos(a), std::sin(a),
                              f == 100 ? ';' : ',');
                s += buf;
            }
            s += "  }\n }\n";
        }
        s += "}\n";
    }
    return s;
}

// Maps a benchmark key to its file. main puts in the files named on the command line, and fileFor
// adds the rest as they are first asked for, so the Read and Load benchmarks of a key share one
// file.
std::map<std::string, std::string> files;

const char* const kMedia = "/usr/share/doc/libirrlicht-dev/media/";

// A gzipped sample unpacked into a folder of its own; "" when not installed.
std::string sample(const std::string& gz, const std::string& name) {
    gzFile f = gzopen((kMedia + gz).c_str(), "rb");
    if (!f) return {};
    std::vector<uint8_t> out;
    uint8_t buf[65536];
    int n;
    while ((n = gzread(f, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
    gzclose(f);
    // gzread gives 0 at the end of the data and a negative number on an error, so a sample that
    // fails partway is dropped instead of being saved in part.
    if (n != 0 || out.empty()) return {};
    const std::string dir = "/tmp/kv_loader_bench_samples/";
    // The result is ignored because the folder may be there from an earlier run.
    mkdir(dir.c_str(), 0700);
    save(dir + name, out);
    return dir + name;
}

// Gives the path for key, making the file on first use. An empty path for a sample that is not
// installed is remembered too, so it is not looked for again.
std::string fileFor(const std::string& key) {
    auto it = files.find(key);
    if (it != files.end()) return it->second;
    if (key == "samplex") return files[key] = sample("earth.x.gz", "earth.x");
    if (key == "sample3ds") return files[key] = sample("room.3ds.gz", "room.3ds");
    std::string path = "/tmp/kv_loader_bench_" + key;
    std::vector<uint8_t> bytes;
    std::string error;
    // The comma keeps both steps under the one condition: fill bytes, then add the extension.
    if (key == "k3d") writeK3d(k3dGrid(), bytes), path += ".k3d";
    else if (key == "skinned") writeK3d(k3dCharacter(), bytes), path += ".k3d";
    else if (key == "3ds") bytes = tdsGrid(100352), path += ".3ds";
    else {
        std::string text = key == "skinnedx" ? xCharacter() : xGrid();
        std::vector<uint8_t> t(text.begin(), text.end());
        // xbin is the text grid put through the encoder, so x and xbin hold the same model in two
        // encodings.
        if (key == "xbin") xEncode(t, true, false, bytes, error);
        else bytes = std::move(t);
        path += ".x";
    }
    save(path, bytes);
    return files[key] = path;
}

// Gives 0 when the file cannot be examined, which only affects the reported byte rate.
size_t fileSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? size_t(st.st_size) : 0;
}

void readBench(benchmark::State& state, const std::string& key) {
    // The file is made before the timing loop starts, so generating it does not count.
    std::string path = fileFor(key);
    if (path.empty()) {
        state.SkipWithError("sample not installed");
        return;
    }
    ModelData m;
    std::string error;
    const bool tds = key == "3ds" || key == "sample3ds";
    for (auto _ : state) {
        if (!readModel(path, tds ? k3dsLoaderMatrix : kIdentityMatrix, 0, m, &error)) {
            state.SkipWithError(error.c_str());
            // SkipWithError only marks the run as failed; the function still has to leave the loop
            // itself.
            return;
        }
        benchmark::DoNotOptimize(m.meshes.data());
    }
    // Counted once after the loop, from the model the last iteration left in m. Three indices make
    // a triangle.
    size_t tris = 0;
    for (const MeshDesc& mesh : m.meshes)
        for (const Surface& s : mesh.surfaces) tris += s.triangles.size() / 3;
    state.counters["triangles"] = double(tris);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fileSize(path)));
}

void loadBench(benchmark::State& state, const std::string& key) {
    const std::string path = fileFor(key);
    if (path.empty()) {
        state.SkipWithError("sample not installed");
        return;
    }
    for (auto _ : state) {
        const int32_t model = LoadAnimMesh(Str(path).release());
        if (!model) {
            state.SkipWithError("the model did not load");
            return;
        }
        // Freeing inside the loop keeps models from piling up over the iterations.
        state.PauseTiming();
        FreeEntity(model);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fileSize(path)));
}

void runAll() {
    Graphics3D(64, 64, 0, 2);
    benchmark::RunSpecifiedBenchmarks();
}

class QuietSink : public DebugSink {};

}  // namespace

int main(int argc, char** argv) {
    // Starts with the program name because Initialize expects an argv layout.
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        size_t eq = a.find('=');
        // Takes arguments of the form --key=path: for --k3d=/a/b.k3d the equals sign is at 5, so
        // the key is the 3 characters from position 2. Everything else goes to the benchmark
        // library.
        if (a.rfind("--", 0) == 0 && eq != std::string::npos &&
            std::string("k3d x xbin 3ds skinned skinnedx samplex sample3ds").find(a.substr(2, eq - 2)) !=
                std::string::npos &&
            a.substr(2, 9) != "benchmark")
            files[a.substr(2, eq - 2)] = a.substr(eq + 1);
        else rest.push_back(argv[i]);
    }
    // Only the key is bound here. Files are made when a benchmark runs, so one that is filtered
    // out costs nothing.
    for (const char* key : {"k3d", "x", "xbin", "3ds", "skinned", "skinnedx", "samplex", "sample3ds"}) {
        benchmark::RegisterBenchmark((std::string("Read/") + key).c_str(), readBench, std::string(key))
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("Load/") + key).c_str(), loadBench, std::string(key))
            ->Unit(benchmark::kMillisecond);
    }
    int n = int(rest.size());
    benchmark::Initialize(&n, rest.data());
    // Building entities needs a program run with a 3D display.
    QuietSink sink;
    Execute(runAll, "", &sink);
    benchmark::Shutdown();
    return 0;
}
