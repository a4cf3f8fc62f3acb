// `dactyl delete FINGER|all`.
#include "subcommands.h"
#include "dactyllink/dactyllink.h"

namespace dactyl::cli {

int run_delete(const Output& out, const std::string& which) {
  // Passing 255 asks the card to delete every slot in one call; only the exact word "all" selects
  // it.
  constexpr unsigned char kAllFingers = 255;
  const bool all = which == "all";
  const unsigned char finger = all ? kAllFingers : static_cast<unsigned char>(std::stoi(which));
  if (SmartCard_delete_finger(finger) != DL_CODE_OK)
    return all ? card_failure(out, "the card could not delete every finger", "some may remain")
               : card_failure(out, "the card could not delete finger " + which);
  // The JSON field holds either the string "all" or the slot number as an integer, for example
  // {"deleted": 3} for `dactyl delete 3`.
  out.result(all ? "all fingers deleted" : "finger " + which + " deleted",
             {{"deleted", all ? nlohmann::json("all") : nlohmann::json(static_cast<int>(finger))}});
  return kExitOk;
}

}  // namespace dactyl::cli
