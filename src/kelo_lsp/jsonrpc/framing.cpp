/*
 * Turns a byte stream into message bodies and back. FrameReader keeps one buffer with a read
 * position: fill appends chunks from the read callback, read_line takes lines off it, and next
 * reads header blocks until one has a usable Content-Length, then waits for that many body bytes.
 * Problems go to the report callback, and the reader resynchronises on the next header instead of
 * stopping. frame prefixes a body with its header, and FrameWriter sends whole frames one caller
 * at a time.
 */
#include "kelo_lsp/jsonrpc/framing.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace kelo::lsp::jsonrpc {

namespace {

constexpr std::string_view CONTENT_LENGTH = "content-length:";
constexpr std::size_t READ_CHUNK = 1 << 16;

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Only the line's characters are lowered, since the needle is already lower case. The result is
// the offset of "content-length:" in the line, or npos.
std::size_t find_content_length(std::string_view line) {
    const auto it = std::search(line.begin(), line.end(), CONTENT_LENGTH.begin(), CONTENT_LENGTH.end(),
                                [](char a, char b) { return lower(a) == b; });
    return it == line.end() ? std::string_view::npos : static_cast<std::size_t>(it - line.begin());
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lower(x) == lower(y);
           });
}

// Shows at most 60 characters of the input in a report, with control bytes as '?' and "..." after
// a cut.
std::string quoted(std::string_view s) {
    constexpr std::size_t shown = 60;
    std::string out = "\"";
    for (char c : s.substr(0, shown)) {
        const auto u = static_cast<unsigned char>(c);
        out += (u < 0x20 || u == 0x7F) ? '?' : c;
    }
    if (s.size() > shown) out += "...";
    return out + "\"";
}

}  // namespace

FrameReader::FrameReader(ReadFn read, ReportFn report) : read_(std::move(read)), report_(std::move(report)) {}

bool FrameReader::fill() {
    if (at_end_) return false;
    // Consumed bytes are dropped only once they are at least half the buffer, so moving the unread
    // tail never copies more bytes than it frees.
    if (position_ > 0 && position_ >= buffer_.size() / 2) {
        buffer_.erase(0, position_);
        position_ = 0;
    }
    const std::size_t old_size = buffer_.size();
    buffer_.resize(old_size + READ_CHUNK);
    std::ptrdiff_t got = read_(buffer_.data() + old_size, READ_CHUNK);
    // Zero or a negative count sets at_end_, so later calls return false without reading again;
    // only a negative count is reported.
    if (got <= 0) {
        buffer_.resize(old_size);
        at_end_ = true;
        if (got < 0) report_("reading the input failed; stopping");
        return false;
    }
    buffer_.resize(old_size + static_cast<std::size_t>(got));
    return true;
}

FrameReader::Line FrameReader::read_line(std::string& line) {
    bool cut = false;
    for (;;) {
        const std::size_t nl = buffer_.find('\n', position_);
        if (nl != std::string::npos) {
            line.assign(buffer_, position_, nl - position_);
            position_ = nl + 1;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return Line::Read;
        }
        // An unterminated line past the limit is dropped except for its last 15 bytes, the length
        // of "content-length:". A header that began at the cut can still be completed by later
        // reads. The complaint is made once per line.
        if (buffer_.size() - position_ > MAX_HEADER_LINE_BYTES) {
            if (!cut) report_("header line longer than " + std::to_string(MAX_HEADER_LINE_BYTES) + " bytes; skipping it");
            cut = true;
            position_ = buffer_.size() - CONTENT_LENGTH.size();
        }
        // At end of input the unterminated remainder is returned as a last line; End comes only
        // when nothing is left.
        if (!fill()) {
            line.assign(buffer_, position_);
            position_ = buffer_.size();
            return line.empty() ? Line::End : Line::Read;
        }
    }
}

std::optional<std::string> FrameReader::next() {
    std::string line;
    for (;;) {
        // Not std::optional: g++ 12 misreads it as possibly uninitialised here.
        std::size_t length = 0;
        bool has_length = false;
        bool usable = true;
        bool seen_header = false;
        for (;;) {
            if (read_line(line) == Line::End) {
                if (seen_header) report_("input ended inside a header block");
                return std::nullopt;
            }
            if (line.empty()) {
                if (seen_header) break;
                continue;  // blank lines between frames are harmless
            }
            const std::size_t at = find_content_length(line);
            // A header name found further into the line means bytes came before it. They are cut
            // off, and the length state from earlier lines is reset, so this header starts a fresh
            // block.
            if (at != std::string::npos && at > 0) {
                report_("skipped " + std::to_string(at) + " bytes of garbage before a header: " +
                        quoted(std::string_view(line).substr(0, at)));
                line.erase(0, at);
                has_length = false;
                usable = true;
            }
            const std::size_t colon = line.find(':');
            if (colon == std::string::npos) {
                // Not a header: whatever came before it cannot be trusted either.
                report_("not a header line: " + quoted(line));
                has_length = false;
                usable = true;
                seen_header = false;
                continue;
            }
            seen_header = true;
            const std::string_view name = trim(std::string_view(line).substr(0, colon));
            const std::string_view value = trim(std::string_view(line).substr(colon + 1));
            if (!iequals(name, "content-length")) continue;  // Content-Type and others carry nothing we use
            std::size_t n = 0;
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
            // from_chars on an unsigned type rejects a sign, and the end check rejects trailing
            // characters, so "-1" or "12abc" mark the frame unusable. The block is still read to
            // its blank line.
            if (value.empty() || error != std::errc() || end != value.data() + value.size()) {
                report_("invalid Content-Length " + quoted(value) + "; skipping the frame");
                usable = false;
            } else if (n > MAX_BODY_BYTES) {
                report_("Content-Length " + std::string(value) + " exceeds the limit of " +
                        std::to_string(MAX_BODY_BYTES) + " bytes; skipping the frame");
                usable = false;
            } else {
                length = n;
                has_length = true;
            }
        }
        // A rejected frame consumes no body, so its body bytes are read next as header lines and
        // reported until a real header turns up.
        if (!usable) continue;
        if (!has_length) {
            report_("header block without Content-Length; skipping it");
            continue;
        }
        // Calls fill until the whole body is buffered; a body cut short by end of input is dropped
        // and ends the stream.
        while (buffer_.size() - position_ < length) {
            if (!fill()) {
                report_("input ended inside a body: expected " + std::to_string(length) + " bytes, got " +
                        std::to_string(buffer_.size() - position_));
                position_ = buffer_.size();
                return std::nullopt;
            }
        }
        std::string body = buffer_.substr(position_, length);
        position_ += length;
        return body;
    }
}

// For the body "{}" this gives "Content-Length: 2\r\n\r\n{}"; the length counts bytes, not
// characters.
std::string frame(std::string_view body) {
    std::string out = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    out += body;
    return out;
}

FrameWriter::FrameWriter(WriteFn write) : write_(std::move(write)) {}

// The frame is built before the lock is taken, so the lock covers only the write.
bool FrameWriter::write(std::string_view body) {
    const std::string bytes = frame(body);
    std::lock_guard lock(mutex_);
    return write_(bytes);
}

}  // namespace kelo::lsp::jsonrpc
