// tests/game/route_bot.h: a bot that plays a generated level along its
// route (tools/game_assets/levels.*) through the keyboard, as the devices
// deliver keys, one logic tick at a time (logicframe: nothing is drawn).
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "engine3d/scene/entity_commands.h"
#include "game/friends.h"
#include "game/objects.h"
#include "game/obstacles.h"
#include "game/profiles.h"
#include "game_fixture.h"
#include "host/gxhost.h"
#include "host/input_event.h"
#include "support/run_program.h"

namespace routebot {

using namespace ptep;

struct P {
    float x = 0, y = 0, z = 0;
};
inline float flat(P a, P b) { return std::hypot(a.x - b.x, a.z - b.z); }

// One line of a route file.
struct Step {
    std::string kind;  // start, walk, jump, ride, goal
    P a, b;            // walk: from, to; jump: take-off, landing; others: a
    int phase = -1;    // jumps to or from a moving board: which end of its run
};

inline std::vector<Step> readroute(const std::string& path) {
    std::vector<Step> steps;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream ls(line);
        Step s;
        ls >> s.kind >> s.a.x >> s.a.y >> s.a.z;
        if (s.kind == "walk" || s.kind == "jump") ls >> s.b.x >> s.b.y >> s.b.z;
        std::string word;
        if (ls >> word && word == "phase") ls >> s.phase;
        steps.push_back(s);
    }
    return steps;
}

// A board of the running level: where it is now and where it was at the
// level start, when every moving board is at the start of its run.
struct Board {
    int entity = 0;
    float hx = 0, hz = 0;
    P start;
    P now() const { return {EntityX(entity, 1), EntityY(entity, 1), EntityZ(entity, 1)}; }
    float top() const { return now().y + 1; }
};

// A target of the bot: a point on a board, carried along when it moves.
struct Mark {
    int board = -1;
    P rel;
};

// What the bot does, one action after another.
struct Action {
    enum Kind { Walk, Jump, Goal } kind = Walk;
    Mark to;        // walk / goal: where; jump: landing point
    Mark from;      // jump: take-off point
    float reach = 0;  // jump: the longest take-off to landing distance the route asks for
};

inline const std::map<std::string, std::pair<float, float>> kBoardSizes = {
    {"board_square", {10, 10}}, {"board_long", {5, 20}}, {"board_wide", {20, 5}}, {"board_round", {7, 7}}};

struct LevelResult {
    std::string level;
    bool won = false;
    int ticks = 0;
    int rescues = 0;
    std::string why;
};
// A key going down or up at a tick of the level (0: its first).
struct KeyEvent {
    int tick, key;
    bool down;
};

class Bot {
public:
    // delay: extra ticks to stand still at the start (another phase of
    // everything that moves on its own)
    Bot(const std::vector<Step>& route, int delay) : route_(route), delay_(delay) {}

    // Called once the level is loaded: finds the boards and plans the actions.
    bool plan(std::string& why) {
        for (object3d& o : objects) {
            if (o.kind != 1) continue;
            for (const auto& [model, size] : kBoardSizes)
                if (contains(o.model, model)) {
                    Board b;
                    b.entity = o.entity;
                    b.hx = size.first;
                    b.hz = size.second;
                    b.start = b.now();
                    boards_.push_back(b);
                }
        }
        for (size_t i = 0; i < route_.size(); ++i) {
            const Step& s = route_[i];
            if (s.kind == "walk") {
                actions_.push_back({Action::Walk, markAt(s.b), {}, 0});
            } else if (s.kind == "jump") {
                // the lines of one jump: phase 0 (or none) first, then phase 1
                Action a{Action::Jump, markAt(s.b), markAt(s.a), flat(s.a, s.b)};
                while (i + 1 < route_.size() && route_[i + 1].kind == "jump" && route_[i + 1].phase > 0) {
                    ++i;
                    a.reach = std::max(a.reach, flat(route_[i].a, route_[i].b));
                }
                if (s.phase < 0) a.reach = 0;  // between still boards: jump at once
                actions_.push_back(a);
            } else if (s.kind == "goal") {
                actions_.push_back({Action::Goal, markAt(s.a), {}, 0});
            }
        }
        if (std::getenv("KV_BOT_TRACE"))
            for (const Action& a : actions_)
                std::printf("plan %d to board %d (%.1f %.1f %.1f) from board %d reach %.1f\n", int(a.kind), a.to.board,
                            a.to.rel.x, a.to.rel.y, a.to.rel.z, a.from.board, a.reach);
        for (const Action& a : actions_)
            if (a.to.board < 0 || (a.kind == Action::Jump && a.from.board < 0)) {
                why = "a route point lies on no board";
                return false;
            }
        return true;
    }

