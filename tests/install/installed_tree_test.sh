#!/bin/bash
# Installs the build tree into a scratch prefix, moves the prefix elsewhere,
# and runs the installed tool there on a copy of an installed example, with
# the source and build trees out of reach (hidden under empty folders in a
# mount namespace of its own where the system allows one): the tool must
# find its libraries, plug-ins and catalogs beside itself.
#   installed_tree_test.sh SOURCE_DIR BINARY_DIR
set -u
source_dir=$(realpath "$1")
binary_dir=$(realpath "$2")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/pelmweb-installed-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "installed tree: $*" >&2; exit 1; }

cmake --install "$binary_dir" --prefix "$scratch/prefix" > "$scratch/install.log" || { cat "$scratch/install.log"; fail "install failed"; }
mv "$scratch/prefix" "$scratch/moved" || fail "cannot move the prefix"
mkdir "$scratch/work" && cp -r "$scratch/moved/share/pelmweb/examples" "$scratch/work/" || fail "no installed examples"
mkdir "$scratch/settings"

# What runs from the moved tree; the report and the catalog message go to files.
cat > "$scratch/steps.sh" <<STEPS
set -u
cd "$scratch/work"
export KOR_SETTINGS_PATH="$scratch/settings"
unset PELMWEB_CATALOG_PATH KOR_PLUGIN_PATH
"$scratch/moved/bin/pelmweb" run examples/container-flow.xml -q > run.txt 2> run.err; echo \$? > run.rc
"$scratch/moved/bin/pelmweb" catalog PELMWebUnitsSettingsFrame INCH > catalog.txt 2> catalog.err; echo \$? > catalog.rc
STEPS

hidden=no
if unshare -rm true 2> /dev/null; then
  hidden=yes
  unshare -rm bash -c "mount -t tmpfs none '$binary_dir' && mount -t tmpfs none '$source_dir' && \
    test ! -e '$source_dir/CMakeLists.txt' && bash '$scratch/steps.sh'" || fail "cannot hide the source tree"
else
  echo "installed tree: no mount namespace here; the source tree stays visible" >&2
  bash "$scratch/steps.sh"
fi
cd "$scratch/work"
echo "source tree hidden: $hidden"
[ "$(cat run.rc)" = 0 ] || { cat run.txt run.err; fail "run failed"; }
grep -q 'shown by PELMWebSTLDocType: 36 triangles' run.txt || { cat run.txt; fail "the STL model was not shown"; }
grep -q 'shown by PELMWebOBJDocType' run.txt || { cat run.txt; fail "the OBJ model was not shown"; }
grep -q 'command PELMWebTestCmdS1R1 started' run.txt || { cat run.txt; fail "the command plug-in did not start"; }
[ "$(cat catalog.rc)" = 0 ] && grep -qx 'Inch' catalog.txt || { cat catalog.txt catalog.err; fail "no catalog message"; }
echo "installed tree: ok"
