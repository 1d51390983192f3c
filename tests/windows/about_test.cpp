// The About box on a real (virtual) display: loads an .AEX, sends PF_Cmd_ABOUT from
// the host thread, as the host application does, while a second thread inspects and
// drives the modal box. The library's imports from the system are rerouted through
// counters, so every GDI object it creates is seen released and no shell command
// (browser, manual) is ever launched.
//
// usage: about_test LIBRARY.AEX SCREENSHOT.bmp REPORT.txt [VLHOST.exe PLUGIN]
// Writes one line per check to REPORT.txt (and standard output), then "all checks
// passed" or "some checks failed"; exits 0 when all pass.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "about_texts.h"
#include "host_api.h"

namespace {

// Raised only by Check and read at the end of main, where any value above zero turns into the
// closing line "some checks failed" and exit status 1.
int g_failures = 0;
// Stays null until main opens the report, and also when that open fails; Report then writes to
// standard output alone.
FILE* g_report = nullptr;

// Flushes both streams after each line, so the lines reported so far survive when Inspect or
// Watchdog ends the process with ExitProcess.
void Report(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    if (g_report) std::fprintf(g_report, "%s\n", line.c_str()), std::fflush(g_report);
}

// A failed check is counted and the test goes on. Callers that cannot continue without the checked
// value must return by themselves after the call.
void Check(bool ok, const std::string& what) {
    Report((ok ? "ok    " : "FAIL  ") + what);
    if (!ok) ++g_failures;
}

// Maps each byte to one wide character so that the result can be compared with GetWindowTextW. The
// cast to unsigned char matters for bytes from 0x80 up: 0xE9 must arrive as 233, not as -23.
std::wstring Wide(const char* windowsLatin) {
    std::wstring out;
    for (const char* p = windowsLatin; *p; ++p) out += wchar_t(vl::WindowsLatin(static_cast<unsigned char>(*p)));
    return out;
}

std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) {
        if (c < 0x80) out += char(c);
        else {
            char buf[16];
            std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(c));
            out += buf;
        }
    }
    return out;
}

// ---- What the library asks of the system, seen through its import table ----

std::mutex g_lock;
std::set<HGDIOBJ> g_live;        // GDI objects the library created and has not released
// Start over after each box, except the count of releases of handles that Created never saw.
int g_created = 0, g_released = 0, g_foreignReleases = 0;
// Loads are recorded only for the hand cursor, destructions for every cursor. Comparing the two
// lists in OpenBox therefore also fails if the library destroys some other cursor.
std::vector<HCURSOR> g_loadedCursors, g_destroyedCursors;
// The strings are copies, because the caller's pointers need only be valid during the call. The
// two flags keep "null was passed" apart from "an empty string was passed".
struct ShellCall {
    HWND window;
    std::string verb, file;
    bool noParameters, noDirectory;
    int show;
};
std::vector<ShellCall> g_shellCalls;

// The system call has already run when this is entered, as its result is the argument. A null
// handle is passed back uncounted, so a failed creation does not look like an object left behind.
template <class H>
H Created(H handle) {
    std::lock_guard<std::mutex> hold(g_lock);
    if (handle) g_live.insert(handle), ++g_created;
    return handle;
}

// Counts a handle as released only if Created put it into g_live. The system's own result goes
// back to the library unchanged.
BOOL Released(HGDIOBJ handle, BOOL result) {
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_live.erase(handle)) ++g_released;
    else ++g_foreignReleases;
    return result;
}

// The hooks call the real functions by name without recursion, because HookImports changes the
// library's import slots and not those of this program. For the same reason the GDI objects the
// test itself creates never enter the counters.
HBRUSH WINAPI HookCreateSolidBrush(COLORREF c) { return Created(CreateSolidBrush(c)); }
HFONT WINAPI HookCreateFontIndirectA(const LOGFONTA* f) { return Created(CreateFontIndirectA(f)); }
HDC WINAPI HookCreateCompatibleDC(HDC dc) { return Created(CreateCompatibleDC(dc)); }
HBITMAP WINAPI HookCreateCompatibleBitmap(HDC dc, int w, int h) { return Created(CreateCompatibleBitmap(dc, w, h)); }
BOOL WINAPI HookDeleteObject(HGDIOBJ o) { return Released(o, DeleteObject(o)); }
BOOL WINAPI HookDeleteDC(HDC dc) { return Released(dc, DeleteDC(dc)); }
HCURSOR WINAPI HookLoadCursorA(HINSTANCE module, LPCSTR name) {
    HCURSOR cursor = LoadCursorA(module, name);
    std::lock_guard<std::mutex> hold(g_lock);
    // IDC_HAND is a small integer carried in a pointer, not the address of a string, so it must be
    // compared as a pointer; strcmp would read from an invalid address.
    if (name == IDC_HAND) g_loadedCursors.push_back(cursor);
    return cursor;
}
BOOL WINAPI HookDestroyCursor(HCURSOR cursor) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_destroyedCursors.push_back(cursor);
    return DestroyCursor(cursor);
}
// Recorded, never carried out: no browser and no manual opens during the test.
HINSTANCE WINAPI HookShellExecuteA(HWND window, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, INT show) {
    std::lock_guard<std::mutex> hold(g_lock);
    // A null verb or file is stored as an empty string, since std::string must not be built from a
    // null pointer.
    g_shellCalls.push_back({window, verb ? verb : "", file ? file : "", parameters == nullptr, directory == nullptr, show});
    // ShellExecuteA signals success with values greater than 32, so 33 is the lowest one that
    // makes the library go on as after a real launch.
    return reinterpret_cast<HINSTANCE>(33);  // "success"
}

