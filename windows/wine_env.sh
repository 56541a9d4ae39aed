# Sourced: the Wine prefix of a Windows build tree (<build>/wineprefix), made on first use.
# Usage: tarnelo_wine_env <build dir>
tarnelo_wine_env() {
  export WINEPREFIX="$1/wineprefix"
  export WINEDEBUG="${WINEDEBUG:--all}"
  # No .NET or HTML engine: the program uses neither, and their installers would ask to download.
  export WINEDLLOVERRIDES="mscoree=;mshtml="
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i
    wineserver -w
  fi
}
