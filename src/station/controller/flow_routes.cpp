/*
 * Maps each combination of solution, active library and action to the flow a click starts, through
 * a fixed table. SCAPIs rows appear only under RvTolmMsc, and DactylLink rows only under
 * KestKestMsc and RvKestMsc.
 */
#include "station/controller/flow_routes.h"

#include "station/flows/delete_all_fingers.h"
#include "station/flows/kest_kest_msc.h"
#include "station/flows/rv_kest_msc.h"
#include "station/flows/rv_tolm_msc.h"
#include "station/flows/remove_thread.h"

namespace dactyl::station {

namespace {

// One row: its flow starts when all three keys match the click.
struct FlowRoute {
  Solution solution;
  ActiveLibrary library;
  FlowAction action;
  FlowRoutine flow;
};

// Each combination appears once. An absent one, such as RvTolmMsc with DactylLink, yields null.
constexpr FlowRoute kFlowRoutes[] = {
    {Solution::KestKestMsc, ActiveLibrary::DactylLink, FlowAction::kEnroll, &EnrollThread4},
    {Solution::KestKestMsc, ActiveLibrary::DactylLink, FlowAction::kVerify, &VerifyThread4},
    {Solution::KestKestMsc, ActiveLibrary::DactylLink, FlowAction::kRemove, &RemoveThread},
    {Solution::KestKestMsc, ActiveLibrary::DactylLink, FlowAction::kIdentify, &WithoutFinger<&IdentifyThread4>},
    {Solution::RvTolmMsc, ActiveLibrary::Scapis, FlowAction::kEnroll, &EnrollThread3},
    {Solution::RvTolmMsc, ActiveLibrary::Scapis, FlowAction::kVerify, &VerifyThread3},
    {Solution::RvTolmMsc, ActiveLibrary::Scapis, FlowAction::kRemove, &WithoutFinger<&RemoveThreadScapis>},
    {Solution::RvTolmMsc, ActiveLibrary::Scapis, FlowAction::kIdentify, &WithoutFinger<&IdentifyThread3>},
    {Solution::RvKestMsc, ActiveLibrary::DactylLink, FlowAction::kEnroll, &EnrollThread1},
    {Solution::RvKestMsc, ActiveLibrary::DactylLink, FlowAction::kVerify, &VerifyThread1},
    {Solution::RvKestMsc, ActiveLibrary::DactylLink, FlowAction::kRemove, &RemoveThread},
    {Solution::RvKestMsc, ActiveLibrary::DactylLink, FlowAction::kIdentify, &WithoutFinger<&IdentifyThread1>},
};

}  // namespace

// A linear scan of twelve rows. For example, (RvKestMsc, DactylLink, kRemove) returns
// RemoveThread, the routine KestKestMsc also uses.
FlowRoutine FindFlow(Solution solution, ActiveLibrary library, FlowAction action) {
  for (const FlowRoute& route : kFlowRoutes) {
    if (route.solution == solution && route.library == library && route.action == action) return route.flow;
  }
  // No row names ActiveLibrary::None, so with no library active nothing starts.
  return nullptr;
}

}  // namespace dactyl::station
