#!/usr/bin/env python3
"""Writes the "must refuse" collection into this folder: packages, dictionary texts, binary
dictionaries, CSV and PO files and movies that the tool must turn away (or, for movies, walk
with bounded output). What each must give is in MANIFEST, which is kept by hand; the files are
checked in, so run this again only after changing a case here.
"""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

FXFG = b"FXFG" + bytes(8) + struct.pack("<I", 0x000577C9)


def write(name, data):
    if isinstance(data, str):
        data = data.encode("utf-8")
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


# ---- Packages -------------------------------------------------------------------------------


def package(variant, entries, metadata=FXFG, patch_list=b""):
    """A well-formed package: entries (hash, data) laid out behind the metadata table."""
    header_len = 16 if variant == "plain" else 20
    table_size = 20 * len(entries)
    pos = header_len + len(patch_list) + table_size + len(metadata)
    table, body = b"", b""
    for h, d in entries:
        table += struct.pack("<QQI", h, pos, len(d))
        body += d
        pos += len(d)
    head = b"GKPR" + struct.pack("<III", len(entries), table_size, len(metadata))
    if variant == "patch":
        head += struct.pack("<I", len(patch_list) // 8) + patch_list
    return head + table + metadata + body


def set_offset(data, table_at, row, offset):
    data = bytearray(data)
    struct.pack_into("<Q", data, table_at + 20 * row + 8, offset)
    return bytes(data)


ENTRIES = [(0x1111, b"first entry data"), (0x2222, b"second entry data"), (0x3333, b"third")]
plain = package("plain", ENTRIES)
patch = package("patch", ENTRIES, patch_list=b"PATCHLST")

# Cut inside the second entry's data: the third entry's offset lies past the end.
write("truncated_in_data.rpkg", plain[: len(plain) - len(b"third") - 4])
# Cut inside the entry table: the rows past the cut read as zero offsets, below those before.
write("truncated_in_table.rpkg", patch[: 28 + 20 + 12])
write("decreasing_offsets.rpkg", set_offset(plain, 16, 2, 40))
write("offset_beyond_end.rpkg", set_offset(plain, 16, 0, 1 << 63))
write("bad_magic.rpkg", b"GKPX" + plain[4:])
write("empty.rpkg", b"")
write("count_mismatch.rpkg", b"GKPR" + struct.pack("<III", 3, 59, 0) + bytes(64))
# 0xFFFFFFFF entries of 20 bytes wrap to 0xFFFFFFEC in 32 bits; the check must not wrap.
write("count_wraps.rpkg", b"GKPR" + struct.pack("<III", 0xFFFFFFFF, 0xFFFFFFEC, 0) + bytes(64))
# Consistent counts whose table no buffer can hold.
write("huge_table.rpkg", b"GKPR" + struct.pack("<III", 0x0CCCCCCC, 0xFFFFFFF0, 0) + bytes(64))
write("huge_metadata.rpkg", b"GKPR" + struct.pack("<III", 1, 20, 0xFFFFFFFF) + bytes(64))
write("huge_patch_list.rpkg", b"GKPR" + struct.pack("<IIII", 1, 20, 0, 0x20000000) + bytes(64))


# ---- Dictionary texts -----------------------------------------------------------------------

HEADER = b"Morvantile MVTStringDict::SaveToTXTFileA Ver.0.19 2024-01-02 03:04:05\r\n\r\n\r\n"
END = b"\r\n\r\n\r\nzelkt_res_All_End\r\n"


def record(i, eng, chi, remark, drop=None):
    parts = [
        b"\r\nzelkt_res_No.%08d\r\n" % i,
        b"zelkt_res_ENG_Start\r\n", eng, b"\r\nzelkt_res_ENG_End\r\n",
        b"zelkt_res_CHI_Start\r\n", chi, b"\r\nzelkt_res_CHI_End\r\n",
        b"zelkt_res_Remark00_Start\r\n", remark, b"\r\nzelkt_res_Remark00_End\r\n",
    ]
    if drop is not None:
        parts = [p for p in parts if p != drop]
    return b"".join(parts)


GOOD = record(0, b"Hello", "你好".encode("gbk"), b"greeting")
for name, drop in [
    ("missing_eng_start.txt", b"zelkt_res_ENG_Start\r\n"),
    ("missing_eng_end.txt", b"\r\nzelkt_res_ENG_End\r\n"),
    ("missing_chi_start.txt", b"zelkt_res_CHI_Start\r\n"),
    ("missing_chi_end.txt", b"\r\nzelkt_res_CHI_End\r\n"),
    ("missing_remark_start.txt", b"zelkt_res_Remark00_Start\r\n"),
    ("missing_remark_end.txt", b"\r\nzelkt_res_Remark00_End\r\n"),
]:
    # The second and last record lacks the marker; an earlier record would take the next
    # record's marker instead.
    write(name, HEADER + GOOD + record(1, b"World", "世界".encode("gbk"), b"", drop) + END)
# The end line alone: its marker is not a section marker.
write("end_marker_only.txt", HEADER + b"\r\nzelkt_res_No.00000000\r\n" + END)


# ---- Binary dictionaries --------------------------------------------------------------------


def binary(rows, pool, word=1, count=None):
    out = struct.pack("<II", word, len(rows) if count is None else count)
    for r in rows:
        out += struct.pack("<6I", *r)
    return out + pool


POOL = b"key\0chi\0remark\0"
write("bin_eng_offset_past_pool.bin", binary([(100, 4, 8, 3, 3, 6)], POOL))
write("bin_chi_length_past_pool.bin", binary([(0, 4, 8, 3, 200, 6)], POOL))
write("bin_offset_length_wraps.bin", binary([(0, 4, 8, 3, 3, 0xFFFFFFF9)], POOL))
write("bin_text_without_nul.bin", binary([(0, 4, 8, 2, 3, 6)], POOL))
write("bin_remark_at_pool_end.bin", binary([(0, 4, len(POOL), 3, 3, 1)], POOL))
write("bin_table_past_file.bin", binary([(0, 4, 8, 3, 3, 6)], POOL, count=1000))
write("bin_count_beyond_32_bits.bin", binary([], POOL, count=0x0AAAAAAB))
write("bin_format_word_2.bin", binary([(0, 4, 8, 3, 3, 6)], POOL, word=2))
write("bin_header_cut.bin", struct.pack("<I", 1) + b"\x01\x00")


# ---- CSV and PO -----------------------------------------------------------------------------

write("csv_unclosed_quote.csv", 'key,translation\r\nhello,"never closed\r\nbye,x\r\n')
write("csv_text_after_quote.csv", 'key,translation\r\n"hello"world,x\r\n')
write("csv_field_count.csv", "key,translation,remark\r\na,b\r\nc,d,e,f\r\n")
write("csv_no_header.csv", "eng,chi\r\nhello,x\r\n")
write("csv_key_twice.csv", "key,translation,key\r\na,b,c\r\n")
write("csv_empty.csv", "")
write("po_plural.po", 'msgid "file"\nmsgid_plural "files"\nmsgstr[0] "x"\n')
write("po_unknown_escape.po", 'msgctxt "k"\nmsgid "k"\nmsgstr "a\\qb"\n')
write("po_unclosed_string.po", 'msgctxt "k"\nmsgid "k"\nmsgstr "never closed\n')
write("po_msgstr_without_msgid.po", 'msgctxt "k"\nmsgstr "x"\n')
write("po_latin1.po", 'msgid ""\nmsgstr ""\n"Content-Type: text/plain; charset=ISO-8859-1\\n"\n')
write("po_octal_escape.po", 'msgctxt "k"\nmsgid "k"\nmsgstr "\\400"\n')
write("po_continuation.po", '"orphan"\nmsgid "k"\nmsgstr "x"\n')


# ---- Movies ---------------------------------------------------------------------------------


def chunk(tag, body, declared=None):
    return tag + struct.pack(">I", len(body) if declared is None else declared) + body


def subtitle(words, text):
    t = text + b"\0"
    return chunk(b"@SBT", struct.pack("<10I", *words) + struct.pack("<I", len(t)) + t + bytes(8))


CRID = chunk(b"CRID", bytes(24))
WORDS = [1, 2, 3, 4, 5, 6, 0, 1000, 2000, 3000]
# A length whose end wraps 32 bits: the walk keeps the bytes it has and stops.
write("movie_wrapping_chunk.usm", CRID + subtitle(WORDS, b"kept") + b"@SBT" +
      struct.pack(">I", 0xFFFFFFF8) + bytes(60) + subtitle(WORDS, b"never reached"))
# A length past the zero reserve: the same.
write("movie_chunk_past_reserve.usm", CRID + chunk(b"@SFV", bytes(16), declared=4096))
# A last chunk that runs into the reserve is taken whole, zeros and all.
write("movie_chunk_into_reserve.usm", CRID + chunk(b"@SFV", bytes(16), declared=40))
# A subtitle whose text length word claims 4 GiB.
sub = bytearray(subtitle(WORDS, b"text"))
struct.pack_into("<I", sub, 48, 0xFFFFFFFF)
write("movie_text_length_huge.usm", CRID + bytes(sub))
# Chunks of length 0 one after another, then a subtitle cut in its header.
write("movie_empty_chunks_cut_subtitle.usm", CRID + chunk(b"@ZER", b"") * 6 +
      subtitle(WORDS, b"cut")[:30])
