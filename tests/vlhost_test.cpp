// vlhost end to end: the built binary and libraries, driven as a user drives them.
#include <sys/stat.h>
#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <csignal>
#include <functional>
#include <vector>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "about_texts.h"
#include "folders.h"
#include "harness.h"
#include "image_io.h"
#include "cli.h"
#include "output_files.h"
#include "pipl_reader.h"
#include "plugin_finder.h"

namespace {

#if defined(_WIN32)
const char kLibrarySuffix[] = ".AEX";
#else
// Joined to base names such as VLTinter, both to build paths in the plug-in folder and to match
// the file names that "list" prints.
const char kLibrarySuffix[] = ".so";
#endif

// Only joins the path and creates nothing. The tests share this one folder and may run at the same
// time, so each test needs file names of its own.
std::string Tmp(const std::string& name) { return std::string(VL_TEST_TMP) + "/" + name; }

// status is what std::system returned, not the exit code: on POSIX it is a wait status, where exit
// code 2 reads as 512. The tests therefore compare it with zero only.
struct Outcome {
    int status;
    std::string out, err;
};

// vlhost with the plug-ins of dir; prefix goes before the command (a shell setting).
Outcome VlhostIn(const std::string& dir, const std::string& args, const std::string& prefix = "") {
    // The folder has to exist before the shell runs, because the shell opens the two redirected
    // files in it before it starts vlhost.
    vlhost::MakeDirectory(VL_TEST_TMP);
    // Per-test capture files: ctest runs the tests in parallel.
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Only the test's name goes in, without its suite, so names must differ across suites too.
    // Several runs within one test overwrite the same pair of files, which works because each
    // run's text is read before the next one starts.
    const std::string outFile = Tmp(test + ".stdout"), errFile = Tmp(test + ".stderr");
    // The program, the folder and the capture files are quoted here, while args is pasted in as it
    // stands: callers quote paths of their own. The prefix runs in the same shell ahead of vlhost,
    // so a limit or a trap set there carries over to it.
    const std::string cmd = prefix + "\"" + VLHOST_PATH + "\" --plugins \"" + dir + "\" " + args + " >\"" + outFile +
                            "\" 2>\"" + errFile + "\"";
#if defined(_WIN32)
    // cmd.exe /c drops the first and the last quote of a line with more than two.
    const int status = std::system(("\"" + cmd + "\"").c_str());
#else
    const int status = std::system(cmd.c_str());
#endif
    // Opened in text mode, so line ends arrive as a single '\n' on every platform and the tests
    // can count message lines. A file that cannot be opened gives "".
    auto slurp = [](const std::string& path) {
        std::ifstream f(path);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    };
    return Outcome{status, slurp(outFile), slurp(errFile)};
}

Outcome Vlhost(const std::string& args) { return VlhostIn(VL_PLUGIN_DIR, args); }

// Binary mode keeps every byte, as the comparisons of whole images and libraries need. A missing
// file also gives "", so where the difference matters a test lists the folder with Entries or
// asserts that the text is not empty.
std::string ReadText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Replaces what the file held. The unnamed stream is destroyed at the end of the statement, which
// flushes and closes the file before the caller starts a process that reads it.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A fresh empty folder under the test folder.
std::string FreshDir(const std::string& name) {
    vltest::MakeFreshFolder(Tmp(name));
    return Tmp(name);
}

using vltest::Entries;

// A failed encoding marks the test as failed but does not stop it: the caller then gets whatever
// png holds.
std::string TestCardPng(int32_t w, int32_t h) {
    std::string png, error;
    EXPECT_TRUE(vlhost::EncodePng(vlhost::MakeTestCard(w, h), &png, &error)) << error;
    return png;
}

// True for folders and devices as well as files, and it follows links. Any failure of stat counts
// as absent.
bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

TEST(Vlhost, ListsAndDescribesThePlugins) {
    const Outcome list = Vlhost("list");
    ASSERT_EQ(list.status, 0) << list.err;
    // The fields are separated by tabs. Starting the match at the file name leaves open what the
    // line prints before it.
    EXPECT_NE(list.out.find(std::string("VLTinter") + kLibrarySuffix + "\tColorize\tVivid Lantern\t1.0.0"),
              std::string::npos)
        << list.out;

    const Outcome json = Vlhost("params Colorize --json");
    ASSERT_EQ(json.status, 0) << json.err;
    // rfind with position 0 can match only at the very start, so this is a "starts with" check:
    // nothing may come before the JSON.
    EXPECT_EQ(json.out.rfind("{\"effect\": \"Colorize\", \"num_params\": 10, \"params\": [", 0), 0u) << json.out;
    // The curve tolerance is 0.05 held as a float: the nearest float is 0.050000000745..., which
    // nine significant digits show as 0.0500000007. Other digits here would mean that the value
    // was rounded or widened differently on its way out.
    EXPECT_NE(json.out.find("{\"index\": 4, \"name\": \"Blue1\", \"param_type\": 10, \"u\": {\"valid_min\": 1, "
                            "\"valid_max\": 255, \"slider_min\": 1, \"slider_max\": 255, \"value\": 75, \"dephault\": 75, "
                            "\"precision\": 2, \"display_flags\": 0, \"fs_flags\": 0, \"curve_tolerance\": 0.0500000007}}"),
              std::string::npos);
    // A plug-in can be named by its library's base name as well as by its effect name.
    EXPECT_EQ(Vlhost("params VLTinter").status, 0);
}

TEST(Vlhost, UsageForTheProgramAndEachCommand) {
    struct Case {
        std::string args;
        int status;
        bool onStdout;     // the usage on stdout, or with the error on stderr
        std::string text;  // a line the usage holds
    } cases[] = {
        {"", 2, false, "usage: vlhost [--plugins DIR] COMMAND ..."},
        {"help", 0, true, "  render PLUGIN [-i IN] -o OUT"},
        {"--help", 0, true, "  help [COMMAND]"},
        {"help render", 0, true, "usage: vlhost [--plugins DIR] render PLUGIN [-i IN] -o OUT [options]"},
        {"render --help", 0, true, "  --set NAME=V@W,V@W"},
        {"render Colorize -o x.png --help", 0, true, "  --quiet"},
        {"params --help", 0, true, "usage: vlhost [--plugins DIR] params PLUGIN [--json]"},
        {"gallery --help", 0, true, "usage: vlhost [--plugins DIR] gallery -o DIR"},
        {"help nope", 2, false, "unknown command \"nope\""},
    };
    // Both sides are reduced to zero or non-zero because std::system does not return the plain
    // exit code everywhere. The 2 in the table thus says "fails", and its exact value is not
    // compared.
    for (const Case& c : cases) {
        const Outcome run = Vlhost(c.args);
        EXPECT_EQ(run.status != 0, c.status != 0) << c.args;
        EXPECT_NE((c.onStdout ? run.out : run.err).find(c.text), std::string::npos) << c.args << ": " << run.out << run.err;
    }
}

TEST(Vlhost, RendersTheSameBytesAsTheLinkedPlugin) {
    // The test card through the library, against the same frame rendered in-process.
    const std::string out = Tmp("tinter_mode5.png");
    // Without this, a picture left by an earlier run could be read back as if this run had written
    // it.
    std::remove(out.c_str());
    // The choice is given by its name here and by its number, 5, in the in-process render below,
    // so the test also ties "Twilight" to 5. The fraction in 40.25 has to survive the command line
    // unrounded for the bytes to agree.
    const Outcome run = Vlhost("render Colorize --size 33x17 --set Effect=Twilight --set Red2=40.25 --pad 5 -o \"" + out + "\"");
    ASSERT_EQ(run.status, 0) << run.err;
    vlhost::World got;
    std::string error;
    ASSERT_TRUE(vlhost::ReadImage(out, &got, &error)) << error;
    ASSERT_EQ(got.width, 33);

    vltest::Effect fx;
    fx.Set("Effect", "5");
    fx.Set("Red2", "40.25");
    // Does by hand what --pad 5 asks for: the card is made 33 wide, then its width is cut to 33 -
    // 5 = 28 while the rows keep their length, so the last five columns become padding. Widening
    // the result to 33 again brings those columns into the comparison, since the written picture
    // holds them too.
    vlhost::World in = vlhost::MakeTestCard(33, 17);
    in.width = 28;
    vlhost::World expected = fx.Render(in);
    expected.width = 33;
    EXPECT_EQ(vltest::FirstDifference(got, expected), "");

    // The written picture reads back as an input: padding columns stay in the rows.
    const std::string again = Tmp("tinter_again.png");
    // Named by library this time and run with the default settings. Only success and the presence
    // of a file are checked, not the pixels.
    ASSERT_EQ(Vlhost("render VLTinter -i \"" + out + "\" -o \"" + again + "\"").status, 0);
    EXPECT_TRUE(Exists(again));
}

TEST(Vlhost, FramesRunTheGeneratorOn) {
    // Both frames have the same settings and no input file, so they can differ only through state
    // that frame 1 leaves for frame 2. A generator seeded afresh for each frame would make them
    // equal. Numbering starts at 1, giving grey_01 and grey_02.
    const Outcome run = Vlhost("render Colorize --size 8x8 --set Effect=Greyscale --frames 2 -o \"" + Tmp("grey_%02d.png") + "\"");
    ASSERT_EQ(run.status, 0) << run.err;
    vlhost::World a, b;
    std::string error;
    ASSERT_TRUE(vlhost::ReadImage(Tmp("grey_01.png"), &a, &error)) << error;
    ASSERT_TRUE(vlhost::ReadImage(Tmp("grey_02.png"), &b, &error)) << error;
    EXPECT_NE(vltest::FirstDifference(a, b), "");
}

TEST(Vlhost, ErrorsLeaveNoOutputFile) {
    const std::string missing = Tmp("no_such_input.png");
    // Each message is a fragment of the expected error. The loop adds the same -o to each case, a
    // plain name without %d, which is what makes "--frames 2" fail. "--size 10x10 --pad 10" sits
    // on the limit: 10 columns of padding would leave no image.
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
        {"render Colorize -j 0", "-j must be a whole number from 1 to 256"},
        {"render Colorize -j 257", "-j must be"},
        {"render Colorize -j two", "-j must be"},
        {"render Colorize -j 1.5", "-j must be"},
        {"render Colorize --range 3", "--range takes FIRST:COUNT"},
        {"render Colorize --range 0:0", "--range COUNT must be"},
        {"render Colorize --range -1:2", "--range FIRST must be"},
        {"render Colorize --range 1:x", "--range COUNT must be"},
    };
    for (const Case& c : cases) {
        const std::string out = Tmp("must_not_exist.png");
        std::remove(out.c_str());
        const Outcome run = Vlhost(c.args + " -o \"" + out + "\"");
        EXPECT_NE(run.status, 0) << c.args;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.args << ": " << run.err;
        // Exactly one line: an error in the options prints its message alone, without the usage
        // text after it.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_FALSE(Exists(out)) << c.args;
        EXPECT_FALSE(Exists(out + ".part")) << c.args;
    }
    // A missing frame of an input pattern leaves none of the other frames behind.
    std::string error;
    // Only the first of the two input frames exists. Frame 1 can be read and rendered, and the run
    // fails at frame 2, by which time res_1.png must not have been put in place. Any res_1.png of
    // an earlier run is removed first so that the check means something.
    ASSERT_TRUE(vlhost::WriteFileAtomically(Tmp("seq_1.png"), TestCardPng(8, 8), &error)) << error;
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
    // Only the beginning of the output is spelled out, and it is matched with rfind at position 0.
    // The credit and the address come from the same macros as the box, so a change of those texts
    // needs no change here.
    const std::string expected = std::string("About Vivid Lantern (Grid, ") + VL_PLUGIN_DIR +
                                 "/VLLattix.so)\n"
                                 "  Vivid Lantern v.1.6. Plug-Ins for Adobe\u00ae AfterEffects\u00ae\n"
                                 "  " VL_ABOUT_CREDIT_1 "\n"
                                 "    link: vividlantern.example.com -> " VL_HOME_PAGE_1 "\n";
    EXPECT_EQ(run.out.rfind(expected, 0), 0u) << run.out;
    // The text keeps the .AEX name although the library loaded in this build is VLLattix.so.
    EXPECT_NE(run.out.find("[Help] opens manual.htm beside VLLattix.AEX"), std::string::npos) << run.out;
    // The command takes exactly one plug-in: none and two are both errors.
    EXPECT_NE(Vlhost("about").status, 0);
    EXPECT_NE(Vlhost("about Grid extra").status, 0);
    EXPECT_NE(Vlhost("about Nonesuch").err.find("unknown plug-in"), std::string::npos);
}
#endif