// The replacement is an untyped pointer, so the compiler cannot check it: it must have the same
// parameters, result and WINAPI convention as the function it stands in for. HookImports sets
// installed once it has found a slot.
struct Hook {
    const char* dll;
    const char* name;
    void* replacement;
    bool installed;
};
// Each entry is also a demand on the library: main stops before opening a box if one of these
// functions is not among its named imports.
Hook g_hooks[] = {
    {"gdi32.dll", "CreateSolidBrush", reinterpret_cast<void*>(&HookCreateSolidBrush), false},
    {"gdi32.dll", "CreateFontIndirectA", reinterpret_cast<void*>(&HookCreateFontIndirectA), false},
    {"gdi32.dll", "CreateCompatibleDC", reinterpret_cast<void*>(&HookCreateCompatibleDC), false},
    {"gdi32.dll", "CreateCompatibleBitmap", reinterpret_cast<void*>(&HookCreateCompatibleBitmap), false},
    {"gdi32.dll", "DeleteObject", reinterpret_cast<void*>(&HookDeleteObject), false},
    {"gdi32.dll", "DeleteDC", reinterpret_cast<void*>(&HookDeleteDC), false},
    {"user32.dll", "LoadCursorA", reinterpret_cast<void*>(&HookLoadCursorA), false},
    {"user32.dll", "DestroyCursor", reinterpret_cast<void*>(&HookDestroyCursor), false},
    {"shell32.dll", "ShellExecuteA", reinterpret_cast<void*>(&HookShellExecuteA), false},
};

// Points the library's import slots of the hooked functions at the counters.
void HookImports(HMODULE module) {
    // A module handle is the address the image is loaded at, and the offsets in its headers count
    // from there.
    auto* base = reinterpret_cast<BYTE*>(module);
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    // The descriptor array carries no length; an entry whose Name is zero ends it.
    for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name; ++d) {
        const char* dll = reinterpret_cast<const char*>(base + d->Name);
        // The loader has overwritten the FirstThunk table with addresses, so without the original
        // table there are no names left to compare.
        if (!d->OriginalFirstThunk) continue;
        // Two parallel tables: entry i of the first names a function and entry i of the second
        // holds its address. They must advance together, or a hook would land in another
        // function's slot.
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            // An import by ordinal has a number where the others have the offset of a name, so
            // following it would read a wrong address.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const char* name = reinterpret_cast<const char*>(
                reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData)->Name);
            for (Hook& h : g_hooks) {
                // DLL names are matched without regard to case, as import tables spell them
                // differently, while exported function names are case-sensitive.
                if (lstrcmpiA(dll, h.dll) != 0 || std::strcmp(name, h.name) != 0) continue;
                DWORD old;
                // The page with the import slots may be read-only after loading, so a plain write
                // could fault. It is made writable for one slot and then given its former
                // protection back; the second call passes old again because VirtualProtect needs
                // somewhere to store the previous value.
                VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &old);
                slots->u1.Function = reinterpret_cast<DWORD_PTR>(h.replacement);
                VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, old, &old);
                h.installed = true;
            }
        }
    }
}

// ---- The host's side ----

HWND g_hostWindow = nullptr;  // what get_platform_data answers

// Answers only the question for the main window and leaves data untouched for others, still
// without an error. With g_hostWindow null the library is told of no window, which is the case of
// the box without an owner.
PF_Err PlatformData(PF_ProgPtr, PF_PlatDataID which, void* data) {
    if (which == PF_PlatData_MAIN_WND && data) *static_cast<HWND*>(data) = g_hostWindow;
    return PF_Err_NONE;
}

// ---- The box, seen from the inspecting thread ----

