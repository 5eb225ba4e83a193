// tests/game/game_folder.h: writes the smallest game folder the game starts
// from, with pictures and sounds made here (tests and benchmarks share it).
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

// Little-endian bytes of a value.
inline std::string le(uint32_t v, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += char((v >> (8 * i)) & 0xff);
    return out;
}

// A 2 x 2 picture of one colour (24-bit BMP; pictures are told apart by
// their content, so it may carry a ".png" name).
inline std::string picture(uint8_t r, uint8_t g, uint8_t b) {
    std::string pixels;
    for (int row = 0; row < 2; ++row) {
        for (int x = 0; x < 2; ++x) pixels += std::string{char(b), char(g), char(r)};
        pixels += std::string(2, '\0');  // rows pad to 4 bytes
    }
    return "BM" + le(54 + uint32_t(pixels.size()), 4) + le(0, 4) + le(54, 4) + le(40, 4) + le(2, 4) + le(2, 4) +
           le(1, 2) + le(24, 2) + le(0, 4) + le(uint32_t(pixels.size()), 4) + le(2835, 4) + le(2835, 4) + le(0, 4) +
           le(0, 4) + pixels;
}

// A silent sound of `count` samples (16-bit mono WAV at 22050 Hz; sounds
// are told apart by content, so it may carry an ".ogg" name).
inline std::string sound(size_t count = 100) {
    const std::string samples(count * 2, '\0');
    return "RIFF" + le(36 + uint32_t(samples.size()), 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) +
           le(22050, 4) + le(44100, 4) + le(2, 2) + le(16, 2) + "data" + le(uint32_t(samples.size()), 4) + samples;
}

// The smallest game folder the game starts from: the start-up pictures and
// sounds, the globals files, and a main menu whose first section shows a
// large orange sprite in the middle of the screen. `mainmenu` replaces the
// menu file when given.
inline void writegamefolder(const std::string& mainmenu = "") {
    auto put = [](std::string path, const std::string& bytes) {
        for (char& c : path)
            if (c == '\\') c = '/';
        const std::filesystem::path p(path);
        if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    };
    const std::string grey = picture(60, 60, 60);
    for (const char* f : {"loading_baked", "ldng_bg", "ldng_qh_00", "ldng_ray_00", "ldng_ray_01", "ldng_vrtx_00",
                          "ldng_vrtx_01", "ldng_vrtx_glo_00", "ldng_vrtx_glo_01", "ldng_txt_00", "ldng_txt_01",
                          "ldng_txt_02", "ldng_txt_03", "ldng_txt_04", "ldng_txt_05"})
        put(std::string("sprites/loading/") + f + ".png", grey);
    for (const char* f : {"vexa_legal_line", "logovexaa", "logovexab", "logotock4jump"})
        put(std::string("sprites/logos/") + f + ".png", picture(255, 255, 255));
    put("sprites/paused/pause_bg.png", grey);
    put("sprites/swapspots/swap_bg.png", grey);
    put("sprites/menubg.png", picture(255, 128, 0));
    for (const char* f : {"prehistoricbase", "medievalbase", "futurebase", "bonusbase"})
        put(std::string("models/") + f + ".png", grey);
    for (const char* f : {"button_roll", "arm_hit", "arm_rotate_loop", "swap_spot_activate", "swap_spot_return",
                          "catapult_fire", "jelly_hit", "text_prompt", "GO_button_hit", "GO_button_roll",
                          "level_roll", "level_select", "training_bubble_appear", "training_bubble_burst",
                          "tock4jump"})
        put(std::string("audio/") + f + ".ogg", sound());
    for (const char* f : {"decorations", "levelheader", "globals_ice_full", "obstacles", "friends"})
        put(std::string(f) + ".xml", "<globals>\n</globals>\n");
    put("mainmenu.xml", !mainmenu.empty() ? mainmenu :
        "<globals>\n"
        "<model name=\"menubg\" type=\"sprite\" file=\"menubg.png\" scale=\"60\" flag=\"1\">\n"
        "<first_level name=\"menu\">\n"
        "</globals>\n"
        "<level time=\"0\">\n"
        "<camera>\n</camera>\n"
        "<object model=\"menubg\" x=\"0\" y=\"0\" z=\"0\">\n</object>\n"
        "</level>\n");
}
