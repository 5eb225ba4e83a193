// graphics/av/gxmoviedecoder.h: reads a movie file frame by frame. Video
// frames come out as ARGB pixels with their presentation times; the sound
// track, where the file has one, comes out as 16-bit interleaved PCM decoded
// alongside. Names no library type; the implementation is in this folder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class gxMovieDecoder {
public:
    virtual ~gxMovieDecoder() = default;

    // Opens an operating-system path. Null when the file is missing, is not a
    // movie, has no video stream the decoder knows, or has frames larger
    // than 16384 on a side or 2^26 pixels.
    static std::unique_ptr<gxMovieDecoder> open(const std::string& path);

    virtual int width() const = 0;
    virtual int height() const = 0;
    // Seconds a frame stays on screen when the file does not say (1 / rate).
    virtual double frameDuration() const = 0;

    // Decodes the next video frame: false at the end of the stream, and
    // also when the file breaks off or its data cannot be decoded any
    // further (the movie just ends). `time` is the frame's start in seconds
    // from the first frame.
    virtual bool nextFrame(double& time) = 0;
    // The pixels of the frame nextFrame returned last, width x height ARGB
    // values row by row (converted on first request).
    virtual const uint32_t* pixels() = 0;

    // The sound track: 0 channels when there is none (or it cannot be
    // decoded). At most 2 channels, at the file's own rate.
    virtual int audioChannels() const = 0;
    virtual int audioRate() const = 0;
    // Reads ahead until the sound track is decoded up to `seconds` from its
    // start (or the file ends), keeping the video packets read on the way.
    virtual void fillAudio(double seconds) = 0;
    // Moves the PCM decoded so far into `out` (appended).
    virtual void takeAudio(std::vector<int16_t>& out) = 0;
};
