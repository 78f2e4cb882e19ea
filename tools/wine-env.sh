# Sourced by the Wine helpers: Brindle's own prefix and home inside the build tree, so that no
# test ever touches the real home folder or another Wine prefix.
brindle_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export BRINDLE_WINE_DIR="${BRINDLE_WINE_DIR:-$brindle_root/build/wine}"
export WINEPREFIX="$BRINDLE_WINE_DIR/prefix"
export HOME="$BRINDLE_WINE_DIR/home"
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko installer prompts while the prefix is made.
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
# A console window needs a display: tests that want one name it here; no other Wine program gets one.
if [ -n "${BRINDLE_WINE_DISPLAY:-}" ]; then export DISPLAY=$BRINDLE_WINE_DISPLAY; else unset DISPLAY; fi
# BRINDLE_WINE names another Wine to run, as the check of tools/wine-run's starts again does.
if [ -n "${BRINDLE_WINE:-}" ]; then
    WINE=$BRINDLE_WINE
elif [ -x /usr/lib/wine/wine64 ]; then
    WINE=/usr/lib/wine/wine64
else
    WINE=$(command -v wine64 || command -v wine)
fi
export WINE
