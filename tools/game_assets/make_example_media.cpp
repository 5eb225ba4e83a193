// tools/game_assets/make_example_media.cpp: lays out the example programs'
// folder: the programs copied from their source folder and the pictures,
// textures, height map and sounds they load, drawn and synthesised here
// (the same bytes on every run).
//
//   make_example_media EXAMPLES_SOURCE_DIR OUTPUT_DIR
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/game_assets/gamedata.h"
#include "tools/game_assets/synth.h"

namespace fs = std::filesystem;
using namespace gamedata;

namespace {

// Pictures for the 2D programs: the player's ship, falling stars and rocks.
bool sprites(const std::string& m) {
    Canvas ship(40, 40);
    ship.triangle(20, 2, 4, 36, 36, 36, rgb(90, 200, 255));
    ship.triangle(20, 10, 11, 32, 29, 32, rgb(220, 245, 255));
    ship.disc(20, 24, 4, rgb(255, 120, 60));
    ship.rect(8, 34, 14, 38, rgb(255, 170, 40));
    ship.rect(26, 34, 32, 38, rgb(255, 170, 40));

    Canvas rock(36, 36);
    rock.ball(18, 18, 16, rgb(150, 120, 100));
    Rng rng(7);
    for (int i = 0; i < 5; ++i) rock.disc(rng.uniform(9, 27), rng.uniform(9, 27), rng.uniform(2, 4), rgb(110, 85, 70));

    return writePng(ship, m + "ship.png") && writePng(rock, m + "rock.png") &&
           writePng(starPicture(28, rgb(255, 220, 60), 5, 0.45f), m + "star.png");
}

// Textures for the 3D programs: a crate, grass, a sky with clouds, and a
// height map of rolling hills around a valley.
bool textures(const std::string& m) {
    Canvas crate(64, 64, rgb(170, 120, 60));
    for (int y = 0; y < 64; y += 8) crate.rect(0, float(y), 64, float(y) + 1, rgb(130, 90, 45));
    crate.line(4, 4, 60, 60, 5, rgb(120, 80, 40));
    crate.line(60, 4, 4, 60, 5, rgb(120, 80, 40));
    for (float e : {0.0f, 60.0f}) {
        crate.rect(0, e, 64, e + 4, rgb(100, 70, 35));
        crate.rect(e, 0, e + 4, 64, rgb(100, 70, 35));
    }

    Canvas grass(128, 128);
    Rng rng(3);
    for (Argb& p : grass.px) p = shade(rgb(80, 150, 60), rng.uniform(0.75f, 1.15f));

    Canvas height(128, 128);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            const float fx = float(x) / 128, fy = float(y) / 128;
            const float valley = std::fabs(fx - 0.5f - 0.15f * std::sin(fy * 6.0f)) * 2;
            float h = 0.55f * valley + 0.25f * (std::sin(fx * 17) * std::cos(fy * 13) * 0.5f + 0.5f) +
                      0.1f * (std::sin(fx * 41 + fy * 7) * 0.5f + 0.5f);
            h = std::clamp(h, 0.0f, 1.0f);
            const unsigned v = unsigned(h * 255);
            height.at(x, y) = rgb(v, v, v);
        }
    return writePng(crate, m + "crate.png") && writePng(grass, m + "grass.png") && writePng(height, m + "heightmap.png");
}

