#!/usr/bin/env python3
"""Writes the end-to-end cases of the patch call into this folder, one folder per case.

Each case holds the input files of one call and what must hold after it; the expected rebuilt
package is computed here by a model of the rebuild written independently of the library, so the
native and the Windows tests compare the library against the same bytes. Run it again after
changing a case; the files it writes are checked in.

A case folder:
  case.txt       the call and its checks, one directive a line ("#" starts a comment):
                   variant plain|patch         the entry point (ordinal 2 or 1)
                   folder-empty                create the replacement folder empty
                   temp NAME                   temporary path (default temp.rpkg)
                   dict NAME                   dictionary path (default dict.txt)
                   result rebuilt|unchanged    package.rpkg afterwards: expected.rpkg, or as given
                   progress N                  the progress function gets (0, N) ... (N-1, N)
                   exists NAME...              these exist afterwards
                   absent NAME...              these do not exist afterwards
  package.rpkg   the package, copied to WORK/package.rpkg before the call
  dict.txt       the dictionary text, copied to WORK/dict.txt (when present)
  folder/        the replacement files, copied to WORK/folder/ (when present)
  expected.rpkg  the package's bytes after the call (result rebuilt)
  console.bin    the exact console bytes of the call, GBK (when present)
The call's arguments are WORK/package.rpkg, WORK/folder, WORK/<temp>, WORK/<dict> and a
progress function; NAMEs are relative to WORK and use "/" as the separator.
"""

import os
import shutil
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

FXFG = b"FXFG" + bytes(8) + struct.pack("<I", 0x000577C9)
FXFG_PATCHED = struct.pack("<I", 0x01000100)

BAD_MAGIC = "致命错误：来源pc_rpkg文件头标记非法！\n".encode("gbk")
COUNT_MISMATCH = "致命错误：子文件数量与信息数据大小不符合！\n".encode("gbk")


def progress_line(i, count):
    # The count goes through single precision before the division, as the library does.
    count_f = struct.unpack("<f", struct.pack("<f", float(count)))[0]
    text = "\r进度：%08d / %08d,%02.02f%%" % (i, count, i / count_f * 100.0)
    return text.encode("gbk")


# ---- Packages -------------------------------------------------------------------------------


class Entry:
    def __init__(self, hash_, data, size=None, gap=0, same_offset_as_next=False):
        self.hash = hash_
        self.data = data
        self.size = len(data) if size is None else size  # the size word, which says nothing
        self.gap = gap  # bytes of padding in front of the data (not carried over)
        self.empty = same_offset_as_next


