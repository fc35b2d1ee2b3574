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

const char* keepText(const std::string& text) {
  std::string& stored = lastText();
  stored = text;
  return stored.c_str();
}

void throwText(const std::string& text) { throw keepText(text); }

void throwSaveFailure(const std::string& reason) { throwText(kSavePrefix + reason); }

void warn(const std::string& text) { std::cerr << text << std::endl; }

}  // namespace kvio
