// vlhost end to end: the built binary and libraries, driven as a user drives them.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "about_texts.h"
#include "harness.h"
#include "image_io.h"
#include "plugin_finder.h"

namespace {

#if defined(_WIN32)
// File ending the list command prints straight after the library name, with a tab behind it; the
// first test matches "VLTinter", this suffix and the tab as one piece.
const char kLibrarySuffix[] = ".AEX";
#else
const char kLibrarySuffix[] = ".so";
#endif

// Only joins the path. The directory is made by Vlhost(), so a test that writes a file of its own
// needs a Vlhost() call before it.
std::string Tmp(const std::string& name) { return std::string(VL_TEST_TMP) + "/" + name; }

// status is the raw result of std::system. On POSIX systems that is a wait status (exit code 1
// usually arrives as 256), so the tests compare it with 0 and nothing else.
struct Outcome {
    int status;
    std::string out, err;
};

// Runs the binary to its end and returns what it wrote. The arguments go to the shell as they
// stand, so callers put quotes around their paths. A second call in the same test overwrites the
// capture files, which does no harm because their text is already copied into the Outcome.
Outcome Vlhost(const std::string& args) {
    vlhost::MakeDirectory(VL_TEST_TMP);
    // Per-test capture files: ctest runs the tests in parallel.
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The name leaves out the suite, so two tests of the same name in different suites would write
    // to the same files when run in parallel.
    const std::string outFile = Tmp(test + ".stdout"), errFile = Tmp(test + ".stderr");
    const std::string cmd = std::string("\"") + VLHOST_PATH + "\" --plugins \"" + VL_PLUGIN_DIR + "\" " + args +
                            " >\"" + outFile + "\" 2>\"" + errFile + "\"";
#if defined(_WIN32)
    // cmd.exe /c drops the first and the last quote of a line with more than two.
    const int status = std::system(("\"" + cmd + "\"").c_str());
#else
    const int status = std::system(cmd.c_str());
#endif
    // A file that cannot be opened gives an empty string rather than an error, so a failed capture
    // shows up only in the checks on its text.
    auto slurp = [](const std::string& path) {
        std::ifstream f(path);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    };
    return Outcome{status, slurp(outFile), slurp(errFile)};
}

// True for directories as well as files; any failure of stat counts as absent.
bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

TEST(Vlhost, ListsAndDescribesThePlugins) {
    const Outcome list = Vlhost("list");
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find(std::string("VLTinter") + kLibrarySuffix + "\tColorize\tVivid Lantern\t1.0.0"),
              std::string::npos)
        << list.out;

    const Outcome json = Vlhost("params Colorize --json");
    ASSERT_EQ(json.status, 0) << json.err;
    // rfind with position 0 tests only the start of the text, so a result of 0 means "begins
    // with"; find would also accept the text further on.
    EXPECT_EQ(json.out.rfind("{\"effect\": \"Colorize\", \"num_params\": 10, \"params\": [", 0), 0u) << json.out;
    // 0.0500000007 is the float nearest 0.05 at nine significant digits, enough to restore any
    // float exactly.
    EXPECT_NE(json.out.find("{\"index\": 4, \"name\": \"Blue1\", \"param_type\": 10, \"u\": {\"valid_min\": 1, "
                            "\"valid_max\": 255, \"slider_min\": 1, \"slider_max\": 255, \"value\": 75, \"dephault\": 75, "
                            "\"precision\": 2, \"display_flags\": 0, \"fs_flags\": 0, \"curve_tolerance\": 0.0500000007}}"),
              std::string::npos);
    // The library name selects the plug-in just as the effect name does.
    EXPECT_EQ(Vlhost("params VLTinter").status, 0);
}

TEST(Vlhost, RendersTheSameBytesAsTheLinkedPlugin) {
    // The test card through the library, against the same frame rendered in-process.
    const std::string out = Tmp("tinter_mode5.png");
    // A picture left by an earlier run must not pass for the result of this one.
    std::remove(out.c_str());
    const Outcome run = Vlhost("render Colorize --size 33x17 --set Effect=Twilight --set Red2=40.25 --pad 5 -o \"" + out + "\"");
    ASSERT_EQ(run.status, 0) << run.err;
    vlhost::World got;
    std::string error;
    ASSERT_TRUE(vlhost::ReadImage(out, &got, &error)) << error;
    // The picture holds the padding too: 28 columns of image and 5 of padding.
    ASSERT_EQ(got.width, 33);

    vltest::Effect fx;
    // The same choice the command line makes by its name, Twilight, here given by its number.
    fx.Set("Effect", "5");
    fx.Set("Red2", "40.25");
    vlhost::World in = vlhost::MakeTestCard(33, 17);
    // Does what --pad 5 asks for: 33 - 5 = 28 visible columns, while the last five stay in each
    // row as padding.
    in.width = 28;
    vlhost::World expected = fx.Render(in);
    // Back to 33, so the expected frame has the size of the picture read back and its padding
    // columns count as pixels.
    expected.width = 33;
    EXPECT_EQ(vltest::FirstDifference(got, expected), "");

    // The written picture reads back as an input: padding columns stay in the rows.
    const std::string again = Tmp("tinter_again.png");
    ASSERT_EQ(Vlhost("render VLTinter -i \"" + out + "\" -o \"" + again + "\"").status, 0);
    EXPECT_TRUE(Exists(again));
}

