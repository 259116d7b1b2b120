#!/usr/bin/env bash
# Installs the built plug-ins where Linux hosts look for them, with the demo
# instruments in the instrument folder each plug-in reads by default, the
# folder beside it named after it:
#   ~/.vst3/VespWin.vst3    and ~/.vst3/VespWin.instruments/
#   ~/.vst/VespWin.so       and ~/.vst/VespWin.instruments/
#   scripts/install-plugins.sh VST3_BUNDLE VST2_LIBRARY DEMO_FOLDER
# DEMO_FOLDER is what velloran-make-demo wrote. Into each instrument folder go
# demo.zub, demo-waves.zub and demo-samples/*.wav, added or replaced; any
# other file there is left as it is. Running it again is harmless.
set -euo pipefail

if [ $# -ne 3 ]; then
    echo "usage: scripts/install-plugins.sh VST3_BUNDLE VST2_LIBRARY DEMO_FOLDER" >&2
    exit 2
fi
vst3=${1%/}
vst2=$2
demo=$3
refuse() { echo "install-plugins.sh: $1" >&2; exit 2; }
[ -d "$vst3" ] && [[ $(basename "$vst3") == ?*.vst3 ]] || refuse "no VST3 bundle at $vst3"
[ -f "$vst2" ] || refuse "no VST2 library at $vst2"
[ -f "$demo/demo.zub" ] && [ -f "$demo/demo-waves.zub" ] || refuse "no demo instruments in $demo"

# The folder beside a plug-in file, named after it without its extension.
instrument_folder() { # plug-in file as installed
    local name
    name=$(basename "$1")
    echo "$(dirname "$1")/${name%.*}.instruments"
}

install_demo() { # instrument folder
    mkdir -p "$1/demo-samples"
    cp -f "$demo/demo.zub" "$demo/demo-waves.zub" "$1/"
    cp -f "$demo"/demo-samples/*.wav "$1/demo-samples/"
}

vst3_installed="$HOME/.vst3/$(basename "$vst3")"
vst2_installed="$HOME/.vst/$(basename "$vst2")"
mkdir -p "$HOME/.vst3" "$HOME/.vst"
rm -rf "$vst3_installed"
cp -r "$vst3" "$vst3_installed"
cp -f "$vst2" "$vst2_installed"
echo "Installed $vst3_installed and $vst2_installed"

vst3_instruments=$(instrument_folder "$vst3_installed")
vst2_instruments=$(instrument_folder "$vst2_installed")
install_demo "$vst3_instruments"
install_demo "$vst2_instruments"
echo "Put the demo instruments (demo.zub, demo-waves.zub and demo-samples/) into $vst3_instruments"
echo "and $vst2_instruments, the folders the plug-ins read by default"
