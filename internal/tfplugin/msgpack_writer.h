// Writes msgpack in the forms the host reads: the shortest header for every
// integer, string, array and map, float64 for exact non-integral numbers, and
// unknown values as the plain extension (d4 00 00).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "internal/tfplugin/utf8.h"
#include "internal/tfplugin/value.h"

namespace tfplugin {

class MsgpackWriter {
 public:
  MsgpackWriter() = default;
  // Reserves room for `bytes` up front when the caller knows about how much
  // will be written, so that a long value is not copied while it grows.
  explicit MsgpackWriter(std::size_t bytes) { out_.reserve(bytes); }

  void Nil() { out_.push_back(static_cast<char>(0xc0)); }
  void Unknown() { out_.append("\xd4\x00\x00", 3); }
  void Bool(bool b) { out_.push_back(static_cast<char>(b ? 0xc3 : 0xc2)); }

  void Int64(std::int64_t v) {
    if (v < -(1LL << 5)) {
      if (v < -(1LL << 15)) {
        if (v < -(1LL << 31)) {
          Big(0xd3, static_cast<std::uint64_t>(v), 8);
        } else {
          Big(0xd2, static_cast<std::uint64_t>(v), 4);
        }
      } else if (v < -(1LL << 7)) {
        Big(0xd1, static_cast<std::uint64_t>(v), 2);
      } else {
        Big(0xd0, static_cast<std::uint64_t>(v), 1);
      }
    } else if (v < (1LL << 7)) {
      out_.push_back(static_cast<char>(static_cast<std::uint8_t>(v)));
    } else {
      Uint64(static_cast<std::uint64_t>(v));
    }
  }

  void Uint64(std::uint64_t v) {
    if (v < (1ULL << 7)) {
      out_.push_back(static_cast<char>(v));
    } else if (v < (1ULL << 8)) {
      Big(0xcc, v, 1);
    } else if (v < (1ULL << 16)) {
      Big(0xcd, v, 2);
    } else if (v < (1ULL << 32)) {
      Big(0xce, v, 4);
    } else {
      Big(0xcf, v, 8);
    }
  }

  void Double(double d) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &d, sizeof bits);
    Big(0xcb, bits, 8);
  }

  // A whole number in its integer form, an exact float64, or else its text.
  void NumberValue(const Number& n);

  // The host reads msgpack strings as UTF-8: ill-formed bytes (from a
  // service's answer, say) go out as U+FFFD.
  void String(std::string_view s) {
    if (!IsValidUtf8(s)) {
      const std::string valid = ToValidUtf8(s);
      StringHeader(valid.size());
      out_.append(valid);
      return;
    }
    StringHeader(s.size());
    out_.append(s.data(), s.size());
  }
  void StringHeader(std::size_t n) {
    if (n < 32) {
      out_.push_back(static_cast<char>(0xa0 | n));
    } else if (n < (1u << 8)) {
      Big(0xd9, n, 1);
    } else if (n < (1u << 16)) {
      Big(0xda, n, 2);
    } else {
      Big(0xdb, n, 4);
    }
  }
  void ArrayHeader(std::size_t n) {
    if (n < 16) {
      out_.push_back(static_cast<char>(0x90 | n));
    } else if (n < (1u << 16)) {
      Big(0xdc, n, 2);
    } else {
      Big(0xdd, n, 4);
    }
  }
  void MapHeader(std::size_t n) {
    if (n < 16) {
      out_.push_back(static_cast<char>(0x80 | n));
    } else if (n < (1u << 16)) {
      Big(0xde, n, 2);
    } else {
      Big(0xdf, n, 4);
    }
  }

  void Reserve(std::size_t bytes) { out_.reserve(bytes); }
  std::size_t size() const { return out_.size(); }
  const std::string& bytes() const { return out_; }
  std::string Take() { return std::move(out_); }

 private:
  void Big(unsigned char head, std::uint64_t v, int bytes) {
    char buf[9];
    buf[0] = static_cast<char>(head);
    for (int k = 0; k < bytes; ++k) buf[1 + k] = static_cast<char>(v >> (8 * (bytes - 1 - k)));
    out_.append(buf, static_cast<std::size_t>(bytes) + 1);
  }

  std::string out_;
};

}  // namespace tfplugin
