#!/usr/bin/env bash
# A translator's round where every path holds Chinese characters and spaces, run under a locale
# whose code page is not Chinese (C.UTF-8: Windows code page 1252 under Wine): keys, check,
# patch with a backup, and restore.
source "$(dirname "$0")/lib.bash"
sample
folder='游戏 文件'
mkdir "$folder"
mv game.pc_rpkg "$folder/游戏 包.pc_rpkg"
mv files '替换 文件'
package="$folder/游戏 包.pc_rpkg"
cp "$package" original

run 0 keys "$package" -o '模板 文件.csv' --format csv
has "$OUT" "模板 文件.csv"
[ -s '模板 文件.csv' ] || fail "no template"
# The first subtitle translated: 你好 in GBK, the dictionary's encoding.
dict '字典 文本.txt' "${KEYS1[0]}" '\xc4\xe3\xba\xc3' ''
run 0 dict check '字典 文本.txt' --package "$package"
run 0 patch "$package" --dict '字典 文本.txt' --replacements '替换 文件' --backup --progress never
has "$OUT" "$package"
has "$OUT" "1 of 5 eligible chunks translated"
[ -f "$folder/游戏 包.pc_rpkg.bak" ] || fail "no backup beside the package: $(ls "$folder")"
cmp -s "$package" original && fail "the package did not change"
# The texts installed: keys reads a patched package from its original, so a copy with none.
cp "$package" '已装 包.pc_rpkg'
run 0 keys '已装 包.pc_rpkg' -o after.txt
grep -q $'\xc4\xe3\xba\xc3' after.txt || fail "the translation is not in the patched package"
run 0 restore "$package"
same_file "$package" original
[ "$(ls "$folder")" = "游戏 包.pc_rpkg" ] || fail "left beside the package: $(ls "$folder")"