struct LinkRecordView {  // the link control's record, field by field
    // Order, width and padding of these fields must match the record behind the link's
    // GWLP_USERDATA, because CheckLink casts that pointer to this type. The text pointer can be
    // followed since the library runs in this process.
    char* text;
    HWND window;
    int32_t id;
    int32_t width, height;
    uint8_t linkKind, active, leftAlign;
};

// Polls until the timeout and returns null if nothing fits; a zero thread or process means any.
// The class and caption alone do not decide, because another program could show the same box, and
// a dialog exists for a moment before it is visible.
HWND FindBox(DWORD thread, DWORD process, DWORD timeoutMs) {
    // The unsigned subtraction in the loop condition stays right when the tick counter wraps: from
    // 0xFFFFFFF0 to 0x10 it gives 32 ms.
    const DWORD start = GetTickCount();
    do {
        for (HWND w = FindWindowExA(nullptr, nullptr, "#32770", VL_ABOUT_CAPTION); w;
             w = FindWindowExA(nullptr, w, "#32770", VL_ABOUT_CAPTION)) {
            DWORD pid = 0;
            const DWORD tid = GetWindowThreadProcessId(w, &pid);
            if ((thread == 0 || tid == thread) && (process == 0 || pid == process) && IsWindowVisible(w)) return w;
        }
        Sleep(20);
    } while (GetTickCount() - start < timeoutMs);
    return nullptr;
}

bool WaitClosed(HWND box, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    while (IsWindow(box)) {
        if (GetTickCount() - start > timeoutMs) return false;
        Sleep(10);
    }
    return true;
}

// Lists direct children from the top of the Z order down, which for a freshly opened dialog is the
// order of its template. CheckItems relies on that order.
std::vector<HWND> Children(HWND box) {
    std::vector<HWND> out;
    for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) out.push_back(c);
    return out;
}

struct ExpectedItem {
    int id;
    const char* cls;
    const char* text;  // null: the picture
};
// Must stay in template order, because CheckItems compares by index and most statics share the id
// -1. A null text skips the text comparison: the links are checked by CheckLink and the picture by
// its bitmap.
const ExpectedItem kItems[] = {
    {2, "Button", VL_ABOUT_CLOSE},          {-1, "Static", VL_ABOUT_TITLE},
    {-1, "Static", VL_ABOUT_CREDIT_1},      {-1, "Static", VL_ABOUT_CREDIT_2},
    {-1, "Static", VL_ABOUT_NOTICE_1},      {-1, "Static", VL_ABOUT_NOTICE_2},
    {999, "Button", VL_ABOUT_HELP},         {1001, "ContainerLinkC", nullptr},
    {1002, "ContainerLinkC", nullptr},      {-1, "Static", nullptr},
};

void CheckItems(HWND box) {
    const std::vector<HWND> items = Children(box);
    Check(items.size() == 10, "the box holds " + std::to_string(items.size()) + " controls, 10 expected");
    // Bounded by both lengths, so a box with too few or too many controls is reported above and
    // the controls it shares with the table are still compared.
    for (size_t i = 0; i < items.size() && i < 10; ++i) {
        const ExpectedItem& want = kItems[i];
        char cls[64] = "";
        GetClassNameA(items[i], cls, sizeof cls);
        wchar_t text[256] = L"";
        GetWindowTextW(items[i], text, 256);
        const int id = int(GetWindowLongA(items[i], GWL_ID));
        bool textOk = true;
        std::wstring expected;
        // Keeps the converted text in expected as well, for the message printed when the
        // comparison fails.
        if (want.text) textOk = (expected = Wide(want.text)) == text;
        Check(id == want.id && std::strcmp(cls, want.cls) == 0 && textOk,
              "control " + std::to_string(i) + ": id " + std::to_string(id) + ", class " + cls + ", text \"" +
                  Narrow(text) + "\"" + (textOk ? "" : " (expected \"" + Narrow(expected) + "\")"));
    }
    // The picture is the tenth control, so items[9] exists only from here on.
    if (items.size() < 10) return;
    // The picture shows the logo, sized by it.
    HWND picture = items[9];
    // The message hands out the control's bitmap without giving it away, so it must not be deleted
    // here.
    auto* logo = reinterpret_cast<HBITMAP>(SendMessageA(picture, STM_GETIMAGE, IMAGE_BITMAP, 0));
    BITMAP bm{};
    RECT client{};
    GetClientRect(picture, &client);
    // GetObjectA returns the number of bytes it stored, which equals the size of a BITMAP only
    // when the handle really is a bitmap. Otherwise the sizes in bm stay zero and the check fails.
    const bool shown = logo && GetObjectA(logo, sizeof bm, &bm) == sizeof bm;
    Check(shown && (GetWindowLongA(picture, GWL_STYLE) & SS_TYPEMASK) == SS_BITMAP && bm.bmWidth == client.right &&
              bm.bmHeight == client.bottom,
          "the picture shows a " + std::to_string(bm.bmWidth) + " x " + std::to_string(bm.bmHeight) + " logo");
}

