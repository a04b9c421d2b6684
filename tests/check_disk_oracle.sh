#!/bin/sh
# Checks tessly-disk against independent tools: libdsk's dskform formats
# PCW discs (180K and 720K, as CPCEMU, Extended and raw images), cpmtools'
# cpmcp puts files on them in several user areas and cpmrm deletes one;
# tessly-disk must list exactly the files cpmls lists, and give, one by one
# and with -x, exactly the bytes cpmcp reads back; -c must convert the
# pictures as tessly and tessly-png do. Then the same images with their
# sectors stored out of order, cut short, with an unformatted track and
# with a block number past the end of the disc: the damaged file is named
# with what is wrong, and the others are still the bytes cpmcp reads back.
#   check_disk_oracle.sh SOURCE_DIR BUILD_DIR WORK
. "$(dirname "$0")/skip.sh"
. "$(dirname "$0")/cpmtools.sh"
skip_without dskform cpmcp cpmls cpmrm perl
set -eu
source_dir=$1
build=$2
work=$3
disk=$build/tessly-disk
rm -rf "$work"
mkdir -p "$work/files"
cd "$work"

# Files of one byte, of odd sizes, of one record, of several 16K extents,
# an empty one, and the sample pictures.
head -c 1000 /dev/urandom > files/odd
head -c 40000 /dev/urandom > files/big
head -c 16385 /dev/urandom > files/over16k
head -c 128 /dev/urandom > files/record
head -c 1 /dev/urandom > files/one
: > files/empty
head -c 3000 /dev/urandom > files/gone
cp "$source_dir/examples/pcw-screen.mda" files/screen.mda
cp "$source_dir/examples/pcw-screen.mdp" files/screen.mdp
layout="0:ODD.BIN odd
0:BIG.DAT big
3:BIG.DAT over16k
15:RECORD.128 record
7:ONE one
0:EMPTY empty
5:GONE.TXT gone
0:SCREEN.MDA screen.mda
0:SCREEN.MDP screen.mdp
12:PAGE.MDP screen.mdp"

