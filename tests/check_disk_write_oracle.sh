#!/bin/sh
# Checks what tessly-disk writes against independent tools. New blank
# discs (-n) against libdsk's dskform, every byte but the name of the
# program that wrote the image, and dskid's reading of both. Then a table
# of discs (180K and 720K PCW discs from dskform with files that cpmtools'
# cpmcp put in several user areas, in the Extended and CPCEMU containers;
# the CPC's data format; a raw disc that cpmtools' mkfs.cpm gave date
# stamps; a disc with 2K blocks and 8-bit block numbers, whose directory
# entries map 32K) through a table of writes (one file, a file of exactly
# one 16K extent, a file replaced with -f, a file removed and its room
# written, a file one byte past 512K, the disc full to its last block, the
# directory full to its last entry). After every write fsck.cpm finds
# nothing to mend, cpmls lists exactly the files expected, cpmcp copies
# each back with the bytes that were written, and dskid reads the
# container as before; every refusal leaves the image as it was. Then
# files that cpmchattr marked read-only (and system), through -w, -w -f, -r
# and -r -f, read back with cpmls -F. Last, the same files put on blank
# discs by tessly-disk and by cpmcp give the same image, byte for byte.
#   check_disk_write_oracle.sh SOURCE_DIR BUILD_DIR WORK
. "$(dirname "$0")/skip.sh"
. "$(dirname "$0")/cpmtools.sh"
skip_without dskform dskid cpmcp cpmls cpmrm cpmchattr fsck.cpm mkfs.cpm
set -eu
source_dir=$1
build=$2
work=$3
disk=$build/tessly-disk
rm -rf "$work"
mkdir -p "$work"
cd "$work"

# cpmtools reads the formats from ./diskdefs when there is one: the PCW's
# two discs, the CPC's data format, and a 180K disc with 2K blocks.
cat > diskdefs <<'EOF'
diskdef pcw
  seclen 512
  tracks 40
  sectrk 9
  blocksize 1024
  maxdir 64
  skew 1
  boottrk 1
  os 3
end
diskdef cf2dd
  seclen 512
  tracks 160
  sectrk 9
  blocksize 2048
  maxdir 256
  skew 1
  boottrk 1
  os 3
end
diskdef cpcdata
  seclen 512
  tracks 40
  sectrk 9
  blocksize 1024
  maxdir 64
  skew 1
  boottrk 0
  os 3
end
diskdef pcw2k
  seclen 512
  tracks 40
  sectrk 9
  blocksize 2048
  maxdir 128
  skew 1
  boottrk 1
  os 3
end
EOF

echo "== new blank discs against dskform"
# The image's header holds the name of the program that wrote it in bytes
# 35 to 48; all the rest must be the same.
for format in pcw180 pcw720; do
  rm -f "$format-new.dsk" "$format-dskform.dsk"
  "$disk" -n --format=$format "$format-new.dsk" > new.out
  dskform -type edsk -format $format "$format-dskform.dsk" > /dev/null 2>&1
  if cmp -s -n 34 "$format-new.dsk" "$format-dskform.dsk" &&
     cmp -s -i 48:48 "$format-new.dsk" "$format-dskform.dsk"; then
    echo "same as dskform: $(cat new.out)"
  else
    fail "$format: tessly-disk -n differs from dskform: $(cmp -i 48:48 "$format-new.dsk" "$format-dskform.dsk" 2>&1)"
  fi
  dskid "$format-new.dsk" 2> /dev/null | sed 1d > ours.id
  dskid "$format-dskform.dsk" 2> /dev/null | sed 1d > theirs.id
  cmp -s ours.id theirs.id || fail "$format: dskid reads tessly-disk's image as $(tr -s ' \n' ' ' < ours.id)"
done

# The files the model holds (model/U/NAME), as cpm_names lists them.
model_names() {
  (cd model && find . -type f | sed 's|^\./||; s|/|:|' | sort)
}

