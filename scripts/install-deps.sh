#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need,
# skipping those already present, and fetches the Debian source packages
# of the libraries the EFI image compiles itself (FreeType, libpng, zlib,
# BearSSL)
# into build/deps/, at the versions of the installed binary packages that
# the emulator links.
set -euo pipefail
cd "$(dirname "$0")/.."
packages=(cmake ninja-build g++ clang clang-format lld python3 libgtest-dev libbenchmark-dev
          libfreetype-dev libpng-dev zlib1g-dev libsdl2-dev qemu-system-x86 ovmf
          fonts-dejavu-core unifont libjpeg62-turbo-dev libclang-rt-14-dev
          dpkg-dev libcairo2-dev fonts-open-sans fonts-wqy-microhei
          libssl-dev openssl libbearssl-dev iproute2 dnsmasq-base nginx-light ppp pppoe)
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -ne 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Source packages: the source name, the binary package whose version it
# must match, its development package (moved with it when the archive no
# longer serves the installed version's source) and the folder under
# build/deps/ that the EFI build reads.
sources=("freetype libfreetype6 libfreetype-dev freetype" "libpng1.6 libpng16-16 libpng-dev libpng"
         "zlib zlib1g zlib1g-dev zlib" "bearssl libbearssl0 libbearssl-dev bearssl")
deps="$PWD/build/deps"
stale() {
  local src=$1 bin=$2 dir=$4
  [ "$(cat "$deps/$dir/.fwsetup-version" 2>/dev/null)" != "$src=$(dpkg-query -W -f='${Version}' "$bin")" ]
}
wanted=()
for s in "${sources[@]}"; do
  # shellcheck disable=SC2086
  if stale $s; then wanted+=("$s"); fi
done
[ ${#wanted[@]} -eq 0 ] && exit 0

# The machine's apt sources may carry no source entries: add deb-src twins
# of its Debian entries (same URIs, suites and keys) in a file of our own.
src_list=/etc/apt/sources.list.d/fwsetup-deb-src.sources
read -r first_src _ <<<"${wanted[0]}"
if ! apt-get source --print-uris "$first_src" >/dev/null 2>&1; then
  echo "install-deps: adding deb-src entries ($src_list)"
  {
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -e "$f" ] && [ "$f" != "$src_list" ] || continue
      # deb822 stanzas: keep those of type deb, as deb-src.
      awk 'BEGIN { RS = ""; ORS = "\n\n" }
           /(^|\n)Types:([^\n]* )?deb( |\n|$)/ { sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f"
    done
    if [ -e /etc/apt/sources.list ]; then
      # One-line entries: "deb [options] URI suite components".
      awk '$1 == "deb" { i = 2; signed = ""
             if ($2 ~ /^\[/) { for (; i <= NF; i++) { if ($i ~ /signed-by=/) signed = $i; if ($i ~ /\]$/) break }
                               i++ }
             comps = ""
             for (j = i + 2; j <= NF; j++) comps = comps (comps ? " " : "") $j
             gsub(/[\[\]]|signed-by=/, "", signed)
             print "Types: deb-src\nURIs: " $i "\nSuites: " $(i + 1) "\nComponents: " comps
             if (signed) print "Signed-By: " signed
             print "" }' /etc/apt/sources.list
    fi
  } | $sudo tee "$src_list" >/dev/null
  $sudo apt-get update -qq
fi

# Downloads the source package $1=$2 into the folder $3.
fetch_source() {
  (cd "$3" && apt-get source --download-only -qq "$1=$2") >"$3.log" 2>&1
}

mkdir -p "$deps"
for s in "${wanted[@]}"; do
  read -r src bin dev dir <<<"$s"
  version=$(dpkg-query -W -f='${Version}' "$bin")
  echo "install-deps: fetching the source package $src=$version into $deps/$dir"
  work=$(mktemp -d "$deps/.fetch.XXXXXX")
  if ! fetch_source "$src" "$version" "$work"; then
    # The archive no longer serves the source of the installed version:
    # take the newest version whose source it serves, and move the library
    # and its development package to that version, so that the emulator
    # and the image still build one version.
    fetched=""
    for v in $(apt-cache madison "$src" | awk -F' *[|] *' '$3 ~ /Sources$/ { print $2 }' | sort -urV); do
      rm -rf "${work:?}"/*
      if fetch_source "$src" "$v" "$work"; then fetched=$v; break; fi
    done
    if [ -z "$fetched" ]; then
      cat "$work.log"
      echo "install-deps: no version of the source package $src can be fetched" >&2
      exit 1
    fi
    echo "install-deps: the source of $src $version is not served; moving $bin $dev to $fetched"
    $sudo apt-get install -y -qq --no-install-recommends --allow-downgrades "$bin=$fetched" "$dev=$fetched"
    version=$fetched
  fi
  (cd "$work" && dpkg-source -x --no-check ./*.dsc unpacked) >"$work.log" 2>&1 || { cat "$work.log"; exit 1; }
  rm -rf "${deps:?}/$dir" "$work.log"
  mv "$work/unpacked" "$deps/$dir"
  echo "$src=$version" >"$deps/$dir/.fwsetup-version"
  rm -rf "$work"
done
