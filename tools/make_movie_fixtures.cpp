// tools/make_movie_fixtures.cpp: writes the small movies the movie tests
// play. movie.avi is 32 x 24 at 10 frames a second, ten frames each filled
// with one known colour (the table below), with a second of 440 Hz tone as
// its sound track; silent.avi is the same picture without sound;
// truncated.avi breaks off part way through movie.avi; corrupt.avi is a RIFF
// header over noise.
// Usage: make_movie_fixtures OUTDIR
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

namespace {

// Encodes two small AVI movies with libavcodec and libavformat, then makes two damaged ones by
// handling plain bytes. Each movie opens its encoders before the header is written, because the
// header describes the streams they set up. Pictures and sound then take turns through one
// send-and-drain helper, and both encoders are flushed before the trailer. The complete movie has
// to be written first, since the truncated one is cut from its bytes. Failures print a message and
// travel up as false, which ends the program with status 1.
constexpr int kWidth = 32, kHeight = 24, kFrames = 10, kFps = 10, kRate = 22050;
// The tests keep the same table.
constexpr uint32_t kColours[kFrames] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0xFFFF00,
                                        0x00FFFF, 0xFF00FF, 0x808080, 0xFF8000, 0x000000};

bool fail(const char* what) {
    std::fprintf(stderr, "make_movie_fixtures: %s\n", what);
    return false;
}

// Sends a frame (or null to flush) and writes every packet that comes out.
bool encode(AVFormatContext* out, AVCodecContext* ctx, AVStream* stream, AVFrame* frame) {
    if (avcodec_send_frame(ctx, frame) < 0) return fail("encoding failed");
    AVPacket* packet = av_packet_alloc();
    // One frame may yield no packet or several. The loop normally ends when the encoder wants more
    // input or, after a flush, has nothing left, so getting no packet is not an error.
    while (avcodec_receive_packet(ctx, packet) == 0) {
        // Writing the header may change the stream's time base, so packet times counted in the
        // encoder's units are converted here.
        av_packet_rescale_ts(packet, ctx->time_base, stream->time_base);
        packet->stream_index = stream->index;
        // The muxer takes over the packet's data and leaves the packet blank, which lets the loop
        // reuse it.
        if (av_interleaved_write_frame(out, packet) < 0) {
            av_packet_free(&packet);
            return fail("writing failed");
        }
    }
    av_packet_free(&packet);
    return true;
}

// Returns null if the encoder is missing or will not open. The caller frees the returned context,
// while the stream belongs to the output context.
AVCodecContext* openEncoder(AVFormatContext* out, AVCodecID id, AVStream** stream) {
    const AVCodec* codec = avcodec_find_encoder(id);
    if (!codec) return nullptr;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    *stream = avformat_new_stream(out, nullptr);
    if (codec->type == AVMEDIA_TYPE_VIDEO) {
        ctx->width = kWidth, ctx->height = kHeight;
        ctx->time_base = {1, kFps};
        ctx->framerate = {kFps, 1};
        ctx->pix_fmt = AV_PIX_FMT_YUV420P;
        // Makes each picture a key frame, so it decodes without its neighbours.
        ctx->gop_size = 1;
        ctx->max_b_frames = 0;
        // Selects a fixed quantiser of 2 instead of a target bit rate; the macro converts it to
        // lambda units.
        ctx->flags |= AV_CODEC_FLAG_QSCALE;
        ctx->global_quality = FF_QP2LAMBDA * 2;
    } else {
        ctx->sample_fmt = AV_SAMPLE_FMT_S16;
        ctx->sample_rate = kRate;
        av_channel_layout_default(&ctx->ch_layout, 1);
        ctx->time_base = {1, kRate};
    }
    // Must be set before the encoder opens, because that is when the global headers are produced.
    if (out->oformat->flags & AVFMT_GLOBALHEADER) ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(ctx, codec, nullptr) < 0 || avcodec_parameters_from_context((*stream)->codecpar, ctx) < 0) {
        avcodec_free_context(&ctx);
        return nullptr;
    }
    (*stream)->time_base = ctx->time_base;
    return ctx;
}

