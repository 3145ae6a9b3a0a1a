// Error values. A failure is returned, never thrown: an `Error` carries a
// message, optionally the Windows error code it stands for, an optional kind
// (a sentinel that callers can test for, such as end of file), and the error
// it wraps. Wrapping (Errorf's %w) builds the message "context: cause" and
// keeps the cause reachable, so a Windows code deep inside a chain can still
// be found.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvel {

// A sentinel that marks an error as being of a well-known kind. Define one
// as `inline constexpr ErrorKind kMyKind{"my kind"};` and compare by address.
struct ErrorKind {
  const char* name;
};

inline constexpr ErrorKind kEndOfFile{"EOF"};
inline constexpr ErrorKind kShortWrite{"short write"};

class FormatArg;
class Error;
Error ErrorfArgs(std::string_view format, std::initializer_list<FormatArg> args);

class Error {
 public:
  // A plain error with a message of its own.
  explicit Error(std::string message);

  // An error that stands for a Windows error code. Without a message, the
  // system's text for the code is used (FormatMessage on Windows).
  static Error FromWindows(uint32_t code);
  static Error FromWindows(uint32_t code, std::string message);

  // An error of a well-known kind.
  static Error OfKind(const ErrorKind& kind, std::string message);
  static Error OfKind(const ErrorKind& kind);

  const std::string& Message() const { return message_; }
  // The code of this error itself, not of its causes.
  std::optional<uint32_t> WindowsCode() const { return windows_code_; }
  const ErrorKind* Kind() const { return kind_; }
  // The wrapped error, or null.
  const Error* Cause() const { return cause_.get(); }

 private:
  // Context is added one way, with Errorf and its %w verb
  // (base/format.h): "unable to set routes: %w".
  friend Error ErrorfArgs(std::string_view format, std::initializer_list<FormatArg> args);
  // A new error whose message is `message` (already containing the cause's
  // text where it belongs) and whose cause is `cause`.
  static Error WithCause(std::string message, Error cause);

  std::string message_;
  std::optional<uint32_t> windows_code_;
  const ErrorKind* kind_ = nullptr;
  std::shared_ptr<const Error> cause_;
};

// The first Windows error code met when walking from `error` down its causes.
std::optional<uint32_t> FindWindowsCode(const Error& error);

// True when `error` or any of its causes is of `kind`.
bool IsKind(const Error& error, const ErrorKind& kind);

// True when `error` or any of its causes carries exactly this Windows code.
bool HasWindowsCode(const Error& error, uint32_t code);

// The system's text for a Windows error code. Windows asks FormatMessage; the
// host build knows the codes this program uses and falls back to a fixed
// form with the number.
std::string WindowsErrorText(uint32_t code);

}  // namespace orvel
