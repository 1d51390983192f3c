// vlhost on real footage: clips and stills made by ffmpeg, outputs probed by ffprobe and
// decoded by ffmpeg, against vlhost's own PNG-sequence renders.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "folders.h"
#include "image_io.h"
#include "output_files.h"

namespace {

std::string Tmp(const std::string& name) { return std::string(VL_TEST_TMP) + "/" + name; }

std::string ReadText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

struct Outcome {
    int status;
    std::string out, err;
};

// A shell command with its output and errors captured.
Outcome Shell(const std::string& command) {
    mkdir(VL_TEST_TMP, 0777);
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const std::string outFile = Tmp(test + ".stdout"), errFile = Tmp(test + ".stderr");
    const int status = std::system((command + " >\"" + outFile + "\" 2>\"" + errFile + "\" </dev/null").c_str());
    return Outcome{status, ReadText(outFile), ReadText(errFile)};
}

std::string VlhostCommand(const std::string& args) {
    return std::string("\"") + VLHOST_PATH + "\" --plugins \"" + VL_PLUGIN_DIR + "\" " + args;
}
Outcome Vlhost(const std::string& args) { return Shell(VlhostCommand(args)); }

// A fresh empty folder under the test folder.
std::string FreshDir(const std::string& name) {
    vltest::MakeFreshFolder(Tmp(name));
    return Tmp(name);
}

using vltest::Entries;

// ffmpeg quietly, with its inputs and outputs as given; the test fails if it does.
void Ffmpeg(const std::string& args) {
    const Outcome run = Shell("ffmpeg -nostdin -v error -y " + args);
    ASSERT_EQ(run.status, 0) << args << "\n" << run.err;
}

// Test footage: testsrc at an odd size, 12 frames at 10 frames per second, with an alpha
// pattern that moves from frame to frame.
const char kAlphaClip[] =
    "-f lavfi -i \"testsrc=size=65x37:rate=10:duration=1.2,format=rgba,"
    "geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='mod(X*7+Y*3+N*11,256)'\"";
const char kOpaqueClip[] = "-f lavfi -i \"testsrc=size=63x35:rate=10:duration=1.2\"";

// The frames of a video as ffmpeg decodes them, in RGBA, as worlds.
std::vector<vlhost::World> DecodedFrames(const std::string& video, const std::string& dir) {
    Ffmpeg("-i \"" + video + "\" -pix_fmt rgba \"" + dir + "/decoded_%04d.png\"");
    std::vector<vlhost::World> frames;
    for (int i = 1;; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/decoded_%04d.png", i);
        vlhost::World w;
        std::string error;
        if (!vlhost::ReadImage(dir + name, &w, &error)) break;
        frames.push_back(std::move(w));
        std::remove((dir + name).c_str());
    }
    return frames;
}

vlhost::World ReadWorld(const std::string& path) {
    vlhost::World w;
    std::string error;
    EXPECT_TRUE(vlhost::ReadImage(path, &w, &error)) << error;
    return w;
}

std::string Numbered(const std::string& dir, const char* stem, int frame) {
    char name[64];
    std::snprintf(name, sizeof name, "/%s_%04d.png", stem, frame);
    return dir + name;
}

// ffprobe's fields of a file's first stream of a kind ("v:0", "a:0"), as key=value lines.
std::map<std::string, std::string> Probe(const std::string& file, const std::string& stream) {
    const Outcome run = Shell("ffprobe -v error -count_frames -select_streams " + stream +
                              " -show_entries stream=codec_name,width,height,r_frame_rate,nb_read_frames,pix_fmt,duration"
                              " -of default=noprint_wrappers=1 \"" + file + "\"");
    std::map<std::string, std::string> fields;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return fields;
}

TEST(VlhostVideo, LosslessRoundTripsEqualThePngSequenceRender) {
    // Grattle's noise runs on from frame to frame: a frame out of place would show.
    struct Case {
        const char* clip;
        const char* input;   // how the clip is stored
        const char* output;  // what vlhost writes
        const char* plugin;
    } cases[] = {
        {kAlphaClip, "-c:v png in.mov", "out.mov", "Grattle"},
        {kAlphaClip, "-c:v ffv1 -pix_fmt bgra in.mkv", "out.mkv", "Colorize"},
        {kOpaqueClip, "-c:v ffv1 in.mkv", "out.mov", "Grattle"},
        {kOpaqueClip, "-c:v png in.mov", "out.mkv", "\"Edge Tool\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " -> " + c.output + " through " + c.plugin);
        const std::string dir = FreshDir("lossless");
        const std::string footage = c.input;
        const std::string in = footage.substr(footage.rfind(' ') + 1);
        Ffmpeg(std::string(c.clip) + " " + footage.substr(0, footage.rfind(' ')) + " \"" + dir + "/" + in + "\"");
        Ffmpeg("-i \"" + dir + "/" + in + "\" -pix_fmt rgba \"" + dir + "/in_%04d.png\"");
        const Outcome video = Vlhost("render " + std::string(c.plugin) + " -i \"" + dir + "/" + in + "\" -o \"" + dir +
                                     "/" + c.output + "\"");
        ASSERT_EQ(video.status, 0) << video.err;
        EXPECT_EQ(video.err, "");  // stderr is no terminal: no progress line
        const Outcome stills = Vlhost("render " + std::string(c.plugin) + " -i \"" + dir + "/in_%04d.png\" --frames 12 -o \"" +
                                      dir + "/ref_%04d.png\"");
        ASSERT_EQ(stills.status, 0) << stills.err;
        const std::vector<vlhost::World> frames = DecodedFrames(dir + "/" + c.output, dir);
        ASSERT_EQ(frames.size(), 12u);
        for (int k = 0; k < 12; ++k) {
            const vlhost::World ref = ReadWorld(Numbered(dir, "ref", k + 1));
            EXPECT_EQ(frames[size_t(k)].width, ref.width);
            EXPECT_TRUE(frames[size_t(k)].bytes == ref.bytes) << "frame " << k + 1;
        }
    }
}

TEST(VlhostVideo, LossyOutputsKeepTheFramesRateSizeAndAudio) {
    struct Case {
        const char* input;   // ffmpeg's output options and file for the footage (with audio)
        const char* output;  // vlhost's output
        const char* videoCodec;
        const char* audioCodec;  // "" where the container cannot hold the input's audio
    } cases[] = {
        {"-c:v libx264 -pix_fmt yuv444p -c:a aac -shortest in.mp4", "out.mp4", "h264", "aac"},
        {"-c:v libx264 -c:a aac -shortest in.mp4", "out.mov", "png", "aac"},
        {"-c:v libvpx-vp9 -c:a libopus -shortest in.webm", "out.mkv", "ffv1", "opus"},
        {"-c:v mpeg4 -c:a pcm_s16le -shortest in.avi", "out.webm", "vp9", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " -> " + c.output);
        const std::string dir = FreshDir("lossy");
        const std::string footage = c.input;
        const std::string in = footage.substr(footage.rfind(' ') + 1);
        // 30 frames at 15 per second, 64 x 36 (H.264 4:2:0 needs an even size), a tone.
        Ffmpeg("-f lavfi -i testsrc=size=64x36:rate=15:duration=2 -f lavfi -i sine=frequency=440:duration=2 " +
               footage.substr(0, footage.rfind(' ')) + " \"" + dir + "/" + in + "\"");
        const Outcome run = Vlhost("render Colorize --set Effect=Twilight -i \"" + dir + "/" + in + "\" -o \"" + dir + "/" +
                                   c.output + "\"");
        ASSERT_EQ(run.status, 0) << run.err;
        std::map<std::string, std::string> video = Probe(dir + "/" + c.output, "v:0");
        EXPECT_EQ(video["codec_name"], c.videoCodec);
        EXPECT_EQ(video["width"], "64");
        EXPECT_EQ(video["height"], "36");
        EXPECT_EQ(video["r_frame_rate"], "15/1");
        EXPECT_EQ(video["nb_read_frames"], "30");
        std::map<std::string, std::string> audio = Probe(dir + "/" + c.output, "a:0");
        EXPECT_EQ(audio["codec_name"], c.audioCodec);
        // Every packet copied, the first ones read before the first frame too.
        if (*c.audioCodec != '\0') {
            EXPECT_EQ(audio["duration"], Probe(dir + "/" + in, "a:0")["duration"]);
        } else {
            EXPECT_NE(run.err.find("audio"), std::string::npos) << run.err;
        }
        EXPECT_EQ(Entries(dir), (std::vector<std::string>{in, c.output}));
    }
    // --frames takes the first frames; --codec and --quality choose the encoder; an odd
    // size goes to H.264 in 4:4:4.
    const std::string dir = FreshDir("lossy_options");
    Ffmpeg(std::string(kOpaqueClip) + " -c:v ffv1 \"" + dir + "/in.mkv\"");
    const Outcome cut = Vlhost("render Colorize -i \"" + dir + "/in.mkv\" --frames 5 --codec libx264 --quality 0 -o \"" +
                               dir + "/out.mov\"");
    ASSERT_EQ(cut.status, 0) << cut.err;
    std::map<std::string, std::string> video = Probe(dir + "/out.mov", "v:0");
    EXPECT_EQ(video["codec_name"], "h264");
    EXPECT_EQ(video["pix_fmt"], "yuv444p");
    EXPECT_EQ(video["width"] + "x" + video["height"], "63x35");
    EXPECT_EQ(video["nb_read_frames"], "5");
    for (const char* bad : {"--codec nosuchcodec", "--codec aac", "--codec libx264 --quality 101", "--codec libvpx-vp9 --quality 64"}) {
        const Outcome refused = Vlhost("render Colorize -i \"" + dir + "/in.mkv\" " + bad + " -o \"" + dir + "/bad.mp4\"");
        EXPECT_NE(refused.status, 0) << bad;
        EXPECT_NE(refused.err, "") << bad;
    }
    // Stills of two sizes cannot make one video.
    std::string small, large, error;
    ASSERT_TRUE(vlhost::EncodePng(vlhost::MakeTestCard(16, 8), &small, &error));
    ASSERT_TRUE(vlhost::EncodePng(vlhost::MakeTestCard(18, 8), &large, &error));
    std::ofstream(dir + "/s_1.png", std::ios::binary) << small;
    std::ofstream(dir + "/s_2.png", std::ios::binary) << large;
    const Outcome sizes = Vlhost("render Colorize -i \"" + dir + "/s_%d.png\" --frames 2 -o \"" + dir + "/s.mkv\"");
    EXPECT_NE(sizes.status, 0);
    EXPECT_NE(sizes.err.find("a frame of 18 x 8 in a video of 16 x 8"), std::string::npos) << sizes.err;
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"in.mkv", "out.mov", "s_1.png", "s_2.png"}));
}

