#include "DicomCharacterSet.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>
#include <vector>

namespace orvel
{
namespace
{
std::string Trimmed(const std::string& text)
{
  const std::size_t first = text.find_first_not_of(" \0", 0, 2);
  if (first == std::string::npos)
  {
    return std::string();
  }
  return text.substr(first, text.find_last_not_of(" \0", std::string::npos, 2) - first + 1);
}

// The values of a multi-valued element ("a\b"), each trimmed.
std::vector<std::string> Values(const std::string& text)
{
  std::vector<std::string> values;
  std::size_t start = 0;
  for (;;)
  {
    const std::size_t end = text.find('\\', start);
    values.push_back(Trimmed(text.substr(start, end == std::string::npos ? std::string::npos : end - start)));
    if (end == std::string::npos)
    {
      return values;
    }
    start = end + 1;
  }
}

// iconv's name of one defined term; empty for ASCII, "?" when unknown.
std::string IconvName(const std::string& term)
{
  struct Name
  {
    const char* number; // the "nnn" of "ISO_IR nnn" and "ISO 2022 IR nnn"
    const char* iconv;
  };
  static const Name names[] = {
    { "6", "" },
    { "100", "ISO-8859-1" },
    { "101", "ISO-8859-2" },
    { "109", "ISO-8859-3" },
    { "110", "ISO-8859-4" },
    { "144", "ISO-8859-5" },
    { "127", "ISO-8859-6" },
    { "126", "ISO-8859-7" },
    { "138", "ISO-8859-8" },
    { "148", "ISO-8859-9" },
    { "203", "ISO-8859-15" },
    { "166", "TIS-620" },
    { "13", "SHIFT_JIS" }, // JIS X 0201: its single bytes are Shift JIS's
    { "192", "UTF-8" },
    { "87", "ISO-2022-JP-2" },
    { "159", "ISO-2022-JP-2" },
    { "149", "EUC-KR" },
    { "58", "GB2312" },
  };
  if (term.empty())
  {
    return std::string();
  }
  if (term == "GB18030" || term == "GBK")
  {
    return term;
  }
  for (const char* prefix : { "ISO_IR ", "ISO 2022 IR " })
  {
    const std::string start(prefix);
    if (term.compare(0, start.size(), start) == 0)
    {
      const std::string number = term.substr(start.size());
      for (const Name& name : names)
      {
        if (number == name.number)
        {
          return name.iconv;
        }
      }
    }
  }
  return "?";
}

bool Ascii(const std::string& bytes)
{
  return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string Latin1(const std::string& bytes)
{
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const char c : bytes)
  {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80)
    {
      text += c;
    }
    else
    {
      text += static_cast<char>(0xc0 | (byte >> 6));
      text += static_cast<char>(0x80 | (byte & 0x3f));
    }
  }
  return text;
}

// The bytes converted from the iconv set to UTF-8; false when iconv does not
// know the set or a byte does not belong to it.
bool Converted(const std::string& bytes, const std::string& from, std::string& text)
{
  const iconv_t converter = ::iconv_open("UTF-8", from.c_str());
  if (converter == reinterpret_cast<iconv_t>(-1))
  {
    return false;
  }
  std::vector<char> input(bytes.begin(), bytes.end());
  std::vector<char> output(bytes.size() * 4 + 16);
  char* in = input.data();
  std::size_t inLeft = input.size();
  char* out = output.data();
  std::size_t outLeft = output.size();
  bool ok = ::iconv(converter, &in, &inLeft, &out, &outLeft) != static_cast<std::size_t>(-1);
  // A stateful set (ISO 2022) may still have to return to its initial state.
  ok = ok && ::iconv(converter, nullptr, nullptr, &out, &outLeft) != static_cast<std::size_t>(-1);
  ::iconv_close(converter);
  if (!ok || inLeft != 0)
  {
    return false;
  }
  text.assign(output.data(), static_cast<std::size_t>(out - output.data()));
  return true;
}

// The Korean and Chinese extensions designate their set into G1 with an
// escape sequence (ESC $ ) C, ESC $ ) A) and then write it in the EUC form:
// the escapes are dropped before the EUC decoding.
std::string WithoutG1Designations(const std::string& bytes)
{
  std::string plain;
  for (std::size_t i = 0; i < bytes.size(); ++i)
  {
    if (bytes[i] == '\x1b' && i + 3 < bytes.size() && bytes.compare(i + 1, 2, "$)") == 0)
    {
      i += 3;
      continue;
    }
    plain += bytes[i];
  }
  return plain;
}
} // namespace

bool isValidUtf8(const std::string& bytes)
{
  std::size_t i = 0;
  while (i < bytes.size())
  {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    std::size_t length = 0;
    unsigned long code = 0;
    if (lead < 0x80)
    {
      ++i;
      continue;
    }
    if (lead >= 0xc2 && lead <= 0xdf)
    {
      length = 2;
      code = lead & 0x1f;
    }
    else if (lead >= 0xe0 && lead <= 0xef)
    {
      length = 3;
      code = lead & 0x0f;
    }
    else if (lead >= 0xf0 && lead <= 0xf4)
    {
      length = 4;
      code = lead & 0x07;
    }
    else
    {
      return false;
    }
    if (i + length > bytes.size())
    {
      return false;
    }
    for (std::size_t k = 1; k < length; ++k)
    {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xc0) != 0x80)
      {
        return false;
      }
      code = (code << 6) | (next & 0x3f);
    }
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    if (overlong || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
    {
      return false;
    }
    i += length;
  }
  return true;
}

std::string decodeDicomText(const std::string& bytes, const std::string& specificCharacterSet)
{
  if (Ascii(bytes) && bytes.find('\x1b') == std::string::npos)
  {
    return bytes;
  }
  const std::vector<std::string> terms = Values(specificCharacterSet);
  // With code extensions the first value is the set before any escape; an
  // empty first value is ASCII. The extension's set decodes the value.
  std::string set = IconvName(terms.front());
  for (std::size_t k = 1; k < terms.size(); ++k)
  {
    const std::string extension = IconvName(terms[k]);
    if (!extension.empty() && extension != "?")
    {
      set = extension;
    }
  }
  std::string text;
  if (!set.empty() && set != "?")
  {
    const bool g1 = set == "EUC-KR" || set == "GB2312";
    if (Converted(g1 ? WithoutG1Designations(bytes) : bytes, set, text))
    {
      return text;
    }
  }
  return isValidUtf8(bytes) ? bytes : Latin1(bytes);
}
} // namespace orvel
