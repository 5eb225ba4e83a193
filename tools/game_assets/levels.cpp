// tools/game_assets/levels.cpp: the level generator. A level is a walk in
// +z over boards: a start board, a run of segments (a gap to jump, a board
// that moves, a climb, ...) and a goal board with the goal character. Each
// era has its own board colours, decorations and an order in which it
// introduces its obstacles: level n of an era brings in the n-th obstacle
// of its list and uses it on most of its boards; from level 11 on, levels
// mix everything the era has taught, with more boards, wider gaps and
// higher climbs as the number rises.
//
// While it lays a level out, the generator keeps its route: where the
// character starts, where it walks, every jump (take-off and landing
// point), where the goal is. Jumps stay within kReachShare of jumpReach, so
// every level can be finished by construction; the route is written next
// to the level for tests and bots.
#include "tools/game_assets/levels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "tools/game_assets/gamedata.h"

namespace gamedata {

float jumpReach(const Mover& m, float rise) {
    float x = 0, y = 0, v = 0.3f, vy = m.jumpSpeed, best = 0;
    for (int air = 1; air < 1000; ++air) {
        x += v;
        y += vy;
        if (air >= 4) v = v * 0.95f + m.acceleration / 1.5f;
        vy += m.gravity;
        if (y >= rise)
            best = x;
        else if (vy < 0)
            break;
    }
    return best;
}

namespace {

// ------------------------------------------------------------ numbers and text

// Stage coordinates of 0 mean "where the entity is": an exact 0 is written
// as 0.001.
std::string num(float v, bool nonzero = true) {
    if (nonzero && std::fabs(v) < 0.0005f) v = 0.001f;
    char b[32];
    std::snprintf(b, sizeof b, "%.3f", v);
    std::string s = b;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    if (s == "-0") s = "0";
    return s;
}

struct V {
    float x = 0, y = 0, z = 0;
};

// A stage that holds an object at p (world coordinates; board coordinates
// exchange y and z and negate the new z).
std::string holdStage(V p, bool boardCoords, int duration = 30) {
    const float y = boardCoords ? p.z : p.y, z = boardCoords ? -p.y : p.z;
    return "<stage duration=\"" + std::to_string(duration) + "\" start_x=\"" + num(p.x) + "\" start_y=\"" + num(y) +
           "\" start_z=\"" + num(z) + "\" end_x=\"" + num(p.x) + "\" end_y=\"" + num(y) + "\" end_z=\"" + num(z) +
           "\" repeat_start=\"1\" repeat_end=\"1\">\n";
}

std::string stageBetween(V a, V b, int duration, const char* marks) {
    return "<stage duration=\"" + std::to_string(duration) + "\" start_x=\"" + num(a.x) + "\" start_y=\"" + num(a.y) +
           "\" start_z=\"" + num(a.z) + "\" end_x=\"" + num(b.x) + "\" end_y=\"" + num(b.y) + "\" end_z=\"" + num(b.z) +
           "\" " + marks + ">\n";
}

// ------------------------------------------------------------ eras

struct EraStyle {
    const char* word;       // folder
    char letter;            // level-name picture
    const char* title;      // shown on the level-name plate
    const char* colour;     // board sides
    const char* fog;        // camera background
    const char* decoration; // model prefix: prefix + 1..3
    const char* teach[10];  // obstacle order
    const char* names[20];
};

const EraStyle kStyles[4] = {
    {"prehistoric", 'p', "STONE AGE", "B47846", "FFD890", "prehistdec",
     {"gap", "climb", "fountain", "moving", "bumper", "mud", "cannon", "rotarm", "arrow", "jumpboost"},
     {"FIRST STEPS", "ROCKY RISE", "GEYSER GARDEN", "DRIFTING STONES", "BOUNCY FERNS", "MUDDY WATERS",
      "BOULDER BARRAGE", "SPINNING TRUNK", "RIVER RUSH", "HIGH LEAP", "TAR PIT TREK", "FERN FOREST",
      "LAVA LEDGES", "MAMMOTH MARCH", "DINO DASH", "CAVE CLIMB", "VOLCANO VIEW", "TUSK TRAIL",
      "SKY STONES", "ROCK TOP"}},
    {"medieval", 'm', "CASTLES", "8C8C9B", "BFE0FF", "meddec",
     {"gap", "moving", "rotarm", "cannon", "bumper", "arrow", "mud", "fountain", "climb", "warp"},
     {"CASTLE GATE", "DRAWBRIDGE", "WINDMILL WAY", "SIEGE WALL", "JESTER HALL", "ROYAL ROAD", "MOAT MUD",
      "WISHING WELL", "TOWER STAIRS", "MAGIC MIRROR", "KNIGHT RUN", "DRAGON KEEP", "BANNER BRIDGE",
      "DUNGEON DROP", "THRONE ROOM", "ARCHER ALLEY", "WIZARD WALK", "BELL TOWER", "KING HILL",
      "CROWN PEAK"}},
    {"future", 'f', "FUTURE", "5AC8E6", "C85ADC", "futdec",
     {"gap", "moving", "arrow", "warp", "jumpboost", "bumper", "rotarm", "cannon", "climb", "mud"},
     {"LAUNCH PAD", "HOVER LANE", "CONVEYOR CITY", "WARP ZONE", "ROCKET BOOST", "ION BOUNCE",
      "ROBO ARM", "LASER LOBS", "NEON TOWERS", "SLIME LAB", "ORBIT RING", "STAR PORT", "GRAVITY GAP",
      "CYBER SLIDE", "PHOTON PATH", "QUANTUM QUAY", "NEBULA NEST", "COMET CURVE", "MOON BASE",
      "STAR TOP"}},
    {"bonus", 'b', "BONUS", "F08CC8", "FFDC78", "bonusdec",
     {"moving", "gap", "bumper", "fountain", "arrow", "warp", "jumpboost", "climb", "rotarm", "cannon"},
     {"CANDY LANE", "SWEET SKIES", "BUBBLE BOUNCE", "SODA SPRINGS", "TOFFEE TRACK", "JELLY JUMP",
      "SUGAR RUSH", "GUMDROP GAP", "LOLLY LOOP", "PARTY PARADE", "CONFETTI COVE", "RAINBOW RUN",
      "COOKIE CLIFFS", "FUDGE FALLS", "MINT MAZE", "CUPCAKE CLIMB", "SPRINKLE SPIN", "CARAMEL CASTLE",
      "TREAT TOWER", "GRAND PRIZE"}},
};

// ------------------------------------------------------------ boards

struct Kind {
    const char* model;
    float hx, hz;  // half sizes of the top; round boards count as their inscribed square
};
enum { kSquare, kLong, kWide, kRound };
const Kind kKinds[4] = {{"board_square", 10, 10}, {"board_long", 5, 20}, {"board_wide", 20, 5}, {"board_round", 7, 7}};

struct Board {
    int kind = kSquare;
    V at;               // model centre; the top is 1 above it
    bool moves = false;
    V to;               // the far end of its run
    int period = 120;   // ticks each way
    std::string inside; // obstacle elements
    bool laned = false; // an obstacle stands beside the way across: leave along the lane
    float lane = 0;     // x of that way (with the board at `at`)
    float top() const { return at.y + 1; }
    float hx() const { return kKinds[kind].hx; }
    float hz() const { return kKinds[kind].hz; }
};

// The point of b's top (placed at c, inset by `inset`) nearest to p.
V nearestOn(const Board& b, V c, V p, float inset) {
    const float ix = std::max(0.0f, b.hx() - inset), iz = std::max(0.0f, b.hz() - inset);
    return {std::clamp(p.x, c.x - ix, c.x + ix), c.y + 1, std::clamp(p.z, c.z - iz, c.z + iz)};
}

float flat(V a, V b) { return std::hypot(a.x - b.x, a.z - b.z); }

bool overlaps(const Board& a, const Board& b, float margin) {
    for (V pa : {a.at, a.moves ? a.to : a.at})
        for (V pb : {b.at, b.moves ? b.to : b.at})
            if (std::fabs(pa.x - pb.x) < a.hx() + b.hx() + margin && std::fabs(pa.z - pb.z) < a.hz() + b.hz() + margin)
                return true;
    return false;
}

// ------------------------------------------------------------ a level under construction

struct Level {
    int era = 0;  // 0..3, 4 for the tutorial
    int number = 0;
    Mover mover;
    Rng rng{1};
    std::vector<Board> boards;
    std::string gameobjects, objects;
    std::vector<std::string> route;
    float travelled = 0;
    int hearts = 0;
    int movingBoards = 0;
    V pos;  // where the route is now (on the last board)

