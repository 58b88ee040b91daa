#pragma once
// Expected failures travel as results, not exceptions: a value on success,
// a German message on failure.
#include <optional>
#include <string>
#include <utility>

namespace bw {

template <class T>
struct Result {
  std::optional<T> value;
  std::string error;  // empty on success

  static Result ok(T v) { return Result{std::move(v), {}}; }
  static Result fail(std::string message) { return Result{std::nullopt, std::move(message)}; }

  bool has_value() const { return value.has_value(); }
  explicit operator bool() const { return value.has_value(); }
  T& operator*() { return *value; }
  const T& operator*() const { return *value; }
  T* operator->() { return &*value; }
  const T* operator->() const { return &*value; }
};

// For operations that return nothing but may fail.
struct Status {
  std::string error;  // empty on success
  static Status ok() { return {}; }
  static Status fail(std::string message) { return Status{std::move(message)}; }
  explicit operator bool() const { return error.empty(); }
};

}  // namespace bw