    // Keys for this tick: x, z in -1..1 and the jump.
    void tick(friend3d& f, int& ix, int& iz, bool& fire) {
        ix = iz = 0;
        fire = false;
        ++ticks_;
        if (f.liveticks < 60 + delay_ || done()) return;
        // carried by a rescue bubble: hands off (keys would keep it from
        // settling over its safe point), then go on from the board it is on
        if (f.inbubble) {
            rescued_ = true;
            jumping_ = false;
            return;
        }
        if (rescued_ && f.contacts > 0) {
            rescued_ = false;
            resume(f);
        }
        const Action& a = actions_[next_];
        const bool grounded = f.contacts > 0 && f.airticks == 0;
        watcharms();
        if (grounded) {
            // the last spot out of every arm's reach on the board stood on
            const int under = boardat(pos(f));
            if (under != safeboard_) safe_ = {}, safeboard_ = under;
            if (under >= 0 && !inreach(pos(f))) safe_ = pos(f);
        }
        // close to an arm's post the arm takes too long to pass under a
        // jump: first get out to the way beside it
        if (grounded && !jumping_)
            for (const Arm& arm : arms_)
                if (std::hypot(f.x - arm.hx, f.z - arm.hz) < 8.5f && arm.clearx != arm.hx) {
                    steer(f, {arm.clearx, 0, arm.hz}, ix, iz);
                    return;
                }
        if (a.kind != Action::Jump) {
            const P t = where(a.to);
            // an arm would meet the character on the way ahead: let it pass
            if (grounded && dodgearm(f, ix, iz)) return;
            // near an arm, no slowing down at a point on a straight way on
            if (passthrough(pos(f), next_)) {
                const float d = std::max(flat(pos(f), t), 0.01f);
                steer(f, {t.x + (t.x - f.x) / d * 6, t.y, t.z + (t.z - f.z) / d * 6}, ix, iz);
                if (d < 1.5f) advance();
                return;
            }
            steer(f, t, ix, iz);
            if (a.kind == Action::Walk && (flat(pos(f), t) < 1.0f || stalled(f, t, fire))) advance();
            return;
        }
        if (jumping_) {
            // in the air: be over the landing point when the fall reaches it
            if (grounded && f.vy <= 0.01f && airborne_ > 3) {
                jumping_ = false;
                advance();
                return;
            }
            ++airborne_;
            const P t = where(a.to);
            const float g = f.gravity;
            const float dy = (t.y + yoffset_) - f.y;
            // ticks until the fall reaches the landing height
            const float disc = f.vy * f.vy + 2 * g * dy;  // g < 0
            float left = disc > 0 ? (-f.vy - std::sqrt(disc)) / g : 1;
            if (left < 1) left = 1;
            const float wantx = (t.x - f.x) / left, wantz = (t.z - f.z) / left;
            ix = std::fabs(wantx - f.vx) > 0.03f ? (wantx > f.vx ? 1 : -1) : 0;
            iz = std::fabs(wantz - f.vz) > 0.03f ? (wantz > f.vz ? 1 : -1) : 0;
            return;
        }
        const P launch = where(a.from);
        if ((flat(pos(f), launch) > 1.0f && !stalled(f, launch, fire)) || !grounded) {
            if (grounded && dodgearm(f, ix, iz)) return;
            steer(f, launch, ix, iz);
            return;
        }
        if (yoffset_ == 0 && grounded) yoffset_ = f.y - boards_[size_t(a.from.board)].top();
        // a moving board: wait until the landing point is within the route's reach
        if (a.reach > 0 && flat(launch, where(a.to)) > a.reach + 0.5f) {
            steer(f, launch, ix, iz);
            return;
        }
        // onto a board with a rotating arm: only when the arm stays clear of
        // the way across it while the character gets there and walks it
        if (const ArmPlan plan = waitforarm(launch, next_ + 1, flighttime(launch, where(a.to)), where(a.to));
            plan != ArmPlan::Go && ++waited_ < 400) {
            steer(f, plan == ArmPlan::Back ? safe_ : launch, ix, iz);
            return;
        }
        waited_ = 0;
        fire = true;
        jumping_ = true;
        airborne_ = 0;
    }