bool writeMovie(const std::string& path, bool withSound) {
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, "avi", path.c_str()) < 0) return fail("no AVI muxer");
    AVStream *vs = nullptr, *as = nullptr;
    AVCodecContext* video = openEncoder(out, AV_CODEC_ID_MPEG4, &vs);
    AVCodecContext* audio = withSound ? openEncoder(out, AV_CODEC_ID_PCM_S16LE, &as) : nullptr;
    if (!video || (withSound && !audio)) return fail("no encoder");
    if (avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) < 0 || avformat_write_header(out, nullptr) < 0)
        return fail("cannot write the file");

    AVFrame* picture = av_frame_alloc();
    picture->format = AV_PIX_FMT_YUV420P, picture->width = kWidth, picture->height = kHeight;
    av_frame_get_buffer(picture, 0);
    // Sizes match, so only the pixel format changes. On a little-endian machine 0xFFFF8000 lies in
    // memory as 00 80 FF FF, which is BGRA order.
    SwsContext* sws = sws_getContext(kWidth, kHeight, AV_PIX_FMT_BGRA, kWidth, kHeight, AV_PIX_FMT_YUV420P,
                                     SWS_POINT, nullptr, nullptr, nullptr);
    std::vector<uint32_t> argb(kWidth * kHeight);
    // 22050 / 10 = 2205 exactly, so ten frames carry exactly one second of sound.
    const int samplesPerFrame = kRate / kFps;
    AVFrame* sound = av_frame_alloc();
    bool ok = true;
    for (int i = 0; i < kFrames && ok; ++i) {
        std::fill(argb.begin(), argb.end(), 0xFF000000u | kColours[i]);
        const uint8_t* src[1] = {reinterpret_cast<const uint8_t*>(argb.data())};
        const int srcStride[1] = {kWidth * 4};
        // The encoder may still hold a reference to the previous picture's buffer; this gives the
        // frame its own copy if so.
        av_frame_make_writable(picture);
        sws_scale(sws, src, srcStride, 0, kHeight, picture->data, picture->linesize);
        picture->pts = i;
        ok = encode(out, video, vs, picture);
        if (audio && ok) {
            sound->format = AV_SAMPLE_FMT_S16, sound->sample_rate = kRate, sound->nb_samples = samplesPerFrame;
            av_channel_layout_default(&sound->ch_layout, 1);
            av_frame_get_buffer(sound, 0);
            auto* pcm = reinterpret_cast<int16_t*>(sound->data[0]);
            for (int s = 0; s < samplesPerFrame; ++s) {
                // Time counts from the start of the movie, so the wave runs on smoothly between
                // frames: frame 1 starts at 2205 / 22050 = 0.1 s, after 44 whole cycles.
                const double t = double(i * samplesPerFrame + s) / kRate;
                pcm[s] = int16_t(8000 * std::sin(2 * std::numbers::pi * 440 * t));
            }
            sound->pts = int64_t(i) * samplesPerFrame;
            ok = encode(out, audio, as, sound);
            // Releases the samples and resets the fields, which is why the loop sets the format
            // afresh each time.
            av_frame_unref(sound);
        }
    }
    // Null frames drain the encoders; their last packets must precede the trailer.
    ok = ok && encode(out, video, vs, nullptr) && (!audio || encode(out, audio, as, nullptr));
    ok = ok && av_write_trailer(out) == 0;
    sws_freeContext(sws);
    av_frame_free(&picture);
    av_frame_free(&sound);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    avio_closep(&out->pb);
    avformat_free_context(out);
    return ok;
}

bool writeBytes(const std::string& path, const std::vector<char>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(f) || fail("cannot write a file");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_movie_fixtures OUTDIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    if (!writeMovie(dir + "/movie.avi", true) || !writeMovie(dir + "/silent.avi", false)) return 1;

    std::ifstream in(dir + "/movie.avi", std::ios::binary);
    // The extra parentheses stop this from being parsed as a function declaration.
    std::vector<char> whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Cut after a little over half the file: the first frames survive.
    std::vector<char> cut(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() * 55 / 100));
    if (!writeBytes(dir + "/truncated.avi", cut)) return 1;

    std::vector<char> noise = {'R', 'I', 'F', 'F', 0, 16, 0, 0, 'A', 'V', 'I', ' '};
    // A fixed seed gives the same noise on every run.
    uint32_t seed = 12345;
    for (int i = 0; i < 4096; ++i) noise.push_back(char((seed = seed * 1103515245u + 12345u) >> 24));
    if (!writeBytes(dir + "/corrupt.avi", noise)) return 1;
    return 0;
}