TEST(Vlhost, GalleryShowsEveryMode) {
    const std::string dir = Tmp("gallery");
    const Outcome run = Vlhost("gallery --size 64x36 -o \"" + dir + "\"");
    ASSERT_EQ(run.status, 0) << run.err;
    std::ifstream html(dir + "/index.html");
    std::stringstream s;
    s << html.rdbuf();
    EXPECT_NE(s.str().find("Colorize: RGB Saturation"), std::string::npos);
    // 10 is the number just below the Effect=11 that ErrorsLeaveNoOutputFile expects to be
    // refused, so this picture shows that the gallery went on to the end of the choices.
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
    // The length is passed explicitly because the data holds a zero byte: a string built from the
    // pointer alone would end there.
    EXPECT_FALSE(vlhost::DecodeImage(std::string(reinterpret_cast<const char*>(damagedJpeg), sizeof damagedJpeg), &image, &error));
    EXPECT_FALSE(error.empty());
    // A PNG cut short, and one with a flipped byte in its header, are refused too.
    std::string png;
    ASSERT_TRUE(vlhost::EncodePng(vlhost::MakeTestCard(6, 4), &png, &error));
    EXPECT_FALSE(vlhost::DecodeImage(png.substr(0, png.size() / 2), &image, &error));
    std::string corrupt = png;
    // A PNG starts with an 8-byte signature, then the header chunk's 4-byte length and 4-byte
    // type, so the width is at bytes 16 to 19 and the height at 20 to 23, high byte first.
    // Flipping byte 20 turns the height 4 into 0x7f000004, about 2.1 billion rows, and the chunk's
    // checksum no longer matches either. The decoder must refuse it without trying to get memory
    // for such an image.
    corrupt[20] = char(corrupt[20] ^ 0x7f);
    EXPECT_FALSE(vlhost::DecodeImage(corrupt, &image, &error));
    // The same image object is used again after three refusals, so a failed decode must leave it
    // fit for the next one.
    ASSERT_TRUE(vlhost::DecodeImage(png, &image, &error)) << error;
    EXPECT_EQ(image.width, 6);
}

