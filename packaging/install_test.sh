#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into a temporary prefix and builds the Debian package, then checks what a
# user would get: every file in its place and nothing else, the desktop entry and metainfo valid,
# the manuals rendering cleanly and naming every option the programs accept, the systemd user
# unit naming the program installed beside it, the package lintian-clean and hardened, and the
# install removed again by uninstall.cmake. The install is made as the README's Installing
# section makes it, with its manifest left unwritable as `sudo cmake --install` leaves it.
# Usage: install_test.sh BUILD_DIR VERSION GUI(ON|OFF) DEB_RELEASE. Exit 77 (skipped) when a
# checker is missing.
set -euo pipefail

build=$(cd "$1" && pwd)
version=$2
gui=$3
deb_version=$2-$4
here=$(cd "$(dirname "$0")" && pwd)

needed=(cmake cpack groff dpkg-deb dpkg-shlibdeps file readelf lintian gzip od python3)
[ "$gui" = ON ] && needed+=(desktop-file-validate appstreamcli)
for tool in "${needed[@]}"; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed"
    exit 77
  fi
done

work=$(mktemp -d)
# The test installs from the user's own build tree, whose install_manifest.txt names what they
# installed and is what uninstall.cmake removes: it is put back as it was.
manifest=$build/install_manifest.txt
if [ -e "$manifest" ]; then
  cp -p "$manifest" "$work/users_manifest"
fi
restore() {
  rm -f "$manifest"
  if [ -e "$work/users_manifest" ]; then
    cp -p "$work/users_manifest" "$manifest"
  fi
  rm -rf "$work"
}
trap restore EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

icon_sizes=(16 32 48 64 128 256)
unit=lib/systemd/user/tarnview-receive.service
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
expected=(bin/tarnview-cli share/man/man1/tarnview-cli.1.gz "$unit"
          share/doc/tarnview/copyright share/doc/tarnview/changelog.Debian.gz
          "$libdir/tarnview/modules/tarnview-video.so" "$libdir/tarnview/modules/tarnview-playback.so")
if [ "$gui" = ON ]; then
  expected+=(bin/tarnview share/man/man1/tarnview.1.gz share/applications/tarnview.desktop
             share/metainfo/io.github.tarnview.Tarnview.metainfo.xml
             share/icons/hicolor/scalable/apps/tarnview.svg)
  for size in "${icon_sizes[@]}"; do
    expected+=("share/icons/hicolor/${size}x${size}/apps/tarnview.png")
  done
fi

# --- cmake --install: exactly the expected files -----------------------------------------------
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log"
# What `sudo cmake --install` leaves for the user who then runs cpack: a manifest they cannot
# write (root ignores the mode, so the manifest is also compared after cpack).
chmod a-w "$manifest"
cp "$manifest" "$work/install_manifest"
(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | sort) >"$work/installed"
printf '%s\n' "${expected[@]}" | sort >"$work/expected"
if ! diff -u "$work/expected" "$work/installed"; then
  fail "installed files differ from the expected layout (- expected, + installed)"
fi

programs=(tarnview-cli)
[ "$gui" = ON ] && programs+=(tarnview)
for program in "${programs[@]}"; do
  binary=$prefix/bin/$program
  [ -x "$binary" ] || { fail "$binary is not executable"; continue; }
  # An installed program must not find its libraries through the build tree.
  if readelf -d "$binary" | grep -E 'RPATH|RUNPATH' | grep -q "$build"; then
    fail "$binary keeps a run path into the build tree"
  fi
done

# --- the installed program loads its own modules, not the build's -----------------------------
# Video (FFmpeg) is a module loaded by export alone; a program that took it from the build tree
# would work here and fail wherever it is installed. The loader's log names the file it loaded.
(
  cd "$work" &&
    "$prefix/bin/tarnview-cli" encode --test-picture bars --frames 1 -o module.wav 2>/dev/null &&
    "$prefix/bin/tarnview-cli" decode module.wav --record module.tv 2>/dev/null &&
    LD_DEBUG=files "$prefix/bin/tarnview-cli" export module.tv --video module.gif \
      2>"$work/module.log" &&
    [ -s module.gif ]
) || fail "the installed tarnview-cli cannot export a video: $(tail -3 "$work/module.log")"
grep -q "file=$prefix/$libdir/tarnview/modules/tarnview-video.so .*dynamically loaded" "$work/module.log" ||
  fail "the installed tarnview-cli did not load $prefix/$libdir/tarnview/modules/tarnview-video.so"

# --- the systemd user unit: starts the installed program, and systemd accepts it --------------
# ExecStart of a unit: the program it starts, then its arguments.
exec_start() { sed -n 's/^ExecStart=//p' "$1"; }
command_line=$(exec_start "$prefix/$unit")
[[ $command_line == "$prefix/bin/tarnview-cli receive "* ]] ||
  fail "the installed unit starts '$command_line', not $prefix/bin/tarnview-cli receive"
