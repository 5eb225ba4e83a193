// The generated levels and the story map: every level file reads under the
// game reader's rules and holds what a level needs (boards, the character,
// the goal, a time), its route walks only on its boards, every jump of the
// route is within the main character's reach (worked out here from the
// movement rules and the template's values), the goal stands at the route's
// end, difficulty rises with the level number, and the story map offers
// every level.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "graphics/picture.h"

namespace fs = std::filesystem;

namespace {

const fs::path kDir = KV_GAMEDATA_DIR;
const char* const kEras[4] = {"prehistoric", "medieval", "future", "bonus"};

struct Element {
    std::string tag;
    std::vector<std::pair<std::string, std::string>> attributes;
    bool open = false;  // a value or tag still running at the end of the file
    std::string value(const std::string& name) const {
        for (auto& [n, v] : attributes)
            if (n == name) return v;
        return "";
    }
    bool has(const std::string& name) const {
        return std::any_of(attributes.begin(), attributes.end(), [&](auto& a) { return a.first == name; });
    }
    float number(const std::string& name) const { return has(name) ? std::stof(value(name)) : 0.0f; }
};

// The game's byte tokenizer (outside, tag, between attributes, attribute
// name up to "=", before value, value).
std::vector<Element> tokenize(const std::string& text) {
    std::vector<Element> out;
    int state = 0;
    std::string buf;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    for (char c : text) {
        if (state == 0) {
            if (c == '<') out.emplace_back(), buf.clear(), state = 1;
        } else if (state == 1) {
            if (c == '>' || blank(c))
                out.back().tag = buf, state = c == '>' ? 0 : 2;
            else
                buf += c;
        } else if (state == 2) {
            if (c == '>')
                state = 0;
            else if (!blank(c))
                buf = std::string(1, c), state = 3;
        } else if (state == 3) {
            if (c == '=')
                out.back().attributes.push_back({buf, ""}), buf.clear(), state = 4;
            else
                buf += c;
        } else if (state == 4) {
            if (c == '"') state = 5;
        } else if (c == '"') {
            out.back().attributes.back().second = buf, buf.clear(), state = 2;
        } else {
            buf += c;
        }
    }
    if (state != 0 && !out.empty()) out.back().open = true;
    return out;
}

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// ---------------------------------------------------------------- the character's reach

struct Mover {
    float gravity = 0, jump = 0, acceleration = 0;
};

Mover quillo() {
    Mover m;
    for (const Element& e : tokenize(readAll(kDir / "friends.xml")))
        if (e.tag == "friend" && e.value("name") == "global_quillo") {
            m.gravity = e.number("gravity");
            m.jump = e.has("jump_speed") ? e.number("jump_speed") : 3.4f;
            m.acceleration = e.number("acceleration");
        }
    return m;
}

// A jump from standing: vertical speed `jump`, gravity every tick; the
// horizontal speed starts slow (0.3, a take-off at an edge) and is steered
// from the fourth tick in the air on: v = v - 0.05 v + acceleration / 1.5.
// The furthest horizontal distance at which the character is still at or
// above `rise`.
float reach(const Mover& m, float rise) {
    float x = 0, y = 0, vx = 0.3f, vy = m.jump, best = 0;
    for (int tick = 1; tick < 2000; ++tick) {
        x += vx;
        y += vy;
        if (tick >= 4) vx += m.acceleration / 1.5f - 0.05f * vx;
        vy += m.gravity;
        if (y >= rise) best = x;
        if (y < rise && vy < 0) break;
    }
    return best;
}
// Levels ask for at most half of it.
constexpr float kShare = 0.5f;

// ---------------------------------------------------------------- a level read back

struct Box {
    float hx, hz;
};
const std::map<std::string, Box> kBoards = {
    {"board_square", {10, 10}}, {"board_long", {5, 20}}, {"board_wide", {20, 5}}, {"board_round", {7.07f, 7.07f}}};

struct P {
    float x = 0, y = 0, z = 0;
};

struct Board {
    Box box;
    std::vector<P> at;  // model centres it holds or passes through (stage ends)
    bool moves = false;
    bool holds(P p, P centre) const {
        return std::fabs(p.x - centre.x) <= box.hx + 0.01f && std::fabs(p.z - centre.z) <= box.hz + 0.01f &&
               std::fabs(p.y - (centre.y + 1)) < 0.01f;
    }
};

struct Level {
    std::string file;
    int time = 0;
    std::string name;
    std::vector<Board> boards;
    std::vector<std::pair<std::string, P>> gameobjects;  // model, world position
    std::set<std::string> obstacles;                    // obstacle templates and game object kinds used
    std::vector<P> friends;
    bool leaves = false;  // an object's "terminator" stage ends the level
    std::vector<std::string> faults;
};

// Stage coordinates: 0 means "where it is", which the generated files never
// rely on (they write 0.001).
P stageStart(const Element& s) { return {s.number("start_x"), s.number("start_y"), s.number("start_z")}; }
P stageEnd(const Element& s) { return {s.number("end_x"), s.number("end_y"), s.number("end_z")}; }
P fromBoardCoords(P p) { return {p.x, -p.z, p.y}; }

// Reads a level file the way the game walks it: globals, one section, and
// inside it the groups the section reader knows, each closed by its tag.
Level readLevel(const std::string& rel) {
    Level L;
    L.file = rel;
    const std::vector<Element> el = tokenize(readAll(kDir / (rel + ".xml")));
    auto fault = [&](const std::string& f) { L.faults.push_back(f); };
    if (el.empty() || el.back().open) fault("the file ends inside a tag or value");
    for (const Element& e : el)
        for (auto& [n, v] : e.attributes)
            if (n.find_first_of(" \t\r\n") != std::string::npos) fault("a blank in attribute name \"" + n + "\"");
    size_t i = 0;
    auto expect = [&](const std::string& tag) {
        if (i >= el.size() || el[i].tag != tag) {
            fault("expected <" + tag + "> at element " + std::to_string(i) + ", found <" + (i < el.size() ? el[i].tag : "end") + ">");
            return false;
        }
        ++i;
        return true;
    };
    // an object-like element: stages (with filters and events) and obstacles up to its closing tag
    auto readObject = [&](const std::string& close, std::vector<P>& ends, std::set<std::string>& obstacles) {
        int stages = 0;
        while (i < el.size() && el[i].tag != close) {
            const Element& c = el[i];
            if (c.tag == "stage") {
                ++stages;
                ends.push_back(stageStart(c));
                ends.push_back(stageEnd(c));
            } else if (c.tag == "obstacle") {
                obstacles.insert(c.value("copy"));
            } else if (c.tag != "filter" && c.tag != "event") {
                fault("<" + c.tag + "> inside <" + close.substr(1) + ">");
            }
            ++i;
        }
        if (stages == 0) fault(close.substr(1) + " without a stage");
        return expect(close);
    };
    if (!expect("globals")) return L;
    while (i < el.size() && el[i].tag != "/globals") ++i;
    if (!expect("/globals")) return L;
    if (i >= el.size() || el[i].tag != "level") return fault("no level section"), L;
    L.time = std::atoi(el[i].value("time").c_str());
    L.name = el[i].value("name");
    ++i;
    while (i < el.size() && el[i].tag != "/level") {
        const std::string tag = el[i].tag;
        if (tag == "boards") {
            ++i;
            while (i < el.size() && el[i].tag == "board") {
                Board b;
                const auto k = kBoards.find(el[i].value("model"));
                if (k == kBoards.end()) fault("board model " + el[i].value("model"));
                b.box = k == kBoards.end() ? Box{0, 0} : k->second;
                ++i;
                if (!readObject("/board", b.at, L.obstacles)) return L;
                for (const P& p : b.at) b.moves = b.moves || std::fabs(p.x - b.at[0].x) + std::fabs(p.y - b.at[0].y) + std::fabs(p.z - b.at[0].z) > 0.01f;
                L.boards.push_back(b);
            }
            if (!expect("/boards")) return L;
        } else if (tag == "gameobjects") {
            ++i;
            while (i < el.size() && el[i].tag == "gameobject") {
                const std::string model = el[i].value("model");
                ++i;
                std::vector<P> ends;
                std::set<std::string> none;
                if (!readObject("/gameobject", ends, none)) return L;
                L.gameobjects.push_back({model, fromBoardCoords(ends.front())});
                L.obstacles.insert(model);
            }
            if (!expect("/gameobjects")) return L;
        } else if (tag == "object") {
            ++i;
            // the stage an event follows is the one it belongs to; a
            // "time_ran_out" stage after the terminator would leave it behind
            std::string stage;
            for (size_t k = i; k < el.size() && el[k].tag != "/object"; ++k) {
                if (el[k].tag == "stage") {
                    stage = el[k].value("name");
                    if (stage == "time_ran_out" && L.leaves) fault("a time_ran_out stage after the terminator");
                }
                if (el[k].tag == "event" && stage == "terminator" && el[k].value("type") == "on_stage_end" &&
                    el[k].value("action") == "next_stage_level")
                    L.leaves = true;
            }
            std::vector<P> ends;
            if (!readObject("/object", ends, L.obstacles)) return L;
        } else if (tag == "friends") {
            ++i;
            while (i < el.size() && el[i].tag == "friend") {
                const Element& f = el[i];
                L.friends.push_back(fromBoardCoords({f.number("x"), f.number("y"), f.number("z")}));
                ++i;
                while (i < el.size() && el[i].tag != "/friend") ++i;
                if (!expect("/friend")) return L;
            }
            if (!expect("/friends")) return L;
        } else if (tag == "camera") {
            ++i;
            while (i < el.size() && el[i].tag != "/camera") ++i;
            if (!expect("/camera")) return L;
        } else if (tag == "training") {
            ++i;
            while (i < el.size() && el[i].tag != "/training") ++i;
            if (!expect("/training")) return L;
        } else if (tag == "bonus") {
            ++i;
        } else {
            fault("unexpected <" + tag + "> in the level section");
            ++i;
        }
    }
    expect("/level");
    if (i != el.size()) fault("elements after the level section");
    return L;
}

struct Step {
    std::string kind;
    std::vector<P> points;
    int phase = -1;
};

std::vector<Step> readRoute(const std::string& rel) {
    std::vector<Step> steps;
    std::ifstream in(kDir / (rel + ".route"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream s(line);
        Step st;
        s >> st.kind;
        std::string w;
        std::vector<float> v;
        while (s >> w) {
            if (w == "phase") {
                s >> st.phase;
                continue;
            }
            v.push_back(std::stof(w));
        }
        for (size_t k = 0; k + 2 < v.size(); k += 3) st.points.push_back({v[k], v[k + 1], v[k + 2]});
        steps.push_back(st);
    }
    return steps;
}

float flat(P a, P b) { return std::hypot(a.x - b.x, a.z - b.z); }

// The boards (and positions of them) that hold p.
std::vector<std::pair<int, int>> under(const Level& L, P p) {
    std::vector<std::pair<int, int>> out;
    for (size_t b = 0; b < L.boards.size(); ++b)
        for (size_t k = 0; k < L.boards[b].at.size(); ++k)
            if (L.boards[b].holds(p, L.boards[b].at[k])) out.push_back({int(b), int(k)});
    return out;
}

std::vector<std::string> allLevels() {
    std::vector<std::string> v = {"levels/tutorial/tutorial"};
    for (const char* e : kEras)
        for (int n = 1; n <= 20; ++n) v.push_back(std::string("levels/") + e + "/" + std::to_string(n));
    return v;
}

// Checks one route against its level; returns the longest jump (share of reach).
float checkRoute(const Level& L, const Mover& m, const std::vector<Step>& route) {
    const std::string& f = L.file;
    float hardest = 0;
    EXPECT_GE(route.size(), 3u) << f;
    if (route.size() < 3) return 0;
    EXPECT_EQ(route.front().kind, "start") << f;
    EXPECT_EQ(route.back().kind, "goal") << f;
    P at = route.front().points.at(0);
    for (const Step& s : route) {
        const size_t want = s.kind == "walk" || s.kind == "jump" ? 2 : 1;
        if (s.points.size() != want) {
            ADD_FAILURE() << f << ": " << s.kind << " with " << s.points.size() << " points";
            continue;
        }
        const P a = s.points[0], b = s.points.back();
        const auto ua = under(L, a), ub = under(L, b);
        EXPECT_FALSE(ua.empty()) << f << ": " << s.kind << " from off the boards at " << a.x << " " << a.y << " " << a.z;
        EXPECT_FALSE(ub.empty()) << f << ": " << s.kind << " to off the boards at " << b.x << " " << b.y << " " << b.z;
        if (s.kind == "walk") {
            // from where the route is, along one board (in one position)
            EXPECT_LT(flat(a, at) + std::fabs(a.y - at.y), 0.01f) << f << ": the walk to " << b.z << " starts elsewhere";
            bool same = false;
            for (auto& x : ua)
                for (auto& y : ub) same = same || x == y;
            EXPECT_TRUE(same) << f << ": a walk leaves its board at " << a.z << " -> " << b.z;
            at = b;
        } else if (s.kind == "jump") {
            // a jump that leaves a moving board at the far end of its run starts there
            if (s.phase <= 0) {
                EXPECT_LT(flat(a, at) + std::fabs(a.y - at.y), 0.01f) << f << ": the jump to " << b.z << " starts elsewhere";
            }
            const float share = flat(a, b) / reach(m, b.y - a.y);
            EXPECT_LE(share, kShare + 1e-4f) << f << ": the jump " << a.z << " -> " << b.z << " is " << flat(a, b)
                                             << " long and rises " << b.y - a.y;
            hardest = std::max(hardest, share);
            if (s.phase <= 0) at = b;  // the later phase lines are alternatives
        } else if (s.kind == "ride") {
            bool moving = false;
            for (auto& x : ua) moving = moving || L.boards[size_t(x.first)].moves;
            EXPECT_TRUE(moving) << f << ": a ride on a board that does not move";
        } else if (s.kind == "start") {
            // the character drops onto the start point's board
            EXPECT_EQ(L.friends.size(), 1u) << f;
            if (L.friends.empty()) continue;
            const P c = L.friends[0];
            EXPECT_LT(flat(c, a), 0.01f) << f;
            EXPECT_GT(c.y, a.y) << f;
            EXPECT_LT(c.y, a.y + 12) << f;
        } else if (s.kind == "goal") {
            EXPECT_LT(flat(a, at), 10.0f) << f << ": the goal is away from the route's end";
        } else {
            ADD_FAILURE() << f << ": step " << s.kind;
        }
    }
    // the goal character stands at the goal
    int finishes = 0;
    for (auto& [model, p] : L.gameobjects)
        if (model == "finish") {
            ++finishes;
            EXPECT_LT(flat(p, route.back().points[0]), 1.0f) << f;
            EXPECT_NEAR(p.y, route.back().points[0].y + 3, 0.01f) << f;
        }
    EXPECT_EQ(finishes, 1) << f;
    return hardest;
}

TEST(Levels, ReachFollowsTheMovementRules) {
    const Mover m = quillo();
    ASSERT_LT(m.gravity, 0);
    ASSERT_GT(m.jump, 0);
    // the apex: jump^2 / (2 g), give or take half a jump for whole ticks
    const float apex = m.jump * m.jump / (-2 * m.gravity);
    EXPECT_GT(reach(m, apex - 1.5f), 0);
    EXPECT_EQ(reach(m, apex + m.jump), 0);
    EXPECT_GT(reach(m, -10), reach(m, 0));
    EXPECT_GT(reach(m, 0), reach(m, 8));
    // hands off the keys: the slow take-off speed, worn down by the air
    Mover still = m;
    still.acceleration = 0;
    const int ticks = int(std::ceil(2 * m.jump / -m.gravity));
    EXPECT_LT(reach(still, 0), 0.3f * ticks);
    EXPECT_GT(reach(still, 0), 0.3f * 3);
}

TEST(Levels, EveryLevelReadsAndItsRouteReachesTheGoal) {
    const Mover m = quillo();
    for (const std::string& rel : allLevels()) {
        ASSERT_TRUE(fs::is_regular_file(kDir / (rel + ".xml"))) << rel;
        ASSERT_TRUE(fs::is_regular_file(kDir / (rel + ".route"))) << rel;
        const Level L = readLevel(rel);
        for (const std::string& f : L.faults) ADD_FAILURE() << rel << ": " << f;
        EXPECT_GT(L.time, 0) << rel;
        EXPECT_FALSE(L.name.empty()) << rel;
        EXPECT_GE(L.boards.size(), 5u) << rel;
        EXPECT_TRUE(L.leaves) << rel << ": nothing leads back from the level";
        const std::vector<Step> route = readRoute(rel);
        checkRoute(L, m, route);
        // running the route at full ground speed (1.1 a tick) takes well under the level's time
        float length = 0;
        for (const Step& s : route)
            if (s.points.size() == 2 && s.phase <= 0) length += flat(s.points[0], s.points[1]);
        EXPECT_LT(length / 1.1f / 30.0f * 2, float(L.time)) << rel << ": " << length << " units";
        int hearts = 0;
        for (auto& [model, p] : L.gameobjects) hearts += model.rfind("bonus", 0) == 0;
        EXPECT_GE(hearts, 4) << rel;
    }
}

// A broken route is caught: a jump beyond the reach, a walk off its board,
// a jump from where the route is not, a goal without the goal character.
TEST(Levels, BrokenRoutesAreCaught) {
    const Mover m = quillo();
    Level L;
    L.file = "fixture";
    L.boards = {Board{{10, 10}, {{0, -2, 0}}, false}, Board{{10, 10}, {{0, -2, 38}}, false}};
    L.friends = {{0, 5, -5}};
    L.gameobjects = {{"finish", {0, 2, 44}}};
    const std::vector<Step> good = {{"start", {{0, -1, -5}}, -1},
                                    {"walk", {{0, -1, -5}, {0, -1, 8.5f}}, -1},
                                    {"jump", {{0, -1, 8.5f}, {0, -1, 31}}, -1},
                                    {"walk", {{0, -1, 31}, {0, -1, 38}}, -1},
                                    {"goal", {{0, -1, 44}}, -1}};
    if (22.5f > kShare * reach(m, 0)) GTEST_SKIP() << "the fixture's jump is beyond this character";
    auto failures = [&](const Level& level, const Mover& mover, const std::vector<Step>& route) {
        ::testing::TestPartResultArray out;
        {
            ::testing::ScopedFakeTestPartResultReporter r(::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &out);
            checkRoute(level, mover, route);
        }
        return out.size();
    };
    EXPECT_EQ(failures(L, m, good), 0);
    Mover weak = m;
    weak.jump = m.jump / 3;
    EXPECT_GE(failures(L, weak, good), 1) << "a jump beyond the reach";
    std::vector<Step> off = good;
    off[1].points[1].z = off[2].points[0].z = 12;  // the start board ends at 10
    EXPECT_GE(failures(L, m, off), 1) << "a walk off its board";
    std::vector<Step> elsewhere = good;
    elsewhere[2].points[0].z = 6;
    EXPECT_GE(failures(L, m, elsewhere), 1) << "a jump from where the route is not";
    Level noGoal = L;
    noGoal.gameobjects.clear();
    EXPECT_GE(failures(noGoal, m, good), 1) << "no goal character";
}

// Early levels teach one obstacle (or two) at a time; later ones combine
// them, with longer jumps and more boards.
TEST(Levels, DifficultyRisesWithTheLevelNumber) {
    const Mover m = quillo();
    for (const char* era : kEras) {
        float early = 0, late = 0;
        size_t earlyBoards = 0, lateBoards = 0, earlyKinds = 0, lateKinds = 0;
        for (int n = 1; n <= 20; ++n) {
            const std::string rel = std::string("levels/") + era + "/" + std::to_string(n);
            const Level L = readLevel(rel);
            float longest = 0;
            for (const Step& s : readRoute(rel))
                if (s.kind == "jump") longest = std::max(longest, flat(s.points[0], s.points[1]));
            std::set<std::string> kinds;
            for (const std::string& o : L.obstacles) {
                if (o == "safetypoint" || o == "finish" || o.rfind("bonus", 0) == 0 || o == "swapspot") continue;
                kinds.insert(o.rfind("global_arrow", 0) == 0 ? "arrow pads" : o);  // one family, three ways
            }
            if (n <= 5) {
                early += longest, earlyBoards += L.boards.size(), earlyKinds = std::max(earlyKinds, kinds.size());
                EXPECT_LE(kinds.size(), 2u) << rel << " teaches more than one thing at a time";
            }
            if (n > 15) late += longest, lateBoards += L.boards.size(), lateKinds = std::max(lateKinds, kinds.size());
        }
        EXPECT_GT(late, early * 1.3f) << era;
        EXPECT_GT(lateBoards, earlyBoards) << era;
        EXPECT_GE(lateKinds, earlyKinds + 2) << era;
        (void)m;
    }
}

// Every level's name picture: era letter and number.
TEST(Levels, NamePicturesDecode) {
    const char letters[4] = {'p', 'm', 'f', 'b'};
    for (char l : letters)
        for (int n = 1; n <= 20; ++n) {
            const fs::path p = kDir / "sprites/levelnames" / (std::string(1, l) + std::to_string(n) + ".png");
            ASSERT_TRUE(fs::is_regular_file(p)) << p;
            gxPicture pic;
            ASSERT_TRUE(gxLoadPicture(p.string(), pic)) << p;
            EXPECT_EQ(pic.width, 512) << p;
        }
}

// The story map: the section the main menu's play button leads to holds
// the four era titles and, per era, one button for each level whose events
// choose that level's file and are open only when the level is.
TEST(Levels, StoryMapOffersEveryLevel) {
    const std::vector<Element> el = tokenize(readAll(kDir / "mainmenu.xml"));
    std::vector<size_t> sections;
    for (size_t i = 0; i < el.size(); ++i)
        if (el[i].tag == "level") sections.push_back(i);
    ASSERT_GE(sections.size(), 7u);
    // play (first section) -> end_level6 -> section 7
    const size_t from = sections[6], to = sections.size() > 7 ? sections[7] : el.size();
    std::set<std::string> titles, chosen;
    std::string model;
    bool go = false, backing = false;
    for (size_t i = from; i < to; ++i) {
        const Element& e = el[i];
        if (e.tag == "object") model = e.value("model");
        if (e.tag == "object" && model.rfind("text_", 0) == 0) titles.insert(model);
        backing = backing || model == "storybacking";
        if (e.tag == "event" && e.value("action") == "set_next_file_selectable" && e.value("type") == "click") {
            const std::string p = e.value("parameter");
            chosen.insert(p);
            // the button's model names its era and "empty"; the exception names the level
            const size_t s1 = p.find('\\'), s2 = p.rfind('\\');
            ASSERT_NE(s1, s2) << p;
            const std::string era = p.substr(s1 + 1, s2 - s1 - 1), n = p.substr(s2 + 1);
            EXPECT_EQ(model, era + "_story_empty" + n);
            EXPECT_EQ(e.value("exception"), std::string(1, era[0]) + n) << p;
            std::string path = p;
            std::replace(path.begin(), path.end(), '\\', '/');
            EXPECT_TRUE(fs::is_regular_file(kDir / (path + ".xml"))) << p;
        }
        go = go || (e.tag == "event" && e.value("action") == "start_selected");
    }
    EXPECT_EQ(titles, (std::set<std::string>{"text_prehistoric", "text_medieval", "text_future", "text_bonus"}));
    EXPECT_EQ(chosen.size(), 80u);
    EXPECT_TRUE(go);
    EXPECT_TRUE(backing);
    for (const char* m : {"story_llocked", "story_tticked", "story_spticked", "prehistoric_story_lempty",
                          "storyinstructions", "storymessage", "completemessage", "masteredmessage", "supermessage"}) {
        bool declared = false;
        for (const Element& e : el) declared = declared || (e.tag == "model" && e.value("name") == m);
        EXPECT_TRUE(declared) << m;
    }
}

// The name-entry section (the tenth, where a first start goes): the name is
// typed while an object named "enternamebacking" exists, OK and cancel are
// buttons, and the cancel button carries the name the start-up hides it by.
TEST(Levels, NameEntryHasItsBackingAndButtons) {
    const std::vector<Element> el = tokenize(readAll(kDir / "mainmenu.xml"));
    std::vector<size_t> sections;
    for (size_t i = 0; i < el.size(); ++i)
        if (el[i].tag == "level") sections.push_back(i);
    ASSERT_GE(sections.size(), 10u);
    const size_t from = sections[9], to = sections.size() > 10 ? sections[10] : el.size();
    std::string object;
    std::set<std::string> names, clicks;
    bool leaves = false;
    for (size_t i = from; i < to; ++i) {
        const Element& e = el[i];
        if (e.tag == "object") object = e.value("name");
        if (e.tag == "object" && !object.empty()) names.insert(object);
        if (e.tag == "event" && e.value("type") == "click") clicks.insert(object + ":" + e.value("action"));
        leaves = leaves || (e.tag == "event" && e.value("type") == "on_stage_end" && e.value("action") == "next_level");
    }
    EXPECT_TRUE(names.count("enternamebacking"));
    EXPECT_TRUE(clicks.count("enternamecancel0:newplayercancel"));
    EXPECT_TRUE(clicks.count(":newplayerok"));
    EXPECT_TRUE(leaves);
}

}  // namespace