// A failed run leaves every file that was there as it was, and nothing of its own.
TEST(VlhostOutputs, AFailedRunChangesNoFile) {
    // Frame 3's folder is missing: frames 1 and 2 must not replace the files already there.
    const std::string dir = FreshDir("failed_run");
    for (const char* sub : {"/out_1", "/out_2"}) {
        vlhost::MakeDirectory(dir + sub);
        WriteText(dir + sub + "/f.png", std::string("earlier ") + sub);
    }
    // The frame number is in the folder's name, so frame 3 is the first whose folder does not
    // exist. Frames 1 and 2 are complete by then and may exist only as staged files, not under
    // their final names.
    const Outcome run = Vlhost("render Colorize --size 8x8 --frames 3 -o \"" + dir + "/out_%d/f.png\"");
    EXPECT_EQ(run.status != 0, true);
    EXPECT_NE(run.err.find("out_3/f.png"), std::string::npos) << run.err;
    for (const char* sub : {"/out_1", "/out_2"}) {
        EXPECT_EQ(ReadText(dir + sub + "/f.png"), std::string("earlier ") + sub);
        // The folder's whole content is compared, so a temporary file left behind fails the test
        // whatever its name is.
        EXPECT_EQ(Entries(dir + sub), std::vector<std::string>{"f.png"});
    }
    // A file of the user's that happens to carry a temporary-looking name is never touched.
    WriteText(dir + "/keep.png.part", "the user's own");
    // The output's name plus ".part" is already taken by the user's file. The run has to stage its
    // picture under some other name and leave that file alone, even though it succeeds.
    ASSERT_EQ(Vlhost("render Colorize --size 8x8 -o \"" + dir + "/keep.png\"").status, 0);
    EXPECT_EQ(ReadText(dir + "/keep.png.part"), "the user's own");
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"keep.png", "keep.png.part", "out_1", "out_2"}));
}

