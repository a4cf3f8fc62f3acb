// The flows of the RV reader with the KEST card (RvKestMsc) through DactylLink
// with 8-bit images: enrolment, verification and identification, each able
// to take its samples from image files dropped on the window instead of the
// sensor.
#pragma once

namespace dactyl::station {

class FlowHost;

int EnrollThread1(FlowHost& host, int finger);
int VerifyThread1(FlowHost& host, int finger);
int IdentifyThread1(FlowHost& host);

}  // namespace dactyl::station
