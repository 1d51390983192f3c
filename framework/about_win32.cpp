// The About box of every deliverable: a modal dialog (resource 777) with the pack's
// texts, the logo (bitmap 101), two web links drawn by the framework's own link
// control "ContainerLinkC", a Help button that opens the manual beside the library,
// and Close. Its brush, fonts, window class and cursor live only while it is open.
#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <cstring>

#include "about_texts.h"
#include "help_path.h"
#include "platform.h"
#include "resource_ids.h"

namespace vl {
namespace {

// Shared by the registration, the removal and FindLink's check, which have to agree on it.
constexpr char kLinkClassName[] = "ContainerLinkC";
constexpr int kHelpButton = 999;
constexpr int kFirstLink = 1001;
constexpr int kSecondLink = 1002;
constexpr uint8_t kLinkKind = 5;

// Created when the box opens, released when it closes.
HBRUSH g_faceBrush = nullptr;
// PaintLink uses the bold font for inactive links and the underlined one for active links.
HFONT g_boldFont = nullptr;
HFONT g_underlinedFont = nullptr;
HCURSOR g_handCursor = nullptr;

}  // namespace

// State of one link control. WM_CREATE allocates it zeroed and stores it in the window's user
// data; WM_NCDESTROY frees it together with its text. Until SetupLink sets linkKind, the control
// neither paints text nor reacts to the mouse.
struct LinkRecord {
    char* text;        // owned; null until SetupLink gives one
    HWND window;
    int32_t id;        // the control's identifier
    int32_t width, height;  // client area in pixels, at creation
    uint8_t linkKind;  // kLinkKind once made a link
    uint8_t active;    // clickable, hand cursor, underlined blue text
    uint8_t leftAlign;
};

namespace {

// A positive height asks for a cell of 14 units, leading included; the zeroed width lets the font
// mapper choose one. The caller owns the font and has to delete it.
HFONT MakeFont(LONG weight, BYTE underline) {
    LOGFONTA font;
    std::memset(&font, 0, sizeof font);
    font.lfHeight = 14;
    font.lfWeight = weight;
    font.lfUnderline = underline;
    font.lfCharSet = ANSI_CHARSET;
    font.lfOutPrecision = OUT_DEFAULT_PRECIS;
    font.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    font.lfQuality = PROOF_QUALITY;
    font.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
    std::strcpy(font.lfFaceName, "Arial");
    return CreateFontIndirectA(&font);
}

// Null before WM_CREATE has stored a record and after WM_NCDESTROY has cleared it. Windows sends
// messages outside that span too, so callers test the result.
LinkRecord* RecordOf(HWND window) { return reinterpret_cast<LinkRecord*>(GetWindowLongPtrA(window, GWLP_USERDATA)); }

// Draws background and text into a bitmap in memory and copies it to the window in one step, so
// the erased background never shows as flicker. The text must not be null; WM_PAINT checks that
// first.
void PaintLink(HWND window, HDC target, const LinkRecord& link) {
    HDC memory = CreateCompatibleDC(target);
    HBITMAP bitmap = CreateCompatibleBitmap(target, link.width, link.height);
    HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
    RECT client;
    GetClientRect(window, &client);
    FillRect(memory, &client, g_faceBrush);
    HGDIOBJ oldFont = SelectObject(memory, link.active ? g_underlinedFont : g_boldFont);
    SetTextColor(memory, link.active ? RGB(0, 0, 255) : RGB(0, 0, 0));
    const int length = int(std::strlen(link.text));
    SIZE extent;
    GetTextExtentPointA(memory, link.text, length, &extent);
    SetBkMode(memory, TRANSPARENT);
    // Centred text splits the spare width: a control 200 pixels wide with text of 80 starts at x =
    // 60.
    const int x = link.leftAlign ? 0 : (link.width - extent.cx) / 2;
    TextOutA(memory, x, (link.height - extent.cy) / 2, link.text, length);
    SelectObject(memory, oldFont);
    BitBlt(target, 0, 0, link.width, link.height, memory, 0, 0, SRCCOPY);
    // A bitmap cannot be deleted while a device context holds it, so the old one goes back in
    // first. The shared font was deselected above for the same reason.
    SelectObject(memory, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(memory);
}

}  // namespace

LRESULT CALLBACK LinkWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    LinkRecord* link = RecordOf(window);
    const bool isLink = link && link->linkKind == kLinkKind;
    switch (message) {
        case WM_CREATE: {
            auto* record = static_cast<LinkRecord*>(std::calloc(1, sizeof(LinkRecord)));
            // For WM_CREATE just -1 refuses the window, so after a failed allocation the control
            // still exists, without a record. The other messages therefore check for one.
            if (!record) return 0;
            RECT client;
            GetClientRect(window, &client);
            record->width = client.right - client.left;
            record->height = client.bottom - client.top;
            record->id = int32_t(GetWindowLongA(window, GWL_ID));
            record->window = window;
            record->text = nullptr;
            SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(record));
            return 1;
        }
        case WM_PAINT: {
            PAINTSTRUCT paint;
            // BeginPaint and EndPaint run even when there is nothing to draw: they validate the
            // update region, without which Windows would keep sending WM_PAINT.
            HDC dc = BeginPaint(window, &paint);
            if (isLink && link->text) PaintLink(window, dc, *link);
            EndPaint(window, &paint);
            return 1;
        }
        case WM_MOUSEMOVE:
            // The class cursor is the arrow, which default handling sets before each mouse move
            // arrives; the hand has to be set again every time.
            if (isLink && g_handCursor && link->active) SetCursor(g_handCursor);
            return 1;
        case WM_LBUTTONDOWN:
            // Sent, not posted: the dialog acts before the click returns.
            if (isLink && link->active) SendMessageA(GetParent(window), WM_COMMAND, WPARAM(link->id), 0);
            return 1;
        case WM_COMMAND:
            PostMessageA(GetParent(window), WM_COMMAND, wParam, lParam);
            return 1;
        case WM_NCDESTROY:
            // The last message a window receives, so nothing uses the record later. Clearing the
            // user data makes RecordOf return null from here on.
            if (link) {
                std::free(link->text);
                std::free(link);
                SetWindowLongPtrA(window, GWLP_USERDATA, 0);
            }
            DefWindowProcA(window, message, wParam, lParam);
            return 0;
        default:
            return DefWindowProcA(window, message, wParam, lParam);
    }
}