#if !defined(_WIN32)
TEST(VlhostOutputs, InPlaceRunKeepsItsInputsWhenAWriteFails) {
    // Rendering a sequence onto itself, the third frame's write fails (the file size limit
    // stands in for a full disk): the inputs must survive, unchanged.
    const std::string dir = FreshDir("in_place");
    const std::string small = TestCardPng(8, 8);
    std::string big, error;
    // Random pixels hardly compress: 160 x 160 pixels of 4 bytes are 102400 bytes, whereas the 8 x
    // 8 cards hold 256 before encoding. That puts the size limit between the first two frames and
    // the third.
    vlhost::World noise = vltest::RandomWorld(160, 160, 0, 7);
    ASSERT_TRUE(vlhost::EncodePng(noise, &big, &error));
    WriteText(dir + "/x_1.png", small);
    WriteText(dir + "/x_2.png", small);
    WriteText(dir + "/x_3.png", big);
    ASSERT_GT(big.size(), 40000u);
    const std::string pattern = "\"" + dir + "/x_%d.png\"";
    // The limit is 40 blocks, which is 20480 or 40960 bytes depending on whether the shell counts
    // in 512 or 1024. Exceeding it normally kills the process with SIGXFSZ. The empty trap makes
    // the shell ignore that signal, and an ignored signal stays ignored in the program it starts,
    // so vlhost sees a failed write that it can report, as on a full disk.
    const Outcome run = VlhostIn(VL_PLUGIN_DIR, "render Colorize --frames 3 -i " + pattern + " -o " + pattern,
                                 "trap '' XFSZ; ulimit -f 40; ");
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find("x_3.png"), std::string::npos) << run.err;
    // The inputs are also the targets, so replacing frames 1 and 2 before frame 3 was written
    // would have lost the originals for good.
    EXPECT_EQ(ReadText(dir + "/x_1.png"), small);
    EXPECT_EQ(ReadText(dir + "/x_2.png"), small);
    EXPECT_EQ(ReadText(dir + "/x_3.png"), big);
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"x_1.png", "x_2.png", "x_3.png"}));
    // Without the limit the same run replaces all three.
    ASSERT_EQ(Vlhost("render Colorize --frames 3 -i " + pattern + " -o " + pattern).status, 0);
    EXPECT_NE(ReadText(dir + "/x_1.png"), small);
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"x_1.png", "x_2.png", "x_3.png"}));
}

TEST(VlhostOutputs, AnInterruptRemovesTheStagedFiles) {
    for (int sig : {SIGINT, SIGTERM}) {
        const std::string dir = FreshDir("interrupted");
        WriteText(dir + "/a.png", "earlier a");
        // The signal has to end a process of its own, or it would take the test program with it.
        // The child reports nothing through gtest, since its failures would not reach the parent:
        // the parent judges by the exit status and by what is left in the folder.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Still alive when the signal arrives. A process ended by a signal runs no
            // destructors, so the clean-up checked below cannot come from this object going out of
            // scope.
            vlhost::StagedFiles files;
            std::string error;
            files.Stage(dir + "/a.png", "new a", &error);
            files.Stage(dir + "/b.png", "new b", &error);
            // A file its writer fills as it goes (a video's muxer) goes the same way.
            std::string temp;
            files.StageEmpty(dir + "/c.mp4", &temp, &error);
            WriteText(temp, "part of c");
            raise(sig);
            // If the signal were swallowed, the child would end normally here and the WIFSIGNALED
            // check would fail. _exit also skips the exit handlers that the child copied from the
            // test program.
            _exit(0);  // not reached: the signal ends the process
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // The process must end by the signal itself, not by an exit code chosen after the
        // clean-up, so that a shell or a script waiting for it can tell that it was interrupted.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        // None of the three staged files may remain, neither under a temporary name nor under its
        // final one.
        EXPECT_EQ(Entries(dir), std::vector<std::string>{"a.png"});
        EXPECT_EQ(ReadText(dir + "/a.png"), "earlier a");
    }
}

