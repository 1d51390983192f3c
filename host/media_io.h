// Video files and still formats other than PNG, through FFmpeg's libraries (where the
// build has them, VL_FFMPEG: not in the Windows build, whose vlhost reads and writes PNG
// only). Frames cross as the host's
// 8-bit ARGB worlds; packed RGB(A) formats are copied byte for byte, so a lossless
// codec in RGBA or BGRA gives back exactly the bytes it was given.
#pragma once

#if defined(VL_FFMPEG)

#include <cstdint>
#include <memory>
#include <string>

#include "effect_host.h"
#include "keyframes.h"

namespace vlhost {

// The still formats vlhost reads: PNG through its own checked decoder, the others here.
bool IsStillName(const std::string& path);
// The still formats written here (PNG is written by the host's own encoder), and those
// read but not written (BMP, WebP).
bool IsTiffOrJpegName(const std::string& path);
bool IsUnwritableStillName(const std::string& path);

// Decodes the bytes of a JPEG, TIFF, BMP or WebP file (the first picture of it); images
// of more than maxPixels pixels are refused before they are decoded.
bool DecodeStill(const std::string& bytes, World* image, std::string* error, int64_t maxPixels);
// Encodes a world as the still format path's extension names (TIFF with alpha, JPEG
// without); quality is JPEG's scale from 1 (best) to 31, 0 for the default.
bool EncodeStill(const World& image, const std::string& path, int quality, std::string* bytes, std::string* error);

struct AudioPacket;  // a compressed audio packet passed from a reader to a writer
class VideoWriter;

// A video file read frame by frame; memory does not grow with its length.
class VideoReader {
public:
    static std::unique_ptr<VideoReader> Open(const std::string& path, std::string* error);
    ~VideoReader();
    int32_t width() const;
    int32_t height() const;
    FrameRate rate() const;
    // The number of frames the file declares or its duration implies; 0 when unknown.
    int64_t expectedFrames() const;
    // The next frame, false at the end (error empty) or on an error. Audio packets read
    // on the way go to the writer attached with SendAudioTo.
    bool Next(World* frame, std::string* error);
    // After the last video frame: the audio that follows it.
    bool DrainAudio(std::string* error);
    void SendAudioTo(VideoWriter* writer) { audioSink_ = writer; }

    struct State;

private:
    friend class VideoWriter;  // copies the audio stream's parameters
    VideoReader() = default;
    std::unique_ptr<State> s_;
    VideoWriter* audioSink_ = nullptr;
};

struct VideoSettings {
    std::string codec;  // an encoder's name; empty: the container's usual choice
    int quality = -1;   // the encoder's constant-quality value (CRF or quantiser); -1: its default
};

// A video written to tempPath in the container target's extension names.
class VideoWriter {
public:
    static std::unique_ptr<VideoWriter> Open(const std::string& target, const std::string& tempPath, int32_t width,
                                             int32_t height, FrameRate rate, const VideoSettings& settings,
                                             const VideoReader* audioFrom, std::string* error);
    ~VideoWriter();
    bool Write(const World& frame, std::string* error);
    bool WriteAudio(AudioPacket& packet, std::string* error);
    // Flushes the encoder and finishes the file.
    bool Finish(std::string* error);

    struct State;

private:
    VideoWriter() = default;
    std::unique_ptr<State> s_;
};

// Whether the container a file name's extension names is one FFmpeg writes.
bool IsVideoName(const std::string& path);

}  // namespace vlhost

#endif
