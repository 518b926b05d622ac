#!/usr/bin/env bash
# The frontend's build and unit tests with Debian 12's own nodejs and npm first on PATH, as on a
# stock Debian 12 machine: the install script has to see that that node is too old for the
# frontend's tools and bring the build its own.
#
# Debian's packages (nodejs, libnode, npm and the node-* modules npm stands on) are fetched with
# apt-get download, kept in build/debian-node/ for the next run, and unpacked into a temporary
# folder; the node the install script brings is kept there too (build/debian-node/node). They
# are used in a private mount namespace in which their /usr/share and /usr/lib lie over the
# machine's: nothing is installed and the machine's own node stays as it is.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
cache=$root/build/debian-node
work=$(mktemp -d "${TMPDIR:-/tmp}/vo-debian-node.XXXXXX")
trap 'rm -rf "$work"' EXIT

if ! command -v unshare >/dev/null || ! unshare -m true 2>/dev/null; then
  if ! unshare -rm true 2>/dev/null; then
    echo "debian-node: no private mount namespace can be made here; the check is skipped"
    exit 0
  fi
  ns=(unshare -rm)
else
  ns=(unshare -m)
fi

# Debian's own nodejs: the newest version from a Debian archive, not one a third party installed.
debian_nodejs() { apt-cache madison nodejs | awk -F'|' '{gsub(/ /, "", $2)} $2 ~ /dfsg/ {print $2; exit}'; }
version=$(debian_nodejs)
if [ -z "$version" ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  version=$(debian_nodejs)
fi
[ -n "$version" ] || { echo "debian-node: no Debian nodejs package is known to apt" >&2; exit 1; }

# What installing them would bring on this machine, plus the three named (already installed
# ones are left out by apt but must be unpacked all the same).
apt-get install -s --no-install-recommends "nodejs=$version" npm 2>/dev/null |
  sed -n 's/^Inst \([^ ]*\) .*(\([^ ]*\) .*/\1=\2/p' >"$work/wanted"
{
  echo "nodejs=$version"
  echo "libnode108=$version"
  apt-cache show npm | awk '/^Version:/ {print "npm=" $2; exit}'
} >>"$work/wanted"
sort -u -o "$work/wanted" "$work/wanted"
if ! cmp -s "$work/wanted" "$cache/wanted" 2>/dev/null; then
  rm -rf "$cache/debs" "$cache/wanted"
  mkdir -p "$cache/debs"
  echo "debian-node: downloading $(wc -l <"$work/wanted") Debian packages"
  (cd "$cache/debs" && xargs apt-get download -qq <"$work/wanted" 2>&1 | grep -v "unsandboxed" || true)
  [ "$(find "$cache/debs" -name '*.deb' | wc -l)" -eq "$(wc -l <"$work/wanted")" ] ||
    { echo "debian-node: some packages could not be downloaded" >&2; exit 1; }
  cp "$work/wanted" "$cache/wanted"
fi
for deb in "$cache"/debs/*.deb; do dpkg-deb -x "$deb" "$work/root"; done

cat >"$work/inside.sh" <<'INSIDE'
set -euo pipefail
work=$1 cache=$2
for dir in /usr/share /usr/lib; do
  mount -t overlay overlay -o "lowerdir=$work/root$dir:$dir" "$dir"
done
export PATH=$work/root/usr/bin:$PATH
echo "debian-node: Debian's node $(node --version) and npm $(npm --version) first on PATH"
# The node the install script fetches stays in the build folder for the next run.
export VO_NODE_DIR=$cache/node
VO_DEPS_NODE_ONLY=1 bash scripts/install-deps.sh
source scripts/node-env.sh
echo "debian-node: the build's node $(node --version), npm $(npm --version)"
cd ui
npm run build -- --outDir "$work/dist" --emptyOutDir
npm test
INSIDE
"${ns[@]}" "$root/scripts/with-temp-home.sh" bash "$work/inside.sh" "$work" "$cache"