TEST(VlhostVideo, StillFormatsInAndOut) {
    const std::string dir = FreshDir("stills");
    // Lossless stills read as their PNG copies read; lossy ones at their size.
    Ffmpeg(std::string(kAlphaClip) + " -frames:v 1 \"" + dir + "/card.png\"");
    Ffmpeg("-i \"" + dir + "/card.png\" -pix_fmt rgba \"" + dir + "/card.tiff\"");
    Ffmpeg("-i \"" + dir + "/card.png\" -pix_fmt bgra \"" + dir + "/card.bmp\"");
    Ffmpeg("-i \"" + dir + "/card.png\" \"" + dir + "/card.jpg\"");
    // WebP's lossless coder drops the colour of transparent pixels: an opaque card for it.
    Ffmpeg(std::string(kOpaqueClip) + " -frames:v 1 \"" + dir + "/opaque.png\"");
    Ffmpeg("-i \"" + dir + "/opaque.png\" -lossless 1 \"" + dir + "/opaque.webp\"");
    for (const char* lossless : {"card.tiff", "card.bmp", "opaque.webp"}) {
        const std::string name = lossless;
        const vlhost::World png = ReadWorld(dir + "/" + name.substr(0, name.find('.')) + ".png");
        const vlhost::World w = ReadWorld(dir + "/" + name);
        EXPECT_EQ(w.width, png.width) << lossless;
        EXPECT_TRUE(w.bytes == png.bytes) << lossless;
    }
    const vlhost::World jpeg = ReadWorld(dir + "/card.jpg");
    EXPECT_EQ(jpeg.width * 1000 + jpeg.height, 65037);
    for (size_t i = 0; i < jpeg.bytes.size(); i += 4) ASSERT_EQ(jpeg.bytes[i], 255) << "JPEG has no alpha";

    // Out: TIFF gives the PNG's bytes; JPEG a picture of the size; a sequence of any of them.
    ASSERT_EQ(Vlhost("render Colorize -i \"" + dir + "/card.png\" -o \"" + dir + "/out.png\"").status, 0);
    ASSERT_EQ(Vlhost("render Colorize -i \"" + dir + "/card.png\" -o \"" + dir + "/out.tif\"").status, 0);
    Ffmpeg("-i \"" + dir + "/out.tif\" -pix_fmt rgba \"" + dir + "/out_tif.png\"");
    EXPECT_TRUE(ReadWorld(dir + "/out_tif.png").bytes == ReadWorld(dir + "/out.png").bytes);
    const Outcome jpg = Vlhost("render Colorize -i \"" + dir + "/card.tiff\" --quality 3 -o \"" + dir + "/out.jpeg\"");
    ASSERT_EQ(jpg.status, 0) << jpg.err;
    std::map<std::string, std::string> probed = Probe(dir + "/out.jpeg", "v:0");
    EXPECT_EQ(probed["codec_name"], "mjpeg");
    EXPECT_EQ(probed["width"] + "x" + probed["height"], "65x37");
    Ffmpeg(std::string(kOpaqueClip) + " -frames:v 3 \"" + dir + "/seq_%02d.jpg\"");
    const Outcome seq = Vlhost("render Grattle -i \"" + dir + "/seq_%02d.jpg\" --frames 3 -o \"" + dir + "/seq_%d.tiff\"");
    ASSERT_EQ(seq.status, 0) << seq.err;
    for (const char* name : {"seq_1.tiff", "seq_2.tiff", "seq_3.tiff"})
        EXPECT_EQ(Probe(dir + "/" + name, "v:0")["codec_name"], "tiff") << name;
    // Formats read but not written, and a numbered video, are refused before anything is written.
    for (const char* bad : {"out.bmp", "out.webp", "out_%d.mp4"}) {
        const Outcome refused = Vlhost("render Colorize -i \"" + dir + "/card.png\" -o \"" + dir + "/" + bad + "\"");
        EXPECT_NE(refused.status, 0) << bad;
        EXPECT_NE(refused.err.find("cannot write"), std::string::npos) << refused.err;
    }
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"card.bmp", "card.jpg", "card.png", "card.tiff", "opaque.png",
                                                       "opaque.webp", "out.jpeg", "out.png", "out.tif", "out_tif.png",
                                                       "seq_01.jpg", "seq_02.jpg", "seq_03.jpg", "seq_1.tiff", "seq_2.tiff",
                                                       "seq_3.tiff"}));
}