grep -qx 'KillMode=mixed' "$prefix/$unit" || fail "the installed unit lacks KillMode=mixed"
if command -v systemd-analyze >/dev/null; then
  # Offline: the user manager it would load into needs only a runtime folder.
  mkdir -m 700 "$work/runtime"
  verdict=$(XDG_RUNTIME_DIR=$work/runtime systemd-analyze verify --user --man=no \
              "$prefix/$unit" 2>&1) || fail "systemd-analyze verify: $verdict"
  [ -z "$verdict" ] || fail "systemd-analyze verify reports: $verdict"
else
  echo "note: systemd-analyze missing, the unit is not verified"
fi

# --- icons: the PNGs are the sizes their folders say and still show the SVG ---------------------
if [ "$gui" = ON ]; then
  for size in "${icon_sizes[@]}"; do
    png=$prefix/share/icons/hicolor/${size}x${size}/apps/tarnview.png
    [ -f "$png" ] || continue
    if ! file "$png" | grep -q "PNG image data, $size x $size,"; then
      fail "$png is not a $size x $size PNG: $(file -b "$png")"
    fi
  done
  if command -v rsvg-convert >/dev/null && command -v compare >/dev/null; then
    bash "$here/render-icons.sh" "$work/icons"
    for size in "${icon_sizes[@]}"; do
      # Renderer versions may differ by a few levels at anti-aliased edges, an edited SVG by far more.
      differing=$(compare -metric AE -fuzz 3% "$here/icons/tarnview-$size.png" \
                    "$work/icons/tarnview-$size.png" null: 2>&1 || true)
      if [ "$differing" != 0 ]; then
        fail "icons/tarnview-$size.png differs from tarnview.svg in $differing pixels: run packaging/render-icons.sh"
      fi
    done
  else
    echo "note: rsvg-convert or compare missing, the PNGs are not compared with the SVG"
  fi
fi

# --- desktop entry and metainfo ------------------------------------------------------------------
if [ "$gui" = ON ]; then
  desktop=$prefix/share/applications/tarnview.desktop
  metainfo=$prefix/share/metainfo/io.github.tarnview.Tarnview.metainfo.xml
  output=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $output"
  [ -z "$output" ] || fail "desktop-file-validate reports: $output"
  exec_program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
  [ -x "$prefix/bin/$exec_program" ] || fail "Exec=$exec_program is not an installed program"
  grep -qx 'Icon=tarnview' "$desktop" || fail "the desktop entry does not name the icon tarnview"

  output=$(appstreamcli validate --no-net "$metainfo" 2>&1) || fail "appstreamcli validate: $output"
  # The tree check ties the metainfo to the desktop entry it launches and to the icon.
  output=$(appstreamcli validate-tree --no-net "$prefix" 2>&1) ||
    fail "appstreamcli validate-tree: $output"
  grep -q '<launchable type="desktop-id">tarnview.desktop</launchable>' "$metainfo" ||
    fail "the metainfo does not launch tarnview.desktop"
  grep -q '<project_license>GPL-3.0-or-later</project_license>' "$metainfo" ||
    fail "the metainfo does not give the project's licence, GPL-3.0-or-later"
  grep -q "<release version=\"$version\" " "$metainfo" || fail "the metainfo has no release $version"
fi

# --- compressed files: gzip -9n, so that rebuilding gives the same bytes ----------------------
# The gzip header: magic 1f 8b, method 08, no flags (so no file name), a zero time, then 02 for
# the slowest, best compression.
compressed=(share/doc/tarnview/changelog.Debian.gz)
for program in "${programs[@]}"; do
  compressed+=("share/man/man1/$program.1.gz")
done
for file in "${compressed[@]}"; do
  [ -f "$prefix/$file" ] || continue
  header=$(od -An -tx1 -N9 "$prefix/$file" | tr -d ' \n')
  [ "$header" = 1f8b08000000000002 ] || fail "$file is not gzip -9n output (header $header)"
  gzip -t "$prefix/$file" || fail "$file is not intact"
done
changelog=$(gzip -dc "$prefix/share/doc/tarnview/changelog.Debian.gz")
[[ $changelog == "tarnview ($deb_version) "* ]] ||
  fail "the changelog does not open with tarnview ($deb_version): ${changelog%%$'\n'*}"

# --- the licence: DEP-5 copyright naming GPL-3.0-or-later and the code compiled in -------------
copyright=$prefix/share/doc/tarnview/copyright
if [ -f "$copyright" ]; then
  head -n 1 "$copyright" | grep -qx \
    'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "copyright is not in the machine-readable format"
  grep -qx 'License: GPL-3.0-or-later' "$copyright" || fail "copyright does not give GPL-3.0-or-later"
  for bundled in stb_image CLI11; do
    grep -q "$bundled" "$copyright" || fail "copyright does not name $bundled, compiled into tarnview-cli"
  done