// Both frames have the same card and settings, so a generator started afresh for each frame would
// give two equal pictures.
TEST(Vlhost, FramesRunTheGeneratorOn) {
    const Outcome run = Vlhost("render Colorize --size 8x8 --set Effect=Greyscale --frames 2 -o \"" + Tmp("grey_%02d.png") + "\"");
    ASSERT_EQ(run.status, 0) << run.err;
    vlhost::World a, b;
    std::string error;
    ASSERT_TRUE(vlhost::ReadImage(Tmp("grey_01.png"), &a, &error)) << error;
    ASSERT_TRUE(vlhost::ReadImage(Tmp("grey_02.png"), &b, &error)) << error;
    EXPECT_NE(vltest::FirstDifference(a, b), "");
}

TEST(Vlhost, ErrorsLeaveNoOutputFile) {
    // No test may create this file, or the unreadable input case would lose its meaning.
    const std::string missing = Tmp("no_such_input.png");
    struct Case { std::string args; std::string message; } cases[] = {
        {"render Nonesuch", "unknown plug-in"},
        {"render Colorize --set Nonesuch=1", "unknown parameter"},
        {"render Colorize --set Red1=256", "outside its range"},
        {"render Colorize --set Red1=abc", "not a number"},
        {"render Colorize --set Effect=Sepia", "no choice"},
        {"render Colorize --set Effect=11", "no choice"},
        {"render Colorize --set 42=1", "no parameter with index"},
        {"render Colorize -i \"" + missing + "\"", "cannot read image"},
        {"render Colorize --size 10x10 --pad 10", "must be smaller than the image width"},
        {"render Colorize --frames 2", "needs an output pattern"},
        {"render Colorize --frames 0", "--frames must be"},
        {"render Colorize --bogus", "unknown option"},
    };
    // Every case gets a plain output name without a number pattern, and that is what makes
    // "--frames 2" fail. The checks are EXPECTs, so one bad case does not hide those after it.
    for (const Case& c : cases) {
        const std::string out = Tmp("must_not_exist.png");
        std::remove(out.c_str());
        const Outcome run = Vlhost(c.args + " -o \"" + out + "\"");
        EXPECT_NE(run.status, 0) << c.args;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.args << ": " << run.err;
        // One newline means the error is a single line, with no usage text or second message after
        // it.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_FALSE(Exists(out)) << c.args;
        EXPECT_FALSE(Exists(out + ".part")) << c.args;
    }
    // A missing frame of an input pattern leaves none of the other frames behind.
    vlhost::World card = vlhost::MakeTestCard(8, 8);
    std::string png, error;
    ASSERT_TRUE(vlhost::EncodePng(card, &png, &error));
    ASSERT_TRUE(vlhost::WriteFileAtomically(Tmp("seq_1.png"), png, &error));
    // Frame 1 can be read and frame 2 cannot, so the run fails midway. res_1.png is removed as
    // well, since a leftover would look like output of this run.
    std::remove(Tmp("seq_2.png").c_str());
    std::remove(Tmp("res_1.png").c_str());
    const Outcome run = Vlhost("render Colorize --frames 2 -i \"" + Tmp("seq_%d.png") + "\" -o \"" + Tmp("res_%d.png") + "\"");
    EXPECT_NE(run.status, 0);
    EXPECT_FALSE(Exists(Tmp("res_1.png")));
}

#if !defined(_WIN32)
// On Windows the command shows the modal box; the Windows user-interface tests drive it.
TEST(Vlhost, AboutPrintsTheBoxTexts) {
    const Outcome run = Vlhost("about Grid");
    ASSERT_EQ(run.status, 0) << run.err;
    // The macros join the neighbouring literals at compile time, so they must be string literals
    // themselves.
    const std::string expected = std::string("About Vivid Lantern (Grid, ") + VL_PLUGIN_DIR +
                                 "/VLLattix.so)\n"
                                 "  Vivid Lantern v.1.6. Plug-Ins for Adobe\u00ae AfterEffects\u00ae\n"
                                 "  " VL_ABOUT_CREDIT_1 "\n"
                                 "    link: vividlantern.example.com -> " VL_HOME_PAGE_1 "\n";
    EXPECT_EQ(run.out.rfind(expected, 0), 0u) << run.out;
    // The help line names the .AEX file even here, where the first line of the box gives the
    // library as .so.
    EXPECT_NE(run.out.find("[Help] opens manual.htm beside VLLattix.AEX"), std::string::npos) << run.out;
    EXPECT_NE(Vlhost("about").status, 0);
    EXPECT_NE(Vlhost("about Grid extra").status, 0);
    EXPECT_NE(Vlhost("about Nonesuch").err.find("unknown plug-in"), std::string::npos);
}
#endif

