// tests/loaders/tds_file.h: builds small 3DS files in memory for the tests,
// the fuzz seeds and the benchmarks: nested chunks with lengths filled in.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct TdsFile {
    std::vector<uint8_t> bytes;
    std::vector<size_t> open;

    TdsFile& begin(uint16_t id) {
        open.push_back(bytes.size());
        u16(id);
        u32(0);
        return *this;
    }
    TdsFile& end() {
        size_t start = open.back();
        open.pop_back();
        uint32_t len = uint32_t(bytes.size() - start);
        std::memcpy(&bytes[start + 2], &len, 4);
        return *this;
    }
    template <class T>
    TdsFile& put(T v) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&v);
        bytes.insert(bytes.end(), p, p + sizeof v);
        return *this;
    }
    TdsFile& u16(uint16_t v) { return put(v); }
    TdsFile& u32(uint32_t v) { return put(v); }
    TdsFile& f(float v) { return put(v); }
    TdsFile& str(const std::string& s) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        bytes.push_back(0);
        return *this;
    }

    // Common shapes.
    struct Tri {
        uint16_t a, b, c;
    };
    // A named object: vertices, faces, optional uv and one face material
    // covering every face.
    TdsFile& object(const std::string& name, const std::vector<float>& xyz, const std::vector<Tri>& faces,
                    const std::vector<float>& uv = {}, const std::string& material = {},
                    const float* axes12 = nullptr);
    // A track chunk (0xB020 position, 0xB021 rotation, 0xB022 scale) whose
    // keys are a frame followed by 3 (or 4 for rotation) floats each.
    TdsFile& track(uint16_t id, const std::vector<std::pair<uint32_t, std::vector<float>>>& keys);
    // An object node of the keyframer.
    TdsFile& node(const std::string& object, uint16_t parent, uint16_t id, const float* pivot = nullptr,
                  const std::string& instance = {});
};

std::vector<uint8_t> tdsGrid(int trianglesWanted);  // one big object, for benchmarks