// Smooth value noise on a grid of hashed corners, in 0..1.
float valueNoise(float x, float y) {
    auto corner = [](int i, int j) {
        uint32_t h = uint32_t(i) * 374761393u + uint32_t(j) * 668265263u;
        h = (h ^ (h >> 13)) * 1274126177u;
        return float((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
    };
    const int i = int(std::floor(x)), j = int(std::floor(y));
    float fx = x - float(i), fy = y - float(j);
    fx = fx * fx * (3 - 2 * fx), fy = fy * fy * (3 - 2 * fy);
    const float top = corner(i, j) + (corner(i + 1, j) - corner(i, j)) * fx;
    const float bottom = corner(i, j + 1) + (corner(i + 1, j + 1) - corner(i, j + 1)) * fx;
    return top + (bottom - top) * fy;
}

// The six faces of a sky box, each as seen from inside the box looking
// along its normal with `right` to the right and `up` up (x right, y up,
// z forward). The colour of each pixel is that of the sky in its direction,
// so the faces meet without seams: deep blue overhead, pale at the horizon
// and below it (the colour the flying example fogs to), clouds drawn on a
// plane above the camera.
bool skyBox(const std::string& m) {
    struct Face {
        const char* name;
        float n[3], right[3], up[3];
    } faces[] = {
        {"front", {0, 0, 1}, {1, 0, 0}, {0, 1, 0}}, {"back", {0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
        {"right", {1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, {"left", {-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {"up", {0, 1, 0}, {1, 0, 0}, {0, 0, -1}},   {"down", {0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
    };
    constexpr int kSize = 256;
    const Argb zenith = rgb(45, 100, 200), horizon = rgb(200, 220, 245);
    for (const Face& f : faces) {
        Canvas c(kSize, kSize);
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                const float u = (float(x) + 0.5f) / kSize * 2 - 1, v = (float(y) + 0.5f) / kSize * 2 - 1;
                float d[3];
                for (int k = 0; k < 3; ++k) d[k] = f.n[k] + u * f.right[k] - v * f.up[k];
                const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), elevation = d[1] / len;
                Argb sky = mix(horizon, zenith, std::clamp(elevation * 1.6f, 0.0f, 1.0f));
                if (elevation > 0.03f) {
                    const float px = d[0] / d[1] * 2.0f, pz = d[2] / d[1] * 2.0f;
                    float cloud = 0.55f * valueNoise(px, pz) + 0.3f * valueNoise(px * 2.3f + 7, pz * 2.3f) +
                                  0.15f * valueNoise(px * 5.1f, pz * 5.1f + 3);
                    cloud = std::clamp((cloud - 0.5f) * 3.0f, 0.0f, 1.0f) * std::min(1.0f, (elevation - 0.03f) * 8);
                    sky = mix(sky, rgb(250, 250, 255), cloud * 0.9f);
                }
                c.at(x, y) = sky;
            }
        if (!writePng(c, m + "sky_" + f.name + ".png")) return false;
    }
    return true;
}

bool sounds(const std::string& m) {
    struct Effect {
        const char* file;
        void (*make)(Samples&);
    } effects[] = {
        {"catch.ogg", [](Samples& s) { notes(s, 0, 0.06f, {midi(76), midi(81), midi(88)}, Wave::Triangle, 0.45f); }},
        {"crash.ogg", [](Samples& s) {
             noise(s, 0, 0.5f, 0.35f, 0.7f, 21);
             sweep(s, 0, 0.3f, 180, 60, Wave::Square, 0.3f);
         }},
        {"bounce.ogg", [](Samples& s) { sweep(s, 0, 0.07f, 520, 640, Wave::Sine, 0.5f); }},
        {"brick.ogg", [](Samples& s) {
             sweep(s, 0, 0.09f, 900, 1300, Wave::Square, 0.3f);
             noise(s, 0, 0.04f, 0.8f, 0.2f, 4);
         }},
        {"lose.ogg", [](Samples& s) { notes(s, 0, 0.16f, {midi(67), midi(63), midi(60), midi(55)}, Wave::Triangle, 0.45f); }},
        {"start.ogg", [](Samples& s) { notes(s, 0, 0.09f, {midi(60), midi(64), midi(67), midi(72), midi(76)}, Wave::Square, 0.3f); }},
        {"message.ogg", [](Samples& s) {
             sweep(s, 0, 0.05f, 1400, 1500, Wave::Sine, 0.4f);
             sweep(s, 0.07f, 0.05f, 1800, 1900, Wave::Sine, 0.4f);
         }},
    };
    for (const Effect& e : effects) {
        Samples s;
        e.make(s);
        finish(s);
        if (!writeOgg(s, kRate, m + e.file)) return false;
    }
    return true;
}

bool copyPrograms(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    for (auto it = fs::directory_iterator(from, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (it->path().extension() != ".kv") continue;
        std::ifstream in(it->path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        if (!in || !writeText((to / it->path().filename()).string(), text.str())) {
            std::fprintf(stderr, "make_example_media: cannot copy %s\n", it->path().c_str());
            return false;
        }
    }
    if (ec) std::fprintf(stderr, "make_example_media: cannot read %s: %s\n", from.c_str(), ec.message().c_str());
    return !ec;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_example_media EXAMPLES_SOURCE_DIR OUTPUT_DIR\n");
        return 2;
    }
    const fs::path out = argv[2];
    std::error_code ec;
    fs::create_directories(out / "media", ec);
    const std::string media = (out / "media").string() + "/";
    if (ec || !copyPrograms(argv[1], out) || !sprites(media) || !textures(media) || !skyBox(media) || !sounds(media)) {
        std::fprintf(stderr, "make_example_media: cannot write %s\n", out.c_str());
        return 1;
    }
    return writeText((out / "media.stamp").string(), "generated\n") ? 0 : 1;
}