    bool done() const { return next_ >= actions_.size(); }
    // For the trace: each arm near the character, its distance from the post
    // and how far (degrees) the beam is from it.
    std::string armtrace(const friend3d& f) const {
        std::string out;
        for (const Arm& a : arms_) {
            const float r = std::hypot(f.x - a.hx, f.z - a.hz);
            if (r > 30) continue;
            const float at = std::atan2(f.z - a.hz, f.x - a.hx);
            char b[80];
            std::snprintf(b, sizeof b, " arm r%.1f d%.0f w%.2f", r, std::remainder(at - a.beam, 6.2831853f) * 57.3f,
                          a.turn * 57.3f);
            out += b;
        }
        return out;
    }
    size_t step() const { return next_; }
    size_t steps() const { return actions_.size(); }

private:
    static P pos(const friend3d& f) { return {f.x, f.y, f.z}; }

    // The board under p (-1: none).
    int boardat(P p) const {
        for (size_t i = 0; i < boards_.size(); ++i) {
            const Board& b = boards_[i];
            const P c = b.now();
            if (std::fabs(p.x - c.x) <= b.hx && std::fabs(p.z - c.z) <= b.hz && p.y > c.y && p.y < c.y + 8)
                return int(i);
        }
        return -1;
    }
    // The first action after a rescue: the next walk on the board under the
    // character (the actions are in route order).
    void resume(const friend3d& f) {
        for (size_t i = 0; i < actions_.size(); ++i) {
            const Action& a = actions_[i];
            if (a.kind == Action::Jump || a.to.board < 0) continue;
            const Board& b = boards_[size_t(a.to.board)];
            const P c = b.now();
            if (std::fabs(f.x - c.x) <= b.hx + 1 && std::fabs(f.z - c.z) <= b.hz + 1 && f.y > c.y && f.y < c.y + 8) {
                next_ = i;
                best_ = 1e9f;
                stall_ = 0;
                return;
            }
        }
    }
    void advance() {
        ++next_;
        best_ = 1e9f;
        stall_ = 0;
    }
    // True when the character has stopped getting nearer to t (something
    // stands in the way, or an edge holds it back) while close to it; far
    // from it, a hop over what is in the way.
    bool stalled(const friend3d& f, P t, bool& fire) {
        const float d = flat(pos(f), t);
        if (d < best_ - 0.05f) {
            best_ = d;
            stall_ = 0;
            return false;
        }
        if (++stall_ < 40) return false;
        stall_ = 0;
        best_ = 1e9f;
        if (d < 4) return true;
        fire = true;
        return false;
    }

