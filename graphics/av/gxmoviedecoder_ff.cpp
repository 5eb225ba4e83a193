// graphics/av/gxmoviedecoder_ff.cpp: gxMovieDecoder over FFmpeg. libavformat
// splits the file into packets, libavcodec decodes the video stream and the
// sound track, libswscale turns frames into ARGB and libswresample turns
// sound into 16-bit interleaved PCM at the track's own rate. Broken data
// ends the movie instead of failing it: packets the decoder refuses are
// skipped, and a read error counts as the end of the file. The libraries
// are loaded when the first movie opens (ffmpeg_api.h); without them no
// movie opens.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <deque>
#include <mutex>
#include <string>

#include "core/report.h"
#include "graphics/av/ffmpeg_api.h"
#include "graphics/av/gxmoviedecoder.h"

namespace {

// The loaded FFmpeg functions; only called once gxFfmpeg() has returned them.
const gxFfmpegApi& ff() { return *gxFfmpeg(); }

// One message of the libraries, as they would print it, to the debug log.
void logFfmpegMessage(void* context, int level, const char* format, va_list args) {
    if (level > AV_LOG_WARNING) return;
    char line[512];
    int printPrefix = 1;
    ff().av_log_format_line2(context, level, format, args, line, sizeof line, &printPrefix);
    std::string text = std::string("FFmpeg: ") + line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    kvLogFromAnyThread(text.c_str());
}

constexpr int kMaxSide = 16384;
constexpr int64_t kMaxPixels = int64_t(1) << 26;
// Decoded sound waiting to be taken is capped (about 10 s of stereo at
// 48 kHz) so that a file whose video is sparse cannot grow it without bound.
constexpr size_t kMaxPendingSamples = 1u << 20;
// Consecutive decoding failures after which the video stream counts as over.
constexpr int kMaxFailures = 64;
// Video packets read ahead while the sound track is decoded ahead of the
// picture stop piling up at this many bytes.
constexpr size_t kMaxQueuedBytes = 64u << 20;

struct FormatCloser {
    void operator()(AVFormatContext* f) const { ff().avformat_close_input(&f); }
};
struct CodecCloser {
    void operator()(AVCodecContext* c) const { ff().avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { ff().av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { ff().av_packet_free(&p); }
};
struct SwrFree {
    void operator()(SwrContext* s) const { ff().swr_free(&s); }
};

std::unique_ptr<AVCodecContext, CodecCloser> openCodec(const AVStream* stream) {
    const AVCodec* codec = ff().avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) return nullptr;
    std::unique_ptr<AVCodecContext, CodecCloser> ctx(ff().avcodec_alloc_context3(codec));
    if (!ctx || ff().avcodec_parameters_to_context(ctx.get(), stream->codecpar) < 0) return nullptr;
    ctx->thread_count = 1;
    if (ff().avcodec_open2(ctx.get(), codec, nullptr) < 0) return nullptr;
    return ctx;
}

class gxMovieDecoderFF final : public gxMovieDecoder {
public:
    bool open(const std::string& path);
    ~gxMovieDecoderFF() override {
        if (sws_) ff().sws_freeContext(sws_);
        for (AVPacket* p : videoQueue_) ff().av_packet_free(&p);
    }

    int width() const override { return width_; }
    int height() const override { return height_; }
    double frameDuration() const override { return frameDuration_; }
    bool nextFrame(double& time) override;
    const uint32_t* pixels() override;
    int audioChannels() const override { return audio_ ? audioChannels_ : 0; }
    int audioRate() const override { return audio_ ? audio_->sample_rate : 0; }
    void fillAudio(double seconds) override {
        while (audio_ && double(audioFramesDecoded_) < seconds * audio_->sample_rate &&
               queuedBytes_ < kMaxQueuedBytes && readPacket()) {
        }
    }
    void takeAudio(std::vector<int16_t>& out) override {
        out.insert(out.end(), pcm_.begin(), pcm_.end());
        pcm_.clear();
    }

private:
    bool readPacket();
    bool feedVideo();
    void decodeAudio(const AVPacket* packet);
    void convertAudio(const AVFrame* frame);

