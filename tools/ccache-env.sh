# Sourced by ./run-tests and ./run-app: compile through ccache when it is installed, so that a
# second clone or build folder of the same commit reuses the first one's objects. The cache stays
# at ccache's own place in the home folder.
#   base_dir: paths under this clone are hashed as relative paths, so another clone matches;
#   hash_dir off: the build folder's path (written into debug information) is not part of the key;
#   pch_defines, time_macros: objects built with precompiled headers are cached too.
# Sets MQ_LAUNCHER to the CMake arguments that choose the launcher (empty without ccache).
MQ_LAUNCHER=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$PWD"
  export CCACHE_NOHASHDIR=1
  export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"
  export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-20G}"
  MQ_LAUNCHER=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