// The pixels of a window's client area as 0x00RRGGBB values, row by row.
std::vector<uint32_t> Pixels(HDC source, int x, int y, int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    // With 32 bits per pixel the rows need no padding, so the bitmap can be copied as one run of
    // width times height values.
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC memory = CreateCompatibleDC(source);
    HBITMAP dib = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, dib);
    BitBlt(memory, 0, 0, width, height, source, x, y, SRCCOPY);
    // GDI may queue drawing calls; without the flush the bits could be read before the copy has
    // reached them.
    GdiFlush();
    // The bits belong to the DIB section and vanish with it, so they are copied out before
    // DeleteObject.
    std::vector<uint32_t> out(static_cast<uint32_t*>(bits), static_cast<uint32_t*>(bits) + size_t(width) * height);
    // The top byte is not part of the colour and its content is not defined here; left in, it
    // could make equal pixels compare as different.
    for (uint32_t& p : out) p &= 0xFFFFFF;
    // A bitmap cannot be deleted while it is selected into a device context, hence the old one
    // goes back first.
    SelectObject(memory, old);
    DeleteObject(dib);
    DeleteDC(memory);
    return out;
}

// What a link showing text must look like: the face colour, the text in underlined
// blue Arial 14 at the left edge, centred vertically.
std::vector<uint32_t> RenderLink(const char* text, int width, int height) {
    // The reference is drawn at run time with the fonts of the same machine, so the comparison
    // needs no stored image that would fit only one system.
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    // Made for the screen and not for the memory context: a new memory context holds a monochrome
    // bitmap, and one compatible with it would lose the blue.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
    RECT all{0, 0, width, height};
    const DWORD face = GetSysColor(COLOR_BTNFACE);
    HBRUSH brush = CreateSolidBrush(RGB(GetRValue(face), GetGValue(face), GetBValue(face)));
    FillRect(memory, &all, brush);
    LOGFONTA lf{};
    // A positive height asks for a cell of 14 units including internal leading; -14 would ask for
    // taller characters and the pixels would no longer match.
    lf.lfHeight = 14;
    lf.lfWeight = FW_NORMAL;
    lf.lfUnderline = TRUE;
    lf.lfCharSet = ANSI_CHARSET;
    lf.lfQuality = PROOF_QUALITY;
    std::strcpy(lf.lfFaceName, "Arial");
    HFONT font = CreateFontIndirectA(&lf);
    HGDIOBJ oldFont = SelectObject(memory, font);
    SetTextColor(memory, RGB(0, 0, 255));
    SetBkMode(memory, TRANSPARENT);
    SIZE extent{};
    GetTextExtentPointA(memory, text, int(std::strlen(text)), &extent);
    // The division rounds down: a text 14 high in a control 19 high starts at row 2, as (19 - 14)
    // / 2 is 2.
    TextOutA(memory, 0, (height - extent.cy) / 2, text, int(std::strlen(text)));
    SelectObject(memory, oldFont);
    std::vector<uint32_t> out = Pixels(memory, 0, 0, width, height);
    SelectObject(memory, oldBitmap);
    DeleteObject(font);
    DeleteObject(brush);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return out;
}

// Pixels without a counterpart count as different, so images of unequal size never pass as equal.
// With 100 and 90 pixels of which 2 of the shared ones differ, the result is 12. The larger size
// is always the one subtracted from, as the sizes are unsigned.
int Differences(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    int n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i];
    return n + int(a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
}

