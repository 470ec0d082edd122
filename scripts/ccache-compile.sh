#!/bin/sh
# The compiler launcher when ccache is installed: ccache-compile.sh SOURCE_DIR CCACHE COMPILER ARGS...
#
# Paths are taken relative to SOURCE_DIR, so clones in other folders share the cache. Before GCC
# makes a precompiled header, the one the last build left is removed: the command that makes it
# also includes it, so ccache would hash the old one into the new one's key. An incremental build
# and a fresh clone would then file the same header under different keys, and since GCC does not
# write a precompiled header byte for byte alike twice, neither would find the other's compiles
# that use it.
#
# Paths in the build folder are also made relative where they stand alone: ccache does so for the
# options it knows, not for arguments passed on through -Xclang, which would otherwise differ from
# clone to clone.
#
# Clang's precompiled headers are made here without ccache: Clang writes the absolute path of the
# header into the precompiled file and fails a compile that uses it once that path is gone, so a
# file filed by one clone must never reach another. (The compiles that use it still go through
# ccache, which takes the precompiled file's bytes into their key.)
source_dir=$1
ccache=$2
shift 2
build_dir=$(pwd -P)
header=false
output=
previous=
for argument do
    shift
    case $argument in
        "$build_dir"/*) argument=${argument#"$build_dir"/} ;;
    esac
    case $previous in
        -x) [ "$argument" = c++-header ] && header=true ;;
        -o) output=$argument ;;
    esac
    set -- "$@" "$argument"
    previous=$argument
done
if $header && [ -n "$output" ]; then
    rm -f -- "$output"
    case $(basename -- "$1") in
        clang*) exec "$@" ;;
    esac
fi
CCACHE_BASEDIR=$source_dir CCACHE_NOHASHDIR=1 \
CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime \
    exec "$ccache" "$@"
