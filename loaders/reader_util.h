// loaders/reader_util.h: bounds-checked little-endian reading and the loader
// matrix, plus the few maths steps the readers keep in their own operation
// order (so that what they store stays the same to the bit) on top of the
// vectors, quaternions and transforms of core/maths.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/maths/quat.h"
#include "core/maths/transform.h"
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

// v divided by its length when that is positive. Unlike normalize(), an
// infinite length still divides (giving zeros, or NaN for an infinite
// component), which is what the readers store for such normals and axes.
inline Vector3 divideByLength(const Vector3& v) {
    const float l = length(v);
    return l > 0 ? v / l : v;
}

// The loader matrix and the facts the readers derive from it, in the
// engine's row form (rows: images of the x, y and z axes; v' = v * m).
struct LoaderTransform {
    Matrix3 m;
    Matrix3 inv;  // inverse of m (identity for a singular m)
    Matrix3 cof;  // cofactor matrix of m, for normals
    bool identity = true;
    bool negative = false;

    // `matrix` in the readers' form (v' = matrix * v).
    explicit LoaderTransform(const LoaderMatrix& matrix);
    explicit LoaderTransform(const Matrix3& matrix);
    Vector3 apply(const Vector3& v) const { return v * m; }
    // Normals go through the cofactor matrix, negated for a mirroring matrix
    // so that they stay on the front side of the (re-wound) faces.
    Vector3 applyNormal(const Vector3& v) const {
        const Vector3 n = divideByLength(v * cof);
        return negative ? -n : n;
    }
    // m o t o m^-1, as maps of points.
    Transform conjugate(const Transform& t) const;
};

// outer(inner(p)). Each axis is the image of the axis's tip less the image
// of the origin, which rounds differently from combine(); the readers keep
// this order.
Transform composeAffine(const Transform& outer, const Transform& inner);
// The inverse with the adjugate divided by the determinant (inverse()
// multiplies by its reciprocal), and the identity basis for a singular one.
Transform inverseAffine(const Transform& a);
// Hamilton product a * b summed term by term, as the 3DS reader has always
// done (Quat's operator* adds the cross product as one group).
Quat quatProductInOrder(const Quat& a, const Quat& b);

}  // namespace kvload
