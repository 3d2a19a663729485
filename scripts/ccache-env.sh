# Sourced by the build scripts: the compiler cache lives outside the clone, and
# a fresh clone in another folder still hits it. Needs $source_dir.
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/tevra-ccache}
export CCACHE_BASEDIR=$source_dir
export CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-20G}
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
mkdir -p "$CCACHE_DIR"
