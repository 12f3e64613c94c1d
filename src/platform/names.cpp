// What is the same about names on every system, built on each system's calls (names_posix.cpp,
// names_windows.cpp): a name's extension, a folder made with its parents, a tree's names, a
// rename that replaces only the file that was checked.
#include "platform/names.h"

#include <cerrno>

namespace rpkg::os {
namespace {

BeforeRenameHook beforeRename = nullptr;

void BeforeRename(const std::string& to) {
    if (beforeRename != nullptr) beforeRename(to);
}

// `from` gets the name `to` in place of `expected`, which is moved aside first: the file that
// stands at `to` is the one checked only once it has left that name, where nobody else can
// replace it.
bool RenameAsideOverSame(const std::string& from, const std::string& to,
                         const FileIdentity& expected, std::string& replaced, int& error) {
    const std::string aside = from + "-replaced";
    if (!RenameNoReplaceNow(to, aside, error)) {
        if (error == ENOENT) return RenameNoReplaceNow(from, to, error);
        return false;
    }
    FileIdentity moved;
    int identityError = 0;
    if (!IdentityOf(aside, moved, identityError) || moved != expected) {
        // Not the file checked: it gets its name back, and where another took that meanwhile,
        // it stays beside it.
        int ignored = 0;
        if (!RenameNoReplaceNow(aside, to, ignored)) replaced = aside;
        error = EEXIST;
        return false;
    }
    if (RenameNoReplaceNow(from, to, error)) {
        replaced = aside;
        return true;
    }
    // The old file gets its name back, unless another took it meanwhile.
    int ignored = 0;
    if (error != EEXIST && RenameNoReplaceNow(aside, to, ignored)) return false;
    replaced = aside;
    return false;
}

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

void SetBeforeRenameHook(BeforeRenameHook hook) {
    beforeRename = hook;
}

bool RenameNoReplace(const std::string& from, const std::string& to, int& error) {
    BeforeRename(to);
    return RenameNoReplaceNow(from, to, error);
}

bool RenameOverSame(const std::string& from, const std::string& to, const FileIdentity& expected,
                    std::string& replaced, int& error) {
    replaced.clear();
    BeforeRename(to);
    if (!ExchangeNames(from, to, error)) {
        if (error == ENOENT) return RenameNoReplaceNow(from, to, error);
        if (error != ENOTSUP) return false;
        return RenameAsideOverSame(from, to, expected, replaced, error);
    }
    // The new file has the name; what had it has `from`'s, and is the one checked or goes back.
    FileIdentity swapped;
    int identityError = 0;
    if (IdentityOf(from, swapped, identityError) && swapped == expected) {
        replaced = from;
        return true;
    }
    // Back as they were. Should even that fail, EEXIST keeps the caller from removing either.
    int ignored = 0;
    ExchangeNames(from, to, ignored);
    error = EEXIST;
    return false;
}

bool ListTree(const std::string& folder, std::vector<std::string>& paths, int& error) {
    return ListTreeUnder(folder, "", paths, error);
}

}  // namespace rpkg::os
