#include "media_io.h"

#include "image_io.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "file_read.h"

namespace vlhost {

struct AudioPacket {
    AVPacket* packet;
    AVRational timeBase;
};

namespace {

std::string Extension(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// vlhost's errors are its own one-line messages; the libraries' log would add lines.
void QuietLibraries() {
    static const bool once = (av_log_set_level(AV_LOG_QUIET), true);
    (void)once;
}

std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Packed 8-bit RGB layouts copied byte for byte: bytes per pixel and where each channel
// sits (-1: no alpha, which reads as opaque).
struct PackedLayout {
    AVPixelFormat format;
    int bytes, r, g, b, a;
};
const PackedLayout kPacked[] = {
    {AV_PIX_FMT_RGBA, 4, 0, 1, 2, 3}, {AV_PIX_FMT_BGRA, 4, 2, 1, 0, 3}, {AV_PIX_FMT_ARGB, 4, 1, 2, 3, 0},
    {AV_PIX_FMT_ABGR, 4, 3, 2, 1, 0}, {AV_PIX_FMT_RGB24, 3, 0, 1, 2, -1}, {AV_PIX_FMT_BGR24, 3, 2, 1, 0, -1},
    {AV_PIX_FMT_RGB0, 4, 0, 1, 2, -1}, {AV_PIX_FMT_BGR0, 4, 2, 1, 0, -1},
};
const PackedLayout* FindPacked(int format) {
    for (const PackedLayout& p : kPacked)
        if (p.format == format) return &p;
    return nullptr;
}

bool IsFullRangeYuv(int format) {
    return format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P ||
           format == AV_PIX_FMT_YUVJ440P || format == AV_PIX_FMT_YUVJ411P;
}

// Rows of a packed picture into an ARGB world, or the other way.
void PackedToWorld(const uint8_t* data, int linesize, const PackedLayout& layout, World* world) {
    for (int32_t y = 0; y < world->height; ++y) {
        const uint8_t* s = data + size_t(y) * size_t(linesize);
        uint8_t* d = world->Pixel(0, y);
        for (int32_t x = 0; x < world->width; ++x, s += layout.bytes, d += 4) {
            d[0] = layout.a < 0 ? 255 : s[layout.a];
            d[1] = s[layout.r];
            d[2] = s[layout.g];
            d[3] = s[layout.b];
        }
    }
}
void WorldToPacked(const World& world, const PackedLayout& layout, uint8_t* data, int linesize) {
    for (int32_t y = 0; y < world.height; ++y) {
        const uint8_t* s = world.bytes.data() + size_t(y) * size_t(world.rowbytes);
        uint8_t* d = data + size_t(y) * size_t(linesize);
        for (int32_t x = 0; x < world.width; ++x, s += 4, d += layout.bytes) {
            if (layout.a >= 0) d[layout.a] = s[0];
            else if (layout.bytes == 4) d[3] = 255;  // the padding byte of RGB0 and BGR0
            d[layout.r] = s[1];
            d[layout.g] = s[2];
            d[layout.b] = s[3];
        }
    }
}

// Frames of any format into worlds: packed RGB copied, the rest through libswscale to RGBA
// with the frame's own colour matrix and range (BT.601 where it names none).
class ToWorld {
public:
    ~ToWorld() { Free(); }
    bool Convert(const AVFrame* frame, World* world, std::string* error) {
        *world = World(frame->width, frame->height, 4 * frame->width);
        if (const PackedLayout* layout = FindPacked(frame->format)) {
            PackedToWorld(frame->data[0], frame->linesize[0], *layout, world);
            return true;
        }
        sws_ = sws_getCachedContext(sws_, frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                    frame->height, AV_PIX_FMT_RGBA, SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT,
                                    nullptr, nullptr, nullptr);
        if (!sws_) {
            *error = std::string("cannot convert pictures in ") + av_get_pix_fmt_name(AVPixelFormat(frame->format));
            return false;
        }
        const int fullRange = frame->color_range == AVCOL_RANGE_JPEG || IsFullRangeYuv(frame->format);
        const int matrix = frame->colorspace == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : int(frame->colorspace);
        sws_setColorspaceDetails(sws_, sws_getCoefficients(matrix), fullRange, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0,
                                 1 << 16, 1 << 16);
        if (rgba_.size() < size_t(frame->width) * size_t(frame->height) * 4)
            rgba_.resize(size_t(frame->width) * size_t(frame->height) * 4);
        uint8_t* dst[4] = {rgba_.data(), nullptr, nullptr, nullptr};
        int dstStride[4] = {4 * frame->width, 0, 0, 0};
        sws_scale(sws_, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
        PackedToWorld(rgba_.data(), 4 * frame->width, kPacked[0], world);
        return true;
    }

private:
    void Free() {
        sws_freeContext(sws_);
        sws_ = nullptr;
    }
    SwsContext* sws_ = nullptr;
    std::vector<uint8_t> rgba_;
};

// Worlds into an encoder's frames: packed RGB copied, the rest through libswscale from
// RGBA, tagged as BT.601 (the matrix libswscale converts with).
class FromWorld {
public:
    ~FromWorld() {
        sws_freeContext(sws_);
        av_frame_free(&frame_);
    }
    AVFrame* Convert(const World& world, AVPixelFormat format, std::string* error) {
        if (!frame_ || frame_->width != world.width || frame_->height != world.height || frame_->format != format) {
            av_frame_free(&frame_);
            frame_ = av_frame_alloc();
            frame_->width = world.width;
            frame_->height = world.height;
            frame_->format = format;
            if (!frame_ || av_frame_get_buffer(frame_, 0) < 0) {
                *error = "out of memory for a video frame";
                return nullptr;
            }
        }
        if (av_frame_make_writable(frame_) < 0) {
            *error = "out of memory for a video frame";
            return nullptr;
        }
        if (const PackedLayout* layout = FindPacked(format)) {
            WorldToPacked(world, *layout, frame_->data[0], frame_->linesize[0]);
            return frame_;
        }
        rgba_.resize(size_t(world.width) * size_t(world.height) * 4);
        WorldToPacked(world, kPacked[0], rgba_.data(), 4 * world.width);
        sws_ = sws_getCachedContext(sws_, world.width, world.height, AV_PIX_FMT_RGBA, world.width, world.height, format,
                                    SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
        if (!sws_) {
            *error = std::string("cannot convert pictures to ") + av_get_pix_fmt_name(format);
            return nullptr;
        }
        sws_setColorspaceDetails(sws_, sws_getCoefficients(SWS_CS_DEFAULT), 1, sws_getCoefficients(SWS_CS_DEFAULT),
                                 IsFullRangeYuv(format), 0, 1 << 16, 1 << 16);
        const uint8_t* src[4] = {rgba_.data(), nullptr, nullptr, nullptr};
        const int srcStride[4] = {4 * world.width, 0, 0, 0};
        sws_scale(sws_, src, srcStride, 0, world.height, frame_->data, frame_->linesize);
        return frame_;
    }

private:
    SwsContext* sws_ = nullptr;
    AVFrame* frame_ = nullptr;
    std::vector<uint8_t> rgba_;
};

// A file's bytes held in memory, read by the demuxer through callbacks.
struct MemoryFile {
    const std::string* bytes;
    int64_t at = 0;
};
int ReadMemory(void* opaque, uint8_t* buf, int size) {
    MemoryFile* f = static_cast<MemoryFile*>(opaque);
    const int64_t left = int64_t(f->bytes->size()) - f->at;
    if (left <= 0) return AVERROR_EOF;
    const int n = int(std::min<int64_t>(left, size));
    std::memcpy(buf, f->bytes->data() + f->at, size_t(n));
    f->at += n;
    return n;
}
int64_t SeekMemory(void* opaque, int64_t offset, int whence) {
    MemoryFile* f = static_cast<MemoryFile*>(opaque);
    const int64_t size = int64_t(f->bytes->size());
    switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE: return size;
        case SEEK_SET: f->at = offset; break;
        case SEEK_CUR: f->at += offset; break;
        case SEEK_END: f->at = size + offset; break;
        default: return -1;
    }
    f->at = std::max<int64_t>(0, std::min(f->at, size));
    return f->at;
}

// A demuxer and the decoder of its best video stream.
struct Demuxed {
    AVFormatContext* format = nullptr;
    AVCodecContext* decoder = nullptr;
    AVIOContext* memoryIo = nullptr;
    int videoIndex = -1, audioIndex = -1;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    bool flushing = false;
    ToWorld convert;

    ~Demuxed() {
        avcodec_free_context(&decoder);
        avformat_close_input(&format);
        if (memoryIo) av_freep(&memoryIo->buffer);
        avio_context_free(&memoryIo);
        av_packet_free(&packet);
        av_frame_free(&frame);
    }

    // Opens the streams of an opened demuxer; images larger than maxPixels are refused first.
    bool OpenStreams(int64_t maxPixels, std::string* error) {
        int r = avformat_find_stream_info(format, nullptr);
        if (r < 0) return *error = "not a picture or video FFmpeg reads (" + AvError(r) + ")", false;
        const AVCodec* codec = nullptr;
        videoIndex = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
        if (videoIndex < 0 || !codec) return *error = "it holds no picture or video FFmpeg decodes", false;
        audioIndex = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, videoIndex, nullptr, 0);
        const AVCodecParameters* par = format->streams[videoIndex]->codecpar;
        if (par->width <= 0 || par->height <= 0 || int64_t(par->width) * par->height > maxPixels ||
            par->width > INT32_MAX / 4)
            return *error = "its picture size " + std::to_string(par->width) + " x " + std::to_string(par->height) +
                            " is not one vlhost takes (at most " + std::to_string(maxPixels) + " pixels)",
                   false;
        decoder = avcodec_alloc_context3(codec);
        if (!decoder || avcodec_parameters_to_context(decoder, par) < 0)
            return *error = "out of memory for the decoder", false;
        decoder->thread_count = 4;  // more frame threads hold more frames and gain little here
        r = avcodec_open2(decoder, codec, nullptr);
        if (r < 0) return *error = std::string("cannot open the ") + codec->name + " decoder (" + AvError(r) + ")", false;
        return true;
    }

    // The next picture; false at the end (error empty) or on an error.
    bool NextFrame(World* world, const std::function<bool(AVPacket*)>& onAudio, std::string* error) {
        for (;;) {
            int r = avcodec_receive_frame(decoder, frame);
            if (r == 0) {
                const int64_t pixels = int64_t(frame->width) * frame->height;
                const AVCodecParameters* par = format->streams[videoIndex]->codecpar;
                if (pixels != int64_t(par->width) * par->height) {
                    av_frame_unref(frame);
                    return *error = "the picture size changes within the file", false;
                }
                const bool ok = convert.Convert(frame, world, error);
                av_frame_unref(frame);
                return ok;
            }
            if (r == AVERROR_EOF) return false;
            if (r != AVERROR(EAGAIN)) return *error = "cannot decode a frame (" + AvError(r) + ")", false;
            if (flushing) return false;
            r = av_read_frame(format, packet);
            if (r < 0) {
                if (r != AVERROR_EOF) return *error = "cannot read the file (" + AvError(r) + ")", false;
                flushing = true;
                avcodec_send_packet(decoder, nullptr);
                continue;
            }
            bool ok = true;
            if (packet->stream_index == videoIndex) {
                r = avcodec_send_packet(decoder, packet);
                if (r < 0 && r != AVERROR(EAGAIN)) ok = (*error = "cannot decode a frame (" + AvError(r) + ")", false);
            } else if (packet->stream_index == audioIndex && onAudio) {
                ok = onAudio(packet);
            }
            av_packet_unref(packet);
            if (!ok) return false;
        }
    }
};

// Encodes frames (nullptr: the end) and hands each packet on.
bool Encode(AVCodecContext* encoder, const AVFrame* frame, AVPacket* packet,
            const std::function<bool(AVPacket*)>& onPacket, std::string* error) {
    int r = avcodec_send_frame(encoder, frame);
    if (r < 0) return *error = "cannot encode a frame (" + AvError(r) + ")", false;
    for (;;) {
        r = avcodec_receive_packet(encoder, packet);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
        if (r < 0) return *error = "cannot encode a frame (" + AvError(r) + ")", false;
        const bool ok = onPacket(packet);
        av_packet_unref(packet);
        if (!ok) return false;
    }
}

}  // namespace

bool IsStillName(const std::string& path) {
    const std::string ext = Extension(path);
    return ext == "png" || ext == "jpg" || ext == "jpeg" || ext == "tif" || ext == "tiff" || ext == "bmp" ||
           ext == "webp";
}

bool IsTiffOrJpegName(const std::string& path) {
    const std::string ext = Extension(path);
    return ext == "jpg" || ext == "jpeg" || ext == "tif" || ext == "tiff";
}

bool IsUnwritableStillName(const std::string& path) {
    const std::string ext = Extension(path);
    return ext == "bmp" || ext == "webp";
}

bool IsVideoName(const std::string& path) {
    if (IsStillName(path)) return false;
    const AVOutputFormat* format = av_guess_format(nullptr, path.c_str(), nullptr);
    return format && !(format->flags & AVFMT_NOFILE) && std::strcmp(format->name, "image2") != 0;
}

bool DecodeStill(const std::string& bytes, World* image, std::string* error, int64_t maxPixels) {
    QuietLibraries();
    Demuxed d;
    MemoryFile file{&bytes};
    constexpr int kBufferBytes = 1 << 16;
    uint8_t* buffer = static_cast<uint8_t*>(av_malloc(kBufferBytes));
    d.memoryIo = buffer ? avio_alloc_context(buffer, kBufferBytes, 0, &file, ReadMemory, nullptr, SeekMemory) : nullptr;
    d.format = avformat_alloc_context();
    if (!d.memoryIo || !d.format) {
        if (!d.memoryIo) av_free(buffer);
        return *error = "out of memory", false;
    }
    d.format->pb = d.memoryIo;
    d.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    const int r = avformat_open_input(&d.format, nullptr, nullptr, nullptr);
    if (r < 0) return *error = "not a picture FFmpeg reads (" + AvError(r) + ")", false;
    if (!d.OpenStreams(maxPixels, error)) return false;
    World decoded;
    if (!d.NextFrame(&decoded, nullptr, error)) {
        if (error->empty()) *error = "the file holds no whole picture";
        return false;
    }
    *image = std::move(decoded);
    return true;
}

bool EncodeStill(const World& image, const std::string& path, int quality, std::string* bytes, std::string* error) {
    QuietLibraries();
    const std::string ext = Extension(path);
    const bool jpeg = ext == "jpg" || ext == "jpeg";
    const AVCodec* codec = avcodec_find_encoder(jpeg ? AV_CODEC_ID_MJPEG : AV_CODEC_ID_TIFF);
    if (!codec) return *error = "no " + ext + " encoder in this FFmpeg", false;
    AVCodecContext* encoder = avcodec_alloc_context3(codec);
    AVPacket* packet = av_packet_alloc();
    FromWorld convert;
    bool ok = encoder && packet;
    if (!ok) *error = "out of memory";
    const AVPixelFormat format = jpeg ? AV_PIX_FMT_YUVJ444P : AV_PIX_FMT_RGBA;
    if (ok) {
        encoder->width = image.width;
        encoder->height = image.height;
        encoder->time_base = AVRational{1, 25};
        encoder->pix_fmt = format;
        if (jpeg) {
            encoder->color_range = AVCOL_RANGE_JPEG;
            encoder->flags |= AV_CODEC_FLAG_QSCALE;
            encoder->global_quality = FF_QP2LAMBDA * (quality > 0 ? quality : 2);
        }
        const int r = avcodec_open2(encoder, codec, nullptr);
        if (r < 0) ok = (*error = "cannot open the " + ext + " encoder (" + AvError(r) + ")", false);
    }
    AVFrame* frame = ok ? convert.Convert(image, format, error) : nullptr;
    if (ok && frame) {
        frame->pts = 0;
        frame->quality = encoder->global_quality;
        bytes->clear();
        auto keep = [&](AVPacket* p) {
            bytes->append(reinterpret_cast<const char*>(p->data), size_t(p->size));
            return true;
        };
        ok = Encode(encoder, frame, packet, keep, error) && Encode(encoder, nullptr, packet, keep, error);
        if (ok && bytes->empty()) ok = (*error = "the " + ext + " encoder gave nothing", false);
    } else {
        ok = false;
    }
    if (!ok) *error = "cannot encode " + path + ": " + *error;
    av_packet_free(&packet);
    avcodec_free_context(&encoder);
    return ok;
}

struct VideoReader::State {
    Demuxed demuxed;
};

std::unique_ptr<VideoReader> VideoReader::Open(const std::string& path, std::string* error) {
    auto fail = [&](const std::string& why) {
        *error = "cannot read video " + path + ": " + why;
        return nullptr;
    };
    QuietLibraries();
    uint64_t size = 0;
    std::string why;
    if (!RegularFileSize(path, &size, &why)) return fail(why);
    std::unique_ptr<VideoReader> reader(new VideoReader);
    reader->s_ = std::make_unique<State>();
    Demuxed& d = reader->s_->demuxed;
    const int r = avformat_open_input(&d.format, path.c_str(), nullptr, nullptr);
    if (r < 0) return fail("not a video FFmpeg reads (" + AvError(r) + ")");
    if (!d.OpenStreams(kMaxImagePixels, &why)) return fail(why);
    return reader;
}

VideoReader::~VideoReader() = default;

int32_t VideoReader::width() const { return s_->demuxed.format->streams[s_->demuxed.videoIndex]->codecpar->width; }
int32_t VideoReader::height() const { return s_->demuxed.format->streams[s_->demuxed.videoIndex]->codecpar->height; }

FrameRate VideoReader::rate() const {
    const Demuxed& d = s_->demuxed;
    const AVRational r = av_guess_frame_rate(d.format, d.format->streams[d.videoIndex], nullptr);
    if (r.num <= 0 || r.den <= 0) return FrameRate{};
    return FrameRate{r.num, r.den};
}

int64_t VideoReader::expectedFrames() const {
    const Demuxed& d = s_->demuxed;
    const AVStream* st = d.format->streams[d.videoIndex];
    if (st->nb_frames > 0) return st->nb_frames;
    const FrameRate fr = rate();
    double seconds = 0;
    if (st->duration > 0) seconds = double(st->duration) * av_q2d(st->time_base);
    else if (d.format->duration > 0) seconds = double(d.format->duration) / AV_TIME_BASE;
    return int64_t(seconds * fr.num / fr.den + 0.5);
}

bool VideoReader::Next(World* frame, std::string* error) {
    Demuxed& d = s_->demuxed;
    const AVRational timeBase = d.audioIndex >= 0 ? d.format->streams[d.audioIndex]->time_base : AVRational{1, 1};
    std::function<bool(AVPacket*)> onAudio;
    if (audioSink_)
        onAudio = [&](AVPacket* p) {
            AudioPacket packet{p, timeBase};
            return audioSink_->WriteAudio(packet, error);
        };
    return d.NextFrame(frame, onAudio, error);
}

bool VideoReader::DrainAudio(std::string* error) {
    Demuxed& d = s_->demuxed;
    if (!audioSink_ || d.audioIndex < 0) return true;
    const AVRational timeBase = d.format->streams[d.audioIndex]->time_base;
    while (!d.flushing) {
        const int r = av_read_frame(d.format, d.packet);
        if (r < 0) break;
        bool ok = true;
        if (d.packet->stream_index == d.audioIndex) {
            AudioPacket packet{d.packet, timeBase};
            ok = audioSink_->WriteAudio(packet, error);
        }
        av_packet_unref(d.packet);
        if (!ok) return false;
    }
    return true;
}

struct VideoWriter::State {
    AVFormatContext* format = nullptr;
    AVCodecContext* encoder = nullptr;
    AVStream* video = nullptr;
    AVStream* audio = nullptr;
    AVPacket* packet = av_packet_alloc();
    FromWorld convert;
    int64_t nextPts = 0;
    std::string target;

