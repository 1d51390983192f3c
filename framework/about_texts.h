/* The About box's texts in one place: the dialog template (about.rc includes this
   file) and vlhost's printout of the box read them from here.

   Narrow strings in Windows-1252, the code page the resource compiler reads them in:
   "\256" is the registered sign (U+00AE). Keep to plain C preprocessor text above the
   C++ block: the resource compiler reads this file too. */
#ifndef VL_ABOUT_TEXTS_H
#define VL_ABOUT_TEXTS_H

/* The two home pages the links open: build settings (cmake -DVL_HOME_PAGE_1=...),
   on reserved example domains by default. */
#ifndef VL_HOME_PAGE_1
#define VL_HOME_PAGE_1 "https://vividlantern.example.com/"
#endif
#ifndef VL_HOME_PAGE_2
#define VL_HOME_PAGE_2 "https://vividlantern.example.org/"
#endif

#define VL_ABOUT_CAPTION "About Vivid Lantern"
#define VL_ABOUT_TITLE "Vivid Lantern v.1.6. Plug-Ins for Adobe\256 AfterEffects\256"
/* Each credit line is followed by its link; the notice is split over two statics. */
#define VL_ABOUT_CREDIT_1 "Effects by"
#define VL_ABOUT_CREDIT_2 "Manual, updates and news at"
#define VL_ABOUT_NOTICE_1 "Free for any use, as it is,"
#define VL_ABOUT_NOTICE_2 "no warranty."
#define VL_ABOUT_HELP "Help"
#define VL_ABOUT_CLOSE "Close"
/* The link controls' template text: never drawn, the links show their own text. */
#define VL_ABOUT_LINK_PLACEHOLDER "Custom1"

#if defined(__cplusplus) && !defined(RC_INVOKED)
#include <cstddef>
#include <cstring>

namespace vl {

// What a link shows for a home page: its host name, without the scheme, the port,
// the path or anything after. Writes at most size - 1 characters and a terminator.
inline const char* LinkText(const char* page, char* out, size_t size) {
    if (size == 0) return out;
    const char* start = std::strstr(page, "://");
    start = start ? start + 3 : page;
    size_t n = std::strcspn(start, "/:?#");
    if (n >= size) n = size - 1;
    std::memcpy(out, start, n);
    out[n] = '\0';
    return out;
}

// The Unicode code point of a Windows-1252 byte (0x80 to 0x9F differ from Latin-1;
// the five bytes the code page leaves undefined map to themselves).
inline unsigned WindowsLatin(unsigned char c) {
    static const unsigned short k80[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    return c >= 0x80 && c < 0xA0 ? k80[c - 0x80] : c;
}

}  // namespace vl
#endif

#endif
