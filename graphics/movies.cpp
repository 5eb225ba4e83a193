// graphics/movies.cpp: the movie commands and gxMoviePlayer. A movie keeps
// its own clock, started by its first DrawMovie: each DrawMovie shows the
// frame whose time slot holds the clock (frames whose slot has passed are
// skipped without being converted; while the slot of the shown frame lasts
// the same frame is drawn again), so a movie plays at its own speed whatever
// the program's frame rate. The sound track starts with that first draw and
// is fed about a second ahead of the clock. Every movie belongs to the
// display it was opened on; freeAllMovies closes them before a display goes.
#include "graphics/movies.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "audio/audio.h"
#include "core/clock.h"
#include "core/handles.h"
#include "core/paths.h"
#include "graphics/av/gxmoviedecoder.h"
#include "graphics/graphics_state.h"
#include "graphics/gxcanvas.h"
#include "graphics/gxdisplay.h"
#include "language/str.h"

namespace {

// How far ahead of the clock the sound track is decoded and queued: more
// than the sound system buffers ahead, so it never runs dry.
constexpr double kSoundLead = 1.0;

class gxMoviePlayer {
public:
    static constexpr HandleKind kHandleKind = HandleKind::Movie;

    gxMoviePlayer(gxDisplay& display, std::unique_ptr<gxMovieDecoder> decoder, gxCanvas& frame)
        : display_(display), decoder_(std::move(decoder)), frame_(frame) {
        handle_ = kvHandles().add(HandleKind::Movie, this);
    }
    ~gxMoviePlayer() {
        closeSoundTrack(track_);
        display_.freeCanvas(&frame_);
        kvHandles().remove(handle_);
    }
    gxMoviePlayer(const gxMoviePlayer&) = delete;
    gxMoviePlayer& operator=(const gxMoviePlayer&) = delete;

    int32_t handle() const { return handle_; }
    int width() const { return frame_.width(); }
    int height() const { return frame_.height(); }
    bool playing() const { return playing_; }

    // Brings the frame canvas to the frame due now; false (and the playing
    // flag cleared) once the stream has ended.
    bool advance();
    // Draws the frame canvas stretched into (x, y, w, h) of `dest`, in
    // canvas coordinates, clipped to the canvas.
    void drawInto(gxCanvas& dest, int x, int y, int w, int h);

private:
    // Seconds since the first draw, on the program's millisecond clock (so a
    // virtual clock or a replay drives movies as well).
    double clock() const { return double(uint32_t(kvClockMilliSecs()) - start_) / 1000.0; }
    void feedSound(double now);
    void showDecodedFrame();