# check IMAGE DEF TYPE WHAT: after a write, fsck.cpm mends nothing (only a
# warning that a creation stamp is later than an update stamp that the
# label does not ask for is allowed), cpmls lists the model's files and
# cpmcp copies each back as the model holds it; dskid reads the container
# as it did.
check() {
  image=$1 def=$2 type=$3 what=$4
  cp "$image" fsck.img
  status=0
  fsck.cpm -f "$def" -T "$type" fsck.img > fsck.log 2>&1 < /dev/null || status=$?
  if [ "$status" -ne 0 ] || ! cmp -s "$image" fsck.img ||
     grep -v -e '^Phase [12]:' -e '^fsck.img: ' -e '^Warning: Modification date earlier than creation date' fsck.log |
     grep -q .; then
    fail "$image after $what: fsck.cpm (status $status): $(tr '\n' ' ' < fsck.log)"
  fi
  cpm_names "$def" "$type" "$image" > listed.txt
  model_names > expected.txt
  cmp -s listed.txt expected.txt ||
    fail "$image after $what: cpmls lists $(tr '\n' ' ' < listed.txt), expected $(tr '\n' ' ' < expected.txt)"
  # Each user area's files in one cpmcp, which names them in lower case.
  rm -rf back
  for user in $(ls model); do
    mkdir -p "back/$user"
    [ -z "$(ls "model/$user")" ] || cpmcp -f "$def" -T "$type" "$image" "$user:*" "back/$user/"
  done
  while read -r name; do
    user=${name%%:*} file=${name#*:}
    cmp -s "back/$user/$(echo "$file" | tr 'A-Z' 'a-z')" "model/$user/$file" ||
      fail "$image after $what: cpmcp reads $name otherwise"
  done < expected.txt
  dskid "$image" 2> /dev/null | sed 1d > after.id
  cmp -s before.id after.id || fail "$image after $what: dskid reads the container otherwise"
}

# put U NAME FILE: the model's new file.
put() {
  mkdir -p "model/$1"
  cp "$3" "model/$1/$2"
}

# The room that a success line leaves: free_k, free_entries.
room() {
  free_k=$(echo "$1" | sed -n 's/.*; \([0-9]*\)K and .*/\1/p')
  free_entries=$(echo "$1" | sed -n 's/.*K and \([0-9]*\) director.*/\1/p')
}

# refused IMAGE MESSAGE ARGS...: tessly-disk ARGS refuses with MESSAGE and
# leaves the image as it was.
refused() {
  image=$1 expected=$2
  shift 2
  cp "$image" before.img
  status=0
  "$disk" "$@" > refused.out 2> refused.err || status=$?
  if [ "$status" -ne 1 ] || [ -s refused.out ] || [ "$(cat refused.err)" != "tessly-disk: $image: $expected" ] ||
     ! cmp -s before.img "$image"; then
    fail "$image: tessly-disk $* (status $status): $(cat refused.err)"
  fi
}

head -c 1000 /dev/urandom > one.bin
head -c 16384 /dev/urandom > extent
head -c 5000 /dev/urandom > other
head -c 524289 /dev/urandom > past
head -c 40000 /dev/urandom > big
: > empty

# writes IMAGE DEF TYPE: the table of writes on a disc whose files the
# model holds.
writes() {
  image=$1 def=$2 type=$3
  dskid "$image" 2> /dev/null | sed 1d > before.id
  check "$image" "$def" "$type" "cpmtools wrote it"

  "$disk" -w "$image" one.bin > line.txt
  put 0 ONE.BIN one.bin
  check "$image" "$def" "$type" "one file"

  "$disk" -w -u 3 "$image" EXTENT.DAT=extent > line.txt
  put 3 EXTENT.DAT extent
  check "$image" "$def" "$type" "a file of one extent"

  refused "$image" "ONE.BIN is on the disc already; -f replaces it" -w "$image" ONE.BIN=other
  "$disk" -w -f "$image" ONE.BIN=other > line.txt
  put 0 ONE.BIN other
  check "$image" "$def" "$type" "a file replaced"

  "$disk" -r "$image" 3:extent.dat > line.txt
  rm "model/3/EXTENT.DAT"
  check "$image" "$def" "$type" "a file removed"
  "$disk" -w "$image" 5:AGAIN.DAT=extent > line.txt
  put 5 AGAIN.DAT extent
  check "$image" "$def" "$type" "the freed room written"

  if [ "$def" = cf2dd ]; then
    "$disk" -w "$image" PAST.DAT=past > line.txt
    put 0 PAST.DAT past
    check "$image" "$def" "$type" "a file past 512K"
  fi

  room "$(cat line.txt)"
  head -c $((free_k * 1024)) /dev/urandom > full
  "$disk" -w "$image" 7:FULL.DAT=full > line.txt
  put 7 FULL.DAT full
  grep -q '; 0K and ' line.txt || fail "$image: full, but $(cat line.txt)"
  cpmls -f "$def" -T "$type" -D "$image" | grep -q ' 0K Free' || fail "$image: cpmls -D finds room on the full disc"
  check "$image" "$def" "$type" "the disc filled to its last block"
  block_k=1
  case $def in cf2dd | pcw2k) block_k=2 ;; esac
  refused "$image" "X needs ${block_k}K, 0K free" -w "$image" X=one.bin

  "$disk" -r "$image" 7:FULL.DAT > line.txt
  rm "model/7/FULL.DAT"
  room "$(cat line.txt)"
  set --
  n=1
  while [ "$n" -le "$free_entries" ]; do
    set -- "$@" "1:E$n=empty"
    put 1 "E$n" empty
    n=$((n + 1))
  done
  "$disk" -w "$image" "$@" > line.txt
  grep -q ' and 0 directory entries free$' line.txt || fail "$image: a full directory, but $(cat line.txt)"
  check "$image" "$def" "$type" "the directory filled to its last entry"
  refused "$image" "LAST needs 1 directory entry, 0 free" -w "$image" LAST=empty
  echo "as cpmtools reads it after every write: $image ($(model_names | wc -l) files)"
}