    std::unique_ptr<AVFormatContext, FormatCloser> format_;
    std::unique_ptr<AVCodecContext, CodecCloser> video_, audio_;
    std::unique_ptr<AVFrame, FrameFree> frame_{ff().av_frame_alloc()}, audioFrame_{ff().av_frame_alloc()};
    std::unique_ptr<AVPacket, PacketFree> packet_{ff().av_packet_alloc()};
    std::unique_ptr<SwrContext, SwrFree> swr_;
    SwsContext* sws_ = nullptr;
    int videoIndex_ = -1, audioIndex_ = -1;
    int width_ = 0, height_ = 0;
    int audioChannels_ = 0;
    double timeBase_ = 0;
    double frameDuration_ = 0.04;
    int64_t firstPts_ = AV_NOPTS_VALUE;
    double lastTime_ = -1;
    bool inputDone_ = false, flushed_ = false, ended_ = false;
    std::deque<AVPacket*> videoQueue_;
    size_t queuedBytes_ = 0;
    int64_t audioFramesDecoded_ = 0;
    bool converted_ = false;
    int failures_ = 0;
    std::vector<uint32_t> argb_;
    std::vector<int16_t> pcm_;
};

bool gxMovieDecoderFF::open(const std::string& path) {
    if (!frame_ || !audioFrame_ || !packet_) return false;
    // Only a regular file, read as a local file whatever its name looks like
    // ("http:...", "pipe:..."): a FIFO or device could block for ever.
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    AVDictionary* options = nullptr;
    ff().av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* raw = nullptr;
    const int opened = ff().avformat_open_input(&raw, ("file:" + path).c_str(), nullptr, &options);
    ff().av_dict_free(&options);
    if (opened < 0) return false;
    format_.reset(raw);
    if (ff().avformat_find_stream_info(raw, nullptr) < 0) return false;

    videoIndex_ = ff().av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (videoIndex_ < 0) return false;
    AVStream* vs = raw->streams[videoIndex_];
    width_ = vs->codecpar->width, height_ = vs->codecpar->height;
    if (width_ <= 0 || height_ <= 0 || width_ > kMaxSide || height_ > kMaxSide ||
        int64_t(width_) * height_ > kMaxPixels)
        return false;
    video_ = openCodec(vs);
    if (!video_) return false;
    timeBase_ = av_q2d(vs->time_base);
    const AVRational rate = ff().av_guess_frame_rate(raw, vs, nullptr);
    if (rate.num > 0 && rate.den > 0) frameDuration_ = std::clamp(av_q2d(av_inv_q(rate)), 0.001, 10.0);

    // A sound track that cannot be decoded leaves the movie silent.
    audioIndex_ = ff().av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, videoIndex_, nullptr, 0);
    if (audioIndex_ >= 0) audio_ = openCodec(raw->streams[audioIndex_]);
    if (audio_) {
        const int inChannels = audio_->ch_layout.nb_channels;
        audioChannels_ = std::min(std::max(inChannels, 1), 2);
        AVChannelLayout outLayout{};
        ff().av_channel_layout_default(&outLayout, audioChannels_);
        SwrContext* swr = nullptr;
        if (inChannels < 1 || audio_->sample_rate < 1 || audio_->sample_rate > 384000 ||
            ff().swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_S16, audio_->sample_rate, &audio_->ch_layout,
                                     audio_->sample_fmt, audio_->sample_rate, 0, nullptr) < 0 ||
            ff().swr_init(swr) < 0) {
            ff().swr_free(&swr);
            audio_.reset();
        } else {
            swr_.reset(swr);
        }
        ff().av_channel_layout_uninit(&outLayout);
    }
    argb_.assign(size_t(width_) * height_, 0xFF000000u);
    return true;
}

// Reads the next packet: sound is decoded at once, video packets wait in
// the queue for nextFrame. False at the end of the file or a read error.
bool gxMovieDecoderFF::readPacket() {
    if (inputDone_) return false;
    if (ff().av_read_frame(format_.get(), packet_.get()) < 0) {
        inputDone_ = true;
        if (audio_) decodeAudio(nullptr);
        return false;
    }
    if (packet_->stream_index == videoIndex_) {
        AVPacket* queued = ff().av_packet_alloc();
        if (queued) {
            ff().av_packet_move_ref(queued, packet_.get());
            queuedBytes_ += size_t(std::max(queued->size, 0));
            videoQueue_.push_back(queued);
        }
    } else if (audio_ && packet_->stream_index == audioIndex_) {
        decodeAudio(packet_.get());
    }
    ff().av_packet_unref(packet_.get());
    return true;
}

