// An output folder a run makes (with whichever of its parents were missing), and takes away again
// when the run fails before it wrote anything there: a failed run leaves no empty folder behind,
// and never removes a folder that was there before it or that holds anything.
#pragma once

#include <string>
#include <vector>

#include "common/outcome.h"

namespace rpkg::cli {

class MadeFolder {
  public:
    // Creates `folder` and its missing parents, and remembers which it made. Fails naming the
    // folder, with the system's reason.
    Status Make(const std::string& folder);
    // Removes the folders Make made, the innermost first, each only while it is empty; what the
    // run or anyone else put there stays, and so does every folder above it.
    void TakeBack();

  private:
    std::vector<std::string> made_;  // the innermost first
};

}  // namespace rpkg::cli
