// loaders/reader_util.cpp: file reading, affine maths and the reader choice
// by file extension.
#include "loaders/reader_util.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace kvload {

// Gets a file's bytes into memory, does the affine maths for changing axes, and sends a path to
// the reader for its extension. FileBytes::open prefers a memory mapping and falls back to
// readFile, which copies through a buffer. LoaderTransform derives its inverse, cofactors and sign
// once, at construction; conjugate and inverseAffine then use that inverse.
bool readFile(const std::string& path, std::vector<uint8_t>& out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    out.clear();
    // The size only guides the reservation; the loop reads until fread returns 0, so input that
    // cannot seek still loads.
    if (std::fseek(f, 0, SEEK_END) == 0) {
        long size = std::ftell(f);
        if (size > 0) out.reserve(size_t(size));
        std::fseek(f, 0, SEEK_SET);
    }
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    // fread returns 0 both at the end and on an error; only ferror tells them apart.
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

FileBytes::~FileBytes() {
    if (mapped_) munmap(const_cast<uint8_t*>(data_), size_);
}

bool FileBytes::open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return false;
    }
    if (S_ISREG(st.st_mode) && st.st_size > 0) {
        void* p = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (p != MAP_FAILED) {
            ::close(fd);
            // The mapping outlives its descriptor. mapped_ makes the destructor unmap it; in the
            // fallback data_ points into copy_, which frees itself.
            data_ = static_cast<const uint8_t*>(p);
            size_ = size_t(st.st_size);
            mapped_ = true;
            return true;
        }
    }
    ::close(fd);
    if (!readFile(path, copy_)) return false;
    data_ = copy_.data();
    size_ = copy_.size();
    return true;
}

std::string directoryOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The readers' form has the axis images as columns, Matrix3 as rows, so entries 0, 3 and 6 become
// the first row.
LoaderTransform::LoaderTransform(const LoaderMatrix& matrix)
    : LoaderTransform(Matrix3{{matrix[0], matrix[3], matrix[6]},
                              {matrix[1], matrix[4], matrix[7]},
                              {matrix[2], matrix[5], matrix[8]}}) {}

LoaderTransform::LoaderTransform(const Matrix3& matrix) : m(matrix) {
    const Matrix3 unit;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (std::fabs(m.row(r)[c] - unit.row(r)[c]) > 0.000001f) identity = false;
    // Expanded along the first column of m, as the readers always have.
    const float d = determinant(transpose(m));
    // True when the matrix mirrors: k3dsLoaderMatrix swaps y and z, giving d = -1.
    negative = d < 0;
    cof = cofactor(m);
    // A singular matrix keeps the identity as its inverse.
    if (d != 0) {
        const Matrix3 adj = adjugate(m);
        inv = {adj.i / d, adj.j / d, adj.k / d};
    }
}

// Applies inv, then t, then m: t re-expressed in the converted axes.
Transform LoaderTransform::conjugate(const Transform& t) const {
    return composeAffine({m, {}}, composeAffine(t, {inv, {}}));
}

// Applies inner first. Subtracting outer.position strips the translation from the basis rows,
// which are directions.
Transform composeAffine(const Transform& outer, const Transform& inner) {
    return {{transformPoint(outer, inner.basis.i) - outer.position, transformPoint(outer, inner.basis.j) - outer.position,
             transformPoint(outer, inner.basis.k) - outer.position},
            transformPoint(outer, inner.position)};
}

// From p = v * basis + position follows v = p * inv - position * inv.
Transform inverseAffine(const Transform& a) {
    const Matrix3 inv = LoaderTransform(a.basis).inv;
    return {inv, -(a.position * inv)};
}

Quat quatProductInOrder(const Quat& a, const Quat& b) {
    return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}

bool readModel(const std::string& path, const LoaderMatrix& m, int32_t flags, ModelData& out,
               std::string* error) {
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder: "models.old/car" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        if (error) *error = "no file extension";
        return false;
    }
    std::string ext = path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (ext == "k3d") return readK3d(path, flags, out, error);
    if (ext == "x") return readX(path, m, flags, out, error);
    if (ext == "3ds") return read3ds(path, m, flags, out, error);
    if (error) *error = "unknown model extension: " + ext;
    return false;
}

}  // namespace kvload
