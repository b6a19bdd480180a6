// setenv and unsetenv for tests built for Windows, whose C library has only
// _putenv_s. Forced into the tests that set variables the POSIX way (see
// src/CMakeLists.txt).
#pragma once

#include <stdlib.h>

inline int setenv(const char* name, const char* value, int overwrite) {
  if (!overwrite && getenv(name) != nullptr) return 0;
  return _putenv_s(name, value);
}

// An empty value removes the variable.
inline int unsetenv(const char* name) { return _putenv_s(name, ""); }