TEST(VlhostOutputs, AFailedCommitPutsTheEarlierFilesBack) {
    const std::string dir = FreshDir("commit");
    WriteText(dir + "/a.png", "earlier a");
    vlhost::StagedFiles files;
    std::string error;
    ASSERT_TRUE(files.Stage(dir + "/a.png", "new a", &error)) << error;
    ASSERT_TRUE(files.Stage(dir + "/new.png", "new", &error)) << error;
    ASSERT_TRUE(files.Stage(dir + "/b.png", "new b", &error)) << error;
    // Two outputs cannot share one target. The refusal must leave the first b.png staged, because
    // the commit below is expected to fail on it.
    EXPECT_FALSE(files.Stage(dir + "/b.png", "again", &error));
    EXPECT_NE(error.find("both be"), std::string::npos) << error;
    // b.png becomes a folder with something in it after it was staged: it cannot be replaced.
    vlhost::MakeDirectory(dir + "/b.png");
    WriteText(dir + "/b.png/inside", "x");
    EXPECT_FALSE(files.Commit(&error));
    EXPECT_NE(error.find("b.png"), std::string::npos) << error;
    // The two targets need different undoing: a.png had an earlier version that must be back,
    // while new.png had none and must be gone.
    EXPECT_EQ(ReadText(dir + "/a.png"), "earlier a");
    EXPECT_FALSE(Exists(dir + "/new.png"));
}

// Peak memory of one vlhost run, in kilobytes.
long PeakKilobytes(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::vector<std::string> all = {VLHOST_PATH, "--plugins", VL_PLUGIN_DIR};
    all.insert(all.end(), args.begin(), args.end());
    // argv holds pointers into the strings of all, so all must not grow or shrink once this loop
    // has run. The closing null pointer is how execv finds the end of the list.
    for (std::string& a : all) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        // AddressSanitizer holds freed memory back (its quarantine) and would count it.
        setenv("ASAN_OPTIONS", "quarantine_size_mb=0", 1);
        execv(argv[0], argv.data());
        // Reached only if execv failed. The non-zero code makes the check in the parent fail, so
        // the memory of a program that never started is not taken for a measurement.
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // Linux gives this value in kilobytes, the unit that the limits of the two tests below are
    // written in.
    return usage.ru_maxrss;
}

TEST(VlhostOutputs, MemoryStaysFlatOverManyFrames) {
    // Each 640 x 360 frame encodes to a few hundred kilobytes: 80 frames held until the
    // end would add tens of megabytes.
    const std::string dir = FreshDir("many_frames");
    const long one = PeakKilobytes({"render", "Grattle", "--size", "640x360", "-o", dir + "/one.png"});
    const long many = PeakKilobytes({"render", "Grattle", "--size", "640x360", "--frames", "80", "-o", dir + "/f_%02d.png"});
    // The difference cancels what the program, its libraries and one frame take. At 300 kB a
    // frame, holding 80 would add about 24000 kB, well over the 4096 allowed for noise.
    EXPECT_LT(many - one, 4096) << one << " kB for one frame, " << many << " kB for 80";
    // The 80 numbered frames and one.png.
    EXPECT_EQ(Entries(dir).size(), 81u);
}

TEST(VlhostOutputs, MemoryStaysFlatOnWorkers) {
    // At most two frames per worker wait between reading and writing: 80 frames held
    // would add about a hundred megabytes to what 20 take.
    const std::string dir = FreshDir("many_frames_on_workers");
    auto peak = [&](const char* frames) {
        return PeakKilobytes({"render", "Grattle", "--size", "640x360", "--frames", frames, "-j", "4", "-o", dir + "/f_%02d.png"});
    };
    // The baseline is 20 frames instead of one because workers legitimately hold several at a
    // time: 4 workers with two frames each make 8. Twenty frames reach that level, so anything the
    // longer run adds grows with the number of frames.
    const long few = peak("20");
    const long many = peak("80");
    EXPECT_LT(many - few, 4096) << few << " kB for 20 frames, " << many << " kB for 80";
    // Both runs write the same pattern, so the second replaces the first 20 files: 80 remain, not
    // 100.
    EXPECT_EQ(Entries(dir).size(), 80u);
}
#endif

TEST(VlhostOutputs, AnEmptyStagedFileIsFilledByItsWriter) {
    const std::string dir = FreshDir("staged_empty");
    WriteText(dir + "/a.mp4", "earlier a");
    std::string error, temp;
    {
        // The inner scope ends this object's life before the folder is listed: its destructor is
        // what removes the uncommitted file.
        vlhost::StagedFiles files;
        ASSERT_TRUE(files.StageEmpty(dir + "/a.mp4", &temp, &error)) << error;
        EXPECT_EQ(ReadText(temp), "");
        WriteText(temp, "new a");
        // A target already staged is refused here as it is by Stage, even though the first writer
        // has filled its file.
        EXPECT_FALSE(files.StageEmpty(dir + "/a.mp4", &temp, &error));
        EXPECT_NE(error.find("both be"), std::string::npos) << error;
        // Not committed: the earlier file stays and the temporary one goes.
    }
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"a.mp4"});
    EXPECT_EQ(ReadText(dir + "/a.mp4"), "earlier a");
    // A new object for the same target: the abandoned attempt must not keep the name reserved.
    vlhost::StagedFiles files;
    ASSERT_TRUE(files.StageEmpty(dir + "/a.mp4", &temp, &error)) << error;
    WriteText(temp, "new a");
    ASSERT_TRUE(files.Commit(&error)) << error;
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"a.mp4"});
    EXPECT_EQ(ReadText(dir + "/a.mp4"), "new a");
}