# A disc from dskform with files from cpmcp in several user areas; the
# model holds them.
cpmtools_disc() { # IMAGE FORMAT DEF TYPE
  rm -rf model "$1"
  dskform -type "$4" -format "$2" "$1" > /dev/null 2>&1
  cpmcp -f "$3" -T "$4" "$1" big 0:BIG.DAT
  cpmcp -f "$3" -T "$4" "$1" one.bin 3:ODD.BIN
  cpmcp -f "$3" -T "$4" "$1" "$source_dir/examples/pcw-screen.mda" 15:PIC.MDA
  put 0 BIG.DAT big
  put 3 ODD.BIN one.bin
  put 15 PIC.MDA "$source_dir/examples/pcw-screen.mda"
}

echo "== writes against cpmtools"
cpmtools_disc pcw180.edsk pcw180 pcw edsk
writes pcw180.edsk pcw edsk
cpmtools_disc pcw720.dsk pcw720 cf2dd dsk
writes pcw720.dsk cf2dd dsk
cpmtools_disc cpcdata.edsk cpcdata cpcdata edsk
writes cpcdata.edsk cpcdata edsk

# A raw 180K disc that mkfs.cpm labelled and gave date stamps: the files
# written are stamped with today's date, as cpmls shows it.
rm -rf model stamps.raw
head -c 184320 /dev/zero | tr '\0' '\345' > stamps.raw
mkfs.cpm -f pcw -L PICTURES -t stamps.raw > /dev/null
cpmcp -f pcw -T raw stamps.raw big 2:BIG.DAT
put 2 BIG.DAT big
"$disk" -w stamps.raw NEW.TXT=one.bin > /dev/null
put 0 NEW.TXT one.bin
today=$(LC_ALL=C date +%d-%b-%Y)
cpmls -f pcw -T raw -D stamps.raw | grep -q "^NEW *\.TXT .* $today" ||
  fail "stamps.raw: cpmls -D shows no creation stamp of $today: $(cpmls -f pcw -T raw -D stamps.raw | tr '\n' ' ')"
writes stamps.raw pcw raw

# A 180K disc with 2K blocks: its disc specification says so to
# tessly-disk, and the format in ./diskdefs to cpmtools.
rm -rf model wide.raw
head -c 184320 /dev/zero | tr '\0' '\345' > wide.raw
printf '\000\000\050\011\002\001\004\002\052\122' | dd of=wide.raw conv=notrunc 2> /dev/null
cpmcp -f pcw2k -T raw wide.raw big 4:BIG.DAT
put 4 BIG.DAT big
writes wide.raw pcw2k raw