def build_package(variant, entries, metadata, patch_list=b"", lead_gap=b""):
    """Lays out a package; entries marked empty share the next entry's offset."""
    header_len = 16 if variant == "plain" else 20
    table_size = 20 * len(entries)
    p = header_len + len(patch_list)
    data_start = p + table_size + len(metadata) + len(lead_gap)
    offsets, body, pos = [], b"", data_start
    for e in entries:
        if e.empty:
            offsets.append(pos)
            continue
        body += bytes(e.gap)
        pos += e.gap
        offsets.append(pos)
        body += e.data
        pos += len(e.data)
    header = b"GKPR" + struct.pack("<III", len(entries), table_size, len(metadata))
    if variant == "patch":
        header += struct.pack("<I", len(patch_list) // 8)
    table = b"".join(
        struct.pack("<QQI", e.hash, off, e.size) for e, off in zip(entries, offsets)
    )
    return header + patch_list + table + metadata + lead_gap + body


def patch_fxfg(metadata):
    m = bytearray(metadata)
    for i in range(0, len(m) - 15):
        if m[i : i + 16] == FXFG:
            m[i + 12 : i + 16] = FXFG_PATCHED
            break
    return bytes(m)


def subtitle_key(chunk_offset, key_count, words):
    return (
        "base=%08Xh,%08d:%08Xh,%08Xh,%08Xh,%08Xh,%08Xh,%08Xh,lng=%08Xh,%08Xh,%08Xh,%08Xh"
        % ((chunk_offset, key_count) + tuple(words))
    ).encode("ascii")


def rewrite_movie(movie, records):
    """The subtitle rewrite of one well-formed movie; records maps ENG bytes to CHI bytes."""
    out, pos, key_count = b"", 0, 0
    padded = movie + bytes(len(movie) + 32)  # reads past the end see zero bytes
    while pos < len(movie):
        tag = padded[pos : pos + 4]
        (length,) = struct.unpack(">I", padded[pos + 4 : pos + 8])
        chunk = padded[pos : pos + 8 + length]
        eligible = tag == b"@SBT" and length > 48 and chunk[32:36] == bytes(4)
        found = None
        if eligible:
            words = struct.unpack("<10I", chunk[8:48])
            key = subtitle_key(pos, key_count, words)
            key_count += 1
            found = records.get(key)
        if found is not None:
            new_length = ((len(found) + 5) & ~0xF) + 56
            new = bytearray(new_length + 8)
            new[0:52] = chunk[0:52]
            new[4:8] = struct.pack(">I", new_length)
            new[48:52] = struct.pack("<I", len(found) + 1)
            new[52 : 52 + len(found)] = found
            out += bytes(new)
        else:
            out += chunk
        pos += 8 + length
    return out


def rebuild(variant, package, folder_files, records):
    """The rebuilt package: the library's result computed from the documented layout."""
    header_len = 16 if variant == "plain" else 20
    count, table_size, meta_size = struct.unpack("<III", package[4:16])
    patch_count = struct.unpack("<I", package[16:20])[0] if variant == "patch" else 0
    p = header_len + 8 * patch_count
    header = package[:header_len]
    patch_list = package[20:p] if variant == "patch" else b""
    table = bytearray(package[p : p + table_size])
    metadata = package[p + table_size : p + table_size + meta_size]
    offsets = [struct.unpack("<Q", table[20 * i + 8 : 20 * i + 16])[0] for i in range(count)]
    out = bytearray(header + patch_list + table + metadata)
    for i in range(count):
        h = struct.unpack("<Q", table[20 * i : 20 * i + 8])[0]
        end = offsets[i + 1] if i + 1 < count else len(package)
        length = end - offsets[i]
        table[20 * i + 8 : 20 * i + 16] = struct.pack("<Q", len(out))
        if length == 0:
            continue
        replacement = folder_files.get("%016Xh" % h)
        if replacement:
            out += replacement
            table[20 * i + 16 : 20 * i + 20] = struct.pack("<I", len(replacement) | 0x80000000)
            continue
        data = package[offsets[i] : end]
        out += rewrite_movie(data, records) if data[:4] == b"CRID" else data
    out[p : p + table_size] = table
    out[p + table_size : p + table_size + meta_size] = patch_fxfg(metadata)
    return bytes(out)


# ---- Movies and dictionaries ---------------------------------------------------------------


def chunk(tag, body):
    return tag + struct.pack(">I", len(body)) + body


def subtitle(words, text, length=None, lng0=0):
    """A "@SBT" chunk: six words, the four lng words (the first lng0), the text length, the text."""
    body = struct.pack("<6I", *words[:6]) + struct.pack("<4I", lng0, *words[6:9])
    body += struct.pack("<I", len(text) + 1) + text + b"\0"
    if length is not None:
        body = body.ljust(length, b"\0")[:length]
    else:
        body += bytes((-len(body) - 8) % 16)  # chunks of the container keep a 16-byte stride
    return chunk(b"@SBT", body)


def worked_example_movie():
    """The three-chunk movie of 168 bytes whose first subtitle is translated."""
    crid = chunk(b"CRID", bytes(24))
    s1 = b"@SBT" + struct.pack(">I", 64)
    s1 += bytes.fromhex("001800000000000000000BB800007530") + bytes(8)
    s1 += bytes.fromhex("00000000E803000000000000B80B0000") + struct.pack("<I", 12)
    s1 += b"Hello there" + b"\0" + bytes(8)
    s2 = b"@SBT" + struct.pack(">I", 56)
    s2 += bytes.fromhex("00180000000000000000232800007530") + bytes(8)
    s2 += bytes.fromhex("00000000E8030000B80B000094110000") + struct.pack("<I", 4)
    s2 += b"Bye" + b"\0" + bytes(8)
    movie = crid + s1 + s2
    assert len(movie) == 168
    return movie


def dictionary_text(records):
    """The dictionary text as the dictionary writes it, records in ENG byte order."""
    text = b"MVTStringDict text\r\n\r\n"
    for i, (eng, chi, remark) in enumerate(sorted(records, key=lambda r: r[0])):
        text += b"\r\nzelkt_res_No.%08d\r\n" % i
        text += b"zelkt_res_ENG_Start\r\n" + eng + b"\r\nzelkt_res_ENG_End\r\n"
        text += b"zelkt_res_CHI_Start\r\n" + chi + b"\r\nzelkt_res_CHI_End\r\n"
        text += b"zelkt_res_Remark00_Start\r\n" + remark + b"\r\nzelkt_res_Remark00_End\r\n"
    return text + b"\r\n\r\n\r\nzelkt_res_All_End\r\n"


# ---- Writing cases --------------------------------------------------------------------------


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def write_case(name, about, directives, package, *, dict_text=None, folder=None, expected=None,
               console=None):
    d = os.path.join(HERE, name)
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d)
    lines = ["# " + line for line in about.strip().splitlines()] + directives
    write(os.path.join(d, "case.txt"), ("\n".join(lines) + "\n").encode("utf-8"))
    write(os.path.join(d, "package.rpkg"), package)
    if dict_text is not None:
        write(os.path.join(d, "dict.txt"), dict_text)
    for file_name, data in (folder or {}).items():
        write(os.path.join(d, "folder", file_name), data)
    if expected is not None:
        write(os.path.join(d, "expected.rpkg"), expected)
    if console is not None:
        write(os.path.join(d, "console.bin"), console)


