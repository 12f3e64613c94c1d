/*
 * Records which levels of a path are missing before creating them, so that a failed run can remove
 * just those.
 */
#include "install/made_folder.h"

#include "platform/errors.h"
#include "platform/names.h"

namespace rpkg::cli {

Status MadeFolder::Make(const std::string& folder) {
    std::vector<std::string> missing;
    int error = 0;
    // With only a present, a/b/c gives a/b/c, then a/b; a root that is its own parent ends the
    // walk.
    for (std::string at = folder;
         !at.empty() && os::KindOfName(at, error) == os::FileKind::kMissing;) {
        missing.push_back(at);
        const std::string parent = os::FolderOf(at);
        if (parent == at) break;
        at = parent;
    }
    if (!os::CreateFolderWithParents(folder, error)) {
        // What was made on the way to the failure is not the run's to keep either.
        made_ = missing;
        TakeBack();
        return Failed(folder, "cannot create the folder", os::SystemErrorText(error));
    }
    made_ = std::move(missing);
    return {};
}

void MadeFolder::TakeBack() {
    for (const std::string& folder : made_) {
        int error = 0;
        // After a failed creation the inner names may not exist; the parents made before them
        // still must go.
        if (os::KindOfName(folder, error) == os::FileKind::kMissing) continue;
        // A folder that stays keeps its parents from being empty.
        if (!os::RemoveFolder(folder)) break;
    }
    made_.clear();
}

}  // namespace rpkg::cli
