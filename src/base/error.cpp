/*
 * Builds error values and links them into chains, which the search functions walk from the
 * outermost error down to its last cause.
 */
#include "base/error.h"

#include <utility>

namespace orvel {

Error::Error(std::string message) : message_(std::move(message)) {}

Error Error::FromWindows(uint32_t code) { return FromWindows(code, WindowsErrorText(code)); }

Error Error::FromWindows(uint32_t code, std::string message) {
  Error error(std::move(message));
  error.windows_code_ = code;
  return error;
}

Error Error::OfKind(const ErrorKind& kind, std::string message) {
  Error error(std::move(message));
  // Only the address is kept, so `kind` must outlive the error and its copies.
  error.kind_ = &kind;
  return error;
}

Error Error::OfKind(const ErrorKind& kind) { return OfKind(kind, kind.name); }

Error Error::WithCause(std::string message, Error cause) {
  Error error(std::move(message));
  // Copies of the error share this one const cause instead of duplicating the chain.
  error.cause_ = std::make_shared<const Error>(std::move(cause));
  return error;
}

std::optional<uint32_t> FindWindowsCode(const Error& error) {
  for (const Error* e = &error; e != nullptr; e = e->Cause()) {
    // Tests presence, not value: a stored code 0 also ends the search.
    if (e->WindowsCode()) return e->WindowsCode();
  }
  return std::nullopt;
}

bool IsKind(const Error& error, const ErrorKind& kind) {
  for (const Error* e = &error; e != nullptr; e = e->Cause()) {
    if (e->Kind() == &kind) return true;
  }
  return false;
}

bool HasWindowsCode(const Error& error, uint32_t code) {
  for (const Error* e = &error; e != nullptr; e = e->Cause()) {
    // An absent code equals no number, so searching for 0 skips errors without one.
    if (e->WindowsCode() == code) return true;
  }
  return false;
}

}  // namespace orvel
