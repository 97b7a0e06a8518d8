// multipart/form-data bodies, file parts and lexical path clean-up.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <random>
#include <string>
#include <string_view>
#include <utility>

#include "request_internal.h"
#include "zoderavi/runtime/body.h"

namespace zoderavi::internal {
namespace {

// Builds multipart bodies in memory and reads the files that go into them. A MultipartWriter draws
// its boundary when constructed, gathers parts in one string and returns that string from Close,
// which has to come after the last part. addFile joins the two halves: it cleans the path, reads
// the whole file and writes it as a part under the path's last element.
constexpr std::size_t kBoundaryBytes = 30;

std::string RandomBoundary() {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(kBoundaryBytes * 2);
  try {
    std::random_device device;  // the operating system's random source
    // Each draw supplies four bytes, lowest first. For 30 bytes that takes eight draws, the last
    // giving two, and yields 60 hex digits, within the 70 characters a boundary may have.
    for (std::size_t i = 0; i < kBoundaryBytes; i += 4) {
      const unsigned int word = device();
      for (std::size_t j = 0; j < 4 && i + j < kBoundaryBytes; ++j) {
        const auto byte = static_cast<unsigned char>(word >> (8 * j));
        out += kHex[byte >> 4];
        out += kHex[byte & 0x0F];
      }
    }
  } catch (const std::exception&) {
    // No system source: a boundary only has to be unlikely to occur in the
    // body, so a seeded generator is good enough.
    out.clear();
    std::mt19937_64 gen(static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                        static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&out)));
    for (std::size_t i = 0; i < kBoundaryBytes * 2; ++i) out += kHex[gen() & 0x0F];
  }
  return out;
}

// Quotes a header parameter. Line breaks are percent-encoded so that a field
// or file name cannot start a header line of its own.
std::string EscapeQuoted(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\r':
        out += "%0D";
        break;
      case '\n':
        out += "%0A";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

MultipartWriter::MultipartWriter() : boundary_(RandomBoundary()) {}

void MultipartWriter::BeginPart(std::string_view headers) {
  // The line break before a later delimiter belongs to the delimiter, not to the content of the
  // part before it. The first part has nothing to end, so it goes without.
  out_ += parts_ == 0 ? "--" : "\r\n--";
  out_ += boundary_;
  out_ += "\r\n";
  out_ += headers;
  // The headers already end in a line break, so this one makes the blank line that separates them
  // from the content.
  out_ += "\r\n";
  ++parts_;
}

void MultipartWriter::WriteField(std::string_view name, std::string_view value) {
  BeginPart("Content-Disposition: form-data; name=\"" + EscapeQuoted(name) + "\"\r\n");
  out_ += value;
}

void MultipartWriter::WriteFile(std::string_view field, std::string_view file_name, std::string_view content) {
  BeginPart("Content-Disposition: form-data; name=\"" + EscapeQuoted(field) + "\"; filename=\"" +
            EscapeQuoted(file_name) + "\"\r\nContent-Type: application/octet-stream\r\n");
  out_ += content;
}

std::string MultipartWriter::Close() {
  // The closing delimiter is written once; a further call returns the same body.
  if (!closed_) {
    out_ += parts_ == 0 ? "--" : "\r\n--";
    out_ += boundary_;
    out_ += "--\r\n";
    closed_ = true;
  }
  return out_;
}

std::pair<std::string, Error> ReadWholeFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {"", Error::Plain("open " + path + ": " + std::strerror(errno))};
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      // A signal interrupted the read before any data came, so it is tried again.
      if (errno == EINTR) continue;
      // Saved first because close may overwrite errno.
      const int saved = errno;
      ::close(fd);
      return {"", Error::Plain("read " + path + ": " + std::strerror(saved))};
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  if (::close(fd) != 0) return {"", Error::Plain("close " + path + ": " + std::strerror(errno))};
  return {std::move(out), Error()};
}

std::string BaseName(std::string_view path) {
  // Empty input is told apart here from input made of slashes alone, which is also empty after
  // trimming but gives "/". "/a/b/" gives "b".
  if (path.empty()) return ".";
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return "/";
  if (std::size_t slash = path.rfind('/'); slash != std::string_view::npos) path.remove_prefix(slash + 1);
  return std::string(path);
}

// Works on the text alone and does not look at the file system, so symbolic links are not
// followed. "/a/../../b" becomes "/b", while "a/../../b" becomes "../b".
std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  const std::size_t n = path.size();
  std::string out;
  std::size_t r = 0;
  std::size_t dotdot = 0;  // where ".." can no longer back up
  if (rooted) {
    out = "/";
    r = 1;
    dotdot = 1;
  }
  while (r < n) {
    if (path[r] == '/') {
      ++r;
    } else if (path[r] == '.' && (r + 1 == n || path[r + 1] == '/')) {
      ++r;
    } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || path[r + 2] == '/')) {
      // The branch before has handled a dot at the very end, so looking at path[r + 1] stays in
      // range.
      r += 2;
      if (out.size() > dotdot) {
        std::size_t w = out.size() - 1;
        while (w > dotdot && out[w] != '/') --w;
        // Drops the last element together with the slash before it, but does not cut below dotdot.
        out.resize(w);
      } else if (!rooted) {
        if (!out.empty()) out += '/';
        out += "..";
        // A kept ".." must not be removed by a later one, so the limit moves behind it.
        dotdot = out.size();
      }
    } else {
      if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out += '/';
      for (; r < n && path[r] != '/'; ++r) out += path[r];
    }
  }
  if (out.empty()) return ".";
  return out;
}

Error addFile(MultipartWriter& writer, std::string_view fieldName, std::string_view path) {
  auto [content, err] = ReadWholeFile(CleanPath(path));
  if (err) return err;
  writer.WriteFile(fieldName, BaseName(path), content);
  return {};
}

}  // namespace zoderavi::internal