// Needs g_faceBrush to exist already, since the class takes it as its background, and has to run
// before the dialog creates its link controls.
int RegisterLinkClass(HINSTANCE module) {
    WNDCLASSA linkClass;
    std::memset(&linkClass, 0, sizeof linkClass);
    linkClass.style = 0;
    linkClass.lpfnWndProc = LinkWndProc;
    linkClass.cbClsExtra = 0;
    linkClass.cbWndExtra = 4;
    linkClass.hInstance = module;
    linkClass.hIcon = nullptr;
    linkClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    linkClass.hbrBackground = g_faceBrush;
    linkClass.lpszMenuName = nullptr;
    linkClass.lpszClassName = kLinkClassName;
    RegisterClassA(&linkClass);
    return 1;
}

// The class check comes before the user data is read as a LinkRecord, because another kind of
// control may keep something else there. A longer class name is cut to 63 characters, which cannot
// equal the link's name.
LinkRecord* FindLink(HWND window, const char* className) {
    char name[64];
    if (!window || !GetClassNameA(window, name, sizeof name) || std::strcmp(name, className) != 0) return nullptr;
    return RecordOf(window);
}

// Turns an existing control into a link; null if the control is absent, of another class or
// without a record. The text is copied, so the caller may reuse its buffer. A null text keeps the
// current one.
LinkRecord* SetupLink(HWND dialog, int controlId, const char* text, uint8_t active, uint8_t leftAlign) {
    LinkRecord* link = FindLink(GetDlgItem(dialog, controlId), kLinkClassName);
    if (!link) return nullptr;
    link->linkKind = kLinkKind;
    link->active = active;
    if (text) {
        const size_t size = std::strlen(text) + 1;
        // The old text is freed after the new copy exists, so a failed allocation leaves the link
        // with what it showed before.
        if (char* copy = static_cast<char*>(std::malloc(size))) {
            std::memcpy(copy, text, size);
            std::free(link->text);
            link->text = copy;
        }
    }
    link->leftAlign = leftAlign;
    return link;
}

