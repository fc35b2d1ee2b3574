#include "IOErrors.h"

#include <iostream>

namespace kvio {

namespace {
// Holds the last text built at run time; one load or save runs at a time.
std::string& lastText() {
  static std::string text;
  return text;
}
}  // namespace

void throwText(const std::string& text) {
  std::string& stored = lastText();
  stored = text;
  throw static_cast<const char*>(stored.c_str());
}

void throwSaveFailure(const std::string& reason) { throwText(kSavePrefix + reason); }

void warn(const std::string& text) { std::cerr << text << std::endl; }

}  // namespace kvio
