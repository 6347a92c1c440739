#!/usr/bin/env bash
# Writes the source tarball: the files that git tracks in SOURCE, as they
# stand in the working tree, under the folder PREFIX/, but for debian/ (the
# Debian source package's own part, which comes beside this tarball as its
# debian.tar.xz; rpmbuild has no use for it). The same tree gives
# the same bytes: names sorted, owner root, every time the one of
# SOURCE_DATE_EPOCH (by default the last commit's). With BUNDLE, the web
# page's built bundle (a folder with tarn.js, tarn.css and fonts/) goes into
# the tarball as cockpit/dist, so that a build from the tarball needs no node
# and no network.
#
#   scripts/dist.sh SOURCE OUTPUT.tar.gz PREFIX [BUNDLE]    (cmake --build BUILD --target dist)
set -euo pipefail
src=${1:?source folder}
out=${2:?tarball}
prefix=${3:?folder in the tarball}
bundle=${4:-}

git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1 ||
    { echo "dist: $src is not a git checkout" >&2; exit 1; }
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$src" log -1 --format=%ct)}

# names of their own beside the tarball: two builds of it at once (in
# sandboxes whose PID namespaces give both the same $$) do not share them
tmp=$(mktemp "$out.tmp.XXXXXXXX")
stage=$(mktemp -d "$out.stage.XXXXXXXX")
trap 'rm -rf "$tmp" "$tmp.tar" "$stage"' EXIT
flags=(--sort=name --mtime="@$epoch" --owner=0 --group=0 --numeric-owner --mode=go-w
       --format=gnu --transform "s,^,$prefix/,")
# tracked files that the working tree still has (a deletion not yet
# committed leaves its name in the index), debian/ aside
git -C "$src" ls-files -z --cached -- . ':!:debian' |
    (cd "$src" && while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done) |
    tar -C "$src" --null -T - "${flags[@]}" -cf "$tmp.tar"
if [ -n "$bundle" ]; then
    if [ ! -f "$bundle/tarn.js" ] || [ ! -f "$bundle/tarn.css" ] || [ ! -d "$bundle/fonts" ]; then
        echo "dist: $bundle holds no web page bundle (tarn.js, tarn.css, fonts/)" >&2
        exit 1
    fi
    mkdir -p "$stage/cockpit"
    cp -R "$bundle" "$stage/cockpit/dist"
    tar -C "$stage" "${flags[@]}" -rf "$tmp.tar" cockpit/dist
fi
gzip -9n <"$tmp.tar" >"$tmp"
chmod 644 "$tmp"
mv "$tmp" "$out"