    // Where the rotating arms point and how fast they turn. The arm's beam
    // (its spheres and its hit line) shoves the body aside; a hop does not
    // clear it, so the bot crosses an arm's board while the arm is away.
    struct Arm {
        float hx = 0, hz = 0, beam = 0, turn = 0;
        float clearx = 0;  // x of the way across its board, 10 from the post
    };
    void watcharms() {
        arms_.clear();
        for (obstacle3d& o : obstacles) {
            if (o.kind != OBSTACLE_ROTARM || !o.entity || !o.armspheres[8]) continue;
            Arm a;
            a.hx = EntityX(o.entity, 1);
            a.hz = EntityZ(o.entity, 1);
            a.clearx = a.hx;
            for (const Board& b : boards_) {
                const P c = b.now();
                if (std::fabs(a.hx - c.x) < b.hx && std::fabs(a.hz - c.z) < b.hz)
                    a.clearx = a.hx + (c.x > a.hx ? 10.0f : -10.0f);
            }
            // the beam runs along the arm's -x axis (its spheres sit there too,
            // but collisions may have moved them since)
            const float yaw = EntityYaw(o.entity, 1) * 3.14159265f / 180.0f;
            a.beam = std::atan2(-std::sin(yaw), -std::cos(yaw));
            auto& [last, when] = armangles_[o.entity];
            a.turn = when == ticks_ - 1 ? std::remainder(a.beam - last, 6.2831853f) : 0;
            last = a.beam;
            when = ticks_;
            if (std::fabs(a.turn) > 1e-4f) arms_.push_back(a);
        }
    }
    // The way the bot will walk from action `first` on: the walks on the
    // board they lead over, then the take-off of the jump off it.
    std::vector<P> way(size_t first) const {
        std::vector<P> pts;
        int board = -1;
        for (size_t i = first; i < actions_.size(); ++i) {
            const Action& a = actions_[i];
            if (a.kind == Action::Jump) {
                pts.push_back(where(a.from));
                break;
            }
            if (board >= 0 && a.to.board != board) break;
            board = a.to.board;
            pts.push_back(where(a.to));
        }
        return pts;
    }
    // True when the walk to action i goes straight on to the next point (near
    // an arm the bot does not slow down there).
    bool passthrough(P from, size_t i) const {
        if (arms_.empty() || i + 1 >= actions_.size() || actions_[i].kind != Action::Walk ||
            actions_[i + 1].kind != Action::Walk || actions_[i + 1].to.board != actions_[i].to.board)
            return false;
        return straight(from, where(actions_[i].to), where(actions_[i + 1].to));
    }
    static bool straight(P a, P b, P c) {
        const float ux = b.x - a.x, uz = b.z - a.z, vx = c.x - b.x, vz = c.z - b.z;
        const float lu = std::hypot(ux, uz), lv = std::hypot(vx, vz);
        return lu < 0.5f || lv < 0.5f || (ux * vx + uz * vz) > 0.94f * lu * lv;
    }
    // Ticks of a jump from take-off to landing: a hop takes about 16, a climb
    // onto a higher board about 38.
    static int flighttime(P from, P to) { return to.y - from.y > 3 ? 38 : 16; }
    // The first tick at which an arm meets the character on its course:
    // standing at `here` for `hold` ticks, then (after `flight` ticks in the
    // air, unchecked) walking through `pts`, about 1 unit a tick with a few
    // ticks to speed up and slow down at every point, and a few ticks more
    // at the take-off at the end. kNever when it keeps clear.
    static constexpr int kNever = 1 << 20;
    int firsthit(P here, const std::vector<P>& pts, int hold, int flight) const {
        auto hit = [&](P p, int t) {
            for (const Arm& a : arms_) {
                const float r = std::hypot(p.x - a.hx, p.z - a.hz);
                if (r > 24) continue;
                // the body's size, and a few ticks' margin
                const float width = std::min(3.0f, 5.5f / std::max(3.0f, r)) + std::fabs(a.turn) * 3;
                const float at = std::atan2(p.z - a.hz, p.x - a.hx);
                if (std::fabs(std::remainder(at - a.beam - a.turn * float(t), 6.2831853f)) < width) return true;
            }
            return false;
        };
        for (int t = 0; t <= hold; ++t)
            if (hit(here, t)) return t;
        int t = hold;
        P at = here;
        size_t i = 0;
        if (flight > 0 && !pts.empty()) {
            // the landing (a little early: low over the board before it)
            at = pts[i++];
            for (t += flight - 4; t <= hold + flight; ++t)
                if (hit(at, t)) return t;
        }
        for (; i < pts.size(); ++i) {
            const P to = pts[i];
            const float d = flat(at, to);
            const int ticks = int(d / 0.9f) + (i + 1 < pts.size() && straight(at, to, pts[i + 1]) ? 0 : 6);
            for (int k = 0; k <= ticks; ++k, ++t)
                if (hit(toward(at, to, d * float(k) / float(std::max(ticks, 1))), t)) return t;
            at = to;
        }
        for (int k = 0; k < 8; ++k, ++t)
            if (hit(at, t)) return t;
        return kNever;
    }
    // Near a turning arm, on the way to the next point: waits while the arm
    // would meet the character on the way on, or backs out of its reach
    // when caught within it with no clear way on. False: walk on.
    bool dodgearm(const friend3d& f, int& ix, int& iz) const {
        const ArmPlan plan = waitforarm(pos(f), next_, 0);
        if (plan == ArmPlan::Wait) brake(f, ix, iz);
        if (plan == ArmPlan::Back) steer(f, safe_, ix, iz);
        return plan != ArmPlan::Go;
    }
    // What to do about the arms for the course from action `first` on (set
    // off from `here` now, after a jump of `flight` ticks onto `landing` when
    // it jumps): go, wait here a while because waiting keeps clear of them,
    // or back out of their reach.
    enum class ArmPlan { Go, Wait, Back };
    ArmPlan waitforarm(P here, size_t first, int flight, P landing = {}) const {
        if (arms_.empty()) return ArmPlan::Go;
        std::vector<P> pts = way(first);
        if (flight > 0) pts.insert(pts.begin(), landing);
        if (firsthit(here, pts, 0, flight) == kNever) return ArmPlan::Go;
        // the shortest wait that keeps clear
        for (int hold = 3; hold <= 150; hold += 3) {
            const int at = firsthit(here, pts, hold, flight);
            if (at <= hold + 10) break;
            if (at == kNever) return ArmPlan::Wait;
        }
        // none: back out of the arm's reach when that is near, else go on
        // at once rather than wait for the arm where one stands
        if (inreach(here) && safe_.y != 0 && flat(here, safe_) < 20 && std::fabs(here.y - safe_.y) < 3)
            return ArmPlan::Back;
        return ArmPlan::Go;
    }
    bool inreach(P p) const {
        for (const Arm& a : arms_)
            if (std::hypot(p.x - a.hx, p.z - a.hz) < 25) return true;
        return false;
    }
    // The point `d` along the way from a to b (b when nearer).
    static P toward(P a, P b, float d) {
        const float len = flat(a, b);
        if (len <= d || len < 1e-4f) return b;
        return {a.x + (b.x - a.x) * d / len, a.y + (b.y - a.y) * d / len, a.z + (b.z - a.z) * d / len};
    }
    static void brake(const friend3d& f, int& ix, int& iz) {
        ix = std::fabs(f.vx) > 0.03f ? (f.vx > 0 ? -1 : 1) : 0;
        iz = std::fabs(f.vz) > 0.03f ? (f.vz > 0 ? -1 : 1) : 0;
    }