// What a static --set renders, for each frame of a keyed one. The frames of a keyed run
// are compared one by one with single-frame runs (Colorize has no noise).
TEST(VlhostVideo, KeysGiveEachFrameTheRenderOfItsInterpolatedValue) {
    auto slider = [](double a, double fa, double b, double fb) {
        return [=](int k) {
            if (k <= fa) return a;
            if (k >= fb) return b;
            return a + (b - a) * ((k - fa) / (fb - fa));
        };
    };
    auto number = [](double v) {
        char text[40];
        std::snprintf(text, sizeof text, "%.17g", v);
        return std::string(text);
    };
    struct Case {
        std::string input;  // "" for the test card (25 frames per second)
        std::string keyed;
        std::function<std::string(int)> same;  // the --set giving frame k's picture
    } cases[] = {
        // Holds before the first key, 10 to 60 from frame 1 to 120 ms (frame 3), then holds.
        {"", "Red1=10@1,60@120ms", [&](int k) { return "Red1=" + number(slider(10, 1, 60, 3)(k)); }},
        // A time between frames (0.1 s at 25 per second is frame 2.5).
        {"", "Intensity=0@0,200@0.1s", [&](int k) { return "Intensity=" + number(slider(0, 0, 200, 2.5)(k)); }},
        // A popup holds each key's choice until the next key.
        {"", "Effect=1@0,Twilight@2,3@4", [](int k) { return std::string("Effect=") + (k < 2 ? "1" : k < 4 ? "5" : "3"); }},
        // The clip's own rate: 10 per second, so 300 ms is frame 3.
        {"clip", "Green1=250@0,0@300ms", [&](int k) { return "Green1=" + number(slider(250, 0, 0, 3)(k)); }},
    };
    const std::string dir = FreshDir("keys");
    Ffmpeg(std::string(kOpaqueClip) + " -frames:v 6 -c:v ffv1 \"" + dir + "/clip.mkv\"");
    Ffmpeg("-i \"" + dir + "/clip.mkv\" -pix_fmt rgba \"" + dir + "/clip_%04d.png\"");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyed);
        const std::string input = c.input.empty() ? "--size 33x17" : "-i \"" + dir + "/clip.mkv\"";
        const Outcome keyed = Vlhost("render Colorize --set Effect=Twilight " + input + " --frames 6 --set \"" + c.keyed +
                                     "\" -o \"" + dir + "/keyed_%04d.png\"");
        ASSERT_EQ(keyed.status, 0) << keyed.err;
        for (int k = 0; k < 6; ++k) {
            const std::string frameInput =
                c.input.empty() ? "--size 33x17" : "-i \"" + Numbered(dir, "clip", k + 1) + "\"";
            const Outcome one = Vlhost("render Colorize --set Effect=Twilight " + frameInput + " --set \"" + c.same(k) +
                                       "\" -o \"" + dir + "/one.png\"");
            ASSERT_EQ(one.status, 0) << one.err;
            EXPECT_TRUE(ReadWorld(Numbered(dir, "keyed", k + 1)).bytes == ReadWorld(dir + "/one.png").bytes)
                << "frame " << k << " should be " << c.same(k);
        }
    }
    // Keyed points move in layer pixels, rounded to 16.16 as --set rounds.
    const Outcome point = Vlhost("render Redezorav --size 40x30 --frames 3 --set \"Center=0,0@0,10.5,3@2\" -o \"" + dir +
                                 "/point_%04d.png\"");
    ASSERT_EQ(point.status, 0) << point.err;
    const Outcome middle = Vlhost("render Redezorav --size 40x30 --set Center=5.25,1.5 -o \"" + dir + "/one.png\"");
    ASSERT_EQ(middle.status, 0) << middle.err;
    EXPECT_TRUE(ReadWorld(Numbered(dir, "point", 2)).bytes == ReadWorld(dir + "/one.png").bytes);
}

