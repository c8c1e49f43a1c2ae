// Reading back a PowerShell -EncodedCommand argument, which is Base64 of the script's UTF-16LE
// bytes: shared by the host tests and the Windows stand-in for PowerShell.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace scripttext {

// The bytes Base64 `text` carries; nullopt when it holds a character outside the alphabet.
inline std::optional<std::string> fromBase64(const std::string& text) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  unsigned buffer = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    size_t v = alphabet.find(c);
    if (v == std::string::npos) return std::nullopt;
    buffer = (buffer << 6) | unsigned(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes += char((buffer >> bits) & 0xFF);
    }
  }
  return bytes;
}

// Code points to UTF-8.
inline std::string utf8(const std::u32string& text) {
  std::string out;
  for (char32_t c : text) {
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// UTF-16 code units to UTF-8, surrogate pairs joined.
inline std::string utf8(const std::u16string& units) {
  std::u32string points;
  for (size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size()) {
      c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(units[++i]) - 0xDC00);
    }
    points += c;
  }
  return utf8(points);
}

// UTF-16LE bytes to their code units; an odd last byte is dropped.
inline std::u16string fromUtf16le(const std::string& bytes) {
  std::u16string units;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    units += char16_t(unsigned(uint8_t(bytes[i])) | unsigned(uint8_t(bytes[i + 1])) << 8);
  return units;
}

}  // namespace scripttext
