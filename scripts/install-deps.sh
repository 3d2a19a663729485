#!/usr/bin/env bash
# Installs the Debian packages Tevra builds and tests with. Quiet and quick
# when everything is present; needs root (or sudo) when something is missing.
set -euo pipefail

# The journey tests run the built program under a window manager (openbox)
# and drive it through the X server's test extension (libxcb-xtest0-dev).
# libgdcm-tools recommends pvrg-jpeg, the JPEG decoder GDCM starts for some
# files; users who install the tools get it, so the tests need it too.
# libnifti2-dev gives the layout of the second NIfTI header version (ITK's own
# NIfTI library reads the first only).
# elastix is a peer of the registration benchmark only; the program's
# registration runs on ITK.
packages=(
  cmake ninja-build ccache g++ pkg-config git
  qtbase5-dev libqt5opengl5-dev qtwebengine5-dev
  libvtk9-dev libvtk9-qt-dev
  libinsighttoolkit5-dev libopencv-dev libsvm-dev libyaml-cpp-dev libeigen3-dev libgdcm-dev libgdcm-tools pvrg-jpeg libexpat1-dev
  libnifti2-dev
  libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev libdeflate-dev
  xvfb xauth libgl1-mesa-dri dcm2niix elastix libxml2-utils locales
  openbox libxcb-xtest0-dev
  python3-pydicom python3-skimage python3-sklearn python3-dipy python3-nibabel
  cwltool
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  if [[ "$status" != "install ok installed" ]]; then
    missing+=("$package")
  fi
done
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
  sudo_cmd=(sudo)
fi

if [[ ${#missing[@]} -gt 0 ]]; then
  echo "Installing: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=900 update -qq
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# A decimal-comma locale, so the tests can show that the files the program
# writes keep the C notation whatever the desktop's locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  "${sudo_cmd[@]}" sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
  "${sudo_cmd[@]}" locale-gen >/dev/null
fi
