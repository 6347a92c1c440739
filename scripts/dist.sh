#!/usr/bin/env bash
# Writes the source tarball: the files that git tracks in SOURCE, as they
# stand in the working tree, under the folder PREFIX/, but for debian/ (the
# Debian source package's own part, which comes beside this tarball as its
# debian.tar.xz; rpmbuild has no use for it). The same tree gives
# the same bytes: names sorted, owner root, every time the one of
# SOURCE_DATE_EPOCH (by default the last commit's).
#
#   scripts/dist.sh SOURCE OUTPUT.tar.gz PREFIX     (cmake --build BUILD --target dist)
set -euo pipefail
src=${1:?source folder}
out=${2:?tarball}
prefix=${3:?folder in the tarball}

git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1 ||
    { echo "dist: $src is not a git checkout" >&2; exit 1; }
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$src" log -1 --format=%ct)}

# a name of its own beside the tarball: two builds of it at once (in
# sandboxes whose PID namespaces give both the same $$) do not share it
tmp=$(mktemp "$out.tmp.XXXXXXXX")
trap 'rm -f "$tmp"' EXIT
# tracked files that the working tree still has (a deletion not yet
# committed leaves its name in the index), debian/ aside
git -C "$src" ls-files -z --cached -- . ':!:debian' |
    (cd "$src" && while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done) |
    tar -C "$src" --null -T - --sort=name --mtime="@$epoch" --owner=0 --group=0 \
        --numeric-owner --mode=go-w --format=gnu --transform "s,^,$prefix/," -cf - |
    gzip -9n >"$tmp"
chmod 644 "$tmp"
mv "$tmp" "$out"
