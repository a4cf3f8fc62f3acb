// Which flow a finger-row or Identify click starts: one table of solution,
// active library and action. A click that no row names starts nothing.
#pragma once

#include "station/core/device_state.h"

namespace dactyl::station {

class FlowHost;

enum class FlowAction { kEnroll, kVerify, kRemove, kIdentify };

// A flow on the finger the click named (Identify, which names none, gets 0;
// the flows that serve one slot only ignore it).
using FlowRoutine = int (*)(FlowHost& host, int finger);

// A flow that takes no finger (Identify, the SCAPIs remove), in the table's shape.
template <int (*Flow)(FlowHost&)>
int WithoutFinger(FlowHost& host, int /*finger*/) {
  return Flow(host);
}

// The flow for `action` under `solution` with `library` active; null when
// that combination starts none.
FlowRoutine FindFlow(Solution solution, ActiveLibrary library, FlowAction action);

}  // namespace dactyl::station