TEST(VlhostVideo, BadKeysAreRefusedWithTheirReason) {
    struct Case {
        const char* setting;
        const char* message;
    } cases[] = {
        {"Red1=10@0,300@5", "value 300 for \"Red1\" (float slider) is outside its range 0 to 255"},
        {"Effect=1@0,Nope@5", "no choice \"Nope\" in \"Effect\" (popup)"},
        {"Red1=10@5,20@2", "its keys must go forward in time"},
        {"Red1=10@x", "\"x\" is not a frame number"},
        {"Red1=10@-1", "\"-1\" is not a frame number"},
        {"Red1=10@2.5", "\"2.5\" is not a frame number"},
        {"Red1=10@0,20", "\"20\" at the end has no @FRAME or @TIME"},
        {"Nope=10@0", "unknown parameter \"Nope\""},
    };
    const std::string dir = FreshDir("bad_keys");
    for (const Case& c : cases) {
        const Outcome run = Vlhost("render Colorize --size 8x8 --frames 2 --set \"" + std::string(c.setting) + "\" -o \"" +
                                   dir + "/out_%d.png\"");
        EXPECT_EQ(WEXITSTATUS(run.status), 2) << c.setting;
        EXPECT_EQ(run.err.find("vlhost: "), 0u) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.setting << ": " << run.err;
    }
    EXPECT_TRUE(Entries(dir).empty());
}

