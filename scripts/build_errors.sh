# Sourced: build_errors LOG prints what made a build stop (compiler and linker errors, a full
# disk, a killed compiler) and the disk's free space where the checkout is.
build_errors() {
  grep -aE 'error:|Error [0-9]|FAILED: |No space left|fatal|Killed|internal compiler' "$1" | grep -av '^\[' | cut -c1-400 | head -40
  disk_free
}
disk_free() {
  df -h "${root:-.}" | tail -1 | awk '{print "disk: " $4 " free of " $2}'
}
