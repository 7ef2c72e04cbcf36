#!/usr/bin/env bash
# Installs the Debian 12 packages that the given set needs: "run" (build and
# run pelmweb), "test" (also the test and benchmark dependencies) or "fuzz"
# (also Clang and libFuzzer, for the fuzz targets of fuzz/ only). Packages
# already installed are skipped; apt-get runs through sudo when not root.
set -euo pipefail

run_packages=(cmake ninja-build g++ make pkg-config libcurl4-openssl-dev libpugixml-dev nlohmann-json3-dev libcli11-dev libassimp-dev ca-certificates)
# The off-screen renderer (OpenGL ES 3 through EGL on Mesa's surfaceless
# platform, software rasteriser included); libpng to read PNG pictures and
# zlib for the compression of those it writes.
run_packages+=(libegl-dev libgles-dev libgl1-mesa-dri libpng-dev zlib1g-dev)
# The seccomp filter that confines the mesh reader process.
run_packages+=(libseccomp-dev)
# The translation service (pelmweb translation-service and its worker):
# Open CASCADE's data exchange (STEP, IGES, XDE; it brings the modelling,
# meshing and OCAF toolkits), TBB and fontconfig (named by Debian's Open
# CASCADE CMake configuration, whose packages do not bring their -dev
# packages), cpp-httplib for the HTTP server (also that of pelmweb serve),
# tinygltf for the GLB writer.
run_packages+=(libocct-data-exchange-dev libtbb-dev libfontconfig-dev libcpp-httplib-dev libtinygltf-dev)
test_packages=(googletest libgtest-dev libgmock-dev libbenchmark-dev libssl-dev zlib1g-dev python3)
# The locale sources: the number display test compiles a German locale (a
# decimal comma) with localedef.
test_packages+=(locales)
# The trace benchmark's reference file logger.
test_packages+=(libspdlog-dev)
# The browser tests of pelmweb serve (tests/browser): Debian's chromium,
# driven from node by playwright-core (npm, the committed lock file, below).
test_packages+=(chromium)
# The load balancer in front of two translation services (scale-out test).
test_packages+=(haproxy)
fuzz_packages=(clang-14 libfuzzer-14-dev)

packages=("${run_packages[@]}")
if [ "${1:-run}" = "test" ]; then
  packages+=("${test_packages[@]}")
fi
if [ "${1:-run}" = "fuzz" ]; then
  packages+=("${fuzz_packages[@]}")
fi

# node and npm: Debian's, unless a node is already there.
if [ "${1:-run}" = "test" ]; then
  command -v node > /dev/null || packages+=(nodejs)
  command -v npm > /dev/null || packages+=(npm)
fi

# The browser tests' npm packages, as the committed lock file gives them.
browser_packages() {
  if [ "${1:-run}" = "test" ]; then
    local dir
    dir="$(cd "$(dirname "$0")/.." && pwd)/tests/browser"
    if [ ! -f "$dir/node_modules/.package-lock.json" ] || [ "$dir/package-lock.json" -nt "$dir/node_modules/.package-lock.json" ]; then
      echo "Installing the browser tests' npm packages (npm ci in tests/browser)"
      (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
    fi
  fi
}

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  browser_packages "${1:-run}"
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
browser_packages "${1:-run}"
