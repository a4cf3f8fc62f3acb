#include "station/controller/flow_routes.h"

#include "station/flows/delete_all_fingers.h"
#include "station/flows/enroll_thread3.h"
#include "station/flows/enroll_thread4.h"
#include "station/flows/identify_thread4.h"
#include "station/flows/remove_thread.h"
#include "station/flows/scapis_match_threads.h"
#include "station/flows/solution1_threads.h"
#include "station/flows/verify_thread4.h"

namespace dactyl::station {

namespace {

struct FlowRoute {
  int solution;
  int library;
  FlowAction action;
  FlowRoutine flow;
};

constexpr FlowRoute kFlowRoutes[] = {
    {kSolutionKestKestMsc, kDactylLinkActive, FlowAction::kEnroll, &EnrollThread4},
    {kSolutionKestKestMsc, kDactylLinkActive, FlowAction::kVerify, &VerifyThread4},
    {kSolutionKestKestMsc, kDactylLinkActive, FlowAction::kRemove, &RemoveThread},
    {kSolutionKestKestMsc, kDactylLinkActive, FlowAction::kIdentify, &IdentifyThread4},
    {kSolutionRvTolmMsc, kScapisActive, FlowAction::kEnroll, &EnrollThread3},
    {kSolutionRvTolmMsc, kScapisActive, FlowAction::kVerify, &VerifyThread3},
    {kSolutionRvTolmMsc, kScapisActive, FlowAction::kRemove, &RemoveThreadScapis},
    {kSolutionRvTolmMsc, kScapisActive, FlowAction::kIdentify, &IdentifyThread3},
    {kSolutionRvKestMsc, kDactylLinkActive, FlowAction::kEnroll, &EnrollThread1},
    {kSolutionRvKestMsc, kDactylLinkActive, FlowAction::kVerify, &VerifyThread1},
    {kSolutionRvKestMsc, kDactylLinkActive, FlowAction::kRemove, &RemoveThread},
    {kSolutionRvKestMsc, kDactylLinkActive, FlowAction::kIdentify, &IdentifyThread1},
};

}  // namespace

FlowRoutine FindFlow(int solution, int library, FlowAction action) {
  for (const FlowRoute& route : kFlowRoutes) {
    if (route.solution == solution && route.library == library && route.action == action) return route.flow;
  }
  return nullptr;
}

}  // namespace dactyl::station
