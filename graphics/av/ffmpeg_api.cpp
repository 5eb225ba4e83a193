// graphics/av/ffmpeg_api.cpp: opens the FFmpeg libraries by soname and
// resolves the decoder's functions into gxFfmpegApi.
#include "graphics/av/ffmpeg_api.h"

#include <dlfcn.h>

#include <libavutil/macros.h>

namespace {

// Sonames carry the major versions of the headers built against: a library
// of another major version has another ABI and is not taken.
constexpr const char* kAvutil = "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR);
constexpr const char* kSwresample = "libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR);
constexpr const char* kSwscale = "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR);
constexpr const char* kAvcodec = "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR);
constexpr const char* kAvformat = "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR);

bool load(gxFfmpegApi& api) {
    // Each library is opened after those it depends on; none is ever closed.
    // The handles are named as the library column of KV_FFMPEG_FUNCTIONS.
    void* const avutil = dlopen(kAvutil, RTLD_NOW | RTLD_LOCAL);
    void* const swresample = dlopen(kSwresample, RTLD_NOW | RTLD_LOCAL);
    void* const swscale = dlopen(kSwscale, RTLD_NOW | RTLD_LOCAL);
    void* const avcodec = dlopen(kAvcodec, RTLD_NOW | RTLD_LOCAL);
    void* const avformat = dlopen(kAvformat, RTLD_NOW | RTLD_LOCAL);
    if (!avutil || !swresample || !swscale || !avcodec || !avformat) return false;
    return KV_DL_RESOLVE(KV_FFMPEG_FUNCTIONS, api, dlsym);
}

}  // namespace

const gxFfmpegApi* gxFfmpeg() { return kvDlLoadOnce(load); }
