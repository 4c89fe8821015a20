#!/bin/sh
# Makes the preview samples of the legacy resource bundle: a placeholder picture and three
# one-second looping videos, drawn by ffmpeg's own test sources (nothing is taken from
# elsewhere). Kept tiny on purpose: they only stand in for real media in previews.
#
# Usage: tools/legacy-previews/make-previews.sh [output folder]
set -eu

here=$(cd "$(dirname "$0")" && pwd)
out=${1:-"$here/../../resources/foundation/Core_Core.bundle"}
mkdir -p "$out"

common="-hide_banner -loglevel error -y"
clean="-map_metadata -1 -fflags +bitexact"
video="-an -c:v libx264 -preset veryslow -crf 38 -pix_fmt yuv420p -profile:v baseline -movflags +faststart -flags +bitexact -x264-params no-info=1:threads=1"

# Neutral grey with a lighter frame in the middle: the picture shown when media is missing.
ffmpeg $common -f lavfi -i "color=c=0x303036:s=160x90,drawbox=x=56:y=25:w=48:h=40:color=0x8a8a94:t=3,drawbox=x=66:y=45:w=28:h=12:color=0x8a8a94:t=fill" \
    $clean -frames:v 1 -compression_level 9 "$out/placeholder.png"

ffmpeg $common -f lavfi -i "testsrc2=s=64x36:r=12:d=1" $video $clean "$out/sample-dawn.mp4"
ffmpeg $common -f lavfi -i "mandelbrot=s=64x36:r=12:end_scale=0.5,trim=duration=1" $video $clean "$out/sample-tide.mp4"
ffmpeg $common -f lavfi -i "life=s=64x36:r=12:mold=8:life_color=0xe07a2f:death_color=0x202024:seed=7,trim=duration=1" $video $clean "$out/sample-ember.mp4"

ls -l "$out"
