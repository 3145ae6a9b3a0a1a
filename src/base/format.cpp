/*
 * Expands printf-style format strings and renders the values they name. `Format` scans the string
 * once, parses each directive into a `Spec` and hands it with the next argument to `FormatOne`,
 * which builds the text for that verb and lets `Pad` apply the width. `SprintfArgs` keeps just the
 * resulting text, while `ErrorfArgs` also turns the first error matched by %w into the cause. A
 * mismatch between verbs and arguments is written into the output as a %! marker, so callers get
 * no separate failure to check.
 */
#include "base/format.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "base/utf.h"

namespace orvel {
namespace {

// One parsed directive. A width or precision of -1 means none was given, which differs from 0:
// %.0s prints nothing, while %s prints the whole text.
struct Spec {
  bool minus = false;
  bool plus = false;
  bool zero = false;
  bool sharp = false;
  bool space = false;
  int width = -1;
  int precision = -1;
  char verb = 0;
};

// Fills `body` up to the width and never cuts it; with no width the fill is negative and the body
// goes out unchanged. Zeros go between a sign and the digits, so -42 under %06d becomes -00042.
// Minus is tested first and therefore wins over zero.
void Pad(std::string& out, std::string_view body, const Spec& spec) {
  const int fill = spec.width - static_cast<int>(body.size());
  if (fill <= 0) {
    out += body;
    return;
  }
  if (spec.minus) {
    out += body;
    out.append(static_cast<size_t>(fill), ' ');
  } else if (spec.zero && !body.empty() && (body[0] == '-' || body[0] == '+')) {
    out += body[0];
    out.append(static_cast<size_t>(fill), '0');
    out += body.substr(1);
  } else {
    out.append(static_cast<size_t>(fill), spec.zero ? '0' : ' ');
    out += body;
  }
}

std::string Decimal(const FormatArg& arg, const Spec& spec) {
  std::string body;
  if (arg.type() == FormatArg::Type::kSigned) {
    const int64_t v = arg.signed_value();
    if (v >= 0 && spec.plus) body += '+';
    body += std::to_string(v);
  } else {
    if (spec.plus) body += '+';
    body += std::to_string(arg.unsigned_value());
  }
  return body;
}

std::string Hex(uint64_t value, bool upper) {
  // A 64-bit value has at most 16 hexadecimal digits, so the conversion cannot run out of room and
  // its result is not checked.
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, value, 16);
  std::string s(buf, res.ptr);
  if (upper) {
    for (char& c : s) {
      if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return s;
}

std::string FixedFloat(double value, int precision) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  // The largest double has 309 digits before the point, which fits with the default six decimals.
  // A precision too large for the buffer ends in the marker text below.
  char buf[512];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, precision);
  if (res.ec != std::errc()) return "%!f(BADFLOAT)";
  return std::string(buf, res.ptr);
}

// Go's %v for a float64: the shortest text that reads back the same value,
// in %e form when the exponent is below -4 or at least 21.
std::string ShortestFloat(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  // Zero is handled apart because its log10 is minus infinity, which has no int value. The sign
  // bit is needed since -0 compares equal to 0.
  if (value == 0) return std::signbit(value) ? "-0" : "0";
  const int exponent = static_cast<int>(std::floor(std::log10(std::fabs(value))));
  char buf[64];
  if (exponent < -4 || exponent >= 21) {
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string s(buf, res.ptr);
    // Go writes at least two exponent digits: 1e+21, 1e-05.
    const size_t e = s.find('e');
    if (e != std::string::npos && s.size() - e == 3) s.insert(e + 2, "0");
    return s;
  }
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  return std::string(buf, res.ptr);
}

// Gives the text for %v and also the value inside the markers, so a wrong call still shows what
// was passed. A bool is read from the unsigned field, where `FormatArg` stores it as 0 or 1, and a
// duration from the signed field, as nanoseconds.
std::string DefaultForm(const FormatArg& arg) {
  switch (arg.type()) {
    case FormatArg::Type::kText:
      return std::string(arg.text());
    case FormatArg::Type::kSigned:
      return std::to_string(arg.signed_value());
    case FormatArg::Type::kUnsigned:
      return std::to_string(arg.unsigned_value());
    case FormatArg::Type::kFloat:
      return ShortestFloat(arg.float_value());
    case FormatArg::Type::kBool:
      return arg.unsigned_value() ? "true" : "false";
    case FormatArg::Type::kError:
      return arg.error()->Message();
    case FormatArg::Type::kDuration:
      return FormatDuration(std::chrono::nanoseconds(arg.signed_value()));
    case FormatArg::Type::kNil:
      return "<nil>";
  }
  return {};
}

// Go's type names, used only inside markers. Integers of any width show as int or uint because
// `FormatArg` keeps just their signedness.
const char* TypeName(const FormatArg& arg) {
  switch (arg.type()) {
    case FormatArg::Type::kText:
      return "string";
    case FormatArg::Type::kSigned:
      return "int";
    case FormatArg::Type::kUnsigned:
      return "uint";
    case FormatArg::Type::kFloat:
      return "float64";
    case FormatArg::Type::kBool:
      return "bool";
    case FormatArg::Type::kError:
      return "error";
    case FormatArg::Type::kDuration:
      return "time.Duration";
    case FormatArg::Type::kNil:
      return "<nil>";
  }
  return "?";
}

// Writes a marker such as %!d(string=abc) when the verb does not fit the argument. Width and flags
// are not applied to it.
void BadVerb(std::string& out, const Spec& spec, const FormatArg& arg) {
  out += "%!";
  out += spec.verb;
  out += '(';
  out += TypeName(arg);
  out += '=';
  out += DefaultForm(arg);
  out += ')';
}

bool IsInteger(const FormatArg& arg) {
  return arg.type() == FormatArg::Type::kSigned || arg.type() == FormatArg::Type::kUnsigned;
}

void FormatOne(std::string& out, const Spec& spec, const FormatArg& arg) {
  switch (spec.verb) {
    case 'v':
    case 's':
    case 'w':
      // Numbers are refused by %s but not by %v: 5 gives %!s(int=5) with the first and 5 with the
      // second.
      if (spec.verb == 's' && (IsInteger(arg) || arg.type() == FormatArg::Type::kFloat)) {
        BadVerb(out, spec, arg);
        return;
      }
      if (spec.verb == 'w' && arg.type() != FormatArg::Type::kError) {
        BadVerb(out, spec, arg);
        return;
      }
      {
        std::string body = DefaultForm(arg);
        if (spec.precision >= 0 && spec.verb != 'w' && arg.type() == FormatArg::Type::kText) {
          // Precision truncates a text to that many runes.
          std::string_view rest = body;
          size_t bytes = 0;
          for (int n = 0; n < spec.precision && !rest.empty(); ++n) {
            // Advancing by whole runes keeps the cut from splitting a UTF-8 sequence: %.2s of
            // "aéb" counts 1 and then 2 bytes, leaving "aé".
            const size_t size = DecodeUtf8(rest).size;
            bytes += size;
            rest.remove_prefix(size);
          }
          body.resize(bytes);
        }
        Pad(out, body, spec);
      }
      return;
    case 'd':
      if (!IsInteger(arg)) {
        // A duration under %d prints its bare nanosecond count, so 1.5µs gives 1500.
        if (arg.type() == FormatArg::Type::kDuration) {
          Pad(out, std::to_string(arg.signed_value()), spec);
          return;
        }
        BadVerb(out, spec, arg);
        return;
      }
      Pad(out, Decimal(arg, spec), spec);
      return;
    case 'q':
      if (arg.type() == FormatArg::Type::kText || arg.type() == FormatArg::Type::kError) {
        const std::string text = DefaultForm(arg);
        if (spec.sharp && CanBackquote(text)) {
          Pad(out, "`" + text + "`", spec);
        } else {
          Pad(out, QuoteGo(text), spec);
        }
        return;
      }
      BadVerb(out, spec, arg);
      return;
    case 'f':
    case 'F':
      if (arg.type() == FormatArg::Type::kFloat) {
        std::string body = FixedFloat(arg.float_value(), spec.precision < 0 ? 6 : spec.precision);
        // Adds a plus only where `FixedFloat` left no sign; positive infinity already carries one.
        if (spec.plus && !body.empty() && body[0] != '-' && body[0] != '+') body.insert(0, "+");
        Pad(out, body, spec);
        return;
      }
      BadVerb(out, spec, arg);
      return;
    case 'x':
    case 'X': {
      const bool upper = spec.verb == 'X';
      std::string body;
      if (arg.type() == FormatArg::Type::kText) {
        // Reading the bytes as unsigned keeps those above 0x7F from being sign-extended into a
        // 64-bit value. Each byte takes two digits, so "a\n" gives 610a.
        for (unsigned char c : arg.text()) {
          std::string h = Hex(c, upper);
          if (h.size() < 2) body += '0';
          body += h;
        }
      } else if (arg.type() == FormatArg::Type::kSigned) {
        const int64_t v = arg.signed_value();
        if (v < 0) body += '-';
        // Negating in unsigned arithmetic also works for the smallest int64_t, whose magnitude
        // does not fit the signed type.
        body += Hex(v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v), upper);
      } else if (arg.type() == FormatArg::Type::kUnsigned) {
        body = Hex(arg.unsigned_value(), upper);
      } else {
        BadVerb(out, spec, arg);
        return;
      }
      // The prefix goes after the sign, so -255 under %#x becomes -0xff.
      if (spec.sharp && arg.type() != FormatArg::Type::kText)
        body.insert(body[0] == '-' ? 1 : 0, upper ? "0X" : "0x");
      Pad(out, body, spec);
      return;
    }
    case 'c':
      if (IsInteger(arg)) {
        std::string body;
        AppendUtf8(body, static_cast<char32_t>(arg.type() == FormatArg::Type::kSigned
                                                   ? static_cast<uint64_t>(arg.signed_value())
                                                   : arg.unsigned_value()));
        Pad(out, body, spec);
        return;
      }
      BadVerb(out, spec, arg);
      return;
    case 't':
      if (arg.type() == FormatArg::Type::kBool) {
        Pad(out, DefaultForm(arg), spec);
        return;
      }
      BadVerb(out, spec, arg);
      return;
    default:
      BadVerb(out, spec, arg);
      return;
  }
}

