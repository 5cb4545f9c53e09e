# Installs the Debian packages the build and the tests need, when any is
# missing. Sourced by run.sh and test.sh.
zantor_packages=(build-essential cmake ninja-build pkg-config
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
  libpng-dev libjpeg62-turbo-dev zlib1g-dev libx11-dev libxext-dev
  libfreetype-dev libfontconfig-dev fonts-dejavu-core fonts-liberation2)
zantor_test_packages=(libgtest-dev libgmock-dev xvfb xdotool x11-apps x11-utils xclip vcdimager mpg123 openbox
  libgif-dev clang libclang-rt-14-dev clang-format-14
  mediainfo dvdauthor gstreamer1.0-plugins-base-apps gstreamer1.0-plugins-good)

zantor_install() {
  local missing=()
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
