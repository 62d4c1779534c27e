#!/usr/bin/env bash
# install-datafile.sh MAKE_DATAFILE: installs the application's data file, as an installer
# delivers it, when none is there (run.sh calls it after building; MAKE_DATAFILE is the built
# make_datafile tool). Exits 0 when the file is there afterwards (made now, or left as it was),
# 1 when it could not be installed, saying why.
set -euo pipefail
make_datafile="$1"

# The data file, as an installer delivers it: <folder>/Brackwell/Sowbrook/sowbrook.vdb under the
# common application-data folder the program resolves (SOWBROOK_COMMON_APPDATA when it is set,
# else /var/lib). A file already there is never touched. A new one is readable and writable by
# every local user. Brackwell/ is changed only by whoever installs (mode 755); Sowbrook/, the
# file's own folder, is writable by every local user too (777), because each commit creates the
# file's journal (sowbrook.vdb-journal, sowbrook.vdb-alloc) beside it and removes it again.
folder="${SOWBROOK_COMMON_APPDATA-/var/lib}"
if [ -z "$folder" ] || [ "${folder#/}" = "$folder" ]; then
  echo "SOWBROOK_COMMON_APPDATA is set to \"$folder\", which is not an absolute folder: no data" \
       "file can be installed. Set SOWBROOK_COMMON_APPDATA to an absolute folder, or unset it" \
       "and run as root to use /var/lib." >&2
  exit 1
fi
data_dir="$folder/Brackwell/Sowbrook"
data_file="$data_dir/sowbrook.vdb"
if [ -e "$data_file" ] || [ -L "$data_file" ]; then
  echo "The data file is $data_file (left as it is)."
else
  made_dirs=()
  for dir in "$folder/Brackwell" "$data_dir"; do
    if [ ! -d "$dir" ]; then
      if ! (umask 022 && mkdir -p "$dir") 2>/dev/null; then
        echo "Cannot make the data file's folder $dir: run ./run.sh as root, or set" \
             "SOWBROOK_COMMON_APPDATA to a folder you may write (the program then looks there" \
             "too)." >&2
        exit 1
      fi
      made_dirs+=("$dir")
    fi
  done
  for dir in "${made_dirs[@]}"; do
    if [ "$dir" = "$data_dir" ]; then chmod 777 "$dir"; else chmod 755 "$dir"; fi
  done
  status=0
  "$make_datafile" "$data_file" || status=$?
  case $status in
    0) chmod 666 "$data_file"
       echo "Installed a new data file at $data_file." ;;
    1) echo "The data file is $data_file (left as it is)." ;;
    *) echo "The data file could not be installed at $data_file." >&2
       exit 1 ;;
  esac
fi

