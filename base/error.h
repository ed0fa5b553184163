#pragma once
// The one error model at library edges: what went wrong as a kind the caller can act on, an
// English detail for logs and the command line, and the file, address or setting concerned.
// Windows turn the kind into a sentence in their own language; the detail is never shown there.
#include <QMetaType>
#include <QString>

#include <utility>

namespace tessaro {

enum class ErrorKind {
  None,
  NotFound,       // a file or folder that does not exist
  NotAFile,       // a folder, device, pipe or other special file where a file was expected
  Unreadable,     // exists but cannot be read (permissions, I/O)
  Unwritable,     // cannot be written (missing or read-only folder, full disk)
  Unsupported,    // a type or format the program does not handle
  Damaged,        // content that does not decode as its type
  TooLarge,       // over a size limit
  Network,        // unreachable, timed out, refused, TLS failure
  Untrusted,      // a certificate or signature that does not verify
  BadReply,       // a peer answered with something unusable
  BadInput,       // a value the user or a setting gave is not acceptable
  NotConfigured,  // a needed setting is empty
  Internal,       // anything else
};

struct Error {
  ErrorKind kind = ErrorKind::None;
  QString detail;   // English
  QString subject;  // the file, address or setting concerned; may be empty

  // "detail: subject" (or the detail alone), the English line for logs and the command line.
  QString text() const { return subject.isEmpty() ? detail : detail + QStringLiteral(": ") + subject; }
};

// Success, or an error.
class Status {
 public:
  Status() = default;
  Status(Error error) : error_(std::move(error)) {}  // NOLINT: an Error converts to a failed Status
  static Status Fail(ErrorKind kind, QString detail, QString subject = {}) {
    return Error{kind, std::move(detail), std::move(subject)};
  }
  bool ok() const { return error_.kind == ErrorKind::None; }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return error_; }

 private:
  Error error_;
};

// A value, or an error (the value is then default-constructed).
template <class T>
class Result {
 public:
  Result() = default;
  Result(T value) : value_(std::move(value)) {}        // NOLINT
  Result(Error error) : error_(std::move(error)) {}    // NOLINT
  static Result Fail(ErrorKind kind, QString detail, QString subject = {}) {
    return Error{kind, std::move(detail), std::move(subject)};
  }
  bool ok() const { return error_.kind == ErrorKind::None; }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return error_; }
  Status status() const { return ok() ? Status() : Status(error_); }
  const T& value() const& { return value_; }
  T& value() & { return value_; }
  T&& value() && { return std::move(value_); }
  const T& operator*() const& { return value_; }
  const T* operator->() const { return &value_; }

 private:
  T value_{};
  Error error_;
};

}  // namespace tessaro

Q_DECLARE_METATYPE(tessaro::Error)
