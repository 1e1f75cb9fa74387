#!/bin/sh
# Speaks a voice set: for each "name<TAB>words" line of LIST (lines starting
# with # skipped) writes OUTDIR/name.ogg (espeak-ng, then oggenc); words
# "@silence MS" give MS milliseconds of silence instead. VERSION, when given,
# is copied in as the set's "version.txt". The set appears in OUTDIR whole.
#   make_voice.sh LIST OUTDIR [VOICE [VERSION]]
set -eu
list=$1
out=$2
voice=${3:-en}
version=${4:-}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/set"
tab=$(printf '\t')
while IFS="$tab" read -r name words; do
    case "$name" in ''|'#'*) continue ;; esac
    case "$name" in *[!A-Za-z0-9_]*) echo "make_voice: bad prompt name '$name'" >&2; exit 1 ;; esac
    case "$words" in
    @silence\ *)
        # "@silence MS": MS milliseconds of silence, 16-bit mono samples at
        # the rate of the spoken prompts (espeak-ng's), rate / 1000 a millisecond.
        ms=${words#@silence }
        case "$ms" in ''|*[!0-9]*) echo "make_voice: bad silence '$words'" >&2; exit 1 ;; esac
        rate=22050
        head -c $((ms * rate / 1000 * 2)) /dev/zero |
            oggenc -Q --serial 1 -r -B 16 -C 1 -R $rate -o "$tmp/set/$name.ogg" -
        ;;
    *)
        espeak-ng -v "$voice" -s 150 -w "$tmp/$name.wav" "$words"
        oggenc -Q --serial 1 -o "$tmp/set/$name.ogg" "$tmp/$name.wav"
        ;;
    esac
done < "$list"
[ -z "$version" ] || cp "$version" "$tmp/set/version.txt"
rm -rf "$out"
mkdir -p "$(dirname "$out")"
mv "$tmp/set" "$out"
