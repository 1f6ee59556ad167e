# Sourced by the scripts that cross-build a Debian source package for Windows:
#   debian_source_fetch <package> <work folder> <folder name>
# downloads the package's source into the (emptied) work folder through a private deb-src
# list made from the system's own Debian sources, and unpacks it into <work>/<folder name>.
debian_source_fetch() {
  local package="$1" work="$2" name="$3"
  rm -rf "$work"; mkdir -p "$work/lists/partial"
  local src_opts
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    mkdir -p "$work/parts"
    sed 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources > "$work/parts/debian-src.sources"
    src_opts=(-o Dir::Etc::sourcelist=- -o Dir::Etc::sourceparts="$work/parts")
  else
    grep -h '^deb ' /etc/apt/sources.list 2>/dev/null | sed 's/^deb /deb-src /' > "$work/sources.list"
    src_opts=(-o Dir::Etc::sourcelist="$work/sources.list" -o Dir::Etc::sourceparts=-)
  fi
  local apt_opts=("${src_opts[@]}" -o Dir::State::Lists="$work/lists" -o Debug::NoLocking=1)
  apt-get "${apt_opts[@]}" update -qq >"$work/update.log" 2>&1
  (cd "$work" && apt-get "${apt_opts[@]}" source --download-only "$package" >"$work/source.log" 2>&1)
  (cd "$work" && dpkg-source -x --no-check "$package"_*.dsc "$name" >"$work/extract.log" 2>&1)
}
