#!/usr/bin/env bash
# Installs the build into a temporary prefix and builds the Debian package, then checks what a
# user would get: every file in its place and nothing else, the desktop entry and metainfo valid,
# the manuals rendering cleanly and naming every option the programs accept, the systemd user
# unit naming the program installed beside it.
# Usage: install_test.sh BUILD_DIR VERSION GUI(ON|OFF). Exit 77 (skipped) when a checker is missing.
set -euo pipefail

build=$(cd "$1" && pwd)
version=$2
gui=$3
here=$(cd "$(dirname "$0")" && pwd)

needed=(cmake cpack groff dpkg-deb dpkg-shlibdeps file readelf)
[ "$gui" = ON ] && needed+=(desktop-file-validate appstreamcli)
for tool in "${needed[@]}"; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed"
    exit 77
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

icon_sizes=(16 32 48 64 128 256)
unit=lib/systemd/user/tarnview-receive.service
expected=(bin/tarnview-cli share/man/man1/tarnview-cli.1 "$unit")
if [ "$gui" = ON ]; then
  expected+=(bin/tarnview share/man/man1/tarnview.1 share/applications/tarnview.desktop
             share/metainfo/io.github.tarnview.Tarnview.metainfo.xml
             share/icons/hicolor/scalable/apps/tarnview.svg)
  for size in "${icon_sizes[@]}"; do
    expected+=("share/icons/hicolor/${size}x${size}/apps/tarnview.png")
  done
fi

# --- cmake --install: exactly the expected files -----------------------------------------------
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log"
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
fi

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
  page=$prefix/share/man/man1/$program.1
  [ -f "$page" ] || continue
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
debs=("$work"/deb/tarnview_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  fail "cpack made no single tarnview_*.deb: $(ls "$work/deb")"
else
  deb=${debs[0]}
  echo "built $(basename "$deb")"
  dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | sed 's|^\./usr/||' | sort >"$work/packaged"
  if ! diff -u "$work/expected" "$work/packaged"; then
    fail "package contents differ from the expected layout under /usr (- expected, + packaged)"
  fi
  field() { dpkg-deb -f "$deb" "$1"; }
  [ "$(field Package)" = tarnview ] || fail "Package is '$(field Package)'"
  [ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
  [ "$(field Section)" = hamradio ] || fail "Section is '$(field Section)'"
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
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all packaging checks passed"
