// Second export names of one entry (for example SE_Test for EnterTestMode).
//
// On ELF platforms the second name is a true alias: both symbols have the
// same address, so callers resolving either name reach the same entry. Other
// platforms get a one-line forwarding function; the Windows build may instead
// list the second name in its .def file as `SE_Test=EnterTestMode`, in which
// case the forwarder is simply not exported there.
//
// DL_EXPORT_ALIAS(result type, second name, existing export, (parameters), (arguments))
// must follow the definition of the existing export in the same file.
#pragma once

#include "dactyllink/dactyllink.h"

#if defined(__ELF__)
#define DL_EXPORT_ALIAS(result, second_name, existing, parameters, arguments) \
  extern "C" DL_API result DL_CALL second_name parameters __attribute__((alias(#existing)));
#else
#define DL_EXPORT_ALIAS(result, second_name, existing, parameters, arguments) \
  extern "C" DL_API result DL_CALL second_name parameters { return existing arguments; }
#endif
