#!/usr/bin/env bash
# Fetches the mutation report viewer, mutation-testing-elements at the pinned
# version below, from the npm registry into third_party/. Run once, by hand:
# the repository keeps the copy, so that the build and the pages it makes work
# offline. Nothing is unpacked unless the package's sha512 equals the
# integrity recorded here (the registry's metadata for this version).
set -euo pipefail

name=mutation-testing-elements
version=3.9.0
integrity=sha512-3G4GhBO8Wc/ZrqOJ5uT8AbM1h/ew9kfX0MIlpy59gWu/amMZyKH3TreKAOMwwXNibhZMOL7A3n5nFvhYWLdtYQ==

root=$(cd "$(dirname "$0")/.." && pwd)
dest=$root/third_party/$name
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

(cd "$tmp" && npm pack --ignore-scripts --silent "$name@$version" >/dev/null)
tarball=$tmp/$name-$version.tgz
got=sha512-$(openssl dgst -sha512 -binary "$tarball" | base64 -w0)
if [ "$got" != "$integrity" ]; then
  echo "fetch-viewer: $name $version has integrity $got, not the recorded $integrity" >&2
  exit 1
fi

# Only the built bundle and the licence, by their names (no other path of the
# archive is written).
tar -xzf "$tarball" -C "$tmp" package/dist/mutation-test-elements.js package/LICENSE
mkdir -p "$dest"
cp "$tmp/package/dist/mutation-test-elements.js" "$tmp/package/LICENSE" "$dest/"
echo "$version" >"$dest/VERSION"
echo "fetch-viewer: $name $version in $dest"