// Workers and slices start each frame at the generator state it has one frame after the
// other: a random mode, a reseeding one and a trig one, each with a keyed slider (which
// moves a frame's draws or its seed), give the bytes of the plain run whichever way the
// run is cut.
TEST(VlhostVideo, ParallelRunsAndJoinedSlicesEqualTheRunOneFrameAfterTheOther) {
    const char* const cases[] = {
        "Grattle --set \"Effect=Noise Creator\" --set Colored=on --set \"Amount=40@0,250@11\"",
        "Colorize --set Effect=Greyscale --set \"Intensity=30@2,200@9\"",
        "\"Edge Tool\" --set \"Effect=Grainy Edge\" --set \"Intensity=1@0,64@11\"",
        "Vuriduvore --set \"Effect=Cross Encryption\" --set \"Key8=3@0,250@11\"",
        "Smokel --set \"Effect=Zoom Blur\" --set \"Intensity=0@0,32@11\"",
    };
    const std::string dir = FreshDir("parallel");
    Ffmpeg(std::string(kAlphaClip) + " -c:v ffv1 -pix_fmt bgra \"" + dir + "/in.mkv\"");
    Ffmpeg("-i \"" + dir + "/in.mkv\" -pix_fmt rgba \"" + dir + "/in_%04d.png\"");
    const std::string clip = " -i \"" + dir + "/in.mkv\" ";
    const std::string stills = " -i \"" + dir + "/in_%04d.png\" --frames 12 ";
    auto sameFrames = [&](const char* stem, int firstFrame, int count) {
        for (int k = firstFrame; k < firstFrame + count; ++k)
            EXPECT_TRUE(ReadText(Numbered(dir, stem, k + 1)) == ReadText(Numbered(dir, "ref", k + 1))) << stem << " frame " << k;
    };
    for (const char* render : cases) {
        SCOPED_TRACE(render);
        const std::string command = std::string("render ") + render + clip;
        for (const char* stem : {"ref", "j4", "sliced"})
            for (int k = 1; k <= 12; ++k) std::remove(Numbered(dir, stem, k).c_str());
        const Outcome ref = Vlhost(command + "-o \"" + dir + "/ref_%04d.png\"");
        ASSERT_EQ(ref.status, 0) << ref.err;
        const Outcome parallel = Vlhost(command + "-j 4 -o \"" + dir + "/j4_%04d.png\"");
        ASSERT_EQ(parallel.status, 0) << parallel.err;
        sameFrames("j4", 0, 12);
        // Three slices into one folder make the run's files, each slice with other workers;
        // the middle one reads the clip's frames as PNG files (the frames before it sized
        // by their headers alone).
        for (const std::string& slice : {clip + "--range 0:5", stills + "--range 5:4 -j 2", clip + "--range 9:3 -j 8"}) {
            const Outcome run = Vlhost(std::string("render ") + render + slice + " -o \"" + dir + "/sliced_%04d.png\"");
            ASSERT_EQ(run.status, 0) << slice << ": " << run.err;
        }
        sameFrames("sliced", 0, 12);
        // A lossless video of the whole run, and one of a slice, hold the same pictures.
        const Outcome whole = Vlhost(command + "-j 4 -o \"" + dir + "/whole.mkv\"");
        ASSERT_EQ(whole.status, 0) << whole.err;
        const Outcome slice = Vlhost(command + "-j 3 --range 4:5 -o \"" + dir + "/slice.mov\"");
        ASSERT_EQ(slice.status, 0) << slice.err;
        const std::vector<vlhost::World> wholeFrames = DecodedFrames(dir + "/whole.mkv", dir);
        const std::vector<vlhost::World> sliceFrames = DecodedFrames(dir + "/slice.mov", dir);
        ASSERT_EQ(wholeFrames.size(), 12u);
        ASSERT_EQ(sliceFrames.size(), 5u);
        for (int k = 0; k < 12; ++k) {
            const std::vector<uint8_t> expected = ReadWorld(Numbered(dir, "ref", k + 1)).bytes;
            EXPECT_TRUE(wholeFrames[size_t(k)].bytes == expected) << "whole.mkv frame " << k;
            if (k >= 4 && k < 9) {
                EXPECT_TRUE(sliceFrames[size_t(k - 4)].bytes == expected) << "slice.mov frame " << k;
            }
        }
    }
}

