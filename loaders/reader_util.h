// loaders/reader_util.h: bounds-checked little-endian reading and the small
// amount of vector, quaternion and affine maths the readers share.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "loaders/model_data.h"

namespace kvload {

// Reads from a byte range; every read past `end` sets `bad` and yields 0, so
// a reader checks once per record instead of once per field.
struct ByteReader {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    bool bad = false;

    bool has(size_t n) const { return !bad && pos <= size && size - pos >= n; }
    template <class T>
    T get() {
        T v{};
        if (!has(sizeof v)) {
            bad = true;
            return v;
        }
        std::memcpy(&v, data + pos, sizeof v);
        pos += sizeof v;
        return v;
    }
    int32_t i32() { return get<int32_t>(); }
    uint32_t u32() { return get<uint32_t>(); }
    uint16_t u16() { return get<uint16_t>(); }
    float f32() { return get<float>(); }
    // A zero-terminated string that must end before `limit`.
    std::string str(size_t limit) {
        if (limit > size) limit = size;
        size_t p = pos;
        while (p < limit && data[p]) ++p;
        if (p >= limit) {
            bad = true;
            return {};
        }
        std::string s(reinterpret_cast<const char*>(data + pos), p - pos);
        pos = p + 1;
        return s;
    }
};

bool readFile(const std::string& path, std::vector<uint8_t>& out);

// A whole file's bytes, mapped read-only when it is a regular file (the
// pages are faulted in up front), else read into memory.
class FileBytes {
public:
    FileBytes() = default;
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;
    ~FileBytes();
    bool open(const std::string& path);
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    bool mapped_ = false;
    std::vector<uint8_t> copy_;
};
std::string directoryOf(const std::string& path);

struct Vec3 {
    float x = 0, y = 0, z = 0;
};
inline float length(Vec3 v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
inline Vec3 normalise(Vec3 v) {
    float l = length(v);
    return l > 0 ? Vec3{v.x / l, v.y / l, v.z / l} : v;
}

// The loader matrix and the two facts the readers derive from it.
struct LoaderTransform {
    LoaderMatrix m;      // rows x, y, z: v' = m * v
    LoaderMatrix inv;    // inverse of m
    LoaderMatrix cof;    // cofactor matrix, for normals
    bool identity = true;
    bool negative = false;

    explicit LoaderTransform(const LoaderMatrix& matrix);
    Vec3 apply(Vec3 v) const { return mul(m, v); }
    // Normals go through the cofactor matrix, negated for a mirroring matrix
    // so that they stay on the front side of the (re-wound) faces.
    Vec3 applyNormal(Vec3 v) const {
        Vec3 n = normalise(mul(cof, v));
        return negative ? Vec3{-n.x, -n.y, -n.z} : n;
    }
    static Vec3 mul(const LoaderMatrix& a, Vec3 v) {
        return {a[0] * v.x + a[1] * v.y + a[2] * v.z, a[3] * v.x + a[4] * v.y + a[5] * v.z,
                a[6] * v.x + a[7] * v.y + a[8] * v.z};
    }
    // m o t o m^-1, as maps of points.
    Affine conjugate(const Affine& t) const;
};

Vec3 transformPoint(const Affine& a, Vec3 p);
Affine compose(const Affine& outer, const Affine& inner);  // outer(inner(p))
Affine inverse(const Affine& a);
// Hamilton product a * b of quaternions (w, x, y, z).
void quatMul(const float a[4], const float b[4], float out[4]);

}  // namespace kvload
