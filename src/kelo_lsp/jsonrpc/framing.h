#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kelo::lsp::jsonrpc {

// Bodies above this are refused: no editor sends a document this large, and a
// corrupt length must not make the reader allocate without bound.
inline constexpr std::size_t MAX_BODY_BYTES = std::size_t{256} << 20;

// Header lines longer than this are garbage; the reader keeps only a short tail
// of them, enough to find a "Content-Length:" that starts inside.
inline constexpr std::size_t MAX_HEADER_LINE_BYTES = std::size_t{64} << 10;

// Fills the buffer with up to `size` bytes; 0 at end of input, negative on error.
using ReadFn = std::function<std::ptrdiff_t(char* buffer, std::size_t size)>;
// Writes all the bytes; false when the output is gone.
using WriteFn = std::function<bool(std::string_view bytes)>;
// Receives one line of complaint about the input.
using ReportFn = std::function<void(std::string_view complaint)>;

// Splits a byte stream into message bodies framed by "Content-Length" headers.
// Bad header blocks are reported and skipped; the reader then looks for the next
// "Content-Length:" header, so one bad frame never stops the stream.
class FrameReader {
public:
    FrameReader(ReadFn read, ReportFn report);

    // The next body, or nothing at the end of input (also after a truncated body).
    std::optional<std::string> next();

private:
    enum class Line { Read, End };
    Line read_line(std::string& line);
    bool fill();

    ReadFn read_;
    ReportFn report_;
    std::string buffer_;
    std::size_t position_ = 0;
    bool at_end_ = false;
};

// Writes whole frames; concurrent callers never interleave their bytes.
class FrameWriter {
public:
    explicit FrameWriter(WriteFn write);
    bool write(std::string_view body);

private:
    WriteFn write_;
    std::mutex mutex_;
};

std::string frame(std::string_view body);

}  // namespace kelo::lsp::jsonrpc