    Mark markAt(P p) const {
        Mark m;
        float best = 1e9f;
        for (size_t i = 0; i < boards_.size(); ++i) {
            const Board& b = boards_[i];
            const float top = b.start.y + 1;
            if (std::fabs(p.x - b.start.x) > b.hx + 0.5f || std::fabs(p.z - b.start.z) > b.hz + 0.5f ||
                std::fabs(p.y - top) > 1.5f)
                continue;
            const float d = flat(p, b.start);
            if (d < best) {
                best = d;
                m.board = int(i);
                m.rel = {p.x - b.start.x, p.y - top, p.z - b.start.z};
            }
        }
        return m;
    }
    P where(const Mark& m) const {
        const Board& b = boards_[size_t(m.board)];
        const P c = b.now();
        return {c.x + m.rel.x, c.y + 1 + m.rel.y, c.z + m.rel.z};
    }
    // Walks toward t, slowing down on the way in.
    static void steer(const friend3d& f, P t, int& ix, int& iz) {
        auto axis = [](float d, float v) {
            const float want = std::clamp(d * 0.15f, -1.2f, 1.2f);
            return std::fabs(want - v) > 0.05f ? (want > v ? 1 : -1) : 0;
        };
        ix = axis(t.x - f.x, f.vx);
        iz = axis(t.z - f.z, f.vz);
    }

    std::vector<Step> route_;
    std::vector<Board> boards_;
    std::vector<Action> actions_;
    size_t next_ = 0;
    bool jumping_ = false;
    int waited_ = 0;
    int delay_ = 0;
    bool rescued_ = false;
    float best_ = 1e9f;
    int stall_ = 0;
    std::map<int, std::pair<float, int>> armangles_;
    std::vector<Arm> arms_;
    int airborne_ = 0;
    P safe_;  // the last spot out of every arm's reach on the board stood on (y 0: none)
    int safeboard_ = -1;
    int ticks_ = 0;
    float yoffset_ = 0;
};

