// Which flow a finger-row or Identify click starts: one table of solution,
// active library and action. A click that no row names starts nothing.
#pragma once

namespace dactyl::station {

class FlowHost;

// Solutions (SOLUTION_SEL) that drive a device, by their names in the
// settings list.
inline constexpr int kSolutionRvKestMsc = 1;    // DactylLink, or images dropped on the window
inline constexpr int kSolutionRvTolmMsc = 3;    // the outside SCAPIs library
inline constexpr int kSolutionKestKestMsc = 4;  // DactylLink with 8- or 16-bit sensors

// The active library (DeviceState::m_nActiveLibrary) once one was selected.
inline constexpr int kNoLibrary = 0;
inline constexpr int kDactylLinkActive = 1;
inline constexpr int kScapisActive = 2;

enum class FlowAction { kEnroll, kVerify, kRemove, kIdentify };

using FlowRoutine = int (*)(FlowHost& host);

// The flow for `action` under `solution` with `library` active; null when
// that combination starts none.
FlowRoutine FindFlow(int solution, int library, FlowAction action);

}  // namespace dactyl::station
