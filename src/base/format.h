// Printf-style formatting with the verbs our messages use, following Go's
// fmt package exactly:
//   %s   a text, an error's message, or a value's default form
//   %d   a decimal integer (flags: '-', '+', '0' and a width)
//   %v   the default form: text as is, an error's message, a number in
//        decimal, a duration as "1m23.5s", a null value as "<nil>"
//   %q   a double-quoted text with Go's backslash escapes
//   %#q  a back-quoted text when that is possible, else as %q
//   %w   an error's message; `Errorf` keeps that error as the cause
//   %f   a float, "%.2f" with two decimals (default six)
//   %x   lower-case hexadecimal of an integer or of a text's bytes (%X upper)
//   %c   a character given as an integer code point
//   %%   a percent sign
// A verb without an argument prints "%!v(MISSING)"; arguments left over
// print "%!(EXTRA ...)", as Go does, so a wrong call shows in the text.
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/error.h"

namespace orvel {

// One argument of Sprintf. It refers to the caller's data and lives only for
// the call.
class FormatArg {
 public:
  enum class Type { kText, kSigned, kUnsigned, kFloat, kBool, kError, kDuration, kNil };

  FormatArg(std::string_view text) : type_(Type::kText), text_(text) {}    // NOLINT
  FormatArg(const std::string& text) : type_(Type::kText), text_(text) {}  // NOLINT
  FormatArg(const char* text) : type_(Type::kText), text_(text) {}         // NOLINT
  FormatArg(bool value) : type_(Type::kBool), unsigned_(value ? 1 : 0) {}  // NOLINT
  FormatArg(double value) : type_(Type::kFloat), float_(value) {}          // NOLINT
  FormatArg(float value) : type_(Type::kFloat), float_(value) {}           // NOLINT
  FormatArg(const Error& error) : type_(Type::kError), error_(&error) {}   // NOLINT
  FormatArg(std::nullptr_t) : type_(Type::kNil) {}                         // NOLINT
  template <typename Rep, typename Period>
  FormatArg(std::chrono::duration<Rep, Period> d)  // NOLINT
      : type_(Type::kDuration),
        signed_(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count()) {}
  template <typename T,
            std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
  FormatArg(T value) {  // NOLINT
    if constexpr (std::is_signed_v<T>) {
      type_ = Type::kSigned;
      signed_ = value;
    } else {
      type_ = Type::kUnsigned;
      unsigned_ = value;
    }
  }
  template <typename T, std::enable_if_t<std::is_enum_v<T>, int> = 0>
  FormatArg(T value) : FormatArg(static_cast<std::underlying_type_t<T>>(value)) {}  // NOLINT

  Type type() const { return type_; }
  std::string_view text() const { return text_; }
  int64_t signed_value() const { return signed_; }
  uint64_t unsigned_value() const { return unsigned_; }
  double float_value() const { return float_; }
  const Error* error() const { return error_; }

 private:
  Type type_ = Type::kNil;
  std::string_view text_;
  int64_t signed_ = 0;
  uint64_t unsigned_ = 0;
  double float_ = 0;
  const Error* error_ = nullptr;
};

std::string SprintfArgs(std::string_view format, std::initializer_list<FormatArg> args);

template <typename... Args>
std::string Sprintf(std::string_view format, const Args&... args) {
  return SprintfArgs(format, {FormatArg(args)...});
}

// Like Sprintf, but returns an Error; the first Error argument consumed by a
// %w verb becomes the new error's cause.
Error ErrorfArgs(std::string_view format, std::initializer_list<FormatArg> args);

template <typename... Args>
Error Errorf(std::string_view format, const Args&... args) {
  return ErrorfArgs(format, {FormatArg(args)...});
}

// Go's strconv.Quote and the %#q rule.
std::string QuoteGo(std::string_view text);
bool CanBackquote(std::string_view text);

// A duration in Go's form: "1m23.5s", "2h0m0s", "150ms", "1.5µs", "0s".
std::string FormatDuration(std::chrono::nanoseconds duration);

// Whether a code point is printable by Go's unicode.IsPrint: letters, marks,
// numbers, punctuation, symbols and the ASCII space.
bool IsPrintRune(char32_t rune);

}  // namespace orvel