echo "== files that cpmchattr marked read-only, as CP/M Plus keeps them"
# attributes DISC NAME: the attribute letters cpmls -F shows for the file
# in user area 0, "gone" when it lists none.
attributes() {
  cpmls -f pcw -T edsk -F "$1" |
    awk -v n="${2%.*}" -v t="${2#*.}" '$1 == n && $2 == t { a = ""; for (i = 5; i <= NF && $i ~ /^[RSA]+$/; i++) a = a $i; print (a == "" ? "-" : a); found = 1 } END { if (!found) print "gone" }'
}
# The table: for each file kind (plain, read-only, system and read-only),
# what each of -w, -w -f, -r and -r -f does to it: "kept" (refused, the
# file and its attributes as they were), "replaced" or "removed".
for row in "PLAIN.TXT - kept replaced removed removed" \
           "RO.TXT R kept kept kept removed" \
           "SYSRO.TXT RS kept kept kept removed"; do
  set -- $row
  name=$1 marks=$2
  shift 2
  for mode in -w "-w -f" -r "-r -f"; do
    expected=$1
    shift
    rm -f ro.dsk
    "$disk" -n ro.dsk > /dev/null
    # Two other files: cpmls -F finds no file on a disc of one.
    for file in "$name" KEEP1.TXT KEEP2.TXT; do
      cpmcp -f pcw -T edsk ro.dsk one.bin "0:$file"
    done
    case $marks in
      R) cpmchattr -f pcw -T edsk ro.dsk r "0:$name" ;;
      RS) cpmchattr -f pcw -T edsk ro.dsk rs "0:$name" ;;
    esac
    before=$(attributes ro.dsk "$name")
    [ "$before" = "$marks" ] || fail "$name: cpmls -F shows $before after cpmchattr, not $marks"
    status=0
    case $mode in
      -w*) "$disk" $mode ro.dsk "$name=other" > ro.out 2> ro.err || status=$? ;;
      *) "$disk" $mode ro.dsk "$(echo "$name" | tr 'A-Z' 'a-z')" > ro.out 2> ro.err || status=$? ;;
    esac
    rm -rf back && mkdir back
    cpmcp -f pcw -T edsk ro.dsk "0:*" back/ 2> /dev/null || true
    after=$(attributes ro.dsk "$name")
    lower=$(echo "$name" | tr 'A-Z' 'a-z')
    case $expected in
      kept) ok=$([ "$status" -eq 1 ] && [ "$after" = "$marks" ] && cmp -s "back/$lower" one.bin && echo yes) ;;
      replaced) ok=$([ "$status" -eq 0 ] && [ "$after" = - ] && cmp -s "back/$lower" other && echo yes) ;;
      removed) ok=$([ "$status" -eq 0 ] && [ "$after" = gone ] && echo yes) ;;
    esac
    if [ "$ok" = yes ]; then
      echo "$name ($marks) with $mode: $expected $(cat ro.err)"
    else
      fail "$name ($marks) with $mode: expected $expected; status $status, cpmls -F shows $after: $(cat ro.err)"
    fi
  done
done

echo "== the same files on blank discs from tessly-disk and from cpmcp"
# Whole blocks, so that no byte after a file's end differs.
mkdir -p same
head -c $((3 * 2048)) /dev/urandom > same/a.dat
head -c 16384 /dev/urandom > same/b.dat
head -c $((40 * 2048)) /dev/urandom > same/c.dat
: > same/d
head -c $((20 * 2048)) /dev/urandom > same/e.mda
for format in pcw180:pcw pcw720:cf2dd; do
  libdsk=${format%%:*}
  def=${format#*:}
  rm -f ours.dsk theirs.dsk
  dskform -type edsk -format "$libdsk" ours.dsk > /dev/null 2>&1
  cp ours.dsk theirs.dsk
  "$disk" -w ours.dsk same/a.dat same/b.dat same/c.dat same/d same/e.mda > /dev/null
  cpmcp -f "$def" -T edsk theirs.dsk same/a.dat same/b.dat same/c.dat same/d same/e.mda 0:
  if cmp -s ours.dsk theirs.dsk; then
    echo "same image as cpmcp: $libdsk"
  else
    fail "$libdsk: tessly-disk -w and cpmcp give different images: $(cmp ours.dsk theirs.dsk 2>&1)"
  fi
done

finish "tessly-disk writes every disc as cpmtools reads it"