    gxDisplay& display_;
    std::unique_ptr<gxMovieDecoder> decoder_;
    gxCanvas& frame_;
    int32_t handle_ = 0;
    bool playing_ = true;
    bool started_ = false;
    bool hasFrame_ = false;
    double frameTime_ = 0;
    uint32_t start_ = 0;
    int32_t track_ = 0;
    int64_t soundFrames_ = 0;  // frames of the track decoded so far
    std::vector<int16_t> pcm_;
};

std::unordered_map<gxMoviePlayer*, std::unique_ptr<gxMoviePlayer>> movies;

bool gxMoviePlayer::advance() {
    if (!playing_) return false;
    if (!started_) {
        started_ = true;
        start_ = uint32_t(kvClockMilliSecs());
        if (decoder_->audioChannels() > 0) track_ = openSoundTrack(decoder_->audioChannels(), decoder_->audioRate());
    }
    const double now = clock();
    bool decoded = false;
    // Decode until the current frame's slot holds the clock; frames whose
    // slot is over are passed by.
    while (!hasFrame_ || now >= frameTime_ + decoder_->frameDuration()) {
        double t = 0;
        if (!decoder_->nextFrame(t)) {
            playing_ = false;
            break;
        }
        frameTime_ = t;
        hasFrame_ = decoded = true;
    }
    if (decoded) showDecodedFrame();
    feedSound(now);
    if (!playing_) endSoundTrack(track_);
    return playing_;
}

void gxMoviePlayer::feedSound(double now) {
    if (!track_) return;
    decoder_->fillAudio(now + kSoundLead);
    pcm_.clear();
    decoder_->takeAudio(pcm_);
    const size_t channels = size_t(decoder_->audioChannels());
    size_t frames = pcm_.size() / channels;
    // Sound the clock has passed already (the program stopped drawing for
    // longer than the lead, and the track ran dry) is left out, so the
    // track goes on in step with the picture.
    const int64_t due = int64_t(now * decoder_->audioRate());
    const size_t late = size_t(std::clamp<int64_t>(due - soundFrames_, 0, int64_t(frames)));
    soundFrames_ += int64_t(frames);
    frames -= late;
    pushSoundTrack(track_, pcm_.data() + late * channels, frames);
}

void gxMoviePlayer::showDecodedFrame() {
    const uint32_t* src = decoder_->pixels();
    const gxPixelFormat& f = frame_.format();
    frame_.lock();
    for (int y = 0; y < frame_.height(); ++y) {
        uint8_t* row = frame_.at(0, y);
        for (int x = 0; x < frame_.width(); ++x, row += f.bytesPerPixel) f.write(row, *src++);
    }
    frame_.touch();
    frame_.unlock();
}

void gxMoviePlayer::drawInto(gxCanvas& dest, int x, int y, int w, int h) {
    if (w <= 0 || h <= 0) return;
    // The destination rectangle in 64 bits, clipped to the canvas.
    const int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
    const int64_t x1 = std::min<int64_t>(int64_t(x) + w, dest.width());
    const int64_t y1 = std::min<int64_t>(int64_t(y) + h, dest.height());
    if (x0 >= x1 || y0 >= y1) return;
    const int fw = frame_.width(), fh = frame_.height();
    std::vector<int> columns(size_t(x1 - x0));
    for (int64_t dx = x0; dx < x1; ++dx) columns[size_t(dx - x0)] = int((dx - x) * fw / w);
    const gxPixelFormat &sf = frame_.format(), &df = dest.format();
    const bool sameLayout = sf.layout == df.layout;
    const int bpp = df.bytesPerPixel;
    const size_t rowBytes = size_t(x1 - x0) * size_t(bpp);
    dest.lock();
    int lastSy = -1;
    for (int64_t dy = y0; dy < y1; ++dy) {
        const int sy = int((dy - y) * fh / h);
        uint8_t* out = dest.at(int(x0), int(dy));
        // A row stretched from the same source row as the one above is a copy of it.
        if (sy == lastSy) {
            std::memcpy(out, dest.at(int(x0), int(dy - 1)), rowBytes);
            continue;
        }
        lastSy = sy;
        const uint8_t* srcRow = frame_.at(0, sy);
        for (int sx : columns) {
            const uint8_t* in = srcRow + size_t(sx) * sf.bytesPerPixel;
            if (sameLayout) std::memcpy(out, in, size_t(bpp));
            else df.write(out, sf.read(in));
            out += bpp;
        }
    }
    // Marks the buffer modified; unlocking refreshes a collision mask.
    dest.touch();
    dest.unlock();
}

gxMoviePlayer* movieOf(int32_t handle) { return kvFind<gxMoviePlayer>(handle); }

const kvCommand kMovieCommands[] = {
    {"%OpenMovie$file", fn(OpenMovie)},
    {"%DrawMovie%movie%x=0%y=0%w=-1%h=-1", fn(DrawMovie)},
    {"%MovieWidth%movie", fn(MovieWidth)},
    {"%MovieHeight%movie", fn(MovieHeight)},
    {"%MoviePlaying%movie", fn(MoviePlaying)},
    {"CloseMovie%movie", fn(CloseMovie)},
};

}  // namespace

std::span<const kvCommand> movieCommands() { return kMovieCommands; }

void freeAllMovies() { movies.clear(); }

int32_t OpenMovie(StringRecord* file) {
    Str name(file);
    gxDisplay& display = displayOf();
    auto decoder = gxMovieDecoder::open(kvResolvePath(name.view()));
    if (!decoder) return 0;
    gxCanvas* frame = display.createCanvas(decoder->width(), decoder->height(), 0);
    if (!frame) return 0;
    auto player = std::make_unique<gxMoviePlayer>(display, std::move(decoder), *frame);
    gxMoviePlayer* p = player.get();
    movies.emplace(p, std::move(player));
    return p->handle();
}

int32_t DrawMovie(int32_t movie, int32_t x, int32_t y, int32_t w, int32_t h) {
    int32_t result = 0;
    gxMoviePlayer* p = movieOf(movie);
    if (p && p->advance()) {
        // Origin and viewport of the buffer do not apply.
        p->drawInto(bufferOf(0), x, y, w < 0 ? p->width() : w, h < 0 ? p->height() : h);
        result = 1;
    }
    pumpOrEnd();
    return result;
}

int32_t MovieWidth(int32_t movie) {
    gxMoviePlayer* p = movieOf(movie);
    return p ? p->width() : 0;
}

int32_t MovieHeight(int32_t movie) {
    gxMoviePlayer* p = movieOf(movie);
    return p ? p->height() : 0;
}

int32_t MoviePlaying(int32_t movie) {
    gxMoviePlayer* p = movieOf(movie);
    return p && p->playing() ? 1 : 0;
}

void CloseMovie(int32_t movie) {
    if (gxMoviePlayer* p = movieOf(movie)) movies.erase(p);
}