// A range past the input's end is refused before anything is read or written; so is a
// range of several frames into one still.
TEST(VlhostVideo, RangesOutsideTheRunAreRefused) {
    const std::string dir = FreshDir("bad_ranges");
    Ffmpeg(std::string(kOpaqueClip) + " -c:v ffv1 \"" + dir + "/in.mkv\"");
    // The arguments after "render Colorize -j 2", and what the error line says.
    const std::pair<const char*, const char*> refusals[] = {
        {"-i in.mkv --range 10:3 -o out_%d.png", "--range 10:3 ends at frame 12, past the input's 12 frames (0 to 11)"},
        {"-i in.mkv --range 12:1 -o out.mkv", "past the input's 12 frames"},
        {"-i in.mkv --frames 4 --range 2:3 -o out_%d.png", "past the input's 4 frames"},
        {"--size 8x8 --range 1:1 -o out.png", "past the input's 1 frames"},
        {"--size 8x8 --frames 3 --range 0:2 -o out.png", "--range of 2 frames needs an output pattern"},
    };
    for (const auto& [args, message] : refusals) {
        const Outcome run = Shell("cd \"" + dir + "\" && " + VlhostCommand(std::string("render Colorize -j 2 ") + args));
        EXPECT_EQ(WEXITSTATUS(run.status), 2) << args;
        EXPECT_NE(run.err.find(message), std::string::npos) << args << ": " << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"in.mkv"});
}

