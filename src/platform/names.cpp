// What is the same about names on every system, built on each system's calls (names_posix.cpp,
// names_windows.cpp): a name's extension, a folder made with its parents, a tree's names.
#include "platform/names.h"

#include <cerrno>

namespace rpkg::os {
namespace {

bool ListTreeUnder(const std::string& folder, const std::string& under,
                   std::vector<std::string>& paths, int& error) {
    std::vector<std::string> names;
    if (!ListFolder(under.empty() ? folder : JoinPath(folder, under), names, error)) return false;
    for (const std::string& name : names) {
        const std::string path = under.empty() ? name : under + "/" + name;
        paths.push_back(path);
        int kindError = 0;
        if (KindOfName(JoinPath(folder, path), kindError) == FileKind::kFolder &&
            !ListTreeUnder(folder, path, paths, error)) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string ExtensionOf(const std::string& path) {
    const std::string name = LastName(path);
    if (name == "." || name == "..") return {};
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
}

bool CreateFolderWithParents(const std::string& path, int& error) {
    int kindError = 0;
    const FileKind kind = KindOfTarget(path, kindError);
    if (kind == FileKind::kFolder) return true;
    if (kind != FileKind::kMissing) {
        error = ENOTDIR;
        return false;
    }
    const std::string parent = FolderOf(path);
    if (parent != path && !CreateFolderWithParents(parent, error)) return false;
    if (CreateFolder(path, 0777, error)) return true;
    // A path that ends in a separator names the folder just made; another program may have made
    // it meanwhile.
    return error == EEXIST && KindOfTarget(path, kindError) == FileKind::kFolder;
}

bool ListTree(const std::string& folder, std::vector<std::string>& paths, int& error) {
    return ListTreeUnder(folder, "", paths, error);
}

}  // namespace rpkg::os
