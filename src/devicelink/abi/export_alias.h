// Second export names of one entry (for example SE_Test for EnterTestMode).
//
// With GCC and Clang (ELF and MinGW PE alike) the second name is a true
// alias: both symbols have the same address, so a caller resolving either
// name reaches the same entry, and a Windows .def line `SE_Test = EnterTestMode`
// agrees with it. Other compilers get a one-line forwarding function.
//
// DL_EXPORT_ALIAS(result type, second name, existing export, (parameters), (arguments))
// must follow the definition of the existing export in the same file.
#pragma once

#include "dactyllink/dactyllink.h"

// GCC's copy(): the alias takes over what the compiler knows of the first
// name (on MinGW, where nothing is interposable, GCC finds it nothrow and
// would warn that the alias promises less). Clang has no copy().
#if defined(__clang__)
#define DL_ALIAS_OF(existing) __attribute__((alias(#existing)))
#else
#define DL_ALIAS_OF(existing) __attribute__((alias(#existing), copy(existing)))
#endif

#if defined(__GNUC__)
#define DL_EXPORT_ALIAS(result, second_name, existing, parameters, arguments) \
  extern "C" DL_API result DL_CALL second_name parameters DL_ALIAS_OF(existing);
#else
#define DL_EXPORT_ALIAS(result, second_name, existing, parameters, arguments) \
  extern "C" DL_API result DL_CALL second_name parameters { return existing arguments; }
#endif