// `wrapped` points at the caller's own error, which is only sure to live for the call;
// `ErrorfArgs` copies it before returning.
struct Formatted {
  std::string text;
  const Error* wrapped = nullptr;
};

// Copies literal text up to each percent sign, then reads flags, width, precision and verb in that
// order. `next` moves only when `FormatOne` is given an argument, so %% consumes none.
Formatted Format(std::string_view format, std::initializer_list<FormatArg> args) {
  Formatted result;
  std::string& out = result.text;
  out.reserve(format.size() + 16 * args.size());
  auto next = args.begin();
  size_t i = 0;
  while (i < format.size()) {
    const size_t percent = format.find('%', i);
    if (percent == std::string_view::npos) {
      out += format.substr(i);
      break;
    }
    out += format.substr(i, percent - i);
    i = percent + 1;
    if (i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    Spec spec;
    // Flags may repeat and come in any order. A 0 here is a flag, so %05d means zero fill and
    // width 5.
    for (; i < format.size(); ++i) {
      const char c = format[i];
      if (c == '-')
        spec.minus = true;
      else if (c == '+')
        spec.plus = true;
      else if (c == '0')
        spec.zero = !spec.minus;
      else if (c == '#')
        spec.sharp = true;
      else if (c == ' ')
        spec.space = true;
      else
        break;
    }
    while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
      // The first digit replaces the -1 that stands for no width: "12" takes the value from -1 to
      // 1 and then to 12.
      spec.width = (spec.width < 0 ? 0 : spec.width * 10) + (format[i] - '0');
      ++i;
    }
    if (i < format.size() && format[i] == '.') {
      ++i;
      // A point without digits means precision 0, so %.f prints no decimals.
      spec.precision = 0;
      while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
        spec.precision = spec.precision * 10 + (format[i] - '0');
        ++i;
      }
    }
    // The string ended inside a directive, as in "%-5". No argument is consumed, so those
    // remaining are listed as extra below.
    if (i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    spec.verb = format[i++];
    if (spec.verb == '%') {
      out += '%';
      continue;
    }
    if (next == args.end()) {
      out += "%!";
      out += spec.verb;
      out += "(MISSING)";
      continue;
    }
    // Only the first matching %w sets the cause; later ones still print their message.
    if (spec.verb == 'w' && next->type() == FormatArg::Type::kError && result.wrapped == nullptr) {
      result.wrapped = next->error();
    }
    FormatOne(out, spec, *next++);
  }
  // Leftover arguments are listed in order: the format "a" with 1 and "b" gives a%!(EXTRA int=1,
  // string=b).
  if (next != args.end()) {
    out += "%!(EXTRA ";
    for (bool first = true; next != args.end(); ++next, first = false) {
      if (!first) out += ", ";
      out += TypeName(*next);
      out += '=';
      out += DefaultForm(*next);
    }
    out += ')';
  }
  return result;
}

