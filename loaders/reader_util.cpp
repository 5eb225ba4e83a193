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

// The seek to the end only yields a size to reserve. The loop reads until fread returns nothing,
// so a file that cannot seek or reports a wrong size is still read to its end. When the file
// cannot be opened, `out` keeps its old contents.
bool readFile(const std::string& path, std::vector<uint8_t>& out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    out.clear();
    if (std::fseek(f, 0, SEEK_END) == 0) {
        long size = std::ftell(f);
        if (size > 0) out.reserve(size_t(size));
        std::fseek(f, 0, SEEK_SET);
    }
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    // fread returns 0 both at the end and on an error, so only ferror tells them apart; after an
    // error `out` holds the bytes read so far.
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

FileBytes::~FileBytes() {
    // Only a mapping has to be undone by hand; bytes read into copy_ are freed with the vector.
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
    // mmap refuses a length of zero, so an empty file goes to readFile below, as do pipes and
    // failed mappings, and opens with size_ 0.
    if (S_ISREG(st.st_mode) && st.st_size > 0) {
        void* p = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (p != MAP_FAILED) {
            ::close(fd);
            // The mapping outlives the descriptor, which is why that can be closed already.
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

// Keeps the trailing slash, so a file name can be appended directly: "a/b.x" gives "a/", "b.x"
// gives an empty string.
std::string directoryOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

static float det3(const LoaderMatrix& a) {
    return a[0] * (a[4] * a[8] - a[5] * a[7]) - a[1] * (a[3] * a[8] - a[5] * a[6]) +
           a[2] * (a[3] * a[7] - a[4] * a[6]);
}

LoaderTransform::LoaderTransform(const LoaderMatrix& matrix) : m(matrix) {
    for (int i = 0; i < 9; ++i)
        if (std::fabs(m[i] - kIdentityMatrix[i]) > 0.000001f) identity = false;
    float d = det3(m);
    // A negative determinant means the matrix mirrors space: k3dsLoaderMatrix, which swaps y and
    // z, gives 1 * (0 * 0 - 1 * 1) = -1.
    negative = d < 0;
    // cofactor C[r][c] = (-1)^(r+c) * minor(r, c)
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            // Taking the other rows and columns cyclically builds the sign into the minor. For r =
            // 0, c = 1 this is m[5] * m[6] - m[3] * m[8], already negated.
            int r0 = (r + 1) % 3, r1 = (r + 2) % 3, c0 = (c + 1) % 3, c1 = (c + 2) % 3;
            cof[r * 3 + c] = m[r0 * 3 + c0] * m[r1 * 3 + c1] - m[r0 * 3 + c1] * m[r1 * 3 + c0];
        }
    // inverse = transpose(cofactor) / det; a singular matrix keeps identity.
    inv = kIdentityMatrix;
    if (d != 0)
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) inv[r * 3 + c] = cof[c * 3 + r] / d;
}

// Computes m * t * inverse(m): out of the converted space, through t, and back in. With a singular
// matrix inv is the identity, leaving m * t.
Affine LoaderTransform::conjugate(const Affine& t) const {
    Affine mm, mi;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            mm.axes[i][j] = m[j * 3 + i];  // image of axis i is column i
            mi.axes[i][j] = inv[j * 3 + i];
        }
    return compose(mm, compose(t, mi));
}

Vec3 transformPoint(const Affine& a, Vec3 p) {
    return {p.x * a.axes[0][0] + p.y * a.axes[1][0] + p.z * a.axes[2][0] + a.position[0],
            p.x * a.axes[0][1] + p.y * a.axes[1][1] + p.z * a.axes[2][1] + a.position[1],
            p.x * a.axes[0][2] + p.y * a.axes[1][2] + p.z * a.axes[2][2] + a.position[2]};
}

// The result applies `inner` first, then `outer`.
Affine compose(const Affine& outer, const Affine& inner) {
    Affine r;
    for (int i = 0; i < 3; ++i) {
        Vec3 ax{inner.axes[i][0], inner.axes[i][1], inner.axes[i][2]};
        Vec3 o = transformPoint(outer, ax);
        // transformPoint adds outer's position, but an axis is a direction, so it is taken off
        // again.
        r.axes[i][0] = o.x - outer.position[0];
        r.axes[i][1] = o.y - outer.position[1];
        r.axes[i][2] = o.z - outer.position[2];
    }
    Vec3 p = transformPoint(outer, {inner.position[0], inner.position[1], inner.position[2]});
    r.position[0] = p.x, r.position[1] = p.y, r.position[2] = p.z;
    return r;
}

Affine inverse(const Affine& a) {
    LoaderMatrix m;  // column form: m * v, columns are the axes
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[j * 3 + i] = a.axes[i][j];
    LoaderTransform t(m);
    Affine r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.axes[i][j] = t.inv[j * 3 + i];
    // From v' = A * v + p follows v = inv(A) * v' - inv(A) * p, hence the negated position.
    Vec3 p = LoaderTransform::mul(t.inv, {a.position[0], a.position[1], a.position[2]});
    r.position[0] = -p.x, r.position[1] = -p.y, r.position[2] = -p.z;
    return r;
}

void quatMul(const float a[4], const float b[4], float out[4]) {
    // All four parts are computed before any is stored, so `out` may be the same array as `a` or
    // `b`.
    float w = a[0] * b[0] - a[1] * b[1] - a[2] * b[2] - a[3] * b[3];
    float x = a[0] * b[1] + a[1] * b[0] + a[2] * b[3] - a[3] * b[2];
    float y = a[0] * b[2] - a[1] * b[3] + a[2] * b[0] + a[3] * b[1];
    float z = a[0] * b[3] + a[1] * b[2] - a[2] * b[1] + a[3] * b[0];
    out[0] = w, out[1] = x, out[2] = y, out[3] = z;
}

bool readModel(const std::string& path, const LoaderMatrix& m, int32_t flags, ModelData& out,
               std::string* error) {
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    // A full stop before the last slash belongs to a folder: "m.d/tree" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        if (error) *error = "no file extension";
        return false;
    }
    std::string ext = path.substr(dot + 1);
    // tolower is undefined for negative values, so the character is taken as unsigned.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    // The K3D reader is the one that takes no loader matrix, so `m` has no effect here.
    if (ext == "k3d") return readK3d(path, flags, out, error);
    if (ext == "x") return readX(path, m, flags, out, error);
    if (ext == "3ds") return read3ds(path, m, flags, out, error);
    if (error) *error = "unknown model extension: " + ext;
    return false;
}

}  // namespace kvload
