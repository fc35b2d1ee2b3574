#pragma once
// Test support: the names a shared library defines in its dynamic symbol
// table, as `nm -D --defined-only` lists them.

#include <stdio.h>

#include <set>
#include <string>

// The defined dynamic symbols of the library at `path`. `ran` (when given)
// tells whether nm ran and answered.
inline std::set<std::string> kvDynamicSymbols(const std::string& path, bool* ran = nullptr) {
  std::set<std::string> names;
  FILE* nm = ::popen(("nm -D --defined-only '" + path + "' 2>/dev/null").c_str(), "r");
  if (!nm) {
    if (ran) *ran = false;
    return names;
  }
  char line[1024];
  while (std::fgets(line, sizeof line, nm)) {
    char type = 0;
    char name[900] = {};
    if (std::sscanf(line, "%*s %c %899s", &type, name) == 2) names.insert(name);
  }
  const int status = ::pclose(nm);
  if (ran) *ran = status == 0;
  return names;
}