    float uni(float lo, float hi) { return rng.uniform(lo, hi); }
    int pick(int n) { return int(rng.next() % unsigned(n)); }

    void line(const std::string& kind, std::initializer_list<V> points, const std::string& tail = "") {
        std::string s = kind;
        for (V p : points) s += " " + num(p.x, false) + " " + num(p.y, false) + " " + num(p.z, false);
        if (!tail.empty()) s += " " + tail;
        route.push_back(s);
    }
    void walkTo(V p) {
        if (flat(pos, p) < 0.01f && std::fabs(pos.y - p.y) < 0.01f) return;
        line("walk", {pos, p});
        travelled += flat(pos, p);
        pos = p;
    }
    void gameobject(const std::string& model, V p, const std::string& extra = "", const std::string& children = "",
                    int duration = 30) {
        gameobjects += "<gameobject model=\"" + model + "\"" + extra + ">\n" + holdStage(p, true, duration) + children +
                       "</gameobject>\n";
    }
    void heart(V p) {
        gameobject("bonus1", {p.x, p.y + 3, p.z});
        ++hearts;
    }
    // 10.5 up: the radius-10 pick that finds the board below starts clear of it
    void safety(const Board& b) { gameobject("safetypoint", {b.at.x, b.top() + 10.5f, b.at.z}); }
    void decorate(const Board& b, const char* prefix) {
        if (b.moves || pick(3) == 0) return;
        const float sx = pick(2) ? 1.0f : -1.0f;
        const V p{b.at.x + sx * (b.hx() - 1.5f), b.top(), b.at.z + uni(-b.hz() + 2, b.hz() - 2)};
        objects += "<object model=\"" + std::string(prefix) + std::to_string(1 + pick(3)) + "\">\n" + holdStage(p, false) +
                   "</object>\n";
    }

};

std::string boardXml(const Board& b, const char* colour) {
    std::string s = "<board model=\"" + std::string(kKinds[b.kind].model) + "\" color=\"" + colour + "\">\n";
    if (!b.moves) {
        s += holdStage(b.at, false);
    } else {
        const int p = b.period;
        s += stageBetween(b.at, b.to, p, "repeat_start=\"1\"") + "<filter type=\"sined\" period=\"90\">\n";
        s += stageBetween(b.to, b.at, p, "repeat_end=\"1\"") + "<filter type=\"sined\" period=\"90\">\n";
    }
    return s + b.inside + "</board>\n";
}

// ------------------------------------------------------------ the layout

// Each era's taste in boards for plain stretches (square, long, wide,
// round): stepping stones in the stone age, walkways in the castles,
// platforms in the future, a bit of everything in the bonus era.
int eraBoard(Level& L) {
    static const int kWeights[5][4] = {{3, 1, 1, 4}, {2, 4, 2, 1}, {2, 2, 4, 1}, {2, 2, 2, 2}, {2, 3, 1, 0}};
    const int* w = kWeights[L.era];
    int r = L.pick(w[0] + w[1] + w[2] + w[3]);
    for (int k = 0; k < 4; ++k) {
        if (r < w[k]) return k;
        r -= w[k];
    }
    return kSquare;
}

bool has(const std::vector<std::string>& v, const char* s) { return std::find(v.begin(), v.end(), s) != v.end(); }

// What level `n` of an era uses: the obstacle it teaches and those it mixes.
std::vector<std::string> featuresOf(const EraStyle& st, int n, std::string& newest) {
    std::vector<std::string> f;
    const int known = std::min(n, 10);
    newest = st.teach[known - 1];
    if (n <= 10) {
        f.push_back(newest);
        // from level 6 on, one earlier lesson comes back now and then
        if (n >= 6) f.push_back(st.teach[(n * 7) % (known - 1)]);
    } else {
        for (int i = 0; i < known; ++i) f.push_back(st.teach[i]);
    }
    if (!has(f, "gap")) f.push_back("gap");
    return f;
}

bool reachable(const Level& L, V launch, V land) {
    return flat(launch, land) <= kReachShare * jumpReach(L.mover, land.y - launch.y);
}

// The jumps from board `from` to board `to`, one per end of a moving
// board's run (phase 0: its start, 1: its far end).
struct Jump {
    V launch, land;
    std::string tail;
};
std::vector<Jump> jumpsBetween(const Board& from, const Board& to) {
    std::vector<Jump> j;
    const bool either = from.moves || to.moves;
    for (int phase = 0; phase < (either ? 2 : 1); ++phase) {
        const V fa = from.moves && phase ? from.to : from.at, ta = to.moves && phase ? to.to : to.at;
        V launch = nearestOn(from, fa, ta, 1.5f);
        // the way off a board with an obstacle beside it stays clear of it
        if (from.laned) launch.x = fa.x + (from.lane - from.at.x);
        j.push_back({launch, nearestOn(to, ta, launch, 3.0f), either ? "phase " + std::to_string(phase) : ""});
    }
    return j;
}

bool allReachable(const Level& L, const Board& from, const Board& to) {
    for (const Jump& j : jumpsBetween(from, to))
        if (!reachable(L, j.launch, j.land)) return false;
    return true;
}

void buildLevel(Level& L) {
    const bool tutorial = L.era == 4;
    const EraStyle& st = kStyles[tutorial ? 0 : L.era];
    const char* decoration = tutorial ? "tutdec" : st.decoration;
    const int n = tutorial ? 1 : L.number;
    const float hard = tutorial ? 0.0f : float(n - 1) / 19.0f;  // 0 .. 1
    std::string newest = "gap";
    const std::vector<std::string> features = tutorial ? std::vector<std::string>{"gap"} : featuresOf(st, n, newest);
    const bool bonus = L.era == 3;
    std::vector<Board> perches;  // boards beside the route (catapults)

    // the start board and the character
    Board start;
    start.kind = kSquare;
    start.at = {0, -2, 0};
    L.boards.push_back(start);
    L.pos = {0, start.top(), -5};
    L.line("start", {L.pos});
    // the start's safe point is where the character is set down, so that a
    // rescue before any other safe point brings it back to its start
    L.gameobject("safetypoint", {L.pos.x, start.top() + 10.5f, L.pos.z});
    if (tutorial) {
        L.gameobject("quilloinfo", {0, start.top() + 1, 2});
        for (int i = 0; i < 4; ++i) L.heart({-6.0f + 4 * i, start.top(), 4.0f + (i % 2) * 3});
    } else if (bonus) {
        // the swap spot waits on an island beside the start, off the route
        // (touching it opens the swap menu)
        Board island;
        island.kind = kRound;
        island.at = {-32, start.at.y, 0};
        perches.push_back(island);
        L.gameobject("swapspot", {island.at.x, island.top() + 1, island.at.z});
    }

    // the tutorial is long enough that its first lesson text has gone before
    // the swap-spot text comes up at the goal, even at full speed
    const int segments = tutorial ? 8 : 5 + n / 2 + (bonus ? 2 : 0);
    float x = 0;  // the route's line drifts sideways now and then
    std::string last;  // the feature of the segment before
    for (int s = 0; s < segments; ++s) {
        const Board prev = L.boards.back();
        std::string feature = features[size_t(L.pick(int(features.size())))];
        // the lesson of the level comes up on most segments
        if (!tutorial && n <= 10 && L.pick(3) != 0) feature = newest;
        if (feature == "moving" && prev.moves) feature = "gap";
        // two arms in a row leave no spot out of their reach between them
        if (feature == "rotarm" && last == "rotarm") feature = "gap";
        last = feature;

        Board b;
        b.kind = feature == "bumper" || feature == "arrow" ? kWide
                 : feature == "rotarm" || feature == "cannon" || feature == "fountain" || feature == "jumpboost" ||
                         feature == "warp"
                     ? kSquare
                 : feature == "mud" ? kLong
                                    : eraBoard(L);
        if (feature == "moving") b.kind = L.pick(2) ? kSquare : kRound;
        float rise = L.uni(-3, 1.5f + 5 * hard);
        if (feature == "climb") rise = L.uni(3 + 2 * hard, 5 + 3 * hard);
        if (tutorial) rise = s == 2 ? 2 : 0;
        float gap = L.uni(3 + 8 * hard, 7 + 13 * hard);
        if (tutorial) gap = 3.0f + s;
        if (feature == "climb") gap = L.uni(2, 4 + 6 * hard);
        if (!tutorial && L.pick(4) == 0) x += L.uni(-8, 8);
        x = std::clamp(x, -30.0f, 30.0f);
        b.at = {x, prev.top() + rise - 1, 0};
        if (feature == "moving") {
            // runs sideways (early levels) or along the route (later ones)
            b.moves = true;
            b.period = int(150 - 60 * hard);
            b.to = b.at;
            if (L.pick(2) || n < 4)
                b.to.x += (L.pick(2) ? 1 : -1) * (8 + 10 * hard);
            else
                b.to.z += 6 + 8 * hard;
        }
        // shrink the gap (and then the run) until every jump is in reach
        for (int tries = 0;; ++tries) {
            const float farz = std::max(prev.at.z, prev.moves ? prev.to.z : prev.at.z);
            const float dz = b.moves ? b.to.z - b.at.z : 0;
            b.at.z = farz + prev.hz() + gap + kKinds[b.kind].hz;
            if (b.moves) b.to = {b.to.x, b.to.y, b.at.z + dz};
            if (allReachable(L, prev, b) || tries > 40) break;
            if (gap > 2)
                gap = std::max(2.0f, gap - 1);
            else if (b.moves)
                b.to = {b.at.x + (b.to.x - b.at.x) * 0.7f, b.to.y, b.at.z + (b.to.z - b.at.z) * 0.7f};
            else
                b.at.y -= 0.5f;
        }
        bool clash = false;
        for (size_t i = 0; i + 1 < L.boards.size(); ++i) clash = clash || overlaps(L.boards[i], b, 2);
        for (const Board& p : perches) clash = clash || overlaps(p, b, 2);
        if (clash) b.at.z += 20, b.to.z += 20;  // never happens in practice: the route only goes forward

        // onto the new board
        const std::vector<Jump> jumps = jumpsBetween(prev, b);
        L.walkTo(jumps[0].launch);
        for (const Jump& j : jumps) L.line("jump", {j.launch, j.land}, j.tail);
        L.travelled += flat(jumps[0].launch, jumps[0].land);
        L.pos = jumps[0].land;
        if (b.moves) ++L.movingBoards;
        L.boards.push_back(b);
        Board& nb = L.boards.back();

        if (nb.moves) {
            L.heart({nb.at.x, nb.top(), nb.at.z});  // where it waits at the start of its run
            L.line("ride", {L.pos});  // stand on it; the next jump waits for one end of its run
            continue;
        }
        // what stands on the new board; no safety point within an arm's
        // sweep (a rescued character stands still a moment where it is set
        // down, and the arm would knock it off again): a fall there goes
        // back to the board before
        if (feature != "rotarm") L.safety(nb);
        const float side = L.pick(2) ? 1.0f : -1.0f;
        // the way across it: on the side away from what stands there
        const float lane = feature == "fountain" || feature == "jumpboost" || feature == "rotarm" || feature == "bumper" ||
                                   feature == "arrow"
                               ? nb.at.x - side * 4
                               : nb.at.x;
        if (lane != nb.at.x) {
            nb.laned = true;
            nb.lane = lane;
        }
        const std::string above = num(nb.top() + 4);
        if (feature == "fountain") {
            // toward the far end, like a jump boost: the walk over from the
            // landing point passes in front of its 10 x 10 spout
            const V f{nb.at.x + side * 6, nb.top(), nb.at.z + 4};
            nb.inside += "<obstacle copy=\"global_fountain\" x=\"" + num(f.x) + "\" y=\"" + above + "\" z=\"" + num(f.z) + "\">\n";
            if (!bonus) L.heart({f.x, f.y + 20, f.z});
        } else if (feature == "arrow") {
            // a pad on the route pushes forward; one off the route pushes away from it
            nb.inside += "<obstacle copy=\"global_arrowf\" x=\"" + num(lane) + "\" y=\"" + above + "\" z=\"" + num(nb.at.z) + "\">\n";
            nb.inside += std::string("<obstacle copy=\"global_arrow") + (side > 0 ? "r" : "l") + "\" x=\"" +
                         num(nb.at.x + side * 13) + "\" y=\"" + above + "\" z=\"" + num(nb.at.z) + "\">\n";
        } else if (feature == "bumper") {
            L.gameobject("bumper", {nb.at.x + side * 13, nb.top() + 1, nb.at.z});
        } else if (feature == "mud") {
            L.gameobject("mudpit", {nb.at.x, nb.top(), nb.at.z + 6});
        } else if (feature == "rotarm") {
            // the post stands to one side, 16 units from the way, so that
            // the outer half of the arm sweeps across it (a short stretch of
            // the turn) and the way leads clear of the post; one turn in 6
            // seconds at first, in 3 by the last levels.
            L.gameobject("rotarm", {nb.at.x + side * 12, nb.top() - 10, nb.at.z}, "",
                         "<filter type=\"y_twist\" angle_start=\"0\" angle_end=\"" + std::string(side > 0 ? "360" : "-360") +
                             "\">\n",
                         int(180 - 60 * hard));
        } else if (feature == "cannon") {
            // the catapult stands on its own rock beside the route
            Board perch;
            perch.kind = kRound;
            perch.at = {nb.at.x + side * 40, nb.at.y + 4, nb.at.z};
            bool free = true;
            for (const Board& o : L.boards) free = free && !overlaps(o, perch, 2);
            for (const Board& o : perches) free = free && !overlaps(o, perch, 2);
            if (free) {
                perches.push_back(perch);
                L.gameobject("cannon", {perch.at.x, perch.top() + 1, perch.at.z});
            }
        } else if (feature == "jumpboost") {
            const V j{nb.at.x + side * 6, nb.top(), nb.at.z + 4};
            L.gameobject("jumpboost", {j.x, j.y + 0.5f, j.z});
            if (!bonus) L.heart({j.x, j.y + 45, j.z});
        }
        const V mid{lane, nb.top(), nb.at.z};
        L.walkTo(nearestOn(nb, nb.at, {lane, 0, nb.at.z - nb.hz()}, 3.0f));
        L.heart(mid);
        L.walkTo(mid);
        if (bonus || L.pick(2)) L.heart({lane, nb.top(), nb.at.z + nb.hz() * 0.5f});
        L.walkTo(nearestOn(nb, nb.at, {lane, 0, nb.at.z + nb.hz()}, 3.0f));
        L.decorate(nb, decoration);
    }

    // a warp pair that skips a stretch (a shortcut: the route walks)
    if (has(features, "warp") && L.boards.size() > 5) {
        int a = -1, b = -1;
        for (size_t i = 1; i < L.boards.size(); ++i) {
            const Board& bd = L.boards[i];
            if (bd.moves || bd.kind != kSquare) continue;
            if (a < 0)
                a = int(i);
            else if (bd.at.z > L.boards[size_t(a)].at.z + 60) {
                b = int(i);
                break;
            }
        }
        // each warp waits on an island beside its board, clear of the way
        // across (a warp touched on the way would carry the character off)
        auto island = [&](const Board& bd, Board& out) {
            for (float s : {1.0f, -1.0f}) {
                Board is;
                is.kind = kRound;
                is.at = {bd.at.x + s * 26, bd.at.y, bd.at.z};
                bool free = true;
                for (const Board& o : L.boards) free = free && !overlaps(o, is, 2);
                for (const Board& o : perches) free = free && !overlaps(o, is, 2);
                if (free) {
                    out = is;
                    return true;
                }
            }
            return false;
        };
        Board ia, ib;
        if (a > 0 && b > 0 && island(L.boards[size_t(a)], ia) && island(L.boards[size_t(b)], ib)) {
            perches.push_back(ia);
            perches.push_back(ib);
            const std::string id = std::to_string(a) + "_" + std::to_string(b);
            L.gameobject("teleport", {ia.at.x, ia.top(), ia.at.z}, " name=\"warp_" + id + "a\" destination=\"warp_" + id + "b\"");
            L.gameobject("teleport", {ib.at.x, ib.top(), ib.at.z}, " name=\"warp_" + id + "b\" destination=\"warp_" + id + "a\"");
        }
    }

    // the goal board and the goal character
    const Board prev = L.boards.back();
    Board goal;
    goal.kind = kSquare;
    float gap = L.uni(4, 8);
    for (int tries = 0;; ++tries) {
        const float farz = std::max(prev.at.z, prev.moves ? prev.to.z : prev.at.z);
        goal.at = {prev.at.x, prev.at.y + 1, farz + prev.hz() + gap + goal.hz()};
        if (allReachable(L, prev, goal) || tries > 20) break;
        gap = std::max(2.0f, gap - 1);
        if (gap <= 2) goal.at.y -= 1;
    }
    const std::vector<Jump> jumps = jumpsBetween(prev, goal);
    L.walkTo(jumps[0].launch);
    for (const Jump& j : jumps) L.line("jump", {j.launch, j.land}, j.tail);
    L.travelled += flat(jumps[0].launch, jumps[0].land);
    L.pos = jumps[0].land;
    L.boards.push_back(goal);
    L.safety(goal);
    L.heart({goal.at.x - 5, goal.top(), goal.at.z - 4});
    L.heart({goal.at.x + 5, goal.top(), goal.at.z - 4});
    const V finish{goal.at.x, goal.top(), goal.at.z + 4};
    L.walkTo({finish.x, finish.y, finish.z - 6});
    L.line("goal", {finish});
    L.gameobject("finish", {finish.x, finish.y + 3, finish.z}, " attraction_radius=\"20\"");
    if (tutorial) {
        L.gameobject("swapspotinfo", {goal.at.x, goal.top() + 1, goal.at.z - 8});
        L.gameobject("swapspot", {goal.at.x + 8.5f, goal.top() + 1, goal.at.z - 3});
    }
    for (const Board& p : perches) L.boards.push_back(p);
}

std::string levelXml(const Level& L, const std::string& name, int seconds) {
    const bool tutorial = L.era == 4;
    const EraStyle& st = kStyles[tutorial ? 0 : L.era];
    std::string s = "<globals>\n<first_level name=\"1\">\n</globals>\n";
    s += "<level time=\"" + std::to_string(seconds) + "\" name=\"" + name + "\">\n";
    if (L.era == 3) s += "<bonus>\n";
    s += std::string("<camera background_color=\"") + (tutorial ? "C8F0FF" : st.fog) +
         "\" repeat_start=\"1\" repeat_end=\"1\">\n<stage duration=\"60\" name=\"hold\">\n<filter type=\"squared\">\n</camera>\n";
    if (tutorial) s += "<training>\n<nets>\n</training>\n";
    s += "<boards>\n";
    for (const Board& b : L.boards) s += boardXml(b, tutorial ? "C89664" : st.colour);
    s += "</boards>\n<gameobjects>\n" + L.gameobjects + "</gameobjects>\n" + L.objects;
    // Leaving the level (statistics done, game over, main menu from the pause
    // menu) sends every stage to "terminator": this pivot's one ends the level
    // and goes back to the main menu. It waits on a "time_ran_out" stage
    // while the time-out plays out, so that its terminator still lies ahead.
    s += "<object model=\"pivot\">\n<stage duration=\"30\" repeat_start=\"1\" repeat_end=\"1\">\n"
         "<stage name=\"time_ran_out\" duration=\"30\" repeat_start=\"1\" repeat_end=\"1\">\n"
         "<stage name=\"terminator\" duration=\"14\">\n"
         "<event type=\"on_stage_end\" action=\"next_stage_level\">\n</object>\n";
    // set down just above its safe point: a short drop onto the start board
    const V p = {0, L.boards.front().top() + 3, -5};
    s += "<friends>\n<friend copy=\"global_hero\" protagonist=\"1\" x=\"" + num(p.x) + "\" y=\"" + num(p.z) + "\" z=\"" +
         num(-p.y) + "\">\n</friend>\n</friends>\n</level>\n";
    return s;
}

std::string upperWords(std::string s) {
    for (char& c : s) c = c == ' ' ? '}' : c;
    return s;
}

// Reads the main character's movement values from the friend templates the
// data folder holds, so that routes follow what the game will play.
Mover readMover(const std::string& out) {
    Mover m;
    std::ifstream in(out + "friends.xml");
    std::string line;
    auto attr = [](const std::string& l, const std::string& n, float& v) {
        const size_t at = l.find(" " + n + "=\"");
        if (at != std::string::npos) v = std::stof(l.substr(at + n.size() + 3));
    };
    while (std::getline(in, line))
        if (line.find("name=\"global_quillo\"") != std::string::npos) {
            attr(line, "gravity", m.gravity);
            attr(line, "jump_speed", m.jumpSpeed);
            attr(line, "acceleration", m.acceleration);
        }
    return m;
}

bool writeLevel(const std::string& out, Level& L) {
    const bool tutorial = L.era == 4;
    buildLevel(L);
    const EraStyle& st = kStyles[tutorial ? 0 : L.era];
    const std::string rel = tutorial ? "levels/tutorial/tutorial" : std::string("levels/") + st.word + "/" + std::to_string(L.number);
    const std::string name = tutorial ? "TUTORIAL" : upperWords(st.names[L.number - 1]);
    // about half the running speed, time to wait for moving boards, a margin
    int seconds = int(L.travelled / 15.0f) + 6 * L.movingBoards + 25;
    seconds = std::clamp((seconds + 4) / 5 * 5, 45, 300);
    if (tutorial) seconds = 300;
    std::string route = "# route of " + rel + ": start, walk (from, to), jump (take-off, landing), ride (stand on a\n"
                        "# moving board), goal; world units, y is the walking surface. Jumps marked with a phase\n"
                        "# land on or leave a moving board at one end of its run (0: start, 1: far end).\n";
    for (const std::string& r : L.route) route += r + "\n";
    return writeText(out + rel + ".xml", levelXml(L, name, seconds)) && writeText(out + rel + ".route", route);
}

}  // namespace

const char* eraTitle(int e) { return kStyles[e].title; }
const char* levelName(int e, int n) { return kStyles[e].names[n - 1]; }

bool makeLevels(const std::string& out) {
    const Mover m = readMover(out);
    bool ok = true;
    for (int e = 0; e < 4; ++e)
        for (int n = 1; n <= 20; ++n) {
            Level L;
            L.era = e;
            L.number = n;
            L.mover = m;
            L.rng = Rng(uint32_t(7919 * (e + 1) + 104729 * n));
            ok = writeLevel(out, L) && ok;
        }
    Level t;
    t.era = 4;
    t.mover = m;
    t.rng = Rng(4242);
    ok = writeLevel(out, t) && ok;
    if (!ok) std::fprintf(stderr, "make_gamedata: cannot write the levels\n");
    return ok;
}

}  // namespace gamedata