void ShowHelp(HWND dialog) {
    // Without the library's own handle the call would name the host program instead.
    const HMODULE module = static_cast<HMODULE>(ModuleHandle());
    if (!module) return;
    char modulePath[kHelpPathChars];
    char manualPath[kHelpPathChars];
    const DWORD length = GetModuleFileNameA(module, modulePath, sizeof modulePath);
    // No path, a cut-short path or one that would not fit: open nothing.
    if (!HelpPath(modulePath, length, kHelpFileName, manualPath, sizeof manualPath)) return;
    ShellExecuteA(dialog, "open", manualPath, nullptr, nullptr, SW_SHOW);
}

// Link clicks arrive as WM_COMMAND with the control's identifier in the low word and a zero high
// word, the same form as a button click, so one switch serves both.
INT_PTR CALLBACK AboutDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG: {
            // One buffer serves both links because SetupLink copies it. The controls already exist
            // when WM_INITDIALOG arrives, so their records can be found.
            char text[128];
            SetupLink(dialog, kFirstLink, LinkText(VL_HOME_PAGE_1, text, sizeof text), 1, 1);
            SetupLink(dialog, kSecondLink, LinkText(VL_HOME_PAGE_2, text, sizeof text), 1, 1);
            return TRUE;
        }
        case WM_COMMAND: {
            const int id = LOWORD(wParam), code = HIWORD(wParam);
            switch (id) {
                case IDOK:
                case IDCANCEL:
                    // A button click has notification code 0, as have Enter and Esc from the
                    // dialog manager. Other notifications from these controls must not close the
                    // box.
                    if (code != 0) return TRUE;
                    // EndDialog marks the dialog for closing; Windows destroys it after this
                    // procedure returns, and the identifier becomes DialogBoxParamA's result.
                    EndDialog(dialog, id);
                    return FALSE;
                case kHelpButton:
                    ShowHelp(dialog);
                    return TRUE;
                case kFirstLink:
                    // Opens the whole address, scheme and path included, while the link shows just
                    // the host name.
                    ShellExecuteA(dialog, "open", VL_HOME_PAGE_1, nullptr, nullptr, SW_SHOW);
                    return TRUE;
                case kSecondLink:
                    ShellExecuteA(dialog, "open", VL_HOME_PAGE_2, nullptr, nullptr, SW_SHOW);
                    return TRUE;
                default:
                    return TRUE;
            }
        }
        default:
            return FALSE;
    }
}

// The order matters: the brush comes before the class that refers to it. The system colour is read
// at each opening, so a changed colour scheme shows the next time.
void CreateAboutResources() {
    const DWORD face = GetSysColor(COLOR_BTNFACE);
    g_faceBrush = CreateSolidBrush(RGB(GetRValue(face), GetGValue(face), GetBValue(face)));
    g_boldFont = MakeFont(FW_BOLD, FALSE);
    g_underlinedFont = MakeFont(FW_NORMAL, TRUE);
    RegisterLinkClass(static_cast<HINSTANCE>(ModuleHandle()));
    g_handCursor = LoadCursorA(nullptr, IDC_HAND);
}

// Call it once the dialog is gone: a window class cannot be unregistered while one of its windows
// exists, and painting uses the brush and fonts. The handles are nulled so that none outlives its
// object.
void DestroyAboutResources() {
    if (g_handCursor) DestroyCursor(g_handCursor);
    DeleteObject(g_faceBrush);
    DeleteObject(g_boldFont);
    DeleteObject(g_underlinedFont);
    UnregisterClassA(kLinkClassName, static_cast<HINSTANCE>(ModuleHandle()));
    g_handCursor = nullptr;
    g_faceBrush = nullptr;
    g_boldFont = g_underlinedFont = nullptr;
}

// Without the host's platform callback the owner stays null and the box opens with no owner
// window.
PF_Err About(PF_InData* in_data, PF_OutData*, PF_ParamDef*[], PF_LayerDef*) {
    HWND owner = nullptr;
    if (in_data && in_data->utils && in_data->utils->get_platform_data)
        in_data->utils->get_platform_data(in_data->effect_ref, PF_PlatData_MAIN_WND, &owner);
    CreateAboutResources();
    // Runs its own message loop and returns after the dialog has closed, so the resources made
    // before it outlast every paint of the links.
    DialogBoxParamA(static_cast<HINSTANCE>(ModuleHandle()), MAKEINTRESOURCEA(VL_ABOUT_DIALOG_ID), owner, AboutDlgProc, 0);
    DestroyAboutResources();
    return PF_Err_NONE;
}

}  // namespace vl