fi
cmp -s "$here/../LICENSE" /usr/share/common-licenses/GPL-3 ||
  [ ! -f /usr/share/common-licenses/GPL-3 ] || fail "LICENSE is not the text of the GPL version 3"

# --- manuals: render without warnings and name every option of --help ---------------------------
help_of() {
  if [ "$1" = tarnview ]; then
    QT_QPA_PLATFORM=offscreen "$prefix/bin/tarnview" --help 2>/dev/null
  else
    "$prefix/bin/tarnview-cli" "${@:2}" --help
  fi
}
for program in "${programs[@]}"; do
  # Packaging tools and help2man read the first line: the program's name, then its version.
  if [ "$program" = tarnview ]; then
    answer=$(QT_QPA_PLATFORM=offscreen "$prefix/bin/tarnview" --version 2>/dev/null | head -n 1)
  else
    answer=$("$prefix/bin/tarnview-cli" --version | head -n 1)
  fi
  [[ $answer == "$program $version"* ]] || fail "$program --version says '$answer', not $program $version"
  [ -f "$prefix/share/man/man1/$program.1.gz" ] || continue
  page=$work/$program.1
  gzip -dc "$prefix/share/man/man1/$program.1.gz" >"$page"
  warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
  [ -z "$warnings" ] || fail "$program.1 renders with warnings: $warnings"
  text=$(groff -man -rHY=0 -rLL=300n -Tascii -P-cbou "$page" 2>/dev/null)
  grep -q "Tarnview $version" <<<"$text" || fail "$program.1 does not carry version $version"
  if [ "$program" = tarnview-cli ]; then
    commands=$(help_of tarnview-cli | sed -n '/^Subcommands:/,$s/^  \([a-z][a-z-]*\) .*/\1/p')
    [ -n "$commands" ] || fail "no commands found in tarnview-cli --help"
    helps=$(help_of tarnview-cli)
    for command in $commands; do
      grep -q "^   $command\$" <<<"$text" || fail "tarnview-cli.1 has no section for $command"
      helps+=$'\n'$(help_of tarnview-cli "$command")
    done
  else
    helps=$(help_of tarnview)
    [ -n "$helps" ] || fail "tarnview --help printed nothing"
  fi
  options=$(grep -oE -- '(^|[ ,])--[a-z][a-z-]*' <<<"$helps" | sed 's/^[ ,]*//' | sort -u)
  [ -n "$options" ] || fail "no options found in $program --help"
  for option in $options; do
    # Described means an item of its own: the option opens a line, alone or after its short form.
    grep -qE -- "^ +(-[a-zA-Z], )?$option( |,|\$)" <<<"$text" || fail "$program.1 does not describe $option"
  done
done

# --- cpack -G DEB: the package holds the same files under /usr and depends on its libraries -----
(cd "$build" && cpack -G DEB -B "$work/deb") >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log"
  fail "cpack -G DEB failed"
}
cmp -s "$manifest" "$work/install_manifest" ||
  fail "cpack rewrote install_manifest.txt, which now names the package's files, not the install's"
