// graphics/av/ffmpeg_api.h: the FFmpeg functions the movie decoder calls,
// reached through a table of pointers filled on first use. The libraries are
// opened with dlopen by the sonames of the headers this was built against,
// so a program that never opens a movie never loads them (they and what
// they pull in are most of the start-up cost otherwise).
#pragma once

#include "core/dl_table.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

// X(library, function) for every function the decoder calls; the library is
// the one that exports the function.
#define KV_FFMPEG_FUNCTIONS(X)               \
    X(avutil, av_log_set_level)              \
    X(avutil, av_log_set_callback)           \
    X(avutil, av_log_format_line2)           \
    X(avutil, av_dict_set)                   \
    X(avutil, av_dict_free)                  \
    X(avutil, av_frame_alloc)                \
    X(avutil, av_frame_free)                 \
    X(avutil, av_frame_unref)                \
    X(avutil, av_channel_layout_default)     \
    X(avutil, av_channel_layout_uninit)      \
    X(avcodec, av_packet_alloc)              \
    X(avcodec, av_packet_free)               \
    X(avcodec, av_packet_move_ref)           \
    X(avcodec, av_packet_unref)              \
    X(avcodec, avcodec_find_decoder)         \
    X(avcodec, avcodec_alloc_context3)       \
    X(avcodec, avcodec_free_context)         \
    X(avcodec, avcodec_parameters_to_context) \
    X(avcodec, avcodec_open2)                \
    X(avcodec, avcodec_send_packet)          \
    X(avcodec, avcodec_receive_frame)        \
    X(avformat, avformat_open_input)         \
    X(avformat, avformat_close_input)        \
    X(avformat, avformat_find_stream_info)   \
    X(avformat, av_find_best_stream)         \
    X(avformat, av_guess_frame_rate)         \
    X(avformat, av_read_frame)               \
    X(swscale, sws_getCachedContext)         \
    X(swscale, sws_scale)                    \
    X(swscale, sws_freeContext)              \
    X(swresample, swr_alloc_set_opts2)       \
    X(swresample, swr_init)                  \
    X(swresample, swr_free)                  \
    X(swresample, swr_get_out_samples)       \
    X(swresample, swr_convert)

struct gxFfmpegApi {
    KV_FFMPEG_FUNCTIONS(KV_DL_MEMBER)
};

// The table, its libraries opened and every function resolved on the first
// call (thread-safe); null, on that call and every later one, when a
// library or a function is missing. The libraries stay loaded for the life
// of the process.
const gxFfmpegApi* gxFfmpeg();