def rebuilt_case(name, about, variant, package, *, dict_records=(), folder=None, extra=()):
    records = {eng: chi for eng, chi, _ in dict_records}
    dict_text = dictionary_text(dict_records) if dict_records else b"no records\r\n"
    count = struct.unpack("<I", package[4:8])[0]
    directives = ["variant " + variant, "result rebuilt", "progress %d" % count]
    if not folder:
        directives.append("folder-empty")
    directives += list(extra)
    # The dictionary file is always deleted; the folder goes only when it is empty.
    directives.append("absent dict.txt temp.rpkg" + ("" if folder else " folder"))
    if folder:
        directives.append("exists folder")
    write_case(name, about, directives, package, dict_text=dict_text, folder=folder,
               expected=rebuild(variant, package, folder or {}, records),
               console=b"".join(progress_line(i, count) for i in range(count)))


def refused_case(name, about, variant, package, directives, console=None):
    write_case(name, about, ["variant " + variant, "result unchanged", "progress 0", "folder-empty"]
               + directives, package, dict_text=b"dictionary text\r\n", console=console)


def metadata_with_records():
    # A decoy (another last word), then two records; the first, at an odd position, is patched.
    decoy = b"FXFG" + bytes(8) + struct.pack("<I", 0x000577C8)
    return b"meta" + decoy + b"x" + FXFG + b"yz" + FXFG + b"end"


