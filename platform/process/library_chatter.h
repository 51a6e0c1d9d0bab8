#pragma once
// Diagnostics that a library prints on the C standard error stream, collected instead of shown.
// A decoding library that explains its failures only there would otherwise mix its lines into our
// programs' output and keep the reason out of our own error texts. The program's descriptor 2 is
// never touched: only the library's stdio writes on this thread are caught.
#include <string>
#include <vector>

namespace plat {

// While an object lives, what the calling thread writes to stderr through fprintf, vfprintf (the
// fortified forms a packaged library uses) and fputc is collected in it. Other threads, and this
// thread before and after, write to stderr as usual. Objects may nest; the innermost collects.
class LibraryChatterCapture {
public:
    LibraryChatterCapture();
    ~LibraryChatterCapture();
    LibraryChatterCapture(const LibraryChatterCapture&) = delete;
    LibraryChatterCapture& operator=(const LibraryChatterCapture&) = delete;

    // The lines written so far, without line ends (a partial last line included).
    std::vector<std::string> Lines() const;

private:
    std::string text_;
    LibraryChatterCapture* outer_ = nullptr;
    friend struct ChatterSink;
};

}  // namespace plat