debs=("$work"/deb/tarnview_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  fail "cpack made no single tarnview_*.deb: $(ls "$work/deb")"
else
  deb=${debs[0]}
  echo "built $(basename "$deb")"
  dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | sed 's|^\./usr/||' | sort >"$work/packaged"
  # The package alone carries lintian's overrides.
  if ! diff -u <(printf '%s\n' "${expected[@]}" share/lintian/overrides/tarnview | sort) \
         "$work/packaged"; then
    fail "package contents differ from the expected layout under /usr (- expected, + packaged)"
  fi
  field() { dpkg-deb -f "$deb" "$1"; }
  [ "$(field Package)" = tarnview ] || fail "Package is '$(field Package)'"
  [ "$(field Version)" = "$deb_version" ] || fail "Version is '$(field Version)', not $deb_version"
  [ "$(field Section)" = hamradio ] || fail "Section is '$(field Section)'"
  [ "$(field Priority)" = optional ] || fail "Priority is '$(field Priority)'"
  [ -n "$(field Maintainer)" ] || fail "no Maintainer"
  depends=$(field Depends)
  echo "Depends: $depends"
  # Libraries only dpkg-shlibdeps would know about: one from each program.
  for library in libc6 libsndfile1 libpng16-16 libqt6gui6; do
    grep -qE "(^|, )$library( |,|\$)" <<<"$depends" || fail "Depends lacks $library"
  done
  if [ "$gui" = ON ]; then
    grep -qE "(^|, )libqt6widgets6( |,|\$)" <<<"$depends" || fail "Depends lacks libqt6widgets6"
  fi
  recommends=$(field Recommends)
  echo "Recommends: $recommends"
  grep -qE "(^|, )pulseaudio-utils( |,|\$)" <<<"$recommends" ||
    fail "Recommends lacks pulseaudio-utils (pactl, parec)"
  mkdir "$work/unpacked"
  dpkg-deb -x "$deb" "$work/unpacked"
  command_line=$(exec_start "$work/unpacked/usr/$unit")
  [[ $command_line == "/usr/bin/tarnview-cli receive "* ]] ||
    fail "the packaged unit starts '$command_line', not /usr/bin/tarnview-cli receive"

  # Every tag lintian shows by default (errors, warnings, and info it finds worth showing) is
  # listed; errors and warnings fail. Overrides, each with its reason, ship in the package.
  lintian --fail-on error,warning --display-info "$deb" >"$work/lintian.log" 2>&1 ||
    fail "lintian: $(cat "$work/lintian.log")"
  sed 's/^/lintian: /' "$work/lintian.log"

  # The hardening of dpkg-buildflags, as the packaged (stripped) programs show it.
  for program in "${programs[@]}"; do
    binary=$work/unpacked/usr/bin/$program
    if command -v hardening-check >/dev/null; then
      # Control-flow protection is checked below: the linker marks a program for it only when
      # every object linked in is marked, and Debian 12's C start files (crt1.o) are not.
      report=$(hardening-check --nocfprotection "$binary" 2>&1) || fail "hardening-check $program: $report"
    else
      dynamic=$(readelf -d "$binary")
      grep -q 'Flags:.*PIE' <<<"$dynamic" || fail "$program is not a position-independent executable"
      grep -qE 'BIND_NOW|Flags:.* NOW' <<<"$dynamic" || fail "$program is not linked with -z now"
      grep -q GNU_RELRO <<<"$(readelf -lW "$binary")" || fail "$program has no read-only relocations"
      symbols=$(readelf --dyn-syms -W "$binary")
      grep -q __stack_chk_fail <<<"$symbols" || fail "$program has no stack protector"
      grep -qE '__[a-z]+_chk@' <<<"$symbols" || fail "$program calls no fortified functions"
    fi
    # -fcf-protection opens every function that may be reached indirectly with endbr64; main is
    # ours (the C start files have a few of their own), and the installed copy keeps its symbols.
    if [ "$(uname -m)" = x86_64 ] && command -v objdump >/dev/null; then
      # awk reads to the end: leaving early would end objdump with SIGPIPE, failing the pipeline.
      first=$(objdump -d --disassemble=main "$prefix/bin/$program" |
        awk '!found && /<main>:/ {getline; print; found = 1}')
      [[ $first == *endbr64* ]] || fail "$program was not compiled with -fcf-protection: main opens with '$first'"
    fi
  done
fi

# --- TARNVIEW_TESTS=OFF, as the README's Installing section configures: the programs alone ---
# CMake's file API lists the targets a configuration would build, without building them.
notests=$work/notests
mkdir -p "$notests/.cmake/api/v1/query"
touch "$notests/.cmake/api/v1/query/codemodel-v2"
generator=$(sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' "$build/CMakeCache.txt")
if cmake -S "$here/.." -B "$notests" -G "$generator" -DTARNVIEW_TESTS=OFF -DTARNVIEW_GUI="$gui" \
     >"$work/notests.log" 2>&1; then
  executables=$(python3 - "$notests/.cmake/api/v1/reply" <<'PYTHON'
import glob, json, sys
for name in glob.glob(sys.argv[1] + "/target-*.json"):
    target = json.load(open(name))
    if target["type"] == "EXECUTABLE":
        print(target["name"])
PYTHON
  )
  printf '%s\n' "${programs[@]}" | sort >"$work/programs"
  sort <<<"$executables" >"$work/executables"
  diff -u "$work/programs" "$work/executables" ||
    fail "with TARNVIEW_TESTS=OFF the build makes other programs than tarnview and tarnview-cli"
else
  fail "configuring with TARNVIEW_TESTS=OFF failed: $(cat "$work/notests.log")"
fi

# --- uninstall.cmake removes the install and leaves none of its folders -----------------------
# From the manifest as the install wrote it: one that cpack rewrote (reported above) would name
# the package's files under /usr instead.
chmod u+w "$manifest"
cp "$work/install_manifest" "$manifest"
cmake -P "$build/uninstall.cmake" >"$work/uninstall.log" ||
  fail "uninstall.cmake failed: $(cat "$work/uninstall.log")"
left=$(cd "$prefix" && find . ! -type d)
[ -z "$left" ] || fail "uninstall left files: $left"
[ ! -e "$prefix/share/doc/tarnview" ] || fail "uninstall left share/doc/tarnview"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all packaging checks passed"