def main():
    for entry in os.listdir(HERE):
        if os.path.isdir(os.path.join(HERE, entry)):
            shutil.rmtree(os.path.join(HERE, entry))

    # Plain variant, four entries: data copied, the first record of the metadata patched, the
    # gap between the metadata and the first entry dropped, slack behind a size word carried.
    entries = [
        Entry(0x1F, b"first entry", gap=0),
        Entry(0x0123456789ABCDEF, b"second entry with slack", size=6),
        Entry(0xFEDCBA9876543210, bytes(range(256)) * 3),
        Entry(0x8000000000000001, b"last entry runs to the end", size=1),
    ]
    rebuilt_case("plain_four_entries",
                 "Plain variant: four entries copied, progress 0..3 of 4, the FXFG record patched.",
                 "plain", build_package("plain", entries, metadata_with_records(),
                                        lead_gap=b"not carried over"))

    # Patch variant with replacements.
    entries = [
        Entry(0x10, b"R" * 500),                                # replaced by 10 bytes
        Entry(0x11, b"", same_offset_as_next=True),             # no data: no replacement used
        Entry(0x12, b"kept, its replacement is empty"),         # a 0-byte replacement is ignored
        Entry(0x13, b"movie-like but not CRID" + bytes(9)),
        Entry(0x14, b"tail"),
    ]
    folder = {
        "0000000000000010h": b"0123456789",
        "0000000000000011h": b"never used",
        "0000000000000012h": b"",
        "0000000000000014h": b"the last entry's replacement, longer than it",
    }
    rebuilt_case("patch_replacements",
                 "Patch variant with a patch list: replacement files by hash, an entry without\n"
                 "data, an empty replacement ignored; the non-empty folder stays.",
                 "patch", build_package("patch", entries, metadata_with_records(),
                                        patch_list=bytes(range(24))), folder=folder)

    # No entries at all.
    rebuilt_case("plain_no_entries", "Plain variant without entries: header and metadata only.",
                 "plain", build_package("plain", [], FXFG))
    rebuilt_case("patch_no_entries",
                 "Patch variant without entries: header, patch list and metadata.",
                 "patch", build_package("patch", [], b"m" + FXFG, patch_list=b"PATCHLST" * 2))

    # Movies with subtitles, in both variants.
    key1 = subtitle_key(32, 0, (0x1800, 0, 0xB80B0000, 0x30750000, 0, 0, 0, 0x3E8, 0, 0xBB8))
    movie2_words = [(0x1800, 1, 2, 3, 4, 5, 0x3E8, 0x10, 0x20), (0x1800, 6, 7, 8, 9, 10, 0x3E8, 0, 0)]
    movie2 = (chunk(b"CRID", bytes(40))
              + subtitle((1, 1, 1, 1, 1, 1, 1, 1, 1), b"too short", length=48)
              + subtitle((2, 2, 2, 2, 2, 2, 2, 2, 2), b"has @UTF", lng0=0x46545540)
              + subtitle(movie2_words[0], b"Good morning")
              + chunk(b"@SFV", b"video" + bytes(27))
              + subtitle(movie2_words[1], b"Good night"))
    offset_a = 8 + 40 + 56 + len(subtitle((2,) * 9, b"has @UTF", lng0=0x46545540))
    offset_b = offset_a + len(subtitle(movie2_words[0], b"Good morning")) + 40
    records = [
        (key1, bytes.fromhex("C4E3BAC3A3A1"), b""),
        (subtitle_key(offset_a, 0, movie2_words[0][:6] + (0,) + movie2_words[0][6:]),
         "早上好".encode("gbk") + b"frien", b"11 bytes: an 80-byte chunk"),
        (subtitle_key(offset_b, 1, movie2_words[1][:6] + (0,) + movie2_words[1][6:]), b"",
         b"empty text: a 64-byte chunk"),
        (b"base=unused", b"never looked up", b""),
    ]
    replaced_movie = worked_example_movie()
    for variant in ("plain", "patch"):
        entries = [
            Entry(0xA0, worked_example_movie()),
            Entry(0xA1, b"not a movie"),
            Entry(0xA2, movie2),
            Entry(0xA3, replaced_movie),
            Entry(0xA4, b"CRID"),
        ]
        rebuilt_case("%s_movies" % variant,
                     "%s variant: movies whose subtitles the dictionary translates; keys count\n"
                     "from 0 in each movie; a replaced movie is not rewritten." % variant.title(),
                     variant, build_package(variant, entries, FXFG,
                                            patch_list=b"LISTITEM" if variant == "patch" else b""),
                     dict_records=records, folder={"00000000000000A3h": b"replacement movie"})

    # The two fatal header messages: nothing written, created or deleted.
    good = build_package("plain", [Entry(1, b"data")], FXFG)
    refused_case("fatal_bad_magic", "A package that does not begin with GKPR.", "plain",
                 b"GKPX" + good[4:], ["exists dict.txt folder", "absent temp.rpkg"], BAD_MAGIC)
    mismatch = bytearray(build_package("patch", [Entry(1, b"a"), Entry(2, b"b"), Entry(3, b"c")],
                                       FXFG))
    mismatch[8:12] = struct.pack("<I", 59)
    refused_case("fatal_count_mismatch", "Three entries and a table size of 59.", "patch",
                 bytes(mismatch), ["exists dict.txt folder", "absent temp.rpkg"], COUNT_MISMATCH)

    # Package safety: calls that would lose the package are refused and leave it as it was.
    pkg = build_package("plain", [Entry(1, b"aaaa"), Entry(2, b"bbbb"), Entry(3, b"cc")], FXFG)
    refused_case("safety_temp_is_package", "The temporary path names the package.", "plain", pkg,
                 ["temp package.rpkg", "exists dict.txt folder"])
    refused_case("safety_dict_is_package", "The dictionary path names the package.", "plain", pkg,
                 ["dict package.rpkg", "exists dict.txt folder", "absent temp.rpkg"])
    refused_case("safety_temp_folder_missing",
                 "The temporary file cannot be created: its folder does not exist.", "plain", pkg,
                 ["temp missing/temp.rpkg", "exists dict.txt folder"])
    bad = bytearray(pkg)
    row2 = 16 + 40
    bad[row2 + 8 : row2 + 16] = struct.pack("<Q", struct.unpack("<Q", pkg[36 + 8 : 36 + 16])[0] - 1)
    refused_case("safety_decreasing_offsets", "The third entry's offset lies before the second's.",
                 "plain", bytes(bad), ["exists dict.txt folder", "absent temp.rpkg"])
    bad = bytearray(pkg)
    bad[row2 + 8 : row2 + 16] = struct.pack("<Q", len(pkg) + 1)
    refused_case("safety_offset_past_end", "The last entry's offset lies past the end of the file.",
                 "plain", bytes(bad), ["exists dict.txt folder", "absent temp.rpkg"])
    return 0


if __name__ == "__main__":
    sys.exit(main())
