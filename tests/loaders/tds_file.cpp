// tests/loaders/tds_file.cpp: helpers for building 3DS test files.
#include "tds_file.h"

#include <cmath>

// Writes 3DS objects, tracks and nodes as nested chunks, and a grid mesh of a requested size.
// begin() leaves a chunk's length at zero and end() patches the innermost open one, so calls must
// pair up, and bytes is complete only once the outer chunks are closed. object() leaves out the
// mapping, material or axes chunk when its argument is empty or null.
TdsFile& TdsFile::object(const std::string& name, const std::vector<float>& xyz, const std::vector<Tri>& faces,
                         const std::vector<float>& uv, const std::string& material, const float* axes12) {
    begin(0x4000).str(name).begin(0x4100);
    begin(0x4110).u16(uint16_t(xyz.size() / 3));
    for (float v : xyz) f(v);
    end();
    begin(0x4120).u16(uint16_t(faces.size()));
    for (const Tri& t : faces) u16(t.a).u16(t.b).u16(t.c).u16(7);
    if (!material.empty()) {
        // The face chunk is still open here, so its length also covers this child.
        begin(0x4130).str(material).u16(uint16_t(faces.size()));
        for (size_t i = 0; i < faces.size(); ++i) u16(uint16_t(i));
        end();
    }
    end();
    if (!uv.empty()) {
        begin(0x4140).u16(uint16_t(uv.size() / 2));
        for (float v : uv) f(v);
        end();
    }
    if (axes12) {
        begin(0x4160);
        for (int i = 0; i < 12; ++i) f(axes12[i]);
        end();
    }
    return end().end();
}

// A key's floats are written without a count, so each v must have the length its track id calls
// for.
TdsFile& TdsFile::track(uint16_t id, const std::vector<std::pair<uint32_t, std::vector<float>>>& keys) {
    begin(id).u16(0);
    for (int i = 0; i < 8; ++i) put<uint8_t>(0);
    u16(uint16_t(keys.size())).u16(0);
    for (auto& [frame, v] : keys) {
        u32(frame).u16(0);
        for (float x : v) f(x);
    }
    return end();
}

TdsFile& TdsFile::node(const std::string& object, uint16_t parent, uint16_t id, const float* pivot,
                       const std::string& instance) {
    begin(0xB002);
    begin(0xB030).u16(id).end();
    begin(0xB010).str(object).u16(0).u16(0).u16(parent).end();
    if (!instance.empty()) begin(0xB011).str(instance).end();
    if (pivot) begin(0xB013).f(pivot[0]).f(pivot[1]).f(pivot[2]).end();
    return end();
}

std::vector<uint8_t> tdsGrid(int trianglesWanted) {
    // u16 counts: split into objects of at most 32768 faces (128 x 128 cells).
    TdsFile t;
    t.begin(0x4D4D).begin(0x3D3D);
    int done = 0, part = 0;
    while (done < trianglesWanted) {
        // Two triangles per cell, rounded up: 5 wanted gives 3 cells and 6 triangles.
        int cells = std::min(16384, (trianglesWanted - done + 1) / 2);
        // A full part has side 128 and 129 x 129 = 16641 vertices, so its indices fit in 16 bits.
        int side = int(std::ceil(std::sqrt(double(cells))));
        std::vector<float> xyz;
        for (int y = 0; y <= side; ++y)
            for (int x = 0; x <= side; ++x) xyz.insert(xyz.end(), {float(x), float(y), float(part)});
        std::vector<TdsFile::Tri> faces;
        for (int c = 0; c < cells; ++c) {
            uint16_t x = uint16_t(c % side), y = uint16_t(c / side), w = uint16_t(side + 1);
            uint16_t i = uint16_t(y * w + x);
            // With side 2, cell 3 has w = 3 and i = 4, giving (4, 5, 7) and (5, 8, 7), which share
            // the edge 5-7.
            faces.push_back({i, uint16_t(i + 1), uint16_t(i + w)});
            faces.push_back({uint16_t(i + 1), uint16_t(i + w + 1), uint16_t(i + w)});
        }
        t.object("part" + std::to_string(part++), xyz, faces);
        done += int(faces.size());
    }
    return t.end().end().bytes;
}
