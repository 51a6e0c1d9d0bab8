// The stdio calls a shared library makes to print on stderr go through the dynamic linker, and a
// definition in the executable comes first, so these take them over. A call on a thread without a
// capture, or on another stream, goes on to the C library's own function unchanged.
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>

#include "platform/process/library_chatter.h"

namespace plat {

namespace {

thread_local LibraryChatterCapture* t_capture = nullptr;

template <typename Function>
Function Next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

using VfprintfChk = int (*)(FILE*, int, const char*, va_list);
using Fputc = int (*)(int, FILE*);

VfprintfChk RealVfprintfChk() {
    static const VfprintfChk real = Next<VfprintfChk>("__vfprintf_chk");
    return real;
}

Fputc RealFputc() {
    static const Fputc real = Next<Fputc>("fputc");
    return real;
}

}  // namespace

struct ChatterSink {
    static bool Wants(FILE* stream) { return t_capture && stream == stderr; }
    static int Format(const char* format, va_list ap) {
        va_list measure;
        va_copy(measure, ap);
        const int length = std::vsnprintf(nullptr, 0, format, measure);
        va_end(measure);
        if (length <= 0)
            return length;
        std::string text(size_t(length) + 1, '\0');
        std::vsnprintf(text.data(), text.size(), format, ap);
        text.resize(size_t(length));
        t_capture->text_ += text;
        return length;
    }
    static void Put(char c) { t_capture->text_ += c; }
};

LibraryChatterCapture::LibraryChatterCapture() : outer_(t_capture) {
    t_capture = this;
}

LibraryChatterCapture::~LibraryChatterCapture() {
    t_capture = outer_;
}

std::vector<std::string> LibraryChatterCapture::Lines() const {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text_.size()) {
        size_t end = text_.find('\n', start);
        if (end == std::string::npos)
            end = text_.size();
        std::string line = text_.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

}  // namespace plat

extern "C" {

int __vfprintf_chk(FILE* stream, int flag, const char* format, va_list ap) {
    if (plat::ChatterSink::Wants(stream))
        return plat::ChatterSink::Format(format, ap);
    if (const plat::VfprintfChk real = plat::RealVfprintfChk())
        return real(stream, flag, format, ap);
    return std::vfprintf(stream, format, ap);
}

int __fprintf_chk(FILE* stream, int flag, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    const int result = __vfprintf_chk(stream, flag, format, ap);
    va_end(ap);
    return result;
}

int fputc(int c, FILE* stream) {
    if (plat::ChatterSink::Wants(stream)) {
        plat::ChatterSink::Put(static_cast<char>(c));
        return static_cast<unsigned char>(c);
    }
    const plat::Fputc real = plat::RealFputc();
    return real ? real(c, stream) : EOF;
}

}  // extern "C"