void AppendEscapedRune(std::string& out, char32_t rune) {
  static const char kHex[] = "0123456789abcdef";
  switch (rune) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\v':
      out += "\\v";
      return;
    default:
      break;
  }
  if (rune < ' ' || rune == 0x7F) {
    out += "\\x";
    out += kHex[(rune >> 4) & 0xF];
    out += kHex[rune & 0xF];
  } else if (rune < 0x10000) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(rune >> shift) & 0xF];
  } else {
    out += "\\U";
    for (int shift = 28; shift >= 0; shift -= 4) out += kHex[(rune >> shift) & 0xF];
  }
}

}  // namespace

std::string SprintfArgs(std::string_view format, std::initializer_list<FormatArg> args) {
  return Format(format, args).text;
}

Error ErrorfArgs(std::string_view format, std::initializer_list<FormatArg> args) {
  Formatted formatted = Format(format, args);
  if (formatted.wrapped != nullptr) {
    return Error::WithCause(std::move(formatted.text), *formatted.wrapped);
  }
  return Error(std::move(formatted.text));
}

std::string QuoteGo(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  while (!text.empty()) {
    const DecodedRune r = DecodeUtf8(text);
    // The size of 1 marks a byte that is not valid UTF-8; the same rune decoded from several bytes
    // is real text and goes on to the tests below. The bad byte is kept visible, 0xFF as \xff.
    if (r.rune == kRuneError && r.size == 1) {
      const auto byte = static_cast<unsigned char>(text[0]);
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
      text.remove_prefix(1);
      continue;
    }
    // These two are printable, so they must be caught before the `IsPrintRune` test copies them
    // unescaped.
    if (r.rune == '"' || r.rune == '\\') {
      out += '\\';
      out += static_cast<char>(r.rune);
    } else if (IsPrintRune(r.rune)) {
      out.append(text.substr(0, r.size));
    } else {
      AppendEscapedRune(out, r.rune);
    }
    text.remove_prefix(r.size);
  }
  out += '"';
  return out;
}

