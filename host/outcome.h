// How host operations report failure, and how they hand back a value along with it.
#pragma once

#include <optional>
#include <string>

// The error's text and whether it was a does-not-exist error (the call route answers those
// with 404).
struct Failure {
  std::string text;
  bool notFound = false;
  bool conflict = false;  // the file changed since the revision the writer named
};

// Empty on success, otherwise the failure. It tests true when something failed, which reads
// right as `if (auto err = step()) return err;`; a success is asked for with ok().
struct Outcome : std::optional<Failure> {
  using std::optional<Failure>::optional;
  bool ok() const { return !has_value(); }
};

// A value and how getting it went. A few steps hand back a value even when they fail (a backup
// made whose source could not be removed afterwards), so both may be set.
template <class T>
struct Result {
  T value{};
  Outcome error;
  bool ok() const { return error.ok(); }
};