TEST(VlhostPatterns, FrameNumbersAndPercentSigns) {
    // "%%" stands for one percent sign, so "%%d.png" holds no frame number and gives "%d.png". A
    // width may be at most 32: "%032d" with frame 1 gives 31 zeros and a 1, while 33 is refused.
    // 2147483648 is one more than a 32-bit int can hold, so the width has to be limited while its
    // digits are read, not afterwards.
    struct Case {
        std::string pattern;
        int frame;
        std::string expected;  // "" where the pattern is refused
    } cases[] = {
        {"out_%d.png", 7, "out_7.png"},
        {"out_%04d.png", 7, "out_0007.png"},
        {"out_%5d.png", 42, "out_   42.png"},
        {"100%%_%d.png", 3, "100%_3.png"},
        {"%%d.png", 3, "%d.png"},
        {"plain.png", 3, "plain.png"},
        {"a_%032d", 1, "a_" + std::string(31, '0') + "1"},
        {"a_%033d", 1, ""},
        {"a_%999999d.png", 1, ""},
        {"a_%0100d.png", 1, ""},
        {"a_%2147483648d.png", 1, ""},
        {"a%b.png", 1, ""},
        {"a_%d_%d.png", 1, ""},
        {"a_%s.png", 1, ""},
        {"trailing%", 1, ""},
    };
    for (const Case& c : cases) {
        try {
            // A pattern that should be refused but is accepted fails here, as its path is compared
            // with "". One that is refused although it should work lands in the handler, where the
            // expected text is not "".
            EXPECT_EQ(vlhost::FramePath(c.pattern, c.frame), c.expected) << c.pattern;
        } catch (const vlhost::UsageError& e) {
            EXPECT_EQ(c.expected, "") << c.pattern << ": " << e.message;
            EXPECT_NE(e.message.find(c.pattern), std::string::npos) << e.message;
        }
    }
    // End to end: an overlong width is refused before any work; a literal % is written.
    const std::string dir = FreshDir("patterns");
    const Outcome wide = Vlhost("render Colorize --size 8x8 --frames 3 -o \"" + dir + "/a_%999999d.png\"");
    EXPECT_NE(wide.status, 0);
    EXPECT_NE(wide.err.find("width is more than 32"), std::string::npos) << wide.err;
    ASSERT_EQ(Vlhost("render Colorize --size 8x8 -o \"" + dir + "/100%%.png\"").status, 0);
    // Input names go through the same rules as output names: "100%%.png" reads the file 100%.png
    // that the previous run wrote.
    ASSERT_EQ(Vlhost("render Colorize -i \"" + dir + "/100%%.png\" -o \"" + dir + "/again.png\"").status, 0);
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"100%.png", "again.png"}));
}

TEST(VlhostInputs, OnlyRegularFilesOfASensibleSizeAreRead) {
    const std::string dir = FreshDir("inputs");
    vlhost::MakeDirectory(dir + "/folder.png");
    struct Case {
        std::string input, message;
    } cases[] = {
        {dir + "/folder.png", "it is a folder"},
        {dir + "/missing.png", "no such file"},
#if !defined(_WIN32)
        {dir + "/sparse.png", "more than a 8 x 8 PNG image can take"},
        {"/dev/zero", "not a regular file"},
        {dir + "/fifo.png", "not a regular file"},
#endif
    };
#if !defined(_WIN32)
    // A sparse file of 2.2 GB whose header says 8 x 8: refused from its size, unread.
    WriteText(dir + "/sparse.png", TestCardPng(8, 8));
    // truncate lengthens the file without writing data, so it takes almost no disk space.
    // 2200000000 is above 2147483647, so a size kept in a signed 32-bit number would turn negative
    // and slip under a limit.
    ASSERT_EQ(truncate((dir + "/sparse.png").c_str(), 2200000000LL), 0);
    // Nothing ever writes to this pipe: a program that simply opened it to read would wait for
    // ever, so the kind of file has to be checked first.
    ASSERT_EQ(mkfifo((dir + "/fifo.png").c_str(), 0600), 0);
#endif
    for (const Case& c : cases) {
        const Outcome run = Vlhost("render Colorize -i \"" + c.input + "\" -o \"" + dir + "/out.png\"");
        EXPECT_EQ(run.status != 0, true) << c.input;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.input << ": " << run.err;
        EXPECT_FALSE(Exists(dir + "/out.png"));
    }
}

