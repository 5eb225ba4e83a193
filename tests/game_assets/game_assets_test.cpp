// The generated game data folder: every file start-up and the main menu
// need is there, the XML files follow the game reader's rules (it has no
// self-closing forms, comments or error recovery, so a slip in a data file
// becomes a hang or a silently ignored attribute in the game), names used
// by one file are defined by another, and every model, picture and sound
// decodes.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "game/game.h"
#include "graphics/picture.h"
#include "loaders/model_data.h"

namespace fs = std::filesystem;

namespace {

// The folder is fixed at build time. Paths in the tests are joined to it, so the working directory
// does not matter.
const fs::path kDir = KV_GAMEDATA_DIR;

// One tag as the reader sees it. A closing tag is an element of its own whose tag keeps the "/",
// and attributes stay in file order with duplicates kept.
struct Element {
    std::string tag;
    std::vector<std::pair<std::string, std::string>> attributes;
    bool terminated = true;  // the value of its last attribute was closed
    // The first attribute of that name wins. A missing and an empty attribute both give "", so
    // callers that must tell them apart ask has() first.
    std::string value(const std::string& name) const {
        for (auto& [n, v] : attributes)
            if (n == name) return v;
        return "";
    }
    bool has(const std::string& name) const {
        return std::any_of(attributes.begin(), attributes.end(), [&](auto& a) { return a.first == name; });
    }
};

// The game's tokenizer: outside / tag name / between attributes / attribute
// name (everything up to "=") / before value / value.
std::vector<Element> tokenize(const std::string& text) {
    // For <sound name="a.ogg"> the states run 1 (tag), 2 at the blank, 3 from the "n", 4 at "=", 5
    // at the opening quote, 2 at the closing one and 0 at ">".
    std::vector<Element> out;
    int state = 0;
    std::string buf;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    for (char c : text) {
        switch (state) {
            case 0:
                // The element is added as soon as "<" is seen, so the later states can rely on
                // out.back(). Its tag stays empty if the text ends before the tag does.
                if (c == '<') out.emplace_back(), buf.clear(), state = 1;
                break;
            case 1:
                // The tag ends at ">" or at a blank; only the blank leads on to attributes.
                if (c == '>' || blank(c)) out.back().tag = buf, state = c == '>' ? 0 : 2;
                else buf += c;
                break;
            case 2:
                // The character that starts a name is kept as its first letter. Any non-blank
                // except ">" will do, which is how the "/" of a self-closing form becomes a name.
                if (c == '>') state = 0;
                else if (!blank(c)) buf = std::string(1, c), state = 3;
                break;
            case 3:
                // Blanks and ">" do not end a name. After name="a.ogg"/> the next name therefore
                // swallows the following tag up to its "=", and readerFaults finds it unknown.
                if (c == '=') out.back().attributes.push_back({buf, ""}), buf.clear(), state = 4;
                else buf += c;
                break;
            case 4:
                // Characters between "=" and the opening quote are skipped. The flag is cleared
                // here and set again only at the closing quote, so a text that ends inside a value
                // leaves it false.
                if (c == '"') state = 5, out.back().terminated = false;
                break;
            case 5:
                // The value was stored empty at the "=" and is filled in now; ">" and "<" inside
                // the quotes are part of it.
                if (c == '"') out.back().attributes.back().second = buf, buf.clear(), state = 2, out.back().terminated = true;
                else buf += c;
                break;
        }
    }
    // Text that ends inside a name or before a value is also reported as unterminated. An element
    // must exist in these states, so back() is valid.
    if (state == 3 || state == 4) out.back().terminated = false;
    return out;
}

// The bytes are read unchanged. A file that cannot be opened gives an empty string, which
// readerFaults reports as having no </globals>.
std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Directory order is unspecified, so the list is sorted to keep the messages in the same order
// from run to run. The extension is compared with its case.
std::vector<fs::path> filesWithExtension(const std::string& ext) {
    std::vector<fs::path> out;
    for (auto& e : fs::recursive_directory_iterator(kDir))
        if (e.is_regular_file() && e.path().extension() == ext) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

// Every comic folder the game opens: the opening comics, one payoff per
// friend, the all-friends comic, the story map's two recaps and the ending.
const char* const kComics[] = {"open1",    "open2",    "payoffvelka", "payofftollo", "payoffhul",  "alllev1",
                               "AllLev01", "AllLev02", "concscreen1", "concscreen2", "concscreen3"};

// The game's paths use backslashes.
fs::path gamePath(const std::string& folder, std::string rel) {
    // rel is a copy, so the caller's string keeps its backslashes. It must be relative: with a
    // leading separator the join would drop kDir.
    std::replace(rel.begin(), rel.end(), '\\', '/');
    return kDir / folder / rel;
}

// Attribute names the readers know: the names of the game's attribute ids,
// and the names that globals, model, background, level, camera, filter,
// event, text and animation elements read by name.
const std::set<std::string>& knownAttributes() {
    static const std::set<std::string> names = [] {
        std::set<std::string> out = {
            // read by name
            "file", "flag", "free", "bits", "rotate_x", "rotate_y", "rotate_z", "fit", "ytwist", "depend_gradient",
            "from", "to", "face", "volume", "paused", "skips", "fog_color", "number", "sound_frequency", "parallax",
            "min_scale", "max_scale", "min_x_speed", "max_x_speed", "min_y_speed", "max_y_speed",
            "min_x_sin_amplitude", "max_x_sin_amplitude", "min_x_sin_period", "max_x_sin_period",
            "min_y_sin_amplitude", "max_y_sin_amplitude", "min_y_sin_period", "max_y_sin_period",
            "min_z_twist_speed", "max_z_twist_speed", "time", "timeperiod", "background_color", "intro", "period",
            "amplitude", "offset", "angle_start", "angle_end", "action", "key", "parameter", "parameter2", "thirdimage",
            "exception", "font", "letters", "staggered", "spacing", "justify", "attraction_radius", "maxy", "frame"};
        for (int id = 1; id < ptep::XML_ATTRIBUTE_END; ++id) out.insert(ptep::xmlattributename(id));
        return out;
    }();
    return names;
}

// Groups whose readers walk to their closing tag without an end-of-file stop
// ("object" elements inside a background are single elements).
const std::set<std::string> kGroups = {"level",      "object",     "board",   "gameboard", "gameobject",
                                       "boards",     "gameboards", "gameobjects", "friends", "friend",
                                       "background", "camera",     "training", "text",    "events"};

// Everything wrong with one file, one line per fault.
std::vector<std::string> readerFaults(const std::string& text) {
    // Faults are listed in element order, with those found at the end of the file last.
    // ReaderRulesCatchBrokenFiles depends on this, since it looks at the first one only.
    std::vector<std::string> faults;
    const std::vector<Element> elements = tokenize(text);
    // The groups now open, innermost last; a closing tag has to match the last entry.
    std::vector<std::string> open;
    bool globalsClosed = false;
    for (const Element& e : elements) {
        if (!e.terminated) faults.push_back("<" + e.tag + "> has an unterminated attribute");
        for (auto& [name, value] : e.attributes)
            if (!knownAttributes().count(name)) faults.push_back("<" + e.tag + "> has unknown attribute '" + name + "'");
        if (e.tag == "/globals") globalsClosed = true;
        // An object directly inside a background has no closing tag. Pushing it would make
        // </background> look like a mismatch.
        const bool backgroundPiece = e.tag == "object" && !open.empty() && open.back() == "background";
        if (kGroups.count(e.tag) && !backgroundPiece) {
            open.push_back(e.tag);
        } else if (e.tag.size() > 1 && e.tag[0] == '/' && kGroups.count(e.tag.substr(1))) {
            // A mismatched closing tag pops nothing, so one slip can give several faults:
            // <level><object></level> reports the wrong close and then both groups as never
            // closed.
            if (open.empty() || open.back() != e.tag.substr(1))
                faults.push_back("<" + e.tag + "> closes " + (open.empty() ? "nothing" : "<" + open.back() + ">"));
            else
                open.pop_back();
        }
        // Sections are legal only after </globals>, so the flag is tested at the moment the level
        // opens, not at the end.
        if (e.tag == "level" && !globalsClosed) faults.push_back("a level section before </globals>");
    }
    if (!globalsClosed) faults.push_back("no </globals>");
    for (const std::string& g : open) faults.push_back("<" + g + "> is never closed");
    return faults;
}

// This tests the checker itself, so that silence from readerFaults on the real files means
// something. The first row is the accepted form and the others break one rule each.
TEST(GameData, ReaderRulesCatchBrokenFiles) {
    const struct {
        const char* text;
        const char* fault;  // a fragment of the expected first fault, or "" for none
    } cases[] = {
        {"<globals>\n<sound name=\"a.ogg\">\n</globals>\n<level time=\"5\">\n<object model=\"x\">\n<stage duration=\"2\">\n</object>\n</level>\n", ""},
        {"<globals>\n<sound name=\"a.ogg\"/>\n<sound name=\"b.ogg\">\n</globals>\n", "unknown attribute"},  // self-closing
        {"<globals>\n<sound name =\"a.ogg\">\n</globals>\n", "unknown attribute"},    // blank before "="
        {"<globals>\n<sound nmae=\"a.ogg\">\n</globals>\n", "unknown attribute"},     // a typo
        {"<globals>\n<sound name=\"a.ogg>\n</globals>\n", "unterminated"},            // value never closed
        {"<sound name=\"a.ogg\">\n", "no </globals>"},
        {"<globals>\n</globals>\n<level time=\"1\">\n<object model=\"x\">\n</level>\n", "closes <object>"},
        {"<globals>\n</globals>\n<level time=\"1\">\n", "never closed"},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> faults = readerFaults(c.text);
        if (std::string(c.fault).empty()) {
            // faults.front() is evaluated only when the expectation fails, and then the list is
            // not empty.
            EXPECT_TRUE(faults.empty()) << c.text << faults.front();
        } else {
            // The assertion has to stop the test here, because front() on an empty list is
            // undefined.
            ASSERT_FALSE(faults.empty()) << c.text;
            EXPECT_NE(faults.front().find(c.fault), std::string::npos) << c.text << " gave: " << faults.front();
        }
    }
}

TEST(GameData, HoldsEveryFileStartUpAndTheMainMenuLoad) {
    // Paths are relative to the data folder and are looked up as written, so on a case-sensitive
    // file system the case has to match too. The loops below add the families whose names follow a
    // pattern.
    std::vector<std::string> required = {
        "decorations.xml", "levelheader.xml", "globals_ice_full.xml", "obstacles.xml", "friends.xml",
        "backgroundtutorial.xml", "backgroundprehistoric.xml", "backgroundmedieval.xml", "backgroundfuture.xml",
        "backgroundbonus.xml", "mainmenu.xml", "levels/tutorial/tutorial.xml", "fonts/fontpos.txt",
        "audio/tock4jump.ogg", "sprites/loading/loading_baked.png", "sprites/loading/ldng_bg.png",
        "sprites/loading/ldng_qh_00.png", "sprites/loading/ldng_ray_00.png", "sprites/loading/ldng_ray_01.png",
        "sprites/loading/ldng_vrtx_00.png", "sprites/loading/ldng_vrtx_01.png",
        "sprites/loading/ldng_vrtx_glo_00.png", "sprites/loading/ldng_vrtx_glo_01.png",
        "sprites/logos/vexa_legal_line.png", "sprites/logos/logovexaa.png", "sprites/logos/logovexab.png",
        "sprites/logos/logopublisher.png", "sprites/logos/logotock4jump.png", "sprites/paused/pause_bg.png",
        "sprites/swapspots/backing.png", "sprites/pointer.png", "sprites/black.png", "sprites/chex_mud.png",
        "sprites/shadow.png", "sprites/shadow_hulmer.png", "sprites/hud/qh_liv.png", "sprites/hud/x.png",
        "sprites/hud/qh_bbl.png", "sprites/comics/qh_comic_inst.png", "models/prehistoricbase.png",
        "models/medievalbase.png", "models/futurebase.png", "models/bonusbase.png", "models/bubble.k3d",
        "comics/open1/coords.txt", "music/main0.ogg", "music/storymap.ogg", "music/tutorial.ogg",
        "models/obstacles/swapspot_rings.k3d", "models/obstacles/swapspot_arrow.k3d"};
    // Six pictures, ldng_txt_00 to ldng_txt_05.
    for (int n = 0; n < 6; ++n) required.push_back("sprites/loading/ldng_txt_0" + std::to_string(n) + ".png");
    for (const char* s : {"button_roll", "arm_hit", "arm_rotate_loop", "swap_spot_activate", "swap_spot_return",
                          "catapult_fire", "jelly_hit", "text_prompt", "GO_button_hit", "GO_button_roll", "level_roll",
                          "level_select", "training_bubble_appear", "training_bubble_burst", "bumper", "yeah",
                          "xtra_life", "dblbbl", "pwr_moretime"})
        required.push_back(std::string("audio/") + s + ".ogg");
    for (const char* p : {"bubble1", "heart1", "ring2", "super", "super2"}) required.push_back(std::string("sprites/") + p + ".png");
    for (int g = 0; g < 3; ++g) required.push_back("sprites/storymenu/qhlit_sm_lbut_gl0" + std::to_string(g) + ".png");
    // the pause and swap-spot menus are precached at start-up
    for (const char* b : {"mnmenu_but", "resume_but", "quit_but", "slider"})
        for (int look = 1; look <= 3; ++look) required.push_back(std::string("sprites/paused/") + b + "_0" + std::to_string(look) + ".png");
    required.push_back("sprites/paused/mus_sfx.png");
    for (const char* b : {"cancel_but", "qh_qh", "qh_vlka", "qh_mrtllo", "qh_hul"})
        for (int look = 1; look <= 3; ++look) required.push_back(std::string("sprites/swapspots/") + b + "_0" + std::to_string(look) + ".png");
    // The characters also need a locked picture; the cancel button, which is in the list above,
    // does not.
    for (const char* b : {"qh_qh", "qh_vlka", "qh_mrtllo", "qh_hul"}) required.push_back(std::string("sprites/swapspots/") + b + "_locked.png");
    for (const char* era : {"prehistoric", "medieval", "future", "bonus"}) {
        required.push_back(std::string("levels/") + era + "/1.xml");
        // The prehistoric music shortens the era in the file name but not in the folder:
        // music/prehistoric/prehist0.ogg, yet music/medieval/medieval0.ogg.
        const std::string prefix = std::string(era) == "prehistoric" ? "prehist" : era;
        for (int v = 0; v < 4; ++v) required.push_back(std::string("music/") + era + "/" + prefix + std::to_string(v) + ".ogg");
    }
    // the obstacle models of every era the game builds its names from, with
    // the tutorial's too (its files have the era word "tutorial")
    for (const char* era : {"prehistoric", "medieval", "future", "bonus", "tutorial"}) {
        for (const char* m : {"bumper_", "catapult_", "rock_", "rotarm_"}) required.push_back(std::string("models/obstacles/") + m + era + ".k3d");
        // The jump boost and the rotating arm's base are .x files, unlike the other obstacle
        // models.
        required.push_back(std::string("models/obstacles/jumpboost_") + era + ".x");
    }
    required.push_back("models/obstacles/rotarmbase.x");
    required.push_back("models/obstacles/bumper.k3d");
    for (const char* s : {"hurry", "ten", "no", "overhere"}) required.push_back(std::string("audio/") + s + ".ogg");
    for (const char* c : kComics) required.push_back(std::string("comics/") + c + "/coords.txt");
    // An expectation rather than an assertion, so one run lists every missing file. A folder of
    // the same name does not count.
    for (const std::string& r : required) EXPECT_TRUE(fs::is_regular_file(kDir / r)) << r;
}

TEST(GameData, XmlFilesFollowTheReaderRules) {
    const auto files = filesWithExtension(".xml");
    // Without a minimum, an empty or misplaced data folder would pass, since the loop below would
    // have nothing to check.
    ASSERT_GE(files.size(), 16u);
    for (const fs::path& f : files)
        for (const std::string& fault : readerFaults(readAll(f))) ADD_FAILURE() << f.lexically_relative(kDir) << ": " << fault;
}

// Names one file uses are defined by another: model files, sounds, model
// names of objects, friend templates, font glyph paths, comic pages.
TEST(GameData, ReferencesResolve) {
    // The names listed here are accepted although no model element has to define them. Names from
    // all the files go into the same sets, so it does not matter which file defines one.
    std::set<std::string> models = {"pivot", "null", "reset", "comic", "name"}, templates;
    // Uses are only collected in this pass and resolved after it, because a file can be read
    // before the one that defines its names.
    std::vector<std::pair<std::string, std::string>> uses;  // (file, model name)
    for (const fs::path& f : filesWithExtension(".xml")) {
        const std::string rel = f.lexically_relative(kDir).string();
        for (const Element& e : tokenize(readAll(f))) {
            if (e.tag == "model") {
                models.insert(e.value("name"));
                const std::string type = e.value("type");
                // Only the two sprite types are looked up under sprites. A missing file attribute
                // leaves the path at the folder itself, which fails the next check.
                const fs::path file = gamePath(type == "sprite" || type == "no_alpha_sprite" ? "sprites" : "models", e.value("file"));
                EXPECT_TRUE(fs::is_regular_file(file)) << rel << ": model " << e.value("name") << " needs " << file;
            }
            if (e.tag == "friend" && e.has("global")) templates.insert(e.value("name"));
            if (e.tag == "obstacle" && e.has("global")) templates.insert(e.value("name"));
            // Sounds are recognised by the ending of the value, whatever the attribute is called.
            // The length test keeps size() - 4 from wrapping below zero on short values.
            for (auto& [name, value] : e.attributes)
                if (value.size() > 4 && value.compare(value.size() - 4, 4, ".ogg") == 0) {
                    EXPECT_TRUE(fs::is_regular_file(kDir / "audio" / value)) << rel << ": sound " << value;
                }
            // has() is used rather than a test for "", so an empty model name is recorded as well
            // and has to resolve.
            for (const char* a : {"model", "altmodel1", "altmodel2", "altmodel3"})
                if (e.has(a) && (e.tag == "object" || e.tag == "board" || e.tag == "obstacle" || e.tag == "friend"))
                    uses.push_back({rel, e.value(a)});
            // The prefix keeps template names apart from model names in the one list; the loop
            // after this pass splits them again.
            if (e.tag == "friend" && e.has("copy")) uses.push_back({rel, "template:" + e.value("copy")});
            if (e.tag == "obstacle" && e.has("copy")) uses.push_back({rel, "template:" + e.value("copy")});
            // The parameter is written without its extension, so levels\tutorial\tutorial stands
            // for levels/tutorial/tutorial.xml.
            if (e.tag == "event" && e.value("action") == "set_next_file") {
                EXPECT_TRUE(fs::is_regular_file(gamePath("", e.value("parameter") + ".xml"))) << rel << ": " << e.value("parameter");
            }
        }
    }
    for (auto& [file, name] : uses) {
        if (name.rfind("template:", 0) == 0) {
            // "template:" is nine characters long, hence substr(9). global_hero is not a template
            // itself: it is checked as global_quillo.
            const std::string t = name.substr(9) == "global_hero" ? "global_quillo" : name.substr(9);
            EXPECT_TRUE(templates.count(t)) << file << ": no template " << t;
        } else {
            EXPECT_TRUE(models.count(name)) << file << ": no model named " << name;
        }
    }
    // glyph widths: path line, width line; every path exists
    std::ifstream pos(kDir / "fonts/fontpos.txt");
    std::string path, width;
    int pairs = 0;
    // Lines are read in pairs, and a path without a width line ends the loop unchecked. A width
    // that is not a number makes stoi throw, which also fails the test.
    while (std::getline(pos, path) && std::getline(pos, width)) {
        EXPECT_TRUE(fs::is_regular_file(gamePath("", path))) << path;
        EXPECT_GT(std::stoi(width), 0) << path;
        ++pairs;
    }
    // This also catches a missing font list, for which the loop would not run at all.
    EXPECT_GT(pairs, 100);
    // comics: page count (the game keeps up to ten pages), eight numbers per
    // page, the pages' pictures, and nothing after the last page
    for (const char* comic : kComics) {
        std::ifstream coords(kDir / "comics" / comic / "coords.txt");
        int pages = 0;
        coords >> pages;
        // A missing file or an unreadable count leaves 0 here, so it stops at this line instead of
        // passing with no pages checked.
        ASSERT_TRUE(pages > 0 && pages <= 10) << comic;
        for (int p = 1; p <= pages; ++p) {
            // Two rectangles of x, y, width and height: v[0] to v[3] for the frame, v[4] to v[7]
            // for the speech bubble.
            int v[8];
            for (int& x : v) ASSERT_TRUE(coords >> x) << comic << " page " << p;
            for (int r = 0; r < 8; r += 4) {  // frame, then speech bubble: inside the 800 x 600 page
                EXPECT_TRUE(v[r] >= 0 && v[r + 1] >= 0 && v[r + 2] > 0 && v[r + 3] > 0) << comic << " page " << p;
                // Position plus size must stay on the page: a frame at x 500 with width 320 would
                // end at 820 and fail.
                EXPECT_LE(v[r] + v[r + 2], 800) << comic << " page " << p;
                EXPECT_LE(v[r + 1] + v[r + 3], 600) << comic << " page " << p;
            }
            for (const char* kind : {"frame", "speech"}) {
                // the sprite is stretched to the listed size: the picture keeps its proportions
                gxPicture pic;
                const fs::path f = kDir / "comics" / comic / (kind + std::to_string(p) + ".png");
                ASSERT_TRUE(gxLoadPicture(f.string(), pic)) << f;
                const int w = kind[0] == 'f' ? v[2] : v[6], h = kind[0] == 'f' ? v[3] : v[7];
                // The ratios may differ by 0.05. For a 400 x 300 box (1.333) a 410 x 300 picture
                // passes at 1.367, while 420 x 300 fails at 1.4.
                EXPECT_NEAR(float(pic.width) / float(pic.height), float(w) / float(h), 0.05f) << f;
            }
        }
        std::string rest;
        // The read is meant to fail at the end of the file; one more word of any kind means the
        // page count is too low.
        EXPECT_FALSE(coords >> rest) << comic << ": more numbers than its pages";
    }
}

TEST(GameData, ModelsLoadAndCharactersHoldTheirSequences) {
    // Taken from the data instead of written down, so a longer animation in friends.xml raises the
    // frame count demanded of the character models below.
    int last = 0;  // the last frame any character animation names
    for (const Element& e : tokenize(readAll(kDir / "friends.xml")))
        if (e.tag == "anim") last = std::max(last, std::stoi(e.value("end")));
    std::vector<fs::path> files = filesWithExtension(".k3d"), xFiles = filesWithExtension(".x");
    files.insert(files.end(), xFiles.begin(), xFiles.end());
    // The required list names six .x files: a jump boost for each of five eras and the rotating
    // arm's base.
    EXPECT_GE(xFiles.size(), 6u);
    for (const fs::path& f : files) {
        kvload::ModelData m;
        std::string error;
        ASSERT_TRUE(kvload::readModel(f.string(), kvload::kIdentityMatrix, 0, m, &error)) << f << ": " << error;
        size_t triangles = 0, inverted = 0;
        for (const auto& mesh : m.meshes)
            for (const auto& s : mesh.surfaces) {
                triangles += s.triangles.size() / 3;
                // The loop below uses these indices without a check, so a bad one has to stop the
                // test first.
                for (uint16_t i : s.triangles) ASSERT_LT(i, s.vertices.size()) << f;
                // the engine draws clockwise faces: a triangle's face must
                // point the way its vertex normals do, or it shows its back
                for (size_t t = 0; t + 2 < s.triangles.size(); t += 3) {
                    const auto &a = s.vertices[s.triangles[t]], &b = s.vertices[s.triangles[t + 1]], &c = s.vertices[s.triangles[t + 2]];
                    const float ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z, vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
                    // The cross product of the edges a-b and a-c gives the face direction, and d
                    // compares it with the summed normals. For a (0,0,0), b (0,1,0), c (1,0,0) and
                    // normals (0,0,-1) the face is (0,0,-1) and d is 3; with b and c swapped d is
                    // -3 and the triangle counts as inverted.
                    const float fx = uy * vz - uz * vy, fy = uz * vx - ux * vz, fz = ux * vy - uy * vx;
                    const float d = fx * (a.nx + b.nx + c.nx) + fy * (a.ny + b.ny + c.ny) + fz * (a.nz + b.nz + c.nz);
                    // The small margin leaves out triangles without area or with normals of zero
                    // length, which have no direction to compare, and rounding noise.
                    if (d < -1e-6f) ++inverted;
                }
            }
        EXPECT_GT(triangles, 0u) << f;
        EXPECT_EQ(inverted, 0u) << f << ": triangles wound against their normals";
        for (const auto& b : m.brushes)
            for (int t : b.textures)
                if (t >= 0) {
                    // Texture names are resolved beside the model that uses them. Negative indices
                    // are skipped above, as they do not point into m.textures.
                    EXPECT_TRUE(fs::is_regular_file(f.parent_path() / m.textures[t].file)) << f << " " << m.textures[t].file;
                }
        // Models directly in the models folder, apart from the bubble, are treated as characters;
        // those in models/obstacles have another parent folder and are left out.
        if (f.parent_path() == kDir / "models" && f.stem() != "bubble") {
            ASSERT_EQ(m.animations.size(), 1u) << f;
            // Strictly more than the last frame named: if an animation ends at 40, the model needs
            // at least 41 frames.
            EXPECT_GT(m.animations[0].frames, last) << f;
            EXPECT_GE(m.animations[0].objects.size(), 5u) << f << ": body, arms and legs";
        }
    }
}

TEST(GameData, PicturesAndSoundsDecode) {
    const auto pictures = filesWithExtension(".png");
    EXPECT_GT(pictures.size(), 200u);
    for (const fs::path& f : pictures) {
        gxPicture p;
        ASSERT_TRUE(gxLoadPicture(f.string(), p)) << f;
        EXPECT_GT(p.width, 0) << f;
        // The top byte of a pixel is its alpha, so one pixel that is not fully transparent is
        // enough.
        const bool anyVisible = std::any_of(p.argb.begin(), p.argb.end(), [](uint32_t c) { return (c >> 24) != 0; });
        // find_first_of matches either of the two characters, so the glyphs for "{" and "`" may be
        // blank. The folder test keeps this exception to the fonts.
        const bool blankGlyph = f.parent_path().filename() == "fonts" && f.string().find_first_of("{`") != std::string::npos;
        EXPECT_TRUE(anyVisible || blankGlyph) << f << " is fully transparent";
    }
    for (const fs::path& f : filesWithExtension(".ogg")) {
        // libsndfile expects the format field to be zero when a file is opened for reading.
        SF_INFO info{};
        SNDFILE* s = sf_open(f.c_str(), SFM_READ, &info);
        ASSERT_NE(s, nullptr) << f << ": " << sf_strerror(nullptr);
        // Samples are interleaved, one per channel in each frame, while the read below counts
        // whole frames. A stereo file of 1000 frames needs 2000 floats.
        std::vector<float> samples(size_t(info.frames) * info.channels);
        EXPECT_EQ(sf_readf_float(s, samples.data(), info.frames), info.frames) << f;
        sf_close(s);
        float peak = 0;
        for (float v : samples) peak = std::max(peak, std::abs(v));
        EXPECT_GT(info.frames, 1000) << f;
        EXPECT_GT(peak, 0.05f) << f << " is silent";
        // Lossy decoding can overshoot full scale a little, so peaks slightly above 1 are
        // accepted.
        EXPECT_LE(peak, 1.05f) << f << " clips";
    }
}

// The game advances a 3D letter by listed width / 2 pixels of its 32-pixel
// picture, centred on the picture: a coloured letter's ink must stay within
// that advance or neighbouring letters overlap. Sprites the game scales
// square must be drawn square.
TEST(GameData, GlyphInkFitsItsAdvanceAndSquareSpritesAreSquare) {
    std::ifstream pos(kDir / "fonts/fontpos.txt");
    std::string path, width;
    int checked = 0;
    while (std::getline(pos, path) && std::getline(pos, width)) {
        if (path.find("timer") != std::string::npos) continue;
        gxPicture p;
        ASSERT_TRUE(gxLoadPicture(gamePath("", path).string(), p)) << path;
        // These starting values lie outside the picture on both sides, so maxx stays at -1 if no
        // ink is found.
        int minx = p.width, maxx = -1;
        // Only pixels with alpha above 16 count as ink, so a faint soft edge does not widen the
        // letter.
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                if ((p.argb[size_t(y) * p.width + x] >> 24) > 16) minx = std::min(minx, x), maxx = std::max(maxx, x);
        if (maxx < 0) continue;  // a blank
        // Half of the advance: width / 2, halved once more. A listed width of 40 gives 10, so the
        // ink may cover columns 6 to 25 around the centre at 16.
        const float half = float(std::stoi(width)) / 4.0f;
        EXPECT_GE(float(minx), 16 - half) << path;
        // maxx is the last inked column and its right edge lies one further, hence the + 1.
        EXPECT_LE(float(maxx + 1), 16 + half) << path;
        EXPECT_GE(maxx - minx + 1, 4) << path;  // still a visible letter
        ++checked;
    }
    // Skipped timer glyphs and blanks do not count, so this shows that enough letters were really
    // measured.
    EXPECT_GT(checked, 100);
    gxPicture over;
    ASSERT_TRUE(gxLoadPicture((kDir / "sprites/gameover.png").string(), over));
    EXPECT_EQ(over.width, over.height);
}

// The studio logo's two pictures slide in from the sides and rest on top of
// each other: each holds its own half of the badge where it stands in the
// whole, and nothing over the other half.
TEST(GameData, LogoHalvesHoldTheirOwnHalfOfTheBadge) {
    gxPicture left, right;
    ASSERT_TRUE(gxLoadPicture((kDir / "sprites/logos/logovexaa.png").string(), left));
    ASSERT_TRUE(gxLoadPicture((kDir / "sprites/logos/logovexab.png").string(), right));
    ASSERT_EQ(left.width, right.width);
    ASSERT_EQ(left.height, right.height);
    auto ink = [](const gxPicture& p, int x0, int x1) {
        int n = 0;
        for (int y = 0; y < p.height; ++y)
            for (int x = x0; x < x1; ++x) n += (p.argb[size_t(y) * p.width + x] >> 24) > 16;
        return n;
    };
    const int half = left.width / 2;
    EXPECT_GT(ink(left, 0, half), 0);
    EXPECT_EQ(ink(left, half, left.width), 0);
    EXPECT_EQ(ink(right, 0, half), 0);
    EXPECT_GT(ink(right, half, right.width), 0);
}

}  // namespace
