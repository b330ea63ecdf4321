#!/usr/bin/env bash
# Makes the Debian package from a configured and built tree and checks it: the binary, the
# manual page, the three completions, the guide, the list of messages and the Vim files are in
# it, the copyright file carries the licence, and lintian reports no error or warning.
#   tests/ecosystem/deb_check.sh BUILD_DIR      (a Release build gives the package to ship)
set -euo pipefail
build=$(cd "${1:?usage: deb_check.sh BUILD_DIR}" && pwd)
command -v lintian >/dev/null || { echo "lintian is not installed (Debian package lintian)"; exit 77; }

cmake --build "$build"
rm -f "$build"/verdel_*.deb
(cd "$build" && cpack -G DEB >"$build/cpack.log" 2>&1) || { cat "$build/cpack.log"; exit 1; }
package=$(ls "$build"/verdel_*.deb)

expected=(
    ./usr/bin/verdel
    ./usr/share/man/man1/verdel.1.gz
    ./usr/share/bash-completion/completions/verdel
    ./usr/share/zsh/vendor-completions/_verdel
    ./usr/share/fish/vendor_completions.d/verdel.fish
    ./usr/share/doc/verdel/copyright
    ./usr/share/doc/verdel/changelog.gz
    ./usr/share/doc/verdel/guide.md
    ./usr/share/doc/verdel/errors.md
    ./usr/share/vim/addons/ftdetect/verdel.vim
    ./usr/share/vim/addons/syntax/epelta.vim
    ./usr/share/vim/addons/syntax/layout.vim
    ./usr/share/vim/addons/syntax/rux.vim
    ./usr/share/vim/registry/verdel.yaml
)
contents=$(dpkg-deb -c "$package" | awk '{ print $6 }')
for path in "${expected[@]}"; do
    grep -qxF "$path" <<<"$contents" || { echo "missing from $package: $path"; exit 1; }
done

[[ $(dpkg-deb -f "$package" Recommends) == bash-completion ]] \
    || { echo "the package does not recommend bash-completion"; exit 1; }
[[ $(dpkg-deb -f "$package" Suggests) == vim-addon-manager ]] \
    || { echo "the package does not suggest vim-addon-manager"; exit 1; }

licence=$(dpkg-deb --fsys-tarfile "$package" | tar -xO ./usr/share/doc/verdel/copyright)
grep -qx 'License: Expat' <<<"$licence" && grep -qF ' Permission is hereby granted' <<<"$licence" \
    || { echo "the copyright file does not carry the MIT licence:"; echo "$licence"; exit 1; }

# Errors and warnings fail; the informational tags are printed for the record.
report=$(lintian --info --tag-display-limit 0 "$package" 2>&1 | grep -v 'root privileges' || true)
echo "${report:-lintian: no tags}"
if grep -qE '^[EW]: ' <<<"$report"; then
    exit 1
fi
echo "$(basename "$package"): contents as expected, lintian clean"