// vlhost started in the background with its output discarded; its process id.
pid_t StartVlhost(const std::vector<std::string>& args) {
    std::vector<std::string> all = {VLHOST_PATH, "--plugins", VL_PLUGIN_DIR};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    return child;
}

TEST(VlhostVideo, AnInterruptedRunLeavesNoOutput) {
    const std::string dir = FreshDir("interrupted_video");
    // 300 frames: far more than the few the signal waits for.
    Ffmpeg("-f lavfi -i testsrc=size=320x180:rate=25:duration=12 -c:v ffv1 \"" + dir + "/in.mkv\"");
    std::ofstream(dir + "/out.mp4") << "earlier";
    // One after the other and on workers: the workers leave the signal to the thread that
    // stages the files.
    const struct {
        const char* jobs;
        int sig;
    } runs[] = {{"1", SIGINT}, {"1", SIGTERM}, {"4", SIGINT}, {"4", SIGTERM}};
    for (const auto& [jobs, sig] : runs) {
        SCOPED_TRACE(std::string("-j ") + jobs + ", signal " + std::to_string(sig));
        const pid_t child = StartVlhost({"render", "Grattle", "-i", dir + "/in.mkv", "-j", jobs, "-o", dir + "/out.mp4"});
        ASSERT_GT(child, 0);
        // The muxer has written some frames once its temporary file holds data.
        bool started = false;
        for (int wait = 0; wait < 3000 && !started; ++wait) {
            for (const std::string& name : Entries(dir)) {
                struct stat st;
                if (name.rfind(".out.mp4.vlhost-new-", 0) == 0 && stat((dir + "/" + name).c_str(), &st) == 0 &&
                    st.st_size > 0)
                    started = true;
            }
            if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(started);
        kill(child, sig);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "it ended before the signal: " << status;
        EXPECT_EQ(Entries(dir), (std::vector<std::string>{"in.mkv", "out.mp4"}));
        EXPECT_EQ(ReadText(dir + "/out.mp4"), "earlier");
    }
}

TEST(VlhostVideo, ProgressOnATerminalOnly) {
    const std::string dir = FreshDir("progress");
    const std::string onTerminal = std::string("python3 \"") + VL_TEST_SOURCE_DIR + "/support/on_a_terminal.py\" ";
    const std::string render = "render Colorize --size 64x36 --frames 5 -o \"" + dir + "/out_%d.png\"";
    const Outcome shown = Shell(onTerminal + VlhostCommand(render));
    ASSERT_EQ(shown.status, 0) << shown.out << shown.err;
    EXPECT_NE(shown.out.find("\rvlhost: frame 5 of 5, "), std::string::npos) << shown.out;
    EXPECT_EQ(shown.out.back(), '\n') << "the line is ended";
    const Outcome quiet = Shell(onTerminal + VlhostCommand(render + " --quiet"));
    ASSERT_EQ(quiet.status, 0) << quiet.out << quiet.err;
    EXPECT_EQ(quiet.out, "");
    const Outcome piped = Vlhost(render);
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.err, "");
    // An error after some frames starts its line on a line of its own.
    std::string png, error;
    ASSERT_TRUE(vlhost::EncodePng(vlhost::MakeTestCard(64, 36), &png, &error));
    std::ofstream(dir + "/in_1.png", std::ios::binary) << png;
    const Outcome failed =
        Shell(onTerminal + VlhostCommand("render Colorize -i \"" + dir + "/in_%d.png\" --frames 2 -o \"" + dir + "/o_%d.png\""));
    EXPECT_NE(failed.status, 0);
    EXPECT_NE(failed.out.find("frame 1 of 2"), std::string::npos) << failed.out;
    EXPECT_NE(failed.out.find("\r\nvlhost: cannot read image"), std::string::npos) << failed.out;
}

}  // namespace