TEST(Vlhost, GalleryShowsEveryMode) {
    const std::string dir = Tmp("gallery");
    // Only the parent directory is made by the test; the gallery directory is left to the command.
    const Outcome run = Vlhost("gallery --size 64x36 -o \"" + dir + "\"");
    ASSERT_EQ(run.status, 0) << run.err;
    std::ifstream html(dir + "/index.html");
    std::stringstream s;
    s << html.rdbuf();
    EXPECT_NE(s.str().find("Colorize: RGB Saturation"), std::string::npos);
    EXPECT_TRUE(Exists(dir + "/VLTinter_10.png"));
}

TEST(Images, DamagedFilesAreRefusedCleanly) {
    // A damaged JPEG header that once drove the image library's Huffman table builder out
    // of bounds: only PNG is decoded, so it is refused before any table is built.
    const unsigned char damagedJpeg[] = {
        0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xd8, 0xff, 0xc4, 0xc4, 0xc4, 0x00, 0x72, 0x65, 0x41,
        0x64, 0x65, 0x5c, 0x72, 0x65, 0x2d, 0x66, 0x72, 0x61, 0x6d, 0x65, 0x73, 0x5c, 0x33, 0x5c, 0x2d,
        0x69, 0x5c, 0x69, 0x2d, 0x2d, 0x66, 0x72, 0x61, 0x6d, 0x65, 0x73, 0x5c, 0x33, 0x5c, 0x2d, 0x69,
        0x5c, 0x69, 0x6e, 0x5f, 0x70, 0x61, 0x64, 0x5c, 0x66, 0x12, 0x5c, 0x72, 0x65, 0x41, 0x64, 0x65,
        0x72, 0x5c, 0x43, 0x6f, 0x6c, 0x6f, 0x72, 0x69, 0x7a, 0x65, 0x5c, 0x2d, 0x69, 0x5c, 0x69, 0x2d,
        0x2d, 0x66, 0x72, 0x61, 0x6d, 0x65, 0x73, 0x5c, 0x33, 0x5c, 0x2d, 0x69, 0x5c, 0x61, 0x6e, 0x5f,
        0x70, 0x61, 0x64, 0x5c, 0x66, 0x12, 0x5c, 0x72, 0x65, 0x41, 0x64, 0x65, 0x72, 0x5c, 0x43, 0x6f,
        0x6c, 0x6f, 0x2d, 0x66, 0x72, 0x61, 0x6d, 0x65, 0x73, 0x5c, 0x34, 0x5c, 0x2d, 0x69, 0x5c, 0x69,
        0x2d, 0x2d, 0x66, 0x72, 0x61, 0x6d, 0x65, 0x73, 0x5c, 0x33, 0xc4, 0xff, 0xff, 0xff, 0xff, 0xff,
        0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xc3, 0xff, 0xff, 0xff,
    };
    vlhost::World image;
    std::string error;
    // The length is passed because the data holds zero bytes: built from the pointer alone, the
    // string would end after 12 bytes.
    EXPECT_FALSE(vlhost::DecodeImage(std::string(reinterpret_cast<const char*>(damagedJpeg), sizeof damagedJpeg), &image, &error));
    EXPECT_FALSE(error.empty());
    // A PNG cut short, and one with a flipped byte in its header, are refused too.
    std::string png;
    ASSERT_TRUE(vlhost::EncodePng(vlhost::MakeTestCard(6, 4), &png, &error));
    EXPECT_FALSE(vlhost::DecodeImage(png.substr(0, png.size() / 2), &image, &error));
    std::string corrupt = png;
    // Byte 20 is the top byte of the height in the PNG header. Flipping it turns 4 into
    // 0x7f000004, and the header's checksum no longer matches.
    corrupt[20] = char(corrupt[20] ^ 0x7f);
    EXPECT_FALSE(vlhost::DecodeImage(corrupt, &image, &error));
    // The undamaged bytes must still decode, which shows that the refusals above come from the
    // damage and not from the encoder.
    ASSERT_TRUE(vlhost::DecodeImage(png, &image, &error)) << error;
    EXPECT_EQ(image.width, 6);
}

}  // namespace
