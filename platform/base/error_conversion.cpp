/*
 * Builds the error object for a JSON parse failure, including the native call stack at the moment
 * of conversion.
 */
#include "platform/base/error_conversion.h"

#include <execinfo.h>

#include <cctype>
#include <cstdlib>
#include <memory>

namespace strivora::platform {

namespace {

Array nativeCallStack() {
  void* frames[32];
  const int count = backtrace(frames, 32);
  // The symbols come as one allocated block holding both pointers and text, so a single free
  // releases everything; null means the allocation failed.
  std::unique_ptr<char*, decltype(&std::free)> symbols(backtrace_symbols(frames, count),
                                                       &std::free);
  if (!symbols) return {};
  return Array(symbols.get(), symbols.get() + count);
}

}  // namespace

Object errorObjectFromParseError(const JsonParseError& error) {
  // A domain of `Json` with code 12 gives `EJSON12`.
  std::string code = "E";
  for (char c : error.domain) code.push_back(static_cast<char>(std::toupper(c)));
  code += std::to_string(error.code);
  // Keeps its default value when the parser gave no debug description.
  Value userInfo;
  if (!error.debugDescription.empty()) {
    userInfo = Object{{"NSDebugDescription", error.debugDescription}};
  }
  return Object{{"code", std::move(code)},
                {"message", error.localizedDescription},
                {"domain", error.domain},
                {"userInfo", std::move(userInfo)},
                {"nativeStackIOS", nativeCallStack()}};
}

}  // namespace strivora::platform
