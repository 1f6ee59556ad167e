#!/usr/bin/env bash
# The launcher's embedded faces (SIL Open Font License): Cinzel Regular 400 and Bold 700,
# Cormorant Garamond Light 300, Light Italic and Bold 700, taken from their npm packages with
# `npm pack`, checked against the packages' known hashes, once per machine. The TTF files and
# the licence texts land in $GM3_DEPS_CACHE/launcher-fonts.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/deps_cache.sh"
dest="$GM3_DEPS_CACHE/launcher-fonts"
# The stamp names what the folder holds: the bold faces joined the first three.
if [ -f "$dest/.ready-bold" ]; then exit 0; fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent @expo-google-fonts/cinzel@0.4.2 @expo-google-fonts/cormorant-garamond@0.4.1 >/dev/null)
(cd "$work" && sha256sum --quiet -c - <<'SUMS'
c01fd783d36a3df887d78bba982691dfea1f96c23aad2df03fbc9dfc17e1c44d  expo-google-fonts-cinzel-0.4.2.tgz
ff1882023bba9369e90533abc52eaf3dc92c7a20a2e233d878a89fe8eba7d2ae  expo-google-fonts-cormorant-garamond-0.4.1.tgz
SUMS
)
mkdir -p "$work/cinzel" "$work/cormorant" "$dest"
tar -xzf "$work/expo-google-fonts-cinzel-0.4.2.tgz" -C "$work/cinzel" \
  package/400Regular/Cinzel_400Regular.ttf package/700Bold/Cinzel_700Bold.ttf package/LICENSE_FONT
tar -xzf "$work/expo-google-fonts-cormorant-garamond-0.4.1.tgz" -C "$work/cormorant" \
  package/300Light/CormorantGaramond_300Light.ttf package/300Light_Italic/CormorantGaramond_300Light_Italic.ttf \
  package/700Bold/CormorantGaramond_700Bold.ttf package/LICENSE_FONT
cp "$work/cinzel/package/400Regular/Cinzel_400Regular.ttf" "$dest/"
cp "$work/cinzel/package/700Bold/Cinzel_700Bold.ttf" "$dest/"
cp "$work/cormorant/package/300Light/CormorantGaramond_300Light.ttf" "$dest/"
cp "$work/cormorant/package/300Light_Italic/CormorantGaramond_300Light_Italic.ttf" "$dest/"
cp "$work/cormorant/package/700Bold/CormorantGaramond_700Bold.ttf" "$dest/"
cp "$work/cinzel/package/LICENSE_FONT" "$dest/OFL-Cinzel.txt"
cp "$work/cormorant/package/LICENSE_FONT" "$dest/OFL-CormorantGaramond.txt"
touch "$dest/.ready" "$dest/.ready-bold"