TEST(VlhostSettings, ValuesAtTheEdges) {
    // The Center edges match a coordinate kept in steps of 1/65536 in 32 bits, rounded to the
    // nearest step. 32767.99998 is 2147483646.69 steps and rounds to 2147483647, the largest that
    // fits; 32767.999995 is 2147483647.67 and rounds to one too many. Zoom has a default of 277
    // outside its own range of 0 to 255: that one value is accepted, while its neighbour 276 is
    // not.
    struct Case {
        std::string plugin, setting, message;  // message "" where the value is accepted
    } cases[] = {
        {"Redezorav", "Center=32767.999995,18", "outside the points a layer can hold"},
        {"Redezorav", "Center=-32768.00001,0", "outside the points a layer can hold"},
        {"Redezorav", "Center=-32768,0", ""},
        {"Redezorav", "Center=32767.99998,-32768", ""},
        {"Redezorav", "Center=1e400,0", "outside the points"},
        {"Redezorav", "Center=nan,0", "not X,Y"},
        {"Colorize", "Blue1=1e-310", "outside its range 1 to 255"},
        {"Colorize", "Red1=1e999", "outside its range"},
        {"Colorize", "Red1=nan", "not a number"},
        {"Colorize", "Red1= 5", "not a number"},
        {"Redezorav", "Zoom=277", ""},
        {"Redezorav", "Zoom=255", ""},
        {"Redezorav", "Zoom=276", "outside its range 0 to 255 (or its registered default 277)"},
    };
    const std::string out = Tmp("settings.png");
    for (const Case& c : cases) {
        // All cases share one output name, so the picture of an accepted setting must be gone
        // before a refused one is checked for leaving none.
        std::remove(out.c_str());
        // The whole setting is quoted so that the space in "Red1= 5" reaches vlhost as part of the
        // value instead of splitting the argument.
        const Outcome run = Vlhost("render " + c.plugin + " --size 8x8 --set \"" + c.setting + "\" -o \"" + out + "\"");
        if (c.message.empty()) {
            EXPECT_EQ(run.status, 0) << c.setting << ": " << run.err;
        } else {
            EXPECT_NE(run.status, 0) << c.setting;
            EXPECT_NE(run.err.find(c.message), std::string::npos) << c.setting << ": " << run.err;
            EXPECT_FALSE(Exists(out));
        }
    }
}

// A plug-in folder holding things that are not the pack's libraries.
TEST(VlhostLibraries, ABrokenFileInTheFolderSpoilsNoOther) {
    const std::string dir = FreshDir("odd_folder");
    const std::string real = ReadText(std::string(VL_PLUGIN_DIR) + "/VLSmokel" + kLibrarySuffix);
    ASSERT_FALSE(real.empty());
    WriteText(dir + "/VLSmokel" + kLibrarySuffix, real);
    // Four entries carry the library suffix: a working copy, a folder, an empty file and one cut
    // to 40 bytes. The folder takes the name of the library that provides Colorize, so that effect
    // is unknown here.
    vlhost::MakeDirectory(dir + "/VLTinter" + kLibrarySuffix);
    WriteText(dir + "/VLEmpty" + kLibrarySuffix, "");
    WriteText(dir + "/VLCut" + kLibrarySuffix, real.substr(0, 40));
    const Outcome list = VlhostIn(dir, "list");
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("\tSmokel\t"), std::string::npos) << list.out;
    // One line for each of the three broken entries. The cut file is covered by this count alone,
    // since what its message says may depend on the platform's library format.
    EXPECT_EQ(std::count(list.err.begin(), list.err.end(), '\n'), 3) << list.err;
    EXPECT_NE(list.err.find("VLTinter" + std::string(kLibrarySuffix) + ": it is a folder"), std::string::npos) << list.err;
    EXPECT_NE(list.err.find("VLEmpty" + std::string(kLibrarySuffix) + ": empty file"), std::string::npos) << list.err;

    const std::string out = dir + "/out.png";
    EXPECT_EQ(VlhostIn(dir, "render Smokel --size 8x8 -o \"" + out + "\"").status, 0);
    struct Case {
        std::string args, message;
    } cases[] = {
        {"render VLTinter", "it is a folder"},
        {"render VLEmpty", "empty file"},
        {"render Colorize", "unknown plug-in \"Colorize\""},
        {"render \"" + dir + "/VLTinter" + kLibrarySuffix + "\"", "it is a folder"},
        {"render \"" + dir + "/VLNone" + kLibrarySuffix + "\"", "no such file"},
    };
    // Asking for a broken library by name gives that library's own reason as the only line. The
    // complaints about the other broken entries, which "list" prints, must not appear.
    for (const Case& c : cases) {
        const Outcome run = VlhostIn(dir, c.args + " -o \"" + dir + "/never.png\"");
        EXPECT_NE(run.status, 0) << c.args;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.args << ": " << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
    const Outcome missing = VlhostIn(dir + "/nonexistent", "list");
    EXPECT_NE(missing.status, 0);
    EXPECT_NE(missing.err.find("no such folder"), std::string::npos) << missing.err;
}

