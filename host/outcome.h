// How host operations report failure: nullopt is success, otherwise the error's text and
// whether it was a does-not-exist error (the call route answers those with 404).
#pragma once

#include <optional>
#include <string>

struct Failure {
  std::string text;
  bool notFound = false;
  bool conflict = false;  // the file changed since the revision the writer named
};
using Outcome = std::optional<Failure>;