// Gives the video decoder its next packet, or at the end of the file tells it
// to hand out what it holds; false once there is nothing left to give.
bool gxMovieDecoderFF::feedVideo() {
    while (videoQueue_.empty()) {
        if (readPacket()) continue;
        if (flushed_) return false;
        flushed_ = true;
        ff().avcodec_send_packet(video_.get(), nullptr);
        return true;
    }
    AVPacket* p = videoQueue_.front();
    videoQueue_.pop_front();
    queuedBytes_ -= size_t(std::max(p->size, 0));
    // A packet the decoder refuses is skipped; the next may decode.
    if (ff().avcodec_send_packet(video_.get(), p) < 0) ++failures_;
    ff().av_packet_free(&p);
    return true;
}

void gxMovieDecoderFF::decodeAudio(const AVPacket* packet) {
    if (ff().avcodec_send_packet(audio_.get(), packet) < 0 && packet) return;
    while (ff().avcodec_receive_frame(audio_.get(), audioFrame_.get()) == 0) {
        convertAudio(audioFrame_.get());
        ff().av_frame_unref(audioFrame_.get());
    }
}

void gxMovieDecoderFF::convertAudio(const AVFrame* frame) {
    const int outFrames = ff().swr_get_out_samples(swr_.get(), frame->nb_samples);
    if (outFrames <= 0) return;
    const size_t start = pcm_.size();
    const size_t room = size_t(outFrames) * audioChannels_;
    if (start + room > kMaxPendingSamples) return;
    pcm_.resize(start + room);
    uint8_t* out = reinterpret_cast<uint8_t*>(pcm_.data() + start);
    const int got = ff().swr_convert(swr_.get(), &out, outFrames, const_cast<const uint8_t**>(frame->extended_data),
                                     frame->nb_samples);
    pcm_.resize(start + size_t(std::max(got, 0)) * audioChannels_);
    audioFramesDecoded_ += std::max(got, 0);
}

bool gxMovieDecoderFF::nextFrame(double& time) {
    while (!ended_) {
        const int r = ff().avcodec_receive_frame(video_.get(), frame_.get());
        if (r == 0) {
            failures_ = 0;
            const int64_t pts = frame_->best_effort_timestamp;
            if (pts != AV_NOPTS_VALUE && firstPts_ == AV_NOPTS_VALUE) firstPts_ = pts;
            double t = pts != AV_NOPTS_VALUE ? double(pts - firstPts_) * timeBase_ : lastTime_ + frameDuration_;
            // Times never run backwards, whatever the file says.
            if (!std::isfinite(t) || t < lastTime_) t = lastTime_ + frameDuration_;
            if (lastTime_ < 0 && t < 0) t = 0;
            lastTime_ = t;
            time = t;
            converted_ = false;
            return true;
        }
        if (r == AVERROR_EOF || failures_ >= kMaxFailures) break;
        if (r != AVERROR(EAGAIN)) ++failures_;
        if (!feedVideo()) break;
    }
    ended_ = true;
    ff().av_frame_unref(frame_.get());
    return false;
}

const uint32_t* gxMovieDecoderFF::pixels() {
    if (converted_ || ended_) return argb_.data();
    converted_ = true;
    const AVFrame* f = frame_.get();
    if (f->width <= 0 || f->height <= 0 || f->format < 0) return argb_.data();
    // A frame of another size than the stream's is scaled to it.
    sws_ = ff().sws_getCachedContext(sws_, f->width, f->height, AVPixelFormat(f->format), width_, height_,
                                     AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws_) return argb_.data();
    uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(argb_.data()), nullptr, nullptr, nullptr};
    int dstStride[4] = {width_ * 4, 0, 0, 0};
    ff().sws_scale(sws_, f->data, f->linesize, 0, f->height, dst, dstStride);
    for (uint32_t& p : argb_) p |= 0xFF000000u;
    return argb_.data();
}

}  // namespace

std::unique_ptr<gxMovieDecoder> gxMovieDecoder::open(const std::string& path) {
    if (!gxFfmpeg()) return nullptr;
    // Broken files are an expected input: the library's warnings and errors
    // go to the debug log (also from its decoding threads), nothing to the
    // program's output.
    static std::once_flag routed;
    std::call_once(routed, [] {
        ff().av_log_set_level(AV_LOG_WARNING);
        ff().av_log_set_callback(logFfmpegMessage);
    });
    auto decoder = std::make_unique<gxMovieDecoderFF>();
    if (!decoder->open(path)) return nullptr;
    return decoder;
}