#if !defined(_WIN32)
// ELF files whose offsets and sizes are made to overflow any unchecked sum.
TEST(VlhostLibraries, DamagedElfHeadersAreRefused) {
    const std::string real = ReadText(std::string(VL_PLUGIN_DIR) + "/VLTinter.so");
    ASSERT_GT(real.size(), 64u);
    // Writes the low byte first, as the 64-bit little-endian ELF files used here store their
    // numbers.
    auto put64 = [](std::string* b, size_t at, uint64_t v) {
        for (int i = 0; i < 8; ++i) (*b)[at + size_t(i)] = char(v >> (8 * i));
    };
    auto put16 = [](std::string* b, size_t at, uint16_t v) {
        (*b)[at] = char(v);
        (*b)[at + 1] = char(v >> 8);
    };
    // The section table's offset is at 0x28 of the ELF header. The loop reads from the high byte
    // down, the reverse of put64.
    const uint64_t shoff = [&] {
        uint64_t v = 0;
        for (int i = 7; i >= 0; --i) v = v << 8 | uint8_t(real[0x28 + size_t(i)]);
        return v;
    }();
    const uint16_t shstrndx = uint16_t(uint8_t(real[0x3E]) | uint8_t(real[0x3F]) << 8);
    const uint16_t shentsize = uint16_t(uint8_t(real[0x3A]) | uint8_t(real[0x3B]) << 8);
    // Where the table entry of the section holding the section names starts: the table's offset
    // plus the index times the entry size. Within an entry the section's file offset is at 0x18
    // and its size at 0x20, the two fields that the "names" cases overwrite.
    const size_t names = size_t(shoff + uint64_t(shstrndx) * shentsize);
    // The values are chosen so that adding a length crosses 2^63, negative if signed, or wraps
    // past 2^64. With an offset of 2^64 - 101, a table of two 64-byte entries would end at 27
    // after wrapping, which looks well inside the file. A bound tested as "offset + size <=
    // length" would let it through.
    struct Case {
        const char* what;
        std::function<void(std::string*)> damage;
    } cases[] = {
        {"section table offset near 2^63", [&](std::string* b) { put64(b, 0x28, (uint64_t(1) << 63) - 16); }},
        {"section table offset near 2^64", [&](std::string* b) { put64(b, 0x28, ~uint64_t(0) - 100); }},
        {"entry size of 1", [&](std::string* b) { put16(b, 0x3A, 1); }},
        {"names offset near 2^63", [&](std::string* b) { put64(b, names + 0x18, (uint64_t(1) << 63) - 1); }},
        {"names size near 2^64", [&](std::string* b) { put64(b, names + 0x20, ~uint64_t(0) - 4); }},
        {"cut after the header", [&](std::string* b) { b->resize(64); }},
    };
    const std::string dir = FreshDir("elf");
    for (const Case& c : cases) {
        // Each case damages a fresh copy, so a refusal is due to that one change.
        std::string bytes = real;
        c.damage(&bytes);
        const std::string path = dir + "/VLDamaged.so";
        WriteText(path, bytes);
        std::string error;
        EXPECT_FALSE(vlhost::ReadPiplBytes(path, &error)) << c.what;
        EXPECT_NE(error.find("VLDamaged.so: "), std::string::npos) << c.what << ": " << error;
    }
    // Every section offset past the file in turn: each refused, none read.
    const uint16_t shnum = uint16_t(uint8_t(real[0x3C]) | uint8_t(real[0x3D]) << 8);
    for (uint16_t i = 0; i < shnum; ++i) {
        std::string bytes = real;
        put64(&bytes, size_t(shoff) + size_t(i) * shentsize + 0x18, (uint64_t(1) << 63) + 5);
        WriteText(dir + "/VLDamaged.so", bytes);
        std::string error;
        // The result is dropped on purpose: the loop asks only that the reader gets through each
        // offset without crashing or reading outside its data.
        vlhost::ReadPiplBytes(dir + "/VLDamaged.so", &error);  // must not crash or read outside
    }
}

TEST(VlhostLibraries, PluginErrorsEndTheRunWithNothingWritten) {
    // args ends with the option that takes the target, which the loop appends: a file for
    // "render", a folder for "gallery".
    struct Case {
        std::string folder, args, message;
    } cases[] = {
        {"render_fails", "render Odd_render_fails -o", "rendering failed with error 4 (out of memory)"},
        {"render_fails", "gallery -o", "rendering failed with error 4 (out of memory)"},
        {"no_params", "gallery -o", "registers no parameters"},
        {"slider_first", "gallery -o", "its first parameter \"Amount\" is a float slider"},
        // It renders through its entry point alone: workers and slices need instances.
        {"slider_first", "render Odd_slider_first -j 2 -o", "exports no instance interface"},
        {"slider_first", "render Odd_slider_first --range 0:1 -o", "exports no instance interface"},
        {"no_instances", "render Odd_no_instances -j 3 --size 8x8 -o", "a worker's instance of the effect could not get its memory"},
    };
    for (const Case& c : cases) {
        const std::string dir = FreshDir("plugin_errors");
        // The target lies in a folder "made" that does not exist yet. An empty listing of dir
        // afterwards shows that the failed run left neither a file nor that folder.
        const std::string target = dir + "/made/out";
        const Outcome run = VlhostIn(std::string(VL_ODD_PLUGIN_DIR) + "/" + c.folder, c.args + " \"" + target + "\"");
        EXPECT_NE(run.status, 0) << c.folder << " " << c.args;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.args << ": " << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(Entries(dir), std::vector<std::string>{}) << c.folder << " " << c.args;
    }
}
#endif

}  // namespace
