#!/usr/bin/env bash
# Installs the Debian 12 packages that the given set needs: "run" (build and
# run pelmweb), "test" (also the test and benchmark dependencies) or "fuzz"
# (also Clang and libFuzzer, for the fuzz targets of fuzz/ only). Packages
# already installed are skipped; apt-get runs through sudo when not root.
set -euo pipefail

run_packages=(cmake ninja-build g++ make pkg-config libcurl4-openssl-dev libpugixml-dev nlohmann-json3-dev libcli11-dev libassimp-dev ca-certificates)
# The off-screen renderer (OpenGL ES 3 through EGL on Mesa's surfaceless
# platform, software rasteriser included); libpng for its PNG pictures and
# the PNG contact sheet of pelmweb cursors.
run_packages+=(libegl-dev libgles-dev libgl1-mesa-dri libpng-dev)
# The seccomp filter that confines the mesh reader process.
run_packages+=(libseccomp-dev)
# The translation service (pelmweb translation-service and its worker):
# Open CASCADE's data exchange (STEP, IGES, XDE; it brings the modelling,
# meshing and OCAF toolkits), TBB and fontconfig (named by Debian's Open
# CASCADE CMake configuration, whose packages do not bring their -dev
# packages), cpp-httplib for the HTTP server, tinygltf for the GLB writer.
run_packages+=(libocct-data-exchange-dev libtbb-dev libfontconfig-dev libcpp-httplib-dev libtinygltf-dev)
test_packages=(googletest libgtest-dev libgmock-dev libbenchmark-dev libssl-dev zlib1g-dev python3)
# The locale sources: the number display test compiles a German locale (a
# decimal comma) with localedef.
test_packages+=(locales)
# The trace benchmark's reference file logger.
test_packages+=(libspdlog-dev)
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

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