void CheckLink(HWND box, int id, const char* page) {
    char expected[256];
    vl::LinkText(page, expected, sizeof expected);
    HWND link = GetDlgItem(box, id);
    auto* record = reinterpret_cast<LinkRecordView*>(GetWindowLongPtrA(link, GWLP_USERDATA));
    RECT client{};
    GetClientRect(link, &client);
    const std::string name = "link " + std::to_string(id);
    // The null test comes first, so a link without a record fails the check instead of crashing
    // the test.
    Check(record && record->window == link && record->id == id && record->width == client.right &&
              record->height == client.bottom && record->linkKind == 5 && record->active == 1 &&
              record->leftAlign == 1,
          name + ": its record names the control, its id and " + std::to_string(client.right) + " x " +
              std::to_string(client.bottom) + " pixels, an active left-aligned link");
    Check(record && record->text && std::strcmp(record->text, expected) == 0,
          name + ": its record holds the text \"" + std::string(record && record->text ? record->text : "(none)") +
              "\", expected \"" + expected + "\"");

    // Painted as the text given, never as the template's "Custom1".
    RedrawWindow(link, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    HDC dc = GetDC(link);
    const std::vector<uint32_t> painted = Pixels(dc, 0, 0, client.right, client.bottom);
    ReleaseDC(link, dc);
    // Pixels yields 0x00RRGGBB, where blue is the low byte. A COLORREF has the reverse order:
    // RGB(0, 0, 255) is 0xFF0000 there.
    const int blue = int(std::count(painted.begin(), painted.end(), 0x0000FFu));
    const int fromText = Differences(painted, RenderLink(expected, client.right, client.bottom));
    const int fromPlaceholder = Differences(painted, RenderLink(VL_ABOUT_LINK_PLACEHOLDER, client.right, client.bottom));
    // Three conditions together: enough blue rules out an empty control, no difference proves the
    // right text, and a difference from the placeholder shows that the comparison can tell the two
    // texts apart.
    Check(blue > 20 && fromText == 0 && fromPlaceholder > 0,
          name + ": paints \"" + expected + "\" in underlined blue (" + std::to_string(blue) + " blue pixels, " +
              std::to_string(fromText) + " pixels differ from that text, " + std::to_string(fromPlaceholder) +
              " from \"Custom1\")");
}

// ---- Watching the dialog's commands ----

WNDPROC g_boxProc = nullptr;
// Inspect reads it after its SendMessageA calls, which return only when the box's thread has
// handled the message.
std::vector<std::pair<WPARAM, LPARAM>> g_commands;
// Atomic because the inspecting thread writes it while the box's thread reads it.
std::atomic<bool> g_swallowLinks{true};

LRESULT CALLBACK WatchBox(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND) {
        g_commands.emplace_back(wParam, lParam);  // the box's own thread: no lock needed
        // The low word holds the control's id and the high word the notification code. The whole
        // of wParam is recorded, so that Inspect can also see that the code is 0.
        const int id = LOWORD(wParam);
        if (g_swallowLinks && (id == 1001 || id == 1002)) return 0;
    }
    // The former procedure must be called through CallWindowProcA, as the value SetWindowLongPtrA
    // returns may be a special handle and not a plain function address.
    return CallWindowProcA(g_boxProc, box, message, wParam, lParam);
}

void SaveBmp(const std::string& path, const std::vector<uint32_t>& pixels, int width, int height) {
    // Rows in a BMP are padded to a multiple of 4 bytes: 5 pixels take 15 bytes and are stored as
    // (15 + 3) & ~3 = 16.
    const int rowBytes = (width * 3 + 3) & ~3;
    // 54 bytes are the 14 of the file header and the 40 of the info header. The vector starts out
    // zeroed, which covers the row padding and the header fields not set below.
    std::vector<uint8_t> file(54 + size_t(rowBytes) * height);
    // Copies byte by byte because header fields such as the one at offset 2 are not aligned for a
    // 32-bit write.
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&file[at], &v, 4); };
    file[0] = 'B', file[1] = 'M';
    put32(2, uint32_t(file.size())), put32(10, 54), put32(14, 40), put32(18, uint32_t(width)), put32(22, uint32_t(height));
    file[26] = 1, file[28] = 24;
    put32(34, uint32_t(rowBytes * height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // A positive height in the header means bottom row first, while the pixels come top
            // row first. With a height of 3, row 0 of the file is taken from row 2.
            const uint32_t p = pixels[size_t(height - 1 - y) * width + x];
            uint8_t* at = &file[54 + size_t(y) * rowBytes + 3 * size_t(x)];
            // The file stores blue, green, red, which is the order from the low byte of the value
            // upwards.
            at[0] = uint8_t(p), at[1] = uint8_t(p >> 8), at[2] = uint8_t(p >> 16);
        }
    FILE* f = std::fopen(path.c_str(), "wb");
    const bool ok = f && std::fwrite(file.data(), 1, file.size(), f) == file.size();
    if (f) std::fclose(f);
    Check(ok, "screenshot of the open box: " + path + " (" + std::to_string(width) + " x " + std::to_string(height) + ")");
}

// The name starts the report lines of this box. OpenBox fills in hostThread and libraryFolder, so
// main leaves them blank; an empty screenshot path means that no picture is saved.
struct Run {
    const char* name;
    bool withOwner;
    bool escapeCloses;  // otherwise the Close button does
    DWORD hostThread;
    std::string screenshot;
    std::string libraryFolder;
};