// A back-quoted text has no escapes, so everything in it must be able to stand as it is. Tab is
// the one control character allowed, and an empty text passes.
bool CanBackquote(std::string_view text) {
  while (!text.empty()) {
    const DecodedRune r = DecodeUtf8(text);
    text.remove_prefix(r.size);
    if (r.size > 1) {
      // The byte order mark is valid UTF-8 but invisible, so it is refused here and left to the
      // escaped form.
      if (r.rune == 0xFEFF) return false;
      continue;
    }
    if (r.rune == kRuneError) return false;
    if ((r.rune < ' ' && r.rune != '\t') || r.rune == '`' || r.rune == 0x7F) return false;
  }
  return true;
}

std::string FormatDuration(std::chrono::nanoseconds duration) {
  // Built from the right, as Go's time.Duration.String does.
  char buf[32];
  int w = sizeof buf;
  const int64_t d = duration.count();
  uint64_t u = static_cast<uint64_t>(d);
  const bool negative = d < 0;
  if (negative) u = 0 - u;

  // Writes the lowest `precision` digits of `v` as a fraction and returns what lies above them.
  // Trailing zeros are skipped until a nonzero digit appears, and if there is none the point is
  // left out too: 1500 with precision 3 writes .5 and returns 1.
  const auto fmt_frac = [&](uint64_t v, int precision) {
    bool print = false;
    for (int i = 0; i < precision; ++i) {
      const auto digit = static_cast<char>(v % 10);
      print = print || digit != 0;
      if (print) buf[--w] = static_cast<char>(digit + '0');
      v /= 10;
    }
    if (print) buf[--w] = '.';
    return v;
  };
  const auto fmt_int = [&](uint64_t v) {
    // The loop below would write nothing for zero, yet 2h0m0s needs its zeros.
    if (v == 0) {
      buf[--w] = '0';
      return;
    }
    while (v > 0) {
      buf[--w] = static_cast<char>(v % 10 + '0');
      v /= 10;
    }
  };

  constexpr uint64_t kMicrosecond = 1000, kMillisecond = 1000000, kSecond = 1000000000;
  if (u < kSecond) {
    int precision = 0;
    buf[--w] = 's';
    if (u == 0) return "0s";
    if (u < kMicrosecond) {
      buf[--w] = 'n';
    } else if (u < kMillisecond) {
      precision = 3;
      // The two bytes go in last byte first because the buffer fills from the right.
      buf[--w] = '\xB5';  // "µ" is C2 B5 in UTF-8
      buf[--w] = '\xC2';
    } else {
      precision = 6;
      buf[--w] = 'm';
    }
    u = fmt_frac(u, precision);
    fmt_int(u);
  } else {
    buf[--w] = 's';
    // For 83.5 seconds this writes .5 and leaves 83; 83 % 60 gives 23 and 83 / 60 leaves one
    // minute, so the text is 1m23.5s.
    u = fmt_frac(u, 9);
    fmt_int(u % 60);
    u /= 60;
    if (u > 0) {
      buf[--w] = 'm';
      fmt_int(u % 60);
      u /= 60;
      // Hours are the largest unit and are not reduced further, so two days print as 48h0m0s.
      if (u > 0) {
        buf[--w] = 'h';
        fmt_int(u);
      }
    }
  }
  if (negative) buf[--w] = '-';
  return std::string(buf + w, sizeof buf - static_cast<size_t>(w));
}

}  // namespace orvel
