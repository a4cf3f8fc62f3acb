// The tool's own folder: where Config.dat, saved images and the password
// setting live.
#pragma once

#include <QString>

namespace dactyl::station {

// DACTYLSTATION_HOME when set; else the executable's folder when it is
// writable; else the user's configuration folder. Created when missing.
QString StationFolder();

}  // namespace dactyl::station
