// about_tool DIALOG_OUT LOGO_OUT: writes the About box's dialog template (the bytes of
// a DIALOGEX resource) and draws the pack's logo as a 24-bit BMP file. Every Windows
// deliverable's resource script takes both files.
//
// The template is written here rather than by the resource compiler because windres
// stores a CONTROL's class as an upper-cased name ("CONTAINERLINKC", "BUTTON") where
// the box needs "ContainerLinkC" and the system's button and static atoms.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "about_texts.h"
#include "resource_ids.h"

namespace {

constexpr uint16_t kButtonAtom = 0x0080;
constexpr uint16_t kStaticAtom = 0x0082;

constexpr uint32_t WS_POPUP_ = 0x80000000, WS_CHILD_ = 0x40000000, WS_VISIBLE_ = 0x10000000,
                   WS_CAPTION_ = 0x00C00000, WS_SYSMENU_ = 0x00080000, WS_GROUP_ = 0x00020000,
                   WS_TABSTOP_ = 0x00010000, DS_MODALFRAME_ = 0x80, DS_SETFONT_ = 0x40,
                   BS_DEFPUSHBUTTON_ = 0x1, BS_PUSHBUTTON_ = 0x0, SS_BITMAP_ = 0xE;

struct Item {
    int32_t id;
    uint16_t atom;          // a system class, or 0 for className
    const char* className;  // a class of the framework's own
    const char* text;       // or null for the bitmap's resource number
    uint32_t style;
    int16_t x, y, cx, cy;   // dialog units
};

const Item kItems[] = {
    {2, kButtonAtom, nullptr, VL_ABOUT_CLOSE, WS_CHILD_ | WS_VISIBLE_ | WS_TABSTOP_ | BS_DEFPUSHBUTTON_, 40, 132, 82, 14},
    {-1, kStaticAtom, nullptr, VL_ABOUT_TITLE, WS_CHILD_ | WS_VISIBLE_ | WS_GROUP_, 13, 18, 174, 8},
    {-1, kStaticAtom, nullptr, VL_ABOUT_CREDIT_1, WS_CHILD_ | WS_VISIBLE_ | WS_GROUP_, 13, 41, 40, 8},
    {-1, kStaticAtom, nullptr, VL_ABOUT_CREDIT_2, WS_CHILD_ | WS_VISIBLE_ | WS_GROUP_, 13, 72, 120, 8},
    {-1, kStaticAtom, nullptr, VL_ABOUT_NOTICE_1, WS_CHILD_ | WS_VISIBLE_ | WS_GROUP_, 13, 111, 102, 8},
    {-1, kStaticAtom, nullptr, VL_ABOUT_NOTICE_2, WS_CHILD_ | WS_VISIBLE_ | WS_GROUP_, 121, 111, 58, 8},
    {999, kButtonAtom, nullptr, VL_ABOUT_HELP, WS_CHILD_ | WS_VISIBLE_ | WS_TABSTOP_ | BS_PUSHBUTTON_, 127, 132, 50, 14},
    {1001, 0, "ContainerLinkC", VL_ABOUT_LINK_PLACEHOLDER, WS_CHILD_ | WS_VISIBLE_ | WS_TABSTOP_, 13, 50, 119, 14},
    {1002, 0, "ContainerLinkC", VL_ABOUT_LINK_PLACEHOLDER, WS_CHILD_ | WS_VISIBLE_ | WS_TABSTOP_, 13, 81, 119, 14},
    {-1, kStaticAtom, nullptr, nullptr, WS_CHILD_ | WS_VISIBLE_ | SS_BITMAP_, 148, 42, 57, 51},
};

struct Bytes {
    std::vector<uint8_t> data;
    void U8(uint8_t v) { data.push_back(v); }
    void U16(uint16_t v) { U8(uint8_t(v)), U8(uint8_t(v >> 8)); }
    void U32(uint32_t v) { U16(uint16_t(v)), U16(uint16_t(v >> 16)); }
    // A Windows-1252 string as UTF-16 with its terminator (every text here is in the BMP).
    void Text(const char* s) {
        for (; *s; ++s) U16(uint16_t(vl::WindowsLatin(static_cast<unsigned char>(*s))));
        U16(0);
    }
    void Ordinal(uint16_t v) { U16(0xFFFF), U16(v); }
    void AlignTo4() {
        while (data.size() % 4) U8(0);
    }
};

std::vector<uint8_t> DialogTemplate() {
    Bytes b;
    b.U16(1);       // template version
    b.U16(0xFFFF);  // extended template
    b.U32(0);       // help id
    b.U32(0);       // extended style
    b.U32(WS_POPUP_ | WS_CAPTION_ | WS_SYSMENU_ | DS_MODALFRAME_ | DS_SETFONT_);
    b.U16(uint16_t(sizeof kItems / sizeof kItems[0]));
    b.U16(0), b.U16(0), b.U16(218), b.U16(155);
    b.U16(0);  // no menu
    b.U16(0);  // the system's dialog class
    b.Text(VL_ABOUT_CAPTION);
    b.U16(8);  // points
    b.U16(0);  // weight: the face's own
    b.U8(0);   // not italic
    b.U8(1);   // DEFAULT_CHARSET
    b.Text("MS Sans Serif");
    for (const Item& item : kItems) {
        b.AlignTo4();
        b.U32(0);  // help id
        b.U32(0);  // extended style
        b.U32(item.style);
        b.U16(uint16_t(item.x)), b.U16(uint16_t(item.y)), b.U16(uint16_t(item.cx)), b.U16(uint16_t(item.cy));
        b.U32(uint32_t(item.id));
        if (item.atom) b.Ordinal(item.atom);
        else b.Text(item.className);
        if (item.text) b.Text(item.text);
        else b.Ordinal(VL_LOGO_BITMAP_ID);
        b.U16(0);  // no creation data
    }
    return b.data;
}

// The logo: a lit lantern on a night-blue tile, drawn with 4 x 4 samples per pixel.
// Sized for the picture's 57 x 51 dialog units at the box's 8-point font.
constexpr int kLogoWidth = 86, kLogoHeight = 83;

struct Rgb {
    double r, g, b;
};

Rgb Mix(Rgb a, Rgb b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

double Clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// Colour at a point of the tile, in pixel units from the top left corner.
Rgb LogoSample(double x, double y) {
    const double cx = kLogoWidth / 2.0;
    // Night-blue ground, warmer and brighter about the flame.
    const double glowDistance = std::hypot(x - cx, (y - 50.0) * 1.1);
    Rgb c = Mix({0.05, 0.07, 0.20}, {0.10, 0.14, 0.35}, y / kLogoHeight);
    c = Mix(c, {0.95, 0.65, 0.25}, 0.55 * std::exp(-glowDistance * glowDistance / 600.0));
    const Rgb brass{0.80, 0.62, 0.25}, dark{0.16, 0.12, 0.08};
    const double dx = std::fabs(x - cx);
    // Handle: a ring above the cap.
    const double ring = std::fabs(std::hypot(x - cx, y - 13.0) - 6.5);
    if (ring < 1.6 && y < 16.0) return brass;
    // Cap: a trapezoid, then a thin rim.
    if (y >= 18.0 && y < 27.0 && dx < 8.0 + (y - 18.0) * 1.4) return Mix(brass, dark, (27.0 - y) / 18.0);
    if (y >= 27.0 && y < 30.0 && dx < 22.0) return dark;
    // Glass: rounded sides, two bars, a flame in the middle.
    if (y >= 30.0 && y < 68.0) {
        const double bulge = 17.0 + 3.0 * std::sin((y - 30.0) / 38.0 * 3.14159265358979);
        if (dx < bulge) {
            if (dx > bulge - 2.0 || std::fabs(dx - bulge * 0.45) < 0.9) return dark;
            const double fy = (y - 40.0) / 22.0;  // 0 at the flame's tip, 1 at its foot
            const double flameHalfWidth = fy > 0 && fy < 1 ? 7.5 * std::sin(fy * 3.14159265358979 * 0.8) : 0;
            const Rgb glass = Mix({1.0, 0.85, 0.45}, {0.95, 0.55, 0.15}, Clamp01((dx + std::fabs(y - 50.0)) / 22.0));
            if (dx < flameHalfWidth) return Mix({1.0, 1.0, 0.85}, {1.0, 0.75, 0.20}, dx / (flameHalfWidth + 1e-9));
            return glass;
        }
    }
    // Base: a wide plate.
    if (y >= 68.0 && y < 74.0 && dx < 21.0 - (y - 68.0)) return Mix(brass, dark, (y - 68.0) / 8.0);
    return c;
}

std::vector<uint8_t> LogoBmp() {
    const int rowBytes = (kLogoWidth * 3 + 3) & ~3;
    const uint32_t pixelBytes = uint32_t(rowBytes) * kLogoHeight;
    Bytes b;
    b.U8('B'), b.U8('M'), b.U32(14 + 40 + pixelBytes), b.U32(0), b.U32(14 + 40);
    b.U32(40), b.U32(kLogoWidth), b.U32(kLogoHeight), b.U16(1), b.U16(24), b.U32(0), b.U32(pixelBytes);
    b.U32(2835), b.U32(2835), b.U32(0), b.U32(0);  // 72 dots per inch; no palette
    for (int row = kLogoHeight - 1; row >= 0; --row) {  // bottom-up rows
        for (int x = 0; x < kLogoWidth; ++x) {
            Rgb sum{0, 0, 0};
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) {
                    const Rgb s = LogoSample(x + (sx + 0.5) / 4.0, row + (sy + 0.5) / 4.0);
                    sum = {sum.r + s.r, sum.g + s.g, sum.b + s.b};
                }
            auto byte = [](double v) { return uint8_t(std::lround(Clamp01(v / 16.0) * 255.0)); };
            b.U8(byte(sum.b)), b.U8(byte(sum.g)), b.U8(byte(sum.r));
        }
        for (int pad = kLogoWidth * 3; pad < rowBytes; ++pad) b.U8(0);
    }
    return b.data;
}

bool WriteFile(const char* path, const std::vector<uint8_t>& bytes) {
    std::FILE* out = std::fopen(path, "wb");
    if (!out) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (std::fclose(out) != 0 || !written) {
        std::remove(path);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: about_tool DIALOG_OUTPUT LOGO_OUTPUT\n");
        return 2;
    }
    if (!WriteFile(argv[1], DialogTemplate())) {
        std::fprintf(stderr, "about_tool: cannot write %s\n", argv[1]);
        return 1;
    }
    if (!WriteFile(argv[2], LogoBmp())) {
        std::fprintf(stderr, "about_tool: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