# check IMAGE DEF TYPE [ORIGINAL]: the listing, each file and -x against
# cpmcp's reading of ORIGINAL (IMAGE itself when not given). Files that
# tessly-disk names as damaged on standard error are left out, and
# returned in damaged.txt.
check() {
  image=$1 def=$2 type=$3 original=${4:-$1}
  status=0
  "$disk" "$image" > listing.txt 2> errors.txt || status=$?
  sed -n 's/^tessly-disk: \([0-9]*:[^:]*\): .*/\1/p' errors.txt > damaged.txt
  if [ -s damaged.txt ] && [ "$status" -ne 1 ]; then fail "$image: damaged files, but status $status"; fi
  if [ ! -s damaged.txt ] && { [ "$status" -ne 0 ] || [ -s errors.txt ]; }; then
    fail "$image: status $status, $(cat errors.txt)"
  fi
  awk '{ print $1 }' listing.txt | sort > listed.txt
  cpm_names "$def" "$type" "$original" > expected.txt
  cmp -s listed.txt expected.txt || fail "$image lists $(tr '\n' ' ' < listed.txt), cpmls $(tr '\n' ' ' < expected.txt)"
  rm -rf back out
  mkdir back
  "$disk" -x out "$image" 2> /dev/null || true
  while read -r name size rest; do
    grep -qx "$name" damaged.txt && continue
    user=${name%%:*} file=${name#*:}
    cpmcp -f "$def" -T "$type" "$original" "$name" back/file
    [ "$size" -eq "$(wc -c < back/file)" ] || fail "$image: $name listed with $size bytes, cpmcp reads $(wc -c < back/file)"
    "$disk" "$image" "$name" | cmp -s - back/file || fail "$image: $name on standard output differs from cpmcp's"
    folder=out
    [ "$user" -eq 0 ] || folder=out/$user
    cmp -s "$folder/$file" back/file || fail "$image: -x wrote $folder/$file unlike cpmcp's $name"
  done < listing.txt
}

for format in pcw180:pcw pcw720:cf2dd; do
  libdsk=${format%%:*}
  def=${format#*:}
  for type in edsk dsk raw; do
    image=$libdsk.$type
    dskform -type "$type" -format "$libdsk" "$image" > /dev/null 2>&1
    echo "$layout" | while read -r name file; do
      cpmcp -f "$def" -T "$type" "$image" "files/$file" "$name"
    done
    cpmrm -f "$def" -T "$type" "$image" 5:GONE.TXT
    check "$image" "$def" "$type"
    [ ! -s damaged.txt ] || fail "$image: damaged: $(cat errors.txt)"
    grep -q GONE listing.txt && fail "$image lists the deleted file"
    for name in 0:BIG.DAT 3:BIG.DAT 7:ONE 0:EMPTY 15:RECORD.128; do
      grep -q "^$name " listing.txt || fail "$image does not list $name"
    done
    # -c: the pictures, each as tessly converts it; the two named SCREEN
    # keep their types.
    rm -rf pictures
    "$disk" -c pictures -d "$image" || fail "$image: -c failed"
    "$build/tessly" -d files/screen.mda | cmp -s - pictures/SCREEN.MDA.pbm || fail "$image: -c SCREEN.MDA"
    "$build/tessly" -d files/screen.mdp | cmp -s - pictures/SCREEN.MDP.pbm || fail "$image: -c SCREEN.MDP"
    "$build/tessly" -d files/screen.mdp | cmp -s - pictures/12/PAGE.pbm || fail "$image: -c 12:PAGE.MDP"
    [ "$(find pictures -type f | wc -l)" -eq 3 ] || fail "$image: -c wrote $(find pictures -type f | tr '\n' ' ')"
    rm -rf pictures
    "$disk" -c pictures -p "$image" || fail "$image: -c -p failed"
    "$build/tessly-png" files/screen.mdp | cmp -s - pictures/12/PAGE.png || fail "$image: -c -p 12:PAGE.MDP"
    echo "same as cpmtools: $image ($(wc -l < listing.txt) files)"
  done
done

# Damage, done to the 180K images above with perl. Tracks are 4864 bytes
# (256 of information, 9 sectors of 512) after the 256-byte disc header.
cat > damage.pl <<'PERL'
use strict;
my ($how, $in, $out, $arg) = @ARGV;
open(my $f, '<:raw', $in) or die; local $/; my $d = <$f>; close $f;
my $extended = substr($d, 0, 8) eq 'EXTENDED';
my $tracks = ord(substr($d, 48, 1)) * ord(substr($d, 49, 1));
my $size = sub { $extended ? ord(substr($d, 52 + $_[0], 1)) * 256 : unpack('v', substr($d, 50, 2)) };
if ($how eq 'interleave') {
  # Every track's sectors stored in the order 1, 3, 5, 7, 9, 2, 4, 6, 8.
  my $at = 256;
  for my $t (0 .. $tracks - 1) {
    my $n = ord(substr($d, $at + 21, 1));
    my @entries = map { substr($d, $at + 24 + 8 * $_, 8) } 0 .. $n - 1;
    my ($pos, @data) = ($at + 256);
    for my $e (@entries) {
      my $len = $extended ? unpack('v', substr($e, 6, 2)) : 128 << ord(substr($d, $at + 20, 1));
      push @data, substr($d, $pos, $len); $pos += $len;
    }
    my @order = ((grep { $_ % 2 == 0 } 0 .. $n - 1), (grep { $_ % 2 == 1 } 0 .. $n - 1));
    substr($d, $at + 24 + 8 * $_, 8) = $entries[$order[$_]] for 0 .. $n - 1;
    substr($d, $at + 256, $pos - $at - 256) = join('', map { $data[$_] } @order);
    $at += $size->($t);
  }
} elsif ($how eq 'unformat') {
  # Track $arg as never formatted (Extended images only).
  my $at = 256;
  $at += $size->($_) for 0 .. $arg - 1;
  substr($d, $at, $size->($arg)) = '';
  substr($d, 52 + $arg, 1) = "\0";
} elsif ($how eq 'block') {
  # The first block number of the file $arg (NAME then TYPE, padded to 11)
  # in user area 0 set to 250, past the end of a 180K disc.
  my $entry = "\0" . $arg;
  my $at = index($d, $entry);
  die "no entry for $arg" if $at < 0;
  substr($d, $at + 16, 1) = chr(250);
}
open(my $o, '>:raw', $out) or die; print $o $d; close $o;
PERL

for type in edsk dsk; do
  perl damage.pl interleave "pcw180.$type" "shuffled.$type"
  check "shuffled.$type" pcw "$type" "pcw180.$type"
  [ ! -s damaged.txt ] || fail "shuffled.$type: damaged: $(cat errors.txt)"
  echo "same as cpmtools: pcw180.$type with its sectors out of order"
done

# expect_damage IMAGE NAME MESSAGE [OTHERS]: checks IMAGE as the 180K
# Extended image, and that the damaged file NAME is named with MESSAGE,
# in its listing line too; with OTHERS, the other damaged files' messages
# must contain it, else no other file may be damaged.
expect_damage() {
  check "$1" pcw edsk pcw180.edsk
  others=$(grep -v -x -F "tessly-disk: $2: $3" errors.txt || true)
  if ! grep -q -x -F "tessly-disk: $2: $3" errors.txt; then
    fail "$1: expected \"tessly-disk: $2: $3\", got: $(cat errors.txt)"
  elif [ -n "$others" ] && { [ -z "${4:-}" ] || echo "$others" | grep -v -q -F "$4"; }; then
    fail "$1: other files damaged: $others"
  elif ! grep -q "^$2 .*damaged: $3\$" listing.txt; then
    fail "$1: the listing does not say what is wrong with $2: $(cat listing.txt)"
  else
    echo "as expected: $1: $(head -n 1 errors.txt), $(($(wc -l < errors.txt) - 1)) more damaged," \
      "the other $(($(wc -l < listing.txt) - $(wc -l < errors.txt))) files as cpmcp reads them"
  fi
}

perl damage.pl block pcw180.edsk pointer.edsk "ODD     BIN"
expect_damage pointer.edsk 0:ODD.BIN "block 250 is past the end of the disc (175 blocks)"
# BIG.DAT, the second file copied, fills blocks 3 to 41: tracks 1 to 9.
perl damage.pl unformat pcw180.edsk unformatted.edsk 5
expect_damage unformatted.edsk 0:BIG.DAT "track 5 side 0 is unformatted"
# Cut in the middle of track 6's sectors.
head -c $((256 + 6 * 4864 + 256 + 1000)) pcw180.edsk > cut.edsk
expect_damage cut.edsk 0:BIG.DAT "track 6 side 0: sector 2 holds 488 bytes of 512" "the image ends before track"
# Cut inside the directory: the image as a whole is refused.
head -c $((256 + 4864 + 300)) pcw180.edsk > no-directory.edsk
status=0
"$disk" no-directory.edsk > out.txt 2> err.txt || status=$?
if [ "$status" -eq 1 ] && [ ! -s out.txt ] &&
   [ "$(cat err.txt)" = "tessly-disk: no-directory.edsk: the directory cannot be read: track 1 side 0: sector 1 holds 44 bytes of 512" ]; then
  echo "as expected: $(cat err.txt)"
else
  fail "no-directory.edsk: status $status, $(cat err.txt)"
fi

finish "tessly-disk reads every image as cpmtools does"