    ~State() {
        avcodec_free_context(&encoder);
        if (format && !(format->oformat->flags & AVFMT_NOFILE)) avio_closep(&format->pb);
        avformat_free_context(format);
        av_packet_free(&packet);
    }
    bool Mux(AVPacket* p, std::string* error) {
        av_packet_rescale_ts(p, encoder->time_base, video->time_base);
        p->stream_index = video->index;
        const int r = av_interleaved_write_frame(format, p);
        if (r < 0) return *error = "cannot write " + target + " (" + AvError(r) + ")", false;
        return true;
    }
};

namespace {

// The pixel format a video is encoded in: exact RGBA or BGRA where the encoder takes it,
// 4:2:0 for H.264 (4:4:4 where the size is odd, which 4:2:0 cannot hold), else the
// encoder's closest format to RGBA.
AVPixelFormat ChoosePixelFormat(const AVCodec* codec, int32_t width, int32_t height) {
    const AVPixelFormat* formats = codec->pix_fmts;
    if (!formats) return AV_PIX_FMT_RGBA;
    auto offers = [&](AVPixelFormat f) {
        for (const AVPixelFormat* p = formats; *p != AV_PIX_FMT_NONE; ++p)
            if (*p == f) return true;
        return false;
    };
    if (codec->id == AV_CODEC_ID_H264 || codec->id == AV_CODEC_ID_HEVC) {
        const AVPixelFormat yuv = (width % 2 || height % 2) ? AV_PIX_FMT_YUV444P : AV_PIX_FMT_YUV420P;
        if (offers(yuv)) return yuv;
    }
    for (AVPixelFormat exact : {AV_PIX_FMT_RGBA, AV_PIX_FMT_BGRA})
        if (offers(exact)) return exact;
    return avcodec_find_best_pix_fmt_of_list(formats, AV_PIX_FMT_RGBA, 1, nullptr);
}

const AVCodec* DefaultEncoder(const std::string& target, const AVOutputFormat* container) {
    const std::string ext = Extension(target);
    const char* name = ext == "mp4" || ext == "m4v" ? "libx264"
                       : ext == "mov"              ? "png"
                       : ext == "mkv"              ? "ffv1"
                       : ext == "webm"             ? "libvpx-vp9"
                                                   : nullptr;
    if (name)
        if (const AVCodec* codec = avcodec_find_encoder_by_name(name)) return codec;
    return avcodec_find_encoder(container->video_codec);
}

}  // namespace

std::unique_ptr<VideoWriter> VideoWriter::Open(const std::string& target, const std::string& tempPath, int32_t width,
                                               int32_t height, FrameRate rate, const VideoSettings& settings,
                                               const VideoReader* audioFrom, std::string* error) {
    auto fail = [&](const std::string& why) {
        *error = "cannot write video " + target + ": " + why;
        return nullptr;
    };
    QuietLibraries();
    const AVOutputFormat* container = av_guess_format(nullptr, target.c_str(), nullptr);
    if (!container) return fail("its extension names no container FFmpeg writes");
    const AVCodec* codec = settings.codec.empty() ? DefaultEncoder(target, container)
                                                  : avcodec_find_encoder_by_name(settings.codec.c_str());
    if (!codec || codec->type != AVMEDIA_TYPE_VIDEO)
        return fail(settings.codec.empty() ? "no video encoder for its container"
                                           : "no video encoder called \"" + settings.codec + "\"");
    if (avformat_query_codec(container, codec->id, FF_COMPLIANCE_NORMAL) == 0)
        return fail(std::string("the ") + container->name + " container cannot hold " + codec->name);

    std::unique_ptr<VideoWriter> writer(new VideoWriter);
    writer->s_ = std::make_unique<State>();
    State& s = *writer->s_;
    s.target = target;
    int r = avformat_alloc_output_context2(&s.format, container, nullptr, tempPath.c_str());
    if (r < 0 || !s.packet) return fail("out of memory");
    s.encoder = avcodec_alloc_context3(codec);
    if (!s.encoder) return fail("out of memory");
    AVCodecContext* e = s.encoder;
    e->width = width;
    e->height = height;
    e->time_base = AVRational{rate.den, rate.num};
    e->framerate = AVRational{rate.num, rate.den};
    e->pix_fmt = ChoosePixelFormat(codec, width, height);
    e->thread_count = 4;  // as for the decoder: each frame thread holds frames of its own
    if (!FindPacked(e->pix_fmt)) {
        e->colorspace = AVCOL_SPC_SMPTE170M;
        e->color_range = IsFullRangeYuv(e->pix_fmt) ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    }
    if (container->flags & AVFMT_GLOBALHEADER) e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const bool hasCrf = av_opt_find(e->priv_data, "crf", nullptr, 0, 0) != nullptr;
    if (settings.quality >= 0 && hasCrf) {
        if (av_opt_set_double(e->priv_data, "crf", settings.quality, 0) < 0)
            return fail("--quality " + std::to_string(settings.quality) + " is outside " + codec->name + "'s CRF range");
        e->bit_rate = 0;
    } else if (settings.quality >= 0) {
        e->flags |= AV_CODEC_FLAG_QSCALE;
        e->global_quality = FF_QP2LAMBDA * settings.quality;
    } else if (codec->id == AV_CODEC_ID_VP9 || codec->id == AV_CODEC_ID_VP8) {
        // libvpx's default is a low fixed bit rate; constant quality suits any size.
        av_opt_set_double(e->priv_data, "crf", 31, 0);
        e->bit_rate = 0;
    }
    r = avcodec_open2(e, codec, nullptr);
    if (r < 0) return fail(std::string("cannot open the ") + codec->name + " encoder (" + AvError(r) + ")");
    s.video = avformat_new_stream(s.format, nullptr);
    if (!s.video || avcodec_parameters_from_context(s.video->codecpar, e) < 0) return fail("out of memory");
    s.video->time_base = e->time_base;
    s.video->avg_frame_rate = e->framerate;

    if (audioFrom && audioFrom->s_->demuxed.audioIndex >= 0) {
        const Demuxed& d = audioFrom->s_->demuxed;
        const AVStream* in = d.format->streams[d.audioIndex];
        if (avformat_query_codec(container, in->codecpar->codec_id, FF_COMPLIANCE_NORMAL) == 1) {
            s.audio = avformat_new_stream(s.format, nullptr);
            if (!s.audio || avcodec_parameters_copy(s.audio->codecpar, in->codecpar) < 0) return fail("out of memory");
            s.audio->codecpar->codec_tag = 0;
            s.audio->time_base = in->time_base;
        } else {
            std::fprintf(stderr, "vlhost: the input's audio (%s) is left out: %s files cannot hold it\n",
                         avcodec_get_name(in->codecpar->codec_id), container->name);
        }
    }
    if (!(container->flags & AVFMT_NOFILE)) {
        r = avio_open(&s.format->pb, tempPath.c_str(), AVIO_FLAG_WRITE);
        if (r < 0) return fail(AvError(r));
    }
    r = avformat_write_header(s.format, nullptr);
    if (r < 0) return fail(AvError(r));
    return writer;
}

VideoWriter::~VideoWriter() = default;

bool VideoWriter::Write(const World& frame, std::string* error) {
    State& s = *s_;
    if (frame.width != s.encoder->width || frame.height != s.encoder->height)
        return *error = "cannot write video " + s.target + ": a frame of " + std::to_string(frame.width) + " x " +
                        std::to_string(frame.height) + " in a video of " + std::to_string(s.encoder->width) + " x " +
                        std::to_string(s.encoder->height),
               false;
    AVFrame* picture = s.convert.Convert(frame, s.encoder->pix_fmt, error);
    if (!picture) return false;
    picture->pts = s.nextPts++;
    return Encode(s.encoder, picture, s.packet, [&](AVPacket* p) { return s.Mux(p, error); }, error);
}

bool VideoWriter::WriteAudio(AudioPacket& packet, std::string* error) {
    State& s = *s_;
    if (!s.audio) return true;
    av_packet_rescale_ts(packet.packet, packet.timeBase, s.audio->time_base);
    packet.packet->stream_index = s.audio->index;
    packet.packet->pos = -1;
    const int r = av_interleaved_write_frame(s.format, packet.packet);
    if (r < 0) return *error = "cannot write " + s.target + " (" + AvError(r) + ")", false;
    return true;
}

bool VideoWriter::Finish(std::string* error) {
    State& s = *s_;
    if (!Encode(s.encoder, nullptr, s.packet, [&](AVPacket* p) { return s.Mux(p, error); }, error)) return false;
    int r = av_write_trailer(s.format);
    if (r >= 0 && !(s.format->oformat->flags & AVFMT_NOFILE)) r = avio_closep(&s.format->pb);
    if (r < 0) return *error = "cannot write " + s.target + " (" + AvError(r) + ")", false;
    return true;
}

}  // namespace vlhost