// The keyboard as the devices deliver it: a press and a release per change.
class Keys {
public:
    explicit Keys(std::vector<KeyEvent>* log) : log_(log) {}
    int tick = 0;
    void set(int key, bool down) {
        bool& held = held_[key];
        if (held == down) return;
        held = down;
        send(key, down);
    }
    void tap(int key) {
        send(key, true);
        tapped_.push_back(key);
    }
    // Releases the keys tapped on the previous tick.
    void settle() {
        for (int key : tapped_) send(key, false);
        tapped_.clear();
    }
    void releaseall() {
        settle();
        for (auto& [key, held] : held_)
            if (held) send(key, false), held = false;
    }

private:
    void send(int key, bool down) {
        if (log_) log_->push_back({tick, key, down});
        gxInputEvent e;
        e.type = down ? gxInputEventType::KeyDown : gxInputEventType::KeyUp;
        e.code = key;
        gxHost::current()->deliverInput(e);
    }
    std::map<int, bool> held_;
    std::vector<int> tapped_;
    std::vector<KeyEvent>* log_;
};

// Loads the level (a path under the data folder, "/" separated; unless
// `load` is false: the game has just loaded it) and plays it until the game
// celebrates, the time is up or the character falls; the keys pressed are
// added to `log` when given. The bot sets off `delay` ticks later than it
// could.
inline LevelResult playlevel(const std::string& level, std::vector<KeyEvent>* log = nullptr, int delay = 0,
                             bool load = true) {
    LevelResult r;
    r.level = level;
    const std::vector<Step> route = readroute(level + ".route");
    std::string file = level;
    for (char& c : file)
        if (c == '/') c = '\\';
    // every try with the lives of a fresh profile
    if (currentplayerprofile) currentplayerprofile->lives = 6;
    if (load) {
        pendingfile = file;
        newfile = 1;
        logicframe();
    }
    Bot bot(route, delay);
    if (route.empty() || !bot.plan(r.why)) {
        if (r.why.empty()) r.why = "no route";
        return r;
    }
    Keys keys(log);
    const int limit = (leveltime + 30) * 30;
    const friend3d* first = currentfriend();
    const bool trace = std::getenv("KV_BOT_TRACE") != nullptr;
    for (r.ticks = 0; r.ticks < limit; ++r.ticks) {
        friend3d* f = currentfriend();
        if (!f || f != first) {
            // a fall costs a life and starts the level again with a new character
            r.why = f ? "the level restarted (fell)" : "the character is gone";
            break;
        }
        if (f->state == 15 && instats) {
            r.won = true;
            break;
        }
        if (newlevel != 0 || currentxmlfile != file || f->state == 18) {
            r.why = f->state == 18 ? "time ran out or fell in a bonus level" : "the level restarted (fell)";
            break;
        }
        r.rescues = f->bubblesused;
        int ix = 0, iz = 0;
        bool fire = false;
        bot.tick(*f, ix, iz, fire);
        if (trace)
            std::printf("%d a%zu pos %.2f %.2f %.2f v %.2f %.2f %.2f c%.0f air%d st%d keys %d %d %d%s\n", r.ticks,
                        bot.step(), f->x, f->y, f->z, f->vx, f->vy, f->vz, f->contacts, f->airticks, f->state, ix, iz,
                        fire, bot.armtrace(*f).c_str());
        keys.settle();
        keys.set(203, ix < 0);
        keys.set(205, ix > 0);
        keys.set(200, iz > 0);
        keys.set(208, iz < 0);
        if (fire) keys.tap(57);
        logicframe();
        keys.tick = r.ticks + 1;
    }
    keys.releaseall();
    if (!r.won && r.why.empty()) r.why = "out of time";
    if (!r.won) {
        const friend3d* f = currentfriend();
        char b[160];
        std::snprintf(b, sizeof b, " at action %zu of %zu, character at %.1f %.1f %.1f", bot.step(), bot.steps(),
                      f ? f->x : 0, f ? f->y : 0, f ? f->z : 0);
        r.why += b;
    }
    return r;
}

// The generated data folder next to the game executable.
inline std::string gamedatadir() {
    std::string exe = KV_PTEP_BIN;
    return exe.substr(0, exe.rfind('/')) + "/gamedata";
}

}  // namespace routebot
