// bench/programs/cpp_programs.cpp: each benchmark program of this folder
// written as plain C++ against the same runtime: its strings through Str and
// the string commands, its objects through the object internals compiled
// code uses, its entities through the 3D commands. Each checks its result as
// the Korvo program does and raises a runtime error when it is wrong.
#include "bench/programs/cpp_programs.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "core/runtime.h"
#include "engine3d/mesh/mesh_commands.h"
#include "engine3d/scene/entity_commands.h"
#include "graphics/graphics.h"
#include "language/objects.h"
#include "language/str.h"
#include "language/string_commands.h"

namespace {

void check(bool ok, const char* what) {
    if (!ok) kvRuntimeError(what);
}

// Counts the primes up to 4,000,000 three times over, with a fresh table each pass. A number still
// unmarked when the outer loop reaches it has no smaller factor and is prime.
void sieve() {
    constexpr int32_t n = 4000000;
    int32_t count = 0;
    for (int pass = 1; pass <= 3; ++pass) {
        std::vector<int32_t> composite(n + 1, 0);
        count = 0;
        for (int32_t i = 2; i <= n; ++i) {
            if (composite[size_t(i)] != 0) continue;
            ++count;
            // 2000 is the square root of n, and a composite number up to n has a factor no larger
            // than that. The limit also keeps i * i within 32 bits. Marking can begin at i * i
            // because smaller multiples were marked by smaller primes.
            if (i <= 2000)
                for (int32_t j = i * i; j <= n; j += i) composite[size_t(j)] = 1;
        }
    }
    check(count == 283146, "sieve");
}

void collatz() {
    int32_t total = 0, longest = 0, longestStart = 0;
    for (int pass = 1; pass <= 3; ++pass) {
        total = 0, longest = 0, longestStart = 0;
        for (int32_t n = 1; n <= 100000; ++n) {
            int32_t x = n, steps = 0;
            while (x != 1) {
                // For starts up to 100,000 the values stay below 2^31, so 3 * x + 1 does not
                // overflow. Starting from 6 the path is 3, 10, 5, 16, 8, 4, 2, 1, which is 8
                // steps.
                x = (x & 1) ? 3 * x + 1 : int32_t(uint32_t(x) >> 1);
                ++steps;
            }
            total += steps;
            // The strict comparison keeps the smallest start when two have equally long paths.
            if (steps > longest) longest = steps, longestStart = n;
        }
    }
    check(total == 10753840 && longest == 350 && longestStart == 77031, "collatz");
}

void nbody() {
    constexpr int kBodies = 5;
    constexpr float kDays = 365.24f, kSolar = 4 * std::numbers::pi_v<float> * std::numbers::pi_v<float>;
    float x[kBodies], y[kBodies], z[kBodies], vx[kBodies], vy[kBodies], vz[kBodies], mass[kBodies];
    // Each row holds position, velocity per day and mass relative to the first body. The loop
    // below turns velocities into units per year and scales masses by 4 pi squared, the
    // gravitational constant in those units.
    const float planets[kBodies][7] = {
        {0, 0, 0, 0, 0, 0, 1},
        {4.84143144f, -1.16032004f, -0.103622044f, 0.00166007664f, 0.00769901118f, -0.0000690460016f, 0.000954791938f},
        {8.34336671f, 4.12479856f, -0.403523417f, -0.00276742510f, 0.00499852801f, 0.0000230417297f, 0.000285885980f},
        {12.8943695f, -15.1111514f, -0.223307578f, 0.00296460137f, 0.00237847173f, -0.0000296589568f, 0.0000436624404f},
        {15.3796971f, -25.9193146f, 0.179258772f, 0.00268067772f, 0.00162824170f, -0.0000951592254f, 0.0000515138902f},
    };
    for (int i = 0; i < kBodies; ++i) {
        x[i] = planets[i][0], y[i] = planets[i][1], z[i] = planets[i][2];
        vx[i] = planets[i][3] * kDays, vy[i] = planets[i][4] * kDays, vz[i] = planets[i][5] * kDays;
        mass[i] = planets[i][6] * kSolar;
    }
    const float dt = 0.01f;
    for (int s = 0; s < 200000; ++s) {
        for (int i = 0; i < kBodies; ++i)
            for (int j = i + 1; j < kBodies; ++j) {
                const float dx = x[i] - x[j], dy = y[i] - y[j], dz = z[i] - z[j];
                const float d2 = dx * dx + dy * dy + dz * dz;
                // The time step over the distance cubed: one factor of distance cancels the length
                // of dx, dy, dz, leaving the inverse square law.
                const float mag = dt / (d2 * std::sqrt(d2));
                vx[i] -= dx * mass[j] * mag, vy[i] -= dy * mass[j] * mag, vz[i] -= dz * mass[j] * mag;
                vx[j] += dx * mass[i] * mag, vy[j] += dy * mass[i] * mag, vz[j] += dz * mass[i] * mag;
            }
        // Positions move only after all pairs are done, so every pull in a step is computed from
        // the same moment.
        for (int i = 0; i < kBodies; ++i) x[i] += dt * vx[i], y[i] += dt * vy[i], z[i] += dt * vz[i];
    }
    // Total energy, kinetic minus potential, should hardly drift. It is checked against a range
    // because single precision rounding builds up over 200,000 steps.
    float e = 0;
    for (int i = 0; i < kBodies; ++i) {
        e += 0.5f * mass[i] * (vx[i] * vx[i] + vy[i] * vy[i] + vz[i] * vz[i]);
        for (int j = i + 1; j < kBodies; ++j) {
            const float dx = x[i] - x[j], dy = y[i] - y[j], dz = z[i] - z[j];
            e -= mass[i] * mass[j] / std::sqrt(dx * dx + dy * dy + dz * dz);
        }
    }
    check(e <= -0.1690f && e >= -0.1695f, "nbody");
}

void strings() {
    int32_t total = 0;
    for (int pass = 1; pass <= 3; ++pass) {
        Str text("");
        for (int32_t i = 1; i <= 20000; ++i) {
            text += std::to_string(i);
            // The comma after the last number matters too: the loop below finds the end of every
            // number by its comma.
            text += ",";
        }
        total = 0;
        const int32_t size = Len(text.copy());
        for (int32_t p = 1; p <= size;) {
            // Positions count from 1. The first number has p = 1 and q = 2, so one character is
            // taken and p becomes 3; 10 starts at 19 with its comma at 21, so two are taken. The
            // commands get copies, which leaves text whole for the next round.
            const int32_t q = Instr(text.copy(), Str(","), p);
            total += kvTextToInt(Str(Mid(text.copy(), p, q - p)).view());
            p = q + 1;
        }
    }
    // 20000 * 20001 / 2, the sum of a single pass, since total restarts each time.
    check(total == 200010000, "strings");
}

// A custom type of five fields (x#, y#, vx#, vy#, life) laid out as an image
// lays out its type records.
struct ParticleType {
    TypeRecord record;
    TypeDesc* fields[5];
};

void initType(ParticleType& t) {
    std::memset(&t, 0, sizeof t);
    t.record.code = kTypeCustom;
    // A list head linked to itself is an empty ring, so both lists start with no objects.
    t.record.used.next = t.record.used.prev = &t.record.used;
    t.record.free.next = t.record.free.prev = &t.record.free;
    t.record.fieldCount = 5;
    for (int i = 0; i < 4; ++i) t.fields[i] = &_kvFltType;
    t.fields[4] = &_kvIntType;
}

// Views slot i as a float. Only slots 0 to 3 are declared float by initType; slot 4 is the integer
// for intField.
float& floatField(ObjectRecord* o, int i) { return *reinterpret_cast<float*>(&o->fields[i]); }
int32_t& intField(ObjectRecord* o, int i) { return *reinterpret_cast<int32_t*>(&o->fields[i]); }

void objects() {
    static ParticleType type;
    initType(type);
    int32_t born = 0;
    for (int32_t frame = 1; frame <= 2000; ++frame) {
        for (int32_t k = 1; k <= 50; ++k) {
            ObjectRecord* p = _kvObjNew(&type.record);
            floatField(p, 2) = float(k % 7) * 0.5f - 1.5f;
            floatField(p, 3) = float(k % 5) * 0.25f + 1;
            // Lives range from 20 to 59 frames; k = 1 in frame 1 gives 20 + 14 = 34.
            intField(p, 4) = 20 + (k * 13 + frame) % 40;
            ++born;
        }
        for (ObjectRecord* p = _kvObjFirst(&type.record); p;) {
            floatField(p, 0) += floatField(p, 2);
            floatField(p, 1) += floatField(p, 3);
            floatField(p, 3) -= 0.05f;
            // The next object is fetched before the delete, because p may no longer be in the list
            // afterwards.
            ObjectRecord* next = _kvObjNext(p);
            if (--intField(p, 4) == 0) _kvObjDelete(p);
            p = next;
        }
    }
    int32_t alive = 0;
    for (ObjectRecord* p = _kvObjFirst(&type.record); p; p = _kvObjNext(p)) ++alive;
    _kvObjDeleteEach(&type.record);
    // 2000 frames of 50 make 100,000. Lives average 39.5 and lose one in the frame of birth, so
    // about 38.5 frames of 50 objects, 1925, are left at the end.
    check(born == 100000 && alive == 1925, "objects");
}

// Recurses into the smaller part and loops on the larger, so the depth stays near log2 of the
// length, about 20 for a million items, even with bad pivots.
void quicksort(std::vector<int32_t>& a, int32_t lo, int32_t hi) {
    while (lo < hi) {
        const int32_t pivot = a[size_t(uint32_t(lo + hi) >> 1)];
        int32_t i = lo, j = hi;
        // Both scans stop at values equal to the pivot, which keeps them inside the range without
        // a bounds check. Afterwards lo to j holds nothing above the pivot and i to hi nothing
        // below it. For 3, 1, 2 the pivot is 1; one swap gives 1, 3, 2 with i = 1 and j = 0.
        while (i <= j) {
            while (a[size_t(i)] < pivot) ++i;
            while (a[size_t(j)] > pivot) --j;
            if (i <= j) std::swap(a[size_t(i++)], a[size_t(j--)]);
        }
        if (j - lo < hi - i) {
            quicksort(a, lo, j);
            lo = i;
        } else {
            quicksort(a, i, hi);
            hi = j;
        }
    }
}

void sort() {
    constexpr int32_t n = 1000000;
    std::vector<int32_t> a(n);
    uint32_t seed = 12345;
    for (int32_t i = 0; i < n; ++i) {
        // Unsigned arithmetic wraps at 2^32, so the sequence is the same on every run and the
        // smallest and largest values can be checked below. The shift drops the low bits, which
        // repeat soonest in such a generator.
        seed = seed * 1103515245u + 12345u;
        a[size_t(i)] = int32_t((seed >> 8) & 0xFFFFFF);
    }
    quicksort(a, 0, n - 1);
    for (int32_t i = 1; i < n; ++i) check(a[size_t(i - 1)] <= a[size_t(i)], "sort: out of order");
    check(a[0] == 6 && a[n - 1] == 16777199, "sort");
}

void particles() {
    Graphics3D(320, 240, 0, 2);
    struct Spark {
        int32_t entity;
        float vx, vy, vz;
    };
    std::vector<Spark> sparks;
    const int32_t tmpl = CreateCube();
    ScaleEntity(tmpl, 0.1f, 0.1f, 0.1f);
    HideEntity(tmpl);
    for (int32_t i = 1; i <= 2000; ++i) {
        // Speeds come from i instead of a random source, so every run does the same work. Spark 1
        // gets -0.026, 0.234 and 0.006.
        Spark s{CopyEntity(tmpl), float((i * 37) % 100 - 50) * 0.002f, 0.2f + float((i * 17) % 100) * 0.002f,
                float((i * 53) % 100 - 50) * 0.002f};
        PositionEntity(s.entity, 0, float(i % 50) * 0.1f, 0);
        sparks.push_back(s);
    }
    int32_t landed = 0;
    for (int32_t frame = 1; frame <= 300; ++frame)
        for (Spark& s : sparks) {
            TranslateEntity(s.entity, s.vx, s.vy, s.vz);
            s.vy -= 0.01f;
            // A spark below the ground returns to the origin with a new upward speed. Thrown at
            // 0.2 and slowed by 0.01 a frame, it is back after about 41 frames, so 300 frames see
            // many landings.
            if (EntityY(s.entity) < 0) {
                PositionEntity(s.entity, 0, 0, 0);
                s.vy = 0.2f + float(frame % 100) * 0.002f;
                ++landed;
            }
            EntityColor(s.entity, 255, 128 + EntityY(s.entity) * 20, 64);
        }
    check(landed > 0, "particles");
}

}  // namespace

const std::vector<BenchProgram>& benchPrograms() {
    // Built once and kept for the whole run, so callers may hold references to its entries, as the
    // benchmark registration does.
    static const std::vector<BenchProgram> programs = {
        {"sieve", sieve, true},     {"collatz", collatz, true}, {"nbody", nbody, true},        {"strings", strings, true},
        {"objects", objects, true}, {"sort", sort, true},       {"particles", particles, false},
    };
    return programs;
}
