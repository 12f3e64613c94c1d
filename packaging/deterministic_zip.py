"""Writes a zip of fixed bytes: ZIP STAGE FOLDER packs STAGE/FOLDER as FOLDER/...

Entries sorted by name, every time SOURCE_DATE_EPOCH (in UTC, not before 1980, the earliest a
zip can hold), Unix modes as they are on disk, no extra fields, deflate at level 9.
"""
import os
import stat
import sys
import time
import zipfile


def main():
    target, stage, folder = sys.argv[1:4]
    epoch = max(int(os.environ.get("SOURCE_DATE_EPOCH", "315532800")), 315532800)
    date_time = time.gmtime(epoch)[:6]
    names = []
    for parent, dirs, files in os.walk(os.path.join(stage, folder)):
        rel = os.path.relpath(parent, stage)
        names.append(rel + "/")
        names.extend(os.path.join(rel, f) for f in files)
    names.sort()
    with zipfile.ZipFile(target + ".part", "w") as archive:
        for name in names:
            path = os.path.join(stage, name)
            info = zipfile.ZipInfo(name, date_time)
            info.create_system = 3  # Unix, so that the modes below are read
            mode = stat.S_IMODE(os.stat(path).st_mode)
            if name.endswith("/"):
                info.external_attr = ((stat.S_IFDIR | mode) << 16) | 0x10
                archive.writestr(info, b"")
            else:
                info.external_attr = (stat.S_IFREG | mode) << 16
                info.compress_type = zipfile.ZIP_DEFLATED
                with open(path, "rb") as f:
                    archive.writestr(info, f.read(), compresslevel=9)
    os.replace(target + ".part", target)


if __name__ == "__main__":
    main()