// Runs beside the host thread, which is held inside the About call until the box closes. It must
// therefore end by closing the box or the process, or the host thread would wait on. The argument
// is OpenBox's own Run, which stays alive because OpenBox waits for this thread.
DWORD WINAPI Inspect(void* argument) {
    Run& run = *static_cast<Run*>(argument);
    HWND box = FindBox(run.hostThread, 0, 15000);
    Check(box != nullptr, std::string(run.name) + ": the box opens");
    if (!box) {
        Report("some checks failed");
        ExitProcess(3);  // the modal loop would never end
    }

    const HWND owner = GetWindow(box, GW_OWNER);
    if (run.withOwner)
        Check(owner == g_hostWindow && !IsWindowEnabled(g_hostWindow),
              std::string(run.name) + ": owned by the host's main window, which is disabled while the box is open");
    else
        Check(owner == nullptr, std::string(run.name) + ": a box without an owner window");
    const LONG style = GetWindowLongA(box, GWL_STYLE);
    // All four styles must be present; further style bits are allowed.
    Check((style & (WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME)) == (WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME),
          std::string(run.name) + ": a modal-frame popup with caption and system menu");
    CheckItems(box);
    CheckLink(box, 1001, VL_HOME_PAGE_1);
    CheckLink(box, 1002, VL_HOME_PAGE_2);

    if (!run.screenshot.empty()) {
        RedrawWindow(box, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
        Sleep(200);
        RECT r{};
        GetWindowRect(box, &r);
        // The window's own context covers caption and frame and starts at the window's corner,
        // which is why the size comes from GetWindowRect and not from the client area.
        HDC dc = GetWindowDC(box);
        SaveBmp(run.screenshot, Pixels(dc, 0, 0, r.right - r.left, r.bottom - r.top), r.right - r.left, r.bottom - r.top);
        ReleaseDC(box, dc);
    }

    // Put in place of the window procedure, WatchBox sees WM_COMMAND before the dialog's own
    // handling does.
    g_boxProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WatchBox)));
    for (int id : {1001, 1002}) {
        g_commands.clear();
        HWND link = GetDlgItem(box, id);
        SendMessageA(link, WM_MOUSEMOVE, 0, MAKELPARAM(3, 3));
        SendMessageA(link, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
        // Read before the button is released, so the command must come from the press itself.
        // Equality with the bare id also demands a notification code of 0.
        const bool sent = g_commands.size() == 1 && g_commands[0].first == WPARAM(id) && g_commands[0].second == 0;
        SendMessageA(link, WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
        Check(sent && IsWindowVisible(box), std::string(run.name) + ": a click on link " + std::to_string(id) +
                                                 " sends WM_COMMAND " + std::to_string(id) + " to the box, which stays open");
    }

    // Let the links and Help through: the shell calls are recorded, not carried out.
    g_swallowLinks = false;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        // Drops whatever was recorded earlier, so that the count of 3 below covers just the clicks
        // that follow.
        g_shellCalls.clear();
    }
    // Sent and not posted: each call returns after the click has been handled, so the shell calls
    // are recorded in this order and can be compared by index.
    SendMessageA(GetDlgItem(box, 1001), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
    SendMessageA(GetDlgItem(box, 1002), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
    SendMessageA(GetDlgItem(box, 999), BM_CLICK, 0, 0);
    {
        std::lock_guard<std::mutex> hold(g_lock);
        const std::string manual = run.libraryFolder + "manual.htm";
        const char* expected[] = {VL_HOME_PAGE_1, VL_HOME_PAGE_2, manual.c_str()};
        Check(g_shellCalls.size() == 3, std::string(run.name) + ": the two links and Help each open one document (" +
                                            std::to_string(g_shellCalls.size()) + " shell calls)");
        for (size_t i = 0; i < g_shellCalls.size() && i < 3; ++i) {
            const ShellCall& c = g_shellCalls[i];
            Check(c.window == box && c.verb == "open" && c.file == expected[i] && c.noParameters && c.noDirectory &&
                      c.show == SW_SHOW,
                  std::string(run.name) + ": opens \"" + c.file + "\" (verb \"" + c.verb + "\", expected \"" +
                      expected[i] + "\")");
        }
    }
    Check(IsWindowVisible(box), std::string(run.name) + ": the box stays open after the links and Help");

    // Commands 1 and 2 with a notification code other than 0 leave it open.
    for (WPARAM command : {MAKEWPARAM(IDOK, 1), MAKEWPARAM(IDCANCEL, 1), MAKEWPARAM(IDCANCEL, BN_DOUBLECLICKED)})
        SendMessageA(box, WM_COMMAND, command, 0);
    // A modal dialog is destroyed by its loop after the handler has returned, so a wrongly
    // accepted command would show only after a short wait.
    Sleep(50);
    Check(IsWindow(box) && IsWindowVisible(box), std::string(run.name) + ": commands 1 and 2 with a notification code leave it open");

    if (run.escapeCloses) {
        // Escape as the keyboard delivers it: to the control with the focus, through the modal loop.
        GUITHREADINFO gui{};
        // GetGUIThreadInfo fails unless the size is set beforehand.
        gui.cbSize = sizeof gui;
        // GetFocus would answer for the calling thread only, and the focus belongs to the host
        // thread. The box itself serves when no control has the focus.
        GetGUIThreadInfo(run.hostThread, &gui);
        HWND focus = gui.hwndFocus ? gui.hwndFocus : box;
        // Posted, because the modal loop turns Escape into a cancel command only for messages it
        // takes from the queue; a sent one would go straight to the control. The last value means
        // one press with scan code 1; the one for the release adds the two top bits for "was down"
        // and "going up".
        PostMessageA(focus, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
        PostMessageA(focus, WM_KEYUP, VK_ESCAPE, 0xC0010001);
        Check(WaitClosed(box, 5000), std::string(run.name) + ": Escape closes it");
    } else {
        PostMessageA(GetDlgItem(box, IDCANCEL), BM_CLICK, 0, 0);
        Check(WaitClosed(box, 5000), std::string(run.name) + ": Close closes it");
    }
    return 0;
}

// Opens one box and checks what remains after it. Run is taken by value, since the thread and
// folder are filled in here before its address goes to the inspector.
void OpenBox(PF_EntryFunc entry, HMODULE module, Run run) {
    PF_InData in_data{};
    PF_OutData out_data{};
    PF_UtilCallbacks utils{};
    utils.get_platform_data = &PlatformData;
    in_data.utils = &utils;
    in_data.effect_ref = &in_data;
    // Must exist before the inspector starts and the library asks for it, as both read
    // g_hostWindow.
    g_hostWindow = run.withOwner ? CreateWindowExA(0, "VividLanternTestHost", "host", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                                  0, 0, 200, 120, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr)
                                 : nullptr;
    char path[MAX_PATH];
    GetModuleFileNameA(module, path, MAX_PATH);
    run.libraryFolder.assign(path, std::strrchr(path, '\\') + 1);
    run.hostThread = GetCurrentThreadId();
    HANDLE inspector = CreateThread(nullptr, 0, &Inspect, &run, 0, nullptr);
    // Does not return until the box is closed, so the inspector must already be running.
    const PF_Err err = entry(PF_Cmd_ABOUT, &in_data, &out_data, nullptr, nullptr, nullptr);
    // The join comes before the counters are judged and before run goes out of scope.
    WaitForSingleObject(inspector, INFINITE);
    CloseHandle(inspector);
    Check(err == PF_Err_NONE, std::string(run.name) + ": the About command returns 0 when the box closes");
    if (g_hostWindow) {
        Check(IsWindowEnabled(g_hostWindow), std::string(run.name) + ": the host window is enabled again");
        DestroyWindow(g_hostWindow);
    }

    WNDCLASSA linkClass;
    // Only the result counts, not the class data: the lookup succeeds as long as the class is
    // still registered for the library's module.
    Check(!GetClassInfoA(module, "ContainerLinkC", &linkClass), std::string(run.name) + ": the link class is unregistered");
    std::lock_guard<std::mutex> hold(g_lock);
    // An empty g_live alone would also hold if nothing had been counted, so at least 3 creations
    // are required.
    Check(g_live.empty() && g_created >= 3, std::string(run.name) + ": the library released the " +
                                                std::to_string(g_created) + " GDI objects it created (" +
                                                std::to_string(g_live.size()) + " left)");
    Check(g_loadedCursors.size() == 1 && g_destroyedCursors == g_loadedCursors,
          std::string(run.name) + ": the hand cursor is loaded when the box opens and destroyed when it closes");
    // Each box is judged by itself, so the counts must not carry over to the next one.
    g_created = g_released = 0;
    g_loadedCursors.clear();
    g_destroyedCursors.clear();
}

// vlhost.exe about PLUGIN: the same box, owned by vlhost's own main window.
void CheckVlhost(const std::string& vlhost, const std::string& plugin) {
    // Both paths are quoted because they may contain spaces.
    std::string commandLine = "\"" + vlhost + "\" about \"" + plugin + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = CreateFileA("NUL", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    startup.hStdError = startup.hStdOutput;
    // The child can write to NUL only if the handle is inheritable and CreateProcessA is told to
    // pass handles on, which its fifth argument does.
    SetHandleInformation(startup.hStdOutput, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        Check(false, "vlhost about: starts " + commandLine);
        return;
    }
    // Searched by process, as the id of the thread that opens the box is not known.
    HWND box = FindBox(0, process.dwProcessId, 20000);
    Check(box != nullptr, "vlhost about: shows the box");
    if (box) {
        HWND owner = GetWindow(box, GW_OWNER);
        DWORD ownerProcess = 0;
        GetWindowThreadProcessId(owner, &ownerProcess);
        char cls[64] = "";
        GetClassNameA(owner, cls, sizeof cls);
        // A modal box disables its owner while it is open, so the enabled state tells a modal box
        // from one that merely has an owner.
        Check(owner && ownerProcess == process.dwProcessId && std::strcmp(cls, "VividLanternHost") == 0 &&
                  !IsWindowEnabled(owner),
              "vlhost about: the box is modal, owned by vlhost's main window (" + std::string(cls) + ")");
        Check(Children(box).size() == 10, "vlhost about: the box holds its 10 controls");
        PostMessageA(box, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
    }
    const bool ended = WaitForSingleObject(process.hProcess, 20000) == WAIT_OBJECT_0;
    // Starts at 1 so that a failed query counts as a failure. A process still running reports 259,
    // but then ended is already false.
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    Check(ended && code == 0, "vlhost about: ends with status 0 when the box closes (" + std::to_string(code) + ")");
    // Keeps a hanging child from outliving the test.
    if (!ended) TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    CloseHandle(startup.hStdOutput);
}

// Ends the whole process with status 4 if main has not finished in time, for instance when a modal
// loop never ends. In a normal run the process exits while this thread is still asleep.
DWORD WINAPI Watchdog(void*) {
    Sleep(90000);
    Check(false, "the test finishes within 90 s");
    ExitProcess(4);
}

}  // namespace

// Exit statuses: 0 all checks passed, 1 a check failed or the library could not be used, 2 wrong
// arguments; Inspect ends the process with 3 and Watchdog with 4.
int main(int argc, char** argv) {
    if (argc != 4 && argc != 6) {
        std::fprintf(stderr, "usage: about_test LIBRARY.AEX SCREENSHOT.bmp REPORT.txt [VLHOST.exe PLUGIN]\n");
        return 2;
    }
    g_report = std::fopen(argv[3], "w");
    // Closing the handle does not stop the thread; it only gives up a handle that is not needed.
    CloseHandle(CreateThread(nullptr, 0, &Watchdog, nullptr, 0, nullptr));
    WNDCLASSA host{};
    host.lpfnWndProc = DefWindowProcA;
    host.hInstance = GetModuleHandleA(nullptr);
    host.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
    host.lpszClassName = "VividLanternTestHost";
    RegisterClassA(&host);

    HMODULE module = LoadLibraryA(argv[1]);
    auto entry = module ? reinterpret_cast<PF_EntryFunc>(reinterpret_cast<void*>(GetProcAddress(module, "main"))) : nullptr;
    Check(entry != nullptr, std::string("loads ") + argv[1] + " and finds main");
    if (!entry) return 1;
    // Has to follow the load, when the loader has filled the slots, and precede the first box, or
    // its objects and shell calls would go uncounted.
    HookImports(module);
    bool allHooked = true;
    for (const Hook& h : g_hooks) allHooked = allHooked && h.installed;
    Check(allHooked, "the library's GDI, cursor and shell imports are counted");
    if (!allHooked) return 1;  // a shell call could launch a browser

    // Taken around both boxes, after each has cleaned up, so anything they leave behind shows as a
    // difference.
    const DWORD gdiBefore = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    // The two runs differ in owner and in the way of closing, so Escape and the Close button are
    // each tried once. Only the first saves the screenshot.
    OpenBox(entry, module, Run{"with an owner", true, true, 0, argv[2], ""});
    OpenBox(entry, module, Run{"without an owner", false, false, 0, "", ""});
    const DWORD gdiAfter = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    // Wine answers 0 here (it keeps no count); the import counters above stand in for it.
    if (gdiBefore == 0 && gdiAfter == 0)
        Report("note  the system counts no GDI objects per process here; the library's own are counted above");
    else
        Check(gdiAfter == gdiBefore, "the process holds as many GDI objects as before the boxes (" +
                                         std::to_string(gdiBefore) + " before, " + std::to_string(gdiAfter) + " after)");
    if (argc == 6) CheckVlhost(argv[4], argv[5]);

    Report(g_failures ? "some checks failed" : "all checks passed");
    if (g_report) std::fclose(g_report);
    return g_failures ? 1 : 0;
}
